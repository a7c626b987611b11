// Images drawn in code at build time. Each drawing registers itself with a
// name and a size in points; the program writes <name>@2x.png and
// <name>@3x.png into the main bundle of the build tree, where
// UIImage::imageNamed finds them.
//
//   // tools/artwork/images/home.cpp
//   #include "tools/artwork/Artwork.h"
//   ARTWORK(home_tab, "tab_home", 24, 24) {   // identifier, image name, width, height in points
//     p.setPen(QPen(QColor("#272727"), 1.5));
//     p.drawRoundedRect(QRectF(3, 8, 18, 13), 2, 2);
//   }
//
// The painter arrives scaled to points, antialiased, over a transparent
// image; `size` is the image's size in points. A name may hold folders
// ("Tabs/home"); the same name twice is refused when the program starts.
#pragma once

#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <functional>
#include <string>
#include <vector>

struct ArtworkImage {
  std::string name;
  QSizeF size;
  std::function<void(QPainter& p, const QSizeF& size)> draw;
};

// Adds an image (called from the static initialiser ARTWORK writes).
bool Artwork_register(ArtworkImage image);
const std::vector<ArtworkImage>& Artwork_images();
// Names registered more than once.
const std::vector<std::string>& Artwork_duplicates();
// The image at a scale: (width × scale) × (height × scale) pixels, ARGB premultiplied.
QImage Artwork_render(const ArtworkImage& image, int scale);
// Writes every image at 2x and 3x under `folder`; false and a message on stderr when one fails.
bool Artwork_writeAll(const std::string& folder);
// A drawing program's main: `--out <folder>`, writes every image there and
// then runs `more` on the folder (when given); 0 when all was written.
int Artwork_main(int argc, char** argv, const std::function<bool(const std::string&)>& more = {});

// Animated pictures, written as GIF files (<name> holds the extension,
// "unreceipt.gif") at 2x: `frame` counts from 0, each shows `delayCs`
// hundredths of a second, and the animation loops forever. Frames are opaque.
struct ArtworkAnimation {
  std::string name;
  QSizeF size;
  int frames;
  int delayCs;
  std::function<void(QPainter& p, const QSizeF& size, int frame)> draw;
};
bool Artwork_registerAnimation(ArtworkAnimation animation);
const std::vector<ArtworkAnimation>& Artwork_animations();
QImage Artwork_renderFrame(const ArtworkAnimation& animation, int frame, int scale);
// Writes the frames with giflib, each with its own 256-colour palette.
bool Artwork_writeGIF(const ArtworkAnimation& animation, const std::string& path, int scale);

// Colours the drawings share with the app.
namespace artwork {
inline const QColor kTheme{0xF9, 0xD4, 0x36};      // the app's theme colour
inline const QColor kHighlight{0xF0, 0xBC, 0x00};  // the slider's reached mark
inline const QColor kDarkText{0x27, 0x27, 0x27};
}  // namespace artwork

#define ARTWORK(id, name, width, height)                                                         \
  static void artwork_draw_##id(QPainter& p, const QSizeF& size);                                \
  [[maybe_unused]] static const bool artwork_registered_##id =                                   \
      Artwork_register(ArtworkImage{name, QSizeF(width, height), artwork_draw_##id});            \
  static void artwork_draw_##id(QPainter& p, [[maybe_unused]] const QSizeF& size)

#define ARTWORK_ANIMATION(id, name, width, height, frames, delayCs)                               \
  static void artwork_frame_##id(QPainter& p, const QSizeF& size, int frame);                     \
  [[maybe_unused]] static const bool artwork_registered_##id = Artwork_registerAnimation(         \
      ArtworkAnimation{name, QSizeF(width, height), frames, delayCs, artwork_frame_##id});         \
  static void artwork_frame_##id(QPainter& p, [[maybe_unused]] const QSizeF& size, [[maybe_unused]] int frame)
