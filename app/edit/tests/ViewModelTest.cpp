// The parameter record's defaults and the view model's makeup calls, read
// back from the render controller's parameters.
#include "app/edit/KVREditViewModel.h"
#include "app/edit/tests/EditFixture.h"
#include "app/render/tests/RecordingMakeupSDK.h"

#include <gtest/gtest.h>

namespace {

// Every test here builds a model over the one shared render instance, so a recording library set
// on that instance before the model is made sees what the model sends while it is being created.
// The render callback captures the fixture and counts into callbacks.
class EditViewModel : public EditTest {
 protected:
  // Builds a model on a 60 × 80 grey photo and a white matte of the same size, with one face
  // carrying a full set of landmarks.
  std::shared_ptr<KVREditViewModel> make() {
    auto face = QVUFaceFeature::initWithImageSize({60, 80});
    face->setFaceRect(CGRectMake(15, 15, 30, 36));
    auto numbers = std::make_shared<std::vector<double>>();
    // Lays 106 points on a grid of 11 columns, stored as x, y pairs of fractions of the photo, 212
    // numbers in all. x runs from 0.3 to 0.7 and y from 0.2 to 0.65; point 12, say, is in column 1
    // of row 1, at (0.34, 0.25).
    for (int i = 0; i < 106; ++i) {
      numbers->push_back(0.3 + 0.4 * (i % 11) / 10.0);
      numbers->push_back(0.2 + 0.5 * (i / 11) / 10.0);
    }
    face->setAllOrgPointNumbers(numbers);
    ++updates;
    return KVREditViewModel::init(solid({60, 80}, UIColor::grayColor()), solid({60, 80}, UIColor::whiteColor()),
                                  KVREditViewModel::Faces{face}, [this] { ++callbacks; });
  }
  int updates = 0, callbacks = 0;
};

TEST_F(EditViewModel, AFreshRecordHoldsTheDefaults) {
  auto vm = make();
  const KVREditParamModel& p = vm->param;
  EXPECT_EQ(p.makeup.makeupType, KVREditMakeuptype::none);
  EXPECT_EQ(p.makeup.makeupValue, 0);
  EXPECT_EQ(p.faceBeauty.whiteValue + p.faceBeauty.smoothValue + p.faceBeauty.thinValue + p.faceBeauty.onKeyFaceValue, 0);
  EXPECT_EQ(p.bgColor, (KVRBGColor{"ffffff", "ffffff"}));
  EXPECT_EQ(p.sticker.stickName, "");
  EXPECT_FLOAT_EQ(p.sticker.scale, 1.1f);
  EXPECT_FLOAT_EQ(p.sticker.centerX, 0.5f);
  EXPECT_FLOAT_EQ(p.sticker.centerY, 0.85f);
  EXPECT_EQ(p.brush.brushType, BrushType::eraser);
  EXPECT_FLOAT_EQ(p.brush.brushSize, 12);
  // The model holds the shared instance, not a render of its own, which is why other tests can
  // prepare that instance beforehand.
  EXPECT_EQ(vm->render, KVRRender::getRenderInstance());
  ASSERT_TRUE(vm->render->pRenderParams()) << "the face was handed over";
  EXPECT_EQ(callbacks, 0) << "creating renders once without the callback";
}

// The steps share one model and must run in this order, since each starts from the record the one
// before left. The strength of 40 set on makeup1 is followed by 75 on makeup2, which shows that
// choosing a suit resets the strength.
TEST_F(EditViewModel, SuitChoicesAndStrengthsReachTheRender) {
  auto vm = make();
  // Asks the render again at each call, so every check reads the parameters in force after that
  // step.
  auto params = [&] { return vm->render->pRenderParams(); };
  // type and value are what the record must hold, suit and strength what the render must hold.
  // They part in the last step: choosing none stores 75 in the record but sends strength 0.
  struct Step {
    std::function<void()> act;
    KVREditMakeuptype type;
    int64_t value;
    int32_t suit, strength;
  } steps[] = {
      {[&] { vm->changeMakeupValue(40, false); }, KVREditMakeuptype::none, 40, 0, 40},  // none sends suit 0
      {[&] { vm->changeMakeupType(KVREditMakeuptype::makeup1); }, KVREditMakeuptype::makeup1, 75, 1, 75},
      {[&] { vm->changeMakeupValue(40, true); }, KVREditMakeuptype::makeup1, 40, 1, 40},
      {[&] { vm->changeMakeupType(KVREditMakeuptype::makeup2); }, KVREditMakeuptype::makeup2, 75, 2, 75},
      {[&] { vm->changeMakeupType(KVREditMakeuptype::none); }, KVREditMakeuptype::none, 75, 0, 0},  // clears
  };
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(n++);
    s.act();
    EXPECT_EQ(vm->param.makeup.makeupType, s.type);
    EXPECT_EQ(vm->param.makeup.makeupValue, s.value);
    EXPECT_EQ(params()->suitsIndex(), s.suit);
    EXPECT_EQ(params()->suitsValue(), s.strength);
  }
  EXPECT_GT(callbacks, 0) << "every render with an output calls back";
}

// -1 and 4 lie just outside the accepted range of 0 to 3 and must give an empty result. The
// accepted numbers must come back unchanged, so the enum's own values have to stay 0 to 3.
TEST_F(EditViewModel, SuitTypesComeOnlyFromTheirRawValues) {
  for (long long raw : {-1LL, 4LL, 255LL}) EXPECT_FALSE(KVREditMakeuptype_fromRaw(raw)) << raw;
  for (long long raw : {0LL, 1LL, 2LL, 3LL}) EXPECT_EQ(int(*KVREditMakeuptype_fromRaw(raw)), raw);
}

TEST_F(EditViewModel, TheFaceReachesTheLibraryInThePhotosPixels) {
  auto render = KVRRender::getRenderInstance();
  // The makeup manager has to exist before the recorder can be set on it, and the recorder has to
  // be set before make(), because the face is handed over while the model is being created.
  render->initMakeupSDK();
  auto sdk = std::make_shared<rendertest::RecordingMakeupSDK>();
  render->pMakeupManager()->setPMakeupSDK(sdk);
  auto vm = make();
  ASSERT_EQ(sdk->faces.size(), 1u);
  ASSERT_EQ(sdk->faces[0].size(), 106u);
  // The numbers times the 60 × 80 photo: the first (0.3, 0.2), the last
  // (0.3 + 0.4 × 6 / 10, 0.2 + 0.5 × 9 / 10).
  EXPECT_NEAR(sdk->faces[0].front().x, 18, 1e-9);
  EXPECT_NEAR(sdk->faces[0].front().y, 16, 1e-9);
  EXPECT_NEAR(sdk->faces[0].back().x, 32.4, 1e-9);
  EXPECT_NEAR(sdk->faces[0].back().y, 52, 1e-9);
}

TEST_F(EditViewModel, WithoutAUsableFaceThePhotoStillRenders) {
  // The library would end the program on a face without 106 points; such a
  // face, or none, must not reach it, while the makeup calls still render.
  auto shortFace = QVUFaceFeature::initWithImageSize({60, 80});
  shortFace->setFaceRect(CGRectMake(15, 15, 30, 36));
  // 100 numbers make 50 points, so this face has a rectangle and a list but falls short of 106.
  shortFace->setAllOrgPointNumbers(std::make_shared<std::vector<double>>(100, 0.5));
  auto bareFace = QVUFaceFeature::initWithImageSize({60, 80});
  struct Case {
    const char* what;
    std::optional<KVREditViewModel::Faces> faces;
  } cases[] = {{"no list", std::nullopt},
               {"empty list", KVREditViewModel::Faces{}},
               {"null face", KVREditViewModel::Faces{nullptr}},
               {"no landmarks", KVREditViewModel::Faces{bareFace}},
               {"50 landmarks", KVREditViewModel::Faces{shortFace}}};
  auto render = KVRRender::getRenderInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last case's model disposed of the makeup manager when it went out of scope, so each
    // round needs a new manager before it can set its own recorder. A new recorder also keeps one
    // case's calls out of the next.
    render->initMakeupSDK();
    auto sdk = std::make_shared<rendertest::RecordingMakeupSDK>();
    render->pMakeupManager()->setPMakeupSDK(sdk);
    // Declared before the model, so it outlives the callback that refers to it.
    int calls = 0;
    auto vm = KVREditViewModel::init(solid({60, 80}, UIColor::grayColor()), solid({60, 80}, UIColor::whiteColor()),
                                     c.faces, [&] { ++calls; });
    EXPECT_TRUE(sdk->matching("fSetupFacesPoints").empty());
    EXPECT_FALSE(sdk->matching("fSetupTextureID").empty()) << "the photo is uploaded";
    vm->changeMakeupType(KVREditMakeuptype::makeup3);
    vm->changeMakeupValue(20, true);
    EXPECT_EQ(vm->param.makeup.makeupType, KVREditMakeuptype::makeup3);
    EXPECT_EQ(vm->param.makeup.makeupValue, 20);
    EXPECT_GT(calls, 0);
  }
}

TEST_F(EditViewModel, WithoutAPhotoNothingIsUploadedOrHandedOver) {
  auto render = KVRRender::getRenderInstance();
  render->initMakeupSDK();
  auto sdk = std::make_shared<rendertest::RecordingMakeupSDK>();
  render->pMakeupManager()->setPMakeupSDK(sdk);
  auto face = QVUFaceFeature::initWithImageSize({60, 80});
  // 212 numbers are a full 106 points, so a short list cannot be the reason that no face is handed
  // over.
  face->setAllOrgPointNumbers(std::make_shared<std::vector<double>>(212, 0.5));
  auto vm = KVREditViewModel::init(nullptr, nullptr, KVREditViewModel::Faces{face}, nullptr);
  EXPECT_TRUE(sdk->matching("fSetupTextureID").empty());
  EXPECT_TRUE(sdk->matching("fSetupFacesPoints").empty());
  // The model was also given no callback, so these calls must update the record with neither a
  // photo nor anyone to tell.
  vm->changeMakeupType(KVREditMakeuptype::makeup1);
  vm->changeMakeupValue(30, false);
  EXPECT_EQ(vm->param.makeup.makeupValue, 30);
}

TEST_F(EditViewModel, ReleaseDisposesOnceAndASecondDisposeIsHarmless) {
  auto render = KVRRender::getRenderInstance();
  auto vm = make();
  ASSERT_TRUE(render->pMakeupManager());
  // vm is the only owner, so clearing it destroys the model here, and its release disposes of the
  // makeup state.
  vm = nullptr;
  EXPECT_FALSE(render->pMakeupManager()) << "the makeup state goes with the model";
  render->disposeSDK();  // the screen's own release sends it again
  EXPECT_FALSE(render->pMakeupManager());
  // The next screen's model connects afresh.
  int before = callbacks;
  vm = make();
  ASSERT_TRUE(render->pMakeupManager());
  vm->changeMakeupType(KVREditMakeuptype::makeup1);
  EXPECT_GT(callbacks, before);
}

}  // namespace
