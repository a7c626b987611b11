// Renders the photo once, in full: as an image from the RGBA input, or as a
// texture.
#pragma once

#include "editsdk/sdk/MKXMakeupSubController.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/UIImage.h"

class MKXMakeupStaticController : public MKXMakeupSubController {
 public:
  static std::shared_ptr<MKXMakeupStaticController> initWithSDK(MKX::MKXMakeupSDKCtr* ctr,
                                                                const std::shared_ptr<MKXMakeupSDKSession>& s);
  // Nil without an RGBA input or when the engine's CPU part fails.
  std::shared_ptr<UIImage> fStaticMakeForRAW();
  bool fStaticMakeForTextureID(int* textureID, int* width, int* height);
  // Not supported: reports and answers NO.
  bool fSetup_MoPi_Pro(float strength, CGRect faceRect);
};
