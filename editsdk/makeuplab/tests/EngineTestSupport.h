// Fixtures of the makeup engine's GL tests: a current context with one
// GPURender, textures from test images, and the test photo.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/testing/MakeUpGL.h"
#include "platform/gl/testing/GLTestHarness.h"

namespace makeuptest {

using kalmora::gltest::RGBAImage;
using kalmora::mutest::FImage;

inline std::string photoPath(const std::string& name) { return std::string(KALMORA_CACHE_DIR) + "/photos/" + name; }

// The astronaut photo (512 × 512), optionally resized.
inline RGBAImage photo(int w = 0, int h = 0) {
  RGBAImage image = kalmora::mutest::loadImage(photoPath("astronaut.png"));
  if (image.width && w && h) image = kalmora::mutest::resizeImage(image, w, h);
  return image;
}

class EngineGLTest : public kalmora::gltest::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    render = std::make_unique<QVMakeUpLab::GPURender>();
  }
  void TearDown() override {
    render.reset();
    GLTest::TearDown();
  }

  std::unique_ptr<QVMakeUpLab::GLTexture> texture(const RGBAImage& image) {
    auto t = std::make_unique<QVMakeUpLab::GLTexture>();
    kalmora::mutest::upload(*t, image);
    return t;
  }
  QVMakeUpLab::ShaderEntity* shader(int id) {
    return render->GetFilter()->GetShader(static_cast<QVMakeUpLab::MAKEUP_INTERNAL_SHADER>(id));
  }

  std::unique_ptr<QVMakeUpLab::GPURender> render;
};

}  // namespace makeuptest
