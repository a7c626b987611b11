// Geometry the feature painters share: offset midpoints that grow a margin
// ring around a landmark contour, the 21-vertex eye mesh, the process-wide
// insert factors, a closed-curve smoother, and the two entries of the pupil
// finder (eye-angle class and the eye-crop iris detection).
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MyPoint.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

// Written by the eye mapping, read when the rings are built.
extern float s_mid_factor_1;      // ring offset, as a multiple of the edge length
extern float s_strech_factor_1;   // extension beyond a contour's end points
extern float s_enlarge_factor_1;  // extra factor at the outer end of an eye

cv::Point_<float> GetCross(float k1, float b1, float k2, float b2);
// Slope of P1 -> P2 with y measured upward in an image of height H.
float getK(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float H);
float ToGLCoord(float v);
// The point at distance f × |P1P2| (or f pixels when absolute) from the
// midpoint along the perpendicular: toward smaller image y when upper.
cv::Point_<float> GetMiddlePoint(const cv::Point_<float>& p1, const cv::Point_<float>& p2, float f, float H,
                                 bool upper, bool absolute);
// Like GetMiddlePoint, on whichever side a probe at f0 finds outside polygon.
cv::Point_<float> GetMiddlePointWidthCheck(const cv::Point_<float>& p1, const cv::Point_<float>& p2, bool upper,
                                           float f0, float H, const std::vector<cv::Point_<int>>& polygon, float f);

// Both lists hold six points (centre, inner corner, three lid points, outer
// corner); appends the ring and the two extensions to each.
void EyeEdgePointsInsert(std::vector<cv::Point_<float>>& face, std::vector<cv::Point_<float>>& tmpl,
                         float templateHeight, float imageHeight, bool upper, bool side,
                         const std::vector<cv::Point_<int>>& polygon);
// One vertex of a painter mesh (7 floats at out): p's clip position in a
// W × H image, p as a fraction of the image, then the material coordinate.
void PainterVertex(float* out, const cv::Point_<float>& p, int W, int H, float u, float v);
// Four corners in order, drawn as triangles 0-1-2 and 0-2-3.
void PainterQuad(vertex_buffer_t* mesh, const cv::Point_<float> corners[4], const float uv[4][2], int W, int H);

// LineInterop of the line p1 p2 at x; a vertical line (which LineInterop
// divides by) has p1 moved a hundredth of a pixel aside, so the answer is
// p2's height there rather than NaN.
float LineInteropNudged(cv::Point_<float> p1, cv::Point_<float> p2, float x, float H);

// Appends the 21-vertex, 28-triangle mesh of one eye (nine points each).
bool EyeTwiceEdgeVertex(std::vector<cv::Point_<float>>& face, std::vector<cv::Point_<float>>& tmpl,
                        float templateHeight, int W, int H, int materialWidth, int materialHeight,
                        cv::Point_<float> leftTop, vertex_buffer_t* mesh, bool side, bool mirror);
void EyeSingleEdgeVertex();

// Each segment sampled at t = 1, 1 - step, ..., 0.
void eye_create_curve(const std::vector<cv::Point_<int>>& points, std::vector<cv::Point_<int>>& out,
                      float step = 0.25f);
float eye_bezier3func(float t, float p0, float p1, float p2, float p3);
cv::Point_<float> PolarTransform(const cv::Point_<float>& p, float a);

// Class 0..4 of the angle of the line p1 -> p2 (0 when a point is missing);
// the angle in radians goes to *angle.
int IrisBeautyEyeAngleCalc(::MyPoint_tag* p1, ::MyPoint_tag* p2, float* angle);
// Cuts the eye box out of an RGBA image (rows of rowLength pixels) and runs
// the iris search on its first channel.
int ELDDetection(unsigned char* rgba, int rowLength, int imageHeight, ::MyPoint_tag left, ::MyPoint_tag right,
                 ::MyPoint_tag top, ::MyPoint_tag bottom, int w, int h, int tiltClass, int cropMode,
                 ::MyPoint_tag* centre, int* radius, unsigned char* irisMask, cv::Mat& eyeMask);

}  // namespace QVMakeUpLab
