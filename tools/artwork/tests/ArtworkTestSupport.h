// Lookups shared by the drawing programs' tests.
#pragma once

#include "tools/artwork/Artwork.h"

#include <string>

inline const ArtworkImage* find(const std::string& name) {
  for (const auto& i : Artwork_images())
    if (i.name == name) return &i;
  return nullptr;
}

// Fraction of pixels with some opacity.
inline double coverage(const QImage& img) {
  long covered = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) covered += qAlpha(img.pixel(x, y)) > 0;
  return double(covered) / (img.width() * img.height());
}
