// The edit screen's state and its bridge to the render controller: one
// parameter record, and the makeup choices turned into render calls.
// Creating it uploads the photo, renders once and hands the face over.
//
//   auto vm = KVREditViewModel::init(photo, matte, {face}, [weak] { /* a new texture: render->latestTid() */ });
//   vm->param.faceBeauty.whiteValue = 60; vm->render->whiteFace(60, true);   // the tool bar does this
//   vm->changeMakeupType(KVREditMakeuptype::makeup2);                     // value 75, renders
//   vm->changeMakeupValue(40, true);
#pragma once

#include "app/edit/KVREditParamModel.h"
#include "app/face/QVUFaceFeature.h"
#include "app/render/KVRRender.h"
#include "platform/foundation/NSObject.h"
#include "platform/graphics/UIImage.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KVREditViewModel : public NSObject {
 public:
  using Faces = std::vector<std::shared_ptr<QVUFaceFeature>>;
  static std::shared_ptr<KVREditViewModel> init(std::shared_ptr<UIImage> sourceImage,
                                                std::shared_ptr<UIImage> mattingImage, std::optional<Faces> faces,
                                                std::function<void()> textureUpdate);
  // Releases the render controller (releaseRender).
  ~KVREditViewModel() override;

  KVREditParamModel param;
  std::shared_ptr<KVRRender> render;
  std::shared_ptr<UIImage> sourceImage;
  std::shared_ptr<UIImage> mattingImage;
  std::optional<Faces> faces;

  // Connects to the shared render controller (the photo rendered once, the
  // first face handed over); the callback runs after every later render
  // that produced a texture.
  void setup(std::function<void()> textureUpdate);
  // The render controller is shared: it works for the model set up last. A
  // screen left and going late (its first render pending, its slide-out
  // running) while the next one has opened must leave that one's state.
  bool ownsRender() const;
  // Sends disposeSDK to the render controller when this model owns it.
  void releaseRender();
  // Stores the suit and 75, and renders it (none clears the suits).
  void changeMakeupType(KVREditMakeuptype type);
  // Stores the strength and renders the current suit with it.
  void changeMakeupValue(int64_t value, bool save);
};
