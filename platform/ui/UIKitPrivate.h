// Internal: hooks between the views, the windows and the display.
#pragma once

#include <functional>

class UIView;

namespace uikit {

// Something changed on screen or needs layout: run a layout and display
// pass on the main queue soon (once per turn).
void scheduleDisplay();
// Called after each scheduled layout pass (the display repaints).
void setDisplayHook(std::function<void()> hook);
// Runs the layout pass of every window now.
void layoutAllWindows();
// The view was removed from the tree: recognisers and touches let go of it.
void viewDidLeaveWindow(UIView* view);

}  // namespace uikit
