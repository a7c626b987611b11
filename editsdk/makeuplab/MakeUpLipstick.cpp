/*
 * Paints lip colour, then an optional highlight, from face landmarks and a mouth mask. RunAll
 * drives it: it gets the mouth rectangle and mask, picks a shader program by perform style and
 * draws it through a quad. With a highlight, BuildLipCurve turns landmarks into two meshes, which
 * EdgePass and the highlight draws then read. One count ties the parts together: ten landmarks
 * give 20 curve points and 20 band points, the 40 that the template and index tables are written
 * for.
 */
#include "editsdk/makeuplab/MakeUpLipstick.h"

#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/MakeUpTooth.h"

namespace QVMakeUpLab {

// Entries 0 to 19 follow the order in which BuildLipCurve lists the lower lip's landmarks: even
// entries are landmarks, odd ones the split points between them. Entry 12, (644, 865), is
// therefore the seventh landmark, id 90. Entry 20 + i lies outside the edge from i to i + 1, so
// (445, 892) belongs to the edge 0 to 1. Reordering the landmarks breaks this pairing.
const cv::Point_<int> std_lips_down_vertex[40] = {
    {459, 870}, {471, 888}, {482, 900}, {496, 914}, {512, 924}, {531, 931}, {551, 934}, {575, 930},
    {597, 921}, {612, 908}, {623, 894}, {634, 882}, {644, 865}, {620, 878}, {601, 887}, {578, 892},
    {554, 895}, {529, 894}, {504, 890}, {484, 882}, {445, 892}, {459, 910}, {472, 924}, {492, 939},
    {513, 950}, {538, 956}, {567, 955}, {595, 947}, {620, 932}, {636, 915}, {646, 904}, {659, 885},
    {621, 851}, {600, 861}, {585, 867}, {563, 870}, {542, 871}, {520, 869}, {503, 864}, {482, 855},
};

// Same order as the lower table. Entries 0 and 12 are equal in both, so the lips take the same
// material place at the mouth corners. Entries 25 and 26 share (553, 830), and the index table
// uses only 26.
const cv::Point_<int> std_lips_up_vertex[40] = {
    {459, 870}, {478, 863}, {494, 858}, {513, 853}, {531, 850}, {543, 852}, {553, 854}, {563, 852},
    {575, 849}, {593, 851}, {611, 854}, {626, 858}, {644, 865}, {618, 867}, {598, 867}, {575, 868},
    {552, 870}, {529, 870}, {506, 870}, {486, 870}, {460, 844}, {479, 838}, {498, 833}, {518, 828},
    {541, 828}, {553, 830}, {553, 830}, {563, 828}, {587, 827}, {606, 829}, {625, 833}, {644, 840},
    {633, 889}, {608, 891}, {588, 891}, {566, 892}, {541, 894}, {518, 894}, {496, 894}, {473, 894},
};

// Three entries make a triangle, 62 in all, over vertices 0 to 39. Triangles such as 1, 20, 21
// join an outline point to the band points on either side of it.
const uint16_t lips_down_index[186] = {
    13, 32, 33, 12, 13, 32, 1, 20, 21, 0, 1, 20, 9, 10, 14, 8, 9, 14,
    1, 2, 21, 0, 1, 19, 14, 15, 34, 14, 33, 34, 2, 21, 22, 1, 2, 19,
    10, 13, 14, 2, 3, 22, 2, 3, 18, 8, 14, 15, 7, 8, 15, 3, 4, 23,
    3, 22, 23, 3, 4, 18, 4, 5, 24, 4, 23, 24, 4, 5, 17, 7, 15, 16,
    5, 6, 25, 6, 25, 26, 5, 6, 16, 7, 8, 27, 8, 27, 28, 6, 7, 26,
    7, 26, 27, 6, 7, 16, 5, 16, 17, 9, 10, 29, 9, 28, 29, 8, 9, 28,
    33, 35, 39, 33, 34, 35, 13, 14, 33, 10, 11, 30, 10, 29, 30, 10, 11, 13,
    11, 12, 13, 11, 12, 31, 35, 38, 39, 15, 16, 35, 4, 17, 18, 16, 17, 36,
    2, 18, 19, 17, 18, 37, 17, 36, 37, 18, 19, 38, 0, 19, 39, 5, 24, 25,
    11, 30, 31, 18, 37, 38, 36, 37, 38, 32, 33, 39, 15, 34, 35, 16, 35, 36,
    35, 36, 38, 19, 38, 39,
};

const uint16_t lips_up_index[180] = {
    5, 6, 16, 6, 7, 16, 4, 5, 17, 5, 16, 17, 0, 1, 19, 0, 1, 20,
    1, 2, 21, 1, 20, 21, 1, 2, 19, 2, 21, 22, 2, 3, 22, 3, 22, 23,
    2, 3, 18, 7, 15, 16, 3, 4, 17, 3, 4, 23, 4, 23, 24, 4, 5, 24,
    5, 24, 26, 9, 14, 15, 9, 10, 14, 5, 6, 26, 6, 7, 26, 8, 9, 15,
    10, 13, 14, 7, 8, 15, 7, 8, 27, 7, 26, 27, 10, 11, 13, 8, 9, 28,
    11, 12, 13, 9, 10, 29, 8, 27, 28, 10, 11, 30, 10, 29, 30, 11, 12, 31,
    13, 32, 33, 13, 14, 33, 12, 13, 32, 14, 15, 34, 14, 33, 34, 3, 17, 18,
    0, 19, 39, 15, 16, 35, 15, 34, 35, 2, 18, 19, 16, 17, 36, 17, 18, 37,
    16, 35, 36, 18, 19, 38, 23, 24, 28, 24, 27, 28, 9, 28, 29, 24, 26, 27,
    11, 30, 31, 17, 36, 37, 33, 34, 35, 33, 35, 36, 18, 37, 38, 19, 38, 39,
};

namespace {

constexpr const char* kSource = "MakeUpLipstick";

bool present(const GLTexture* t) { return t && t->getWidth() > 0 && t->getValue() != MU_GL_INVALID_VALUE; }

cv::Point_<int> truncated(const cv::Point_<float>& p) {
  return cv::Point_<int>(static_cast<int>(p.x), static_cast<int>(p.y));
}

// A one-byte texture of one value: the stand-in for a pre-pass mask that
// was not computed for this render.
void neutral(GLTexture& t, unsigned char value) {
  t.setTextureFormat(GL_LUMINANCE);
  t.createTexture(1, 1, &value);
}

// A pre-pass mask as a luminance texture, or the neutral value without one.
void maskTexture(GLTexture& t, const cv::Mat& m, unsigned char fallback) {
  if (m.empty() || m.rows <= 0 || m.type() != CV_8UC1) {
    neutral(t, fallback);
    return;
  }
  // The upload gets a pointer and a size but no row stride, so a mask with gaps between its rows
  // has to be packed first or the rows would shift.
  cv::Mat data = m.isContinuous() ? m : m.clone();
  t.setTextureFormat(GL_LUMINANCE);
  t.setTextureFromImageData(data.data, data.cols, data.rows);
}

std::vector<cv::Point_<int>> firstOf(const cv::Point_<int>* table, size_t n) {
  return std::vector<cv::Point_<int>>(table, table + std::min<size_t>(n, LIPS_MESH_POINT_COUNT));
}

}  // namespace

void LipsPaintVertex(vertex_buffer_t* buffer, cv::Point_<float> leftTop, float w, float h, float imageWidth,
                     float imageHeight) {
  // The same quad as the teeth's.
  ToothWhitenVertex(buffer, leftTop, w, h, imageWidth, imageHeight);
}

// Mesh point i gives the place in the target, template point i the place in the material. For a
// template point (459, 870), a left-top of (400, 800) and a 300 x 200 material, the coordinates
// are 59 / 300 = 0.197 and 70 / 200 = 0.35. All count indices are pushed even when n is smaller,
// so with the lip tables both lists must hold 40 points. Vertices are appended, so callers clear
// the buffer first.
void FillLipsVertex(vertex_buffer_t* buffer, const std::vector<cv::Point_<int>>& mesh, const uint16_t* indices,
                    int count, const std::vector<cv::Point_<int>>& templates, cv::Point_<float> leftTop, int width,
                    int height, int materialWidth, int materialHeight) {
  const size_t n = std::min(mesh.size(), templates.size());
  std::vector<float> v(n * 7);
  for (size_t i = 0; i < n; ++i)
    PainterVertex(&v[i * 7], cv::Point_<float>(mesh[i]), width, height,
                  (templates[i].x - leftTop.x) / static_cast<float>(materialWidth),
                  (templates[i].y - leftTop.y) / static_cast<float>(materialHeight));
  vertex_buffer_push_back(buffer, v.data(), n, indices, static_cast<size_t>(count));
}

float Distance(const cv::Point_<int>& a, const cv::Point_<int>& b) {
  const float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
  return std::sqrt(dx * dx + dy * dy);
}

// The caller's up is only the side to probe first. The midpoint moved one pixel that way is tested
// against the polygon: a negative answer means outside and keeps the side, while inside or exactly
// on the edge flips it. With negate, inside and outside change roles, but an on-edge zero still
// flips.
cv::Point_<int> GetMiddlePointWidthCheck(const cv::Point_<float>& a, const cv::Point_<float>& b, bool up, float,
                                         float canvasHeight, const std::vector<cv::Point_<int>>& polygon, float w,
                                         bool absolute, bool negate) {
  const cv::Point_<float> probe = GetMiddlePoint(a, b, 1.0f, canvasHeight, up, true);
  double s = cv::pointPolygonTest(polygon, cv::Point2f(static_cast<float>(cvRound(probe.x)),
                                                       static_cast<float>(cvRound(probe.y))),
                                  false);
  if (negate) s = -s;
  const cv::Point_<float> m = GetMiddlePoint(a, b, w, canvasHeight, s < 0 ? up : !up, absolute);
  return cv::Point_<int>(cvRound(m.x), cvRound(m.y));
}

// Expects a closed curve whose last point repeats the first. The loop stops one short, so the
// repeat is dropped while the closing edge still gets its band point. A 21-point curve gives 20
// outline and 20 band points, that of edge i at index 20 + i. Fewer than two points give an empty
// mesh.
std::vector<cv::Point_<int>> GetLipsMeshVertex(const std::vector<cv::Point_<int>>& curve, float w, int width,
                                               int height, bool debug) {
  std::vector<cv::Point_<int>> out;
  if (curve.size() < 2) return out;
  std::vector<cv::Point_<int>> band;
  for (size_t i = 0; i + 1 < curve.size(); ++i) {
    out.push_back(curve[i]);
    band.push_back(GetMiddlePointWidthCheck(cv::Point_<float>(curve[i]), cv::Point_<float>(curve[i + 1]), true,
                                            0.08f, MAKEUP_TEMPLATE_HEIGHT, curve, w, true, false));
  }
  out.insert(out.end(), band.begin(), band.end());
  if (debug && width > 0 && height > 0) {
    cv::Mat canvas(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    for (const auto& p : curve) cv::circle(canvas, p, 3, cv::Scalar(0, 0, 255, 255), 1, cv::LINE_8);
    for (const auto& p : band) cv::circle(canvas, p, 3, cv::Scalar(0, 255, 0, 255), 1, cv::LINE_8);
    for (const auto& p : out) std::printf("%d,%d,\n", p.x, p.y);
  }
  return out;
}

// The weights run from the far end: t = 1 gives p0 and t = 0 gives p3, so a walk from p0 to p3
// counts t down.
float MakeUpLipstick::Bezier3Func(float t, float p0, float p1, float p2, float p3) {
  const float u = 1 - t;
  return p0 * t * t * t + 3 * p1 * t * t * u + 3 * p2 * t * u * u + p3 * u * u * u;
}

// Fits a smooth closed curve through the points and appends it to out without clearing it. After
// one starting point, each segment adds its halfway sample and its end, so n points yield 2n + 1
// and the last equals the first: ten landmarks yield 21. Fewer than two points add nothing.
void MakeUpLipstick::CubicBezierFit(const std::vector<cv::Point_<int>>& p, std::vector<cv::Point_<int>>& out, float) {
  const int n = static_cast<int>(p.size());
  if (n < 2) return;
  // All integer arithmetic truncates toward zero.
  auto half = [](cv::Point_<int> a, cv::Point_<int> b) { return cv::Point_<int>((a.x + b.x) / 2, (a.y + b.y) / 2); };
  auto pull = [](cv::Point_<int> c, cv::Point_<int> anchor) {
    return cv::Point_<int>(anchor.x + static_cast<int>(std::trunc((c.x - anchor.x) * 0.6)),
                           anchor.y + static_cast<int>(std::trunc((c.y - anchor.y) * 0.6)));
  };
  std::vector<cv::Point_<int>> m(n), c(2 * n);
  for (int i = 0; i < n; ++i) m[i] = half(p[i], p[(i + 1) % n]);
  // The midpoints of the two edges at p[i] are moved together until they centre on p[i], then
  // pulled in to 0.6 of their distance. For (0, 0), (10, 10), (20, 0) the midpoints (5, 5) and
  // (15, 5) move to (5, 10) and (15, 10), and the pull gives (7, 10) and (13, 10). Apart from
  // truncation, both handles lie on one line through p[i], which keeps the curve from bending
  // sharply there.
  for (int i = 0; i < n; ++i) {
    const int b = (i + n - 1) % n;
    const cv::Point_<int> offset = p[i] - half(m[i], m[b]);
    c[2 * i] = pull(m[b] + offset, p[i]);
    c[(2 * i + 1) % (2 * n)] = pull(m[i] + offset, p[i]);
  }
  for (int i = 0; i < n; ++i) {
    // Segment i leaves p[i] by its outgoing handle and reaches the next point by that point's
    // incoming one. The modulo leads the last segment back to c[0] and p[0].
    const cv::Point_<int> P0 = p[i], P1 = c[2 * i + 1], P2 = c[(2 * i + 2) % (2 * n)], P3 = p[(i + 1) % n];
    cv::Point_<int> s[9];
    for (int k = 0; k < 9; ++k) {
      const float t = 1.0f - 0.125f * k;
      s[k] = cv::Point_<int>(static_cast<int>(Bezier3Func(t, P0.x, P1.x, P2.x, P3.x)),
                             static_cast<int>(Bezier3Func(t, P0.y, P1.y, P2.y, P3.y)));
    }
    float L[8];
    for (int k = 0; k < 8; ++k) L[k] = Distance(s[k + 1], s[k]);
    // The sample that halves the segment's length.
    int best = 0;
    float bestGap = 100000;
    // F is the length up to sample k + 1, G the rest. Eight equal pieces give 4 against 4 at k = 3
    // and pick s[4]; on a tie the earlier sample stays. Stopping at k = 6 keeps the split from
    // being the end sample s[8].
    for (int k = 0; k < 7; ++k) {
      float F = 0, G = 0;
      for (int j = 0; j <= k; ++j) F += L[j];
      for (int j = k + 1; j < 8; ++j) G += L[j];
      if (std::fabs(F - G) < bestGap) {
        bestGap = std::fabs(F - G);
        best = k;
      }
    }
    if (i == 0) out.push_back(s[0]);
    out.push_back(s[best + 1]);
    out.push_back(s[8]);
  }
}

MakeUpLipstick::MakeUpLipstick() {
  for (vertex_buffer_t** b : {&m_quad, &m_lower, &m_upper, &m_upperRect, &m_lowerRect})
    *b = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
}

MakeUpLipstick::~MakeUpLipstick() {
  for (vertex_buffer_t* b : {m_quad, m_lower, m_upper, m_upperRect, m_lowerRect}) vertex_buffer_delete(b);
}

bool MakeUpLipstick::Run(FaceFeatureAdapter*, _MakeUpAction*, GLTexture*, GLTexture*, GPURender*) {
  MU_ASSERT_TEXT(false, kSource, "false");
  return false;
}

// Returns true even when there is nothing to build; the emptied buffers are the signal, and RunAll
// checks the size of m_lower before it draws the highlight. The point lists keep their earlier
// contents in that case, so they are current only after a full build.
bool MakeUpLipstick::BuildLipCurve(FaceFeatureAdapter* face, int width, int height, _AssetsUnit* first,
                                   _AssetsUnit*) {
  for (vertex_buffer_t* b : {m_lower, m_upper, m_upperRect, m_lowerRect}) vertex_buffer_clear(b);
  if (!face || !first || !present(first->texture) || width <= 0 || height <= 0) return true;
  auto landmarks = [&](std::initializer_list<int> ids) {
    std::vector<cv::Point_<int>> out;
    for (int i : ids) out.push_back(truncated(face->features[i]));
    return out;
  };
  // A closed mouth: the upper lip runs along the lower inner lip, so no gap
  // is left between the lips.
  const std::vector<cv::Point_<int>> upper =
      InterFaceMask::IsMouthOpen(face) ? landmarks({84, 85, 86, 87, 88, 89, 90, 99, 98, 97})
                                       : landmarks({84, 85, 86, 87, 88, 89, 90, 101, 102, 103});
  const std::vector<cv::Point_<int>> lower = landmarks({84, 95, 94, 93, 92, 91, 90, 101, 102, 103});
  std::vector<cv::Point_<int>> upperCurve, lowerCurve;
  CubicBezierFit(upper, upperCurve, 0);
  CubicBezierFit(lower, lowerCurve, 0);
  // The band grows with the lip in the image: landmarks 93 and 102 lying 20 pixels apart give a
  // band of 12. Both lips use this width.
  const float w = 0.6f * Distance(truncated(face->features[93]), truncated(face->features[102]));
  m_upperMesh = GetLipsMeshVertex(upperCurve, w, width, height, false);
  m_lowerMesh = GetLipsMeshVertex(lowerCurve, w, width, height, false);
  const int mw = first->texture->getWidth(), mh = first->texture->getHeight();
  // Both lips are mapped with the first unit's left-top and size, so the upper lip's texture is
  // read in that frame too.
  FillLipsVertex(m_lower, m_lowerMesh, lips_down_index, LIPS_DOWN_INDEX_COUNT, firstOf(std_lips_down_vertex, 40),
                 first->left_top, width, height, mw, mh);
  FillLipsVertex(m_upper, m_upperMesh, lips_up_index, LIPS_UP_INDEX_COUNT, firstOf(std_lips_up_vertex, 40),
                 first->left_top, width, height, mw, mh);
  return true;
}

// Blends the lips' edge materials into a mask the size of the mouth rectangle, then colours the
// input through it in one shader pass. It needs the meshes of the BuildLipCurve call just before
// it, and repeats that method's test of the unit 0 texture, without which no meshes are built. On
// false, RunAll copies the input unless an earlier pass has drawn.
bool MakeUpLipstick::EdgePass(GLTexture* input, GLTexture* output, GPURender* render, _MakeUpAction* lips,
                              _MakeUpAction* highlight, const cv::Rect& rect, GLTexture* mouthMask) {
  const _AssetsUnit& u0 = highlight->asset_unit0;
  if (!present(u0.texture)) return false;
  // The mask target starts at the rectangle's corner: with the rectangle at (100, 200), image
  // point (130, 260) becomes (30, 60).
  auto shifted = [&](const std::vector<cv::Point_<int>>& mesh) {
    std::vector<cv::Point_<int>> out;
    for (const auto& p : mesh) out.emplace_back(p.x - rect.x, p.y - rect.y);
    return out;
  };
  vertex_buffer_clear(m_lowerRect);
  vertex_buffer_clear(m_upperRect);
  const int mw = u0.texture->getWidth(), mh = u0.texture->getHeight();
  FillLipsVertex(m_lowerRect, shifted(m_lowerMesh), lips_down_index, LIPS_DOWN_INDEX_COUNT,
                 firstOf(std_lips_down_vertex, m_lowerMesh.size()), u0.left_top, rect.width, rect.height, mw, mh);
  FillLipsVertex(m_upperRect, shifted(m_upperMesh), lips_up_index, LIPS_UP_INDEX_COUNT,
                 firstOf(std_lips_up_vertex, m_upperMesh.size()), u0.left_top, rect.width, rect.height, mw, mh);
  // The edge mask of both lips in mouth-rectangle space, over clear.
  GLTexture t1, t2;
  t1.setSize(rect.width, rect.height);
  t2.setSize(rect.width, rect.height);
  // The two textures take turns as source and target: the lower lip goes from the cleared t2 into
  // t1, the upper lip from t1 into t2. The result must end in t2, which the final shader reads, so
  // a missing upper material swaps them instead.
  render->BindFBO(&t2);
  render->ClearFBO(0, 0, 0, 0);
  unsigned char white[4] = {255, 255, 255, 255};
  render->BlendMeshRender(&t2, &t1, nullptr, {MapUnit{m_lowerRect, highlight->asset_unit2.texture, false}},
                          MU_BLEND_NORMAL, 1.0f, white);
  if (present(highlight->asset_unit3.texture))
    render->BlendMeshRender(&t1, &t2, nullptr, {MapUnit{m_upperRect, highlight->asset_unit3.texture, false}},
                            MU_BLEND_NORMAL, 1.0f, white);
  else
    t1.swap(&t2);

  ShaderEntity* shader = render->GetFilter()->GetShader(MAKEUP_SHADER_LIPS_COLOR_YC_EDGE);
  if (!shader || !shader->valid()) return false;
  const MakeUpActionParam& p = *lips->param;
  GLTexture* lipMaterial = lips->asset_unit0.texture;
  std::vector<ShaderParam> params;
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_FLOAT0], 0.5f);
  // The blend type rides in the fourth slot of the fixed vector, and the strength sits beside the
  // colour. RunAll's colour programs differ: they take the blend type beside the colour and the
  // strength as a float.
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], 242 / 255.0f, 204 / 255.0f, 192 / 255.0f,
                      static_cast<float>(p.blend_type));
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], p.color[0] / 255.0f, p.color[1] / 255.0f,
                      p.color[2] / 255.0f, p.strength / 100.0f);
  params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_FLOAT1], present(lipMaterial) ? 1.0f : 0.0f);
  vertex_buffer_clear(m_quad);
  LipsPaintVertex(m_quad, cv::Point_<float>(static_cast<float>(rect.x), static_cast<float>(rect.y)),
                  static_cast<float>(rect.width), static_cast<float>(rect.height),
                  static_cast<float>(input->getWidth()), static_cast<float>(input->getHeight()));
  return render->RunShaderMesh(input, output, m_quad, shader, params, mouthMask, &t2,
                               present(lipMaterial) ? lipMaterial : nullptr);
}

// The order matters: the colour goes from input to output, the lip meshes are built before
// EdgePass needs them, and output must hold an image before the highlight reads it. A null face,
// lips, input, output or render returns false, while a mouth that cannot be painted returns true
// with the input copied.
bool MakeUpLipstick::RunAll(FaceFeatureAdapter* face, _MakeUpAction* lips, GLTexture* input, GLTexture* output,
                            GPURender* render, _MakeUpAction* highlight, MouthMaskInfo* masks, bool realTime) {
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(lips != nullptr) || !MU_CHECK(lips->param != nullptr) ||
      !MU_CHECK(input != nullptr) || !MU_CHECK(output != nullptr) || !MU_CHECK(render != nullptr))
    return false;
  const int W = input->getWidth(), H = input->getHeight();
  output->setSize(W, H);
  const MakeUpActionParam& p = *lips->param;
  const bool two = highlight && highlight->param;
  const int style = p.perform_style;

  cv::Rect rect;
  cv::Mat mask;
  InterFaceMask::GetMouthNormalMask(face, rect, mask, two, realTime ? 0.5f : 1.0f, 16, style == 0, 2);
  // No mouth to paint (a degenerate or vanished lip outline): the image
  // passes through.
  if (rect.width <= 0 || rect.height <= 0 || mask.empty()) {
    render->CopyTexture(input, output);
    return true;
  }
  // The moist and gloss programs read the mask as red plus alpha with no
  // switch for one channel, where alpha would read 1 and colour the whole
  // mouth rectangle, teeth and all: give them a zero second channel.
  if (!two && (style == 2 || style == 3)) {
    cv::Mat zero = cv::Mat::zeros(mask.size(), CV_8UC1), both;
    cv::merge(std::vector<cv::Mat>{mask, zero}, both);
    mask = both;
  }
  if (!mask.isContinuous()) mask = mask.clone();
  GLTexture mouthMask;
  mouthMask.setTextureFormat(mask.channels() == 2 ? GL_LUMINANCE_ALPHA : GL_LUMINANCE);
  mouthMask.createTexture(mask.cols, mask.rows, mask.data);

  const bool edge = two && style == 4 && present(highlight->asset_unit2.texture);
  vertex_buffer_clear(m_quad);
  LipsPaintVertex(m_quad, cv::Point_<float>(static_cast<float>(rect.x), static_cast<float>(rect.y)),
                  static_cast<float>(rect.width), static_cast<float>(rect.height), static_cast<float>(W),
                  static_cast<float>(H));
  GLTexture* lipMaterial = lips->asset_unit0.texture;
  const float lipTable = present(lipMaterial) ? 1.0f : 0.0f;
  GLTexture fog, second;
  // MAKEUP_SHADER_COUNT stands for no colour program. Styles outside 0 to 3 keep it, and style 4
  // leaves its drawing to EdgePass.
  MAKEUP_INTERNAL_SHADER program = MAKEUP_SHADER_COUNT;
  GLTexture* units[3] = {&mouthMask, nullptr, nullptr};
  switch (style) {
    case 0: program = MAKEUP_SHADER_LIPS_COLOR; break;
    case 1:
      program = MAKEUP_SHADER_LIPS_COLOR_FOG;
      maskTexture(fog, masks ? masks->fog_mask : cv::Mat(), 0);
      units[1] = &fog;
      units[2] = present(lipMaterial) ? lipMaterial : nullptr;
      break;
    case 2:
    case 3:
      // Without the pre-pass (the texture road) the masks are neutral: no
      // moisture, mid-grey gloss, which the overlay leaves as it is.
      program = MAKEUP_SHADER_LIPS_COLOR_MOISTEN;
      maskTexture(fog, masks ? masks->fog_mask : cv::Mat(), 0);
      // Styles 2 and 3 share one program and differ in this mask alone.
      maskTexture(second, masks ? (style == 2 ? masks->moisten_mask : masks->luster_mask) : cv::Mat(), 128);
      units[1] = &fog;
      units[2] = &second;
      break;
    default: break;
  }
  bool drawn = false;
  if (program != MAKEUP_SHADER_COUNT) {
    ShaderEntity* shader = render->GetFilter()->GetShader(program);
    if (shader && shader->valid()) {
      std::vector<ShaderParam> params;
      params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_FLOAT0], p.strength / 100.0f);
      params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], p.color[0] / 255.0f, p.color[1] / 255.0f,
                          p.color[2] / 255.0f, static_cast<float>(p.blend_type));
      if (style == 0) params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC2_1], 0.0f, two ? 1.0f : 0.0f);
      // The first component tells the program whether a lip texture is bound as the third unit,
      // which is null without one.
      if (style == 1) params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC2_1], lipTable, two ? 1.0f : 0.0f);
      drawn = render->RunShaderMesh(input, output, m_quad, shader, params, units[0], units[1], units[2]);
    }
  }

  if (two) BuildLipCurve(face, W, H, &highlight->asset_unit0, &highlight->asset_unit1);
  if (edge) drawn = EdgePass(input, output, render, lips, highlight, rect, &mouthMask) || drawn;
  // Style 4 without its edge material, or a style above 4: no pass wrote
  // the output, and the highlight reads it next.
  if (!drawn) render->CopyTexture(input, output);

  // An empty m_lower means that BuildLipCurve had no unit 0 texture to map, so the highlight is
  // skipped.
  if (two && m_lower->vertices->size > 0) {
    ShaderEntity* shader = render->GetFilter()->GetShader(MAKEUP_SHADER_LIPS_HIGHLIGHT);
    if (shader && shader->valid()) {
      const MakeUpActionParam& h = *highlight->param;
      std::vector<ShaderParam> params;
      params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], static_cast<float>(rect.x),
                          static_cast<float>(rect.y), static_cast<float>(rect.width), static_cast<float>(rect.height));
      // This entry must stay at index 1, because the upper-lip draw replaces it there. Its last
      // value picks the lip, 1 for the lower and 0 for the upper, and a strength of 60 is sent as
      // 0.6.
      params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], static_cast<float>(W), static_cast<float>(H),
                          h.strength / 100.0f, 1.0f);
      params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_FLOAT0], static_cast<float>(h.blend_type));
      // A draw must not sample the texture it writes to, so the lips go through a scratch texture
      // of the image's size.
      GLTexture* temp = render->GetTempTexture();
      temp->setSize(W, H);
      // Lower lip (the mask's alpha) into the scratch, upper lip (its red) back.
      render->RunShaderMesh(output, temp, m_lower, shader, params, highlight->asset_unit0.texture, &mouthMask);
      if (present(highlight->asset_unit1.texture)) {
        params[1] = ShaderParam(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], static_cast<float>(W),
                                static_cast<float>(H), h.strength / 100.0f, 0.0f);
        render->RunShaderMesh(temp, output, m_upper, shader, params, highlight->asset_unit1.texture, &mouthMask);
      } else {
        // With no upper lip to draw, the finished image is still in temp; the swap hands it to
        // output without another draw.
        output->swap(temp);
      }
    }
  }
  vertex_buffer_clear(m_quad);
  return true;
}

}  // namespace QVMakeUpLab
