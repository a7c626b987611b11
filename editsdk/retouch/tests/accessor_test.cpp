/*
 * Checks PixelAccessor and its geometry helpers on small pictures whose expected bytes can be
 * worked out by hand. A typical test makes a canvas with image or ramp, hands over a one-colour
 * texture where a tool needs one, draws, and then reads single pixels, counts the painted ones or
 * compares whole buffers. Brush tools are set up in a fixed order, first the type with its
 * textures and then the thickness, because the thickness builds the brushes of some types. Saved
 * bitmaps are read back as raw bytes and through OpenCV and Qt. Where a console message is part of
 * the behaviour, stdout is captured and compared word for word.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "editsdk/retouch/PixelAccessor.h"
#include "editsdk/retouch/tests/TestOutput.h"

using MKX::_rgba_pixel;
using MKX::MosaicPoint;
using MKX::PixelAccessor;

namespace {

// Clears the buffer to zero, which painted depends on. The size is 4 bytes a pixel at every file
// depth.
std::unique_ptr<PixelAccessor> image(uint32_t w, uint32_t h, uint32_t bits = 32) {
  auto a = std::make_unique<PixelAccessor>(w, h, bits, nullptr, true);
  std::memset(a->GetPixels(), 0, size_t(w) * h * 4);
  return a;
}

// Every pixel (x, y) gets (10x, 10y, x + y, 200).
std::unique_ptr<PixelAccessor> ramp(uint32_t w, uint32_t h, uint32_t bits = 32) {
  auto a = image(w, h, bits);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The casts wrap above 255, so in a 40-pixel ramp x = 26 has red 260 - 256 = 4. Alpha 200
      // differs from the 255 some tools write, which shows the pixels they touched.
      const _rgba_pixel p{uint8_t(10 * x), uint8_t(10 * y), uint8_t(x + y), 200};
      a->SetPixelAtPosition(x, y, &p);
    }
  return a;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the size checks of the callers
  // catch.
  return {std::istreambuf_iterator<char>(f), {}};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  // Reads four bytes without a range check, so the file size has to be asserted first. The casts
  // come before the shifts to keep a high byte out of the sign bit.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A null pixel compares as different, so a position outside the image fails the expectation
// instead of crashing the test.
bool same(const _rgba_pixel* p, _rgba_pixel q) { return p && p->r == q.r && p->g == q.g && p->b == q.b && p->a == q.a; }

// A one-colour texture list for the tools that paint with the mosaic colour.
MKX::AccessorList* flatTexture(uint32_t w, uint32_t h, _rgba_pixel c) {
  // Accessor and list are raw heap objects because SetMosaicType takes the list as a pointer; the
  // tests do not delete a filled list after passing it on.
  auto* t = new PixelAccessor(w, h, 32, nullptr, true);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) t->SetPixelAtPosition(x, y, &c);
  return new MKX::AccessorList{t};
}

// Counts pixels with a nonzero red, so it needs a background without red and an ink with some, as
// kInk has.
int painted(const PixelAccessor& a) {
  int n = 0;
  for (uint32_t y = 0; y < a.GetHeight(); ++y)
    for (uint32_t x = 0; x < a.GetWidth(); ++x) n += a.GetPixelByPosition(x, y)->r != 0;
  return n;
}

const _rgba_pixel kInk{255, 10, 20, 255};

}  // namespace

// ---- buffer and file ---------------------------------------------------------------------

TEST(AccessorBmp, HeaderValuesByDepth) {
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 9 bytes, stored as 12. The pixel offset is
  // 14 + 40 header bytes plus 4 per palette entry, so 54 + 2 * 4 = 62 at 1 bit and 54 + 256 * 4 =
  // 1078 at 8 bits; 16 bits add three 4-byte channel masks, giving 66.
  struct Case {
    uint32_t w, h, bits, rowLength, offBits, clrUsed;
  } cases[] = {{3, 2, 24, 12, 54, 0},  {3, 2, 32, 12, 54, 0},     {2, 2, 16, 4, 66, 0},  {3, 2, 16, 8, 66, 0},
               {10, 1, 1, 4, 62, 2},   {3, 1, 4, 4, 118, 16},     {5, 3, 8, 8, 1078, 256}};
  for (const auto& c : cases) {
    PixelAccessor a(c.w, c.h, c.bits, nullptr, true);
    EXPECT_EQ(a.GetRowLength(), c.rowLength) << c.bits;
    EXPECT_EQ(a.GetPixelsSize(), c.rowLength * c.h);
    // The unary plus passes a copy, so EXPECT_EQ binds no reference to a header field that may be
    // unaligned.
    EXPECT_EQ(+a.GetFileHeader().bfOffBits, c.offBits);
    EXPECT_EQ(+a.GetFileHeader().bfSize, c.offBits + c.rowLength * c.h);
    EXPECT_EQ(+a.GetInfoHeader().biClrUsed, c.clrUsed);
    // Compression 3 is the BMP code for explicit channel masks, used at 16 bits.
    EXPECT_EQ(+a.GetInfoHeader().biCompression, c.bits == 16 ? 3u : 0u);
    // Integer division makes this 0 for 1 and 4 bits.
    EXPECT_EQ(a.GetPerPixelLength(), c.bits / 8);
  }
  PixelAccessor a(3, 2, 24, nullptr, true);
  EXPECT_EQ(+a.GetFileHeader().bfSize, 78u);
  // An unsupported depth leaves an empty accessor, width 0 and no pixels, rather than throwing.
  PixelAccessor odd(4, 4, 12, nullptr, true);
  EXPECT_EQ(odd.GetWidth(), 0u);
  EXPECT_EQ(odd.GetPixels(), nullptr);
}

TEST(AccessorBmp, StandardColourTables) {
  PixelAccessor four(1, 1, 4, nullptr, true), eight(1, 1, 8, nullptr, true);
  auto rgb = [](const _rgba_pixel& p) { return std::vector<int>{p.r, p.g, p.b, p.a}; };
  // The two tables differ in order: light grey 192 is entry 8 of the 16 colours but entry 7 of the
  // 256. Table entries carry alpha 0.
  EXPECT_EQ(rgb(four.GetColors()[7]), (std::vector<int>{128, 128, 128, 0}));
  EXPECT_EQ(rgb(four.GetColors()[8]), (std::vector<int>{192, 192, 192, 0}));
  EXPECT_EQ(rgb(four.GetColors()[9]), (std::vector<int>{255, 0, 0, 0}));
  EXPECT_EQ(rgb(eight.GetColors()[7]), (std::vector<int>{192, 192, 192, 0}));
  EXPECT_EQ(rgb(eight.GetColors()[3]), (std::vector<int>{128, 128, 0, 0}));
  EXPECT_EQ(rgb(eight.GetColors()[100]), (std::vector<int>{128, 128, 64, 0}));
  // The search returns a table index, not a colour.
  EXPECT_EQ(eight.FindClosestColor({255, 0, 0, 255}), 249u);
  EXPECT_EQ(eight.FindClosestColor({128, 128, 128, 255}), 164u);
  EXPECT_EQ(eight.FindClosestColor({0, 0, 0, 255}), 0u);
  four.CreateGrayScaleColorTable();
  // Sixteen grey levels are 255 / 15 = 17 apart, so entry 3 is 51.
  EXPECT_EQ(rgb(four.GetColors()[3]), (std::vector<int>{51, 51, 51, 0}));
}

TEST(AccessorBmp, RowsAndPaddingOnDisk) {
  const std::string path = testout::dir() + "/accessor_rows.bmp";
  {
    auto a = ramp(3, 2, 24);
    ASSERT_TRUE(a->SaveBitmapFile(path));
    const auto b = fileBytes(path);
    ASSERT_EQ(b.size(), 78u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    // Offsets in the file: 2 holds the file size, 10 the start of the pixels, 22 the height and 38
    // the horizontal resolution. The positive height means rows run bottom up, and 3780 pixels per
    // metre is 96 dpi.
    EXPECT_EQ(le32(b, 2), 78u);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 22), 2u);
    EXPECT_EQ(le32(b, 38), 3780u);
    // bottom row first, blue green red, three padding zeros
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 54, b.begin() + 66)),
              (std::vector<uint8_t>{1, 10, 0, 2, 10, 10, 3, 10, 20, 0, 0, 0}));
  }
  {
    auto a = ramp(3, 2, 16);
    ASSERT_TRUE(a->SaveBitmapFile(path));
    const auto b = fileBytes(path);
    // Three 2-byte pixels make 6 bytes, padded to 8, times two rows.
    ASSERT_EQ(b.size(), 66u + 16u);
    // The three masks follow the 40-byte info header: 5 bits of red, 6 of green, 5 of blue.
    EXPECT_EQ(le32(b, 54), 0xF800u);
    EXPECT_EQ(le32(b, 58), 0x07E0u);
    EXPECT_EQ(le32(b, 62), 0x001Fu);
    // pixel (1, 1) = (10, 10, 2): (10 / 8) * 2048 + (10 / 4) * 32 + 2 / 8 = 2112
    EXPECT_EQ(b[66 + 2] | b[66 + 3] << 8, 2112);
    // The last two bytes of the row are padding and have to be zero.
    EXPECT_EQ(b[66 + 6], 0);
    EXPECT_EQ(b[66 + 7], 0);
  }
  {
    auto a = image(10, 1, 1);
    const _rgba_pixel white{255, 255, 255, 255};
    // The leftmost pixel is the highest bit: x = 0 gives 0x80 in the first byte, x = 8 and 9 give
    // 0xC0 in the second. Two padding bytes complete the row.
    for (uint32_t x : {0u, 8u, 9u}) a->SetPixelAtPosition(x, 0, &white);
    ASSERT_TRUE(a->SaveBitmapFile(path));
    const auto b = fileBytes(path);
    ASSERT_EQ(b.size(), 62u + 4u);
    EXPECT_EQ(b[62], 0x80);
    EXPECT_EQ(b[63], 0xC0);
    EXPECT_EQ(b[64], 0);
    EXPECT_EQ(b[65], 0);
  }
}

TEST(AccessorBmp, SavedFilesOpenInStandardReaders) {
  auto a = ramp(13, 7);
  // Marks in two corners reveal a flipped or mirrored picture, and all three colours are ones the
  // 4-bit and 8-bit tables hold exactly.
  const _rgba_pixel red{255, 0, 0, 255}, white{255, 255, 255, 255}, grey{128, 128, 128, 255};
  a->SetPixelAtPosition(0, 0, &red);
  a->SetPixelAtPosition(12, 6, &white);
  a->SetPixelAtPosition(5, 3, &grey);
  for (uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u}) {
    PixelAccessor b(13, 7, bits, nullptr, true);
    // One copy serves every depth since the pixels in memory are RGBA throughout; the conversion
    // happens on saving.
    std::memcpy(b.GetPixels(), a->GetPixels(), 13 * 7 * 4);
    const std::string path = testout::dir() + "/accessor_" + std::to_string(bits) + ".bmp";
    ASSERT_TRUE(b.SaveBitmapFile(path));
    const cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(m.empty()) << bits << " bits";
    EXPECT_EQ(m.cols, 13);
    EXPECT_EQ(m.rows, 7);
    QImage q(QString::fromStdString(path));
    ASSERT_FALSE(q.isNull()) << bits << " bits";
    EXPECT_EQ(q.width(), 13);
    // 16 bits keep 5-6-5 bits per channel, so compare within a step of 8
    const int tol = bits == 16 ? 8 : 0;
    auto near = [tol](cv::Vec3b a, cv::Vec3b b) { return cv::norm(a, b, cv::NORM_INF) <= tol; };
    EXPECT_TRUE(near(m.at<cv::Vec3b>(6, 12), {255, 255, 255})) << bits << " " << m.at<cv::Vec3b>(6, 12);
    // red at the top left: the rows are stored bottom up
    if (bits >= 4) {
      EXPECT_TRUE(near(m.at<cv::Vec3b>(0, 0), {0, 0, 255})) << bits << " " << m.at<cv::Vec3b>(0, 0);
    }
    // Pixel (4, 2) of the ramp is (40, 20, 6), read as blue, green, red. Palettes and 5-6-5 cannot
    // hold it exactly, hence the limit to 24 and 32 bits.
    if (bits >= 24) {
      EXPECT_EQ(m.at<cv::Vec3b>(2, 4), cv::Vec3b(6, 20, 40)) << bits;
      EXPECT_EQ(qRed(q.pixel(4, 2)), 40);
    }
  }
}

TEST(AccessorBmp, SavingIsRepeatableAndFailsOnBadPath) {
  auto a = ramp(5, 4, 8);
  a->SetDPI(300, 300);
  // 300 dpi is 300 / 0.0254 = 11811 pixels per metre.
  EXPECT_EQ(+a->GetInfoHeader().biXPelsPerMeter, 11811u);
  EXPECT_EQ(+a->GetInfoHeader().biYPelsPerMeter, 11811u);
  // Taken to prove that saving leaves the header as it was; otherwise a second save could write a
  // different file.
  const MKX::BmpInfoHeader before = a->GetInfoHeader();
  const std::string p1 = testout::dir() + "/accessor_twice_1.bmp", p2 = testout::dir() + "/accessor_twice_2.bmp";
  ASSERT_TRUE(a->SaveBitmapFile(p1));
  ASSERT_TRUE(a->SaveBitmapFile(p2));
  EXPECT_EQ(fileBytes(p1), fileBytes(p2));
  EXPECT_EQ(std::memcmp(&before, &a->GetInfoHeader(), sizeof before), 0);
  EXPECT_FALSE(a->SaveBitmapFile("/nonexistent-dir/x.bmp"));
  // Opens, but no byte can be written (a full disk): the failure is reported.
  EXPECT_FALSE(a->SaveBitmapFile("/dev/full"));
}

// ---- access, sampling, cutting -----------------------------------------------------------------

TEST(AccessorBuffer, GuardedAccessAndSampling) {
  auto a = ramp(4, 3);
  // The first position past each edge: a pixel lookup yields null, a channel lookup 0.
  EXPECT_EQ(a->GetPixelByPosition(4, 0), nullptr);
  EXPECT_EQ(a->GetColorByPosition(0, 3, 0), 0);
  a->SetColorAtPosition(9, 9, 7, 0);  // ignored
  // Coordinates are clamped to the nearest edge, so (-5, 99) reads pixel (0, 2).
  EXPECT_TRUE(same(a->RepeatSample(-5, 99), {0, 20, 2, 200}));
  int32_t r, g, b;
  a->Bilinear(2, 1, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), (std::vector<int>{20, 10, 3}));
  a->Bilinear(3, 1, &r, &g, &b);  // the right neighbour repeats the last column
  EXPECT_EQ(r, 30);
  a->Bilinear(1.5, 0.25, &r, &g, &b);
  EXPECT_EQ(std::vector<int>({r, g, b}), (std::vector<int>{15, 2, 1}));  // 1.75 truncates to 1

  std::vector<uint8_t> small(8, 1);
  // A block of another size is refused as a whole, as is a null pointer; the alpha check shows
  // that nothing was copied.
  EXPECT_FALSE(a->UpdatePixelsFromRGBA(small.data(), 2, 1));
  EXPECT_FALSE(a->UpdatePixelsFromRGBA(nullptr, 4, 3));
  EXPECT_EQ(a->GetPixelByPosition(0, 0)->a, 200);
  a->ExchangeRB();
  // Pixel (3, 2) was (30, 20, 5); red and blue change places, green and alpha stay.
  EXPECT_TRUE(same(a->GetPixelByPosition(3, 2), {5, 20, 30, 200}));
}

// The depth picks only the file format; every accessor holds 4 bytes a pixel,
// so a whole RGBA block goes in and a push moves the whole picture.
TEST(AccessorBuffer, WholeBlocksGoInAtEveryFileDepth) {
  const auto pushed = ramp(40, 40);
  // The 32-bit result is the reference for the same push at the other depths.
  pushed->DrawLiquify02(0, 20, 30, 30, 30, 8, 1.0f);
  for (uint32_t bits : {1u, 4u, 8u, 16u, 24u}) {
    SCOPED_TRACE(bits);
    auto a = image(40, 40, bits);
    const auto source = ramp(40, 40);
    ASSERT_TRUE(a->SetMosaicImage(source.get()));
    EXPECT_EQ(std::memcmp(a->GetPixels(), source->GetPixels(), 40 * 40 * 4), 0);
    a->DrawLiquify02(0, 20, 30, 30, 30, 8, 1.0f);
    EXPECT_EQ(std::memcmp(a->GetPixels(), pushed->GetPixels(), 40 * 40 * 4), 0);
  }
}

TEST(AccessorBuffer, ResizeAndCuts) {
  auto a = ramp(4, 4);
  PixelAccessor half(2, 2, 32, nullptr, true);
  a->ScaleTo(&half);
  // Halving reads source pixel (2, 2) for target pixel (1, 1).
  EXPECT_TRUE(same(half.GetPixelByPosition(1, 1), {20, 20, 4, 200}));
  PixelAccessor half2(2, 2, 32, nullptr, true);
  a->ScaleToDirect(&half2);
  EXPECT_EQ(std::memcmp(half.GetPixels(), half2.GetPixels(), 16), 0);

  // a source without pixels has nothing to give: both scalings leave the target
  for (bool direct : {false, true}) {
    PixelAccessor empty(0, 0, 32, nullptr, true), target(2, 2, 32, nullptr, true);
    // A fill of 0x5A makes any write to the target visible, even one of zeros.
    std::memset(target.GetPixels(), 0x5A, 2 * 2 * 4);
    direct ? empty.ScaleToDirect(&target) : empty.ScaleTo(&target);
    EXPECT_TRUE(std::all_of(target.GetPixels(), target.GetPixels() + 16, [](uint8_t v) { return v == 0x5A; })) << direct;
  }

  // Cut accepts a rectangle reaching outside and repeats the edge there. Target 0 to 2 stands for
  // source -2 to 0, so those pixels all show source (0, 0), and target (3, 3) shows source (1, 1).
  std::unique_ptr<PixelAccessor> c(a->Cut(-2, -2, 2, 2));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetWidth(), 4u);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x) EXPECT_TRUE(same(c->GetPixelByPosition(x, y), {0, 0, 0, 200}));
  EXPECT_TRUE(same(c->GetPixelByPosition(3, 3), {10, 10, 2, 200}));
  // Right and bottom are exclusive, so left = right is an empty cut and gives null.
  EXPECT_EQ(a->Cut(2, 2, 2, 4), nullptr);

  // Columns 1 to 3 and rows 2 to 3 make 3 x 2 pixels.
  std::unique_ptr<PixelAccessor> f(a->CutFast(1, 2, 4, 4)), d(a->CutDirect(1, 2, 4, 4));
  ASSERT_TRUE(f && d);
  EXPECT_TRUE(same(f->GetPixelByPosition(0, 0), {10, 20, 3, 200}));
  EXPECT_EQ(std::memcmp(f->GetPixels(), d->GetPixels(), 3 * 2 * 4), 0);
  // Unlike Cut, these two refuse a rectangle that leaves the image on any side.
  EXPECT_EQ(a->CutFast(0, 0, 5, 1), nullptr);
  EXPECT_EQ(a->CutFast(-1, 0, 2, 1), nullptr);
  EXPECT_EQ(a->CutDirect(3, 3, 5, 5), nullptr);
}

// ---- drawing ------------------------------------------------------------------------------------

TEST(AccessorDraw, LineAndDiscs) {
  auto a = image(8, 8);
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
  // One pixel per column: the row changes between x = 1 and x = 2, giving four pixels in all.
  a->DrawLine(0, 0, 3, 1);
  EXPECT_EQ(painted(*a), 4);
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}}) EXPECT_EQ(a->GetPixelByPosition(x, y)->r, 255);

  auto b = image(8, 8);
  ASSERT_TRUE(b->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
  // Without a thickness set, the stamp is the centre and its four neighbours.
  b->DrawCircle(4, 4);
  EXPECT_EQ(painted(*b), 5);
  for (auto [x, y] : {std::pair{4, 4}, {3, 4}, {5, 4}, {4, 3}, {4, 5}}) EXPECT_EQ(b->GetPixelByPosition(x, y)->r, 255);
  // Clears the picture but not the remembered centre, so the repeated stamp is skipped and the
  // canvas stays empty.
  std::memset(b->GetPixels(), 0, 8 * 8 * 4);
  b->DrawCircle(4, 4);  // same centre as the last stamp: nothing
  EXPECT_EQ(painted(*b), 0);

  // a stamp reaching past the right edge switches to the guarded writes
  b->DrawCircle(7, 2);
  EXPECT_TRUE(b->Clip());
  EXPECT_EQ(painted(*b), 4);
  // This stamp spans x = 5 to 7 and fits again, so clipping goes back off.
  b->DrawCircle(6, 2);
  EXPECT_FALSE(b->Clip());
}

TEST(AccessorDraw, BandsAndTriangles) {
  auto a = image(30, 20);
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
  ASSERT_TRUE(a->SetBrushThickness(3));
  int32_t x1, y1, x2, y2;
  // Gives the two corners at the start of a band, 3 pixels to either side of the line at right
  // angles: above and below a horizontal line, right and left of a vertical one.
  a->CalcVertex(10, 10, 20, 10, &x1, &y1, &x2, &y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), (std::vector<int>{10, 13, 10, 7}));
  a->CalcVertex(10, 5, 10, 15, &x1, &y1, &x2, &y2);
  EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), (std::vector<int>{13, 5, 7, 5}));

  // The band covers rows 7 to 13, so row 13 is still painted and row 14 is not; it also ends with
  // the segment, before x = 26.
  a->DrawRect(5, 10, 25, 10);
  EXPECT_EQ(a->GetPixelByPosition(15, 10)->r, 255);
  EXPECT_EQ(a->GetPixelByPosition(15, 13)->r, 255);
  EXPECT_EQ(a->GetPixelByPosition(15, 14)->r, 0);
  EXPECT_EQ(a->GetPixelByPosition(26, 10)->r, 0);

  auto t = image(12, 12);
  ASSERT_TRUE(t->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
  t->DrawTriangle(0, 0, 10, 0, 0, 10);  // right triangle: rows of 11, 10, ... 1 pixels
  // 11 + 10 + ... + 1 = 66, so the edges belong to the triangle; (6, 6) lies past the slanted
  // side, where x + y = 10.
  EXPECT_EQ(painted(*t), 66);
  EXPECT_EQ(t->GetPixelByPosition(10, 0)->r, 255);
  EXPECT_EQ(t->GetPixelByPosition(6, 6)->r, 0);
}

TEST(AccessorDraw, AngledCapsAndStrokes) {
  auto a = image(40, 40);
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
  ASSERT_TRUE(a->SetBrushThickness(4));
  a->DrawCircleWhithAngle(20, 20, 0);  // cap facing right: the left side stays empty
  EXPECT_EQ(a->GetPixelByPosition(23, 20)->r, 255);
  EXPECT_EQ(a->GetPixelByPosition(17, 20)->r, 0);
  // At x = 18 the stroke runs at y = 31, so row 37 is 6 away and beyond the radius of 4.
  std::vector<MosaicPoint> stroke{{5, 30}, {30, 32}};
  ASSERT_TRUE(a->DrawMosaicAtPoints(stroke));
  EXPECT_EQ(a->GetPixelByPosition(18, 31)->r, 255);
  EXPECT_EQ(a->GetPixelByPosition(18, 37)->r, 0);
  std::vector<MosaicPoint> none;
  // An empty stroke is refused rather than read.
  EXPECT_FALSE(a->DrawMosaicAtPoints(none));
}

// The pen works in int pixels: past INT32_MAX (a -1 passed on, say) the radius
// was negative, clipping went off and a stroke wrote far outside the pixels.
TEST(AccessorDraw, ThicknessPastTheIntRangeIsRefused) {
  std::vector<MosaicPoint> stroke{{15, 15}, {20, 25}};
  auto reference = image(30, 30);
  ASSERT_TRUE(reference->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
  ASSERT_TRUE(reference->SetBrushThickness(4));
  ASSERT_TRUE(reference->DrawMosaicAtPoints(stroke));
  // The first value past INT32_MAX, and -1 seen as unsigned.
  for (uint32_t t : {2147483648u, 4294967295u}) {
    SCOPED_TRACE(t);
    auto a = image(30, 30);
    ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_LINE, flatTexture(1, 1, kInk)));
    ASSERT_TRUE(a->SetBrushThickness(4));
    EXPECT_FALSE(a->SetBrushThickness(t));
    // A refused thickness must leave the earlier pen in force, so the stroke has to match the
    // reference drawn with radius 4.
    EXPECT_EQ(a->PenRadius(), 4u);
    ASSERT_TRUE(a->DrawMosaicAtPoints(stroke));
    EXPECT_EQ(std::memcmp(a->GetPixels(), reference->GetPixels(), 30 * 30 * 4), 0);
  }
  EXPECT_TRUE(reference->SetBrushThickness(2147483647u)) << "the largest int is a radius";
}

TEST(AccessorDraw, LineAngles) {
  struct {
    int x1, y1, x2, y2;
    float angle;
  } cases[] = {{0, 0, 5, 0, 0},   {5, 0, 0, 0, 180},  {0, 0, 0, 5, 90},   {0, 5, 0, 0, 270}, {0, 0, 3, 3, 45},
               {0, 0, -3, 3, 135}, {0, 0, -3, -3, 225}, {0, 0, 3, -3, 315}, {0, 0, 0, 0, 0}};
  for (const auto& c : cases)
    EXPECT_NEAR(PixelAccessor::CalcLineAngle(c.x1, c.y1, c.x2, c.y2), c.angle, 1e-3) << c.x2 << "," << c.y2;
  EXPECT_EQ(PixelAccessor::CalcLineLength(0, 0, 3, 4), 5u);
  // The length is a whole number: 1.41 comes out as 1.
  EXPECT_EQ(PixelAccessor::CalcLineLength(0, 0, 1, 1), 1u);
}

TEST(AccessorDraw, BlendFormulas) {
  // p is passed by value, so every call starts from the colour given and returns the blended one.
  auto run = [](void (*f)(_rgba_pixel*, const _rgba_pixel*), _rgba_pixel p, _rgba_pixel q) {
    f(&p, &q);
    return p;
  };
  EXPECT_EQ(run(PixelAccessor::PixelVividLight, {200, 255, 100, 1}, {0, 128, 64, 0}).r, 0);
  EXPECT_EQ(run(PixelAccessor::PixelVividLight, {200, 255, 100, 1}, {0, 128, 64, 0}).g, 255);
  EXPECT_EQ(run(PixelAccessor::PixelVividLight, {200, 255, 100, 1}, {0, 128, 64, 0}).b, 0);
  EXPECT_EQ(run(PixelAccessor::PixelVividLight, {100, 0, 0, 1}, {192, 0, 0, 0}).r, 201);  // 25600 / 127
  const _rgba_pixel ov = run(PixelAccessor::PixelOverlay, {0, 100, 200, 9}, {128, 64, 200, 0});
  EXPECT_EQ(std::vector<int>({ov.r, ov.g, ov.b, ov.a}), (std::vector<int>{2, 50, 232, 9}));
  // Below the middle the channels multiply, 2 * 100 * 64 / 255 = 50; above it their complements
  // do, 255 - 2 * 155 * 55 / 255 = 189. Alpha stays that of p.
  const _rgba_pixel hl = run(PixelAccessor::PixelHardLight, {100, 100, 0, 9}, {64, 200, 255, 0});
  EXPECT_EQ(std::vector<int>({hl.r, hl.g, hl.b, hl.a}), (std::vector<int>{50, 189, 255, 9}));

  _rgba_pixel p{10, 100, 250, 33};
  const _rgba_pixel q{200, 0, 7, 99};
  PixelAccessor::PixelMix(&p, &q, 255);
  EXPECT_TRUE(same(&p, {200, 0, 7, 33}));
  p = {10, 100, 250, 33};
  PixelAccessor::PixelMix(&p, &q, 0);
  // Weight 0 is not an exact identity: 100 becomes 25500 >> 8 = 99 and 250 becomes 63757 >> 8 =
  // 249.
  EXPECT_TRUE(same(&p, {(255 * 10 + 200) >> 8, (255 * 100) >> 8, (255 * 250 + 7) >> 8, 33}));
  p = {100, 100, 100, 1};
  PixelAccessor::PixelMixIOS(&p, &q, 51);  // 100 * 0.8 + q
  // q is added at full strength and the sum wraps instead of saturating: 80 + 200 = 280 is stored
  // as 24.
  EXPECT_TRUE(same(&p, {280 - 256, 80, 87, 1}));
  p = {100, 100, 100, 5};
  PixelAccessor::DoHardLightBlend(&p, &q, 255);  // all the way to the hard light of q over p
  EXPECT_TRUE(same(&p, {255 - (2 * 55 * 155) / 255, 0, 5, 5}));
}

TEST(AccessorDraw, ChannelPen) {
  auto a = image(40, 40);
  EXPECT_FALSE(a->DrawPointInChannel(0, 5, 5)) << "no inks yet";
  // Refused in turn: a zero second argument, a zero radius and a percentage above 100.
  EXPECT_FALSE(a->SetAreaPenRadius(10, 0, 50));
  EXPECT_FALSE(a->SetAreaPenRadius(0, 50, 50));
  EXPECT_FALSE(a->SetAreaPenRadius(10, 101, 50));
  ASSERT_TRUE(a->SetAreaPenRadius(10, 50, 100));
  const PixelAccessor* line = a->LineInk();
  ASSERT_EQ(line->GetWidth(), 1u);
  ASSERT_EQ(line->GetHeight(), 20u);
  // The profile across the pen, twice the radius high. It climbs from the neutral 127 to 254 in
  // five steps of 25.4, stays full for ten rows and falls symmetrically.
  const int want[20] = {127, 152, 177, 203, 228, 254, 254, 254, 254, 254,
                        254, 254, 254, 254, 254, 228, 203, 177, 152, 127};
  for (uint32_t r = 0; r < 20; ++r) EXPECT_EQ(line->GetColorByPosition(0, r, 0), want[r]) << "row " << r;
  EXPECT_EQ(a->CircleInk()->GetWidth(), 20u);
  EXPECT_EQ(a->CircleInk()->GetColorByPosition(10, 10, 0), 254);  // the middle is at full level
  EXPECT_EQ(a->CircleInk()->GetColorByPosition(0, 0, 0), 127);    // outside the disc: neutral

  // equal ends stamp the circle ink once, as a point does
  auto b = image(40, 40);
  ASSERT_TRUE(b->SetAreaPenRadius(10, 50, 100));
  ASSERT_TRUE(a->DrawLineInChannel(1, 20, 20, 20, 20));
  ASSERT_TRUE(b->DrawPointInChannel(1, 20, 20));
  EXPECT_EQ(std::memcmp(a->GetPixels(), b->GetPixels(), 40 * 40 * 4), 0);
  // Full ink, 254, lies 127 above neutral, and a channel at 0 is raised by just that; the other
  // channels stay untouched.
  EXPECT_EQ(a->GetColorByPosition(20, 20, 1), 127);
  EXPECT_EQ(a->GetColorByPosition(20, 20, 0), 0);

  // a segment raises the channel along it and leaves the rest
  auto c = image(60, 40);
  ASSERT_TRUE(c->SetAreaPenRadius(6, 50, 100));
  ASSERT_TRUE(c->DrawLineInChannel(2, 15, 20, 45, 20));
  EXPECT_EQ(c->GetColorByPosition(30, 20, 2), 127);
  EXPECT_EQ(c->GetColorByPosition(30, 20, 0), 0);
  // Row 35 is 15 from the segment and x = 55 is 10 past its end, both outside the radius of 6.
  EXPECT_EQ(c->GetColorByPosition(30, 35, 2), 0);
  EXPECT_EQ(c->GetColorByPosition(55, 20, 2), 0);
  EXPECT_FALSE(c->DrawLineInChannel(4, 0, 0, 9, 9)) << "a channel the pixel has not";
}

// ---- mosaic and brushes ---------------------------------------------------------------------------

TEST(AccessorMosaic, TypeListsAndTheirChecks) {
  auto a = image(30, 30);
  // Capturing starts before each faulty call, because the message it prints is compared exactly.
  testing::internal::CaptureStdout();
  // Three entries, one short of the four the pastose type asks for.
  auto* three = flatTexture(4, 4, kInk);
  three->push_back(new PixelAccessor(4, 4, 32, nullptr, true));
  three->push_back(new PixelAccessor(4, 4, 32, nullptr, true));
  EXPECT_FALSE(a->SetMosaicType(MKX::MOSAIC_PASTOSE, three));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">> Mosaic Error: Pastose Brush and Mask is too less\n");
  testing::internal::CaptureStdout();
  auto* mismatch = flatTexture(4, 4, kInk);
  // Enough entries this time, but the first two measure 4 and 5 pixels.
  for (uint32_t s : {5u, 3u, 3u}) mismatch->push_back(new PixelAccessor(s, s, 32, nullptr, true));
  EXPECT_FALSE(a->SetMosaicType(MKX::MOSAIC_PASTOSE, mismatch));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">> Mosaic Error: Pastose Brush and Mask is Not Match.\n");
  testing::internal::CaptureStdout();
  // A wrong texture size prints a message here yet the type is still accepted.
  EXPECT_TRUE(a->SetMosaicType(MKX::MOSAIC_ERASER, flatTexture(4, 4, kInk)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ">> Mosaic Error: Mosaic Texture Size and Image Size is Not Match.\n");
  auto* empty = new MKX::AccessorList;
  EXPECT_FALSE(a->SetMosaicType(MKX::MOSAIC_NORMAL, empty));
  // The empty list was refused and remains the test's to free.
  delete empty;
  for (int t = 0; t < 12; ++t) {
    // Type 5 may refuse this one-texture list, so its result is not required; the type is recorded
    // regardless, as the next check runs for it too.
    ASSERT_TRUE(a->SetMosaicType(MKX::EMosaicType(t), flatTexture(30, 30, kInk)) || t == 5);
    EXPECT_EQ(a->IsMagicWand(), t >= 8) << t;
  }
}

TEST(AccessorMosaic, NormalMosaicStretchesItsTexture) {
  auto a = image(20, 20);
  auto* tex = new MKX::AccessorList{ramp(2, 2).release()};
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_NORMAL, tex));
  // The 2 x 2 texture is stretched over 20 x 20, so x = 15 falls in its column 1 and y = 3 in its
  // row 0.
  EXPECT_TRUE(same(a->GetNormalMosaicColor(15, 3), {10, 0, 1, 200}));
  EXPECT_TRUE(same(a->GetImageMosaicColor(5, 2), {10, 0, 1, 200}));  // tiled: 5 mod 2, 2 mod 2
}

TEST(AccessorMosaic, OilBrushesAreTurnedCopies) {
  auto a = ramp(60, 60);
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_OIL_PAINT, flatTexture(100, 50, {200, 0, 0, 255})));
  EXPECT_EQ(a->OilPaintImage()->GetWidth(), 20u);
  ASSERT_TRUE(a->SetBrushThickness(10));
  // Twenty copies cover the full circle in steps of 18 degrees, so index 5 is the quarter turn and
  // swaps the sides.
  ASSERT_EQ(a->BrushCache()->size(), 20u);
  // The shorter side becomes twice the thickness and the 2 : 1 shape is kept.
  EXPECT_EQ(a->BrushCache()->at(0)->GetWidth(), 40u);
  EXPECT_EQ(a->BrushCache()->at(0)->GetHeight(), 20u);
  EXPECT_EQ(a->BrushCache()->at(5)->GetWidth(), 20u) << "90 degrees";
  EXPECT_EQ(a->BrushCache()->at(5)->GetHeight(), 40u);
  EXPECT_EQ(a->PenRadius(), 10u);
  EXPECT_FALSE(a->SetBrushThickness(0));
  std::vector<MosaicPoint> stroke{{10, 30}, {50, 29}};  // heading 358 degrees: brush 19
  auto before = ramp(60, 60);
  ASSERT_TRUE(a->DrawMosaicAtPoints(stroke));
  EXPECT_NE(std::memcmp(a->GetPixels(), before->GetPixels(), 60 * 60 * 4), 0);
}

TEST(AccessorMosaic, PastoseClassBySegmentLength) {
  auto a = image(300, 400);
  auto* list = flatTexture(8, 6, {129, 129, 129, 255});
  for (int i = 0; i < 3; ++i) list->push_back(new PixelAccessor(8, 6, 32, nullptr, true));
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_PASTOSE, list));
  ASSERT_TRUE(a->SetBrushThickness(5));
  EXPECT_EQ(a->BrushCache()->at(0)->GetHeight(), 10u);  // 2t on the shorter side
  PixelAccessor *brush = nullptr, *mask = nullptr;
  // Angle 37 falls in step 2 of 18 degrees, which shows in the last digits of the keys. The length
  // decides the thousands: 34 gives 1, while 33 below gives 2.
  ASSERT_TRUE(a->GetPastoseBrushFromCache(37, 34, brush, mask));
  EXPECT_TRUE(a->BrushCache()->count(1102) && a->BrushCache()->count(1202));
  ASSERT_TRUE(a->GetPastoseBrushFromCache(37, 33, brush, mask));
  EXPECT_TRUE(a->BrushCache()->count(2102) && a->BrushCache()->count(2202));
  // turned by 36 degrees: the corners lie outside the source, the brush
  // fills them with 129 and the mask with 0
  EXPECT_TRUE(same(brush->GetPixelByPosition(0, 0), {129, 129, 129, 129}));
  EXPECT_TRUE(same(mask->GetPixelByPosition(0, 0), {0, 0, 0, 0}));
  PixelAccessor *again = nullptr, *againMask = nullptr;
  // Angle 36 falls in the same step as 37, so the stored pair comes back.
  ASSERT_TRUE(a->GetPastoseBrushFromCache(36, 33, again, againMask));
  EXPECT_EQ(again, brush) << "a cached pair is reused";
}

TEST(AccessorMosaic, DirectBrushSpacing) {
  auto a = image(100, 100);
  auto* list = flatTexture(4, 4, {40, 40, 40, 255});
  ASSERT_TRUE(a->SetMosaicType(MKX::MOSAIC_DIRECT_BRUSH, list));
  ASSERT_TRUE(a->SetBrushThickness(10));
  a->DirectBrushPainting(20, 50);
  const int first = painted(*a);
  EXPECT_GT(first, 0);
  // Too close to the last stamp, so nothing is painted.
  a->DirectBrushPainting(34, 50);  // 14 px: 1.4 pen radii
  EXPECT_EQ(painted(*a), first);
  // The distance counts from the last stamp at x = 20, not from the skipped point at 34; otherwise
  // this step would be one pixel and would be skipped too.
  a->DirectBrushPainting(35, 50);  // 15 px: 1.5
  EXPECT_GT(painted(*a), first);
}

TEST(AccessorMosaic, StepListUndoAndRedo) {
  auto a = image(2, 2);
  auto save = [&](int v) {
    MKX::_mosaic_step_record r{new uint8_t[4], v};
    return a->SaveMosaicImageToStepList(r);
  };
  auto values = [&] {
    std::vector<int> v;
    for (size_t i = 0; i < a->StepCount(); ++i) v.push_back(a->StepAt(i).nValue);
    return v;
  };
  // With no steps saved, both directions answer null.
  EXPECT_EQ(a->BackwardMosaicStep(), nullptr);
  EXPECT_EQ(a->ForwardMosaicStep(), nullptr);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(save(i));
  // The list holds eight steps. The ninth save drops the second oldest, not the first, so the
  // starting state stays reachable by undo.
  EXPECT_EQ(values(), (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(a->GetCurrentStepNum(), 8);

  // Each returned record is freed by the test, so it has to be separate from the one kept in the
  // list, which is read again later.
  std::unique_ptr<MKX::_mosaic_step_record> r(a->BackwardMosaicStep());
  EXPECT_EQ(r->nValue, 7);
  r.reset(a->BackwardMosaicStep());
  EXPECT_EQ(r->nValue, 6);
  r.reset(a->ForwardMosaicStep());
  EXPECT_EQ(r->nValue, 7);
  r.reset(a->BackwardMosaicStep());
  save(100);  // drops the redo tail (7, 8) before appending
  EXPECT_EQ(values(), (std::vector<int>{0, 2, 3, 4, 5, 6, 100}));
  EXPECT_EQ(a->GetCurrentStepNum(), 7);

  // A limit of 1 is refused and changes nothing.
  EXPECT_FALSE(a->SetMaxMosaicStep(1));
  save(101);
  EXPECT_TRUE(a->SetMaxMosaicStep(4));
  // Lowering the limit keeps the first step and the newest three.
  EXPECT_EQ(values(), (std::vector<int>{0, 6, 100, 101}));
  EXPECT_EQ(a->GetCurrentStepNum(), 4);
  // More undos than there are steps: the position stops at 1 and the first record is handed out
  // again, not null.
  for (int i = 0; i < 6; ++i) r.reset(a->BackwardMosaicStep());
  EXPECT_EQ(a->GetCurrentStepNum(), 1);
  EXPECT_EQ(r->nValue, 0);
  std::unique_ptr<PixelAccessor> d(a->GetMosaicDetailsRect(50, 30, 3, 4, 10, 9));
  EXPECT_EQ(d->GetWidth(), 50u);
  EXPECT_EQ(d->GetHeight(), 30u);
}

// ---- liquify and rotation ----------------------------------------------------------------------------

TEST(AccessorRotate, SizesAndPixels) {
  auto five = ramp(5, 5);
  std::unique_ptr<PixelAccessor> r(five->Rotating(five.get(), 0, 0, 0, 0, 9));
  // An odd side loses a pixel: 5 becomes 4, so the results have even sides.
  ASSERT_EQ(r->GetWidth(), 4u);
  ASSERT_EQ(r->GetHeight(), 4u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_TRUE(same(r->GetPixelByPosition(x, y), *five->GetPixelByPosition(x, y)));

  auto six = ramp(6, 6);
  r.reset(six->Rotating(six.get(), 90, 0, 0, 0, 9));
  ASSERT_EQ(r->GetWidth(), 6u);
  ASSERT_EQ(r->GetHeight(), 6u);
  // After the quarter turn column x shows source row 6 - x. Column 0 would need row 6, which does
  // not exist, and gets the fill value 9.
  for (uint32_t y = 0; y < 6; ++y) EXPECT_TRUE(same(r->GetPixelByPosition(0, y), {9, 9, 9, 9})) << y;
  for (uint32_t x = 1; x < 6; ++x) EXPECT_TRUE(same(r->GetPixelByPosition(x, 0), *six->GetPixelByPosition(0, 6 - x))) << x;

  auto ten = ramp(10, 10), four = ramp(4, 4);
  r.reset(ten->Rotating(ten.get(), 45, 0, 0, 0, 0));
  // 10 * 1.414 = 14.14 gives 14; for the side of 4 below, 5.66 goes down to the even number 4.
  EXPECT_EQ(r->GetWidth(), 14u);
  EXPECT_EQ(r->GetHeight(), 14u);
  r.reset(four->Rotating3(45.0f, 0, 0, 0, 0));
  EXPECT_EQ(r->GetWidth(), 4u);

  // mirrored and interpolated: angle 0 with flipX reads the row backwards
  r.reset(five->Rotating(five.get(), 0, 1, 0, 0, 0));
  EXPECT_TRUE(same(r->GetPixelByPosition(0, 1), *five->GetPixelByPosition(4, 1)));
  // the half-pixel offset of an odd source puts the interpolated sample
  // half-way between source pixels
  r.reset(five->Rotating(five.get(), 0, 0, 0, 1, 0));
  EXPECT_TRUE(same(r->GetPixelByPosition(1, 1), {15, 15, 2, 200}));
}

TEST(AccessorRotate, Geometry) {
  int32_t x, y;
  PixelAccessor::CalcRotatedCoord(0, 0, 10, 0, 90, x, y);
  // A quarter turn about the first point takes (10, 0) to (0, 10), downward on the screen.
  EXPECT_EQ(std::pair(x, y), std::pair(0, 10));
  PixelAccessor::CalcLineMiddle(-3, 4, 0, 9, x, y);
  // The halves -1.5 and 6.5 are cut toward zero.
  EXPECT_EQ(std::pair(x, y), std::pair(-1, 6));
  const auto X = MKX::CalcLinesIntersection({0, 0}, {10, 10}, {0, 10}, {10, 0});
  EXPECT_EQ(std::pair(X.x, X.y), std::pair(5, 5));
  // Extended, the two lines would meet at (3, 3), but the first segment ends at (2, 2). Both this
  // and parallel segments are reported as (-1, -1).
  const auto none = MKX::CalcLinesIntersection({0, 0}, {2, 2}, {3, 0}, {3, 5});
  EXPECT_EQ(std::pair(none.x, none.y), std::pair(-1, -1));
  const auto parallel = MKX::CalcLinesIntersection({0, 0}, {2, 0}, {0, 1}, {2, 1});
  EXPECT_EQ(std::pair(parallel.x, parallel.y), std::pair(-1, -1));
  MosaicPoint out;
  MKX::PointTransform({10, 5}, {5, 5}, -1.5707963f, out);  // y counts upward: right becomes up
  EXPECT_EQ(std::pair(out.x, out.y), std::pair(5, 0));
  EXPECT_EQ(MKX::ClampFloat(3, 0, 2), 2);
  EXPECT_EQ(MKX::ClampFloat(-1, 0, 2), 0);
}

TEST(AccessorLiquify, PushNeedsTenPixels) {
  auto a = ramp(40, 40), before = ramp(40, 40);
  a->SetLiquifyType(MKX::LIQUIFY_PUSH, 8, 0.5f);
  // A drag of 9 pixels, one short of what a push needs.
  std::vector<MosaicPoint> close{{20, 20}, {29, 20}};
  EXPECT_FALSE(a->DrawLiquifyAtPoints(close));
  EXPECT_EQ(std::memcmp(a->GetPixels(), before->GetPixels(), 40 * 40 * 4), 0);
  std::vector<MosaicPoint> far{{20, 20}, {30, 20}};
  EXPECT_TRUE(a->DrawLiquifyAtPoints(far));
  // the picture follows the drag: (20, 20) now shows what lay 0.5 * 10 to its left
  EXPECT_EQ(a->GetPixelByPosition(20, 20)->r, 150);
  EXPECT_EQ(a->GetPixelByPosition(20, 20)->a, 255);
  // Ten pixels from the start, past the radius of 8, so even the alpha keeps its 200.
  EXPECT_TRUE(same(a->GetPixelByPosition(20, 30), *before->GetPixelByPosition(20, 30)));

  auto z = ramp(40, 40);
  z->DrawLiquify02(0, 20, 20, 30, 20, 5, 0.0f);
  // Strength 0 shifts nothing, yet pixels within the radius are rewritten with alpha 255.
  EXPECT_TRUE(same(z->GetPixelByPosition(22, 21), {220, 210, 43, 255})) << "colours kept, alpha set";
  EXPECT_EQ(z->GetPixelByPosition(26, 20)->a, 200) << "outside the radius";
  auto r0 = ramp(40, 40);
  r0->DrawLiquify02(0, 20, 20, 30, 20, 0, 1.0f);
  EXPECT_EQ(std::memcmp(r0->GetPixels(), before->GetPixels(), 40 * 40 * 4), 0);
}

TEST(AccessorMosaic, StrokesBeforeSetUpOrOffTheImagePaintNothing) {
  auto unchanged = [](const PixelAccessor& a) {
    auto before = ramp(40, 40);
    return std::memcmp(a.GetPixels(), before->GetPixels(), 40 * 40 * 4) == 0;
  };
  std::vector<MosaicPoint> stroke{{5, 5}, {20, 22}, {34, 30}};
  auto fresh = ramp(40, 40);
  // A stroke without any set-up still reports success; it just paints nothing.
  ASSERT_TRUE(fresh->DrawMosaicAtPoints(stroke));
  EXPECT_TRUE(unchanged(*fresh)) << "no type, no list, no pen";
  for (int t = 0; t < 12; ++t) {
    SCOPED_TRACE(t);
    auto a = ramp(40, 40);
    auto* list = flatTexture(40, 40, kInk);
    if (t == MKX::MOSAIC_PASTOSE)
      for (int i = 0; i < 3; ++i) {
        // The temporary list is freed at the end of each round, while its accessor stays in use
        // through list.
        std::unique_ptr<MKX::AccessorList> more(flatTexture(40, 40, kInk));
        list->push_back(more->front());
      }
    ASSERT_TRUE(a->SetMosaicType(MKX::EMosaicType(t), list));
    // These types paint with brushes prepared by SetBrushThickness, so before that call they have
    // nothing to stamp.
    const bool fromCache = t == MKX::MOSAIC_OIL_PAINT || t == MKX::MOSAIC_PASTOSE ||
                           t == MKX::MOSAIC_RANDOM_OIL_PAINT || t == MKX::MOSAIC_DIRECT_BRUSH;
    if (fromCache) {
      a->DrawMosaicAtPoints(stroke);
      EXPECT_TRUE(unchanged(*a)) << "no brushes before a thickness";
    }
    ASSERT_TRUE(a->SetBrushThickness(4));
    std::vector<MosaicPoint> off{{-1000, -1000}, {-900, -1200}, {-1000, -1000}};
    a->DrawMosaicStart();
    a->DrawMosaicAtPoints(off);
    // A single point far below the image takes another path than a stroke of several.
    std::vector<MosaicPoint> below{{20, 9000}};
    a->DrawMosaicAtPoints(below);
    EXPECT_TRUE(unchanged(*a));
  }
}

TEST(AccessorLiquify, OffTheImageOrWithoutRadiusNothingMoves) {
  const auto before = ramp(40, 40);
  struct Case {
    MKX::_Liquify_Type type;
    int32_t radius;
    std::vector<MosaicPoint> points;
  } cases[] = {
      {MKX::LIQUIFY_PINCH, 10, {{-500, 20}}},       {MKX::LIQUIFY_BULGE, 0, {{20, 20}}},
      {MKX::LIQUIFY_BULGE, -5, {{20, 20}}},         {MKX::LIQUIFY_PUSH, 10, {{-500, -500}, {-400, -520}}},
      {MKX::LIQUIFY_PUSH, -20, {{20, 20}, {35, 20}}}, {MKX::LIQUIFY_SIDE_PUSH, 0, {{20, 20}, {35, 20}}},
  };
  // Numbers the cases in the failure trace, as several share a type.
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(n++);
    auto a = ramp(40, 40);
    a->SetLiquifyType(c.type, c.radius, 1.0f);
    // The return value is left unchecked on purpose of neutrality; what matters here is that the
    // bytes, alpha included, stay the same.
    a->DrawLiquifyAtPoints(c.points);
    EXPECT_EQ(std::memcmp(a->GetPixels(), before->GetPixels(), 40 * 40 * 4), 0);
  }
}

TEST(AccessorLiquify, PushFallsOffWithDistanceAndNearTheBorder) {
  // red = 4x; a drag from (30, y) to (20, y) with radius 10 and strength 1
  auto rampX = [] {
    auto a = image(60, 40);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 60; ++x) {
        // The largest red is 4 * 59 = 236, so no level wraps and a red value tells exactly which
        // column was sampled.
        const _rgba_pixel p{uint8_t(4 * x), 0, 0, 200};
        a->SetPixelAtPosition(x, y, &p);
      }
    return a;
  };
  auto a = rampX();
  a->DrawLiquify02(0, 30, 20, 20, 20, 10, 1.0f);
  // q is the distance from the start over the radius, and f = (1 + cos(pi * q)) / 2. The shift is
  // 10 * f^0.7 pixels against the drag, and the red level is cut to a whole number: 4 * 41.43 =
  // 165.7 gives 165.
  struct {
    int x, red;
  } cases[] = {
      {30, 160},  // the start point moves the whole drag: 30 + 10
      {34, 165},  // u = 40, q = 0.4: f = 0.654508, f^0.7 = 0.743280, 34 + 7.43 -> 4 * 41.43
      {37, 161},  // u = 122.5, q = 0.7: f = 0.206107, f^0.7 = 0.331058, 37 + 3.31 -> 4 * 40.31
  };
  for (const auto& c : cases) EXPECT_EQ(a->GetPixelByPosition(c.x, 20)->r, c.red) << c.x;
  EXPECT_EQ(a->GetPixelByPosition(20, 20)->a, 200) << "u = 250, at the radius, is outside";
  EXPECT_EQ(a->GetPixelByPosition(39, 20)->a, 255);

  // two rows from the bottom the push is scaled by (40 - 38 - 1) / (10 * 0.2)
  auto b = rampX();
  b->DrawLiquify02(0, 30, 38, 20, 38, 10, 1.0f);
  // The factor is 1 / 2, so the sample comes from 5 pixels away instead of 10.
  EXPECT_EQ(b->GetPixelByPosition(30, 38)->r, 4 * 35);
}

// Squares of a radius or a distance past 46341 pixels must not wrap: a wrapped
// square made the falloff a NaN and blacked out pixels far from the stroke.
// A push of a hundredth of a pixel may truncate a level by one.
TEST(AccessorLiquify, HugeRadiiAndFarStrokeStartsMoveNothingFar) {
  auto smooth = [] {  // no level wraps, so a tiny shift changes a level by one at most
    auto a = image(40, 40);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const _rgba_pixel p{uint8_t(4 * x), uint8_t(4 * y), uint8_t(2 * (x + y)), 200};
        a->SetPixelAtPosition(x, y, &p);
      }
    return a;
  };
  const auto before = smooth();
  struct Case {
    int32_t radius, x1, x2;
  } cases[] = {
      {46000, 30, 20}, {47000, 30, 20}, {100000, 30, 20},  // border falloff of 0.2 r: nothing moves
      {30, 46000, 10}, {30, 50000, 10}, {30, -50000, 10},  // every pixel lies past the radius of the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.x1 << " " << c.x2);
    auto a = smooth();
    a->DrawLiquify02(0, c.x1, 20, c.x2, 20, c.radius, 0.5f);
    int moved = 0;
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < 40; ++x) {
        const _rgba_pixel *p = a->GetPixelByPosition(x, y), *q = before->GetPixelByPosition(x, y);
        // Alpha is left out of the comparison because a push sets it to 255 within its radius even
        // where the colour hardly moves.
        moved += std::abs(p->r - q->r) > 1 || std::abs(p->g - q->g) > 1 || std::abs(p->b - q->b) > 1;
      }
    EXPECT_EQ(moved, 0);
  }
}

TEST(AccessorLiquify, PinchAndBulge) {
  // red = 10 x distance from (20, 20) along the row
  auto a = image(41, 41);
  for (uint32_t y = 0; y < 41; ++y)
    for (uint32_t x = 0; x < 41; ++x) {
      const _rgba_pixel p{uint8_t(10 * std::abs(int(x) - 20)), 0, 0, 0};
      a->SetPixelAtPosition(x, y, &p);
    }
  auto b = image(41, 41);
  // Both pictures start out equal, so pinch and bulge can be compared at the same pixel.
  std::memcpy(b->GetPixels(), a->GetPixels(), 41 * 41 * 4);
  a->SetLiquifyType(MKX::LIQUIFY_PINCH, 10, 1.0f);
  std::vector<MosaicPoint> at{{20, 20}};
  ASSERT_TRUE(a->DrawLiquifyAtPoints(at));
  // d = 5 of 10: k = 1 / sin(pi / 4), the sample comes from 7.07 out
  EXPECT_EQ(a->GetPixelByPosition(25, 20)->r, 70);
  EXPECT_EQ(a->GetPixelByPosition(20, 20)->r, 0);
  EXPECT_EQ(a->GetPixelByPosition(35, 20)->r, 150) << "beyond the radius";
  b->SetLiquifyType(MKX::LIQUIFY_BULGE, 10, 1.0f);
  ASSERT_TRUE(b->DrawLiquifyAtPoints(at));
  EXPECT_EQ(b->GetPixelByPosition(25, 20)->r, 35);  // from 5 * sin(pi / 4) = 3.54
  testing::internal::CaptureStdout();
  b->SetLiquifyType(MKX::LIQUIFY_PUSH, 10, 1.0f);
  // One point is too few for a push: the call prints a message but still returns true.
  EXPECT_TRUE(b->DrawLiquifyAtPoints(at));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "liquify points num dismacth your liquify type.\n");
}
