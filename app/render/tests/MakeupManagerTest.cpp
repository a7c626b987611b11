/*
 * Checks how MakeupManager turns a RenderParams into an ordered series of makeup library calls.
 * The recording library writes each call as a line of text, so the tests compare strengths,
 * colours, file names and order exactly. A render sends the thinning values, then the two beauty
 * values, then the suit's recipe, and ends with the call that makes the texture. Picking a suit
 * adds a reset of the suits before all that, loads material files along the way, and has them
 * decoded ahead; moving a slider sends strengths alone. That pick or drag state lives in the
 * RenderParams, so the number of times a test sets the suit index matters.
 */
#include "app/render/MakeupManager.h"
#include "app/render/tests/RenderTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

using rendertest::RecordingLibrary;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Calls = std::vector<std::string>;

class MakeupBridge : public ::testing::Test {
 protected:
  // Creates the library through the bridge and keeps the recorder it was given. A failed ASSERT
  // here also stops the test body from running, so sdk can be used there without a check.
  void SetUp() override {
    bridge.initMakupSDK(nullptr);
    sdk = library.last;
    ASSERT_TRUE(sdk);
  }
  // The calls of one runEngin with p, the fixed fixture part dropped.
  Calls render(const std::shared_ptr<RenderParams>& p) {
    // Clearing first means that the returned list, and later matching() queries, cover just the
    // latest render.
    sdk->calls.clear();
    bridge.runEngin(p);
    return sdk->calls;
  }
  // Builds parameters for a slider render. With suit 0 the index is never set, so the render holds
  // no suit reset either.
  static std::shared_ptr<RenderParams> params(float white, float smooth, float thin, int suit = 0, int value = 0) {
    auto p = std::make_shared<RenderParams>();
    p->setWhiteFaceValue(white), p->setSmoothFaceValue(smooth), p->setThinFaceValue(thin);
    if (suit) {
      // The first call changes the index and so asks for a reset and a reload; repeating the same
      // index withdraws that request, leaving just the strengths in the log.
      p->setSuitsIndex(suit);
      p->setSuitsIndex(suit);  // a drag, not a pick: no reload
    }
    p->setSuitsValue(value);
    return p;
  }

  RecordingLibrary library;
  MakeupManager bridge;
  std::shared_ptr<rendertest::RecordingMakeupSDK> sdk;
};

TEST_F(MakeupBridge, CreationLoadsTheTwoFixedMaterialsOnce) {
  EXPECT_THAT(sdk->calls, ElementsAre("fSetupMaterials_Defect defect_remove_mask.png",
                                      "fSetupMaterials_MouthToothWhiten tooth_test.pnga"));
  // A second init must keep the existing library: no new object is made and the two materials are
  // not loaded again.
  bridge.initMakupSDK(nullptr);
  EXPECT_EQ(library.made, 1);
  EXPECT_EQ(sdk->calls.size(), 2u);
}

TEST_F(MakeupBridge, SliderValuesReachTheLibraryAsTheTableSays) {
  struct Row {
    float slider;
    const char *lightness, *skin, *thin;
  };
  // Lightness is the slider with a floor of 1, and skin strength the slider with a floor of 5.
  // Thinning drops the fraction and takes 30 percent: 99.9 becomes 99 and then 29.7, while 0.5
  // becomes 0.
  const Row rows[] = {{0, "1", "5", "0"},        {0.5, "1", "5", "0"},       {1, "1", "5", "0.3"},
                      {3, "3", "5", "0.9"},      {5, "5", "5", "1.5"},       {50, "50", "50", "15"},
                      {75, "75", "75", "22.5"},  {99.9f, "99.9", "99.9", "29.7"}, {100, "100", "100", "30"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slider);
    const std::string t = r.thin;
    // One thinning slider drives three warps with the same strength, which is why t appears three
    // times.
    EXPECT_THAT(render(params(r.slider, r.slider, r.slider)),
                ElementsAre("fSetupParam_VFace " + t, "fSetupParam_ThinFace " + t, "fSetupParam_SmallFace " + t,
                            std::string("fSetupParam_Lightness ") + r.lightness,
                            std::string("fSetupParam_SkinStrength ") + r.skin, "fRealTimerMakeForTextureID"));
  }
  // Thinning is truncated before it is scaled; smoothing 4.9 is raised to 5.
  EXPECT_EQ(render(params(0, 4.9f, 0.9f))[0], "fSetupParam_VFace 0");
  // Positions follow the order above: 0 is VFace and 4 is SkinStrength.
  EXPECT_EQ(render(params(0, 4.9f, 0.9f))[4], "fSetupParam_SkinStrength 5");
}

TEST_F(MakeupBridge, NoParametersMeanTheDefaultsAndTheLibrarysAnswerIsReturned) {
  // Null parameters give the same calls as sliders at 0, floors included, and still render.
  EXPECT_THAT(render(nullptr), ElementsAre("fSetupParam_VFace 0", "fSetupParam_ThinFace 0", "fSetupParam_SmallFace 0",
                                           "fSetupParam_Lightness 1", "fSetupParam_SkinStrength 5",
                                           "fRealTimerMakeForTextureID"));
  EXPECT_EQ(bridge.runEngin(nullptr), 7u);
  // An answer of 0 is passed on as it is, which lets the caller tell that nothing was rendered.
  sdk->answer = 0;
  EXPECT_EQ(bridge.runEngin(nullptr), 0u);
}

TEST_F(MakeupBridge, StrengthsAbove100AreHeldAt100) {
  // The library asserts beyond 100.
  const Calls c = render(params(150, 1000, 250));
  // The limit applies before scaling: a thinning of 250 is held at 100 and gives 30, not 75.
  EXPECT_THAT(c, ElementsAre("fSetupParam_VFace 30", "fSetupParam_ThinFace 30", "fSetupParam_SmallFace 30",
                             "fSetupParam_Lightness 100", "fSetupParam_SkinStrength 100",
                             "fRealTimerMakeForTextureID"));
  // Negative sliders end at the floor as well, so -20 gives a lightness of 1.
  EXPECT_EQ(render(params(-20, -3, -1))[3], "fSetupParam_Lightness 1");
}

TEST_F(MakeupBridge, FacesBecomePixelPointsAndShortListsAreRefused) {
  std::vector<double> numbers(212, 0.5);
  // The first pair differs in x and y so that swapped axes would show: 0.5 * 800 = 400 and 0.25 *
  // 600 = 150.
  numbers[0] = 0.5, numbers[1] = 0.25;
  numbers.push_back(0.9);  // beyond the first 212: ignored
  EXPECT_TRUE(bridge.setFacesWithRect(CGRectZero, CGSizeMake(800, 600), numbers));
  ASSERT_EQ(sdk->faces.size(), 1u);
  // 212 numbers make 106 points; the 213th adds none.
  ASSERT_EQ(sdk->faces[0].size(), 106u);
  EXPECT_EQ(sdk->faces[0][0].x, 400);
  EXPECT_EQ(sdk->faces[0][0].y, 150);
  sdk->calls.clear();
  // The lengths cover an empty list, one complete pair, and a list a single number short. A
  // refusal must come before any library call, so faces set earlier are left alone.
  for (size_t n : {size_t(0), size_t(2), size_t(211)}) {
    EXPECT_FALSE(bridge.setFacesWithRect(CGRectZero, CGSizeMake(800, 600), std::vector<double>(n, 0.5))) << n;
  }
  EXPECT_TRUE(sdk->calls.empty());
}

TEST_F(MakeupBridge, InputTextureZeroIsRefused) {
  sdk->calls.clear();
  EXPECT_FALSE(bridge.setInputTxture(0, 10, 10));
  EXPECT_TRUE(sdk->calls.empty());
  // Sizes are cut to whole pixels, not rounded: 1100.9 becomes 1100, where rounding would give
  // 1101.
  EXPECT_TRUE(bridge.setInputTxture(5, 1100.9, 1500.2));
  EXPECT_THAT(sdk->calls, ElementsAre("fSetupTextureID 5 1100 1500 NO"));
}

// The suit part of a render (after the thinning and the two beauty values).
Calls suitCalls(const Calls& all) {
  // The flag is set after the push, so the SkinStrength line itself stays out. Reset calls come
  // earlier and are skipped too, and without that line the result is empty.
  Calls out;
  bool on = false;
  for (const auto& c : all) {
    if (c == "fRealTimerMakeForTextureID") break;
    if (on) out.push_back(c);
    // rfind with position 0 can match only at the start, so this tests for a prefix whatever
    // number follows.
    if (c.rfind("fSetupParam_SkinStrength", 0) == 0) on = true;
  }
  return out;
}

TEST_F(MakeupBridge, SuitOneAt75SendsItsRecipeInOrder) {
  // Each strength is the top of its range times 0.75, for example skin colour 80 * 0.75 = 60 and
  // lip highlight 35 * 0.75 = 26.25. Eye line and eye shadow are sent twice, once for each of
  // their two slots.
  EXPECT_THAT(suitCalls(render(params(0, 0, 0, 1, 75))),
              ElementsAre("fSetupParam_SkinColor 60", "fSetupParam_HeiYanQuan 45", "fSetupParam_BigEye 15",
                          "fSetupParam_LiangYan 45", "fSetupParam_MouthLipsHL 26.25 1",
                          "fSetupParam_MouthLipsPaint 15 0 (236,36,36,255) 1", "fSetupParam_Blush 30 0 (255,78,0,255) 0",
                          "fSetupParam_FaceShadow 37.5 0", "fSetupParam_EyesLine 30 0", "fSetupParam_EyesLine 30 0",
                          "fSetupParam_EyesShadow 37.5 2", "fSetupParam_EyesShadow 37.5 2"));
}

TEST_F(MakeupBridge, SuitValuesAtTheEdgesOfTheRange) {
  // 9 switches the catalogue features off while the plain strengths go on;
  // 10 is just above the threshold; 150 is 100 and −5 is 0.
  EXPECT_THAT(suitCalls(render(params(0, 0, 0, 1, 9))),
              ElementsAre("fSetupParam_SkinColor 0", "fSetupParam_HeiYanQuan 5.4", "fSetupParam_BigEye 1.8",
                          "fSetupParam_LiangYan 5.4", "fSetupParam_MouthLipsPaint 0 0 (0,0,0,0) 0",
                          "fSetupParam_MouthLipsHL 0 0", "fSetupParam_Blush 0 0 (0,0,0,0) 0",
                          "fSetupParam_FaceShadow 0 0", "fSetupParam_EyesLine 0 0", "fSetupParam_EyesLine 0 0",
                          "fSetupParam_EyesShadow 0 0", "fSetupParam_EyesShadow 0 0"));
  // At 10 the catalogue features are on again: skin colour is 80 * 0.1 = 8, and blush, at position
  // 6, is 40 * 0.1 = 4.
  const Calls ten = suitCalls(render(params(0, 0, 0, 1, 10)));
  EXPECT_EQ(ten[0], "fSetupParam_SkinColor 8");
  EXPECT_EQ(ten[6], "fSetupParam_Blush 4 0 (255,78,0,255) 0");
  const Calls full = suitCalls(render(params(0, 0, 0, 1, 150)));
  EXPECT_THAT(full, ::testing::Contains("fSetupParam_SkinColor 80"));
  EXPECT_THAT(full, ::testing::Contains("fSetupParam_MouthLipsHL 35 1"));
  // Each render returns its own copy of the log, so two renders can be compared although each
  // clears the log first.
  EXPECT_THAT(suitCalls(render(params(0, 0, 0, 1, -5))), ElementsAreArray(suitCalls(render(params(0, 0, 0, 1, 0)))));
  // Suit 2's blush spans 0..40 whatever its range says.
  EXPECT_THAT(suitCalls(render(params(0, 0, 0, 2, 100))), ::testing::Contains("fSetupParam_Blush 40 0 (245,81,151,255) 0"));
}

TEST_F(MakeupBridge, EachSuitAt75) {
  struct Row {
    int suit;
    Calls calls;
  };
  // The order within a row is part of the check. ThinNose and HeadStretch appear in suit 4 alone,
  // which is why leaving that suit needs extra resets.
  const Row rows[] = {
      {2,
       {"fSetupParam_SkinColor 60", "fSetupParam_Blush 30 0 (245,81,151,255) 0", "fSetupParam_EyesLine 33.75 0",
        "fSetupParam_EyesLine 33.75 0", "fSetupParam_EyesShadow 45 2", "fSetupParam_EyesShadow 45 2",
        "fSetupParam_LiangYan 60", "fSetupParam_HeiYanQuan 45", "fSetupParam_FaceShadow 75 0",
        "fSetupParam_BrowColorPaint 37.5 2 (188,169,163,255)"}},
      {3,
       {"fSetupParam_SkinColor 30", "fSetupParam_FaceShadow 45 0", "fSetupParam_EyesLine 30 0",
        "fSetupParam_EyesLine 30 0", "fSetupParam_EyesShadow 45 2", "fSetupParam_EyesShadow 45 2",
        "fSetupParam_LiangYan 45"}},
      {4,
       {"fSetupParam_BrowColorPaint 37.5 1 (49,49,49,255)", "fSetupParam_EyesLine 37.5 0",
        "fSetupParam_EyesLine 37.5 0", "fSetupParam_HeiYanQuan 45", "fSetupParam_ThinNose 15",
        "fSetupParam_HeadStretch 22.5", "fSetupParam_BigEye 22.5", "fSetupParam_FaceShadow 60 0"}},
  };
  // The params helper sets the index twice, so no material loads are mixed into these lists.
  for (const Row& r : rows) EXPECT_THAT(suitCalls(render(params(0, 0, 0, r.suit, 75))), ElementsAreArray(r.calls)) << r.suit;
}

TEST_F(MakeupBridge, PickingASuitResetsFirstThenLoadsItsMaterials) {
  auto p = std::make_shared<RenderParams>();
  // Set once on fresh parameters, the index counts as a pick.
  p->setSuitsIndex(1);
  p->setSuitsValue(75);
  // The mask loads three times in this render: twice in the reset, where suits 1 and 2 each send a
  // dark-circle call, and once for suit 1 itself.
  const Calls c = render(p);
  // The reset: suits 1 to 3 at 0, then suit 4's own warps.
  const Calls lightness = sdk->matching("fSetupParam_ThinNose");
  // Suit 1 sends no ThinNose of its own, so the single call must come from the reset.
  EXPECT_THAT(lightness, ElementsAre("fSetupParam_ThinNose 0"));
  EXPECT_THAT(sdk->matching("fSetupParam_HeadStretch"), ElementsAre("fSetupParam_HeadStretch 0"));
  // Materials of suit 1, each once, in recipe order; the defect mask with every dark-circle call.
  EXPECT_THAT(sdk->matching("fSetupMaterials"),
              ElementsAre("fSetupMaterials_Defect defect_remove_mask.png", "fSetupMaterials_Defect defect_remove_mask.png",
                          "fSetupMaterials_Defect defect_remove_mask.png",
                          "fSetupMaterials_MouthLipsHL lip_hl_f_wm_2_d.png 0 {430, 816}",
                          "fSetupMaterials_MouthLipsHL lip_hl_f_wm_2_up.png 1 {430, 816}",
                          "fSetupMaterials_Blush blush_mask_tuoyuan.pnga", "fSetupMaterials_FaceShadow shadow_b.pnga",
                          "fSetupMaterials_EyesLine line_deer_r.pnga 0 {551, 539}",
                          "fSetupMaterials_EyesLine line_deer_l.pnga 1 {274, 538}",
                          "fSetupMaterials_EyesShadow yanying_07_r.pnga 0 {551, 539}",
                          "fSetupMaterials_EyesShadow yanying_07_l.pnga 1 {274, 538}"));
  // The reload repeats on every render until the next pick; a drag stops it.
  EXPECT_EQ(render(p).size(), c.size());
  // Setting the index it already has turns the pick into a drag.
  p->setSuitsIndex(1);
  render(p);
  EXPECT_TRUE(sdk->matching("fSetupMaterials").empty());
  // A single blush call at 40 * 0.75 = 30 shows that the reset is gone too, since a reset would
  // first send blush at 0.
  EXPECT_THAT(sdk->matching("fSetupParam_Blush"), ElementsAre("fSetupParam_Blush 30 0 (255,78,0,255) 0"));
}

TEST_F(MakeupBridge, EachSuitPickLoadsItsMaterialsInTheirSlotsAndPlaces) {
  // The reset before the suit loads the dark-circle mask with suits 1 and 2.
  const std::string defect = "fSetupMaterials_Defect defect_remove_mask.png";
  struct Row {
    int suit;
    Calls materials;
  };
  // The two leading masks belong to the reset. A third one appears where the suit has dark circles
  // of its own, in suits 2 and 4 but not 3. The _r file goes to slot 0 and the _l file to slot 1,
  // each with its own position.
  const Row rows[] = {
      {2,
       {defect, defect, "fSetupMaterials_Blush blush_mask_fang.pnga",
        "fSetupMaterials_EyesLine line_10_r.pnga 0 {551, 539}", "fSetupMaterials_EyesLine line_10_l.pnga 1 {274, 538}",
        "fSetupMaterials_EyesShadow yanying_02_r.pnga 0 {551, 539}",
        "fSetupMaterials_EyesShadow yanying_02_l.pnga 1 {274, 538}", defect,
        "fSetupMaterials_FaceShadow shadow_c.pnga", "fSetupMaterials_BrowColorPaint eyebrow_mask.pnga 0 {550, 468}"}},
      {3,
       {defect, defect, "fSetupMaterials_FaceShadow shadow_e.pnga",
        "fSetupMaterials_EyesLine line_08_r.pnga 0 {551, 539}", "fSetupMaterials_EyesLine line_08_l.pnga 1 {274, 538}",
        "fSetupMaterials_EyesShadow yanying_13_r.pnga 0 {551, 539}",
        "fSetupMaterials_EyesShadow yanying_13_l.pnga 1 {274, 538}"}},
      {4,
       {defect, defect, "fSetupMaterials_BrowColorPaint eyebrow_mask.pnga 0 {550, 468}",
        "fSetupMaterials_EyesLine line_08_r.pnga 0 {551, 539}", "fSetupMaterials_EyesLine line_08_l.pnga 1 {274, 538}",
        defect, "fSetupMaterials_FaceShadow shadow_e.pnga"}},
  };
  for (const Row& r : rows) {
    // Fresh parameters for each row make its index a pick; otherwise nothing would be loaded.
    auto p = std::make_shared<RenderParams>();
    p->setSuitsIndex(r.suit);
    p->setSuitsValue(75);
    render(p);
    EXPECT_THAT(sdk->matching("fSetupMaterials"), ElementsAreArray(r.materials)) << r.suit;
  }
}

TEST_F(MakeupBridge, ASuitPickHasItsFilesDecodedAheadAndDropsTheRestBeforeTheRender) {
  // Index of the first call starting with prefix, or the call count.
  auto at = [](const Calls& c, const std::string& prefix, size_t from = 0) {
    // Returning the size for no match lets callers test for a hit with a plain less-than, and from
    // lets them go on past an earlier hit.
    for (size_t i = from; i < c.size(); ++i)
      if (c[i].rfind(prefix, 0) == 0) return i;
    return c.size();
  };
  struct Row {
    int suit, value;
    const char* list;  // the prefetch, "" for none
  } rows[] = {
      {1, 75,
       "fPrefetchMaterials defect_remove_mask.png lip_hl_f_wm_2_d.png lip_hl_f_wm_2_up.png blush_mask_tuoyuan.pnga "
       "shadow_b.pnga line_deer_r.pnga line_deer_l.pnga yanying_07_r.pnga yanying_07_l.pnga"},
      {4, 75, "fPrefetchMaterials defect_remove_mask.png eyebrow_mask.pnga line_08_r.pnga line_08_l.pnga shadow_e.pnga"},
      {2, 75,
       "fPrefetchMaterials defect_remove_mask.png blush_mask_fang.pnga line_10_r.pnga line_10_l.pnga yanying_02_r.pnga "
       "yanying_02_l.pnga shadow_c.pnga eyebrow_mask.pnga"},
      // At 9 the catalogue features are off: only the dark-circle mask loads.
      {2, 9, "fPrefetchMaterials defect_remove_mask.png"},
      // Suit 3 has no dark circles of its own; the reset before it loads the mask.
      {3, 75, "fPrefetchMaterials defect_remove_mask.png shadow_e.pnga line_08_r.pnga line_08_l.pnga yanying_13_r.pnga yanying_13_l.pnga"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.suit);
    auto p = std::make_shared<RenderParams>();
    p->setSuitsIndex(r.suit);
    p->setSuitsValue(r.value);
    const Calls c = render(p);
    const size_t list = at(c, "fPrefetchMaterials"), firstLoad = at(c, "fSetupMaterials");
    // Stops here when there is no prefetch, because c[list] below would read past the end.
    ASSERT_LT(list, c.size());
    EXPECT_EQ(c[list], r.list);
    EXPECT_LT(list, firstLoad) << "decoding starts before the first load";
    // Every listed file is loaded, and nothing else.
    std::set<std::string> listed, loaded;
    // The log line is split at spaces: the first word is the call name, erased below, and the rest
    // are files. Sets are compared because a file is listed once but may be loaded several times,
    // as the mask is.
    std::istringstream words(c[list]);
    for (std::string w; words >> w;) listed.insert(w);
    listed.erase("fPrefetchMaterials");
    for (const auto& m : sdk->matching("fSetupMaterials")) {
      std::istringstream call(m);
      std::string name, file;
      // In a load call the file is the second word; any slot and position after it are not read.
      call >> name >> file;
      loaded.insert(file);
    }
    EXPECT_EQ(listed, loaded);
    // The empty list drops the decodes after the last load, before the render.
    size_t lastLoad = firstLoad;
    // Steps from load to load until at() returns the size, which leaves lastLoad on the final one.
    for (size_t i = firstLoad; i < c.size(); i = at(c, "fSetupMaterials", i + 1)) lastLoad = i;
    // Searching from list + 1 skips the first prefetch and finds the one that drops the decodes.
    const size_t drop = at(c, "fPrefetchMaterials", list + 1), run = at(c, "fRealTimerMakeForTextureID");
    ASSERT_LT(drop, c.size());
    // Equality with the bare name means that no files follow; a prefix match would also accept a
    // list.
    EXPECT_EQ(c[drop], "fPrefetchMaterials");
    EXPECT_LT(lastLoad, drop);
    EXPECT_LT(drop, run);
  }
  // A slider render loads nothing and so decodes nothing ahead.
  auto p = std::make_shared<RenderParams>();
  // Setting the index twice makes this a drag, as in the params helper.
  p->setSuitsIndex(1);
  p->setSuitsIndex(1);
  p->setSuitsValue(50);
  render(p);
  EXPECT_TRUE(sdk->matching("fPrefetchMaterials").empty());
}

TEST_F(MakeupBridge, LeavingSuitFourTakesItsNoseAndHeadBack) {
  auto p = std::make_shared<RenderParams>();
  p->setSuitsIndex(4);
  p->setSuitsValue(75);
  render(p);
  // The steps run from 4 to 1 and then from 1 to 0, so the second shows that the nose and head are
  // reset on a pick even when the suit before it did not use them.
  for (int next : {1, 0}) {
    p->setSuitsIndex(next);
    render(p);
    EXPECT_THAT(sdk->matching("fSetupParam_ThinNose"), ElementsAre("fSetupParam_ThinNose 0")) << next;
    EXPECT_THAT(sdk->matching("fSetupParam_HeadStretch"), ElementsAre("fSetupParam_HeadStretch 0")) << next;
  }
  // Picking no suit switches suits 1 to 3 off in that one render.
  EXPECT_THAT(sdk->matching("fSetupParam_SkinColor"),
              ElementsAre("fSetupParam_SkinColor 0", "fSetupParam_SkinColor 0", "fSetupParam_SkinColor 0"));
}

TEST_F(MakeupBridge, PickingNoSuitSwitchesEveryFeatureOfSuitsOneToThreeOff) {
  auto p = std::make_shared<RenderParams>();
  p->setSuitsIndex(2);
  p->setSuitsValue(75);
  render(p);
  // Going to 0 is a change of index and so counts as a pick; the suit value stays at 75, yet the
  // reset sends zeros.
  p->setSuitsIndex(0);
  Calls reset;
  for (const auto& c : render(p)) {
    // The reset ends where the thinning values begin. Prefetch and material lines inside it are
    // passed over, as just the strengths are compared.
    if (c.rfind("fSetupParam_VFace", 0) == 0) break;
    if (c.rfind("fSetupParam_", 0) == 0) reset.push_back(c);
  }
  const std::string lipsOff = "fSetupParam_MouthLipsPaint 0 0 (0,0,0,0) 0", blushOff = "fSetupParam_Blush 0 0 (0,0,0,0) 0";
  const std::string line = "fSetupParam_EyesLine 0 0", shadow = "fSetupParam_EyesShadow 0 0";
  // Suit 1 lists lip paint before lip highlight here, the order used when its features are off; at
  // 75 the highlight comes first.
  const Calls off = {  // suit 1 at 0
      "fSetupParam_SkinColor 0", "fSetupParam_HeiYanQuan 0", "fSetupParam_BigEye 0",
      "fSetupParam_LiangYan 0", lipsOff, "fSetupParam_MouthLipsHL 0 0", blushOff,
      "fSetupParam_FaceShadow 0 0", line, line, shadow, shadow,
      // suit 2 at 0
      "fSetupParam_SkinColor 0", blushOff, line, line, shadow, shadow, "fSetupParam_LiangYan 0",
      "fSetupParam_HeiYanQuan 0", "fSetupParam_FaceShadow 0 0",
      "fSetupParam_BrowColorPaint 0 0 (0,0,0,0)",
      // suit 3 at 0
      "fSetupParam_SkinColor 0", "fSetupParam_FaceShadow 0 0", line, line, shadow, shadow,
      "fSetupParam_LiangYan 0",
      // suit 4's own warps
      "fSetupParam_ThinNose 0", "fSetupParam_HeadStretch 0"};
  EXPECT_THAT(reset, ElementsAreArray(off));
}

TEST_F(MakeupBridge, RangeMappingIsMinPlusSpanTimesStrength) {
  EXPECT_FLOAT_EQ(bridge.getValue({0, 80}, 0.75f), 60);
  EXPECT_FLOAT_EQ(bridge.getValue({10, 20}, 0.5f), 15);
  // The minimum may be negative: -10 + 20 * 0.25 = -5. In the next case the span is zero, so the
  // result is the minimum at full strength.
  EXPECT_FLOAT_EQ(bridge.getValue({-10, 10}, 0.25f), -5);
  EXPECT_FLOAT_EQ(bridge.getValue({5, 5}, 1), 5);
}

TEST_F(MakeupBridge, UnknownKeysLoadNothingAndSendEmptyColours) {
  auto p = std::make_shared<RenderParams>();
  p->setSuitsIndex(1);
  // These setters are called directly and not through runEngin, so the parameters are handed over
  // by hand. They hold a fresh pick, so a missing load is due to the unknown key and not to a
  // drag.
  bridge.setCurrentParam(p);
  sdk->calls.clear();
  bridge.setBlush("Z-9", {0, 40}, 0.5f);
  bridge.setEyesLine("11", {0, 40}, 0.5f);
  bridge.setBrowColor("a", {0, 50}, 0.5f);
  // The strength is still worked out from the range, 40 * 0.5 = 20 and 50 * 0.5 = 25; just the
  // colour and the material depend on the key.
  EXPECT_THAT(sdk->calls, ElementsAre("fSetupParam_Blush 20 0 (0,0,0,0) 0", "fSetupParam_EyesLine 20 0",
                                      "fSetupParam_EyesLine 20 0", "fSetupParam_BrowColorPaint 25 0 (0,0,0,0)"));
}

TEST_F(MakeupBridge, ReleaseClearsTheLibraryAndLaterCallsDoNothing) {
  sdk->calls.clear();
  bridge.releaseMakeupSDK();
  // The fixture's own pointer keeps the recorder alive after the bridge lets go, so its log can
  // still be read.
  EXPECT_THAT(sdk->calls, ElementsAre("fClearAllTextures"));
  EXPECT_FALSE(bridge.pMakeupSDK());
  EXPECT_FALSE(bridge.pFacePathManager());
  // Strengths and a suit are given on purpose, so that there would be plenty to send; the result
  // is 0, the same as for a failed render.
  EXPECT_EQ(bridge.runEngin(params(50, 50, 50, 1, 75)), 0u);
  EXPECT_FALSE(bridge.setInputTxture(3, 1, 1));
  bridge.setBlush("H-2", {0, 40}, 1);
  // The clear is still the sole entry, so none of the three calls after the release reached the
  // library.
  EXPECT_EQ(sdk->calls.size(), 1u);
}

}  // namespace
