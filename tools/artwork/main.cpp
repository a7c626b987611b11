// kalmora_artwork --out <folder>: draws every registered image into the folder.
#include "tools/artwork/Artwork.h"

int main(int argc, char** argv) { return Artwork_main(argc, argv); }
