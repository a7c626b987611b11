// The edit screen's line icons, pixel by pixel: where each
// stroke lies, how wide it is and which ink it has.
#include "tools/artwork/tests/InkMap.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(EditIconInk, EachIconIsDrawnAsItsMap) {
  static int argc = 1;
  static char name[] = "editartwork_tests";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  inkmap::expectMaps(KALMORA_EDIT_INK_MAPS, 45 * 45);
}

}  // namespace
