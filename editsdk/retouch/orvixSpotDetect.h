// Small dark blemishes on the skin of one face, found at half resolution.
#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

#include "editsdk/retouch/KeyPts.h"
#include "editsdk/vix/VixComdef.h"

struct spotParam {
  float edge;      // edge response ratio; the edge score after ranking
  float darkness;  // ring mean minus spot mean; the darkness score after ranking
  float saliency;  // darkness over the ring's deviation; its score after ranking
  float score;     // set only when ranking
  std::vector<cv::Point> points;  // in face-region coordinates
};

// image: W x H of format 257..260; spotMask receives W x H bytes (1 on spots);
// skinMap and featureMask are ((W + 1) / 2) x ((H + 1) / 2); each plane's rows
// lie at its stride (0: packed). Returns -1 for another format or a plane
// missing, of another size or with rows shorter than its pixels, else
// min(maxSpots, accepted candidates).
VIX_EXPORT int32_t orvixSpotDetect(VixImg* image, VixImg* spotMask, VixImg* skinMap,
                                   VixImg* featureMask, const keyPts_t& keyPoints,
                                   int32_t maxSpots, float eigenRatio, float darknessThreshold,
                                   float saliencyThreshold, bool markSkinMap);

// Replaces each candidate's edge, darkness and saliency by their scores, sums
// them into score and sorts the pointers by score, highest first. edgeLimit is
// (r + 1)^2 / r of the eigenvalue ratio r.
VIX_EXPORT void rankSpots(std::vector<spotParam*>& order, float darknessThreshold,
                          float saliencyThreshold, float edgeLimit);
