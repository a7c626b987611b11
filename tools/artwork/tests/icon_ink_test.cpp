// The shell's, camera's and tools' icons, pixel by pixel: where each stroke
// lies, how wide it is and which ink it has.
#include "tools/artwork/tests/InkMap.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(IconInk, EachIconIsDrawnAsItsMap) {
  static int argc = 1;
  static char name[] = "artwork_tests";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  inkmap::expectMaps(KALMORA_SHELL_INK_MAPS,
                     [](const ArtworkImage& image) { return image.size.width() * image.size.height() <= 80 * 80; });
}

}  // namespace
