/*
 * Passes the image through by a texture copy and can build a blurred face mask from landmarks and
 * head points. SetDepends must come first: the copy and the mask both go through the renderer, and
 * the mask also needs the morphing object. Those pointers are borrowed, while the lighting mesh is
 * created and freed here. With the empty head list that FaceMorphing returns, EllipseFit stops
 * before it draws. The matrix and vector helpers are free functions without shared state.
 */
#include "editsdk/makeuplab/FaceRelighting.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"

namespace QVMakeUpLab {

FaceRelighting::FaceRelighting() : m_lightingMesh(vertex_buffer_new("vVertex:4f,vNormal:3f")) {}

FaceRelighting::~FaceRelighting() { vertex_buffer_delete(m_lightingMesh); }

void FaceRelighting::SetDepends(GPURender* render, FaceMorphing* morphing, GLTexture* mask) {
  m_pRender = render;
  m_pFaceMorphing = morphing;
  m_pMask = mask;
}

bool FaceRelighting::Relighting(GLTexture* input, GLTexture* output, FaceFeatureAdapter*, FittedFace&,
                                cv::Vec<float, 3>, float) {
  if (!MU_CHECK(m_pRender != nullptr) || !MU_CHECK(input != nullptr) || !MU_CHECK(output != nullptr)) return false;
  m_pRender->CopyTexture(input, output);
  return true;
}

bool FaceRelighting::FillPhongLightingVertex(vertex_buffer_t*, FittedFace&, int, int) { return true; }

void FaceRelighting::HeadUpEdgeStrech(FaceFeatureAdapter*, FittedFace&, int, int, GLTexture*, GLTexture*) {}

bool FaceRelighting::EllipseFit(FaceFeatureAdapter* face, FittedFace& fitted, int W, int H, GLTexture* mask,
                                GLTexture* work) {
  if (!face || !mask || !work || !m_pRender || !m_pFaceMorphing || W <= 0 || H <= 0) return false;
  const std::vector<cv::Point_<int>> head = m_pFaceMorphing->GetEstimateHeadPos(W, H, fitted);
  // The polygon loop below reads head[0] to head[15], so a shorter list must stop here; mask and
  // work are still untouched.
  if (head.size() < 16) {
    MULog("FaceRelighting", "EllipseFit", "head points missing");
    return false;
  }
  std::vector<cv::Point> polygon;
  for (int i = 0; i < 33; ++i) polygon.emplace_back(cvRound(face->face_contour[i].x), cvRound(face->face_contour[i].y));
  for (int i = 0; i < 16; ++i) polygon.emplace_back(head[i].x, head[i].y);
  cv::Mat m = cv::Mat::zeros(H, W, CV_8UC1);
  cv::fillConvexPoly(m, polygon, cv::Scalar(255));
  // Dilation and blur grow with the face's width in pixels: 1000 gives s = 2, a 6 × 6 kernel and a
  // blur argument of 16. At 250, 3 * s is 1.5 and k is 1, which dilates nothing; the floor of 1
  // keeps the kernel from being empty on small faces.
  const float s = Distance(face->face_contour[1], face->face_contour[31]) / 500.0f;
  const int k = std::max(1, static_cast<int>(3 * s));
  cv::dilate(m, m, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
  BlurFaceMask(m, m_pRender, mask, work, 2 * s * 4, 500);
  return true;
}

void m3dExtractRotationMatrix33(float n[9], const float m[16]) {
  // Skips 3, 7 and 11, the last entry of each column, and the whole fourth column, which holds the
  // translation.
  const int from[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  for (int i = 0; i < 9; ++i) n[i] = m[from[i]];
}

float m3dGetVectorLengthSquared3(const float v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

float m3dGetVectorLength3(const float v[3]) { return std::sqrt(m3dGetVectorLengthSquared3(v)); }

void m3dScaleVector3(float v[3], float s) {
  v[0] *= s;
  v[1] *= s;
  v[2] *= s;
}

// v must not be zero, or the division makes its entries NaN.
void m3dNormalizeVector3(float v[3]) { m3dScaleVector3(v, 1.0f / m3dGetVectorLength3(v)); }

void GetNormalMatrix(const float m[16], float n[9], bool normalise) {
  m3dExtractRotationMatrix33(n, m);
  if (!normalise) return;
  for (int c = 0; c < 3; ++c) m3dNormalizeVector3(n + 3 * c);
}

cv::Point_<float> GetMyCross(float k1, float b1, float k2, float b2) { return GetCross(k1, b1, k2, b2); }

cv::Point_<float> GetMyMiddlePoint(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float f, bool side) {
  const float d = f * Distance(p1, p2);
  // The 0.001 keeps the slope of a level line off zero, so -1 / k stays finite; p1 and p2 must
  // differ in x.
  const float k = (p2.y - p1.y) / (p2.x - p1.x) + 0.001f;
  const float b = p1.y - k * p1.x;
  const float xm = (p1.x + p2.x) * 0.5f, ym = k * xm + b;
  const float r = -1 / k, bp = ym - r * xm;
  // Two parallel lines d apart have intercepts d * sqrt(1 + k²) apart. For (0, 0), (4, 0) and f =
  // 0.5, d is 2 and the candidates lie near (2, 2) and (2, -2).
  const float shift = d * std::sqrt(1 + k * k);
  const cv::Point_<float> a = GetCross(r, bp, k, b + shift), c = GetCross(r, bp, k, b - shift);
  const cv::Point_<float>& larger = a.y > c.y ? a : c;
  const cv::Point_<float>& smaller = a.y > c.y ? c : a;
  return side ? larger : smaller;
}

}  // namespace QVMakeUpLab
