// An icon as text: one character per pixel at 2x, blank where the pixel is
// transparent, '.' where it is faint (an edge's fringe, a soft shadow),
// otherwise the letter of the nearest known ink. A stroke
// that goes missing, moves by a pixel, thickens or changes colour changes the
// map, and a failure shows the drawn map beside the expected one.
#pragma once

#include "tools/artwork/Artwork.h"

#include <QColor>
#include <QImage>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace inkmap {

struct Ink {
  char letter;
  QRgb colour;
};

// The inks the drawings use; '?' marks a pixel far from all of them (a
// blend along the edge between two inks, or a gradient).
inline const std::vector<Ink>& inks() {
  static const std::vector<Ink> all = {
      {'#', qRgb(0x27, 0x27, 0x27)}, {'k', qRgb(0, 0, 0)},          {'y', qRgb(0xF9, 0xD4, 0x36)},
      {'h', qRgb(0xF0, 0xBC, 0x00)}, {'w', qRgb(0xFF, 0xFF, 0xFF)}, {'b', qRgb(0x43, 0x8E, 0xDB)},
      {'r', qRgb(0xAB, 0x02, 0x0B)}, {'p', qRgb(0xD6, 0x3A, 0x5A)}, {'g', qRgb(0xBB, 0xBB, 0xBB)},
      {'G', qRgb(0xB0, 0xB0, 0xB0)}, {'m', qRgb(0x77, 0x77, 0x77)}, {'s', qRgb(0x3A, 0x3A, 0x3A)},
      {'e', qRgb(0xEE, 0xEE, 0xEE)}, {'a', qRgb(0x9A, 0x9A, 0x9A)}, {'n', qRgb(0x55, 0x55, 0x55)},
      // the suit cards' portrait: skin, hair, eyes, brows, lips, backgrounds
      {'S', qRgb(0xF6, 0xD8, 0xC4)}, {'H', qRgb(0x3A, 0x2A, 0x22)}, {'E', qRgb(0x2A, 0x1C, 0x16)},
      {'B', qRgb(0x4A, 0x32, 0x28)}, {'L', qRgb(0xD8, 0x8C, 0x84)}, {'R', qRgb(236, 36, 36)},
      {'1', qRgb(0xFC, 0xEE, 0xE6)}, {'2', qRgb(0xFC, 0xF0, 0xE4)}, {'3', qRgb(0xEF, 0xE8, 0xF6)},
  };
  return all;
}

inline char letter(QRgb premultiplied) {
  const int a = qAlpha(premultiplied);
  if (a == 0) return ' ';
  if (a < 128) return '.';
  const QRgb c = qUnpremultiply(premultiplied);
  int best = 1 << 30;
  char found = '?';
  for (const Ink& ink : inks()) {
    const int dr = qRed(c) - qRed(ink.colour), dg = qGreen(c) - qGreen(ink.colour), db = qBlue(c) - qBlue(ink.colour);
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) best = d, found = ink.letter;
  }
  return best <= 24 * 24 ? found : '?';
}

inline std::vector<std::string> draw(const QImage& img) {
  std::vector<std::string> rows;
  for (int y = 0; y < img.height(); ++y) {
    std::string row;
    for (int x = 0; x < img.width(); ++x) row += letter(img.pixel(x, y));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

struct Map {
  std::string size;  // "48x48": the image's pixels, which blank rows and columns do not show
  std::vector<std::string> rows;
};

inline std::string sizeOf(const QImage& img) {
  return std::to_string(img.width()) + "x" + std::to_string(img.height());
}

// A file of maps: "= name WxH" on a line of its own, then one line per row,
// each row between '|' marks (trailing blanks dropped).
inline std::map<std::string, Map> read(const std::string& path) {
  std::map<std::string, Map> maps;
  std::ifstream in(path);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("= ", 0) == 0) {
      const size_t space = line.rfind(' ');
      name = line.substr(2, space - 2);
      maps[name].size = line.substr(space + 1);
    } else if (!name.empty() && line.size() >= 2 && line.front() == '|' && line.back() == '|') {
      std::string row = line.substr(1, line.size() - 2);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      maps[name].rows.push_back(row);
    }
  }
  return maps;
}

inline std::string text(const std::string& name, const std::string& size, const std::vector<std::string>& rows) {
  std::ostringstream out;
  out << "= " << name << " " << size << "\n";
  for (const auto& r : rows) out << "|" << r << "|\n";
  return out.str();
}

// Pixels that differ between two maps (rows of unequal count or length count as blanks).
inline int differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  int n = 0;
  for (size_t y = 0; y < std::max(a.size(), b.size()); ++y) {
    const std::string ra = y < a.size() ? a[y] : "", rb = y < b.size() ? b[y] : "";
    for (size_t x = 0; x < std::max(ra.size(), rb.size()); ++x)
      n += (x < ra.size() ? ra[x] : ' ') != (x < rb.size() ? rb[x] : ' ');
  }
  return n;
}

}  // namespace inkmap

#include <gtest/gtest.h>

#include <cstdlib>

namespace inkmap {

// Every image `chosen` picks is drawn as its map in `path`. With
// KALMORA_INK_MAPS_OUT set, the drawn maps are also written there (to look
// at, or to take in after a deliberate change of a drawing).
inline void expectMaps(const std::string& path, const std::function<bool(const ArtworkImage&)>& chosen) {
  const auto expected = read(path);
  std::ofstream out;
  if (const char* o = std::getenv("KALMORA_INK_MAPS_OUT")) out.open(o);
  for (const ArtworkImage& image : Artwork_images()) {
    if (!chosen(image)) continue;
    SCOPED_TRACE(image.name);
    const QImage img = Artwork_render(image, 2);
    const auto drawn = draw(img);
    if (out) out << text(image.name, sizeOf(img), drawn);
    const auto it = expected.find(image.name);
    if (it == expected.end()) {
      ADD_FAILURE() << "no map; drawn:\n" << text(image.name, sizeOf(img), drawn);
      continue;
    }
    EXPECT_EQ(sizeOf(img), it->second.size);
    const int d = differences(it->second.rows, drawn);
    EXPECT_EQ(d, 0) << "pixels differ; drawn:\n" << text(image.name, sizeOf(img), drawn) << "expected:\n"
                    << text(image.name, it->second.size, it->second.rows);
  }
}

}  // namespace inkmap
