/*
 * Gives fixed answers to the fitting and drawing calls without reading their arguments; only the
 * two coordinate tests compute anything.
 */
#include "editsdk/makeuplab/FaceMorphing.h"

namespace QVMakeUpLab {

bool FaceMorphing::InitialMorphing(cv::Mat*, cv::Mat*, cv::Mat*) { return true; }

FittedFace FaceMorphing::FaceShapeFit(FaceFeatureAdapter*, int, int) { return {}; }

std::vector<cv::Point_<int>> FaceMorphing::GetEstimateHeadPos(int, int, FittedFace&) { return {}; }

// True does not mean vertices were added: the buffer stays as it was.
bool FaceMorphing::FillVertexBuffer(vertex_buffer_t*, float, float, float*, cv::Point_<int>, float, float,
                                    FittedFace*) {
  return true;
}

bool FaceMorphing::IsCoordValid(const cv::Point_<float>& p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; }

// The far edges count as inside: for 100 × 50, (100, 50) passes.
bool FaceMorphing::IsCoordValid(const cv::Point_<int>& p, int width, int height) {
  return p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height;
}

void FaceMorphing::DrawWireFrame2Image(unsigned char*, int, int, FittedFace&) {}

}  // namespace QVMakeUpLab
