// The edit screen's line icons and suit cards, pixel by pixel: where each
// stroke or part lies, how wide it is and which ink it has.
#include "tools/artwork/tests/InkMap.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(EditIconInk, EachIconIsDrawnAsItsMap) {
  static int argc = 1;
  static char name[] = "editartwork_tests";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  // (The clothing stickers' round icons have tests of their own.)
  inkmap::expectMaps(KALMORA_EDIT_INK_MAPS, [](const ArtworkImage& image) {
    return image.name.size() < 5 || image.name.compare(image.name.size() - 5, 5, "_icon") != 0;
  });
}

}  // namespace
