// Navigation-stack edits.
//
//   hPopToViewControllerOfClass(nav, UIViewController_class<KVRHomeViewController>(), true);
//   replaceTopViewController(nav, detail, false);
#pragma once

#include "platform/ui/UINavigationController.h"

#include <functional>
#include <memory>

// A class of controllers: whether a controller is an instance of it or of a
// subclass. An empty one is nil.
using UIViewControllerClass = std::function<bool(const UIViewController&)>;
template <class T>
UIViewControllerClass UIViewController_class() {
  return [](const UIViewController& vc) { return dynamic_cast<const T*>(&vc) != nullptr; };
}

// Pops to the lowest controller of the class; false when none matches or the class is nil.
bool hPopToViewControllerOfClass(const std::shared_ptr<UINavigationController>& nav, const UIViewControllerClass& cls,
                                 bool animated);
// The top controller replaced by `vc`; an empty stack stays empty.
void replaceTopViewController(const std::shared_ptr<UINavigationController>& nav,
                              const std::shared_ptr<UIViewController>& vc, bool animated);
void hReplaceTopViewController(const std::shared_ptr<UINavigationController>& nav,
                               const std::shared_ptr<UIViewController>& vc, bool animated);
