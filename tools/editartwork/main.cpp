// kalmora_editartwork --out <folder>: draws the edit screen's named images
// into the folder (<name>@2x.png, @3x.png) and its clothing stickers into
// <folder>/Resource.bundle/StickerMaterrial/<name>_image.png.
#include "tools/artwork/Artwork.h"
#include "tools/editartwork/EditArtwork.h"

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
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (!Artwork_writeAll(out)) return 1;
  return editartwork::writeStickers(out + "/Resource.bundle/StickerMaterrial") ? 0 : 1;
}
