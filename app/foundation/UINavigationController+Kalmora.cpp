/*
 * Edits a navigation stack, either popping back to the first controller that a class predicate
 * accepts or swapping the top one. A null navigation controller is left alone by both.
 */
#include "app/foundation/UINavigationController+Kalmora.h"

bool hPopToViewControllerOfClass(const std::shared_ptr<UINavigationController>& nav, const UIViewControllerClass& cls,
                                 bool animated) {
  if (!nav || !cls) return false;
  for (const auto& vc : nav->viewControllers()) {
    if (vc && cls(*vc)) {
      // A match already on top also returns true. Returning at once keeps the loop off a stack
      // that has just changed.
      nav->popToViewController(vc, animated);
      return true;
    }
  }
  return false;
}

void replaceTopViewController(const std::shared_ptr<UINavigationController>& nav,
                              const std::shared_ptr<UIViewController>& vc, bool animated) {
  if (!nav) return;
  // Edits a copy, which takes effect only through setViewControllers.
  auto stack = nav->viewControllers();
  if (!stack.empty()) {
    stack.pop_back();
    stack.push_back(vc);
  }
  nav->setViewControllers(stack, animated);
}

void hReplaceTopViewController(const std::shared_ptr<UINavigationController>& nav,
                               const std::shared_ptr<UIViewController>& vc, bool animated) {
  replaceTopViewController(nav, vc, animated);
}
