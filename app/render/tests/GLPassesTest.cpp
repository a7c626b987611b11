#include "app/render/AutoLevelProcess.h"
#include "app/render/GLHelper.h"
#include "app/render/MultiyImageMerge.h"
#include "app/render/RenderBitmap.h"
#include "app/render/TransformTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"

namespace {

namespace gt = kalmora::gltest;
using PassTest = gt::GLTest;

gt::RGBAImage pixelsOf(const std::shared_ptr<UIImage>& image) {
  const size_t w = CGImageGetWidth(image->CGImage()), h = CGImageGetHeight(image->CGImage());
  gt::RGBAImage out{int(w), int(h)};
  CGContextRef c = CGBitmapContextCreate(out.pixels.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, double(w), double(h)), image->CGImage());
  return out;
}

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
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(readShaderFile(buffer.data(), 2048, writeFile("2047.glsl", 2047).c_str()), 2047);
  EXPECT_EQ(buffer[2047], '\0');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::fill(buffer.begin(), buffer.end(), '#');
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(readShaderFile(buffer.data(), 2048, writeFile("2048.glsl", 2048).c_str()), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "file is large than the size(2048) you give\n");
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), long(buffer.size()));  // nothing written
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(readShaderFile(buffer.data(), 2048, gt::outputPath("render/missing.glsl").c_str()), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(PassTest, ABadShaderPrintsItsLogAndGivesNoProgram) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(linkProgramFromSources("void main() { gl_Position = nope; }", "void main() {}"), 0u);
  EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error compiling shader: ", 0), 0u);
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

TEST_F(PassTest, AutoLevelKeepsFullRangePhotosAndDoublesThoseWithoutARange) {
  const gt::RGBAImage grey = gt::RGBAImage::filled(32, 24, 128, 128, 128, 255);
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(grey, context), grey, 1));
  const gt::RGBAImage tiny = gt::RGBAImage::noise(3, 3, 7);
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(tiny, context), tiny, 1));
  // One pixel wide: the analysis copy is 0 × 500 and gives no range, so the
  // levels are all 0: fMin = 0, fMax = max(0.5, 1 − 1/1.5) = 0.5, and every
  // channel doubles, held at 255.
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(gt::RGBAImage::filled(1, 700, 100, 60, 30, 255), context),
                              gt::RGBAImage::filled(1, 700, 200, 120, 60, 255), 1));
  EXPECT_TRUE(gt::imagesMatch(autoLevelled(gt::RGBAImage::filled(1, 700, 200, 127, 10, 90), context),
                              gt::RGBAImage::filled(1, 700, 255, 254, 20, 90), 1));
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

}  // namespace
