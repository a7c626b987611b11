// Fingers on the screen: the display's mouse and the test driver both turn
// their input into touch events through this (and wheel turns into scrolls).
//
//   UIEventInjector fingers;
//   fingers.begin({{100, 200}});     // screen points
//   fingers.move({{140, 200}});
//   fingers.end();
//
// Each call is one event for all fingers. A touch goes to the frontmost
// visible window whose hit test finds a view; a touch that begins within
// 0.35 s and 45 points of the last tap counts one more tap.
#pragma once

#include "platform/ui/UIResponder.h"

#include <memory>
#include <vector>

class UIWindow;

// Points a scroll view moves for one notch of a mouse wheel.
inline constexpr CGFloat UIWheelNotchPoints = 40;

class UIEventInjector {
 public:
  // A wheel turn at a screen point (points, positive y towards the start of
  // the content): the innermost scroll view there that can move that way
  // scrolls. False when none could.
  static bool wheel(CGPoint screenPoint, CGVector points);

  void begin(const std::vector<CGPoint>& screenPoints);
  void move(const std::vector<CGPoint>& screenPoints);
  void end();
  void cancel();
  bool isDown() const { return !touches_.empty(); }

 private:
  void send(UITouchPhase phase, const std::vector<CGPoint>* points);
  UITouchSet touches_;
  std::shared_ptr<UIWindow> window_;
};
