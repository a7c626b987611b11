/*
 * Converts a touch's stored window positions to a view's coordinates and lists its gesture
 * recognisers.
 */
#include "platform/ui/UITouch.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

CGPoint UITouch::locationInView(const std::shared_ptr<UIView>& view) const {
  return view ? view->convertPointFromView(windowLocation_, nullptr) : windowLocation_;
}

CGPoint UITouch::previousLocationInView(const std::shared_ptr<UIView>& view) const {
  return view ? view->convertPointFromView(previousWindowLocation_, nullptr) : previousWindowLocation_;
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UITouch::gestureRecognizers() const {
  std::vector<std::shared_ptr<UIGestureRecognizer>> out;
  // The entries are weak: recognisers already gone are skipped, so the result may be shorter than
  // the stored list.
  for (auto& w : recognizers_)
    if (auto g = w.lock()) out.push_back(g);
  return out;
}
