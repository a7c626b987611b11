// Writes the makeup materials into the given bundle folder.
#include <cstdio>
#include <string>

#include "tools/makeupmaterials/MakeupMaterials.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Materrial.bundle folder>\n", argv[0]);
    return 2;
  }
  std::string error;
  if (!makeupmaterials::writeBundle(argv[1], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
