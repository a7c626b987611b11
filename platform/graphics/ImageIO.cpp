#include "platform/graphics/ImageIO.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/GraphicsPrivate.h"

#include <QBuffer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace gfx {

namespace {

// Qt's readers refuse a picture over 128 MB decoded (about 33 Mpx), which
// stops short of the largest photo the app takes, 6000 x 6000 at 4 bytes a
// pixel. The limit is the process's, so it is raised as the library loads
// and holds for every reader (the photo picker's too); it still bounds what
// a file declaring a huge size can make a reader allocate.
constexpr int kLargestPhotoSide = 6000;
constexpr int kDecodedLimitMb = int((size_t(kLargestPhotoSide) * kLargestPhotoSide * 4 + (1 << 20) - 1) >> 20);
[[maybe_unused]] const bool kDecodedLimitSet = [] {
  QImageReader::setAllocationLimit(kDecodedLimitMb);
  return true;
}();

// Fields of the files' headers, big- and little-endian.
uint32_t be16At(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32At(const uint8_t* p) { return be16At(p) << 16 | be16At(p + 2); }
uint32_t le16At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32At(const uint8_t* p) { return le16At(p) | le16At(p + 2) << 16; }

// What a BMP's header says of its pixels; `known` false when the bytes hold
// no header of a kind the reader takes.
struct BmpHeader {
  bool known = false;
  uint64_t headerSize = 0, offset = 0;
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0;
};

BmpHeader bmpHeader(const uint8_t* p, size_t n) {
  BmpHeader b;
  if (n < 26) return b;
  b.headerSize = le32At(p + 14);
  b.offset = le32At(p + 10);
  if (b.headerSize == 12) {
    b.width = le16At(p + 18);
    b.height = le16At(p + 20);
    b.bits = le16At(p + 24);
  } else if (b.headerSize >= 40 && n >= 34) {
    b.width = int32_t(le32At(p + 18));
    b.height = int32_t(le32At(p + 22));
    b.bits = le16At(p + 28);
    b.compression = le32At(p + 30);
  } else {
    return b;
  }
  b.known = true;
  return b;
}

QByteArray bytesOf(const NSData& d) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(d.data()), qsizetype(d.size()));
}

int exifFromQt(QImageIOHandler::Transformations t) {
  switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
  }
}

std::string typeOf(const QByteArray& fmt) {
  if (fmt == "png") return "public.png";
  if (fmt == "jpeg" || fmt == "jpg") return "public.jpeg";
  if (fmt == "gif") return "com.compuserve.gif";
  if (fmt == "bmp") return "com.microsoft.bmp";
  return "";
}

// Sizes beyond the bounds every picture is held to, with a message.
bool tooLarge(const QSize& size, const char* what, const char* outcome) {
  if (!size.isValid() || (size_t(size.width()) <= kMaxSide && size_t(size.height()) <= kMaxSide &&
                          size_t(size.width()) * size_t(size.height()) <= kMaxPixels))
    return false;
  std::fprintf(stderr, "ImageIO: the image %s %d x %d pixels, beyond %zu per side or %zu in all; %s\n", what,
               size.width(), size.height(), kMaxSide, kMaxPixels, outcome);
  return true;
}

}  // namespace

// Qt's BMP reader stops where the data ends and keeps the picture it was
// filling, with the rows it did not reach holding whatever the memory held.
// An uncompressed BMP shorter than its rows need is refused instead. The
// need is a lower bound (the palette is not counted when the offset is
// missing), so no whole file is refused.
bool bmpCutShort(const NSData& d, uint64_t total) {
  const BmpHeader b = bmpHeader(d.data(), d.size());
  if (!b.known) return false;  // no size to go by: the reader refuses it
  const int64_t w = b.width, h = b.height;
  const uint32_t bits = b.bits, compression = b.compression;
  // Run-length data has no fixed size; 3 and 6 are bit fields over plain rows.
  if (compression != 0 && compression != 3 && compression != 6) return false;
  if (w <= 0 || h == 0 || bits == 0 || bits > 32) return false;
  const uint64_t rows = uint64_t(h < 0 ? -h : h);
  const uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
  const uint64_t offset = std::max<uint64_t>(b.offset, 14 + b.headerSize);
  if (offset + stride * rows <= total) return false;
  std::fprintf(stderr, "ImageIO: the BMP holds %llu bytes, fewer than its %lld x %lld pixels need; not decoded\n",
               (unsigned long long)total, (long long)w, (long long)rows);
  return true;
}

namespace {

// The walk over a JPEG's segments to its end marker; bytes after it do not
// matter.
struct JpegWalk {
  bool cutShort = true;  // the data stops before the end marker
  size_t scans = 0;
  // The frame header ahead of the first scan: its marker (0 when none was
  // reached whole) and the picture's size.
  unsigned char frame = 0;
  uint32_t width = 0, height = 0;
  // The first scan of an arithmetic-coded picture that codes bits of a
  // coefficient an earlier scan coded, or out of their order (0: none).
  size_t recodingScan = 0;
};

bool arithmeticFrame(unsigned char m) { return m >= 0xC9 && m <= 0xCF && m != 0xCC; }

// Which bits of each coefficient of each component the scans so far have
// coded, by the component ids of the frame header.
struct JpegProgression {
  std::vector<unsigned char> ids;
  std::vector<std::array<int8_t, 64>> low;  // the lowest bit coded, -1 none

  // The frame header from its length on.
  void frame(const unsigned char* p, size_t length) {
    const size_t count = length >= 8 ? p[7] : 0;
    for (size_t c = 0; c < count && 8 + 3 * c < length; ++c) ids.push_back(p[8 + 3 * c]);
    low.assign(ids.size(), {});
    for (auto& l : low) l.fill(-1);
  }

  // A scan's header from its length on; false when it codes bits
  // again or refines bits not yet coded. Sequential scans code every bit.
  bool scan(const unsigned char* p, size_t length, bool progressive) {
    const size_t count = length >= 3 ? p[2] : 0;
    if (length < 6 + 2 * count) return true;  // the reader judges it
    const unsigned start = p[3 + 2 * count], end = p[4 + 2 * count];
    const int high = p[5 + 2 * count] >> 4, lowBit = p[5 + 2 * count] & 15;
    const unsigned from = progressive ? start : 0, to = progressive ? std::min(end, 63u) : 63;
    for (size_t j = 0; j < count; ++j) {
      const auto id = std::find(ids.begin(), ids.end(), p[3 + 2 * j]);
      if (id == ids.end()) continue;  // the reader refuses it
      auto& coded = low[size_t(id - ids.begin())];
      for (unsigned k = from; k <= to; ++k) {
        const bool fits = progressive ? (high == 0 ? coded[k] < 0 : coded[k] == high && lowBit < high) : coded[k] < 0;
        if (!fits) return false;
        coded[k] = int8_t(progressive ? lowBit : 0);
      }
    }
    return true;
  }
};

JpegWalk walkJpeg(const unsigned char* p, size_t n) {
  auto standalone = [](unsigned char m) { return m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7); };
  JpegWalk w;
  JpegProgression progression;
  size_t i = 2;
  while (i + 1 < n) {
    const unsigned char m = p[i + 1];
    if (p[i] != 0xFF || m == 0xFF || standalone(m)) {
      i += p[i] == 0xFF && m != 0xFF ? 2 : 1;
      continue;
    }
    if (m == 0xD9) {
      w.cutShort = false;
      return w;
    }
    if (i + 3 >= n) return w;
    const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    const size_t length = be16At(p + i + 2);
    const size_t whole = std::min(length, n - i - 2);  // of the segment, within the data
    if (frame && !w.frame && w.scans == 0 && i + 8 < n) {
      w.frame = m;
      w.height = be16At(p + i + 5);
      w.width = be16At(p + i + 7);
      if (arithmeticFrame(m)) progression.frame(p + i + 2, whole);
    }
    if (m == 0xDA && arithmeticFrame(w.frame) && !w.recodingScan &&
        !progression.scan(p + i + 2, whole, w.frame == 0xCA || w.frame == 0xCE))
      w.recodingScan = w.scans + 1;
    i += 2 + length;
    if (m == 0xDA) {  // the coded data of a scan runs to the next marker
      ++w.scans;
      while (i + 1 < n && !(p[i] == 0xFF && !standalone(p[i + 1]))) ++i;
    }
  }
  return w;
}

// A JPEG whose data stops before its end marker (a copy cut off half-way):
// the reader fills what is missing with grey and reports it read.
bool jpegCutShort(const unsigned char* p, size_t n) { return walkJpeg(p, n).cutShort; }

// The bytes of a GIF colour table its packed field announces.
size_t gifColourTable(unsigned char packed) { return packed & 0x80 ? size_t(3) << ((packed & 7) + 1) : 0; }

// Moves i past the sub-blocks there, adding their data bytes to `bytes`;
// false when they run past the end.
bool gifSubBlocks(const unsigned char* p, size_t n, size_t& i, uint64_t& bytes) {
  while (i < n && p[i] != 0) {
    bytes += p[i];
    i += 1 + size_t(p[i]);
  }
  if (i >= n) return false;
  ++i;
  return true;
}

// A GIF that ends inside a block: the reader keeps the rows it reached and
// leaves the rest blank. One that ends between blocks has whole frames.
bool gifCutShort(const unsigned char* p, size_t n) {
  if (n < 13) return true;
  size_t i = 13 + gifColourTable(p[10]);
  uint64_t data = 0;
  while (i < n) {
    if (p[i] == 0x3B) return false;
    if (p[i] == 0x21) {
      i += 2;
      if (!gifSubBlocks(p, n, i, data)) return true;
    } else if (p[i] == 0x2C) {
      if (i + 10 >= n) return true;
      i += 10 + gifColourTable(p[i + 9]) + 1;  // the descriptor, its colours, the code size
      if (i > n || !gifSubBlocks(p, n, i, data)) return true;
    } else {
      return false;  // not a block: the reader judges it
    }
  }
  return false;
}

}  // namespace

// A JPEG or GIF whose body ends early, which the reader would still hand
// back as read; anything else is left to the reader to judge.
bool pictureCutShort(const uint8_t* p, size_t n) {
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) return jpegCutShort(p, n);
  if (n >= 4 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F' && p[3] == '8') return gifCutShort(p, n);
  return false;
}

namespace {

void logTooShort(const char* kind, double w, double h, uint64_t total) {
  std::fprintf(stderr, "ImageIO: the %s's %llu bytes cannot hold the %.0f x %.0f pixels it declares; not decoded\n", kind,
               (unsigned long long)total, w, h);
}

// Deflate packs at most 1032 bytes into one: a 258-byte match coded in two
// bits. Every pixel bit is in the data, whatever the filters and interlacing.
bool pngTooShort(const uint8_t* p, size_t n, uint64_t total) {
  if (n < 26 || std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
  const double w = be32At(p + 16), h = be32At(p + 20);
  int channels = 0;
  switch (p[25]) {
    case 0: case 3: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;  // the reader refuses it
  }
  const double pixelBytes = w * h * channels * p[24] / 8;
  if (pixelBytes <= 1032.0 * double(total)) return false;
  logTooShort("PNG", w, h, total);
  return true;
}

// A Huffman-coded JPEG spends at least one bit on each 8 x 8 block of its
// fullest component (the code of its DC value), in the sequential and the
// progressive modes alike. Arithmetic coding has no such floor.
bool jpegTooShort(const uint8_t* p, size_t n, uint64_t total) {
  const JpegWalk walk = walkJpeg(p, n);
  if (!walk.frame || walk.frame >= 0xC9) return false;
  const double w = walk.width, h = walk.height;
  const double blocks = std::ceil(w / 8) * std::ceil(h / 8);
  if (blocks <= 8.0 * double(total)) return false;
  logTooShort("JPEG", w, h, total);
  return true;
}

// An LZW code takes at least a bit and stands for at most 4096 pixels (the
// table's size). Only the frames are bound: a logical screen larger than
// every frame is allowed.
bool gifTooShort(const uint8_t* p, size_t n, uint64_t total) {
  if (n < 13) return false;
  size_t i = 13 + gifColourTable(p[10]);
  while (i < n) {
    uint64_t data = 0;
    if (p[i] == 0x21) {
      i += 2;
      if (!gifSubBlocks(p, n, i, data)) return false;
    } else if (p[i] == 0x2C) {
      if (i + 10 >= n) return false;
      const double w = le16At(p + i + 5), h = le16At(p + i + 7);
      i += 10 + gifColourTable(p[i + 9]) + 1;
      const bool whole = i <= n && gifSubBlocks(p, n, i, data);
      // Data running on past the bytes at hand is judged only when they are the whole file.
      if ((whole || n >= total) && w * h > 4096.0 * (8.0 * double(data) + 1)) {
        logTooShort("GIF frame", w, h, total);
        return true;
      }
      if (!whole) return false;
    } else {
      return false;
    }
  }
  return false;
}

// Adds the macroblocks of the lossy frames among the RIFF chunks in
// [from, end), an animation's frames among them, keeping the largest size.
void webpLossyFrames(const uint8_t* p, size_t from, size_t end, int depth, double& macroblocks, double& w, double& h) {
  for (size_t i = from; i + 8 <= end;) {
    const uint64_t size = le32At(p + i + 4);
    const size_t data = i + 8;
    const size_t stop = size_t(std::min<uint64_t>(end, data + size));
    if (std::memcmp(p + i, "VP8 ", 4) == 0 && data + 10 <= stop && (p[data] & 1) == 0 &&
        std::memcmp(p + data + 3, "\x9d\x01\x2a", 3) == 0) {
      const double fw = le16At(p + data + 6) & 0x3FFF, fh = le16At(p + data + 8) & 0x3FFF;
      macroblocks += std::ceil(fw / 16) * std::ceil(fh / 16);
      if (fw * fh > w * h) w = fw, h = fh;
    } else if (std::memcmp(p + i, "ANMF", 4) == 0 && depth == 0 && data + 16 <= stop) {
      webpLossyFrames(p, data + 16, stop, depth + 1, macroblocks, w, h);
    }
    if (data + size >= end) break;
    i = size_t(data + size + (size & 1));
  }
}

// A lossy WebP codes two prediction modes for each 16 x 16 macroblock of
// every frame, from fixed probabilities: over two bits a macroblock whatever
// modes are picked, of which one is asked. A lossless one has no floor: a
// picture of one colour costs no bits past its codes, at any size.
bool webpTooShort(const uint8_t* p, size_t n, uint64_t total) {
  if (n < 12 || std::memcmp(p + 8, "WEBP", 4) != 0) return false;
  double macroblocks = 0, w = 0, h = 0;
  webpLossyFrames(p, 12, n, 0, macroblocks, w, h);
  if (macroblocks <= 8.0 * double(total)) return false;
  logTooShort("WebP", w, h, total);
  return true;
}

}  // namespace

// The runs of a run-length BMP may leave pixels unset (the end comes early,
// a jump skips them), and Qt's reader leaves those holding whatever the
// memory held: another picture's pixels. Such a picture is read into one
// cleared to the palette's first colour, which the reader fills in place.
QImage readClearingUnsetPixels(QImageReader& reader, const uint8_t* head, size_t n) {
  // A run-length BMP of 8 or 4 bits a pixel, which Qt reads as indexed.
  const BmpHeader b = n >= 2 && head[0] == 'B' && head[1] == 'M' ? bmpHeader(head, n) : BmpHeader{};
  const bool runs = b.known && ((b.compression == 1 && b.bits == 8) || (b.compression == 2 && b.bits == 4));
  const QSize size = reader.size();
  if (!runs || !size.isValid() || size.isEmpty()) return reader.read();
  // Held to the readers' limit at the four bytes a pixel it is kept in, as
  // Qt holds a palette PNG: the runs may end the picture at once, so without
  // it 64 bytes make a picture of 12000 x 12000 and 725 MB kept.
  const uint64_t limit = uint64_t(std::max(0, QImageReader::allocationLimit())) << 20;
  if (limit && uint64_t(size.width()) * uint64_t(size.height()) * 4 > limit) {
    std::fprintf(stderr, "ImageIO: the run-length BMP's %d x %d pixels come to more than the readers' %d MB; not decoded\n",
                 size.width(), size.height(), QImageReader::allocationLimit());
    return QImage();
  }
  QImage image(size, QImage::Format_Indexed8);
  if (image.isNull()) return image;
  image.fill(0);
  if (!reader.read(&image)) return QImage();
  return image;
}

bool bodyTooShort(const uint8_t* head, size_t n, uint64_t total) {
  if (n >= 8 && head[0] == 0x89 && head[1] == 'P') return pngTooShort(head, n, total);
  if (n >= 2 && head[0] == 0xFF && head[1] == 0xD8) return jpegTooShort(head, n, total);
  if (n >= 4 && std::memcmp(head, "GIF8", 4) == 0) return gifTooShort(head, n, total);
  if (n >= 4 && std::memcmp(head, "RIFF", 4) == 0) return webpTooShort(head, n, total);
  return false;
}

bool pictureHasTooManyScans(const uint8_t* p, size_t n) {
  if (n < 2 || p[0] != 0xFF || p[1] != 0xD8) return false;
  const JpegWalk walk = walkJpeg(p, n);
  if (walk.recodingScan) {
    std::fprintf(stderr, "ImageIO: scan %zu of the arithmetic-coded JPEG codes again what an earlier scan coded; not decoded\n",
                 walk.recodingScan);
    return true;
  }
  if (walk.scans <= kMaxJpegScans) return false;
  std::fprintf(stderr, "ImageIO: the JPEG holds %zu scans, beyond %zu; not decoded\n", walk.scans, kMaxJpegScans);
  return true;
}

// Qt makes the readers' and writers' statics (their plugin lists among them)
// on their first use and destroys them at exit in the reverse order: made
// here by writing and reading a pixel, before the handler is registered,
// they outlive it. The handler lets no new use start and waits for those
// running (a decode always ends), so a worker decoding as the process exits
// never reads them freed.
ExitGate& codecGate() {
  static ExitGate* gate = [] {
    {
      QByteArray bytes;
      QBuffer out(&bytes);
      out.open(QIODevice::WriteOnly);
      QImage one(1, 1, QImage::Format_RGBA8888);
      one.fill(0);
      QImageWriter(&out, "png").write(one);
      QBuffer in(&bytes);
      in.open(QIODevice::ReadOnly);
      QImageReader reader(&in);
      reader.setDecideFormatFromContent(true);
      reader.read();
    }
    auto* g = new ExitGate;  // never destroyed: workers may use it after exit
    std::atexit([] { codecGate().close(); });
    return g;
  }();
  return *gate;
}

void keepPaintingStaticsPastTheGate() {
  static const bool kept = [] {
    codecGate();
    {
      QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
      QPainter p(&one);
      p.drawText(QPointF(0, 1), QStringLiteral("x"));
    }
    // Registered after those statics were made, so it runs before they go.
    std::atexit([] { codecGate().close(); });
    return true;
  }();
  (void)kept;
}

QImageIOHandler::Transformations qtFromExif(int exif) {
  switch (exif) {
    case 2: return QImageIOHandler::TransformationMirror;
    case 3: return QImageIOHandler::TransformationRotate180;
    case 4: return QImageIOHandler::TransformationFlip;
    case 5: return QImageIOHandler::TransformationFlipAndRotate90;
    case 6: return QImageIOHandler::TransformationRotate90;
    case 7: return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8: return QImageIOHandler::TransformationRotate270;
    default: return QImageIOHandler::TransformationNone;
  }
}

Decoded decode(const NSData& data, bool pixels, int frame) {
  Decoded out;
  if (data.size() < 4) return out;
  const CodecUse use;
  if (!use) return out;
  QByteArray bytes = bytesOf(data);
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  reader.setAutoTransform(false);
  reader.setDecideFormatFromContent(true);
  out.type = typeOf(reader.format());
  if (out.type.empty()) return out;
  out.frameCount = std::max(1, reader.imageCount());
  if (frame < 0 || frame >= out.frameCount) return Decoded{};
  // Before the frames ahead of this one are made too.
  if (pixels && bodyTooShort(data.data(), data.size(), data.size())) return Decoded{};
  // Frames are read in order; skipping is not offered by every decoder.
  for (int i = 0; i < frame; ++i)
    if (reader.read().isNull()) return Decoded{};
  const QSize size = reader.size();
  out.exifOrientation = exifFromQt(reader.transformation());
  out.width = size.width();
  out.height = size.height();
  if (tooLarge(size, "declares", "not decoded")) return Decoded{};
  if (!pixels) {
    out.ok = size.isValid();
    return out;
  }
  if (out.type == "com.microsoft.bmp" && bmpCutShort(data, data.size())) return Decoded{};
  if (pictureHasTooManyScans(data.data(), data.size())) return Decoded{};
  if (pictureCutShort(data.data(), data.size())) {
    std::fprintf(stderr, "ImageIO: the picture's data ends before its last block; not decoded\n");
    return Decoded{};
  }
  QImage img = readClearingUnsetPixels(reader, data.data(), data.size());
  if (img.isNull()) return Decoded{};
  // The reader knows a frame's delay once it has read the frame; asked
  // before, it gives the previous frame's.
  out.delayMs = reader.nextImageDelay();
  // A GIF's frames come out at the size of its logical screen, of which the
  // reader's size may report only the frame's part: a file of a few bytes
  // can make a picture wider than any bound above.
  if (tooLarge(img.size(), "decodes to", "refused")) return Decoded{};
  out.exifOrientation = exifFromQt(reader.transformation());
  out.width = img.width();
  out.height = img.height();
  out.hasAlpha = img.hasAlphaChannel();
  out.gray = img.isGrayscale() && !img.hasAlphaChannel() && img.format() == QImage::Format_Grayscale8;
  if (out.gray) {
    out.image = imageFromQImage(img);
  } else if (!out.hasAlpha) {
    QImage rgb = img.convertToFormat(QImage::Format_RGBX8888);
    CGPixelLayout l;
    const CGBitmapInfo info = kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big;
    CGPixelLayoutResolve(8, 32, CGColorSpaceCreateDeviceRGB(), info, false, &l);
    out.image = makeImage(rgb, 32, CGColorSpaceCreateDeviceRGB(), info, l);
  } else {
    // Premultiply with exact rounding, so that a premultiplied image survives
    // an encode and decode unchanged.
    QImage straight = img.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < straight.height(); ++y) {
      uint8_t* p = straight.scanLine(y);
      for (int x = 0; x < straight.width(); ++x, p += 4) {
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + 127) / 255);
      }
    }
    straight.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
    out.image = imageFromQImage(straight);
  }
  out.ok = out.image != nullptr;
  return out;
}

QImage straightRGBA(const CGImageRef& image) {
  const auto& im = image->impl();
  if (im.layout.gray && !im.isMask) return im.pixels;
  QImage src = drawable(image);
  if (!src.hasAlphaChannel()) return src.convertToFormat(QImage::Format_RGB888);
  if (src.format() == QImage::Format_RGBA8888) return src;
  QImage p = src.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  p.reinterpretAsFormat(QImage::Format_RGBA8888);
  for (int y = 0; y < p.height(); ++y) {
    uint8_t* q = p.scanLine(y);
    for (int x = 0; x < p.width(); ++x, q += 4) {
      const unsigned a = q[3];
      if (a == 0) {
        q[0] = q[1] = q[2] = 0;
        continue;
      }
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(std::min(255u, (q[c] * 255u + a / 2) / a));
    }
  }
  return p;
}

}  // namespace gfx

CGImageSourceRef CGImageSourceCreateWithData(const NSData& data) {
  gfx::Decoded d = gfx::decode(data, false);
  if (!d.ok) return nullptr;
  auto s = std::make_shared<CGImageSource>();
  s->data = data;
  s->type = d.type;
  s->count = size_t(d.frameCount);
  s->orientation = CGImagePropertyOrientation(d.exifOrientation);
  return s;
}

CGImageSourceRef CGImageSourceCreateWithURL(const std::string& path) {
  std::optional<NSData> d = NSData_dataWithContentsOfFile(path);
  return d ? CGImageSourceCreateWithData(*d) : nullptr;
}

size_t CGImageSourceGetCount(const CGImageSourceRef& s) { return s ? s->count : 0; }
std::string CGImageSourceGetType(const CGImageSourceRef& s) { return s ? s->type : std::string(); }

Value CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& s, size_t index) {
  if (!s || index >= s->count) return Value();
  gfx::Decoded d = gfx::decode(s->data, true, int(index));
  if (!d.ok) return Value();
  Value::Dictionary props{{kCGImagePropertyPixelWidth, d.width},
                          {kCGImagePropertyPixelHeight, d.height},
                          {kCGImagePropertyDepth, 8},
                          {kCGImagePropertyHasAlpha, d.hasAlpha},
                          {kCGImagePropertyColorModel, d.gray ? "Gray" : "RGB"}};
  if (d.exifOrientation != 1) props[kCGImagePropertyOrientation] = d.exifOrientation;
  if (s->type == "com.compuserve.gif" && d.delayMs >= 0)
    props[kCGImagePropertyGIFDictionary] = Value::Dictionary{{kCGImagePropertyGIFDelayTime, d.delayMs / 1000.0}};
  return Value(std::move(props));
}

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& s, size_t index) {
  if (!s || index >= s->count) return nullptr;
  return gfx::decode(s->data, true, int(index)).image;
}
