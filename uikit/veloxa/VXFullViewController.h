// Base screens that only fix how they are presented: full screen, or over
// full screen so that the presenting screen stays visible underneath.
#pragma once

#include "uikit/veloxa/VXViewController.h"

class VXFullViewController : public VXViewController {
 public:
  VXFullViewController() { setModalPresentationStyle(UIModalPresentationFullScreen); }
};

class VXOverFullViewController : public VXViewController {
 public:
  VXOverFullViewController() { setModalPresentationStyle(UIModalPresentationOverFullScreen); }
};
