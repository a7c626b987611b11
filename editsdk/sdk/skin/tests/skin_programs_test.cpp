// Every program of the skin chain against the CPU maths of its pass, on
// noise and on the photo: at most 2 levels apart.
#include <string>
#include <utility>
#include <vector>

#include "editsdk/sdk/skin/AutoLevel.h"
#include "editsdk/sdk/skin/AutoLuminance.h"
#include "editsdk/sdk/skin/DarkAdjust.h"
#include "editsdk/sdk/skin/SkinAlgorithm.h"
#include "editsdk/sdk/skin/SkinColor.h"
#include "editsdk/sdk/skin/tests/SkinTestSupport.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;

// Pairs a test image with the label that goes into SCOPED_TRACE, so a failed comparison inside the
// loops tells which picture it came from.
struct Named {
  std::string name;
  RGBAImage image;
};
// The order matters: LuminanceAndCombinedPasses takes the photo as element 1. Each call builds
// both images afresh, so a test may loop over them more than once without seeing changes made
// elsewhere.
std::vector<Named> images() { return {{"noise", RGBAImage::noise(64, 48, 7)}, {"photo", smallPhoto()}}; }

// Puts the 8-bit pixels on the 0 to 1 scale of the CPU maths. Results go back through toRGBA
// before they are compared with what was read from the GPU.
FImage F(const RGBAImage& image) { return FImage::fromRGBA(image); }

// The table as the manager uploads it: red in byte 2 for the BGRA upload.
RGBAImage lookupTable(const char* file) {
  // The bytes come back in the order they were loaded. Callers keep this copy for the CPU lookup
  // and hand a red-blue swapped copy to the setter, so both sides look up the same colours.
  return kalmora::mutest::loadImage(std::string(KALMORA_MATERIALS_OUT) + "/" + file);
}

// The curve texture of a step from its 1024 bytes.
FImage curveImage(const unsigned char* data) {
  // 256 RGBA texels in one row are exactly the 1024 bytes copied below, so the data passed in must
  // hold at least that many.
  RGBAImage c(256, 1);
  std::copy(data, data + 1024, c.pixels.data());
  return F(c);
}

using SkinProgramsTest = SkinGLTest;

// Draws the GPU pass and runs fuSkin on the same source, blur and settings, then compares the two
// as bytes.
TEST_F(SkinProgramsTest, SmoothingAlgorithmZero) {
  CFUSkinAlgorithm algorithm;
  ASSERT_TRUE(algorithm.Build());
  // Softening alone, smoothing alone, then both, so a fault in one term is not hidden by the
  // other.
  const struct {
    float soften, smooth;
  } cases[] = {{0.7f, 0.0f}, {0.0f, 0.5f}, {1.0f, 0.3f}};
  for (const Named& in : images()) {
    // The blur input is noise with no relation to the source, so the differences between the two
    // take both signs and many sizes. At half size, 32 × 24 for the noise image, the pass also has
    // to sample it between texels.
    const RGBAImage half = kalmora::mutest::resizeImage(RGBAImage::noise(in.image.width, in.image.height, 3),
                                                        in.image.width / 2, in.image.height / 2);
    for (const auto& c : cases) {
      SCOPED_TRACE(in.name + " soften " + std::to_string(c.soften) + " smooth " + std::to_string(c.smooth));
      algorithm.SetSkinStrength(c.soften);
      algorithm.SetSmoothLevel(c.smooth);
      MKXTexture2D* source = wrap(in.image);
      MKXTexture2D* b = wrap(half);
      const RGBAImage gpu = pass(in.image.width, in.image.height, [&] { algorithm.Draw(source, b, true); });
      EXPECT_TRUE(nearImage(gpu, fuSkin(F(in.image), F(half), c.soften, c.smooth).toRGBA(), 2));
    }
  }
}

// The comparisons above allow 2 levels for sampling between texels. On
// texel centres the pass must give the maths' value to within its rounding:
// bright red and blue over a green below its blur, so that the detail term
// is 0 and the lift 1 + 0.09 * blur^0.3 shows at its largest.
TEST_F(SkinProgramsTest, SmoothingAlgorithmZeroOnTexelCentres) {
  CFUSkinAlgorithm algorithm;
  ASSERT_TRUE(algorithm.Build());
  // Source, blur and target are all 3 × 1, so each output pixel reads the middle of one texel and
  // no filtering enters the result.
  RGBAImage source(3, 1), blur(3, 1);
  // The first pixel has green 191 under a blur of 255: the lift is 1.09 and takes 234 to 255.06,
  // right at the top of the byte range. The third turns the sign round, with green 220 over a blur
  // of 200.
  const uint8_t v[3][4] = {{234, 191, 234, 255}, {200, 150, 120, 255}, {120, 220, 60, 255}};
  const uint8_t b[3][4] = {{255, 255, 255, 255}, {230, 240, 200, 255}, {120, 200, 60, 255}};
  for (int i = 0; i < 3; ++i) {
    std::copy(v[i], v[i] + 4, source.at(i, 0));
    std::copy(b[i], b[i] + 4, blur.at(i, 0));
  }
  for (float soften : {1.0f, 0.6f}) {
    SCOPED_TRACE(soften);
    algorithm.SetSkinStrength(soften);
    algorithm.SetSmoothLevel(0);
    MKXTexture2D* s = wrap(source);
    MKXTexture2D* bl = wrap(blur);
    const RGBAImage gpu = pass(3, 1, [&] { algorithm.Draw(s, bl, true); });
    // Stays in floating point on purpose. Only the GPU side is rounded to bytes, so the limit of
    // 0.6 is half a level for that rounding and 0.1 for float precision; rounding both sides could
    // put them a whole level apart.
    const FImage want = fuSkin(F(source), F(blur), soften, 0);
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(gpu.at(x, 0)[c], want.at(x, 0)[c] * 255.0f, 0.6f) << x << ", " << c;
  }
}

TEST_F(SkinProgramsTest, SmoothingAlgorithmOne) {
  CSkinGaussAlgorithm algorithm;
  ASSERT_TRUE(algorithm.Build());
  // Strength and white level are varied separately: strength without white, both together, and
  // white at zero strength.
  const struct {
    float strength, white;
  } cases[] = {{100, 0}, {50, 0.6f}, {0, 1.0f}, {50, 0.06f}};  // 0.06: just above the white switch
  for (const Named& in : images()) {
    const RGBAImage half = kalmora::mutest::resizeImage(RGBAImage::noise(in.image.width, in.image.height, 5),
                                                        in.image.width / 2, in.image.height / 2);
    for (const auto& c : cases) {
      SCOPED_TRACE(in.name + " strength " + std::to_string(c.strength) + " white " + std::to_string(c.white));
      algorithm.SetSkinStrength(c.strength);
      algorithm.SetWhiteLevel(c.white);
      MKXTexture2D* source = wrap(in.image);
      MKXTexture2D* b = wrap(half);
      const RGBAImage gpu = pass(in.image.width, in.image.height, [&] { algorithm.Draw(source, b, true); });
      // The curve is taken from the algorithm after its strength is set, so the CPU maths uses the
      // same curve as the shader. This test therefore checks the pass and not how the curve is
      // made.
      const FImage curve = curveImage(algorithm.CurveData());
      EXPECT_TRUE(nearImage(gpu, skinGauss(F(in.image), F(half), curve, c.white).toRGBA(), 2));
    }
  }
}

TEST_F(SkinProgramsTest, EdgeAwareBlur) {
  CBlurStep step;
  ASSERT_TRUE(step.Build());
  for (const Named& in : images()) {
    for (float s : {1.0f, 0.5f}) {
      SCOPED_TRACE(in.name + " step " + std::to_string(s));
      step.SetStep(s);
      // The odd additions keep the scale from being a whole number: 64 × 48 goes to 35 × 25.
      // Samples then fall at varying places between texels, which a plain halving would not test.
      const int W = in.image.width / 2 + 3, H = in.image.height / 2 + 1;
      MKXTexture2D* source = wrap(in.image);
      MKXTexture2D* target = wrap(emptyTexture(W, H), W, H);
      // This step draws into the target texture it is given, so the result is read back from that
      // texture and not through pass.
      step.Draw(source, target);
      EXPECT_TRUE(nearImage(readTexture(target->TextureId(), W, H), blurStep(F(in.image), W, H, s).toRGBA(), 2));
    }
  }
}

TEST_F(SkinProgramsTest, GaussianBlurBothPasses) {
  CGaussBlurStep step;
  ASSERT_TRUE(step.Build());
  for (const Named& in : images()) {
    SCOPED_TRACE(in.name);
    const int W = in.image.width / 2, H = in.image.height / 2 + 5;
    MKXTexture2D* source = wrap(in.image);
    MKXTexture2D* target = wrap(emptyTexture(W, H), W, H);
    step.Draw(source, target);
    // The scratch texture holds the horizontal pass at the size of the target. Checking it before
    // the final result shows which of the two passes is off. The next Draw overwrites it, so it is
    // read within the same round.
    const FImage horizontal = gaussPass(F(in.image), W, H, {1, 0});
    EXPECT_TRUE(nearImage(readTexture(step.Scratch()->TextureId(), W, H), horizontal.toRGBA(), 2));
    EXPECT_TRUE(nearImage(readTexture(target->TextureId(), W, H), gaussBlur(F(in.image), W, H).toRGBA(), 2));
  }
  // The weights add up to 246 / 255: a flat image gets darker, alpha too.
  MKXTexture2D* flat = wrap(RGBAImage::filled(40, 30, 200, 100, 255, 255));
  MKXTexture2D* target = wrap(emptyTexture(20, 15), 20, 15);
  step.Draw(flat, target);
  const RGBAImage out = readTexture(target->TextureId(), 20, 15);
  // Red: 200 × 246 / 255 = 192.9, stored as 193, and 193 × 246 / 255 = 186.2. Green goes 100, 96,
  // 93; blue and alpha go 255, 246, 237.
  const int expect[4] = {186, 93, 237, 237};  // 246 / 255 twice, rounded between the passes
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.at(10, 7)[c], expect[c], 1) << c;
}

TEST_F(SkinProgramsTest, SevenTapGreenPair) {
  // Only the shader sources of the step are used here, so it is not built; the test links them
  // into a program of its own.
  CGaussBlurStep step;
  MKXShaderProgram program;
  program.BuildProgram(step.Vert(), step.Frag());
  for (const Named& in : images()) {
    for (glm::vec2 offset : {glm::vec2(1, 0), glm::vec2(0, 1)}) {
      SCOPED_TRACE(in.name);
      const int W = in.image.width - 10, H = in.image.height - 6;
      MKXTexture2D* source = wrap(in.image);
      // The lambda binds the program, the source and the uniforms but draws nothing; pass does the
      // drawing. UseProgram has to come first, because GL sets uniforms on the program in use.
      const RGBAImage gpu = pass(W, H, [&] {
        program.UseProgram();
        program.SetTextureUniform1i(source, program.UniformLocation("uInputTextureArray[0]"), 0);
        // The image size is that of the output, not of the source, and gaussSevenTap gets the same
        // W and H. For the noise image that is 54 × 42.
        program.SetUniform2f(program.UniformLocation("uImageSize"), static_cast<float>(W), static_cast<float>(H));
        program.SetUniform2f(program.UniformLocation("uOffset"), offset.x, offset.y);
      });
      EXPECT_TRUE(nearImage(gpu, gaussSevenTap(F(in.image), W, H, offset).toRGBA(), 2));
    }
  }
}

// Tiles run along a row first: tile t = x / 16 + 4 × (y / 16), its blue level 16 × t.
TEST(SkinColourLut, IdentityTilesRunAlongARowFirst) {
  // The table is made on the CPU, so this test needs no GL fixture.
  CSkinColorLut lut;
  int w = 0, h = 0;
  const unsigned char* t = lut.NorLut(w, h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  // For (35, 50) the tile is 2 + 4 × 3 = 14, so byte 2 is 224; inside the tile the point is (3,
  // 2), giving 48 and 32. The last tile ends at 15 × 16 = 240, so no colour byte reaches 255.
  const struct {
    int x, y, b0, b1, b2;
  } cases[] = {{0, 0, 0, 0, 0}, {17, 0, 16, 0, 16}, {0, 17, 0, 16, 64}, {63, 63, 240, 240, 240}, {35, 50, 48, 32, 224}};
  for (const auto& c : cases) {
    const unsigned char* p = t + (c.y * 64 + c.x) * 4;
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{c.b0, c.b1, c.b2, 255})) << c.x << ", " << c.y;
  }
}

TEST_F(SkinProgramsTest, SkinColourTable) {
  {
    CSkinColor colour;
    // Nothing changed: the table is not drawn.
    kalmora::gltest::GLCallCounter calls;
    // The counter starts after the object is constructed, so GL calls made by the constructor do
    // not count; only this Draw must make none.
    colour.Draw();
    EXPECT_EQ(calls.calls(), 0u);
  }
  const struct {
    float whitening, redden, pinking;
  } cases[] = {{0, 0, 0}, {0.6f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.7f}, {0.4f, 0.3f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.whitening) + " " + std::to_string(c.redden) + " " + std::to_string(c.pinking));
    // A new object for each case, so no setting is carried over. The setters are called even for
    // three zeros, and Draw must then still return a texture, one that holds the identity table.
    CSkinColor colour;
    colour.SetWhitening(c.whitening);
    colour.SetRedden(c.redden);
    colour.SetPinking(c.pinking);
    MKXTexture2D* out = colour.Draw();
    // The expected colours are computed from the identity texture as GL holds it, read after Draw,
    // so upload order and rounding are the same on both sides.
    const RGBAImage identity = readTexture(colour.IdentityTexture()->TextureId(), 64, 64);
    const RGBAImage gpu = readTexture(out->TextureId(), 64, 64);
    EXPECT_TRUE(nearImage(gpu, skinColor(F(identity), c.whitening, c.redden, c.pinking).toRGBA(), 2));
    if (c.whitening == 0 && c.redden == 0 && c.pinking == 0) {
      // The identity table itself, read back in its byte order.
      const RGBAImage bgra = readTexture(out->TextureId(), 64, 64, GL_BGRA);
      int w, h;
      CSkinColorLut lut;
      const unsigned char* table = lut.NorLut(w, h);
      // ASSERT stops at the first wrong byte; EXPECT could report up to 16384 of them.
      for (int i = 0; i < 64 * 64 * 4; ++i) ASSERT_NEAR(bgra.pixels[i], table[i], 1) << i;
    }
  }
}

TEST_F(SkinProgramsTest, LevelsPassAndCopy) {
  CAutoLevelStep step;
  // A reference into the step, not a copy: what is written to it below is what the next Draw uses,
  // with no measurement in between.
  _levelRange& record = step.LevelRecord();
  const int lows[4] = {20, 30, 10, 25}, highs[4] = {240, 250, 230, 245};
  for (int i = 0; i < 4; ++i) record.pairs[i] = {lows[i], highs[i]};
  for (const Named& in : images()) {
    SCOPED_TRACE(in.name);
    MKXTexture2D* source = wrap(in.image);
    const RGBAImage gpu = pass(in.image.width, in.image.height, [&] { step.Draw(source); }, false);
    EXPECT_TRUE(nearImage(gpu, levels(F(in.image), record, 1.0f).toRGBA(), 2));
  }
  // Highs of 40: fMax = 1 - (1 - 40 / 255) / 1.5 = 0.438 is raised to 0.5, so 51 doubles to 102.
  for (int i = 0; i < 4; ++i) record.pairs[i] = {0, 40};
  const RGBAImage grey = RGBAImage::filled(4, 4, 51, 51, 51, 255);
  MKXTexture2D* dim = wrap(grey);
  const RGBAImage doubled = pass(4, 4, [&] { step.Draw(dim); }, false);
  EXPECT_EQ(std::vector<int>(doubled.at(1, 1), doubled.at(1, 1) + 4), (std::vector<int>{102, 102, 102, 255}));
  // Highs of 180, above that floor: fMax = 1 - (1 - 180 / 255) / 1.5 = 0.8039,
  // so 160 / 255 stretches to 0.7805 (199).
  for (int i = 0; i < 4; ++i) record.pairs[i] = {0, 180};
  MKXTexture2D* mid = wrap(RGBAImage::filled(4, 4, 160, 160, 160, 255));
  const RGBAImage stretched = pass(4, 4, [&] { step.Draw(mid); }, false);
  // An exact comparison works because 0.7805 × 255 = 199.02 lies close to a whole level, and a
  // flat image gives the same value wherever it is sampled.
  EXPECT_EQ(std::vector<int>(stretched.at(1, 1), stretched.at(1, 1) + 4), (std::vector<int>{199, 199, 199, 255}));
  for (int i = 0; i < 4; ++i) record.pairs[i] = {lows[i], highs[i]};
  // The copy program of the down-scaled measurement.
  step.ExecAutoLevelCalcMax(nullptr, 0, 0, 100);
  for (const Named& in : images()) {
    SCOPED_TRACE(in.name);
    MKXTexture2D* source = wrap(in.image);
    step.DrawScale(source);
    // Read after DrawScale, as the size depends on the source. The longer side becomes 100 even
    // for a smaller image: 64 × 48 grows to 100 × 75, so the copy is tested enlarging too.
    const int W = step.ScaledWidth(), H = step.ScaledHeight();
    EXPECT_EQ(std::max(W, H), 100);
    EXPECT_TRUE(nearImage(readTexture(step.ScaleTexture()->TextureId(), W, H), copyPass(F(in.image), W, H).toRGBA(), 2));
  }
}

// A luminance step with a curve (mean below its target) and a gamma.
void giveCurveAndGamma(CAutoLuminanceStep& lum) {
  // Eight grey pixels in one row, averaging 840 / 8 = 105, each with a mask byte of 255.
  std::vector<unsigned char> colour, skin;
  for (int v : {60, 70, 80, 90, 100, 120, 150, 170}) {
    colour.insert(colour.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v),
                                 static_cast<unsigned char>(v), 255});
    skin.push_back(255);
  }
  // Reads both buffers: four bytes a pixel are taken channel by channel, a single mask byte is
  // repeated in all four channels. The row is ignored, since the image is one pixel high.
  auto at = [&](const std::vector<unsigned char>& buf, int bytes, int x) {
    _pix_type p;
    for (int c = 0; c < 4; ++c) p.c[c] = buf[static_cast<size_t>(x) * bytes + (bytes == 4 ? c : 0)];
    return p;
  };
  int mean, max, min;
  float gamma;
  ASSERT_TRUE(lum.ExecAutoLuminanceCalc([&](int x, int) { return at(colour, 4, x); },
                                        [&](int x, int) { return at(skin, 1, x); }, 8, 1, 0, mean, max, min, gamma));
  // Guards the tests that use this helper: with no curve or a gamma of 1, a pass that left out
  // those steps would still match the CPU maths.
  ASSERT_TRUE(lum.IsUpdateCurve());
  ASSERT_NE(lum.Gamma(), 1.0f);
}

TEST_F(SkinProgramsTest, LuminanceAndCombinedPasses) {
  CAutoLuminanceStep lum;
  CAutoLevelAutoLumStep combined;
  _levelRange record;
  const int lows[4] = {12, 20, 8, 18}, highs[4] = {230, 240, 220, 236};
  for (int i = 0; i < 4; ++i) record.pairs[i] = {lows[i], highs[i]};
  RGBAImage table = lookupTable("lut_saturation.pnga");
  ASSERT_EQ(table.width, 64);
  RGBAImage uploadOrder = table.swappedRedBlue();
  const FImage lut = F(table);
  giveCurveAndGamma(lum);
  const FImage curve = curveImage(lum.CurveData());
  // Without the table first: once set, it stays with the step until ClearLutData, so the other
  // order would leave it on for both rounds.
  for (bool withLut : {false, true}) {
    if (withLut) {
      ASSERT_TRUE(lum.SetSaturationLutData(uploadOrder.pixels.data(), 64, 64));
    }
    // Holds pointers to curve and lut, which must outlive it, and takes the inverse of the gamma,
    // the exponent the CPU maths applies.
    ToneInputs t{&curve, &lut, true, withLut, 1.0f / lum.Gamma()};
    for (const Named& in : images()) {
      SCOPED_TRACE(in.name + (withLut ? " with table" : ""));
      MKXTexture2D* source = wrap(in.image);
      RGBAImage gpu = pass(in.image.width, in.image.height, [&] { lum.Draw(source); }, false);
      EXPECT_TRUE(nearImage(gpu, luminance(F(in.image), t).toRGBA(), 2));
      // The combined pass gets its tone settings from the same luminance step, so both passes are
      // checked against one set of inputs, with the levels added here.
      gpu = pass(in.image.width, in.image.height, [&] { combined.Draw(source, record, &lum); }, false);
      EXPECT_TRUE(nearImage(gpu, levelsAndLuminance(F(in.image), record, t).toRGBA(), 2));
    }
  }
  // Reset: no curve and a gamma of exactly 1 (the table alone stays on).
  lum.Reset();
  lum.ClearLutData();
  MKXTexture2D* source = wrap(images()[1].image);
  const RGBAImage gpu = pass(source->TextureWidth(), source->TextureHeight(), [&] { lum.Draw(source); }, false);
  // With curve, gamma and table all gone the pass must be a plain copy, hence the tolerance of 0.
  EXPECT_TRUE(nearImage(gpu, images()[1].image, 0));
}

TEST_F(SkinProgramsTest, DarkAdjust) {
  CDarkAdjust dark;
  ASSERT_TRUE(dark.Build());
  RGBAImage table = lookupTable("lut_dark_adjust.pnga");
  ASSERT_EQ(table.width, 64);
  RGBAImage uploadOrder = table.swappedRedBlue();
  const FImage lut = F(table);
  // The case with the table comes last, because a table once set stays on for later draws.
  const struct {
    float screen, soft, alpha;
    bool withLut;
  } cases[] = {{0.7f, 0.4f, 1.0f, false}, {0.5f, 0.9f, 0.6f, false}, {0.7f, 0.4f, 1.0f, true}};
  for (const auto& c : cases) {
    dark.SetParam(c.screen, c.soft, c.alpha);
    if (c.withLut) {
      ASSERT_TRUE(dark.SetLut(uploadOrder.pixels.data(), 64, 64));
    }
    for (const Named& in : images()) {
      SCOPED_TRACE(in.name + " " + std::to_string(c.screen) + (c.withLut ? " with table" : ""));
      MKXTexture2D* source = wrap(in.image);
      const RGBAImage gpu = pass(in.image.width, in.image.height, [&] { dark.Draw(source); }, false);
      EXPECT_TRUE(nearImage(gpu, darkAdjust(F(in.image), c.screen, c.soft, c.alpha, c.withLut ? &lut : nullptr).toRGBA(), 2));
    }
  }
  // Defaults by hand: black stays black, opaque white stays white, grey 128
  // screens to 0.5891 and soft-lights to 0.5893 (150); alpha is kept.
  dark.ClearLutData();
  // The table of the last case must be gone, or the values worked out by hand below would be
  // looked up in it.
  EXPECT_FALSE(dark.HasLut());
  dark.SetParam(0.7f, 0.4f, 1.0f);
  RGBAImage px(4, 1);
  const uint8_t in[4][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {128, 128, 128, 255}, {128, 128, 128, 77}};
  for (int i = 0; i < 4; ++i) std::copy(in[i], in[i] + 4, px.at(i, 0));
  MKXTexture2D* source = wrap(px);
  // Four pixels drawn to four pixels, so neighbours do not mix and each can be checked for its
  // exact value. Grey gives 0.5893 × 255 = 150.3, read as 150.
  RGBAImage out = pass(4, 1, [&] { dark.Draw(source); }, false);
  EXPECT_EQ(out.at(0, 0)[0], 0);
  EXPECT_EQ(out.at(1, 0)[0], 255);
  EXPECT_EQ(out.at(2, 0)[0], 150);
  EXPECT_EQ(out.at(3, 0)[3], 77);
  // Overall strength 0: the input.
  dark.SetParam(0.7f, 0.4f, 0.0f);
  out = pass(4, 1, [&] { dark.Draw(source); }, false);
  EXPECT_TRUE(nearImage(out, px, 0));
}

}  // namespace
}  // namespace skintest
