// The display window that UIApplicationMain shows, for tests that feed it
// Qt events (mouse, wheel, keys, input-method text) as a person would.
//
//   auto w = UIDisplay_makeWindow();
//   QInputMethodEvent ime; ime.setCommitString(QStringLiteral("证件照"));
//   QCoreApplication::sendEvent(w.get(), &ime);   // typed into the first responder
#pragma once

#include <memory>

class QWindow;

std::unique_ptr<QWindow> UIDisplay_makeWindow();

// Window points a screen point for the window as it opens (no
// KALMORA_WINDOW_ZOOM): the screen's pixels one for one on the monitor
// (scale / the monitor's device pixel ratio) where that fits its available
// area in points, else the largest zoom that fits the area less room for a
// title bar. An empty area fits anything.
double UIDisplay_openingZoom(double width, double height, double scale, double devicePixelRatio, int areaWidth,
                             int areaHeight);

// Tests: windows made after this open fitted to a monitor area of this many
// points, even offscreen (where by default nothing is fitted); 0 x 0 goes
// back to the monitor's own.
void UIDisplay_setMonitorAreaForTests(int width, int height);
