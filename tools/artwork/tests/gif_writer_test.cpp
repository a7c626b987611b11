// The GIF writer read back with giflib: the frames, their order, colours,
// timing and the loop block a viewer needs.
#include "tools/artwork/Artwork.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Four quadrants of their own colour per frame, so that a row or a channel
// out of place shows.
struct Quadrants {
  QRgb topLeft, topRight, bottomLeft, bottomRight;
};
// Indexed by the frame number, so the order here is the order expected in the file, and the length
// has to match the frame count given in quadrants().
const Quadrants kFrames[] = {
    {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 255)},
    {qRgb(0, 0, 0), qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(255, 0, 255)},
    {qRgb(128, 64, 0), qRgb(0, 128, 192), qRgb(64, 0, 128), qRgb(192, 192, 64)},
};

ArtworkAnimation quadrants() {
  // 4 × 2 points, three frames, 7 hundredths of a second each. At scale 2 the file is 8 × 4 pixels
  // and each quadrant 4 × 2.
  return ArtworkAnimation{"quadrants.gif", QSizeF(4, 2), 3, 7, [](QPainter& p, const QSizeF&, int frame) {
                            const Quadrants& q = kFrames[frame];
                            p.fillRect(QRectF(0, 0, 2, 1), QColor(q.topLeft));
                            p.fillRect(QRectF(2, 0, 2, 1), QColor(q.topRight));
                            p.fillRect(QRectF(0, 1, 2, 1), QColor(q.bottomLeft));
                            p.fillRect(QRectF(2, 1, 2, 1), QColor(q.bottomRight));
                          }};
}

// Owns a GIF read by giflib for the length of a test. gif is null when the file could not be
// opened or decoded, so callers assert on it before use.
struct GifReader {
  GifFileType* gif = nullptr;
  explicit GifReader(const std::string& path) {
    int error = 0;
    gif = DGifOpenFileName(path.c_str(), &error);
    // DGifSlurp reads every frame into SavedImages. On failure the handle is closed here, and the
    // null left behind keeps the destructor from closing it again.
    if (gif && DGifSlurp(gif) == GIF_ERROR) {
      DGifCloseFile(gif, &error);
      gif = nullptr;
    }
  }
  ~GifReader() {
    if (gif) DGifCloseFile(gif, nullptr);
  }
};

TEST(ArtworkGif, FramesReadBackInOrderWithTheirColoursAndDelay) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/quadrants.gif";
  ASSERT_TRUE(Artwork_writeGIF(quadrants(), path, 2));

  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_EQ(bytes.left(6), QByteArray("GIF89a"));
  // The application block: one sub-block of three bytes, id 1, count 0
  // (loop forever), then the block terminator.
  const qsizetype app = bytes.indexOf("NETSCAPE2.0");
  ASSERT_GE(app, 0);
  // The name is 11 bytes long, so its data starts at app + 11. The length 5 is passed because the
  // literal contains zero bytes, at which it would otherwise be cut.
  EXPECT_EQ(bytes.mid(app + 11, 5), QByteArray("\x03\x01\x00\x00\x00", 5));

  GifReader r(path);
  ASSERT_NE(r.gif, nullptr);
  EXPECT_EQ(r.gif->SWidth, 8);
  EXPECT_EQ(r.gif->SHeight, 4);
  ASSERT_EQ(r.gif->ImageCount, 3);
  for (int i = 0; i < r.gif->ImageCount; ++i) {
    SCOPED_TRACE(i);
    const SavedImage& image = r.gif->SavedImages[i];
    EXPECT_EQ(image.ImageDesc.Left, 0);
    EXPECT_EQ(image.ImageDesc.Top, 0);
    ASSERT_EQ(image.ImageDesc.Width, 8);
    ASSERT_EQ(image.ImageDesc.Height, 4);
    EXPECT_FALSE(image.ImageDesc.Interlace);
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : r.gif->SColorMap;
    ASSERT_NE(map, nullptr);

    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(r.gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 7);
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR) << "frames are opaque";

    const Quadrants& q = kFrames[i];
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) {
        const QRgb want = y < 2 ? (x < 4 ? q.topLeft : q.topRight) : (x < 4 ? q.bottomLeft : q.bottomRight);
        // Raster rows follow each other without padding: pixel (5, 1) is at 1 × 8 + 5 = 13 and
        // belongs to the top right quadrant.
        const int index = image.RasterBits[y * 8 + x];
        ASSERT_LT(index, map->ColorCount);
        // With steps of 8 per channel, 255 may come back as 248, which the tolerance of 8 allows.
        const GifColorType c = map->Colors[index];
        // The quantiser keeps five bits a channel.
        EXPECT_LE(std::abs(c.Red - qRed(want)), 8) << x << "," << y;
        EXPECT_LE(std::abs(c.Green - qGreen(want)), 8) << x << "," << y;
        EXPECT_LE(std::abs(c.Blue - qBlue(want)), 8) << x << "," << y;
      }
  }
}

TEST(ArtworkGif, AnUnwritablePathFails) {
  QTemporaryDir dir;
  // The temporary folder is new and empty, so the parent of q.gif does not exist; the writer has
  // to return false.
  EXPECT_FALSE(Artwork_writeGIF(quadrants(), dir.path().toStdString() + "/missing/folder/q.gif", 2));
}

TEST(ArtworkGif, TheShootingGuideShowsTheRightWayOnceThenThreeFaults) {
  const ArtworkAnimation* guide = nullptr;
  for (const auto& a : Artwork_animations())
    if (a.name == "unreceipt.gif") guide = &a;
  ASSERT_NE(guide, nullptr);
  EXPECT_EQ(guide->size, QSizeF(375, 340));
  EXPECT_EQ(guide->frames, 4);
  EXPECT_EQ(guide->delayCs, 120) << "1.2 s a frame";
  // The badge's middle, 44 points in from the top right: green for the
  // right way, red for each fault.
  const bool right[] = {true, false, false, false};
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    // The sample sits 15 points right of and below the centre, about 21.2 away: inside the disc of
    // radius 28 and beyond the cross, whose arm ends at about 19.1. The third frame's shadow
    // covers this half, but the badge is painted over it.
    const QColor badge = Artwork_renderFrame(*guide, f, 2).pixelColor(750 - 88 + 30, 88 + 30);
    if (right[f]) {
      EXPECT_GT(badge.green(), badge.red() + 60);
    } else {
      EXPECT_GT(badge.red(), badge.green() + 60);
    }
  }
}

TEST(ArtworkGif, WhatAFrameLeavesUndrawnIsWhite) {
  // The drawing does nothing, so the pixels show what the renderer put there first. Comparing them
  // with qRgb also requires full opacity.
  const ArtworkAnimation blank{"blank.gif", QSizeF(3, 2), 1, 5, [](QPainter&, const QSizeF&, int) {}};
  const QImage frame = Artwork_renderFrame(blank, 0, 2);
  ASSERT_EQ(frame.size(), QSize(6, 4));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(frame.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST(ArtworkGif, TheBundlesAnimationsAreWrittenAtTwiceTheirSize) {
  // The drawings' text needs an application.
  static int argc = 1;
  static char name[] = "artwork_tests";
  static char* argv[] = {name, nullptr};
  // These tests have no fixture, so the application is made here unless another suite in the
  // process already did.
  if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
  QTemporaryDir dir;
  ASSERT_TRUE(Artwork_writeAll(dir.path().toStdString()));
  // An empty registry would otherwise pass, as the loop below would check nothing.
  ASSERT_FALSE(Artwork_animations().empty());
  for (const auto& a : Artwork_animations()) {
    SCOPED_TRACE(a.name);
    GifReader r(dir.path().toStdString() + "/" + a.name);
    ASSERT_NE(r.gif, nullptr);
    EXPECT_EQ(r.gif->SWidth, int(a.size.width() * 2));
    EXPECT_EQ(r.gif->SHeight, int(a.size.height() * 2));
    EXPECT_EQ(r.gif->ImageCount, a.frames);
  }
}

}  // namespace
