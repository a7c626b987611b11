// How the pre-edit screen reaches the edit screen without depending on it:
// the program installs a factory at start-up (app/main), and the pre-edit
// screen asks it for the screen to push.
//
//   KVREditScreenFactory_install([](const KVREditScreenRequest& r) {
//     auto edit = std::make_shared<KVREditViewController>();
//     edit->setProduct(r.product); ...
//     return edit;
//   });
#pragma once

#include "app/face/QVUFaceFeature.h"
#include "app/foundation/VantorProduct.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

struct KVREditScreenRequest {
  std::shared_ptr<VantorProduct> product;   // the spec
  std::shared_ptr<UIImage> croppedImage;    // the cut-out photo of the spec's frame
  std::shared_ptr<UIImage> mattingImage;    // the matte cut at the same rectangle
  std::shared_ptr<QVUFaceFeature> face;     // the largest face of croppedImage, or none
};

using KVREditScreenFactory = std::function<std::shared_ptr<UIViewController>(const KVREditScreenRequest&)>;

// Replaces the factory (nullptr removes it).
void KVREditScreenFactory_install(KVREditScreenFactory factory);
// The installed factory (empty when none).
KVREditScreenFactory KVREditScreenFactory_installed();
// The edit screen for a request; nil when no factory is installed.
std::shared_ptr<UIViewController> KVREditScreenFactory_make(const KVREditScreenRequest& request);
