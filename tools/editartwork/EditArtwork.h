// The edit screen's pictures: its line icons and suit cards (named images,
// registered with tools/artwork's registry) and the clothing stickers, each
// a picture laid over the photo's body and a round panel icon.
#pragma once

#include <QPainter>
#include <QSizeF>

#include <string>
#include <vector>

namespace editartwork {

enum class Neck { shirtCollar, vNeck, roundNeck, polo, mandarin };
enum class Front { none, tie, bowTie, buttons, scarf };

// One garment of the clothing panel.
struct Garment {
  std::string name;   // "male_1" …
  QColor body;        // jacket, dress or shirt
  QColor inner;       // the shirt under a jacket (transparent: none)
  Neck neck;
  Front front;
  QColor accent;      // tie, bow or scarf
  bool lapels;        // a jacket with lapels over the inner shirt
};

// The sixteen garments in the panel's order.
const std::vector<Garment>& garments();

// The picture laid over the photo: shoulders and chest filling the width,
// the neck opening at the top centre transparent.
void drawGarment(QPainter& p, const QSizeF& size, const Garment& g);

// The sticker picture's size in points (its PNG is written at 2x).
inline QSizeF stickerSize() { return {330, 200}; }

// Writes every sticker as <folder>/<name>_image.png; false and a message on
// stderr when one fails.
bool writeStickers(const std::string& folder);

}  // namespace editartwork
