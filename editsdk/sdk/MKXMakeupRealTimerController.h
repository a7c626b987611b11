// Renders one frame of the live edit view from the input set on the facade.
#pragma once

#include "editsdk/sdk/MKXMakeupSubController.h"

// The camera path's luminance statistics ("iAvg", "iMax", "iMin", "fGamma").
struct MKXRealTimerParamsForDebug {
  int iAvg = 0;
  int iMax = 0;
  int iMin = 0;
  float fGamma = 0;
};

class MKXMakeupRealTimerController : public MKXMakeupSubController {
 public:
  static std::shared_ptr<MKXMakeupRealTimerController> initWithSDK(MKX::MKXMakeupSDKCtr* ctr,
                                                                    const std::shared_ptr<MKXMakeupSDKSession>& s);
  // YES with the id and size of the texture to show; NO (out values left
  // alone) without a usable input. The values on entry are not read.
  bool fRealTimerMakeForTextureID(int* textureID, int* width, int* height);
  MKXRealTimerParamsForDebug fRealTimerParamsForDebug();
};
