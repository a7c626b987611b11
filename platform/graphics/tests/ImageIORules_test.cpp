#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/graphics/testing/JpegScans.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void put32le(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A 2 × 1 BMP, 24 bits, bottom-up: a red pixel then a blue one.
NSData tinyBmp() {
  std::vector<uint8_t> b = {'B', 'M'};
  put32le(b, 54 + 8);
  put32le(b, 0);
  put32le(b, 54);
  put32le(b, 40);
  put32le(b, 2);
  put32le(b, 1);
  b.insert(b.end(), {1, 0, 24, 0});
  put32le(b, 0);
  put32le(b, 8);
  put32le(b, 2835);
  put32le(b, 2835);
  put32le(b, 0);
  put32le(b, 0);
  b.insert(b.end(), {0, 0, 255, 255, 0, 0, 0, 0});  // B G R, B G R, padding
  return NSData(b.begin(), b.end());
}

// A PNG of the given size, as Qt writes it.
NSData qtPng(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(Qt::white);
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  image.save(&out, "PNG");
  return NSData(bytes.begin(), bytes.end());
}

// A JPEG of the given size as Qt writes it, baseline or progressive.
NSData qtJpeg(int width, int height, bool progressive) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(QColor(200, 100, 50));
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  writer.setOptimizedWrite(progressive);
  writer.write(image);
  return NSData(bytes.begin(), bytes.end());
}

NSData bytes(const std::vector<uint8_t>& b) { return NSData(b.begin(), b.end()); }

// A scan of an arithmetic-coded JPEG: its components (ids 1 to 4), its band
// of coefficients and the bits of them it codes, from `high` (0: the first
// coding) down to `low`.
struct Scan {
  std::vector<uint8_t> components;
  uint8_t start, end, high, low;
};

// An arithmetic-coded JPEG of 64 x 48 in `components` channels, sequential
// or progressive, whose scans hold no coded bytes: the reader decodes them
// from zeros, for nothing.
NSData arithmeticJpeg(bool progressive, uint8_t components, const std::vector<Scan>& scans) {
  std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  b.insert(b.end(), 64, 0x01);
  b.insert(b.end(), {0xFF, uint8_t(progressive ? 0xCA : 0xC9), 0x00, uint8_t(8 + 3 * components), 0x08, 0x00, 48,
                     0x00, 64, components});
  for (uint8_t c = 1; c <= components; ++c) b.insert(b.end(), {c, 0x11, 0x00});
  for (const Scan& s : scans) {
    const auto n = uint8_t(s.components.size());
    b.insert(b.end(), {0xFF, 0xDA, 0x00, uint8_t(6 + 2 * n), n});
    for (uint8_t c : s.components) b.insert(b.end(), {c, 0x00});
    b.insert(b.end(), {s.start, s.end, uint8_t(s.high << 4 | s.low)});
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return bytes(b);
}

}  // namespace

// A BMP is read and typed as one.
TEST(ImageIORules, ABmpIsReadAndTyped) {
  const NSData bmp = tinyBmp();
  CGImageSourceRef source = CGImageSourceCreateWithData(bmp);
  ASSERT_TRUE(source);
  EXPECT_EQ(CGImageSourceGetType(source), "com.microsoft.bmp");
  EXPECT_EQ(CGImageSourceGetCount(source), 1u);
  CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0);
  ASSERT_TRUE(image);
  const auto px = gfxtest::rgbaPixels(image);
  EXPECT_EQ(gfxtest::pixel(px, 2, 0, 0), (gfxtest::RGBA{255, 0, 0, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 2, 1, 0), (gfxtest::RGBA{0, 0, 255, 255}));
}

// The side bound is inclusive, for a declared size as for a decoded one: a
// file declaring more is refused before any pixel is read.
TEST(ImageIORules, SizesAtTheSideBoundPassAndBeyondItAreRefused) {
  struct Case {
    const char* name;
    NSData data;
    bool source;
  } cases[] = {
      {"a PNG of the widest side", qtPng(32767, 1), true},
      {"a PNG one pixel wider", qtPng(32768, 1), false},
      {"a PNG of the tallest side", qtPng(1, 32767), true},
      {"a PNG one pixel taller", qtPng(1, 32768), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CGImageSourceCreateWithData(c.data) != nullptr, c.source) << c.name;

  // A GIF's screen at the side bound decodes whole.
  const std::vector<uint8_t> gif = GifBytes_make({.width = 32767, .height = 1});
  auto image = UIImage::imageWithData(NSData(gif.begin(), gif.end()));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image->CGImage()), 32767u);
}

// What the properties say of a picture: its size, depth, alpha and colour
// model, for a gray PNG, an opaque one and one with alpha.
TEST(ImageIORules, PropertiesTellGrayOpaqueAndAlphaApart) {
  std::vector<uint8_t> grayBytes{10, 200};
  auto gray = CGImageCreate(2, 1, 8, 8, 2, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone,
                            CGDataProviderCreateWithData(grayBytes.data(), grayBytes.size()));
  std::vector<uint8_t> opaque(3 * 2 * 4, 255), clear(1 * 1 * 4, 0);
  struct Case {
    const char* name;
    CGImageRef image;
    int width, height;
    bool alpha;
    const char* model;
  } cases[] = {
      {"gray", gray, 2, 1, false, "Gray"},
      {"opaque", gfxtest::makeImage(3, 2, opaque, kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big), 3, 2, false, "RGB"},
      {"with alpha", gfxtest::makeImage(1, 1, clear), 1, 1, true, "RGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.image);
    const NSData png = UIImagePNGRepresentation(UIImage::imageWithCGImage(c.image, 1, UIImageOrientationUp));
    ASSERT_FALSE(png.empty());
    const Value props = CGImageSourceCopyPropertiesAtIndex(CGImageSourceCreateWithData(png), 0);
    ASSERT_TRUE(props.isDictionary());
    EXPECT_EQ(props.objectForKey(kCGImagePropertyPixelWidth)->intValue(), c.width);
    EXPECT_EQ(props.objectForKey(kCGImagePropertyPixelHeight)->intValue(), c.height);
    EXPECT_EQ(props.objectForKey(kCGImagePropertyDepth)->intValue(), 8);
    EXPECT_EQ(props.objectForKey(kCGImagePropertyHasAlpha)->boolValue(), c.alpha);
    EXPECT_EQ(props.objectForKey(kCGImagePropertyColorModel)->stringValue(), c.model);
    EXPECT_FALSE(props.objectForKey(kCGImagePropertyOrientation));  // upright: no tag
  }
  // The gray picture's values come back as they were.
  auto back = UIImage::imageWithData(UIImagePNGRepresentation(UIImage::imageWithCGImage(gray, 1, UIImageOrientationUp)));
  ASSERT_TRUE(back);
  const auto px = gfxtest::rgbaPixels(back->CGImage());
  EXPECT_EQ(gfxtest::pixel(px, 2, 0, 0), (gfxtest::RGBA{10, 10, 10, 255}));
  EXPECT_EQ(gfxtest::pixel(px, 2, 1, 0), (gfxtest::RGBA{200, 200, 200, 255}));
}

// Each GIF frame's delay is its own, in seconds; one of a hundredth of a
// second or none is read as a tenth, as browsers play it.
TEST(ImageIORules, EachGifFrameHasItsOwnDelayInSeconds) {
  std::vector<uint8_t> gif = GifBytes_make({.frames = 5, .delayCs = 35});
  // The frames' graphic control blocks, in order, in hundredths of a second.
  const uint16_t delays[] = {35, 70, 0, 1, 2};
  size_t block = 0;
  for (size_t i = 0; i + 5 < gif.size(); ++i)
    if (gif[i] == 0x21 && gif[i + 1] == 0xf9 && gif[i + 2] == 0x04) {
      ASSERT_LT(block, std::size(delays));
      gif[i + 4] = uint8_t(delays[block] & 0xff), gif[i + 5] = uint8_t(delays[block] >> 8);
      ++block;
    }
  ASSERT_EQ(block, 5u);
  CGImageSourceRef source = CGImageSourceCreateWithData(NSData(gif.begin(), gif.end()));
  ASSERT_TRUE(source);
  ASSERT_EQ(CGImageSourceGetCount(source), 5u);
  const double want[] = {0.35, 0.7, 0.1, 0.1, 0.02};
  for (size_t i = 0; i < 5; ++i) {
    const Value props = CGImageSourceCopyPropertiesAtIndex(source, i);
    const Value* g = props.objectForKey(kCGImagePropertyGIFDictionary);
    ASSERT_TRUE(g) << i;
    EXPECT_NEAR(g->objectForKey(kCGImagePropertyGIFDelayTime)->doubleValue(), want[i], 1e-9) << i;
  }
}

// A source knows its file's EXIF orientation from the start.
TEST(ImageIORules, ASourceCarriesTheExifOrientation) {
  std::vector<uint8_t> px(4 * 2 * 4, 90);
  struct Case {
    UIImageOrientation taken;
    CGImagePropertyOrientation want;
  } cases[] = {
      {UIImageOrientationUp, kCGImagePropertyOrientationUp},
      {UIImageOrientationRight, CGImagePropertyOrientation(6)},
      {UIImageOrientationDown, CGImagePropertyOrientation(3)},
  };
  for (const Case& c : cases) {
    const NSData jpg =
        UIImageJPEGRepresentation(UIImage::imageWithCGImage(gfxtest::makeImage(4, 2, px), 1, c.taken), 0.9);
    CGImageSourceRef source = CGImageSourceCreateWithData(jpg);
    ASSERT_TRUE(source) << c.taken;
    EXPECT_EQ(source->orientation, c.want) << c.taken;
  }
}

// Every scan costs the reader a pass over the whole picture: a JPEG of more
// scans than any encoder writes is refused before its pixels are read, and
// one within the bound, baseline or progressive, decodes as before.
TEST(ImageIORules, AJpegOfMoreScansThanTheBoundIsRefused) {
  std::vector<uint8_t> endThenScans = JpegScans_make(64, 10);
  const std::vector<uint8_t> over = JpegScans_make(64, gfx::kMaxJpegScans);
  endThenScans.insert(endThenScans.end(), over.begin() + 2, over.end());  // after the end marker
  struct Case {
    const char* name;
    NSData data;
    bool decodes;
  } cases[] = {
      {"a baseline JPEG", qtJpeg(300, 200, false), true},
      {"a progressive JPEG as Qt writes it", qtJpeg(300, 200, true), true},
      {"a progressive JPEG of eleven scans", bytes(JpegScans_make(64, 10)), true},
      {"a JPEG of as many scans as the bound", bytes(JpegScans_make(64, gfx::kMaxJpegScans - 1)), true},
      {"a JPEG of one scan more", bytes(over), false},
      {"a JPEG of twenty thousand scans", bytes(JpegScans_make(1024, 20000)), false},
      {"a JPEG with scans after its end marker", bytes(endThenScans), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bool(UIImage::imageWithData(c.data)), c.decodes);
    CGImageSourceRef source = CGImageSourceCreateWithData(c.data);
    ASSERT_TRUE(source);  // the header alone is read as before
    EXPECT_EQ(bool(CGImageSourceCreateImageAtIndex(source, 0)), c.decodes);
    EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source, 0).isDictionary(), c.decodes);
  }
}

// Arithmetic coding makes a scan nearly free in bytes, yet every scan costs
// the reader a pass over its blocks: 1.7 KB of a first DC scan repeated kept
// it 37 s on a 6000 x 6000 CMYK picture. An encoder codes each bit of each
// coefficient once, sequential or progressive, and such files decode (the
// encoders' own, and a progression of as many scans as the bound allows); a
// scan coding bits again, or refining bits not yet coded, is refused.
TEST(ImageIORules, AnArithmeticCodedJpegCodesEachBitOnce) {
  const auto file = [](const char* name) {
    const auto d = NSData_dataWithContentsOfFile(std::string(KALMORA_TESTDATA) + "/graphics/" + name);
    EXPECT_TRUE(d) << name;
    return d ? *d : NSData();
  };
  const std::vector<uint8_t> all = {1, 2, 3, 4};
  std::vector<Scan> longest = {{all, 0, 0, 0, 13}};
  for (uint8_t bit = 13; bit > 0; --bit) longest.push_back({all, 0, 0, bit, uint8_t(bit - 1)});
  for (uint8_t c = 1; longest.size() < gfx::kMaxJpegScans; c += 1)
    for (uint8_t k = 1; k < 64 && longest.size() < gfx::kMaxJpegScans; ++k) longest.push_back({{c}, k, k, 0, 0});
  const std::vector<Scan> dc = {{{1, 2, 3}, 0, 0, 0, 0}};
  auto then = [&dc](std::vector<Scan> more) {
    more.insert(more.begin(), dc.begin(), dc.end());
    return more;
  };
  struct Case {
    const char* name;
    NSData data;
    bool decodes;
  } cases[] = {
      {"an encoder's sequential picture", file("noise-96x64-arithmetic.jpg"), true},
      {"an encoder's sequential picture of a scan a component", file("noise-96x64-arithmetic-scan-a-component.jpg"), true},
      {"an encoder's progressive picture", file("noise-96x64-arithmetic-progressive.jpg"), true},
      {"an encoder's progressive grey picture", file("noise-96x64-grey-arithmetic-progressive.jpg"), true},
      {"an encoder's progressive CMYK picture", file("noise-96x64-cmyk-arithmetic-progressive.jpg"), true},
      {"an encoder's progressive picture of a deep progression", file("noise-96x64-arithmetic-deep-progression.jpg"), true},
      {"an encoder's one grey of 4000 x 3000 in 128 bytes", file("grey-4000x3000-arithmetic.jpg"), true},
      {"a progression of as many scans as the bound", arithmeticJpeg(true, 4, longest), true},
      {"a sequential picture of a scan a component", arithmeticJpeg(false, 3, {{{1}, 0, 63, 0, 0}, {{2}, 0, 63, 0, 0}, {{3}, 0, 63, 0, 0}}), true},
      {"a sequential scan of a component again", arithmeticJpeg(false, 3, {{{1}, 0, 63, 0, 0}, {{2, 3}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0}}), false},
      {"its first DC scan twice", arithmeticJpeg(true, 3, then(dc)), false},
      {"a band of AC coefficients twice", arithmeticJpeg(true, 3, then({{{1}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0}})), false},
      {"bands that overlap", arithmeticJpeg(true, 3, then({{{2}, 1, 10, 0, 0}, {{2}, 10, 63, 0, 0}})), false},
      {"a refinement of bits not yet coded", arithmeticJpeg(true, 3, then({{{3}, 1, 63, 1, 0}})), false},
      {"a refinement of the same bit twice",
       arithmeticJpeg(true, 3, {{{1, 2, 3}, 0, 0, 0, 1}, {{1, 2, 3}, 0, 0, 1, 0}, {{1, 2, 3}, 0, 0, 1, 0}}), false},
      {"a refinement skipping a bit", arithmeticJpeg(true, 3, {{{1, 2, 3}, 0, 0, 0, 2}, {{1, 2, 3}, 0, 0, 1, 0}}), false},
      {"a refinement coding no bit, again and again",
       arithmeticJpeg(true, 3, {{{1, 2, 3}, 0, 0, 0, 1}, {{1, 2, 3}, 0, 0, 1, 1}, {{1, 2, 3}, 0, 0, 1, 1}}), false},
      {"a first scan refining bits not yet coded", arithmeticJpeg(true, 3, {{{1, 2, 3}, 0, 0, 1, 0}}), false},
      // A sequential scan codes every coefficient whatever band its header names.
      {"a sequential scan of a component again under a band past the last",
       arithmeticJpeg(false, 3, {{{1, 2, 3}, 0, 63, 0, 0}, {{1}, 200, 255, 0, 0}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bool(UIImage::imageWithData(c.data)), c.decodes);
    EXPECT_EQ(gfx::pictureHasTooManyScans(c.data.data(), c.data.size()), !c.decodes);
  }
}

// The scan check reads only the bytes the file holds and the 64 coefficients
// a block has, whatever its headers claim; a file it cannot judge is left to
// the reader. Each buffer here is exactly as long as the file, so a byte read
// past it shows under the sanitizers.
TEST(ImageIORules, TheArithmeticScanCheckReadsOnlyWhatTheFileHolds) {
  const std::vector<Scan> dc = {{{1, 2, 3}, 0, 0, 0, 0}};
  const auto cut = [](const NSData& d, size_t n) { return std::vector<uint8_t>(d.data(), d.data() + n); };
  const NSData whole = arithmeticJpeg(true, 3, dc);
  const size_t frame = 2 + 4 + 64 + 1;  // SOI, then the quantisation table
  const size_t scan = frame + 2 + 8 + 3 * 3;
  const NSData past = arithmeticJpeg(true, 3, {dc[0], {{3}, 1, 255, 0, 0}});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut after the frame's first component", cut(whole, frame + 2 + 8 + 3)},
      {"cut after the frame's second component", cut(whole, frame + 2 + 8 + 6)},
      {"cut before a scan's bits", cut(whole, scan + 4 + 1 + 2 * 3 + 2)},
      {"a band past the last coefficient", cut(past, past.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(gfx::pictureHasTooManyScans(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(UIImage::imageWithData(NSData(c.bytes.begin(), c.bytes.end())));
  }
}
