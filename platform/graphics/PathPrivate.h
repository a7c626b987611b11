// Internal: paths on Qt.
#pragma once

#include "platform/graphics/CGPath.h"

#include <QPainterPath>

namespace gfx {
QPainterPath toQPainterPath(const CGPath& path, bool eoFill);
CGPath transformed(const CGPath& path, const CGAffineTransform& m);
}  // namespace gfx
