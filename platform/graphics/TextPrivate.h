// Internal: fonts and text layout on Qt.
#pragma once

#include "platform/graphics/UIFont.h"

#include <QFont>
#include <QImage>

namespace gfx {
// Makes sure a QGuiApplication exists (fonts need one).
void ensureGui();
QFont qfont(const UIFont& font);
// A 72-dpi device, so that one point is one unit.
QPaintDevice* metricsDevice();
// Marks an image as 72 dpi (call while the image is not shared).
void setPointDensity(QImage& img);
}  // namespace gfx
