#pragma once
// Driving the edit screen with the test driver, for its own tests and the
// program's road test.
#include "app/edit/KVREditToolBar.h"
#include "platform/ui/testing/UITestDriver.h"

#include <memory>

// Taps a main-bar function (or a panel's button) and waits out the slide.
inline void EditDriving_open(UITestDriver& driver, const std::shared_ptr<UIButton>& button) {
  driver.tap(button);
  driver.advance(0.5);
}

// Drags the slider's thumb from where it is to a value between its minimum
// and maximum; the end snaps to a whole number.
inline void EditDriving_slideTo(UITestDriver& driver, const std::shared_ptr<SorrelEditUniversalSlider>& s,
                                double value) {
  const auto& track = s->mSliderView();
  const CGRect t = track->convertRectToView(track->bounds(), nullptr);
  const double span = s->maximumValue() - s->minimumValue();
  const double from = t.origin.x + t.size.width * (s->value() - s->minimumValue()) / span;
  const double to = t.origin.x + t.size.width * (value - s->minimumValue()) / span;
  const double y = CGRectGetMidY(t);
  driver.drag({{from, y}, {(from + to) / 2, y}, {to, y}}, 0.5);
}
