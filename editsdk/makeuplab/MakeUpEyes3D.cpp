/*
 * Asks the face-fitting hook for a triangle mesh of one side of the standard face and blends the
 * eye material through it. Run turns the perform style into a list of side passes, refills the one
 * member mesh for each, and blends them onto output in turn. Before the first blend it keeps a
 * copy of the input, since the closing mask pass needs the unpainted image after output has
 * changed. SetFaceMorphing and SetEyeRegionMask must have supplied a hook and a mask before Run.
 */
#include "editsdk/makeuplab/MakeUpEyes3D.h"

#include <vector>

#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

// The hook of this build does not read the sides; they stay zero.
const float left_side_face_mesh_data[6896] = {};
const float right_side_face_mesh_data[6896] = {};

// Keeps the material's width while reflecting its span: a left of 200 and a width of 300 cover 200
// to 500, and 1107 - 200 - 300 = 607 covers the mirrored 607 to 907.
cv::Point_<int> MirrorSideLeftTop(cv::Point_<int> lt, int mw) {
  return {static_cast<int>(static_cast<float>(side_face_width) - lt.x - mw), lt.y};
}

MakeUpEyes3D::MakeUpEyes3D() : m_mesh(vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f")) {}

MakeUpEyes3D::~MakeUpEyes3D() { vertex_buffer_delete(m_mesh); }

bool MakeUpEyes3D::Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                       GPURender* render) {
  if (!MU_CHECK(m_pFaceMorphing != nullptr) || !MU_CHECK(m_pEyeRegionTexture != nullptr)) return false;
  GLTexture* material = action ? action->asset_unit0.texture : nullptr;
  if (!material || material->getWidth() <= 0) {
    MULog("WDecorationEyeShadows", "Run", "eye decoration material not been configed");
    return false;
  }
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(action->param != nullptr) || !MU_CHECK(input != nullptr) ||
      !MU_CHECK(output != nullptr) || !MU_CHECK(render != nullptr))
    return false;
  const float W = static_cast<float>(input->getWidth()), H = static_cast<float>(input->getHeight());
  const cv::Point_<int> lt(cvRound(action->asset_unit0.left_top.x), cvRound(action->asset_unit0.left_top.y));
  const int mw = material->getWidth(), mh = material->getHeight();
  const int style = action->param->perform_style;
  const MakeUpBlendType blend = action->param->blend_type;
  const float opacity = action->param->strength / 100.0f;

  // The passes to draw: which side, with which texture.
  struct Pass {
    bool right;
    GLTexture* texture;
  };
  // Style 2 paints the right side only, style 0 both sides with one material, and style 3 the left
  // with unit 0 and the right with unit 1 if that has a texture. Other styles paint the left side
  // alone.
  std::vector<Pass> passes{{style == 2, material}};
  if (style == 0) passes.push_back({true, material});
  GLTexture* second = action->asset_unit1.texture;
  if (style == 3 && second && second->getWidth() > 0) passes.push_back({true, second});

  // The input as it was, for the eye-region composite.
  GLTexture original;
  bool drawn = false;
  for (size_t i = 0; i < passes.size(); ++i) {
    const Pass& p = passes[i];
    vertex_buffer_clear(m_mesh);
    m_pFaceMorphing->FillVertexBuffer(m_mesh, W, H,
                                      const_cast<float*>(p.right ? right_side_face_mesh_data : left_side_face_mesh_data),
                                      p.right ? MirrorSideLeftTop(lt, mw) : lt, static_cast<float>(mw),
                                      static_cast<float>(mh), m_pFitted);
    // A hook that fits no face fills no triangles: nothing to draw.
    if (vertex_buffer_size(m_mesh) == 0 || m_mesh->indices->size == 0) continue;
    // Copies are made once, at the first mesh with triangles, so that a second side adds to the
    // first instead of wiping it.
    if (!drawn) {
      original.setSize(input->getWidth(), input->getHeight());
      render->CopyTexture(input, &original);
      render->CopyTexture(input, output);
      drawn = true;
    }
    std::vector<MapUnit> units{{m_mesh, p.texture, p.right}};
    render->BlendMeshRender(output, nullptr, nullptr, units, blend, opacity, nullptr);
  }
  vertex_buffer_clear(m_mesh);
  if (!drawn) {
    render->CopyTexture(input, output);
    return true;
  }
  ShaderEntity* mask = render->GetFilter()->GetShader(MAKEUP_SHADER_BLEND_MASK);
  std::vector<ShaderParam> none;
  if (mask && mask->valid()) render->RunShader(output, nullptr, mask, none, &original, m_pEyeRegionTexture);
  return true;
}

}  // namespace QVMakeUpLab
