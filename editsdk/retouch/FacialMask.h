// Masks the eyes, brows, lips and nose out of a half-resolution skin mask.
#pragma once

#include <opencv2/core/mat.hpp>

#include "editsdk/retouch/KeyPts.h"

// mask: 8-bit, half the image's size, 255 where skin may be processed. The
// key points are in full-resolution pixels; features are painted with 0.
VIX_EXPORT void facialFeaturesMask(cv::Mat& mask, const keyPts_t& keyPoints);
// smoothing: 0 plain polygon, 1..16 polynomial fit of at most that degree,
// above 16 nothing.
VIX_EXPORT void contourMask(cv::Mat& mask, const keyPts_eye& contour, int32_t smoothing);
VIX_EXPORT void noseOutlineMask(cv::Mat& mask, const keyPts_nose& nose, int32_t smoothing);
