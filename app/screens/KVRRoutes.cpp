/*
 * Makes each target screen, hands it its input and pushes it with animation, or raises the tips
 * sheet. The input is set before the push, so the screen has it before it can appear. Nothing is
 * returned: without a navigation controller or presenter the call does nothing, and the caller is
 * not told.
 */
#include "app/screens/KVRRoutes.h"

#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRBatViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/KVRProductNoticeViewController.h"

namespace KVRRoutes {
void pushCamera(const std::shared_ptr<UINavigationController>& nav, const std::shared_ptr<VantorProduct>& spec) {
  if (!nav) return;
  auto camera = std::make_shared<KVRCameraViewController>();
  // A null spec is passed on as it is; the choice of a default is left to the camera screen.
  camera->setProduct(spec);
  nav->pushViewController(camera, true);
}

void pushCrop(const std::shared_ptr<UINavigationController>& nav) {
  if (nav) nav->pushViewController(std::make_shared<CropViewController>(), true);
}

void pushCompress(const std::shared_ptr<UINavigationController>& nav, const std::shared_ptr<UIImage>& sourceImage) {
  if (!nav) return;
  auto screen = std::make_shared<KVRCompressViewController>();
  screen->setSourceImage(sourceImage);
  nav->pushViewController(screen, true);
}

void pushBatch(const std::shared_ptr<UINavigationController>& nav) {
  if (nav) nav->pushViewController(std::make_shared<KVRBatViewController>(), true);
}

void pushChangeBackground(const std::shared_ptr<UINavigationController>& nav,
                          const std::shared_ptr<UIImage>& sourceImage) {
  if (!nav) return;
  auto screen = std::make_shared<BGColorViewController>();
  screen->setSourceImage(sourceImage);
  nav->pushViewController(screen, true);
}

void presentShootingTips(const std::shared_ptr<UIViewController>& presenter) {
  // presentFrom does not check its presenter itself, so a null one has to be stopped here.
  if (presenter) KVRProductNoticeViewController::presentFrom(presenter);
}
}  // namespace KVRRoutes
