/*
 * Compares a drawn image with a stored golden PNG, tolerating scattered small differences but not
 * a cluster of them. matches first rewrites the golden if the environment asks, then brings both
 * pictures to ARGB32, counts differing pixels a tile and judges each tile by its share. On a
 * failing tile it saves the picture and a marked copy to outputDir() and describes the worst tile
 * in the message.
 */
#include "platform/graphics/testing/GoldenImage.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Going through PNG gives the image the same form as a golden read from disk: stored pixels,
// without orientation. Failure gives a null QImage, which matches tests for.
QImage toQImage(const std::shared_ptr<UIImage>& image) {
  NSData png = UIImagePNGRepresentation(image);
  if (png.empty()) return {};
  return QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
}

// The largest single difference, not a sum: (10, 20, 30) against (12, 50, 30) at equal alpha is
// 30.
int channelDistance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                   std::abs(qAlpha(a) - qAlpha(b))});
}

std::string outputDir() {
#ifdef KALMORA_BUILD_DIR
  std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output" / "golden";
#else
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kalmora-golden";
#endif
  std::error_code ec;
  // With ec given, a folder that can't be made raises no exception here.
  std::filesystem::create_directories(dir, ec);
  return dir.string();
}

}  // namespace

bool GoldenImage::writePNG(const std::shared_ptr<UIImage>& image, const std::string& path) {
  NSData png = UIImagePNGRepresentation(image);
  if (png.empty()) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose stands first so that the file is closed after a short write too; its result counts
  // because buffered bytes may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

bool GoldenImage::matches(const std::shared_ptr<UIImage>& image, const std::string& golden, std::string* why,
                          const GoldenTolerance& tol) {
  auto fail = [&](const std::string& m) {
    if (why) *why = m;
    return false;
  };
  if (!image) return fail("no image");
  const char* update = std::getenv("KALMORA_UPDATE_GOLDEN");
  // The comparison still runs after an update, against the file just written.
  if (update && std::string(update) == "1" && !writePNG(image, golden)) return fail("cannot write " + golden);
  QImage got = toQImage(image);
  if (got.isNull()) return fail("no image");
  QImage want(QString::fromStdString(golden));
  if (want.isNull()) return fail("no golden image at " + golden + " (set KALMORA_UPDATE_GOLDEN=1 to write it)");
  want = want.convertToFormat(QImage::Format_ARGB32);
  // The loops below index both pictures by got's size, so the sizes must be equal from here on.
  if (got.size() != want.size())
    return fail("size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) + " differs from golden " +
                std::to_string(want.width()) + "x" + std::to_string(want.height()));

  const int tile = std::max(1, int(std::lround(tol.tilePoints * std::max(1.0, image->scale()))));
  // Rounds up so that a remainder gets its own tile: 100 pixels in tiles of 32 make 4 columns, the
  // last 4 pixels wide.
  const int cols = (got.width() + tile - 1) / tile, rows = (got.height() + tile - 1) / tile;
  std::vector<int> bad(size_t(cols) * size_t(rows), 0);
  int worstPixel = 0;
  for (int y = 0; y < got.height(); ++y) {
    auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
    auto* b = reinterpret_cast<const QRgb*>(want.constScanLine(y));
    for (int x = 0; x < got.width(); ++x) {
      const int d = channelDistance(a[x], b[x]);
      worstPixel = std::max(worstPixel, d);
      if (d > tol.channel) ++bad[size_t(y / tile) * size_t(cols) + size_t(x / tile)];
    }
  }
  // Edge tiles are smaller: their budget follows their own area.
  int failing = 0, worstTile = -1;
  double worstShare = 0;
  std::vector<bool> failed(bad.size(), false);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const size_t i = size_t(r) * size_t(cols) + size_t(c);
      const int w = std::min(tile, got.width() - c * tile), h = std::min(tile, got.height() - r * tile);
      const double share = double(bad[i]) / double(w * h);
      // At the default 0.01 a full 32 × 32 tile passes with 10 differing pixels and fails with 11;
      // an edge tile of 4 × 32 fails with 2.
      if (share > tol.tileFraction) {
        failed[i] = true;
        ++failing;
      }
      if (share > worstShare) {
        worstShare = share;
        worstTile = int(i);
      }
    }
  if (!failing) return true;

  // Keep what was drawn and where it differs, to look at.
  const std::string base = std::filesystem::path(golden).stem().string();
  const std::string dir = outputDir();
  const std::string actualPath = dir + "/" + base + ".actual.png";
  got.save(QString::fromStdString(actualPath));
  QImage diff = got.copy();
  {
    // The painter's block ends before diff is saved, so painting is finished by then.
    QPainter p(&diff);
    p.setPen(QPen(QColor(255, 0, 255), 2));
    for (size_t i = 0; i < failed.size(); ++i)
      if (failed[i]) p.drawRect(int(i % size_t(cols)) * tile, int(i / size_t(cols)) * tile, tile - 1, tile - 1);
  }
  diff.save(QString::fromStdString(dir + "/" + base + ".diff.png"));
  const double scale = std::max(1.0, image->scale());
  // Relies on a failing tile having a share above 0, which holds for a tileFraction of 0 or more;
  // worstTile is then set.
  const int wc = worstTile % cols, wr = worstTile / cols;
  char msg[256];
  std::snprintf(msg, sizeof msg,
                "%d of %d tiles differ; worst at point (%.0f, %.0f) with %.1f%% of its pixels beyond %d "
                "(budget %.1f%%); worst pixel %d; see ",
                failing, cols * rows, wc * tile / scale, wr * tile / scale, worstShare * 100, tol.channel,
                tol.tileFraction * 100, worstPixel);
  // The path is joined on outside msg, so its length isn't bound by the 256 characters.
  return fail(msg + actualPath);
}
