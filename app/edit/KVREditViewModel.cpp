#include "app/edit/KVREditViewModel.h"

namespace {
// The model the render controller works for; cleared by its release, so it
// never names a freed model.
const KVREditViewModel* gRenderOwner = nullptr;
}  // namespace

std::shared_ptr<KVREditViewModel> KVREditViewModel::init(std::shared_ptr<UIImage> sourceImage,
                                                         std::shared_ptr<UIImage> mattingImage,
                                                         std::optional<Faces> faces,
                                                         std::function<void()> textureUpdate) {
  auto vm = std::make_shared<KVREditViewModel>();
  vm->sourceImage = std::move(sourceImage);
  vm->mattingImage = std::move(mattingImage);
  vm->faces = std::move(faces);
  vm->setup(std::move(textureUpdate));
  return vm;
}

KVREditViewModel::~KVREditViewModel() { releaseRender(); }

bool KVREditViewModel::ownsRender() const { return render && gRenderOwner == this; }

void KVREditViewModel::releaseRender() {
  if (!ownsRender()) return;
  gRenderOwner = nullptr;
  render->disposeSDK();
}

void KVREditViewModel::setup(std::function<void()> textureUpdate) {
  render = KVRRender::getRenderInstance();
  // A screen left that has not gone yet (its slide-out or first render
  // pending) leaves its suits and strengths in the render; this edit starts
  // from a disposed one, as after any other leave.
  if (gRenderOwner && gRenderOwner != this) render->disposeSDK();
  gRenderOwner = this;
  render->setInputImage(sourceImage, [textureUpdate] {
    if (textureUpdate) textureUpdate();
  });
  if (!faces || faces->empty() || !faces->front() || !sourceImage) return;
  const auto& face = faces->front();
  const auto& numbers = face->allOrgPointNumbers();
  render->setupFacesWithRect(face->faceRect(), sourceImage->size(), numbers ? *numbers : std::vector<double>{});
}

void KVREditViewModel::changeMakeupType(KVREditMakeuptype type) {
  param.makeup.makeupType = type;
  param.makeup.makeupValue = 75;
  if (type != KVREditMakeuptype::none)
    render->makeupSuits(int32_t(type), 75, true);
  else
    render->clearSuits();
}

void KVREditViewModel::changeMakeupValue(int64_t value, bool save) {
  param.makeup.makeupValue = value;
  render->makeupSuits(int32_t(param.makeup.makeupType), int32_t(value), save);
}
