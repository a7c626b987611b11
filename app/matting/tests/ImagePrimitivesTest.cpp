#include "app/matting/ImagePrimitives.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/graphics/testing/ShortOfMemory.h"

#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using namespace qvdm;

cv::Mat Resized(const cv::Mat& src, int w, int h) {
  cv::Mat dst(h, w, src.type());
  if (src.channels() == 3) {
    ResizeRGB(src.ptr<uint8_t>(), src.cols, src.rows, dst.ptr<uint8_t>(), w, h);
  } else {
    ResizeGray(src.ptr<uint8_t>(), src.cols, src.rows, dst.ptr<uint8_t>(), w, h);
  }
  return dst;
}

int MaxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  return int(cv::norm(a, b, cv::NORM_INF));
}

TEST(ResizeBilinear, WorkedExampleTwoByTwoToFourByTwo) {
  const uint8_t src[] = {0, 255, 0, 255};
  uint8_t dst[8] = {};
  ResizeGray(src, 2, 2, dst, 4, 2);
  const uint8_t expected[] = {0, 64, 191, 255, 0, 64, 191, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], expected[i]) << i;
  // Halves round up: 0 and 2 blended a quarter and three quarters of the way
  // are 0.5 and 1.5.
  const uint8_t low[] = {0, 2};
  uint8_t out[4] = {};
  ResizeGray(low, 2, 1, out, 4, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 2, 2}));
}

TEST(ResizeBilinear, SameSizeCopies) {
  for (int channels : {1, 3}) {
    cv::Mat src(37, 53, channels == 3 ? CV_8UC3 : CV_8UC1);
    cv::randu(src, 0, 256);
    EXPECT_EQ(MaxAbsDiff(Resized(src, 53, 37), src), 0) << channels;
  }
}

TEST(ResizeBilinear, MatchesOpenCvLinearWithinOneLevel) {
  // Sizes up and down, odd ratios, the engine's kind of sizes; exact halving is
  // left out because OpenCV switches to area averaging there.
  struct Case {
    int sw, sh, dw, dh;
  } const cases[] = {{512, 384, 1000, 750}, {640, 480, 333, 250},  {1000, 750, 1080, 810},
                     {97, 61, 512, 322},    {300, 400, 7, 5},      {2, 2, 9, 9},
                     {1080, 810, 1000, 750}, {123, 457, 121, 459}, {810, 1080, 600, 800}};
  cv::RNG rng(7);
  for (const Case& c : cases) {
    for (int channels : {1, 3}) {
      cv::Mat src(c.sh, c.sw, channels == 3 ? CV_8UC3 : CV_8UC1);
      rng.fill(src, cv::RNG::UNIFORM, 0, 256);
      cv::GaussianBlur(src, src, cv::Size(3, 3), 0);  // photo-like, not pure noise
      cv::Mat ref;
      cv::resize(src, ref, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_LINEAR);
      EXPECT_LE(MaxAbsDiff(Resized(src, c.dw, c.dh), ref), 1)
          << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " channels " << channels;
    }
  }
}

TEST(ResizeBilinear, SameBytesOnAnyThreadCount) {
  // Bands of output rows go to threads; each band starts on its own source
  // rows. Up and down, both channel counts, row counts no multiple of the
  // thread count, and one source row shared by neighbouring bands.
  struct Case {
    int sw, sh, dw, dh;
  } const cases[] = {{1080, 810, 4000, 3000}, {4000, 3000, 1000, 750}, {300, 7, 811, 203}, {640, 2, 700, 97}};
  cv::RNG rng(5);
  for (const Case& c : cases) {
    for (int channels : {1, 3}) {
      cv::Mat src(c.sh, c.sw, channels == 3 ? CV_8UC3 : CV_8UC1);
      rng.fill(src, cv::RNG::UNIFORM, 0, 256);
#ifdef _OPENMP
      const int before = omp_get_max_threads();
      omp_set_num_threads(1);
      const cv::Mat one = Resized(src, c.dw, c.dh);
      for (int t : {2, 7}) {
        omp_set_num_threads(t);
        EXPECT_EQ(MaxAbsDiff(Resized(src, c.dw, c.dh), one), 0)
            << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " channels " << channels << ", " << t;
      }
      omp_set_num_threads(before);
#endif
    }
  }
}

TEST(ResizeBilinear, DegenerateSourcesDoNotReadOutside) {
  // One row or column repeats; an empty source gives zeros.
  const uint8_t row[] = {10, 20, 30};
  uint8_t dst[6 * 2];
  ResizeGray(row, 3, 1, dst, 6, 2);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(dst[x], dst[6 + x]);
  EXPECT_EQ(dst[0], 10);
  EXPECT_EQ(dst[5], 30);
  const uint8_t one = 77;
  ResizeGray(&one, 1, 1, dst, 3, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], 77);
  ResizeGray(nullptr, 0, 0, dst, 3, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dst[i], 0);
}

// A thread's rows refused while a large output is resized: the refusal comes
// to the caller as std::bad_alloc, once the threads have joined, rather than
// leaving a thread (which ends the process). A child bounded a little above
// what it holds once warmed up; a wide output makes the rows larger than the
// room left after the column weights.
TEST(ResizeBilinear, RowsRefusedReachTheCaller) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      ([&] {
        const uint32_t dw = 1000000, dh = 2;
        std::vector<uint8_t> src(4 * 2 * 3, 9), dst(size_t(dw) * dh * 3);
        ResizeRGB(src.data(), 4, 2, dst.data(), dw / 10, dh);  // the threads started
        if (!BoundAddressSpaceTo(18)) _exit(10);
        try {
          ResizeRGB(src.data(), 4, 2, dst.data(), dw, dh);
        } catch (const std::bad_alloc&) {
          _exit(0);
        }
        _exit(11);
      }()),
      ::testing::ExitedWithCode(0), "");
}

// 5 x 5 of 100 with a 10 at (2, 1) and a 200 at (4, 4): the minimum over
// r = 1 spreads the 10 over the 3 x 3 square around it, the maximum over
// r = 2 the 200 over the 3 x 3 corner left of the image's edge.
TEST(Morphology, SquareWindows) {
  uint8_t src[25];
  std::fill(src, src + 25, 100);
  src[1 * 5 + 2] = 10;
  src[4 * 5 + 4] = 200;
  ByteBuffer e = Erode(src, 5, 5, 1), d = Dilate(src, 5, 5, 2);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool near_low = std::abs(x - 2) <= 1 && std::abs(y - 1) <= 1;
      EXPECT_EQ(e[y * 5 + x], near_low ? 10 : 100) << x << "," << y;
      EXPECT_EQ(d[y * 5 + x], x >= 2 && y >= 2 ? 200 : 100) << x << "," << y;
    }
  }
  // The source stays as it was.
  EXPECT_EQ(src[4 * 5 + 4], 200);
}

TEST(Morphology, CornerSeesOnlyPixelsInsideTheImage) {
  // 3 x 3, r = 1: the corner window is the four top-left pixels.
  const uint8_t src[] = {50, 60, 1, 70, 80, 2, 3, 4, 5};
  ByteBuffer e = Erode(src, 3, 3, 1), d = Dilate(src, 3, 3, 1);
  EXPECT_EQ(e[0], 50);
  EXPECT_EQ(d[0], 80);
  EXPECT_EQ(d[8], 80);
  EXPECT_EQ(e[8], 2);
  ByteBuffer copy = Erode(src, 3, 3, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(copy[i], src[i]);
  // A radius far beyond the image is clipped, not overflowed.
  ByteBuffer all = Dilate(src, 3, 3, 0xffffffffu);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(all[i], 80);
}

// Empty, one-row and absurd sizes: a one-row image keeps its column
// windows; sizes whose pixels no array could hold are refused before any
// allocation or read (the source here is far smaller than they claim).
TEST(Morphology, EmptyThinAndHugeImages) {
  const uint8_t row[] = {9, 3, 7, 1, 8};
  ByteBuffer e = Erode(row, 5, 1, 1), d = Dilate(row, 1, 5, 1);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(d, nullptr);
  const uint8_t mins[] = {3, 3, 1, 1, 1}, maxs[] = {9, 9, 7, 8, 8};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(e[i], mins[i]) << i;
    EXPECT_EQ(d[i], maxs[i]) << i;
  }
  EXPECT_NE(Erode(nullptr, 0, 0, 1), nullptr);  // nothing to read, nothing written
  EXPECT_NE(Dilate(row, 0, 7, 3), nullptr);
  struct Case {
    uint32_t w, h;
  } const huge[] = {{0x80000000u, 1}, {1, 0xffffffffu}, {1u << 16, 1u << 16}, {1u << 20, 1u << 20}};
  for (const Case& c : huge) {
    EXPECT_EQ(Erode(row, c.w, c.h, 1), nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(Dilate(row, c.w, c.h, 1), nullptr) << c.w << "x" << c.h;
  }
}

TEST(GenerateInputTensor, LetterboxFits) {
  struct Case {
    uint32_t w, h;
    int fw, fh, ox, oy;
  } const cases[] = {{1000, 500, 512, 256, 0, 128}, {500, 1000, 256, 512, 128, 0}, {512, 512, 512, 512, 0, 0},
                     {600, 800, 384, 512, 64, 0},   {3000, 4000, 384, 512, 64, 0}};
  const std::vector<int64_t> shape{1, 3, 512, 512};
  const std::vector<float> mean{0.485f, 0.456f, 0.406f}, stdv{0.229f, 0.224f, 0.225f};
  for (const Case& c : cases) {
    std::vector<uint8_t> photo(size_t(c.w) * c.h * 3, 200);
    int32_t fw = -1, fh = -1, ox = -1, oy = -1;
    FloatBuffer t = GenerateInputTensor(photo.data(), c.w, c.h, shape, mean, stdv, fw, fh, ox, oy);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
    EXPECT_EQ(ox, c.ox) << c.w << "x" << c.h;
    EXPECT_EQ(oy, c.oy) << c.w << "x" << c.h;
  }
}

// An input that is not square: the photo fits inside it by whichever side
// meets the input's edge first, and the fitted region stays in the tensor.
TEST(GenerateInputTensor, LetterboxFitsAnOblongInput) {
  const std::vector<float> mean{0.485f, 0.456f, 0.406f}, stdv{0.229f, 0.224f, 0.225f};
  struct Case {
    int64_t H, W;
    uint32_t w, h;
    int fw, fh, ox, oy;
  } const cases[] = {
      {4, 8, 6, 5, 4, 4, 2, 0},   // wider than tall, but less so than the input: fits its height
      {4, 8, 16, 2, 8, 1, 0, 1},  // wider than the input: fits its width
      {4, 8, 5, 6, 3, 4, 2, 0},   // portrait: fits its height
      {8, 4, 5, 6, 4, 4, 0, 2},   // portrait in a tall input, less tall than it: fits its width
      {8, 4, 2, 16, 1, 8, 1, 0},  // taller than the input: fits its height
      {8, 4, 6, 5, 4, 3, 0, 2},   // landscape in a tall input: fits its width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " in " << c.W << "x" << c.H);
    const std::vector<uint8_t> photo(size_t(c.w) * c.h * 3, 255);
    int32_t fw, fh, ox, oy;
    FloatBuffer t = GenerateInputTensor(photo.data(), c.w, c.h, {1, 3, c.H, c.W}, mean, stdv, fw, fh, ox, oy);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(fw, c.fw);
    EXPECT_EQ(fh, c.fh);
    EXPECT_EQ(ox, c.ox);
    EXPECT_EQ(oy, c.oy);
    int border = 0;
    for (int64_t i = 0; i < c.H * c.W; ++i) border += t[size_t(i)] == mean[0];
    EXPECT_EQ(border, c.H * c.W - c.fw * c.fh);
  }
}

TEST(GenerateInputTensor, PlanesHoldNormalisedPixelsAndRawMeanBorder) {
  // An 8 x 2 photo in a 1 x 3 x 8 x 8 input: fitted 8 x 2 at row 3, with
  // border rows above and below.
  const uint32_t w = 8, h = 2;
  std::vector<uint8_t> photo(w * h * 3);
  for (size_t i = 0; i < photo.size(); i += 3) {
    photo[i] = 255;
    photo[i + 1] = 0;
    photo[i + 2] = 51;
  }
  const std::vector<int64_t> shape{1, 3, 8, 8};
  const std::vector<float> mean{0.485f, 0.456f, 0.406f}, stdv{0.229f, 0.224f, 0.225f};
  int32_t fw, fh, ox, oy;
  FloatBuffer t = GenerateInputTensor(photo.data(), w, h, shape, mean, stdv, fw, fh, ox, oy);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(fw, 8);
  ASSERT_EQ(fh, 2);
  ASSERT_EQ(oy, 3);
  const uint8_t bytes[3] = {255, 0, 51};
  for (int c = 0; c < 3; ++c) {
    const float inside = float((bytes[c] * (1.0 / 255.0) - double(mean[c])) / double(stdv[c]));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const float v = t[c * 64 + y * 8 + x];
        if (y >= 3 && y < 5) {
          EXPECT_FLOAT_EQ(v, inside) << c << " " << x << "," << y;
        } else {
          EXPECT_EQ(v, mean[c]) << c << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(GenerateInputTensor, UnusableArgumentsGiveEmpty) {
  std::vector<uint8_t> photo(12, 0);
  const std::vector<float> mean{0.5f, 0.5f, 0.5f}, stdv{0.2f, 0.2f, 0.2f};
  int32_t fw, fh, ox, oy;
  EXPECT_EQ(GenerateInputTensor(photo.data(), 2, 2, {1, 3, 512}, mean, stdv, fw, fh, ox, oy), nullptr);
  EXPECT_EQ(GenerateInputTensor(photo.data(), 2, 2, {1, 3, -5, 512}, mean, stdv, fw, fh, ox, oy), nullptr);
  EXPECT_EQ(GenerateInputTensor(photo.data(), 2, 2, {1, 3, 512, 512}, {0.5f}, stdv, fw, fh, ox, oy), nullptr);
  EXPECT_EQ(GenerateInputTensor(nullptr, 2, 2, {1, 3, 512, 512}, mean, stdv, fw, fh, ox, oy), nullptr);
  EXPECT_EQ(fw, 0);
}

// A photo so thin that its fitted side truncates to 0 leaves the tensor
// all border; odd and one-pixel photos fit without reading outside.
TEST(GenerateInputTensor, ThinAndTinyPhotos) {
  const std::vector<int64_t> shape{1, 3, 16, 16};
  const std::vector<float> mean{0.485f, 0.456f, 0.406f}, stdv{0.229f, 0.224f, 0.225f};
  struct Case {
    uint32_t w, h;
    int fw, fh, ox, oy;
  } const cases[] = {{1, 100, 0, 16, 8, 0}, {100, 1, 16, 0, 0, 8}, {1, 1, 16, 16, 0, 0}, {3, 5, 9, 16, 3, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> photo(size_t(c.w) * c.h * 3, 255);
    int32_t fw, fh, ox, oy;
    FloatBuffer t = GenerateInputTensor(photo.data(), c.w, c.h, shape, mean, stdv, fw, fh, ox, oy);
    ASSERT_NE(t, nullptr) << c.w << "x" << c.h;
    EXPECT_EQ(fw, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(fh, c.fh) << c.w << "x" << c.h;
    EXPECT_EQ(ox, c.ox) << c.w << "x" << c.h;
    EXPECT_EQ(oy, c.oy) << c.w << "x" << c.h;
    int border = 0;
    for (int i = 0; i < 256; ++i) border += t[i] == mean[0];
    EXPECT_EQ(border, 256 - c.fw * c.fh) << c.w << "x" << c.h;
  }
}

TEST(Parsers, ShapeFormatAndDevice) {
  struct ShapeCase {
    std::string text;
    std::vector<int64_t> dims;
  } const shapes[] = {{"1,3,512,512", {1, 3, 512, 512}},
                      {"1,2,512,512", {1, 2, 512, 512}},
                      {"1,3,512,", {1, 3, 512}},
                      {"0x10,010,7", {16, 8, 7}},
                      {"", {}}};
  for (const ShapeCase& c : shapes) {
    std::vector<int64_t> out;
    ParseShape(c.text, out);
    EXPECT_EQ(out, c.dims) << c.text;
  }
  struct NameCase {
    std::string name;
    int32_t order;
  } const orders[] = {{"NHWC", 1}, {"NCHW", 2}, {"OIHW", 101}, {"nchw", 0}, {"", 0}, {"HWIO", 0}};
  for (const NameCase& c : orders) EXPECT_EQ(ParseDataFormat(c.name), c.order) << c.name;
  EXPECT_EQ(ParseDeviceType("GPU"), 2);
  EXPECT_EQ(ParseDeviceType("gpu"), 1);
  EXPECT_EQ(ParseDeviceType("CPU"), 1);
  EXPECT_EQ(ParseDeviceType(""), 1);
}

}  // namespace
