#include "app/render/AutoLevelProcess.h"
#include "app/render/GLHelper.h"
#include "app/render/MultiyImageMerge.h"
#include "app/render/RenderBitmap.h"
#include "app/render/TransformTexture.h"
#include "app/render/tests/RenderTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"

namespace {

namespace gt = kalmora::gltest;
using PassTest = gt::GLTest;

using rendertest::pixelsOf;

std::shared_ptr<UIImage> imageOf(const gt::RGBAImage& px) {
  return renderbitmap::imageFromRGBA(px.pixels.data(), px.width, px.height);
}

gt::RGBAImage redTopRow(int w, int h) {
  gt::RGBAImage img = gt::RGBAImage::filled(w, h, 0, 0, 0, 255);
  for (int x = 0; x < w; ++x) img.at(x, 0)[0] = 255;
  return img;
}

std::string writeFile(const std::string& name, size_t bytes) {
  const std::string path = gt::outputPath("render/" + name);
  std::ofstream(path, std::ios::binary) << std::string(bytes, ' ');
  return path;
}

TEST(GLHelper, ShaderFilesMustLeaveRoomForTheZero) {
  std::vector<char> buffer(2048 + 16, '#');
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(readShaderFile(buffer.data(), 2048, writeFile("2047.glsl", 2047).c_str()), 2047);
  EXPECT_EQ(buffer[2047], '\0');
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::fill(buffer.begin(), buffer.end(), '#');
  // On standard error, beside the app's other diagnostics; nothing is left in a buffer.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(readShaderFile(buffer.data(), 2048, writeFile("2048.glsl", 2048).c_str()), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "file is large than the size(2048) you give\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), long(buffer.size()));  // nothing written
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(readShaderFile(buffer.data(), 2048, gt::outputPath("render/missing.glsl").c_str()), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PassTest, ABadShaderPrintsItsLogAndGivesNoProgram) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(linkProgramFromSources("void main() { gl_Position = nope; }", "void main() {}"), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind("Error compiling shader: ", 0), 0u);
  EXPECT_EQ(createProgramFromFiles(writeFile("2048.glsl", 2048).c_str(), writeFile("2047.glsl", 2047).c_str()), 0u);
  const GLuint ok = linkProgramFromSources(kSharedVertexShader,
                                           "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
  EXPECT_NE(ok, 0u);
  GLint shaders = -1;
  glGetProgramiv(ok, GL_ATTACHED_SHADERS, &shaders);
  EXPECT_EQ(shaders, 0);  // detached and deleted after a good link
  glDeleteProgram(ok);
}

TEST_F(PassTest, TheMakersLeaveTheirBindingsAsSaid) {
  const float data[4] = {1, 2, 3, 4};
  const GLuint vbo = createVertexBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW, sizeof data, data);
  GLint bound = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(GLuint(bound), vbo);
  const gt::RGBAImage px = gt::RGBAImage::noise(5, 3, 1);
  const GLuint tex = createTextureWithPixels(GL_RGBA, 5, 3, px.pixels.data());
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_TRUE(gt::imagesMatch(gt::readTexture(tex, 5, 3), px));
  const GLuint empty = createEmptyTexture(4, 4);
  EXPECT_NE(empty, 0u);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &vbo);
  GLuint both[2] = {tex, empty};
  glDeleteTextures(2, both);
}

TEST_F(PassTest, TheFirstRowUploadedIsTheTopRowReadBack) {
  const GLuint src = gt::createTexture(redTopRow(6, 4));
  TransformTexture copy;
  const gt::RGBAImage out = pixelsOf(copy.transformToUIImage(src, 6, 4, context));
  EXPECT_TRUE(gt::imagesMatch(out, redTopRow(6, 4)));
  MultiyImageMerge merge;
  merge.setOutputSize(6, 4);
  EXPECT_TRUE(gt::imagesMatch(pixelsOf(merge.mergeReturnUIImage(src, 0, 0, 0, context)), redTopRow(6, 4)));
  copy.destoryRenderAndFrameBuffer();
  merge.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);
}

TEST_F(PassTest, AMergeIsACopyOfTheSourceWhateverTheMasksHold) {
  const gt::RGBAImage photo = gt::RGBAImage::noise(16, 12, 3);
  GLuint tex[4] = {gt::createTexture(photo), gt::createTexture(gt::RGBAImage::noise(16, 12, 4)),
                   gt::createTexture(gt::RGBAImage::noise(16, 12, 5)), gt::createTexture(gt::RGBAImage::filled(16, 12, 0, 255, 0, 255))};
  MultiyImageMerge merge;
  merge.setOutputSize(16, 12);
  EXPECT_TRUE(gt::imagesMatch(pixelsOf(merge.mergeReturnUIImage(tex[0], tex[1], tex[2], tex[3], context)), photo));
  EXPECT_TRUE(gt::imagesMatch(pixelsOf(merge.renderTexture(tex[0], context)), photo));
  EXPECT_EQ(merge.getLastMergeUIImage(), merge.outputImage());
  // Into a caller's texture: no read-back, the name comes back.
  const GLuint out = createEmptyTexture(16, 12);
  EXPECT_EQ(merge.mergeReturnTexture(tex[0], tex[1], tex[2], out, tex[3], context), out);
  EXPECT_TRUE(gt::imagesMatch(gt::readTexture(out, 16, 12), photo));
  // Without a paint mask, unit 3 keeps what it had.
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, tex[2]);
  glActiveTexture(GL_TEXTURE0);
  merge.mergeReturnUIImage(tex[0], tex[1], 0, tex[3], context);
  glActiveTexture(GL_TEXTURE3);
  GLint unit3 = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit3);
  EXPECT_EQ(GLuint(unit3), tex[2]);
  // With one, unit 3 holds it.
  merge.mergeReturnUIImage(tex[0], tex[1], tex[1], tex[3], context);
  glActiveTexture(GL_TEXTURE3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &unit3);
  EXPECT_EQ(GLuint(unit3), tex[1]);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  merge.destoryRenderAndFrameBuffer();
  glDeleteTextures(4, tex);
  glDeleteTextures(1, &out);
}

TEST_F(PassTest, EachRunReplacesThePassesObjects) {
  const GLuint src = gt::createTexture(gt::RGBAImage::noise(8, 8, 9));
  TransformTexture copy;
  copy.transformToUIImage(src, 8, 8, context);
  const GLuint first[4] = {copy.program(), copy.vbo(), copy.outputFbo(), copy.outputTexture()};
  copy.transformToUIImage(src, 8, 8, context);
  EXPECT_FALSE(glIsProgram(first[0]) && first[0] != copy.program());
  EXPECT_TRUE(glIsProgram(copy.program()));
  EXPECT_TRUE(glIsBuffer(copy.vbo()));
  EXPECT_TRUE(glIsFramebuffer(copy.outputFbo()));
  EXPECT_TRUE(glIsTexture(copy.outputTexture()));
  // What the first run made and the second did not reuse is gone.
  if (first[1] != copy.vbo()) {
    EXPECT_FALSE(glIsBuffer(first[1]));
  }
  if (first[3] != copy.outputTexture()) {
    EXPECT_FALSE(glIsTexture(first[3]));
  }
  const GLuint last[4] = {copy.program(), copy.vbo(), copy.outputFbo(), copy.outputTexture()};
  copy.destoryRenderAndFrameBuffer();
  glUseProgram(0);  // a deleted program lives on while it is current
  EXPECT_FALSE(glIsProgram(last[0]));
  EXPECT_FALSE(glIsBuffer(last[1]));
  EXPECT_FALSE(glIsFramebuffer(last[2]));
  EXPECT_FALSE(glIsTexture(last[3]));
  EXPECT_FALSE(copy.outputImage());
  EXPECT_EQ(copy.transformToTexture(src, 0, 8, 8, context), 0u);
  copy.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);
}

// GL keeps a texture name without storage for a size past its limit: the
// makers answer 0 and a pass gives no image rather than a blank one.
TEST_F(PassTest, ASizeBeyondGLsLimitGivesNoTextureAndNoImage) {
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  const GLuint src = gt::createTexture(redTopRow(6, 4));
  while (glGetError() != GL_NO_ERROR) {
  }
  TransformTexture copy;
  testing::internal::CaptureStderr();
  const GLuint wide = createEmptyTexture(most + 1, 1), negative = createEmptyTexture(-2, 4);
  const std::shared_ptr<UIImage> image = copy.transformToUIImage(src, most + 1, 1, context);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(wide, 0u);
  EXPECT_EQ(negative, 0u);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  copy.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);
}

TEST_F(PassTest, AnEmptyOutputSizeMakesNoGLCall) {
  MultiyImageMerge merge;
  for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, -1}}) {
    merge.setOutputSize(size.first, size.second);
    gt::GLCallCounter calls;
    EXPECT_FALSE(merge.mergeReturnUIImage(1, 2, 3, 4, context));
    EXPECT_EQ(merge.mergeReturnTexture(1, 2, 3, 9, 4, context), 0u);
    EXPECT_FALSE(merge.renderTexture(1, context));
    EXPECT_EQ(calls.calls(), 0u);
  }
  merge.setOutputSize(4, 4);
  gt::GLCallCounter calls;
  EXPECT_EQ(merge.mergeReturnTexture(1, 2, 3, 0, 4, context), 0u);
  EXPECT_EQ(calls.calls(), 0u);
}

// ---- level range ------------------------------------------------------------

_LevelRange levelsOf(const gt::RGBAImage& img) {
  LevelRange r;
  r.FastGetRGBALevelRange(img.pixels.data(), img.width, img.height);
  return r.getLevelRange();
}

bool fullRange(const _LevelRange& l) {
  return l.MinR == 0 && l.MaxR == 255 && l.MinG == 0 && l.MaxG == 255 && l.MinB == 0 && l.MaxB == 255 &&
         l.MinA == 0 && l.MaxA == 255;
}

TEST(LevelRange, FlatAndTinyPhotosKeepTheFullRange) {
  EXPECT_TRUE(fullRange(levelsOf(gt::RGBAImage::filled(40, 30, 128, 128, 128, 255))));
  EXPECT_TRUE(fullRange(levelsOf(gt::RGBAImage::noise(3, 3, 2))));  // 9 samples, below the tail of 10
  const _LevelRange l = levelsOf(gt::RGBAImage::filled(40, 30, 128, 128, 128, 255));
  EXPECT_EQ(l.FixMinR, 0);
  EXPECT_EQ(l.FixMaxB, 255);
  EXPECT_EQ(l.FixMaxA, 255);
}

TEST(LevelRange, ChannelsComeFromTheBytesTheirNamesSay) {
  // 20 × 20 = 400 samples, channel tail 10. Red (byte 0) runs 40..78 and
  // blue (byte 2) 230..192 by columns of 20 samples; green is one level.
  gt::RGBAImage img(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = uint8_t(40 + 2 * x), p[1] = 128, p[2] = uint8_t(230 - 2 * x), p[3] = 255;
    }
  const _LevelRange l = levelsOf(img);
  EXPECT_EQ(l.MinR, 40);
  EXPECT_EQ(l.MaxR, 78);
  EXPECT_EQ(l.MinB, 192);
  EXPECT_EQ(l.MaxB, 230);
  EXPECT_EQ(l.MinG, 0);  // within 9 levels: the full range
  EXPECT_EQ(l.MaxG, 255);
  // Joint range lo = 0 (green), hi = 255: the Fix values are the plain ones.
  EXPECT_EQ(l.FixMinR, 40);
}

TEST(LevelRange, TheSamplingGridAndTheTwoLumaTails) {
  // 600 wide: 300 columns at x = 2i, so the odd columns are never read.
  gt::RGBAImage wide(600, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 600; ++x) {
      uint8_t* p = wide.at(x, y);
      const uint8_t v = x % 2 ? 0 : uint8_t(100 + x % 50);
      p[0] = p[1] = p[2] = v, p[3] = 255;
    }
  EXPECT_EQ(levelsOf(wide).MinR, 100);
  // 700 dark samples at luma 20 in a bright rest: enough for the tail of
  // 35 at 300 × 300 (90000 samples), not for the tail of 800 at 200 × 200.
  auto lumaCase = [](int side) {
    gt::RGBAImage img = gt::RGBAImage::filled(side, side, 200, 200, 200, 255);
    for (int i = 0; i < 700; ++i) {
      uint8_t* p = img.at(i % side, i / side);
      p[0] = p[1] = p[2] = 20;
    }
    return levelsOf(img).MinA;
  };
  EXPECT_EQ(lumaCase(300), 20);  // the weights add up to 65536
  EXPECT_EQ(lumaCase(200), 0);
}

// Two halves by columns: (lo channels) left, (hi channels) right.
gt::RGBAImage halves(int w, int h, const uint8_t lo[3], const uint8_t hi[3]) {
  gt::RGBAImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = x < w / 2 ? lo : hi;
      uint8_t* p = img.at(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return img;
}

TEST(LevelRange, NineLevelsAreNarrowTenAreNotAndFixIsTheJointRange) {
  // 20 × 20: 200 samples a half, channel tail 10, so lows and highs are the halves.
  const uint8_t lo1[3] = {100, 120, 90}, hi1[3] = {109, 130, 200};
  const _LevelRange a = levelsOf(halves(20, 20, lo1, hi1));
  EXPECT_EQ(a.MinR, 0);  // 109 − 100 = 9: the full range
  EXPECT_EQ(a.MaxR, 255);
  EXPECT_EQ(a.MinG, 120);  // 10: kept
  EXPECT_EQ(a.MaxG, 130);
  // Red 100..110, green 120..140, blue 90..200: lo 90, hi 200, span 110.
  const uint8_t lo2[3] = {100, 120, 90}, hi2[3] = {110, 140, 200};
  const _LevelRange b = levelsOf(halves(20, 20, lo2, hi2));
  EXPECT_EQ(b.FixMinR, 23);  // 10 × 255 / 110
  EXPECT_EQ(b.FixMaxR, 46);  // 20 × 255 / 110
  EXPECT_EQ(b.FixMinG, 69);  // 30 × 255 / 110
  EXPECT_EQ(b.FixMaxG, 115);  // 50 × 255 / 110
  EXPECT_EQ(b.FixMinB, 0);
  EXPECT_EQ(b.FixMaxB, 255);
  EXPECT_EQ(b.FixMinA, 0);
  EXPECT_EQ(b.FixMaxA, 255);
}

TEST(LevelRange, TailsAreCountWeightedMeansOfTheDarkestSamples) {
  // 300 × 300 = 90000 samples: luma tail 90000 / 2550 = 35, channel tail
  // 90000 / 100 = 900. Grey levels, so luma equals the level.
  gt::RGBAImage img = gt::RGBAImage::filled(300, 300, 150, 150, 150, 255);
  const std::pair<int, uint8_t> runs[] = {{30, 30}, {10, 40}, {810, 50}, {100, 60}};
  int i = 0;
  for (const auto& [count, level] : runs)
    for (int k = 0; k < count; ++k, ++i) {
      uint8_t* p = img.at(i % 300, i / 300);
      p[0] = p[1] = p[2] = level;
    }
  const _LevelRange l = levelsOf(img);
  EXPECT_EQ(l.MinA, 32);  // 40 samples at bin 40: (30·30 + 10·40) / 40
  for (int v : {l.MinR, l.MinG, l.MinB}) EXPECT_EQ(v, 50);  // 950 at bin 60: 47800 / 950 = 50.3
  EXPECT_EQ(l.MaxR, 150);
  EXPECT_EQ(l.MaxA, 150);
}

TEST(LevelRange, TallPhotosAreSampledOn300Rows) {
  // 10 × 600: 300 rows at y = 2r and 10 × 300 / 600 = 5 columns at x = 2i;
  // every other row and column is black and never read.
  gt::RGBAImage img = gt::RGBAImage::filled(10, 600, 0, 0, 0, 255);
  for (int y = 0; y < 600; y += 2)
    for (int x = 0; x < 10; x += 2) {
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = y < 300 ? 120 : 180;
    }
  const _LevelRange l = levelsOf(img);
  EXPECT_EQ(l.MinR, 120);
  EXPECT_EQ(l.MaxR, 180);
}

TEST(LevelRange, TailCountsAndWhereTheWalksEnd) {
  // Grey runs from the first pixel on, the rest at 200; luma equals the level.
  struct Row {
    int side;
    std::vector<std::pair<int, uint8_t>> runs;
    int minA, minR;
  };
  const Row rows[] = {
      // Whole bins count: the walk stops after the bin where the tail is reached.
      // 90000 samples, luma tail 90000 / 2550 = 35: the bin at 10 (36 would
      // give (35·10 + 10·100) / 45 = 30); the channel tail 900 falls in bin
      // 200, giving 199, within 9 of the high: the full range.
      {300, {{35, 10}, {10, 100}}, 10, 0},
      // 10000 samples: luma tail 10000 / 50 = 200 ends in bin 100,
      // (100·10 + 100·100) / 200 (208 would give 68); channel tail
      // 10000 / 100 = 100 ends in bin 10 (102 would give 55).
      {100, {{100, 10}, {100, 100}, {50, 120}}, 55, 10},
      // 400 samples: both tails 10 (not 8 or 4), reached exactly in bin 10;
      // one more would give (10·10 + 10·100) / 20 = 55.
      {20, {{10, 10}, {10, 100}}, 10, 10},
      // 10000 samples, channel tail 100: 99 at 10 fall one short, so the walk
      // takes in bin 100, (99·10 + 50·100) / 149 = 40 (a tail of 99 gives 10).
      {100, {{99, 10}, {50, 100}}, 0, 40},
  };
  for (const Row& r : rows) {
    gt::RGBAImage img = gt::RGBAImage::filled(r.side, r.side, 200, 200, 200, 255);
    int i = 0;
    for (const auto& [count, level] : r.runs)
      for (int k = 0; k < count; ++k, ++i) {
        uint8_t* p = img.at(i % r.side, i / r.side);
        p[0] = p[1] = p[2] = level;
      }
    const _LevelRange l = levelsOf(img);
    EXPECT_EQ(l.MinA, r.minA) << r.side;
    EXPECT_EQ(l.MinR, r.minR) << r.side;
  }
  // 16 samples, half 0 and half 255: 8 in bins 0..254 and 8 in bins 255..1
  // stay below the tail of 10, so no channel is set (walks into bin 255 or
  // bin 0 would give 127).
  gt::RGBAImage half = gt::RGBAImage::filled(4, 4, 255, 255, 255, 255);
  for (int k = 0; k < 8; ++k) {
    uint8_t* p = half.at(k % 4, k / 4);
    p[0] = p[1] = p[2] = 0;
  }
  EXPECT_TRUE(fullRange(levelsOf(half)));
  // 600 × 10: 10 × 300 / 600 = 5 rows at y = 0, 2, 4, 6, 8; row y holds 10 + 20y.
  gt::RGBAImage wide(600, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 600; ++x) {
      uint8_t* p = wide.at(x, y);
      p[0] = p[1] = p[2] = uint8_t(10 + 20 * y), p[3] = 255;
    }
  EXPECT_EQ(levelsOf(wide).MinR, 10);
  EXPECT_EQ(levelsOf(wide).MaxR, 170);
}

TEST(LevelRange, EachWalkEndsOneBinBeforeTheFarEnd) {
  // 20 × 20 grey runs (luma equals the level), both tails 10. The channel
  // walks take bins 0..254 and 255..1, the luma walks 0..127 and 255..129;
  // a tail reached only in the last bin of a walk still counts.
  struct Row {
    std::vector<std::pair<int, uint8_t>> runs;  // the rest of the 400 at `rest`
    uint8_t rest;
    int minC, maxC, minA, maxA;
  };
  const Row rows[] = {
      // 9 + 1 reach the tail in bin 254: 254 / 10 = 25.
      {{{9, 0}, {1, 254}}, 255, 25, 255, 0, 255},
      // 9 + 1 reach it in bin 1 on the way down: (9·255 + 1) / 10 = 229.
      {{{9, 255}, {1, 1}}, 0, 0, 229, 0, 255},
      // the dark luma tail in bin 127, the bright one in bin 129
      {{{10, 127}}, 200, 127, 200, 127, 200},
      {{{10, 129}}, 50, 50, 129, 50, 129},
  };
  for (const Row& r : rows) {
    gt::RGBAImage img = gt::RGBAImage::filled(20, 20, r.rest, r.rest, r.rest, 255);
    int i = 0;
    for (const auto& [count, level] : r.runs)
      for (int k = 0; k < count; ++k, ++i) {
        uint8_t* p = img.at(i % 20, i / 20);
        p[0] = p[1] = p[2] = level;
      }
    const _LevelRange l = levelsOf(img);
    const std::string at = "rest " + std::to_string(r.rest);
    for (int v : {l.MinR, l.MinG, l.MinB}) EXPECT_EQ(v, r.minC) << at;
    for (int v : {l.MaxR, l.MaxG, l.MaxB}) EXPECT_EQ(v, r.maxC) << at;
    EXPECT_EQ(l.MinA, r.minA) << at;
    EXPECT_EQ(l.MaxA, r.maxA) << at;
  }
}

TEST(LevelRange, SampledRowsAndColumnsRoundDown) {
  // 700 × 7: 300 columns at x = 7i / 3 (x % 7 is 0, 2 or 4) and 7 × 300 / 700
  // = 3 rows at y = 0, 2, 4. Red holds 10 + 20y; blue is 60 where x % 7 is
  // 4, 100 where it is 0 or 2 and 250 in the columns never read.
  gt::RGBAImage img(700, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 700; ++x) {
      uint8_t* p = img.at(x, y);
      const int c = x % 7;
      p[0] = uint8_t(10 + 20 * y), p[1] = 128, p[2] = c == 4 ? 60 : (c == 0 || c == 2 ? 100 : 250), p[3] = 255;
    }
  const _LevelRange l = levelsOf(img);
  EXPECT_EQ(l.MinR, 10);
  EXPECT_EQ(l.MaxR, 90);  // row 4, not 5
  EXPECT_EQ(l.MinB, 60);
  EXPECT_EQ(l.MaxB, 100);
  // The short side's count rounds down too: 600 × 7 and 7 × 600 give 3 of
  // 3.5 rows or columns, at 0, 2 and 4 (four would reach 5); red holds 10 + 20
  // times the row or column.
  for (const bool wide : {true, false}) {
    gt::RGBAImage strip(wide ? 600 : 7, wide ? 7 : 600);
    for (int y = 0; y < strip.height; ++y)
      for (int x = 0; x < strip.width; ++x) {
        uint8_t* p = strip.at(x, y);
        p[0] = uint8_t(10 + 20 * (wide ? y : x)), p[1] = p[2] = 128, p[3] = 255;
      }
    EXPECT_EQ(levelsOf(strip).MaxR, 90) << (wide ? "wide" : "tall");
  }
}

TEST(AutoLevel, TheAnalysisCopyHasAtMost500OnItsLongerSide) {
  struct Row {
    double w, h;
    int32_t aw, ah;
  };
  const Row rows[] = {{500, 400, 500, 400},   {400.7, 300.9, 400, 300}, {1000, 600, 500, 300},
                      {600, 1000, 300, 500},  {1001, 333, 500, 166},    {700, 700, 500, 500},
                      {501, 3, 500, 2}};
  for (const Row& r : rows) {
    int32_t aw = -1, ah = -1;
    AutoLevelProcess::analysisSize(r.w, r.h, &aw, &ah);
    EXPECT_EQ(aw, r.aw) << r.w << " x " << r.h;
    EXPECT_EQ(ah, r.ah) << r.w << " x " << r.h;
  }
}

// ---- the colour passes on the GPU ------------------------------------------

gt::RGBAImage afterPair(const gt::RGBAImage& photo, const std::shared_ptr<EAGLContext>& context) {
  auto image = autoLevelAndRedClearImage(imageOf(photo), CGSizeMake(photo.width, photo.height), context);
  return image ? pixelsOf(image) : gt::RGBAImage();
}

gt::RGBAImage autoLevelled(const gt::RGBAImage& photo, const std::shared_ptr<EAGLContext>& context) {
  const GLuint src = gt::createTexture(photo);
  AutoLevelProcess level;
  const GLuint out = level.drawAndReturnTexture(src, photo.width, photo.height, context);
  gt::RGBAImage read = out ? gt::readTexture(out, photo.width, photo.height) : gt::RGBAImage();
  level.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);
  return read;
}

TEST_F(PassTest, AutoLevelLeavesPhotosWithoutARangeAsTheyAre) {
  const gt::RGBAImage grey = gt::RGBAImage::filled(32, 24, 128, 128, 128, 255);
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(grey, context), grey, 1));
  const gt::RGBAImage tiny = gt::RGBAImage::noise(3, 3, 7);
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(tiny, context), tiny, 1));
  // One pixel wide: the analysis has no size and gives no range.
  const gt::RGBAImage thin = gt::RGBAImage::filled(1, 700, 100, 60, 30, 255);
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(thin, context), thin, 1));
  AutoLevelProcess level;
  gt::GLCallCounter calls;
  EXPECT_EQ(level.drawAndReturnTexture(1, 0, 10, context), 0u);
  EXPECT_EQ(calls.calls(), 0u);
}

TEST_F(PassTest, AutoLevelStretchesByTheLumaOfTheRange) {
  // Two halves, 60 and 160 on every channel: lows 60, highs 160.
  gt::RGBAImage photo(40, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      uint8_t* p = photo.at(x, y);
      p[0] = p[1] = p[2] = x < 20 ? 60 : 160, p[3] = 255;
    }
  const gt::RGBAImage out = autoLevelled(photo, context);
  // fMin = 60/255, fMax = 1 − (1 − 160/255)/1.5 = 0.7516 (above 0.5).
  const double fMin = 60 / 255.0, fMax = 1 - (1 - 160 / 255.0) / 1.5;
  for (int v : {60, 160}) {
    const double expected = std::clamp((v / 255.0 - fMin) / (fMax - fMin), 0.0, 1.0) * 255;
    EXPECT_NEAR(out.at(v == 60 ? 5 : 30, 10)[0], expected, 1.5) << v;
  }
}

TEST_F(PassTest, AutoLevelHoldsTheWhitePointAtAHalfAndWeighsTheChannelsByLuma) {
  // A dark photo, 20 and 30: 1 − (1 − 30/255)/1.5 = 0.41 is raised to 0.5,
  // so 30 becomes 23.7 (30 without the hold).
  const uint8_t dark0[3] = {20, 20, 20}, dark1[3] = {30, 30, 30};
  const gt::RGBAImage dark = autoLevelled(halves(40, 40, dark0, dark1), context);
  EXPECT_NEAR(dark.at(30, 10)[0], 23.7, 1.5);
  EXPECT_NEAR(dark.at(5, 10)[0], 0, 1.5);
  // Channels apart, lows (100, 20, 20) and highs (200, 120, 120), weighed
  // by luma from the channel ranges (not the Fix ones): fMin = 37/255,
  // fMax = 1 − (1 − 137/255)/1.5; 100 gives 115.3 and 120 gives 151.9.
  const uint8_t lo[3] = {100, 20, 20}, hi[3] = {200, 120, 120};
  const gt::RGBAImage out = autoLevelled(halves(40, 40, lo, hi), context);
  EXPECT_NEAR(out.at(5, 10)[0], 115.3, 1.5);
  EXPECT_NEAR(out.at(5, 10)[1], 0, 1.5);
  EXPECT_NEAR(out.at(30, 10)[0], 255, 1.5);
  EXPECT_NEAR(out.at(30, 10)[1], 151.9, 1.5);
  EXPECT_NEAR(out.at(30, 10)[2], 151.9, 1.5);
}

TEST_F(PassTest, RedClearPullsBlueToGreenAndBrightens) {
  struct Row {
    uint8_t r, g, b;
    double er, eg, eb;
  };
  const Row rows[] = {{255, 0, 0, 1, 0, 0},       {0, 0, 0, 0, 0, 0},           {255, 255, 255, 1, 1, 1},
                      {0, 0, 255, 0, 0, 0.754},   {128, 128, 128, 0.552, 0.552, 0.552},
                      // k = (0, 1, 0.5), lum = 0.7154 + 0.0721/2: blue 0.5 × (0.5 + 0.7515 × 0.2071)
                      {0, 255, 0, 0, 1, 0.328}};
  for (const Row& r : rows) {
    const GLuint src = gt::createTexture(gt::RGBAImage::filled(4, 4, r.r, r.g, r.b, 255));
    RedClearProcess pass;
    const gt::RGBAImage out = pixelsOf(pass.drawAndReturnUIImage(src, 4, 4, context));
    EXPECT_NEAR(out.at(1, 1)[0] / 255.0, r.er, 0.006) << int(r.r) << "," << int(r.g) << "," << int(r.b);
    EXPECT_NEAR(out.at(1, 1)[1] / 255.0, r.eg, 0.006);
    EXPECT_NEAR(out.at(1, 1)[2] / 255.0, r.eb, 0.006);
    pass.destoryRenderAndFrameBuffer();
    glDeleteTextures(1, &src);
  }
}

TEST_F(PassTest, ThePairOnAPhotoIsUprightAndLeavesNoTexture) {
  gt::RGBAImage photo = gt::RGBAImage::filled(10, 8, 40, 40, 40, 255);
  for (int x = 0; x < 10; ++x) photo.at(x, 0)[0] = 250;
  const gt::RGBAImage out = afterPair(photo, context);
  ASSERT_EQ(out.width, 10);
  EXPECT_GT(out.at(3, 0)[0], out.at(3, 0)[1] + 60);  // the red row stays on top
  EXPECT_LT(std::abs(int(out.at(3, 5)[0]) - int(out.at(3, 5)[1])), 4);
  EXPECT_FALSE(autoLevelAndRedClearImage(nullptr, CGSizeMake(4, 4), context));
  EXPECT_FALSE(autoLevelAndRedClearImage(imageOf(photo), CGSizeMake(0, 4), context));
}

// ---- rules pinned pixel by pixel --------------------------------------------

// A spread of bytes over a small texture: every channel takes many levels
// and the alpha varies, so a wrong weight moves some pixel across a level.
gt::RGBAImage spread(int w, int h) {
  gt::RGBAImage img(w, h);
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = img.at(i % w, i / w);
    p[0] = uint8_t(i * 37 % 256), p[1] = uint8_t((i * 91 + 13) % 256), p[2] = uint8_t((i * 53 + 101) % 256);
    p[3] = uint8_t(255 - i % 4 * 60);
  }
  return img;
}

// Each byte must be the rounded expectation; one whose fraction lies near a
// half may round either way, as the driver's conversion to bytes wanders
// there (it rounds halves up to 0.65 either way).
::testing::AssertionResult byteExact(const gt::RGBAImage& out, const std::vector<std::array<double, 4>>& expected) {
  if (out.width * out.height != int(expected.size())) return ::testing::AssertionFailure() << "size";
  for (int i = 0; i < out.width * out.height; ++i)
    for (int c = 0; c < 4; ++c) {
      const double e = std::clamp(expected[size_t(i)][size_t(c)], 0.0, 1.0) * 255;
      const int got = out.at(i % out.width, i / out.width)[c];
      const bool tie = std::abs(e - std::floor(e) - 0.55) < 0.2;
      if (got != int(std::lround(e)) && !(tie && (got == int(std::floor(e)) || got == int(std::ceil(e)))))
        return ::testing::AssertionFailure() << "pixel " << i << " channel " << c << ": " << got << ", want " << e;
    }
  return ::testing::AssertionSuccess();
}

TEST_F(PassTest, TexturesFilterLinearlyAndClampAtTheirEdges) {
  // Red bytes of a row (or column) of texels drawn at another size. Linear
  // with clamp-to-edge samples at (i + 0.5) × in / out − 0.5 between the
  // two nearest texels; nearest, or repeat at the edges, give other bytes.
  struct Row {
    int inW, inH;
    std::vector<uint8_t> in;
    int outW, outH;
    std::vector<int> out;
  };
  const Row rows[] = {
      {2, 1, {0, 255}, 4, 1, {0, 64, 191, 255}},        // magnified along s; repeat: 64, 64, 191, 191
      {1, 2, {0, 255}, 1, 4, {0, 64, 191, 255}},        // along t
      {4, 1, {0, 100, 200, 250}, 2, 1, {50, 225}},      // minified; nearest: 100, 250
  };
  for (const Row& r : rows) {
    gt::RGBAImage img = gt::RGBAImage::filled(r.inW, r.inH, 0, 0, 0, 255);
    for (size_t i = 0; i < r.in.size(); ++i) img.pixels[i * 4] = r.in[i];
    const GLuint src = createTextureWithPixels(GL_RGBA, r.inW, r.inH, img.pixels.data());
    TransformTexture copy;
    const GLuint out = createEmptyTexture(r.outW, r.outH);
    copy.transformToTexture(src, out, r.outW, r.outH, context);
    const gt::RGBAImage read = gt::readTexture(out, r.outW, r.outH);
    for (size_t i = 0; i < r.out.size(); ++i) EXPECT_NEAR(read.pixels[i * 4], r.out[i], 1) << r.inW << "x" << r.inH << " " << i;
    copy.destoryRenderAndFrameBuffer();
    GLuint both[2] = {src, out};
    glDeleteTextures(2, both);
  }
}

TEST_F(PassTest, ShaderFilesOf2047BytesBuildAndOf2048AreRefused) {
  auto padded = [](const std::string& name, const std::string& source, size_t bytes) {
    const std::string path = gt::outputPath("render/" + name);
    std::ofstream(path, std::ios::binary) << source << std::string(bytes - source.size(), ' ');
    return path;
  };
  const std::string fragment = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  const std::string vs = padded("v2047.glsl", kSharedVertexShader, 2047);
  const GLuint ok = createProgramFromFiles(vs.c_str(), padded("f2047.glsl", fragment, 2047).c_str());
  EXPECT_NE(ok, 0u);
  glDeleteProgram(ok);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(createProgramFromFiles(vs.c_str(), padded("f2048.glsl", fragment, 2048).c_str()), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "file is large than the size(2048) you give\n");
}

TEST_F(PassTest, ReadBackKeepsPremultipliedBytes) {
  // The bytes read back are premultiplied already; wrapping them as straight
  // alpha would multiply them again on the way into the image.
  const gt::RGBAImage px = gt::RGBAImage::filled(2, 2, 100, 50, 20, 128);
  const GLuint src = gt::createTexture(px);
  TransformTexture copy;
  EXPECT_TRUE(gt::imagesMatch(pixelsOf(copy.transformToUIImage(src, 2, 2, context)), px, 1));
  copy.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);
}

// The auto-level pass drawn with levels given by hand.
struct LevelPass : AutoLevelProcess {
  gt::RGBAImage draw(GLuint src, int w, int h, const _LevelRange& l, const std::shared_ptr<EAGLContext>& context) {
    run(&context, "aPosition", "aTextureCoord", w, h, 0, false, [&] { renderToTexture(src, l); });
    gt::RGBAImage out = gt::readTexture(outputTexture_, w, h);
    destoryRenderAndFrameBuffer();
    return out;
  }
};

TEST_F(PassTest, AutoLevelStretchesEachPixelByTheLumaOfTheLevels) {
  const gt::RGBAImage photo = spread(16, 16);
  const GLuint src = gt::createTexture(photo);
  struct Row {
    int minR, minG, minB, minA, maxR, maxG, maxB, maxA;
  };
  const Row rows[] = {
      {40, 20, 100, 0, 200, 230, 180, 255},   // white point 1 − (1 − 0.86)/1.5
      {0, 0, 250, 0, 255, 255, 255, 255},     // only blue sets the black point
      {120, 0, 0, 0, 255, 255, 255, 255},     // only red
      {0, 0, 0, 0, 20, 30, 10, 255},          // white point held at 0.5
      {30, 30, 30, 200, 230, 230, 230, 10},   // the luma pair is not read
  };
  for (const Row& r : rows) {
    _LevelRange l;
    l.MinR = r.minR, l.MinG = r.minG, l.MinB = r.minB, l.MinA = r.minA;
    l.MaxR = r.maxR, l.MaxG = r.maxG, l.MaxB = r.maxB, l.MaxA = r.maxA;
    l.FixMinR = 255, l.FixMaxR = 0;  // nor are the Fix pairs
    const double fMin = (0.2125 * r.minR + 0.7154 * r.minG + 0.0721 * r.minB) / 255;
    double fMax = (0.2125 * r.maxR + 0.7154 * r.maxG + 0.0721 * r.maxB) / 255;
    fMax = std::max(0.5, 1 - (1 - fMax) / 1.5);
    std::vector<std::array<double, 4>> want;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = photo.at(i % 16, i / 16);
      std::array<double, 4> e{};
      for (int c = 0; c < 3; ++c) e[size_t(c)] = (p[c] / 255.0 - fMin) / (fMax - fMin);
      e[3] = p[3] / 255.0;
      want.push_back(e);
    }
    LevelPass pass;
    EXPECT_TRUE(byteExact(pass.draw(src, 16, 16, l, context), want)) << "min " << r.minR << "," << r.minG << "," << r.minB;
  }
  glDeleteTextures(1, &src);
}

TEST_F(PassTest, RedClearFollowsItsRuleOnEveryPixel) {
  const gt::RGBAImage photo = spread(16, 16);
  const GLuint src = gt::createTexture(photo);
  std::vector<std::array<double, 4>> want;
  const double L = 0.5, lc[3] = {0.2125, 0.7154, 0.0721};
  for (int i = 0; i < 256; ++i) {
    const uint8_t* p = photo.at(i % 16, i / 16);
    const double c[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    const double k[3] = {c[0], c[1], c[1] + L * (c[2] - c[1])};
    const double lum = k[0] * lc[0] + k[1] * lc[1] + k[2] * lc[2];
    std::array<double, 4> e{};
    for (int j = 0; j < 3; ++j) {
      const double m = k[j] + lum * (std::sqrt(k[j]) - k[j]);  // soft light with blend 1: √x
      e[size_t(j)] = c[j] + L * (m - c[j]);
    }
    e[3] = p[3] / 255.0;
    want.push_back(e);
  }
  RedClearProcess pass;
  const GLuint out = createEmptyTexture(16, 16);
  EXPECT_EQ(pass.drawAndReturnTexture(src, out, 16, 16, context), out);
  EXPECT_TRUE(byteExact(gt::readTexture(out, 16, 16), want));
  pass.destoryRenderAndFrameBuffer();
  GLuint both[2] = {src, out};
  glDeleteTextures(2, both);
}

// A pass whose fragment program does not build draws nothing over its clear.
template <class Pass>
struct Broken : Pass {
  Broken() { this->str_fragment_ = "not a shader"; }
};

TEST_F(PassTest, APassWithoutAProgramLeavesItsClearColourWhite) {
  const GLuint src = gt::createTexture(gt::RGBAImage::filled(4, 4, 10, 20, 30, 255));
  const gt::RGBAImage white = gt::RGBAImage::filled(4, 4, 255, 255, 255, 255);
  ::testing::internal::CaptureStderr();
  Broken<TransformTexture> copy;
  const gt::RGBAImage copied = pixelsOf(copy.transformToUIImage(src, 4, 4, context));
  Broken<RedClearProcess> redClear;
  const gt::RGBAImage cleared = pixelsOf(redClear.drawAndReturnUIImage(src, 4, 4, context));
  Broken<AutoLevelProcess> level;
  const GLuint levelled = level.drawAndReturnTexture(src, 4, 4, context);
  const gt::RGBAImage read = gt::readTexture(levelled, 4, 4);
  ::testing::internal::GetCapturedStderr();
  while (glGetError() != GL_NO_ERROR) {
  }  // uniforms looked up in program 0
  EXPECT_EQ(copy.program(), 0u);
  EXPECT_TRUE(gt::imagesMatch(copied, white));
  EXPECT_TRUE(gt::imagesMatch(cleared, white));
  EXPECT_TRUE(gt::imagesMatch(read, white));
  copy.destoryRenderAndFrameBuffer();
  redClear.destoryRenderAndFrameBuffer();
  level.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);
}

}  // namespace
