/*
 * Reads the main screen's bounds afresh on each call, caching nothing.
 */
#include "app/foundation/UIScreen+Kalmora.h"

CGSize UIScreen_size() { return UIScreen::mainScreen()->bounds().size; }
float UIScreen_height() { return float(UIScreen_size().height); }
float UIScreen_width() { return float(UIScreen_size().width); }
