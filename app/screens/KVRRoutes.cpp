#include "app/screens/KVRRoutes.h"

// The capture and tool screens join here as they land; until then these
// open nothing.
namespace KVRRoutes {
void pushCamera(const std::shared_ptr<UINavigationController>&, const std::shared_ptr<VantorProduct>&) {}
void pushCrop(const std::shared_ptr<UINavigationController>&) {}
void pushCompress(const std::shared_ptr<UINavigationController>&, const std::shared_ptr<UIImage>&) {}
void pushBatch(const std::shared_ptr<UINavigationController>&) {}
void pushChangeBackground(const std::shared_ptr<UINavigationController>&, const std::shared_ptr<UIImage>&) {}
void presentShootingTips(const std::shared_ptr<UIViewController>&) {}
}  // namespace KVRRoutes
