// The two CPU retouch tools on a platform image: strong skin smoothing and
// automatic spot removal.
#pragma once

#include <vector>

#include "editsdk/sdk/MKXMakeupSubController.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class MKXMakeupHelperController : public MKXMakeupSubController {
 public:
  static std::shared_ptr<MKXMakeupHelperController> initWithSDK(MKX::MKXMakeupSDKCtr* ctr,
                                                                const std::shared_ptr<MKXMakeupSDKSession>& s);
  // New RGBA buffers of the image's size, not premultiplied (delete[]); null
  // when the image gives no pixels.
  unsigned char* fMakeSkinPro(const std::shared_ptr<UIImage>& image, long strength,
                              const std::vector<CGPoint>& facePoints, CGRect faceRect, long* outW, long* outH);
  unsigned char* fAutoCleanAcne(const std::shared_ptr<UIImage>& image, long width, long height,
                                const std::vector<CGPoint>& facePoints, long maxSpotNum, double alphaBetaRatio,
                                double darknessThres, double salencyThres);
};
