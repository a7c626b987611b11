// kalmora_editartwork --out <folder>: draws the edit screen's named images
// into the folder (<name>@2x.png, @3x.png) and its clothing stickers into
// <folder>/Resource.bundle/StickerMaterrial/<name>_image.png.
#include "tools/artwork/Artwork.h"
#include "tools/editartwork/EditArtwork.h"

int main(int argc, char** argv) {
  return Artwork_main(argc, argv, [](const std::string& out) {
    return editartwork::writeStickers(out + "/Resource.bundle/StickerMaterrial");
  });
}
