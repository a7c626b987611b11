/*
 * Lays a blush material on both cheeks, either through fitted meshes (Run) or through one affine
 * map evaluated in a shader (RunOptUnion2D). Run draws the left cheek, then the right one over
 * that result, using one vertex buffer that is emptied between fills; after each blend
 * KeepInsideMask limits the change to the face mask, if one is set. Run needs SetFaceMorphing
 * beforehand. RunOptUnion2D uses neither the hook nor the stored mask: it takes a mask argument
 * and gets its map from MatchAffine.
 */
#include "editsdk/makeuplab/MakeUpBlush.h"

#include <cmath>

#include "editsdk/makeuplab/BlushAffineFit.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"

namespace QVMakeUpLab {

namespace {

constexpr const char* kSource = "MakeUpBlush";

// A texture object whose width is 0 counts as no material.
GLTexture* texture(const _AssetsUnit& u) { return u.texture && u.texture->getWidth() > 0 ? u.texture : nullptr; }

}  // namespace

float BlushAffineMode(MakeUpBlendType type) {
  if (type == MU_BLEND_MULTIPLY) return 1;
  if (type == MU_BLEND_OVERLAY) return 2;
  return 0;
}

MakeUpBlush::MakeUpBlush() : m_mesh(vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f")) {}

MakeUpBlush::~MakeUpBlush() { vertex_buffer_delete(m_mesh); }

// Without a mask the blend stays as drawn. output goes in as the source with a null target, and
// unblushed and the mask follow as further textures.
void MakeUpBlush::KeepInsideMask(GPURender* render, GLTexture* output, GLTexture* unblushed) {
  if (!m_pFaceMask) return;
  ShaderEntity* shader = render->GetFilter()->GetShader(MAKEUP_SHADER_BLEND_MASK);
  std::vector<ShaderParam> none;
  render->RunShader(output, nullptr, shader, none, unblushed, m_pFaceMask);
}

// A missing hook ends the program, whereas a missing material or param is logged and returns false
// before output is touched.
bool MakeUpBlush::Run(FaceFeatureAdapter*, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                      GPURender* render) {
  if (!m_pFaceMorphing) MUFatal("Run", kSource, __LINE__, "m_pFaceMorphing != nullptr");
  if (!action || !action->asset_unit0.texture || !action->param) {
    MULog("WMakeUpBlush", "Run", "blush material config failed");
    return false;
  }
  if (!MU_CHECK(input != nullptr) || !MU_CHECK(output != nullptr) || !MU_CHECK(render != nullptr)) return false;
  const int W = input->getWidth(), H = input->getHeight();
  output->setSize(W, H);
  GLTexture* m0 = action->asset_unit0.texture;
  const int mw = m0->getWidth(), mh = m0->getHeight();
  // Strength counts in hundredths: 40 becomes 0.4.
  const float strength = action->param->strength / 100.0f;
  cv::Point_<int> lt(cvRound(action->asset_unit0.left_top.x), cvRound(action->asset_unit0.left_top.y));

  // The passes exchange names, so the unblushed image and the left-cheek
  // result are kept apart for the mask passes to read.
  GLTexture original;
  original.setSize(W, H);
  render->CopyTexture(input, &original);

  // Emptied first, because a non-empty buffer is taken below as the sign that this call fitted a
  // mesh.
  vertex_buffer_clear(m_mesh);
  m_pFaceMorphing->FillVertexBuffer(m_mesh, static_cast<float>(W), static_cast<float>(H),
                                    const_cast<float*>(left_side_face_mesh_data), lt, static_cast<float>(mw),
                                    static_cast<float>(mh), m_pFitted);
  // A hook that fitted nothing leaves the cheek as it is.
  if (m_mesh->vertices->size > 0) {
    render->BlendMeshRender(input, output, nullptr, {MapUnit{m_mesh, m0, false}}, action->param->blend_type,
                            strength, nullptr);
    KeepInsideMask(render, output, &original);
  } else {
    // The right cheek is blended on top of output, so output must hold the whole image even when
    // the left cheek drew nothing.
    render->CopyTexture(&original, output);
  }
  vertex_buffer_clear(m_mesh);

  // The right cheek: the left-top mirrored across the canvas.
  lt = MirrorSideLeftTop(lt, mw);
  m_pFaceMorphing->FillVertexBuffer(m_mesh, static_cast<float>(W), static_cast<float>(H),
                                    const_cast<float*>(right_side_face_mesh_data), lt, static_cast<float>(mw),
                                    static_cast<float>(mh), m_pFitted);
  if (m_mesh->vertices->size > 0) {
    // For this cheek the image before the blend is the left cheek's result, so that is what the
    // mask pass falls back to.
    GLTexture left;
    left.setSize(W, H);
    render->CopyTexture(output, &left);
    // The second material is optional; without it m0 serves both cheeks. The mesh was filled with
    // m0's size in either case.
    GLTexture* m1 = texture(action->asset_unit1) ? action->asset_unit1.texture : m0;
    // Here input is the target, and the swap then brings the result into output. Callers must not
    // count on input still holding the source image afterwards.
    render->BlendMeshRender(output, input, nullptr, {MapUnit{m_mesh, m1, true}}, action->param->blend_type, strength,
                            nullptr);
    input->swap(output);
    KeepInsideMask(render, output, &left);
  }
  vertex_buffer_clear(m_mesh);
  return true;
}

// Pairs 23 template points with 23 landmarks by index, so tmpl has to be filled in the order of
// landmarks: tmpl[5], point 1 of the left eye, belongs to landmark 55, and tmpl[22] to landmark
// 49.
bool MakeUpBlush::MatchAffine(FaceFeatureAdapter* face, cv::Point_<float> leftTop, MyMatrix2x3_tag* M) {
  static const int landmarks[23] = {1, 4, 7, 9, 10, 55, 52, 82, 84, 31, 28, 25, 21, 22, 58, 61, 83, 90, 43, 44, 45, 46, 49};
  std::vector<cv::Point_<float>> tmpl;
  for (int i = 0; i < 5; ++i) tmpl.emplace_back(std_face_left_sparse_features[i]);
  tmpl.push_back(std_eye_left_features[1]);
  tmpl.push_back(std_eye_left_features[5]);
  tmpl.emplace_back(std_nose_left_features[2]);
  tmpl.emplace_back(std_lips_down_features[0]);
  for (int i = 0; i < 5; ++i) tmpl.emplace_back(std_face_right_sparse_features[i]);
  tmpl.push_back(std_eye_right_features[1]);
  tmpl.push_back(std_eye_right_features[5]);
  tmpl.emplace_back(std_nose_right_features[2]);
  tmpl.emplace_back(std_lips_down_features[6]);
  for (int i = 0; i < 4; ++i) tmpl.emplace_back(std_nose_middle_features[i]);
  tmpl.emplace_back(std_nose_down_features[2]);

  // Room for 529 pairs although 23 are filled here: SetBlushAffMathcPts reports further pairs
  // through extra and the fit uses 23 + extra, so extra must not exceed 506.
  std::vector<MyPoint_tag> materialPts(23 * 23, MyPoint_tag{0, 0}), facePts(23 * 23, MyPoint_tag{0, 0});
  const cv::Point_<float> lt = leftTop;
  for (int i = 0; i < 23; ++i) {
    // Subtracting the left-top gives material pixels, cut toward 0 to whole numbers: 310.7 - 100.2
    // = 210.5 becomes 210.
    materialPts[i] = {static_cast<int32_t>(tmpl[i].x - lt.x), static_cast<int32_t>(tmpl[i].y - lt.y)};
    const cv::Point_<float>& p = face->features[landmarks[i]];
    facePts[i] = {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)};
  }
  int extra = 0;
  SetBlushAffMathcPts(materialPts.data(), facePts.data(), 23, &extra);
  MyMatrix2x3_tag inverse{};
  // Face points go in before material points, because the map wanted leads from the image to the
  // material. The inverse is discarded.
  return AffineMatrix2D(M, &inverse, facePts.data(), materialPts.data(), 23 + extra);
}

bool MakeUpBlush::RunOptUnion2D(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                                GPURender* render, GLTexture* faceMask) {
  // Missing arguments return false. A missing material or a failed fit instead copies input to
  // output and returns true, so output holds a complete image.
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(action != nullptr) || !MU_CHECK(action->param != nullptr) ||
      !MU_CHECK(input != nullptr) || !MU_CHECK(output != nullptr) || !MU_CHECK(render != nullptr))
    return false;
  output->setSize(input->getWidth(), input->getHeight());
  GLTexture* material = texture(action->asset_unit0);
  if (!material) {
    MULog("WMakeUpBlush", "RunOptUnion2D", "blush material config failed");
    render->CopyTexture(input, output);
    return true;
  }
  MyMatrix2x3_tag M{};
  if (!MatchAffine(face, action->asset_unit0.left_top, &M)) {
    render->CopyTexture(input, output);
    return true;
  }
  ShaderEntity* shader = render->GetFilter()->GetShader(MAKEUP_SHADER_BLUSH_MAP_AFFINE);
  if (!shader || !shader->valid()) return false;
  const MakeUpActionParam& p = *action->param;
  // One uniform carries nine values: the six of the map, then the material's width and height and
  // the blend code in the last three places.
  const float affine[9] = {static_cast<float>(M.a), static_cast<float>(M.b), static_cast<float>(M.c),
                           static_cast<float>(M.d), static_cast<float>(M.e), static_cast<float>(M.f),
                           static_cast<float>(material->getWidth()), static_cast<float>(material->getHeight()),
                           BlushAffineMode(p.blend_type)};
  std::vector<ShaderParam> params;
  // Colour bytes become fractions: 51 gives 0.2 and 255 gives 1.
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], p.color[0] / 255.0f, p.color[1] / 255.0f,
                      p.color[2] / 255.0f, p.color[3] / 255.0f);
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_MAT3x3], affine);
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC2_0], static_cast<float>(input->getWidth()),
                      static_cast<float>(input->getHeight()));
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_FLOAT0], p.strength / 100.0f);
  return render->RunShader(input, output, shader, params, material, faceMask);
}

}  // namespace QVMakeUpLab
