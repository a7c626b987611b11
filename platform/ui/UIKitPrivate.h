// Internal: hooks between the views, the windows and the display.
#pragma once

#include "platform/graphics/CGGeometry.h"

#include <functional>
#include <memory>
#include <vector>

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

// The open spans of the rectangles meet on both axes: what the table and
// collection views count as on screen.
inline bool overlaps(CGRect a, CGRect b) {
  return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
         a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

// Reuse pools of the table and collection views: the last view put back
// comes out first, prepared for its next use; nil when the pool is empty.
template <class V>
std::shared_ptr<V> takeFromPool(std::vector<std::shared_ptr<V>>& pool) {
  if (pool.empty()) return nullptr;
  auto v = std::move(pool.back());
  pool.pop_back();
  v->prepareForReuse();
  return v;
}

}  // namespace uikit
