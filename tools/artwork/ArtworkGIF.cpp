// Animated artwork as GIF files, with giflib.
#include "tools/artwork/Artwork.h"

#include <gif_lib.h>

#include <cstdio>
#include <vector>

namespace {
// Closes the file on the early returns. The pointer is null when opening failed or after the
// explicit close at the end, and then there is nothing left to do.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    if (gif) EGifCloseFile(gif, nullptr);
  }
};
}  // namespace

bool Artwork_writeGIF(const ArtworkAnimation& animation, const std::string& path, int scale) {
  int error = 0;
  GifCloser out{EGifOpenFileName(path.c_str(), false, &error)};
  if (!out.gif) {
    std::fprintf(stderr, "artwork: %s: %s\n", path.c_str(), GifErrorString(error));
    return false;
  }
  EGifSetGifVersion(out.gif, true);
  // This must stay the same rounding as in Artwork_renderFrame, since the loops below read w × h
  // pixels straight from the rendered frame.
  const int w = int(animation.size.width() * scale + 0.5), h = int(animation.size.height() * scale + 0.5);
  if (EGifPutScreenDesc(out.gif, w, h, 8, 0, nullptr) == GIF_ERROR) return false;
  // Loop forever (the NETSCAPE2.0 application block, count 0).
  static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType loop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(out.gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(out.gif, sizeof app, app) == GIF_ERROR ||
      EGifPutExtensionBlock(out.gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(out.gif) == GIF_ERROR)
    return false;

  const size_t n = size_t(w) * size_t(h);
  // The quantizer takes red, green and blue as separate planes and gives one palette index per
  // pixel. The buffers are reused for each frame.
  std::vector<GifByteType> red(n), green(n), blue(n), index(n);
  for (int f = 0; f < animation.frames; ++f) {
    const QImage frame = Artwork_renderFrame(animation, f, scale);
    for (int y = 0; y < h; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        red[i] = GifByteType(qRed(row[x]));
        green[i] = GifByteType(qGreen(row[x]));
        blue[i] = GifByteType(qBlue(row[x]));
      }
    }
    // The count is both input and output: the quantizer may lower it, so it starts at 256 again
    // for each frame. Palette entries it leaves unused stay zero.
    int colours = 256;
    GifColorType palette[256] = {};
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &colours, red.data(), green.data(), blue.data(), index.data(),
                          palette) == GIF_ERROR)
      return false;
    ColorMapObject* map = GifMakeMapObject(256, palette);
    if (!map) return false;
    GraphicsControlBlock gcb{};
    // Each frame is opaque and covers the whole screen, so the previous one can stay in place and
    // be painted over.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = animation.delayCs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t extLen = EGifGCBToExtension(&gcb, ext);
    // The graphics control extension has to come before the image it times.
    bool ok = EGifPutExtension(out.gif, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) != GIF_ERROR &&
              EGifPutImageDesc(out.gif, 0, 0, w, h, false, map) != GIF_ERROR;
    // A failed line ends the loop without returning, so the colour map is still freed below.
    for (int y = 0; ok && y < h; ++y) ok = EGifPutLine(out.gif, index.data() + size_t(y) * size_t(w), w) != GIF_ERROR;
    GifFreeMapObject(map);
    if (!ok) return false;
  }
  // Closing finishes the file and can fail too, so its result decides the outcome. Clearing the
  // pointer keeps GifCloser from closing it a second time.
  const int closed = EGifCloseFile(out.gif, &error);
  out.gif = nullptr;
  return closed != GIF_ERROR;
}
