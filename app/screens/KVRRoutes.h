// Where the shell's screens open the capture and tool screens: one place for
// the pushes and sheets that several shell screens make.
#pragma once
#include "app/foundation/VantorProduct.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UINavigationController.h"

#include <memory>

namespace KVRRoutes {
// A new camera screen, with the spec or (nil) its default custom spec; animated.
void pushCamera(const std::shared_ptr<UINavigationController>& nav, const std::shared_ptr<VantorProduct>& spec);
void pushCrop(const std::shared_ptr<UINavigationController>& nav);
void pushCompress(const std::shared_ptr<UINavigationController>& nav, const std::shared_ptr<UIImage>& sourceImage);
void pushBatch(const std::shared_ptr<UINavigationController>& nav);
void pushChangeBackground(const std::shared_ptr<UINavigationController>& nav,
                          const std::shared_ptr<UIImage>& sourceImage);
// The shooting-tips sheet from the bottom.
void presentShootingTips(const std::shared_ptr<UIViewController>& presenter);
}  // namespace KVRRoutes
