// Fixture of the skin chain's GL tests: a current context, textures from
// test images, one full-target pass drawn into a new texture, and the
// photo as the edit screen hands it over (the one-inch crop at 1100 × 1500).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/sdk/skin/MKXGLObjects.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"
#include "editsdk/sdk/skin/tests/SkinReference.h"
#include "platform/gl/gl.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace skintest {

using kalmora::gltest::createTexture;
using kalmora::gltest::readTexture;
using kalmora::mutest::nearImage;

// The crop, once per process.
inline const RGBAImage& photoCrop() {
  static const RGBAImage crop = makeuptest::oneInchCrop(makeuptest::photo());
  return crop;
}

// A smaller copy of the crop for the per-program comparisons.
inline RGBAImage smallPhoto(int w = 220, int h = 300) { return kalmora::mutest::resizeImage(photoCrop(), w, h); }

class SkinGLTest : public kalmora::gltest::GLTest {
 protected:
  void TearDown() override {
    wrappers_.clear();
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    textures_.clear();
    GLTest::TearDown();
  }

  GLuint texture(const RGBAImage& image) {
    const GLuint t = createTexture(image, GL_RGBA);
    textures_.push_back(t);
    return t;
  }
  GLuint emptyTexture(int w, int h) { return texture(RGBAImage::filled(w, h, 0, 0, 0, 0)); }
  // A wrapper of a GL texture, owned by the fixture.
  zq_realtime_skin::MKXTexture2D* wrap(GLuint id, int w, int h) {
    wrappers_.push_back(std::make_unique<zq_realtime_skin::MKXTexture2D>());
    wrappers_.back()->CreateTexture(id, w, h, false);
    return wrappers_.back().get();
  }
  zq_realtime_skin::MKXTexture2D* wrap(const RGBAImage& image) {
    return wrap(texture(image), image.width, image.height);
  }

  // Binds a new W × H target and the quad's vertex array, runs draw and
  // reads the target back; quad: draw the strip after draw().
  RGBAImage pass(int W, int H, const std::function<void()>& draw, bool quad = true) {
    const GLuint target = emptyTexture(W, H);
    zq_realtime_skin::MKXFramebuffer fb;
    fb.SetBackingBufferWidth(W, H, static_cast<int>(target));
    fb.BindFBO();
    zq_realtime_skin::MKXGPUBuffer buffer;
    const zq_realtime_skin::_quad_type q = zq_realtime_skin::FullTargetQuad();
    buffer.InitVBOVAO(&q.v[0].position.x);
    buffer.Bind();
    draw();
    if (quad) zq_realtime_skin::DrawQuadStrip();
    zq_realtime_skin::MKXGPUBuffer::Unbind();
    fb.UnBindFBO();
    return readTexture(target, W, H);
  }

 private:
  std::vector<GLuint> textures_;
  std::vector<std::unique_ptr<zq_realtime_skin::MKXTexture2D>> wrappers_;
};

// A render manager set up as the session sets it up.
class RenderMgrTest : public SkinGLTest {
 protected:
  void SetUp() override {
    SkinGLTest::SetUp();
    mgr = std::make_unique<zq_realtime_skin::MKXRenderMgr>();
    mgr->SetUseAlgorithm(1);
    mgr->SetSkinParam(0.5f, 500);
  }
  void TearDown() override {
    mgr.reset();
    SkinGLTest::TearDown();
  }
  std::unique_ptr<zq_realtime_skin::MKXRenderMgr> mgr;
};

}  // namespace skintest
