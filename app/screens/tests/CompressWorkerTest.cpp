// The compress tool with a large photo: opening it, moving the slider and
// saving leave the main thread free while the encoder runs; the size shown
// is the latest value's, a save writes the JPEG of the value shown, and a
// screen left meanwhile is neither kept nor written into.
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "app/screens/tests/MainTurns.h"
#include "platform/graphics/testing/ShortOfMemory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <iterator>

namespace {

class CompressWorker : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    photo = NoisePhoto(2000, 2500, 5);
  }
  static std::string line(const NSData& d) { return "当前文件大小:" + KVRCompressViewController::sizeText(d.size()); }
  // The screen loaded under `turns`, then pushed once its first size is in.
  std::shared_ptr<KVRCompressViewController> open(MainTurns& turns) {
    auto screen = std::make_shared<KVRCompressViewController>();
    screen->setSourceImage(photo);
    turns.run([&] { screen->loadViewIfNeeded(); });
    return push(screen);
  }
  // The bytes of the one picture the library gained since `before`.
  NSData savedSince(const std::vector<std::string>& before) {
    std::vector<std::string> added;
    for (const auto& f : libraryFiles())
      if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
    EXPECT_EQ(added.size(), 1u);
    if (added.size() != 1) return {};
    std::ifstream in(added.front(), std::ios::binary);
    return NSData(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::shared_ptr<UIImage> photo;
};

// Two quick moves of the slider: the main thread never waits on the encoder,
// the size shown is the last value's, and a save writes that value's JPEG,
// whether its size is in yet or not.
TEST_F(CompressWorker, TheSliderAndTheSaveLeaveTheMainThreadFree) {
  const NSData at100 = UIImageJPEGRepresentation(photo, 1.0), at70 = UIImageJPEGRepresentation(photo, 0.7);
  NSData at40;
  const double encodeTime = MainTurns::secondsOf([&] { at40 = UIImageJPEGRepresentation(photo, 0.4); });
  ASSERT_NE(line(at70), line(at40));

  MainTurns turns;
  auto screen = open(turns);
  EXPECT_EQ(screen->noticeLabel->text(), line(at100));
  EXPECT_LT(turns.longest(), encodeTime / 3) << "encode " << encodeTime << " s";

  turns.run([&] {
    screen->slider->endEvent(30);
    screen->slider->endEvent(70);
  });
  EXPECT_EQ(screen->currentValue, 0.7);
  EXPECT_TRUE(ProgressHUD::isVisible()) << "the spinner shows while the size is counted";
  ASSERT_TRUE(turns.until([&] { return screen->noticeLabel->text() == line(at70); })) << screen->noticeLabel->text();
  driver.runUntilIdle();
  EXPECT_EQ(screen->noticeLabel->text(), line(at70)) << "the answer for 30 came in late";
  EXPECT_FALSE(ProgressHUD::isVisible());
  EXPECT_LT(turns.longest(), encodeTime / 3) << "encode " << encodeTime << " s";

  struct Case {
    const char* what;
    int value;  // moved to before the save, 0 for none
    const NSData& want;
  } cases[] = {{"the size is in", 0, at70}, {"the size is still counted", 40, at40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = libraryFiles();
    MainTurns saving;
    saving.run([&] {
      if (c.value) screen->slider->endEvent(c.value);
      screen->doneBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
    });
    // The spinner of the save stays until it is written, whatever size comes in meanwhile.
    bool spinnerGoneEarly = false;
    ASSERT_TRUE(saving.until([&] {
      const bool saved = toastText(screen->view()) == "保存成功";
      spinnerGoneEarly |= !saved && !ProgressHUD::isVisible();
      return saved;
    }));
    EXPECT_FALSE(spinnerGoneEarly);
    EXPECT_LT(saving.longest(), encodeTime / 3) << "encode " << encodeTime << " s";
    driver.runUntilIdle();
    EXPECT_TRUE(savedSince(before) == c.want);
    EXPECT_EQ(screen->noticeLabel->text(), line(c.want));
    driver.advance(5);  // the toast goes
  }
}

// Back while a size or a save's bytes are still being made: the screen goes
// at once, the spinner goes, and the save the user asked for is written.
TEST_F(CompressWorker, LeavingMeanwhileLetsTheScreenGo) {
  const NSData at30 = UIImageJPEGRepresentation(photo, 0.3);
  struct Case {
    const char* what;
    bool save;
  } cases[] = {{"a size", false}, {"a save", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MainTurns turns;
    auto screen = open(turns);
    const auto before = libraryFiles();
    std::weak_ptr<KVRCompressViewController> gone = screen;
    screen->slider->endEvent(30);
    if (c.save) screen->doneBtn->sendActionsForControlEvents(UIControlEventTouchUpInside);
    nav->popViewControllerAnimated(false);
    screen = nullptr;
    driver.runUntilIdle();
    EXPECT_TRUE(gone.expired());
    driver.advance(1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    if (c.save)
      EXPECT_TRUE(savedSince(before) == at30);
    else
      EXPECT_EQ(libraryFiles(), before);
  }
}

// Memory short for an encoding: the spinner goes, and the line keeps the
// size it showed (a moved slider), or reads 0B in place of the wait (the
// first size); never 0B over a size, never the wait for good. Each runs in a
// child bounded a little above what it holds once a size was counted on the
// worker.
TEST_F(CompressWorker, AnEncodingShortOfMemoryLeavesTheSizeLineTrue) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool first : {false, true}) {
    SCOPED_TRACE(first ? "the first size" : "a moved slider");
    EXPECT_EXIT(
        ([&] {
          // Every large block mapped on its own from the start, so that it
          // counts against the bound: else a worker's arena, grown by the
          // sizes before, may hold the encoding.
          mallopt(M_MMAP_THRESHOLD, 256 << 10);
          // An encoding takes tens of megabytes: more than a thread's stack or an
          // arena let go under the bound would leave room for.
          photo = NoisePhoto(4000, 3000, 6);
          const std::string at70 = line(UIImageJPEGRepresentation(photo, 0.7));
          MainTurns turns;
          auto screen = open(turns);
          screen->slider->endEvent(70);
          if (!waitFor([&] { return !ProgressHUD::isVisible(); })) _exit(10);
          if (screen->noticeLabel->text() != at70) _exit(11);
          auto again = std::make_shared<KVRCompressViewController>();
          again->setSourceImage(photo);
          if (!BoundAddressSpaceTo(8)) _exit(12);
          if (first) {
            again->loadViewIfNeeded();
            driver.runUntilIdle();
            _exit(again->noticeLabel->text() == line(NSData{}) ? 0 : 14);
          }
          screen->slider->endEvent(40);
          if (!waitFor([&] { return !ProgressHUD::isVisible(); })) _exit(13);
          _exit(screen->noticeLabel->text() == at70 ? 0 : 14);
        }()),
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
