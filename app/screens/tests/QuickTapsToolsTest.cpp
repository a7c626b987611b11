// An impatient user on the tool screens: "保存" tapped twice before the
// first save has answered.
#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/tests/CaptureFixture.h"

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

}  // namespace
