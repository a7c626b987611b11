// The iris search in a grey eye crop: centre (crop pixels) and radius, and
// the iris pixels marked 255 in the caller's w × h mask.
#pragma once

#include <opencv2/core/mat.hpp>

#include "editsdk/makeuplab/MyPoint.h"

namespace QVMakeUpLab {

// 0 found (radius above 1), 257 no dark eye region, 258 no iris or a radius
// of 1 or less. centre and radius are written only when the iris is found.
int EyeIris_RadiusDetect(unsigned char* crop, unsigned char* irisMask, ::MyPoint_tag* centre, int* radius, int w,
                         int h, int tiltClass, int cropMode, cv::Mat& eyeMask);

}  // namespace QVMakeUpLab
