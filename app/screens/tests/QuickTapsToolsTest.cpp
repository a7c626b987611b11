// An impatient user on the tool screens: "保存" tapped twice before the
// first save has answered, and the custom size sheet's "确 定" tapped while
// the sheet is still sliding in.
#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/KVRCropCustomViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "platform/services/BottomSheet.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class QuickTaps : public CaptureTest {};

// Two taps on "保存" in one turn of the main queue (a double click): one
// picture in the library, one "保存成功"; a tap after the answer saves again.
TEST_F(QuickTaps, SaveTappedTwiceSavesOnce) {
  auto person = solid({300, 400}, UIColor::redColor());
  struct Case {
    const char* what;
    std::function<std::shared_ptr<UIButton>()> open;
  } cases[] = {
      {"crop",
       [&] {
         auto s = std::make_shared<CropViewController>();
         push(s);
         driver.advance(0.5);  // the first catalogue size is chosen
         s->imgView->setImage(person);
         s->imgView->setFrame(s->converView->cropRect);
         return s->saveBtn;
       }},
      {"compress",
       [&] {
         auto s = std::make_shared<KVRCompressViewController>();
         s->setSourceImage(person);
         push(s);
         driver.advance(0.5);
         return s->doneBtn;
       }},
      {"background",
       [&] {
         auto s = std::make_shared<BGColorViewController>();
         s->setSourceImage(person);
         push(s);
         driver.advance(0.5);
         return s->doneBtn;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto button = c.open();
    ASSERT_NE(button, nullptr);
    const size_t before = libraryFiles().size();
    // The driver's tap waits for what it started; a double click does not.
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    driver.runUntilIdle();
    driver.advance(1);
    driver.runUntilIdle();
    EXPECT_EQ(libraryFiles().size(), before + 1);
    driver.tap(button);
    driver.runUntilIdle();
    driver.advance(1);
    driver.runUntilIdle();
    EXPECT_EQ(libraryFiles().size(), before + 2) << "a later tap saves again";
    hideAllToasts(window);
  }
}

// A save refused before it starts (no photo yet, nothing to encode) leaves
// "保存" free: the tap once the photo is there saves.
TEST_F(QuickTaps, ASaveRefusedBeforeItStartsLeavesTheNextOneFree) {
  auto person = solid({300, 400}, UIColor::redColor());
  struct Case {
    const char* what;
    // Opens the screen without its photo; gives `photo` what puts it there.
    std::function<std::shared_ptr<UIButton>(std::function<void()>* photo)> open;
  } cases[] = {
      {"crop, no photo yet",
       [&](std::function<void()>* photo) {
         auto s = std::make_shared<CropViewController>();
         push(s);
         driver.advance(0.5);  // the first catalogue size is chosen
         *photo = [s, person] {
           s->imgView->setImage(person);
           s->imgView->setFrame(s->converView->cropRect);
         };
         return s->saveBtn;
       }},
      {"compress, nothing to encode",
       [&](std::function<void()>* photo) {
         auto s = std::make_shared<KVRCompressViewController>();
         s->setSourceImage(person);
         push(s);
         driver.advance(0.5);
         s->setSourceImage(nullptr);
         *photo = [s, person] { s->setSourceImage(person); };
         return s->doneBtn;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::function<void()> photo;
    auto button = c.open(&photo);
    ASSERT_NE(button, nullptr);
    const size_t before = libraryFiles().size();
    driver.tap(button);
    driver.runUntilIdle();
    driver.advance(1);
    EXPECT_EQ(libraryFiles().size(), before);
    hideAllToasts(window);
    photo();
    driver.tap(button);
    driver.runUntilIdle();
    driver.advance(1);
    driver.runUntilIdle();
    EXPECT_EQ(libraryFiles().size(), before + 1) << "the refusal kept the next save from starting";
    hideAllToasts(window);
  }
}

// "确 定" while the sheet slides in: the sheet cannot go yet, so the size is
// not taken either; once it rests, one tap gives one answer and closes it.
TEST_F(QuickTaps, CustomSizeConfirmedWhileTheSheetSlidesIn) {
  auto host = show(std::make_shared<KVRBaseViewController>());
  auto sheet = std::make_shared<KVRCropCustomViewController>();
  int answers = 0;
  sheet->handle = [&](int64_t, int64_t) { ++answers; };
  BottomSheet_present(host, sheet, nullptr, CGRectZero, KVRCropCustomViewController::sheetOptions());
  driver.runUntilIdle();
  sheet->widthPXText->setText("600");
  sheet->heightPXText->setText("800");
  sheet->confirm();
  driver.runUntilIdle();
  EXPECT_EQ(answers, 0) << "the sheet stays, so no answer yet";
  driver.advance(0.5);
  EXPECT_NE(host->presentedViewController(), nullptr);
  sheet->confirm();
  driver.advance(0.5);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(host->presentedViewController(), nullptr);
}

}  // namespace
