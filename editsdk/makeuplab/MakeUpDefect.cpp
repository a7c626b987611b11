/*
 * Runs the shader passes for defect removal and for blush with face shadow. Both kinds of work
 * rest on BuildFaceMeshHead, which ties 106 landmarks and 12 computed border points to the
 * template points of the same index. RunRegionMask draws a region texture through that mesh into a
 * mask, and RunDefectRemove reads such a mask together with a tone curve and four strengths.
 * RunBlushFaceShadow draws two materials over the mesh in one pass. Landmarks come from m_pFacials
 * and drawing goes through m_pRender, so both must be set beforehand.
 */
#include "editsdk/makeuplab/MakeUpDefect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"

namespace QVMakeUpLab {

namespace {

constexpr const char* kSource = "MakeUpDefect";

// A brightening curve: +1 a step, +2 at the lifts, +0 where it settles back.
constexpr std::array<unsigned char, 256> darkCircleCurve() {
  // Ten lifts and ten holds cancel out: 255 steps + 10 - 10 = 255, so the curve ends at 255 and
  // fits a byte. In between it runs up to 10 above its input: 9 gives 10, 126 gives 136, and 247
  // gives 247 again. Keep the two lists equally long when changing them.
  constexpr int lifts[] = {9, 18, 27, 36, 45, 55, 66, 79, 95, 126};
  constexpr int holds[] = {134, 164, 179, 191, 202, 212, 221, 230, 239, 247};
  std::array<unsigned char, 256> c{};
  int v = 0;
  for (int i = 1; i < 256; ++i) {
    int step = 1;
    for (int l : lifts) if (l == i) step = 2;
    for (int h : holds) if (h == i) step = 0;
    v += step;
    c[i] = static_cast<unsigned char>(v);
  }
  return c;
}


// Blend code of the blush program: 1 multiply, 2 overlay, 0 every other.
float blushBlendCode(MakeUpBlendType type) {
  if (type == MU_BLEND_MULTIPLY) return 1;
  if (type == MU_BLEND_OVERLAY) return 2;
  return 0;
}

// Rejects NaN as well as the infinities, in either coordinate.
bool finitePoint(const cv::Point_<float>& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Template pixels as canvas fractions.
#define T(x, y) {x / 1107.0f, y / 1476.0f}
// Entries 0 to 105 pair with the landmarks of the same index, entries 106 to 117 with the border
// points that BuildFaceMeshHead computes. The triangle table uses the same numbering, so a change
// of order here has to be carried through there and in the border array.
const cv::Point_<float> stand_face_all_features_head[HEAD_POINT_COUNT] = {
    T(296, 589), T(296, 624), T(297, 658), T(301, 692), T(306, 725), T(314, 758),
    T(323, 791), T(334, 823), T(349, 854), T(366, 883), T(386, 911), T(409, 937),
    T(432, 962), T(458, 986), T(487, 1007), T(521, 1021), T(560, 1026), T(599, 1019),
    T(632, 1004), T(659, 983), T(682, 957), T(704, 932), T(724, 905), T(742, 877),
    T(758, 847), T(771, 816), T(781, 784), T(789, 752), T(795, 719), T(800, 686),
    T(802, 653), T(803, 619), T(803, 584), T(335, 553), T(371, 523), T(417, 518),
    T(464, 528), T(504, 546), T(594, 543), T(634, 525), T(681, 516), T(726, 523),
    T(760, 554), T(548, 618), T(551, 667), T(555, 715), T(558, 764), T(506, 792),
    T(530, 798), T(555, 806), T(579, 796), T(600, 790), T(373, 620), T(399, 605),
    T(459, 612), T(479, 634), T(453, 638), T(397, 632), T(613, 635), T(633, 610),
    T(693, 603), T(718, 620), T(696, 632), T(639, 639), T(374, 549), T(415, 549),
    T(458, 555), T(499, 568), T(598, 565), T(640, 552), T(682, 547), T(722, 548),
    T(429, 601), T(424, 638), T(430, 619), T(663, 599), T(668, 639), T(660, 618),
    T(513, 639), T(583, 638), T(499, 737), T(603, 735), T(485, 779), T(619, 776),
    T(460, 872), T(494, 859), T(530, 852), T(552, 855), T(574, 850), T(611, 855),
    T(646, 865), T(624, 894), T(595, 916), T(554, 925), T(513, 918), T(483, 899),
    T(474, 874), T(507, 871), T(553, 873), T(599, 868), T(632, 868), T(601, 886),
    T(553, 895), T(505, 889), T(430, 619), T(660, 618), T(144, 164), T(544, 164),
    T(944, 164), T(944, 414), T(944, 664), T(944, 914), T(944, 1164), T(544, 1164),
    T(144, 1164), T(144, 914), T(144, 664), T(144, 414),
};
#undef T

// Three indices a triangle, valid for the template points above and for the vertices built from
// them, which share one numbering. The highest is 117, the last border point; triangles with an
// index of 106 or more carry the mesh from the landmarks out to the border.
const uint16_t face_mesh_triangles_head[HEAD_INDEX_COUNT] = {
    0, 33, 52, 0, 1, 52, 2, 3, 116, 3, 4, 116, 0, 1, 116, 1, 2, 116,
    5, 73, 82, 5, 6, 82, 4, 5, 116, 24, 83, 90, 24, 25, 83, 5, 115, 116,
    1, 2, 52, 17, 18, 92, 17, 92, 93, 2, 3, 52, 15, 16, 93, 16, 17, 93,
    6, 7, 115, 5, 6, 115, 3, 4, 57, 7, 8, 82, 8, 82, 84, 7, 8, 115,
    4, 5, 73, 47, 48, 86, 47, 85, 86, 8, 9, 115, 9, 10, 84, 10, 11, 84,
    9, 10, 115, 6, 7, 82, 98, 102, 103, 97, 98, 103, 10, 114, 115, 13, 14, 94,
    14, 15, 94, 10, 11, 114, 8, 9, 84, 86, 97, 98, 13, 113, 114, 96, 97, 103,
    95, 96, 103, 11, 12, 114, 20, 21, 91, 21, 90, 91, 12, 13, 114, 11, 12, 95,
    83, 89, 90, 12, 13, 95, 13, 14, 113, 37, 67, 68, 37, 38, 68, 14, 15, 113,
    46, 50, 51, 46, 51, 81, 15, 16, 113, 16, 17, 113, 18, 112, 113, 18, 19, 112,
    17, 18, 113, 19, 20, 112, 54, 56, 104, 54, 55, 56, 21, 111, 112, 20, 21, 112,
    18, 19, 92, 56, 73, 80, 73, 80, 82, 21, 22, 111, 19, 20, 91, 4, 57, 73,
    27, 110, 111, 3, 52, 57, 22, 23, 111, 21, 22, 90, 23, 24, 111, 22, 23, 90,
    27, 62, 76, 27, 28, 62, 24, 25, 111, 23, 24, 90, 37, 66, 67, 54, 66, 67,
    25, 26, 111, 34, 64, 65, 34, 35, 65, 26, 27, 111, 25, 26, 83, 33, 52, 64,
    27, 28, 110, 26, 27, 83, 53, 57, 104, 57, 73, 104, 28, 29, 110, 52, 53, 64,
    29, 30, 110, 28, 29, 62, 30, 31, 110, 31, 32, 110, 29, 30, 61, 58, 63, 81,
    58, 79, 81, 32, 109, 110, 30, 31, 61, 32, 42, 109, 31, 32, 61, 41, 70, 71,
    40, 41, 70, 33, 34, 117, 0, 33, 117, 44, 79, 81, 34, 106, 117, 58, 68, 79,
    58, 59, 68, 33, 34, 64, 34, 106, 107, 36, 37, 38, 36, 38, 39, 34, 35, 107,
    35, 36, 65, 35, 36, 107, 43, 68, 79, 60, 62, 105, 60, 61, 62, 36, 37, 66,
    38, 39, 69, 38, 68, 69, 59, 68, 69, 36, 39, 107, 39, 40, 70, 39, 40, 107,
    40, 41, 107, 41, 42, 109, 41, 108, 109, 41, 107, 108, 32, 42, 61, 41, 42, 71,
    43, 67, 68, 45, 46, 80, 46, 47, 80, 43, 44, 78, 43, 44, 79, 51, 83, 89,
    82, 84, 85, 44, 45, 80, 44, 45, 81, 49, 50, 88, 49, 87, 88, 47, 82, 85,
    45, 46, 81, 49, 86, 87, 13, 94, 95, 46, 47, 48, 99, 100, 101, 91, 100, 101,
    46, 48, 49, 90, 91, 100, 48, 49, 86, 46, 49, 50, 27, 76, 83, 50, 51, 89,
    53, 64, 65, 44, 78, 80, 52, 53, 57, 54, 66, 72, 65, 66, 72, 54, 72, 104,
    54, 55, 67, 55, 67, 78, 43, 67, 78, 55, 78, 80, 55, 56, 80, 53, 72, 104,
    62, 76, 105, 29, 61, 62, 60, 70, 71, 60, 61, 71, 58, 59, 63, 39, 69, 70,
    42, 61, 71, 63, 76, 105, 59, 63, 105, 60, 75, 105, 76, 81, 83, 63, 76, 81,
    53, 65, 72, 36, 65, 66, 59, 69, 75, 60, 70, 75, 69, 70, 75, 56, 73, 104,
    59, 75, 105, 47, 80, 82, 51, 81, 83, 11, 84, 95, 84, 85, 96, 15, 93, 94,
    85, 86, 97, 86, 87, 98, 50, 88, 89, 88, 98, 99, 98, 99, 101, 87, 88, 98,
    88, 89, 99, 89, 90, 100, 89, 99, 100, 19, 91, 92, 91, 92, 101, 92, 93, 102,
    85, 96, 97, 93, 94, 102, 84, 95, 96, 94, 95, 103, 94, 102, 103, 92, 101, 102,
    98, 101, 102, 0, 116, 117,
};

// Computed at compile time and kept for the whole run, so CurveTexture can hand out a pointer to
// its bytes.
constexpr std::array<unsigned char, 256> hyq_curve = darkCircleCurve();

// Turns p about c by a radians in image coordinates. With y pointing down, a positive a turns
// clockwise on screen: after a quarter turn a point 10 to the right of c lies 10 below it.
// Differences in y are taken as c.y - p.y to calculate with y up, and are flipped back at the end.
cv::Point_<float> PointTransformReverse(cv::Point_<float> p, cv::Point_<float> c, float a) {
  const float cs = std::cos(-a), sn = std::sin(-a);
  return cv::Point_<float>((p.x - c.x) * cs - (c.y - p.y) * sn + c.x,
                           c.y - ((c.y - p.y) * cs + (p.x - c.x) * sn));
}

// Appends a rectangle given in pixels of a W × H image, five floats a vertex, and does not clear
// the buffer first. With corner.x = 100, w = 50 and W = 400 the image u runs from 0.25 to 0.375.
void BuildDefectVertex(vertex_buffer_t* mesh, cv::Point_<float> corner, float w, float h, float W, float H) {
  const cv::Point_<float> c[4] = {corner, {corner.x + w, corner.y}, {corner.x + w, corner.y + h},
                                  {corner.x, corner.y + h}};
  float v[4][5];
  for (int i = 0; i < 4; ++i) {
    v[i][0] = ToGLCoord(c[i].x / W);
    v[i][1] = ToGLCoord(c[i].y / H);
    v[i][2] = 0;
    v[i][3] = c[i].x / W;
    v[i][4] = c[i].y / H;
  }
  // The corners go round from the top-left, so both triangles share the diagonal from corner 0 to
  // corner 2.
  static const uint16_t ix[6] = {0, 1, 2, 0, 2, 3};
  vertex_buffer_push_back(mesh, v, 4, ix, 6);
}

// The layouts differ by one coordinate pair: five floats a vertex for the region mesh, seven for
// the head mesh. BuildFaceMeshHead must be called with twoTexcoords false for the first and true
// for the second, or the floats would be read out of step.
MakeUpDefect::MakeUpDefect()
    : m_regionMesh(vertex_buffer_new("vVertex:3f,vTexCoord0:2f")),
      m_headMesh(vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f")) {
  // One byte a texel, as the curve stores it; set here so that it is in place before CurveTexture
  // uploads.
  m_curveTexture.setTextureFormat(GL_LUMINANCE);
}

MakeUpDefect::~MakeUpDefect() {
  vertex_buffer_delete(m_regionMesh);
  vertex_buffer_delete(m_headMesh);
}

// Made on first use rather than in the constructor: the painter may be
// built before the library's context is current.
GLTexture* MakeUpDefect::CurveTexture() {
  // The marker value means that no texture has been made yet; once it has been, later calls return
  // the same one.
  if (m_curveTexture.getValue() == MU_GL_INVALID_VALUE)
    m_curveTexture.createTexture(256, 1, const_cast<unsigned char*>(hyq_curve.data()));
  return &m_curveTexture;
}

// Appends the whole mesh or nothing, since each check that can fail comes before the single push
// at the end. Positions come from the face and material coordinates from the template point of the
// same index, which is what bends the material to the face.
bool MakeUpDefect::BuildFaceMeshHead(vertex_buffer_t* mesh, float W, float H, float mw, float mh,
                                     cv::Point_<float> leftTop, bool twoTexcoords) {
  if (!m_pFacials || !mesh || W <= 0 || H <= 0 || mw <= 0 || mh <= 0) return false;
  const cv::Point_<float>* lm = m_pFacials->features;
  // A single NaN or infinite landmark would spoil the box as well as its own triangles, so the
  // whole face is refused.
  for (int i = 0; i < 106; ++i)
    if (!finitePoint(lm[i])) return false;
  // Thirteen points are enough for the box: every fourth from 0 to 32, which in the template run
  // down one side, round the chin and up the other, and four more across the top.
  static const int outline[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 42, 40, 35, 33};
  std::vector<cv::Point2f> points;
  for (int i : outline) points.push_back(lm[i]);
  const cv::RotatedRect box = cv::minAreaRect(points);
  const cv::Point_<float> c = box.center;
  float w = box.size.width, h = box.size.height;
  // minAreaRect may report the sides in either order; the mesh takes the longer one as the height.
  if (w > h) std::swap(w, h);
  // Enlarged about the centre, so that the border lies well outside the outline: a box of 200 ×
  // 260 becomes 255.4 × 509.6.
  w *= 1.277f;
  h *= 1.96f;
  // The corners are laid out upright. The angle of the fitted box is not used, because the turn
  // comes from the pupils.
  const cv::Point_<float> p1(c.x - w / 2, c.y - h / 2), p2(c.x + w / 2, c.y - h / 2), p3(c.x + w / 2, c.y + h / 2),
      p4(c.x - w / 2, c.y + h / 2);
  // Clockwise from the top-left corner, with quarter points down the sides: the order of template
  // entries 106 to 117.
  const cv::Point_<float> border[12] = {p1, {p1.x + w / 2, p1.y}, p2, {p2.x, p2.y + h / 4}, {p2.x, p2.y + h / 2},
                                        {p2.x, p2.y + 3 * h / 4}, p3, {p3.x - w / 2, p3.y}, p4, {p4.x, p4.y - h / 4},
                                        {p4.x, p4.y - h / 2}, {p4.x, p4.y - 3 * h / 4}};
  // The rectangle turns with the line through the pupils.
  const cv::Point_<float> l = lm[104], r = lm[105];
  const float d = Distance(l, r);
  // Written as a negation so that NaN is refused too. Pupils on the same spot give no direction to
  // turn by.
  if (!(d > 0)) return false;
  // The clamp keeps a quotient that rounding has pushed past 1 from turning acos into NaN. acos
  // gives only the size of the angle: pupils at (100, 100) and (200, 200) give 45 degrees, which
  // turns clockwise. The next line makes it negative when the second pupil is the higher one.
  float a = std::acos(std::clamp((r.x - l.x) / d, -1.0f, 1.0f));
  if (l.y > r.y) a = -a;

  std::vector<float> v;
  v.reserve(HEAD_POINT_COUNT * 7);
  for (int i = 0; i < HEAD_POINT_COUNT; ++i) {
    // Landmarks already follow the tilt of the head, so only the border points are turned.
    const cv::Point_<float> p = i < 106 ? lm[i] : PointTransformReverse(border[i - 106], c, a);
    const float tx = stand_face_all_features_head[i].x * MAKEUP_TEMPLATE_WIDTH;
    const float ty = stand_face_all_features_head[i].y * MAKEUP_TEMPLATE_HEIGHT;
    v.insert(v.end(), {ToGLCoord(p.x / W), ToGLCoord(p.y / H), 0.0f});
    if (twoTexcoords) v.insert(v.end(), {p.x / W, p.y / H});
    // The template point's place within the material: tx = 400 with leftTop.x = 100 and mw = 600
    // gives 0.5. Points beyond the material's edges give values below 0 or above 1.
    v.insert(v.end(), {(tx - leftTop.x) / mw, (ty - leftTop.y) / mh});
  }
  vertex_buffer_push_back(mesh, v.data(), HEAD_POINT_COUNT, face_mesh_triangles_head, HEAD_INDEX_COUNT);
  return true;
}

// W and H must be the size of the image the landmarks were measured in, because the positions are
// divided by them.
void MakeUpDefect::RunRegionMask(int W, int H, GLTexture* imgOutput, GLTexture* region_texture,
                                 cv::Point_<float> leftTop) {
  if (!MU_CHECK(imgOutput != nullptr) || !MU_CHECK(region_texture != nullptr) ||
      !MU_CHECK(imgOutput->getWidth() != 0) || !MU_CHECK(region_texture->getWidth() != 0) ||
      !MU_CHECK(m_pRender != nullptr))
    return;
  vertex_buffer_clear(m_regionMesh);
  const bool meshed = BuildFaceMeshHead(m_regionMesh, static_cast<float>(W), static_cast<float>(H),
                                        static_cast<float>(region_texture->getWidth()),
                                        static_cast<float>(region_texture->getHeight()), leftTop, false);
  // Bound and cleared whether or not the mesh was built, so a failed build leaves an empty mask
  // rather than the previous contents.
  m_pRender->BindFBO(imgOutput);
  m_pRender->ClearFBO(0, 0, 0, 0);
  ShaderEntity* shader = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_NORMAL);
  // Without a mesh (no usable pupils) the mask stays clear: no defect work.
  if (meshed && shader && shader->valid()) {
    glUseProgram(shader->program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, region_texture->getValue());
    glUniform1i(static_cast<GLint>(shader->params[SHADER_PARAM_TEXTURE0]), 0);
    // The region's texels have to replace the cleared ones, alpha included, instead of being mixed
    // with them. Blending is still off when this returns.
    glDisable(GL_BLEND);
    vertex_buffer_render(m_regionMesh, GL_TRIANGLES);
  }
  vertex_buffer_clear(m_regionMesh);
}

bool MakeUpDefect::RunDefectRemove(GLTexture* input, GLTexture* output, GLTexture* regionMask,
                                   ActionParamMap& params) {
  // Uses find rather than operator[], so a missing type is reported without being inserted into
  // the caller's map. Strengths come out as fractions: 50 gives 0.5.
  auto strength = [&](MakeUpActionType type, const char* condition, double& out) {
    auto it = params.find(type);
    if (it == params.end() || !it->second) {
      MUReportCondition("RunDefectRemove", condition);
      return false;
    }
    out = it->second->strength / 100.0;
    return true;
  };
  double folds = 0, circles = 0, crows = 0, bright = 0;
  // All four entries must be present, even those with strength 0. The test stops at the first
  // missing one, so only that one is reported.
  if (!strength(ACTION_DEFECT_HYQ, "params[ACTION_DEFECT_HYQ] != nullptr", circles) ||
      !strength(ACTION_DEFECT_YWW, "params[ACTION_DEFECT_YWW] != nullptr", crows) ||
      !strength(ACTION_DEFECT_FLW, "params[ACTION_DEFECT_FLW] != nullptr", folds) ||
      !strength(ACTION_ENHANCE_BRIGHT_EYE, "params[ACTION_ENHANCE_BRIGHT_EYE] != nullptr", bright))
    return false;
  if (!MU_CHECK(input != nullptr) || !MU_CHECK(regionMask != nullptr) || !MU_CHECK(m_pRender != nullptr))
    return false;
  ShaderEntity* shader = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_DEFECT_REMOVE);
  if (!shader || !shader->valid()) return false;
  std::vector<ShaderParam> p;
  // The slots are folds, circles, crows, bright, which is not the order of the lookups above; the
  // shader tells the strengths apart by slot alone.
  p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], static_cast<float>(folds), static_cast<float>(circles),
                 static_cast<float>(crows), static_cast<float>(bright));
  p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC2_0], static_cast<float>(input->getWidth()),
                 static_cast<float>(input->getHeight()));
  // The curve texture is made while these arguments are evaluated if this is its first use, so a
  // GL context must be current.
  return m_pRender->RunShader(input, output, shader, p, regionMask, CurveTexture());
}

bool MakeUpDefect::RunBlushFaceShadow(GLTexture* input, GLTexture* output, _MakeUpAction* shadowAction,
                                      _MakeUpAction* blushAction, GLTexture* faceMask) {
  if (!shadowAction || !blushAction) {
    MUReportCondition("RunBlushFaceShadow", "shadowAction != nullptr && blushAction != nullptr");
    return false;
  }
  // One material is enough, but both actions need their param: the blush colour and blend code are
  // passed on even when only the shadow is drawn.
  if (!blushAction->asset_unit0.texture && !shadowAction->asset_unit0.texture) {
    MUReportCondition("RunBlushFaceShadow",
                      "blushAction->asset_unit0.texture != nullptr || shadowAction->asset_unit0.texture != nullptr");
    return false;
  }
  if (!MU_CHECK(input != nullptr) || !MU_CHECK(m_pRender != nullptr) || !blushAction->param || !shadowAction->param)
    return false;
  // The mesh carries a single set of material coordinates, so one unit's size and left-top place
  // both materials. The blush unit is taken when it has a texture.
  const _AssetsUnit& ref = blushAction->asset_unit0.texture ? blushAction->asset_unit0 : shadowAction->asset_unit0;
  const MakeUpActionParam& blush = *blushAction->param;
  // Emptied on entry as well as at the end, because leaving early over an unusable shader keeps
  // the buffer filled and the build below appends.
  vertex_buffer_clear(m_headMesh);
  if (!BuildFaceMeshHead(m_headMesh, static_cast<float>(input->getWidth()), static_cast<float>(input->getHeight()),
                         static_cast<float>(ref.texture->getWidth()), static_cast<float>(ref.texture->getHeight()),
                         ref.left_top, true))
    return false;
  ShaderEntity* shader = m_pRender->GetFilter()->GetShader(MAKEUP_SHADER_BLUSH_FACE_LIGHT);
  if (!shader || !shader->valid()) return false;
  // A side without its material draws nothing rather than sampling
  // whatever texture its unit held last.
  const float blushStrength = blushAction->asset_unit0.texture ? blush.strength / 100.0f : 0.0f;
  const float shadowStrength = shadowAction->asset_unit0.texture ? shadowAction->param->strength / 100.0f : 0.0f;
  std::vector<ShaderParam> p;
  p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], blushStrength, shadowStrength, 0.0f,
                 blushBlendCode(blush.blend_type));
  // The fourth slot carries perform_style, not the alpha of the colour.
  p.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], blush.color[0] / 255.0f, blush.color[1] / 255.0f,
                 blush.color[2] / 255.0f, static_cast<float>(blush.perform_style));
  // Blush, shadow and mask keep their places even when a material is null; the strength of 0 set
  // above is what silences that side.
  const bool ok = m_pRender->RunShaderMesh(input, output, m_headMesh, shader, p, blushAction->asset_unit0.texture,
                                           shadowAction->asset_unit0.texture, faceMask);
  vertex_buffer_clear(m_headMesh);
  return ok;
}

}  // namespace QVMakeUpLab
