// The main screen's size (class members of the screen).
#pragma once

#include "platform/ui/UIWindow.h"

CGSize UIScreen_size();
// Single precision, as the app reads them.
float UIScreen_height();
float UIScreen_width();
