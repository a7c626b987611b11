/*
 * Blends a separate eye material over each eye, the right one from asset_unit0 and the left one
 * from asset_unit1. Run builds both meshes from the eye edges, while RunBetter asks m_points for
 * triangle meshes and falls back to the edge mesh for an eye that gets none. BuildEyeMesh and
 * RunEyeMesh split the work: the first leaves meshes and m_units behind, the second draws them.
 * All paths share the same two meshes, so Run or RunBetter between those two calls empties what
 * was built.
 */
#include "editsdk/makeuplab/MakeUpEyes.h"

#include <cmath>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"

namespace QVMakeUpLab {

namespace {

constexpr const char* kMeshFormat = "vVertex:3f,vTexCoord0:2f,vTexCoord1:2f";

bool hasTexture(const _AssetsUnit& unit) {
  return unit.texture && unit.texture->getWidth() > 0 && unit.texture->getHeight() > 0;
}

// Both eye units carry a material; the pipeline step checks before calling.
bool ready(_MakeUpAction* action, GLTexture* input, GPURender* render) {
  // The order matters: && stops at the first failure, so action is known to be non-null before its
  // members are read.
  return MU_CHECK(action != nullptr) && MU_CHECK(action->param != nullptr) && MU_CHECK(hasTexture(action->asset_unit0)) &&
         MU_CHECK(hasTexture(action->asset_unit1)) && MU_CHECK(input != nullptr) && MU_CHECK(render != nullptr);
}

bool finiteEye(FaceFeatureAdapter* face, int first) {
  for (int i = first; i < first + 9; ++i)
    if (!std::isfinite(face->point(i).x) || !std::isfinite(face->point(i).y)) return false;
  return true;
}

}  // namespace

MakeUpEyes::MakeUpEyes() : m_leftMesh(vertex_buffer_new(kMeshFormat)), m_rightMesh(vertex_buffer_new(kMeshFormat)) {}

MakeUpEyes::~MakeUpEyes() {
  vertex_buffer_delete(m_leftMesh);
  vertex_buffer_delete(m_rightMesh);
}

// The factors are not settings of this object. BrownPaintPointsInsert reads the same two names
// while it computes points, so new values have to be set before a mesh is built.
float MakeUpEyes::SetParam(float mid, float strech) {
  s_mid_factor_1 = mid;
  s_strech_factor_1 = strech;
  return strech;
}

void MakeUpEyes::Clear() {
  vertex_buffer_clear(m_leftMesh);
  vertex_buffer_clear(m_rightMesh);
}

// Pairs nine landmarks, 18 to 26 for the right eye or 0 to 8 for the left, with the template table
// for that side. A non-finite landmark leaves the mesh as it was, which is empty when called from
// Run, so that eye adds no triangles while the other is still drawn.
void MakeUpEyes::EdgeMesh(FaceFeatureAdapter* face, _MakeUpAction* action, int W, int H, bool right) {
  const int first = right ? 18 : 0;
  // Landmarks that are not numbers would give a mesh that is not either.
  if (!finiteEye(face, first)) return;
  const _AssetsUnit& unit = right ? action->asset_unit0 : action->asset_unit1;
  std::vector<cv::Point_<float>> F(&face->point(first), &face->point(first) + 9);
  const cv::Point_<float>* table = right ? std_eye_right_features : std_eye_left_features;
  std::vector<cv::Point_<float>> T(table, table + 9);
  EyeTwiceEdgeVertex(F, T, MAKEUP_TEMPLATE_HEIGHT, W, H, unit.texture->getWidth(), unit.texture->getHeight(),
                     unit.left_top, right ? m_rightMesh : m_leftMesh, right, false);
}

bool MakeUpEyes::Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                     GPURender* render) {
  if (!MU_CHECK(face != nullptr) || !ready(action, input, render)) return false;
  const int W = input->getWidth(), H = input->getHeight();
  // Needed at the start too, because BuildEyeMesh leaves its meshes filled for later drawing.
  Clear();
  EdgeMesh(face, action, W, H, true);
  EdgeMesh(face, action, W, H, false);
  std::vector<MapUnit> units{{m_rightMesh, action->asset_unit0.texture, false},
                             {m_leftMesh, action->asset_unit1.texture, false}};
  render->BlendMeshRender(input, output, nullptr, units, action->param->blend_type, action->param->strength / 100.0f,
                          nullptr);
  Clear();
  return true;
}

bool MakeUpEyes::RunBetter(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                           GPURender* render) {
  if (!MU_CHECK(face != nullptr) || !ready(action, input, render)) return false;
  const int W = input->getWidth(), H = input->getHeight();
  Clear();
  MeshParam left{m_leftMesh, action->asset_unit1.texture, action->asset_unit1.left_top};
  MeshParam right{m_rightMesh, action->asset_unit0.texture, action->asset_unit0.left_top};
  m_points.SetFaceInfo(face, W, H);
  const auto [leftOk, rightOk] = m_points.GetTriangleMeshEye(&left, &right, false);
  std::vector<MapUnit> units;
  if (leftOk) units.push_back({m_leftMesh, action->asset_unit1.texture, false});
  if (rightOk) units.push_back({m_rightMesh, action->asset_unit0.texture, false});
  // Each eye falls back on its own, so a failure on one side does not cost the other its triangle
  // mesh.
  if (!rightOk) {
    EdgeMesh(face, action, W, H, true);
    units.push_back({m_rightMesh, action->asset_unit0.texture, false});
  }
  if (!leftOk) {
    EdgeMesh(face, action, W, H, false);
    units.push_back({m_leftMesh, action->asset_unit1.texture, false});
  }
  render->BlendMeshRender(input, output, nullptr, units, action->param->blend_type, action->param->strength / 100.0f,
                          nullptr);
  Clear();
  return true;
}

// Old meshes and units are dropped before the checks, so a failed build cannot leave an earlier
// face to be drawn. The result is true even then; m_meshed and m_units tell which eyes were built.
bool MakeUpEyes::BuildEyeMesh(FaceFeatureAdapter* face, GLTexture* input, _MakeUpAction* action, bool realTime) {
  Clear();
  m_units.clear();
  m_meshed = {false, false};
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(input != nullptr) || !MU_CHECK(action != nullptr) ||
      !MU_CHECK(hasTexture(action->asset_unit0)) || !MU_CHECK(hasTexture(action->asset_unit1)))
    return true;
  MeshParam left{m_leftMesh, action->asset_unit1.texture, action->asset_unit1.left_top};
  MeshParam right{m_rightMesh, action->asset_unit0.texture, action->asset_unit0.left_top};
  m_points.SetFaceInfo(face, input->getWidth(), input->getHeight());
  // The pair is (left, right). There is no edge mesh fallback here, so an eye without a triangle
  // mesh gets no unit and is not drawn.
  m_meshed = m_points.GetTriangleMeshEye(&left, &right, realTime);
  if (m_meshed.second) m_units.push_back({m_rightMesh, action->asset_unit0.texture, false});
  if (m_meshed.first) m_units.push_back({m_leftMesh, action->asset_unit1.texture, false});
  return true;
}

bool MakeUpEyes::RunEyeMesh(FaceFeatureAdapter*, GLTexture* input, GLTexture* output, _MakeUpAction* action,
                            GPURender* render) {
  if (!ready(action, input, render)) return false;
  // The action may differ from the one used to build, so each unit's material is set again, with
  // the mesh pointer telling the sides apart. The meshes still come from the size and left_top of
  // the build action's materials. Nothing is cleared afterwards, so one build can be drawn
  // repeatedly.
  for (MapUnit& u : m_units) u.material = u.mesh == m_rightMesh ? action->asset_unit0.texture : action->asset_unit1.texture;
  render->BlendMeshRender(input, output, nullptr, m_units, action->param->blend_type, action->param->strength / 100.0f,
                          nullptr);
  return true;
}

}  // namespace QVMakeUpLab
