// A small screen of the app's kind: a title, a spec card with a rounded
// shadowed body, a gradient swatch, a dashed frame, a masked view, a
// segmented control and a button, all in Chinese.
#pragma once

#include "platform/ui/UIView.h"

void ComposedScreen_build(const UIView::Ref& root);
