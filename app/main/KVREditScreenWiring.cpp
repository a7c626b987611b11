#include "app/main/KVREditScreenWiring.h"

#include "app/edit/KVREditViewController.h"
#include "app/screens/KVREditScreenFactory.h"
#include "uikit/veloxa/Veloxa.h"

// The edit screen renders every change through the face, so a cut that lost
// the face (panned out of the frame) stays on the placement screen with a
// word of why.
void KVREditScreenWiring_install() {
  KVREditScreenFactory_install([](const KVREditScreenRequest& r) -> std::shared_ptr<UIViewController> {
    if (!r.face || !r.croppedImage || !r.mattingImage) {
      Veloxa::toast("未检测到人脸，请调整照片位置");
      return nullptr;
    }
    auto edit = std::make_shared<KVREditViewController>();
    edit->setProduct(r.product);
    edit->setCroppedImage(r.croppedImage);
    edit->setMattingImage(r.mattingImage);
    edit->setFace(r.face);
    return edit;
  });
}
