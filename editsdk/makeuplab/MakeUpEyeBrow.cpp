/*
 * Draws one brow material onto both brows by pairing nine brow landmarks with nine template points
 * and growing each list to nineteen. Run checks its inputs, has BrownPaintEdgeVertex fill one mesh
 * for each side, blends both in a single render call and then empties them. The two lists must
 * match index for index, since a vertex takes its place from the face and its material coordinates
 * from the template. GetBounds and GetToothMask stand apart from that path and turn a polygon into
 * a filled mask.
 */
#include "editsdk/makeuplab/MakeUpEyeBrow.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"

namespace QVMakeUpLab {

namespace {

constexpr const char* kMeshFormat = "vVertex:3f,vTexCoord0:2f,vTexCoord1:2f";

// Takes the address of one landmark and reads nine from there, which needs point() to return a
// reference into contiguous storage.
std::vector<cv::Point_<float>> facePoints(FaceFeatureAdapter* face, int first) {
  return std::vector<cv::Point_<float>>(&face->point(first), &face->point(first) + 9);
}

}  // namespace

MakeUpEyeBrow::MakeUpEyeBrow() : m_rightMesh(vertex_buffer_new(kMeshFormat)), m_leftMesh(vertex_buffer_new(kMeshFormat)) {}

MakeUpEyeBrow::~MakeUpEyeBrow() {
  vertex_buffer_delete(m_rightMesh);
  vertex_buffer_delete(m_leftMesh);
}

// The triangle table relies on the order of insertion: 9 to 12 go with the edge 0-1-2-3-4, 13 with
// the end between 0 and 8, 14 to 17 with the edge 8-7-6-5-4, and 18 lies beyond point 4. Points up
// to index 8 are read without a size check.
void BrownPaintPointsInsert(std::vector<cv::Point_<float>>& F, std::vector<cv::Point_<float>>& T, float Ht, float H,
                            bool right) {
  const float m = s_mid_factor_1;
  const float s = s_strech_factor_1;

  // The tail runs past point 4 by s times the width of the last segment. With s = 0.5, T[3].x =
  // 100 and T[4].x = 120 the right brow's tail lands at x = 130; a mirrored brow with 120 and 100
  // gets 90.
  const float ex = right ? T[4].x + std::fabs(T[3].x - T[4].x) * s : T[4].x - std::fabs(T[3].x - T[4].x) * s;
  const cv::Point_<float> E(ex, LineInteropNudged(T[3], T[4], ex, Ht));
  const cv::Point_<float> U01 = GetMiddlePoint(T[0], T[1], m, Ht, true, false);
  const cv::Point_<float> U12 = GetMiddlePoint(T[1], T[2], m, Ht, true, false);
  const cv::Point_<float> U23 = GetMiddlePoint(T[2], T[3], m, Ht, true, false);
  const cv::Point_<float> U34 = GetMiddlePoint(T[3], T[4], m, Ht, true, false);
  const float k = getK(T[0], T[8], Ht);
  const cv::Point_<float> P = GetMiddlePoint(T[0], T[8], m, Ht, right == (k > 0), false);
  const cv::Point_<float> L87 = GetMiddlePoint(T[8], T[7], m, Ht, false, false);
  const cv::Point_<float> L76 = GetMiddlePoint(T[7], T[6], m, Ht, false, false);
  const cv::Point_<float> L65 = GetMiddlePoint(T[6], T[5], m, Ht, false, false);
  const cv::Point_<float> L54 = GetMiddlePoint(T[5], T[4], m, Ht, false, false);
  T.insert(T.end(), {U01, U12, U23, U34, P, L87, L76, L65, L54, E});

  std::vector<cv::Point_<int>> polygon;
  // The outline is taken before anything is appended to F, so the width checks work against the
  // nine landmarks alone.
  for (int i = 0; i < 9; ++i) polygon.emplace_back(cvRound(F[i].x), cvRound(F[i].y));
  const cv::Point_<float> W01 = GetMiddlePointWidthCheck(F[0], F[1], true, 0.2f, H, polygon, m);
  const cv::Point_<float> W12 = GetMiddlePointWidthCheck(F[1], F[2], true, 0.2f, H, polygon, m);
  const cv::Point_<float> W23 = GetMiddlePointWidthCheck(F[2], F[3], true, 0.2f, H, polygon, m);
  const cv::Point_<float> W34 = GetMiddlePointWidthCheck(F[3], F[4], true, 0.2f, H, polygon, m);
  const cv::Point_<float> W87 = GetMiddlePointWidthCheck(F[8], F[7], false, 0.2f, H, polygon, m);
  const cv::Point_<float> W76 = GetMiddlePointWidthCheck(F[7], F[6], false, 0.2f, H, polygon, m);
  const cv::Point_<float> W65 = GetMiddlePointWidthCheck(F[6], F[5], false, 0.2f, H, polygon, m);
  const cv::Point_<float> W54 = GetMiddlePointWidthCheck(F[5], F[4], false, 0.2f, H, polygon, m);
  const cv::Point_<float> A = GetMiddlePoint(F[0], F[8], m, H, false, false);
  const cv::Point_<float> B = GetMiddlePoint(F[0], F[8], m, H, true, false);
  const cv::Point_<float> Mc = (F[1] + F[7]) * 0.5f;
  // Of the two candidates the one farther from the brow's body, taken as the midpoint of points 1
  // and 7, wins, so the side follows the brow's actual tilt. A tie keeps A.
  const cv::Point_<float> inner = Distance(B, Mc) > Distance(A, Mc) ? B : A;
  // The direction comes from the landmarks, not from the side flag as in the template, so the tail
  // still leads away from point 3 when a turned head reverses the segment. With equal x the span
  // is 0 and the direction has no effect.
  const bool outward = right ? F[4].x > F[3].x : F[4].x >= F[3].x;
  const float span = std::fabs(F[3].x - F[4].x) * s;
  const float tx = outward ? F[4].x + span : F[4].x - span;
  const cv::Point_<float> tail(tx, LineInteropNudged(F[3], F[4], tx, H));
  F.insert(F.end(), {W01, W12, W23, W34, inner, W87, W76, W65, W54, tail});
}

void BrownPaintEdgeVertex(const std::vector<cv::Point_<float>>& face, const std::vector<cv::Point_<float>>& tmpl,
                          float Ht, int W, int H, int mw, int mh, cv::Point_<float> lt, vertex_buffer_t* mesh,
                          bool right) {
  std::vector<cv::Point_<float>> F = face, T = tmpl;
  BrownPaintPointsInsert(F, T, Ht, static_cast<float>(H), right);
  float vertices[19 * 7];
  for (int i = 0; i < 19; ++i) {
    // The left brow's template is already mirrored, so 1 - mx / mw undoes that and both brows read
    // the same texel. With lt.x = 100 and mw = 200, a template x of 150 gives 50 / 200 = 0.25 on
    // the right; mirrored it is 250, and 1 - 150 / 200 is 0.25 again. Points left of or above the
    // material are clamped to its border.
    const float mx = std::max(0.0f, T[i].x - lt.x), my = std::max(0.0f, T[i].y - lt.y);
    PainterVertex(vertices + 7 * i, F[i], W, H, right ? mx / mw : 1 - mx / mw, my / mh);
  }
  // Indices 0 to 8 are the landmarks and 9 to 18 the appended points, so a change to the insertion
  // order must be matched here.
  static const unsigned short kTriangles[81] = {
      0, 8,  1,  8, 1,  7,  2,  7,  6,  0,  9,  1,  8,  7,  14, 1,  2,  7,  7,  6,  2,  1, 2,  10, 7, 6,  15,
      2, 3,  6,  3, 6,  5,  2,  3,  11, 5,  6,  16, 3,  4,  5,  3,  4,  12, 5,  4,  17, 1, 9,  10, 2, 10, 11,
      3, 11, 12, 5, 16, 17, 6,  15, 16, 7,  14, 15, 4,  18, 12, 4,  17, 18, 0,  8,  13, 0, 9,  13, 13, 14, 8};
  vertex_buffer_push_back(mesh, vertices, 19, kTriangles, 81);
}

void BrowPaintVertex(vertex_buffer_t* mesh, cv::Point_<float> o, float w, float h, int W, int H) {
  const cv::Point_<float> corners[4] = {o, o + cv::Point_<float>(w, 0), o + cv::Point_<float>(w, h),
                                        o + cv::Point_<float>(0, h)};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PainterQuad(mesh, corners, uv, W, H);
}

bool MakeUpEyeBrow::Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                        GPURender* render) {
  // A null action gives a null material, so the one test below covers a missing action as well as
  // a missing texture, and action can be dereferenced after it.
  GLTexture* material = action ? action->asset_unit0.texture : nullptr;
  if (!material || material->getWidth() <= 0 || material->getHeight() <= 0) {
    MULog("WMakeUpBrows", "Run", "brow material config failed.");
    return false;
  }
  if (!MU_CHECK(face != nullptr) || !MU_CHECK(action->param != nullptr) || !MU_CHECK(input != nullptr) ||
      !MU_CHECK(render != nullptr))
    return false;
  // Only the style the pipeline sets is drawn; the others never reach here.
  if (!MU_CHECK(action->param->perform_style == 1)) return false;
  const int W = input->getWidth(), H = input->getHeight();
  const int mw = material->getWidth(), mh = material->getHeight();
  const cv::Point_<float> lt = action->asset_unit0.left_top;

  std::vector<cv::Point_<float>> tmpl;
  for (const cv::Point_<int>& p : std_brows_right_features) tmpl.emplace_back(p);
  // The right brow has to be built first, because the loop that follows mirrors tmpl in place.
  BrownPaintEdgeVertex(facePoints(face, 44), tmpl, MAKEUP_TEMPLATE_HEIGHT, W, H, mw, mh, lt, m_rightMesh, true);
  // The left brow reads the same material mirrored about its middle.
  for (cv::Point_<float>& p : tmpl) p.x = 2 * (lt.x + mw / 2.0f) - p.x;
  BrownPaintEdgeVertex(facePoints(face, 35), tmpl, MAKEUP_TEMPLATE_HEIGHT, W, H, mw, mh, lt, m_leftMesh, false);

  // Strength is divided down from a percentage, so 60 blends at 0.6.
  std::vector<MapUnit> units{{m_rightMesh, material, false}, {m_leftMesh, material, false}};
  render->BlendMeshRender(input, output, nullptr, units, action->param->blend_type, action->param->strength / 100.0f,
                          action->param->color);
  // BrownPaintEdgeVertex only appends, so without this the next Run would draw these brows again
  // along with its own.
  vertex_buffer_clear(m_rightMesh);
  vertex_buffer_clear(m_leftMesh);
  return true;
}

bool MakeUpEyeBrow::MapDirect(FaceFeatureAdapter*, _MakeUpAction*, GLTexture*, GLTexture*, GPURender*, GLTexture*) {
  return true;
}

// Coordinates are truncated towards zero. An empty list leaves minimum at 10000 and maximum at 0,
// which makes the extent negative.
void MakeUpEyeBrow::GetBounds(const std::vector<cv::Point_<float>>& points, cv::Point_<int>& minimum,
                              cv::Point_<int>& maximum) {
  minimum = {10000, 10000};
  maximum = {0, 0};
  for (const cv::Point_<float>& p : points) {
    minimum.x = std::min(minimum.x, static_cast<int>(p.x));
    minimum.y = std::min(minimum.y, static_cast<int>(p.y));
    maximum.x = std::max(maximum.x, static_cast<int>(p.x));
    maximum.y = std::max(maximum.y, static_cast<int>(p.y));
  }
}

cv::Mat MakeUpEyeBrow::GetToothMask(std::vector<cv::Point_<float>>& points, cv::Point_<int>& origin, int& w, int& h) {
  // An origin of at least 1 in both parts keeps the caller's w and h, so several polygons can
  // share one box. Otherwise bounds of 100..200 by 50..90 give w = 130, h = 68 and, about the
  // centre (150, 70), the origin (85, 36).
  if (origin.x < 1 || origin.y < 1) {
    cv::Point_<int> lo, hi;
    GetBounds(points, lo, hi);
    const float cx = (lo.x + hi.x) / 2.0f, cy = (lo.y + hi.y) / 2.0f;
    w = static_cast<int>((hi.x - lo.x) * 1.3f);
    h = static_cast<int>((hi.y - lo.y) * 1.7f);
    origin = {static_cast<int>(cx - w / 2.0f), static_cast<int>(cy - h / 2.0f)};
  }
  std::vector<cv::Point> polygon;
  // The caller's points are moved into mask coordinates in place, so passing the same list again
  // would shift it twice.
  for (cv::Point_<float>& p : points) {
    p -= cv::Point_<float>(origin);
    polygon.emplace_back(cvRound(p.x), cvRound(p.y));
  }
  // An empty list reaches here with negative w and h from its inverted bounds; raising them to 0
  // yields an empty mask, which the fill then skips.
  cv::Mat mask = cv::Mat::zeros(std::max(h, 0), std::max(w, 0), CV_8UC1);
  if (!mask.empty() && !polygon.empty()) cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, 255, cv::LINE_8);
  return mask;
}

void MakeUpEyeBrow::CreateCurve(const std::vector<cv::Point_<int>>& points, std::vector<cv::Point_<int>>& out) {
  eye_create_curve(points, out, 0.5f);
}

float MakeUpEyeBrow::Bezier3Func(float t, float p0, float p1, float p2, float p3) {
  return eye_bezier3func(t, p0, p1, p2, p3);
}

}  // namespace QVMakeUpLab
