// Pictures of the shapes users bring: odd sizes, odd pixel formats, files
// cut off on the way, and headers that promise far more than the file holds.
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/graphics/testing/RleBmpBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using gfxtest::RGBA;

NSData encoded(const QImage& image, const char* format, bool progressive = false) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, format);
  writer.setProgressiveScanWrite(progressive);
  writer.setOptimizedWrite(progressive);
  writer.setQuality(90);
  EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
  return NSData(bytes.begin(), bytes.end());
}

QImage filled(int w, int h, QColor c, QImage::Format f = QImage::Format_RGB32) {
  QImage q(w, h, f);
  q.fill(c);
  return q;
}

// PNG files written chunk by chunk, for the pixel formats and headers Qt's
// writer does not make.
uint32_t crc32Of(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}
std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string chunk(const char* type, const std::string& body) {
  const std::string typed = std::string(type, 4) + body;
  return be32(uint32_t(body.size())) + typed + be32(crc32Of(typed));
}
// rows: the unfiltered scanlines, each led by its filter byte.
NSData png(uint32_t w, uint32_t h, int depth, int colorType, const std::string& rows,
           const std::vector<std::string>& extra = {}) {
  std::string s = "\x89PNG\r\n\x1a\n";
  s += chunk("IHDR", be32(w) + be32(h) + std::string{char(depth), char(colorType), 0, 0, 0});
  for (const auto& e : extra) s += e;
  const QByteArray z = qCompress(QByteArray(rows.data(), qsizetype(rows.size())));
  s += chunk("IDAT", z.mid(4).toStdString());  // past qCompress's length
  s += chunk("IEND", "");
  return NSData(s.begin(), s.end());
}

RGBA at(const std::shared_ptr<UIImage>& image, size_t x, size_t y) {
  const auto px = gfxtest::rgbaPixels(image->CGImage());
  return gfxtest::pixel(px, CGImageGetWidth(image->CGImage()), x, y);
}

bool near(RGBA a, RGBA b, int tolerance) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
  return true;
}

}  // namespace

// Whole pictures of unusual shapes and formats decode at their size, with
// their colours and transparency.
TEST(PhotoShapes, UnusualShapesAndFormatsDecode) {
  // Grey, 1 x 2: 0x40 then 0x90, 0x90 marked transparent.
  const NSData greyKeyed = png(1, 2, 8, 0, std::string("\0\x40\0\x90", 4), {chunk("tRNS", std::string("\0\x90", 2))});
  // Paletted, 2 x 1: entry 0 red and opaque, entry 1 green and half clear.
  const NSData paletted = png(2, 1, 8, 3, std::string("\0\0\1", 3),
                              {chunk("PLTE", std::string("\xff\0\0\0\xff\0", 6)), chunk("tRNS", std::string("\xff\x80", 2))});
  // 16 bits a channel, 1 x 1 RGBA: (0x1234, 0x8080, 0xFFFF, 0xFFFF).
  const NSData deep = png(1, 1, 16, 6, std::string("\0\x12\x34\x80\x80\xff\xff\xff\xff", 9));
  const auto cmyk = NSData_dataWithContentsOfFile(std::string(KALMORA_TESTDATA) + "/graphics/cmyk-red.jpg");
  ASSERT_TRUE(cmyk);
  const struct Case {
    const char* name;
    NSData data;
    CGSize size;
    CGPoint probe;
    RGBA colour;
    int tolerance;
  } cases[] = {
      {"a single pixel", encoded(filled(1, 1, QColor(10, 20, 30)), "png"), {1, 1}, {0, 0}, {10, 20, 30, 255}, 0},
      {"a 1 x 5000 strip", encoded(filled(1, 5000, QColor(10, 20, 30)), "png"), {1, 5000}, {0, 4999}, {10, 20, 30, 255}, 0},
#ifndef __SANITIZE_ADDRESS__
      // Qt's JPEG writer, called straight: LeakSanitizer's scan at exit then
      // trips over a thread-local block it leaves (the normal build runs these).
      {"a 6001 x 10 band", encoded(filled(6001, 10, QColor(200, 100, 50)), "jpeg"), {6001, 10}, {6000, 9},
       {200, 100, 50, 255}, 4},
      {"a progressive JPEG", encoded(filled(300, 200, QColor(200, 100, 50)), "jpeg", true), {300, 200}, {299, 199},
       {200, 100, 50, 255}, 4},
#endif
      {"a CMYK JPEG", *cmyk, {8, 8}, {7, 7}, {255, 0, 0, 255}, 12},
      {"16 bits a channel", deep, {1, 1}, {0, 0}, {0x12, 0x80, 0xFF, 0xFF}, 1},
      {"grey with a transparent shade, opaque pixel", greyKeyed, {1, 2}, {0, 0}, {0x40, 0x40, 0x40, 255}, 0},
      {"grey with a transparent shade, keyed pixel", greyKeyed, {1, 2}, {0, 1}, {0, 0, 0, 0}, 0},
      {"a palette with transparency, opaque entry", paletted, {2, 1}, {0, 0}, {255, 0, 0, 255}, 0},
      {"a palette with transparency, half-clear entry", paletted, {2, 1}, {1, 0}, {0, 0x80, 0, 0x80}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = UIImage::imageWithData(c.data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), c.size);
    EXPECT_TRUE(near(at(image, size_t(c.probe.x), size_t(c.probe.y)), c.colour, c.tolerance))
        << int(at(image, size_t(c.probe.x), size_t(c.probe.y))[0]) << ","
        << int(at(image, size_t(c.probe.x), size_t(c.probe.y))[1]) << ","
        << int(at(image, size_t(c.probe.x), size_t(c.probe.y))[2]) << ","
        << int(at(image, size_t(c.probe.x), size_t(c.probe.y))[3]);
  }
}

// A photo just under the preparation's bound, turned by its EXIF tag,
// decodes whole and upright-sized.
TEST(PhotoShapes, ATurnedPhotoJustInsideTheBoundDecodes) {
  auto stored = UIImage::imageWithData(encoded(filled(5999, 4000, QColor(90, 100, 110)), "jpeg"));
  ASSERT_TRUE(stored);
  const NSData jpeg = UIImageJPEGRepresentation(
      UIImage::imageWithCGImage(stored->CGImage(), 1, UIImageOrientationRight), 0.9);
  auto image = UIImage::imageWithData(jpeg);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imageOrientation(), UIImageOrientationRight);
  EXPECT_EQ(image->size(), (CGSize{4000, 5999}));
  EXPECT_EQ(CGImageGetWidth(image->CGImage()), 5999u);
}

// A header that claims an enormous picture over a body of a few bytes is
// refused from the header, at once, with no picture of that size made.
TEST(PhotoShapes, AHugeClaimOverATinyBodyIsRefusedQuickly) {
  const struct {
    const char* name;
    uint32_t w, h;
  } claims[] = {
      {"60000 x 60000", 60000, 60000},
      {"20000 x 13000 (within the side bound)", 20000, 13000},
      {"a side past the bound over a one-pixel height", 60000, 1},
  };
  for (const auto& c : claims) {
    SCOPED_TRACE(c.name);
    const NSData data = png(c.w, c.h, 8, 2, std::string("\0\1\2\3", 4));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(UIImage::imageWithData(data));
    CGImageSourceRef source = CGImageSourceCreateWithData(data);
    EXPECT_FALSE(source && CGImageSourceCreateImageAtIndex(source, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

namespace {

// Qt's readers say so when asked for a picture beyond their allocation limit.
std::vector<std::string>* qtMessages = nullptr;
void keepQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (qtMessages) qtMessages->push_back(text.toStdString());
}

// The JPEG with its frame header's size changed.
NSData jpegClaiming(NSData jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
      jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// A GIF on a 1 x 1 screen whose one frame claims w x h over two bytes of data.
NSData gifFrameClaiming(uint16_t w, uint16_t h) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                            0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0,
                            2, 2, 0x44, 0x01, 0, 0x3B};
  return NSData(b.begin(), b.end());
}

}  // namespace

// A header claiming more pixels than its data could hold is refused before
// the reader makes the picture (Qt asks for it whole, then finds the data
// short; a JPEG's missing part it fills with grey and calls read). The
// reader's limit is set below every claim: asked for any of them, it says so.
TEST(PhotoShapes, AClaimBeyondWhatTheDataHoldsIsRefusedBeforeThePictureIsMade) {
  auto small = UIImage::imageWithData(encoded(filled(16, 16, QColor(120, 130, 140)), "png"));
  ASSERT_TRUE(small);
  const NSData jpeg = UIImageJPEGRepresentation(small, 0.9);
  const NSData progressive = encoded(filled(16, 16, QColor(120, 130, 140)), "jpeg", true);
  const struct {
    const char* name;
    NSData data;
  } claims[] = {
      {"an 8-bit RGB PNG of 6000 x 6000", png(6000, 6000, 8, 2, std::string("\0\1\2\3", 4))},
      {"a 1-bit grey PNG of 6000 x 6000", png(6000, 6000, 1, 0, std::string(752, '\0'))},
      {"a 16-bit RGBA PNG of 2000 x 1000", png(2000, 1000, 16, 6, std::string(9, '\0'))},
      {"a JPEG of 6000 x 6000", jpegClaiming(jpeg, 6000, 6000)},
      {"a progressive JPEG of 5000 x 3000", jpegClaiming(progressive, 5000, 3000)},
      {"a GIF frame of 6000 x 6000", gifFrameClaiming(6000, 6000)},
  };
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(4);
  std::vector<std::string> messages;
  qtMessages = &messages;
  const QtMessageHandler before = qInstallMessageHandler(keepQtMessage);
  for (const auto& c : claims) {
    SCOPED_TRACE(c.name);
    messages.clear();
    EXPECT_FALSE(UIImage::imageWithData(c.data));
    CGImageSourceRef source = CGImageSourceCreateWithData(c.data);
    ASSERT_TRUE(source);  // the header alone is read as before
    EXPECT_FALSE(CGImageSourceCreateImageAtIndex(source, 0));
    for (const auto& m : messages) EXPECT_EQ(m.find("allocation limit"), std::string::npos) << m;
  }
  qInstallMessageHandler(before);
  qtMessages = nullptr;
  QImageReader::setAllocationLimit(limit);
}

// Only the first bytes of a file at hand (a picker's peek): a frame whose
// data runs on past them is not judged by the part seen; the same bytes as
// the whole file are.
TEST(PhotoShapes, AFrameRunningOnPastTheBytesAtHandIsNotJudgedByThem) {
  // A 1000 x 1000 frame whose data starts right after the bytes at hand.
  const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                                     0x2C, 0, 0, 0, 0, 0xE8, 0x03, 0xE8, 0x03, 0, 8};
  const struct {
    const char* name;
    uint64_t total;
    bool tooShort;
  } cases[] = {
      {"a file of 200000 bytes", 200000, false},
      {"a file of these bytes alone", head.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gfx::bodyTooShort(head.data(), head.size(), c.total), c.tooShort);
  }
}

// Each floor sits where its coding packs tightest: a file of `atFloor` bytes
// may hold the header's pixels, one byte fewer may not (0: no floor, an empty
// file passes). Every PNG row declares 1032000 bytes of pixels, every JPEG
// 81 x 8 blocks.
TEST(PhotoShapes, TheFloorsSitWhereTheCodingsPackTightest) {
  auto ihdr = [](uint32_t w, uint8_t depth, uint8_t colorType) {
    const std::string fields = be32(w) + be32(1000) + std::string{char(depth), char(colorType), 0, 0, 0};
    const std::string s = "\x89PNG\r\n\x1a\n" + chunk("IHDR", fields);
    return std::vector<uint8_t>(s.begin(), s.end());
  };
  const std::vector<uint8_t> huffmanTable = {0xFF, 0xC4, 0x00, 0x08, 0x00, 0x17, 0x70, 0x17, 0x70, 0x00};
  auto sof = [&](uint8_t marker, uint16_t w, uint16_t h, bool tableFirst = false) {
    std::vector<uint8_t> b = {0xFF, 0xD8};
    if (tableFirst) b.insert(b.end(), huffmanTable.begin(), huffmanTable.end());
    b.insert(b.end(), {0xFF, marker, 0x00, 0x0B, 0x08, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 0x01,
                       0x01, 0x11, 0x00});
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> head;
    uint64_t atFloor;
  } cases[] = {
      {"a 1-bit grey PNG", ihdr(8256, 1, 0), 1000},
      {"a 16-bit grey PNG", ihdr(516, 16, 0), 1000},
      {"an RGB PNG", ihdr(344, 8, 2), 1000},
      {"a palette PNG", ihdr(1032, 8, 3), 1000},
      {"a grey and alpha PNG", ihdr(516, 8, 4), 1000},
      {"an RGBA PNG", ihdr(258, 8, 6), 1000},
      {"a baseline JPEG, its last column of blocks partly filled", sof(0xC0, 641, 64), 81},
      {"an extended JPEG", sof(0xC1, 641, 64), 81},
      {"a progressive JPEG, its last row of blocks partly filled", sof(0xC2, 64, 641), 81},
      {"a JPEG whose Huffman table comes before its frame header", sof(0xC0, 641, 64, true), 81},
      {"an arithmetic-coded JPEG", sof(0xC9, 6000, 6000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(gfx::bodyTooShort(c.head.data(), c.head.size(), c.atFloor));
    if (c.atFloor > 0) {
      EXPECT_TRUE(gfx::bodyTooShort(c.head.data(), c.head.size(), c.atFloor - 1));
    }
  }
}

// A GIF frame's floor is its own data: an LZW code of a bit for each 4096
// pixels. Two bytes hold 256 x 272 pixels and no row more, whatever comes
// before the frame: a comment's bytes, a frame within its floor, the
// frame's own colours.
TEST(PhotoShapes, EachGifFrameIsBoundByItsOwnData) {
  auto frame = [](uint16_t h, bool colours = false) {
    std::vector<uint8_t> b = {0x2C, 0, 0, 0, 0, 0, 1, uint8_t(h), uint8_t(h >> 8), uint8_t(colours ? 0x80 : 0)};
    if (colours) b.insert(b.end(), {255, 255, 255, 0, 0, 0});
    b.insert(b.end(), {2, 2, 0x44, 0x01, 0});
    return b;
  };
  auto gif = [](std::vector<std::vector<uint8_t>> blocks) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (const auto& block : blocks) b.insert(b.end(), block.begin(), block.end());
    b.push_back(0x3B);
    return b;
  };
  std::vector<uint8_t> comment = {0x21, 0xFE, 255};
  comment.insert(comment.end(), 255, 'c');
  comment.push_back(0);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool tooShort;
  } cases[] = {
      {"a frame at its floor", gif({frame(272)}), false},
      {"a frame one row beyond it", gif({frame(273)}), true},
      {"a frame beyond it after a long comment", gif({comment, frame(273)}), true},
      {"a second frame beyond it", gif({frame(1), frame(273)}), true},
      {"a frame with its own colours beyond it", gif({frame(273, true)}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gfx::bodyTooShort(c.bytes.data(), c.bytes.size(), c.bytes.size()), c.tooShort);
  }
}

// A grey JPEG of w x h coded as densely as Huffman coding goes: one
// progressive scan of the DC values, a one-bit code for each block.
NSData denseJpeg(uint16_t w, uint16_t h) {
  std::string s = "\xFF\xD8";
  s += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');  // quantisation: all ones
  s += std::string("\xFF\xC2\x00\x0B\x08", 5) + std::string{char(h >> 8), char(h), char(w >> 8), char(w)} +
       std::string("\x01\x01\x11\x00", 4);  // one component
  s += std::string("\xFF\xC4\x00\x14\x00\x01", 6) + std::string(16, '\0');  // DC table: one code, "0", for 0
  s += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);        // the DC scan
  const size_t blocks = size_t((w + 7) / 8) * size_t((h + 7) / 8);
  s += std::string((blocks + 7) / 8, '\0');
  s += "\xFF\xD9";
  return NSData(s.begin(), s.end());
}

// The pictures packed as tightly as their codings allow still decode: a
// plain 1-bit PNG (deflate near its best), a JPEG of one bit a block, and
// the codings that need no byte for a picture of one colour.
TEST(PhotoShapes, PicturesPackedTightlyStillDecode) {
  std::string rows;
  for (int y = 0; y < 4000; ++y) rows += std::string(501, '\0');
  const QImage grey = filled(2000, 2000, QColor(90, 90, 90), QImage::Format_Grayscale8);
  const auto arithmetic =
      NSData_dataWithContentsOfFile(std::string(KALMORA_TESTDATA) + "/graphics/grey-4000x3000-arithmetic.jpg");
  ASSERT_TRUE(arithmetic);
  const struct {
    const char* name;
    NSData data;
    CGSize size;
    uint8_t value;
  } cases[] = {
      {"a black 1-bit PNG of 4000 x 4000", png(4000, 4000, 1, 0, rows), {4000, 4000}, 0},
      {"a grey JPEG of 2000 x 2000 in 7931 bytes", denseJpeg(2000, 2000), {2000, 2000}, 128},
      {"a grey progressive JPEG of 2000 x 2000", encoded(grey, "jpeg", true), {2000, 2000}, 90},
      {"an encoder's arithmetic-coded JPEG of grey 90, 4000 x 3000, in 128 bytes", *arithmetic, {4000, 3000}, 90},
      {"an 8-bit run-length BMP of 4000 x 3000 in runs of 255", RleBmp_make(4000, 3000, 8, RleBmp_longRuns(4000, 3000, 8)),
       {4000, 3000}, 90},
      {"a 4-bit run-length BMP of 4000 x 3000 in runs of 255", RleBmp_make(4000, 3000, 4, RleBmp_longRuns(4000, 3000, 4)),
       {4000, 3000}, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = UIImage::imageWithData(c.data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), c.size);
    const RGBA last = at(image, size_t(c.size.width) - 1, size_t(c.size.height) - 1);
    EXPECT_TRUE(near(last, {c.value, c.value, c.value, 255}, 2))
        << int(last[0]) << "," << int(last[1]) << "," << int(last[2]) << "," << int(last[3]);
  }
}

// The runs of a run-length BMP may stop short of pixels (the end comes
// early, a row is closed early, a jump passes them): those read as the
// palette's first colour, never as what the memory held before, which may be
// another picture's pixels.
TEST(PhotoShapes, PixelsARunLengthBmpLeavesUnsetAreCleared) {
  constexpr int w = 2000, h = 1500;
  std::string firstOfEachRow;
  for (int y = 0; y < h; ++y) firstOfEachRow += std::string("\x01\x01\0\0", 4);
  const struct {
    const char* name;
    int bits;
    std::string rows;
  } cases[] = {
      {"a pixel, then the end", 8, std::string("\x01\x01\0\1", 4)},
      {"each row closed after its first pixel", 8, firstOfEachRow + std::string("\0\1", 2)},
      {"a pixel, then a jump past the top", 4, std::string("\x01\x11\0\x02\x05\xff", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(at(UIImage::imageWithData(RleBmp_make(w, h, c.bits, RleBmp_longRuns(w, h, c.bits))), w - 1, 0), (RGBA{90, 90, 90, 255}));
      auto image = UIImage::imageWithData(RleBmp_make(w, h, c.bits, c.rows));
      ASSERT_TRUE(image);
      EXPECT_EQ(at(image, 0, h - 1), (RGBA{90, 90, 90, 255})) << "the first pixel is set";
      EXPECT_EQ(at(image, w - 1, 0), (RGBA{0, 0, 0, 255}));
    }
  }
}

// A run-length BMP is held to the readers' limit at the four bytes a pixel
// it is kept in, as a palette PNG is: its runs may end the picture at once,
// so 64 bytes could declare 12000 x 12000 and have 725 MB kept. The limit is
// set to 4 MB here: a million pixels.
TEST(PhotoShapes, ARunLengthBmpIsHeldToTheReadersLimitAtTheBytesItIsKeptIn) {
  const std::string end("\0\1", 2);
  const struct {
    const char* name;
    std::vector<uint8_t> bmp;
    bool decodes;
  } cases[] = {
      {"an 8-bit one of 1024 x 1024 ending at once", RleBmp_make(1024, 1024, 8, end), true},
      {"a 4-bit one of 1024 x 1024 in runs of 255", RleBmp_make(1024, 1024, 4, RleBmp_longRuns(1024, 1024, 4)), true},
      {"an 8-bit one of 1024 x 1025 ending at once", RleBmp_make(1024, 1025, 8, end), false},
      {"an 8-bit one of 1024 x 1025 in runs of 255", RleBmp_make(1024, 1025, 8, RleBmp_longRuns(1024, 1025, 8)), false},
      {"a 4-bit one of 2000 x 1000 ending at once", RleBmp_make(2000, 1000, 4, end), false},
  };
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NSData data(c.bmp.begin(), c.bmp.end());
    EXPECT_EQ(bool(UIImage::imageWithData(data)), c.decodes);
  }
  EXPECT_FALSE(UIImage::imageWithData(png(1024, 1025, 8, 3, std::string(1025 * 1025, '\0'), {chunk("PLTE", "abc")})))
      << "a palette PNG of as many pixels";
  QImageReader::setAllocationLimit(limit);
}

namespace {

std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le24(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16)}; }
std::string riffChunk(const char* type, const std::string& body) {
  return std::string(type, 4) + le32(uint32_t(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string webp(const std::string& chunks) { return "RIFF" + le32(uint32_t(4 + chunks.size())) + "WEBP" + chunks; }

// The start of a lossy key frame of w x h; the bytes after it do not matter.
std::string lossyFrame(uint16_t w, uint16_t h) {
  return riffChunk("VP8 ", std::string("\x50\x01\x00\x9d\x01\x2a", 6) + std::string{char(w), char(w >> 8), char(h), char(h >> 8)} +
                               std::string(16, '\x55'));
}

// A lossless picture of w x h all of grey 90: five prefix codes of a single
// symbol each, so that no pixel costs a bit.
std::string oneColourLossless(uint32_t w, uint32_t h) {
  std::vector<int> bits;
  auto put = [&](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) bits.push_back(int(v >> k & 1));
  };
  put(w - 1, 14), put(h - 1, 14), put(0, 4);  // no alpha, version 0
  put(0, 3);  // no transform, colour cache or meta codes
  for (uint32_t symbol : {90u, 90u, 90u, 255u, 0u}) put(1, 1), put(0, 1), put(1, 1), put(symbol, 8);
  std::string body = "\x2f";
  for (size_t i = 0; i < bits.size(); i += 8) {
    char b = 0;
    for (size_t k = 0; k < 8 && i + k < bits.size(); ++k) b = char(b | bits[i + k] << k);
    body += b;
  }
  return webp(riffChunk("VP8L", body));
}

}  // namespace

// A lossy WebP spends bits on every macroblock of every frame; a lossless
// one of one colour none. The files an encoder makes as small as it can, and
// the lossless one of the largest size in 34 bytes, pass; a header declaring
// far more than the file holds does not. (Qt reads WebP only with the image
// plugins installed: the photo picker and the animated image judge it.)
TEST(PhotoShapes, AWebPIsHeldToTheFloorOfItsCoding) {
  const auto read = [](const char* name) {
    const auto d = NSData_dataWithContentsOfFile(std::string(KALMORA_TESTDATA) + "/graphics/" + name);
    EXPECT_TRUE(d) << name;
    return d ? std::string(d->begin(), d->end()) : std::string();
  };
  const std::string grey = read("grey-2048-lossy.webp"), frames = read("two-frames-1024-lossy.webp");
  const std::string canvas = riffChunk("VP8X", std::string("\x02\0\0\0", 4) + le24(5999) + le24(5999)) +
                             riffChunk("ANIM", std::string(6, '\0'));
  const std::string frameHead = le24(0) + le24(0) + le24(5999) + le24(5999) + le24(100) + std::string(1, '\0');
  // A still picture with a colour profile of three bytes, padded to four.
  const std::string stillAfterOddChunk = webp(riffChunk("VP8X", std::string("\x20\0\0\0", 4) + le24(5999) + le24(5999)) +
                                              riffChunk("ICCP", "abc") + lossyFrame(6000, 6000));
  const struct {
    const char* name;
    std::string head;
    uint64_t total;
    bool tooShort;
  } cases[] = {
      {"a lossy picture of one grey, 2048 x 2048, as small as the encoder makes it", grey, grey.size(), false},
      {"a lossy animation of two frames of 1024 x 1024", frames, frames.size(), false},
      {"a lossless picture of one colour, 16383 x 16383", oneColourLossless(16383, 16383), 34, false},
      {"a lossy frame of 64 x 64 over 26 bytes", webp(lossyFrame(64, 64)), 46, false},
      {"a lossy frame of 6000 x 6000 over 26 bytes", webp(lossyFrame(6000, 6000)), 46, true},
      {"an animation frame of 6000 x 6000 over 26 bytes", webp(canvas + riffChunk("ANMF", frameHead + lossyFrame(6000, 6000))),
       webp(canvas + riffChunk("ANMF", frameHead + lossyFrame(6000, 6000))).size(), true},
      {"the grey picture cut to its first 1000 bytes", grey.substr(0, 1000), 1000, true},
      {"the first bytes of the grey picture, at hand of the whole", grey.substr(0, 40), grey.size(), false},
      // A byte holds eight macroblocks: 63 x 63 of them for 1000 x 1000, 64 x 64 for 1024 x 1024.
      {"a lossy frame of 1000 x 1000 at its floor", webp(lossyFrame(1000, 1000)), 497, false},
      {"a lossy frame of 1000 x 1000 a byte under it", webp(lossyFrame(1000, 1000)), 496, true},
      {"a lossy frame of 1024 x 1024 at its floor", webp(lossyFrame(1024, 1024)), 512, false},
      {"a lossy frame of 1024 x 1024 a byte under it", webp(lossyFrame(1024, 1024)), 511, true},
      // The top two bits of each side ask for the frame shown upscaled, which codes nothing more.
      {"a lossy frame of 1000 x 1000 shown upscaled, at its floor", webp(lossyFrame(1000 | 0x4000, 1000 | 0xC000)), 497, false},
      {"a lossy frame of 6000 x 6000 after a chunk of an odd size", stillAfterOddChunk, stillAfterOddChunk.size(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gfx::bodyTooShort(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size(), c.total), c.tooShort);
  }
  // Frames within frames, a million deep: only the first level is looked into.
  std::string nest = "RIFF" + le32(0) + "WEBP";
  constexpr uint32_t kDepth = 1000000;
  for (uint32_t k = 0; k < kDepth; ++k) nest += "ANMF" + le32((kDepth - k - 1) * 24 + 16) + frameHead;
  EXPECT_FALSE(gfx::bodyTooShort(reinterpret_cast<const uint8_t*>(nest.data()), nest.size(), nest.size()));
}

// A JPEG that stops before its end marker or a GIF that stops inside a block
// is refused, where the reader would fill in the rest and call it read; bytes
// after the end marker and a GIF lacking only its closing byte still decode.
TEST(PhotoShapes, APictureCutOffOnTheWayIsRefused) {
  QImage q = filled(64, 48, QColor(30, 160, 90));
  for (int y = 0; y < 48; ++y) q.setPixelColor(y, y, QColor(250, 250, 250));
  const NSData jpeg = encoded(q, "jpeg");
  const NSData progressive = encoded(q, "jpeg", true);
  std::vector<uint8_t> gifBytes = GifBytes_make({.frames = 2, .width = 40, .height = 30});
  const NSData gif(gifBytes.begin(), gifBytes.end());
  auto cut = [](const NSData& d, size_t keep) { return NSData(d.begin(), d.begin() + long(keep)); };
  auto plus = [](NSData d, const std::string& tail) {
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
  };
  const struct {
    const char* name;
    NSData data;
    bool decodes;
  } cases[] = {
      {"a whole JPEG", jpeg, true},
      {"a JPEG with bytes after its end marker", plus(jpeg, std::string("\xff\xd8 more\0\xff", 9)), true},
      {"a JPEG cut half-way", cut(jpeg, jpeg.size() / 2), false},
      {"a JPEG without its end marker only", cut(jpeg, jpeg.size() - 2), false},
      {"a progressive JPEG cut half-way", cut(progressive, progressive.size() / 2), false},
      {"a whole GIF", gif, true},
      {"a GIF without its closing byte", cut(gif, gif.size() - 1), true},
      {"a GIF cut inside its second frame", cut(gif, gif.size() - 4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bool(UIImage::imageWithData(c.data)), c.decodes);
    CGImageSourceRef source = CGImageSourceCreateWithData(c.data);
    EXPECT_EQ(bool(source && CGImageSourceCreateImageAtIndex(source, 0)), c.decodes);
  }
}

// The walk that finds where a JPEG's or a GIF's body stops, on bytes laid out
// by hand: markers without a length, fill bytes and restart markers inside a
// scan are no segments; a file ending in a length, a header or a block is cut.
TEST(PhotoShapes, TheWalkToTheEndFindsWhereTheBodyStops) {
  using B = std::vector<uint8_t>;
  // GifBytes_make({}) of one frame: header and screen 0-12, colours 13-18,
  // the loop block 19-37, the frame's timing 38-45, its descriptor 46-55,
  // code size 56, one data block 57-59, its end 60, the closing byte 61.
  const std::vector<uint8_t> gif = GifBytes_make({});
  ASSERT_EQ(gif.size(), 62u);
  auto gifCut = [&gif](size_t keep) { return B(gif.begin(), gif.begin() + long(keep)); };
  B stray = gifCut(61);
  stray.push_back(0x00);
  const struct {
    const char* name;
    B bytes;
    bool cut;
  } cases[] = {
      {"a JPEG of its start marker alone", {0xFF, 0xD8}, true},
      {"a JPEG of its start and end markers", {0xFF, 0xD8, 0xFF, 0xD9}, false},
      {"a JPEG cut inside a segment's length", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, true},
      {"a JPEG whose end marker lies inside a segment", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x04, 0xFF, 0xD9}, true},
      {"a JPEG with fill bytes before its end marker", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD9}, false},
      {"a JPEG with a marker of no length", {0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD9}, false},
      {"a JPEG scan with stuffed bytes and restart markers",
       {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0xFF, 0x00, 0xFF, 0xD0, 0x22, 0xFF, 0xD7, 0x33, 0xFF, 0xD9},
       false},
      {"a GIF of its signature alone", {'G', 'I', 'F', '8'}, true},
      {"a GIF cut inside its screen", gifCut(12), true},
      {"a GIF cut inside an extension", gifCut(30), true},
      {"a GIF cut inside a frame's descriptor", gifCut(50), true},
      {"a GIF cut before the end of a frame's data", gifCut(60), true},
      {"a GIF lacking only its closing byte", gifCut(61), false},
      {"a GIF with a stray byte where a block would start", stray, false},
      {"a PNG signature", {0x89, 'P', 'N', 'G'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gfx::pictureCutShort(c.bytes.data(), c.bytes.size()), c.cut);
  }
}
