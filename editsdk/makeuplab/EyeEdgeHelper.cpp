/*
 * Builds the triangle mesh that lays a material over an eye and prepares the input of the iris
 * search. EyeTwiceEdgeVertex splits a nine-point contour into an upper and a lower list, lets
 * EyeEdgePointsInsert add an outer ring to both, and emits textured triangles. The midpoint
 * helpers work with y measured upward and convert back before returning. The insert factors are
 * mutable globals, so they must be set before a mesh is built. The curve smoother, the angle
 * classes and the eye crop do not depend on the mesh.
 */
#include "editsdk/makeuplab/EyeEdgeHelper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"
#include "editsdk/makeuplab/MathUtility.h"

namespace QVMakeUpLab {

float s_mid_factor_1 = 1.5f;
float s_strech_factor_1 = 0.5f;
float s_enlarge_factor_1 = 1.0f;

// Sets the two line equations equal. Equal slopes divide by zero; GetMiddlePoint stays clear of
// that because its slopes k and -1/k have opposite signs.
cv::Point_<float> GetCross(float k1, float b1, float k2, float b2) {
  const float x = (b1 - b2) / (k2 - k1);
  return {x, k1 * x + b1};
}

float getK(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float H) {
  return ((H - p2.y) - (H - p1.y)) / (p2.x - p1.x) + 0.001f;
}

float ToGLCoord(float v) { return (v - 0.5f) * 2; }

cv::Point_<float> GetMiddlePoint(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float f, float H,
                                 bool upper, bool absolute) {
  const float Y1 = H - p1.y;
  const float Y2 = H - p2.y;
  const float dx = p2.x - p1.x;
  const float dy = Y2 - Y1;
  const float d = absolute ? f : f * std::sqrt(dx * dx + dy * dy);
  // The small terms avoid a division by zero for a vertical edge here and for a level edge in -1 /
  // k below.
  const float k = static_cast<float>(dy / (dx + 0.0001) + 0.0001);
  const float b = Y1 - k * p1.x;
  const float xm = (p1.x + p2.x) * 0.5f;
  const float ym = k * xm + b;
  const float r = -1 / k;
  const float bp = ym - r * xm;
  // Moving a line sideways by d changes its intercept by d · sqrt(1 + k²). For an edge of (30, 40)
  // with f = 0.5, d is 25, k about 4/3 and the shift about 41.7.
  const float shift = d * std::sqrt(1 + k * k);
  const cv::Point_<float> up = GetCross(r, bp, k, b + shift);
  const cv::Point_<float> down = GetCross(r, bp, k, b - shift);
  // t has the sign of shift, so a negative f swaps up and down and the choice still lands on the
  // requested side.
  const float t = up.y - k * up.x - b;
  const cv::Point_<float>& q = upper ? (t >= 0 ? up : down) : (t > 0 ? down : up);
  return {q.x, H - q.y};
}

cv::Point_<float> GetMiddlePointWidthCheck(const cv::Point_<float>& p1, const cv::Point_<float>& p2, bool upper,
                                           float f0, float H, const std::vector<cv::Point_<int>>& polygon, float f) {
  const cv::Point_<float> probe = GetMiddlePoint(p1, p2, f0, H, upper, false);
  const cv::Point2f q(static_cast<float>(cvRound(probe.x)), static_cast<float>(cvRound(probe.y)));
  // The signed distance is negative outside, so a probe inside or on the contour flips the side.
  // Fewer than 3 points count as outside. The probe settles only the side; the final distance
  // comes from f.
  const double s = polygon.size() >= 3 ? cv::pointPolygonTest(polygon, q, true) : -1.0;
  return GetMiddlePoint(p1, p2, f, H, s < 0 ? upper : !upper, false);
}

void PainterVertex(float* out, const cv::Point_<float>& p, int W, int H, float u, float v) {
  out[0] = ToGLCoord(p.x / W);
  out[1] = ToGLCoord(p.y / H);
  out[2] = 0;
  out[3] = p.x / W;
  out[4] = p.y / H;
  out[5] = u;
  out[6] = v;
}

void PainterQuad(vertex_buffer_t* mesh, const cv::Point_<float> corners[4], const float uv[4][2], int W, int H) {
  float vertices[4 * 7];
  for (int i = 0; i < 4; ++i) PainterVertex(vertices + 7 * i, corners[i], W, H, uv[i][0], uv[i][1]);
  static const unsigned short kQuad[6] = {0, 1, 2, 0, 2, 3};
  vertex_buffer_push_back(mesh, vertices, 4, kQuad, 6);
}

float LineInteropNudged(cv::Point_<float> p1, cv::Point_<float> p2, float x, float H) {
  if (std::fabs(p2.x - p1.x) < 0.005f) p1.x = p2.x - 0.01f;
  return LineInterop(p1, p2, x, H);
}

void EyeEdgePointsInsert(std::vector<cv::Point_<float>>& F, std::vector<cv::Point_<float>>& T, float Ht, float Hf,
                         bool upper, bool side, const std::vector<cv::Point_<int>>& polygon) {
  const float m = s_mid_factor_1;
  const float s = s_strech_factor_1;
  const float e = s_enlarge_factor_1;
  cv::Point_<float> T1 = T[1], T2 = T[2], T3 = T[3], T4 = T[4], T5 = T[5];
  cv::Point_<float> F1 = F[1], F2 = F[2], F3 = F[3], F4 = F[4], F5 = F[5];

  const float span = std::fabs(T5.x - T1.x);
  // side tells which way the template runs: with T1.x = 100, T5.x = 160, a factor of 0.5 and side
  // true, the extensions lie at 70 and 190. The face list takes its direction from its own x order
  // instead.
  const float e1x = side ? T1.x - span * s : T1.x + span * s;
  const cv::Point_<float> E1(e1x, LineInteropNudged(T1, T5, e1x, Ht));
  const float e5x = side ? T5.x + span * s * e : T5.x - span * s * e;
  const cv::Point_<float> E5(e5x, LineInteropNudged(T1, T5, e5x, Ht));
  const cv::Point_<float> M12 = GetMiddlePoint(T1, T2, m, Ht, upper, false);
  const cv::Point_<float> M23 = GetMiddlePoint(T2, T3, m, Ht, upper, false);
  const cv::Point_<float> M34 = GetMiddlePoint(T3, T4, m, Ht, upper, false);
  const cv::Point_<float> M45 = GetMiddlePoint(T4, T5, m * e, Ht, upper, false);
  // The mesh builder relies on this order: ring points at 6 to 9, extensions at 10 and 11.
  T.insert(T.end(), {M12, M23, M34, M45, E1, E5});

  const cv::Point_<float> W12 = GetMiddlePointWidthCheck(F1, F2, upper, 0.2f, Hf, polygon, m);
  const cv::Point_<float> W23 = GetMiddlePointWidthCheck(F2, F3, upper, 0.2f, Hf, polygon, m);
  const cv::Point_<float> W34 = GetMiddlePointWidthCheck(F3, F4, upper, 0.2f, Hf, polygon, m);
  const cv::Point_<float> W45 = GetMiddlePointWidthCheck(F4, F5, upper, 0.2f, Hf, polygon, m * e);
  const float faceSpan = std::fabs(F5.x - F1.x);
  const float innerX = F5.x > F1.x ? F1.x - faceSpan * s : F1.x + faceSpan * s;
  const float outerX = F1.x > F5.x ? F5.x - faceSpan * s : F5.x + faceSpan * s;
  const cv::Point_<float> inner(innerX, LineInteropNudged(F1, F5, innerX, Hf));
  const cv::Point_<float> outer(outerX, LineInteropNudged(F1, F5, outerX, Hf));
  F.insert(F.end(), {W12, W23, W34, W45, inner, outer});
}

bool EyeTwiceEdgeVertex(std::vector<cv::Point_<float>>& F, std::vector<cv::Point_<float>>& T, float Ht, int W, int H,
                        int mw, int mh, cv::Point_<float> lt, vertex_buffer_t* mesh, bool side, bool mirror) {
  // Points 1 to 8 form the closed lid contour for the inside test, so both lists must hold at
  // least nine points.
  std::vector<cv::Point_<int>> polygon;
  for (int i = 1; i <= 8; ++i) polygon.emplace_back(cvRound(F[i].x), cvRound(F[i].y));
  auto mid = [](const cv::Point_<float>& a, const cv::Point_<float>& b) { return (a + b) * 0.5f; };
  const cv::Point_<float> TC1 = mid(T[1], T[2]), TC2 = mid(T[4], T[5]);
  const cv::Point_<float> FC1 = mid(F[1], F[2]), FC2 = mid(F[4], F[5]);

  std::vector<cv::Point_<float>> upT(T.begin(), T.begin() + 6), upF(F.begin(), F.begin() + 6);
  EyeEdgePointsInsert(upF, upT, Ht, static_cast<float>(H), true, side, polygon);
  // The lower lid is read backwards, 8, 7, 6, so both lists run from corner 1 to corner 5 and one
  // routine serves both.
  std::vector<cv::Point_<float>> loT{T[0], T[1], T[8], T[7], T[6], T[5]};
  std::vector<cv::Point_<float>> loF{F[0], F[1], F[8], F[7], F[6], F[5]};
  EyeEdgePointsInsert(loF, loT, Ht, static_cast<float>(H), false, side, polygon);

  std::vector<cv::Point_<float>> faceV(upF.begin(), upF.end()), tmplV(upT.begin(), upT.end());
  // Corners and extensions are left out because the upper list already holds the same points.
  // After its 12 entries come the lower lid at 12 to 14, the lower ring at 15 to 18 and the two
  // edge midpoints at 19 and 20.
  for (int i : {2, 3, 4, 6, 7, 8, 9}) {
    faceV.push_back(loF[i]);
    tmplV.push_back(loT[i]);
  }
  faceV.push_back(FC1);
  faceV.push_back(FC2);
  tmplV.push_back(TC1);
  tmplV.push_back(TC2);

  float vertices[21 * 7];
  for (int i = 0; i < 21; ++i) {
    const cv::Point_<float>& f = faceV[i];
    const cv::Point_<float>& t = tmplV[i];
    // Template points left of or above lt are pulled to 0. With mw = 200 and an offset of 50, u is
    // 0.25, or 0.75 when mirrored.
    const float mx = std::max(0.f, t.x - lt.x);
    const float my = std::max(0.f, t.y - lt.y);
    const float u = mirror ? 1 - mx / mw : mx / mw;
    PainterVertex(vertices + 7 * i, f, W, H, u, my / mh);
  }
  // Indices follow the push order above, so the two must change together. No triangle uses vertex
  // 0, the centre, but removing it would shift the other numbers.
  static const unsigned short kTriangles[84] = {
      1,  3,  5,  1,  2,  3,  3,  4,  5,  2,  7,  3,  3,  8,  4,  10, 6,  1,  5,  9,  11, 6,  2,  7,
      7,  3,  8,  8,  4,  9,  1,  13, 5,  1,  12, 13, 13, 14, 5,  1,  15, 12, 12, 16, 13, 13, 17, 14,
      14, 18, 5,  10, 1,  15, 15, 12, 16, 16, 13, 17, 17, 14, 18, 5,  18, 11, 1,  19, 2,  1,  19, 6,
      2,  19, 6,  4,  20, 5,  4,  20, 9,  5,  20, 9};
  vertex_buffer_push_back(mesh, vertices, 21, kTriangles, 84);
  return true;
}

void EyeSingleEdgeVertex() {}

// t runs backwards: t = 1 gives p0 and t = 0 gives p3.
float eye_bezier3func(float t, float p0, float p1, float p2, float p3) {
  const float u = 1 - t;
  return p0 * t * t * t + 3 * p1 * t * t * u + 3 * p2 * t * u * u + p3 * u * u * u;
}

void eye_create_curve(const std::vector<cv::Point_<int>>& P, std::vector<cv::Point_<int>>& out, float step) {
  const int n = static_cast<int>(P.size());
  if (n == 0) return;
  std::vector<cv::Point_<int>> M(n), C(2 * n);
  for (int i = 0; i < n; ++i) {
    const cv::Point_<int>& a = P[i];
    const cv::Point_<int>& b = P[(i + 1) % n];
    M[i] = {static_cast<int>((a.x + b.x) / 2.0), static_cast<int>((a.y + b.y) / 2.0)};
  }
  // Shifts the two neighbouring midpoints so that their centre falls on P[i], then keeps 0.6 of
  // their distance from it. Apart from truncation, both control points and P[i] lie on one line,
  // which makes the joint smooth. For the square (0,0), (10,0), (10,10), (0,10), corner 1 gets (8,
  // -1) and (11, 1).
  for (int i = 0; i < n; ++i) {
    const int j = (i + n - 1) % n;
    const cv::Point_<float> cm = (cv::Point_<float>(M[i]) + cv::Point_<float>(M[j])) * 0.5f;
    const cv::Point_<float> o = cv::Point_<float>(P[i]) - cm;
    const cv::Point_<float> pi(P[i]);
    const cv::Point_<float> a = pi + (cv::Point_<float>(M[j]) + o - pi) * 0.6f;
    const cv::Point_<float> b = pi + (cv::Point_<float>(M[i]) + o - pi) * 0.6f;
    C[2 * i] = {static_cast<int>(a.x), static_cast<int>(a.y)};
    C[(2 * i + 1) % (2 * n)] = {static_cast<int>(b.x), static_cast<int>(b.y)};
  }
  for (int i = 0; i < n; ++i) {
    const cv::Point_<int>& p0 = P[i];
    const cv::Point_<int>& p3 = P[(i + 1) % n];
    const cv::Point_<int>& c1 = C[(2 * i + 1) % (2 * n)];
    const cv::Point_<int>& c2 = C[(2 * i + 2) % (2 * n)];
    // Counting samples avoids summing up rounding errors in t; step must not be 0. At 0.25 a
    // segment gives 5 points, and a joint appears twice, as the end of one segment and the start
    // of the next.
    const int samples = static_cast<int>(std::lround(1.0f / step));
    for (int k = 0; k <= samples; ++k) {
      const float t = 1.0f - k * step;
      out.emplace_back(static_cast<int>(eye_bezier3func(t, p0.x, c1.x, c2.x, p3.x)),
                       static_cast<int>(eye_bezier3func(t, p0.y, c1.y, c2.y, p3.y)));
    }
  }
}

// Rotates by a, then negates y; applying it twice with the same a gives p back.
cv::Point_<float> PolarTransform(const cv::Point_<float>& p, float a) {
  return {p.x * std::cos(a) - p.y * std::sin(a), -(p.x * std::sin(a) + p.y * std::cos(a))};
}

int IrisBeautyEyeAngleCalc(::MyPoint_tag* p1, ::MyPoint_tag* p2, float* angle) {
  if (!p1 || !p2) return 0;
  int dx = p1->x - p2->x;
  int dy = p1->y - p2->y;
  // The else keeps a dy just made positive from also flipping dx. (100, 100) to (140, 130) gives
  // 143 degrees, class 1; (100, 130) to (140, 100) gives 37 degrees, class 4. Level pairs end at 0
  // or 180 and fall to class 0.
  if (dx < 0 && dy < 0) dy = -dy;
  else if (dx < 0 && dy > 0) dx = -dx;
  const double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
  if (angle) *angle = static_cast<float>(a);
  const float deg = static_cast<float>(a) * 180.0f / 3.1415925f;
  if (deg > 30 && deg < 50) return 4;
  if (deg >= 50 && deg < 90) return 3;
  if (deg >= 90 && deg < 130) return 2;
  if (deg > 130 && deg <= 160) return 1;
  return 0;
}

int ELDDetection(unsigned char* rgba, int rowLength, int imageHeight, ::MyPoint_tag left, ::MyPoint_tag right,
                 ::MyPoint_tag top, ::MyPoint_tag bottom, int w, int h, int tiltClass, int cropMode,
                 ::MyPoint_tag* centre, int* radius, unsigned char* irisMask, cv::Mat& eyeMask) {
  // 0 is also the success value of the search, so callers must look at the radius: here it is 0,
  // after a success at least 2.
  if (w <= 10 || h <= 10) {
    *radius = 0;
    centre->x = 0;
    centre->y = 0;
    return 0;
  }
  std::vector<unsigned char> patch(static_cast<size_t>(w) * h, 0);
  for (int y = top.y; y < bottom.y; ++y) {
    for (int x = left.x; x < right.x; ++x) {
      const int px = x - left.x, py = y - top.y;
      // Pixels of a box reaching past the image read as 0.
      if (px >= w || py >= h || x < 0 || y < 0 || x >= rowLength || y >= imageHeight) continue;
      patch[static_cast<size_t>(py) * w + px] = rgba[(static_cast<size_t>(y) * rowLength + x) * 4];
    }
  }
  // Cleared first because the search can return before it touches the mask.
  std::memset(irisMask, 0, static_cast<size_t>(w) * h);
  return EyeIris_RadiusDetect(patch.data(), irisMask, centre, radius, w, h, tiltClass, cropMode, eyeMask);
}

}  // namespace QVMakeUpLab
