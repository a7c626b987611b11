/*
 * Whitens teeth by drawing one quad over the mouth with a colour table and a soft mask. Run and
 * RunBetter differ only in the mask scale they give Whiten, which checks its arguments, gets the
 * mask and its rectangle, uploads the mask, fills the quad and draws. The mask texture and the
 * vertex buffer are members reused by each call, so one object serves one draw at a time.
 */
#include "editsdk/makeuplab/MakeUpTooth.h"

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

void ToothWhitenVertex(vertex_buffer_t* buffer, cv::Point_<float> leftTop, float w, float h, float imageWidth,
                       float imageHeight) {
  // Corners go round from the top left, in the order of the uv table below. With leftTop (100,
  // 200), w 40 and h 20 they are (100, 200), (140, 200), (140, 220) and (100, 220).
  const cv::Point_<float> corners[4] = {
      leftTop, {leftTop.x + w, leftTop.y}, {leftTop.x + w, leftTop.y + h}, {leftTop.x, leftTop.y + h}};
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PainterQuad(buffer, corners, uv, static_cast<int>(imageWidth), static_cast<int>(imageHeight));
}

MakeUpTooth::MakeUpTooth() : m_quad(vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f")) {
  // The mask has a single channel; the format is set before Whiten makes the first upload.
  m_mask.setTextureFormat(GL_LUMINANCE);
}

// The object owns the buffer; copying is deleted, so it is freed once.
MakeUpTooth::~MakeUpTooth() { vertex_buffer_delete(m_quad); }

bool MakeUpTooth::Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                      GPURender* render) {
  return Whiten(face, action, input, output, render, 0.5f);
}

bool MakeUpTooth::RunBetter(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                            GPURender* render) {
  return Whiten(face, action, input, output, render, 1.0f);
}

bool MakeUpTooth::Whiten(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                         GPURender* render, float scale) {
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(action != nullptr) || !MU_CHECK(input != nullptr) ||
      !MU_CHECK(render != nullptr) || !MU_CHECK(action->param != nullptr))
    return false;
  // Nothing to draw (no table, or a mouth opening of no size): the image
  // still has to reach the output, which the caller reads next.
  auto passThrough = [&] {
    // With no output, or with output and input the same texture, the image is already in place and
    // nothing is copied.
    if (output && output != input) {
      output->setSize(input->getWidth(), input->getHeight());
      render->CopyTexture(input, output);
    }
    return true;
  };
  GLTexture* table = action->asset_unit0.texture;
  if (!table || table->getWidth() <= 0) return passThrough();
  cv::Rect rect;
  cv::Mat mask;
  InterFaceMask::GetToothMask(face, rect, mask, scale);
  if (rect.width <= 0 || rect.height <= 0 || mask.empty()) return passThrough();
  // The upload below gets a bare pointer and a size but no row stride, so rows with gaps between
  // them must be packed first.
  if (!mask.isContinuous()) mask = mask.clone();
  m_mask.createTexture(mask.cols, mask.rows, mask.data);

  vertex_buffer_clear(m_quad);
  // The rectangle is in pixels of the input image, hence the input's size as the reference.
  ToothWhitenVertex(m_quad, cv::Point_<float>(static_cast<float>(rect.x), static_cast<float>(rect.y)),
                    static_cast<float>(rect.width), static_cast<float>(rect.height),
                    static_cast<float>(input->getWidth()), static_cast<float>(input->getHeight()));
  ShaderEntity* shader = render->GetFilter()->GetShader(MAKEUP_SHADER_LUT_MASK);
  bool ok = false;
  // Without a usable program nothing is drawn and the call returns false.
  if (shader && shader->valid()) {
    std::vector<ShaderParam> p;
    // Strength counts in hundredths: 50 reaches the shader as 0.5.
    p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_FLOAT0], action->param->strength / 100.0f);
    p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], 15.0f, 4.0f, 0.25f, 64.0f);
    ok = render->RunShaderMesh(input, output, m_quad, shader, p, table, &m_mask);
  }
  vertex_buffer_clear(m_quad);
  return ok;
}

}  // namespace QVMakeUpLab
