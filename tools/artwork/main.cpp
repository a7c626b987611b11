// kalmora_artwork --out <folder>: draws every registered image into the folder.
#include "tools/artwork/Artwork.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) out = argv[++i];
  if (out.empty()) {
    std::fprintf(stderr, "usage: %s --out <folder>\n", argv[0]);
    return 2;
  }
  // Text needs a font database, which needs an application; no display is.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  return Artwork_writeAll(out) ? 0 : 1;
}
