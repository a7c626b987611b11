// The skin render manager: which passes a frame runs for each combination
// of switches, into which texture, the blur size, the setters' answers and
// the CPU measurements it hands to its steps.
#include <string>
#include <vector>

#include "editsdk/sdk/skin/MKXRenderMgr.h"
#include "editsdk/sdk/skin/tests/SkinTestSupport.h"

namespace skintest {
namespace {

using namespace zq_realtime_skin;

// SetUp has already built the manager and called two of its setters, so an error flag left by any
// of them is still pending here and shows up in this first glGetError.
TEST_F(RenderMgrTest, ConstructionLeavesNoGLError) { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

TEST_F(RenderMgrTest, NothingOnLeavesTheOutputUntouchedWithoutAGLCall) {
  const RGBAImage in = RGBAImage::noise(40, 30, 1), sentinel = RGBAImage::filled(40, 30, 9, 8, 7, 6);
  const GLuint input = texture(in), output = texture(sentinel);
  // The counter starts after the two uploads and is read before readTexture, because both make GL
  // calls of their own that would spoil the count of zero.
  kalmora::gltest::GLCallCounter calls;
  EXPECT_FALSE(mgr->ProcessSkinTxt(static_cast<int>(input), 40, 30, static_cast<int>(output)));
  EXPECT_EQ(calls.calls(), 0u);
  EXPECT_TRUE(nearImage(readTexture(output, 40, 30), sentinel, 0));
}

TEST_F(RenderMgrTest, GaussianStrengthDrawsIntoTheOutput) {
  const RGBAImage in = smallPhoto(110, 150);
  const GLuint input = texture(in), output = emptyTexture(110, 150);
  // No tone switch is on, so this strength alone has to make ProcessSkinTxt draw; 100 becomes the
  // integer strength 165, well above the neutral 127.
  mgr->SetSkinStrength(100);
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), 110, 150, static_cast<int>(output)));
  EXPECT_TRUE(nearImage(readTexture(input, 110, 150), in, 0));  // the input is only read
  const RGBAImage out = readTexture(output, 110, 150);
  EXPECT_FALSE(nearImage(out, in, 0));
}

// ---- pass selection ----------------------------------------------------------

struct Switches {
  // One row of the selection test. Level, luminance and saturation share a single tone pass when
  // combined, so four switches do not mean four passes.
  bool dark, level, lum, saturation;
  int algorithm;  // 0, 1, or 2 (no skin pass)
  // Both are on the 0 to 100 scale of the manager's setters; expected() divides them by 100 where
  // the reference program takes fractions.
  float strength, smooth;
};

// Labels a failing case through SCOPED_TRACE. The casts cut fractions off, so strengths of 2.6 and
// 2.7 would read the same.
std::string describe(const Switches& s) {
  return std::string(s.dark ? "dark " : "") + (s.level ? "level " : "") + (s.lum ? "lum " : "") +
         (s.saturation ? "saturation " : "") + "algorithm " + std::to_string(s.algorithm) + " strength " +
         std::to_string(static_cast<int>(s.strength)) + " smooth " + std::to_string(static_cast<int>(s.smooth));
}

RGBAImage materialTable(const char* file) {
  return kalmora::mutest::loadImage(std::string(KALMORA_MATERIALS_OUT) + "/" + file);
}
// Wraps the 1024 bytes of a curve texture (256 entries of four bytes) as a 256 × 1 image for the
// reference programs. The pointer must reach at least that many bytes; they are copied, so a later
// rebuild of the curve does not change the result.
FImage curveOf(const unsigned char* data) {
  RGBAImage c(256, 1);
  std::copy(data, data + 1024, c.pixels.data());
  return FImage::fromRGBA(c);
}

// Draws a frame with the manager and computes the same chain on the CPU. The CPU side reads the
// measured level record, curves, gamma and blur size back from the manager, so these tests check
// pass selection and drawing, not the measurements.
class PassSelectionTest : public RenderMgrTest {
 protected:
  // The same shape as the 220 × 300 default of smallPhoto, so the crop keeps its proportions.
  static constexpr int W = 88, H = 120;

  void SetUp() override {
    RenderMgrTest::SetUp();
    photo = smallPhoto(W, H);
    saturation = materialTable("lut_saturation.pnga");
    darkTable = materialTable("lut_dark_adjust.pnga");
    ASSERT_EQ(saturation.width, 64);
    ASSERT_EQ(darkTable.width, 64);
    mgr->SetSkinParam(0.5f, 60);  // a small blur keeps the CPU side quick
    // expected() repeats these three values and the blur step 0.5 as literals; change them in both
    // places.
    mgr->SetDarkAdjustParam(0.6f, 0.5f, 0.9f);
    ASSERT_TRUE(mgr->SetDarkAdjustLut(darkTable.pixels.data(), 64, 64, 0));
    ASSERT_TRUE(mgr->SetSaturationLutData(saturation.pixels.data(), 64, 64, 0));
    // The measurements the tone passes draw with: a level record and a
    // luminance curve from the face of the photo.
    ASSERT_TRUE(mgr->ExecAutoLevelCalc(photo.pixels.data(), W, H));
    // Origin (20, 30) and size 50 × 60, so the face ends at (70, 90), inside the 88 × 120 photo,
    // and needs no clipping. apply() uses the same rectangle.
    _rect_type face(20, 30, 50, 60);
    mgr->EnableAutoLum(true);
    int mean, max, min;
    float gamma;
    ASSERT_TRUE(mgr->ExecAutoLumCalc(photo.pixels.data(), W, H, W * 4, face, 0, mean, max, min, gamma, 0));
  }

  // Sets each switch and both strengths on every call, so nothing carries over from the previous
  // case. Luminance is measured again whenever it is switched on; the level record is still the
  // one from SetUp.
  void apply(const Switches& s) {
    mgr->EnableDarkAdjust(s.dark);
    mgr->EnableAutoLeve(s.level);
    if (s.lum) {
      mgr->EnableAutoLum(true);
      int mean, max, min;
      float gamma;
      _rect_type face(20, 30, 50, 60);
      mgr->ExecAutoLumCalc(photo.pixels.data(), W, H, W * 4, face, 0, mean, max, min, gamma, 0);
    } else {
      mgr->EnableAutoLum(false);
    }
    mgr->EnableAutoSaturation(s.saturation);
    mgr->SetUseAlgorithm(s.algorithm);
    mgr->SetSkinStrength(s.strength);
    mgr->SetHPSkinTypeSmoothLevel(s.smooth);
  }

  // The chain on the CPU: each pass's result held in bytes as a texture is.
  FImage expected(const Switches& s) {
    // Pass the same switches that were given to apply(). When a skin pass is on, call this only
    // after a frame has been drawn, since the Gaussian curve is rebuilt, and the blur texture
    // sized, during drawing.
    CAutoLuminanceStep* lum = mgr->AutoLuminanceStep();
    const FImage curve = curveOf(lum->CurveData());
    const FImage lut = FImage::fromRGBA(saturation), dark = FImage::fromRGBA(darkTable);
    // Holds pointers to the local curve and lut, which outlive each use below. The two flags come
    // from the step itself, so a tone pass without a curve or table is computed without it here as
    // well.
    ToneInputs t{&curve, &lut, lum->IsUpdateCurve(), lum->IsUpdateSaLut(), lum->ShaderGamma()};
    FImage x = FImage::fromRGBA(photo);
    if (s.dark) x = quantised(darkAdjust(x, 0.6f, 0.5f, 0.9f, &dark));
    // Luminance and saturation belong to one program, so either of them brings in the tone pass.
    // With levels on too, a single combined program runs and the result is rounded to bytes once,
    // not twice.
    const bool tone = s.lum || s.saturation;
    const _levelRange& record = mgr->AutoLevelStep()->LevelRecord();
    if (s.level && tone)
      x = quantised(levelsAndLuminance(x, record, t));
    else if (s.level)
      x = quantised(levels(x, record, 1.0f));
    else if (tone)
      x = quantised(luminance(x, t));
    // Taking the manager's own answer is not circular: the selection test first asserts it against
    // a rule worked out from the switches.
    if (mgr->SkinPassDraws()) {
      const int bw = mgr->BlurTexture()->TextureWidth(), bh = mgr->BlurTexture()->TextureHeight();
      if (s.algorithm == 0) {
        const FImage blur = quantised(blurStep(x, bw, bh, 0.5f));
        // The skin result stays unrounded here because the callers convert it with toRGBA().
        x = fuSkin(x, blur, s.strength / 100, s.smooth / 100);
      } else {
        const FImage blur = quantised(gaussBlur(x, bw, bh));
        // The last argument is the white level, which this fixture leaves unset.
        x = skinGauss(x, blur, curveOf(mgr->GaussAlgorithm()->CurveData()), 0);
      }
    }
    return x;
  }

  RGBAImage photo, saturation, darkTable;
};

TEST_F(PassSelectionTest, EverySwitchCombination) {
  std::vector<Switches> cases;
  // Sixteen switch sets times two strengths give 32 cases; bits 5, for example, is dark plus
  // luminance. Strength 0 maps to 127, which turns the skin pass off, so the tone passes are also
  // tested as the last pass of the frame.
  for (int bits = 0; bits < 16; ++bits)
    for (float strength : {0.0f, 100.0f})
      cases.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, 1, strength, 0});
  // Algorithm 0: strength, smooth level alone, both; algorithm 2 draws no
  // skin pass whatever its strengths.
  cases.push_back({false, false, false, false, 0, 60, 0});
  // Smoothing alone must be enough to make algorithm 0 draw.
  cases.push_back({false, false, false, false, 0, 0, 50});
  cases.push_back({true, true, false, true, 0, 80, 30});
  cases.push_back({false, false, false, false, 2, 100, 50});
  cases.push_back({true, false, true, false, 2, 100, 50});
  for (const Switches& s : cases) {
    SCOPED_TRACE(describe(s));
    apply(s);
    // Algorithm 1 starts to draw when its integer strength rises above 127, between 2.6 and 2.7.
    // Its cases here use only 0 and 100, well clear of that edge.
    const bool skin = (s.algorithm == 1 && s.strength > 2.7f) || (s.algorithm == 0 && (s.strength > 0 || s.smooth > 0));
    ASSERT_EQ(mgr->SkinPassDraws(), skin);
    const bool drawn = s.dark || s.level || s.lum || s.saturation || skin;
    const GLuint input = texture(photo);
    // A colour no pass is expected to produce across the whole target, so an untouched output can
    // be told from a drawn one.
    const RGBAImage sentinel = RGBAImage::filled(W, H, 1, 2, 3, 4);
    const GLuint output = texture(sentinel);
    ASSERT_EQ(mgr->ProcessSkinTxt(static_cast<int>(input), W, H, static_cast<int>(output)), drawn);
    const RGBAImage gpu = readTexture(output, W, H);
    EXPECT_TRUE(nearImage(readTexture(input, W, H), photo, 0));
    // Two cases end here: everything off at strength 0, and algorithm 2 with no tone switch. The
    // pixel path with nothing to do has its own test below.
    if (!drawn) {
      EXPECT_TRUE(nearImage(gpu, sentinel, 0));
      continue;
    }
    // Each pass rounds to bytes; the table's tiles and the gamma can carry a
    // rounding of one pass a few levels further at a few pixels.
    const RGBAImage want = expected(s).toRGBA();
    EXPECT_TRUE(kalmora::gltest::imagesMatch(gpu, want, 3, 0.05));
    EXPECT_TRUE(nearImage(gpu, want, 8));
    // The pixel path runs the same passes and reads the last one back.
    RGBAImage bgraIn = photo.swappedRedBlue(), out = sentinel;
    // The pixel path takes blue first, hence the swapped photo, and code 0 returns red first. Both
    // paths then start from the same picture, so their results must agree exactly.
    ASSERT_TRUE(mgr->ProcessSkinTxt(bgraIn.pixels.data(), W, H, out.pixels.data(), 0));
    EXPECT_TRUE(nearImage(out, gpu, 0));
  }
}

TEST_F(PassSelectionTest, PixelPathByteOrderAndNothingToDo) {
  // Dark adjustment only: strength 0 keeps the skin pass off.
  apply({true, false, false, false, 1, 0, 0});
  RGBAImage bgraIn = photo.swappedRedBlue(), rgba(W, H), bgra(W, H);
  ASSERT_TRUE(mgr->ProcessSkinTxt(bgraIn.pixels.data(), W, H, rgba.pixels.data(), 0));
  // The last argument orders the output only; the input is blue first in both calls.
  ASSERT_TRUE(mgr->ProcessSkinTxt(bgraIn.pixels.data(), W, H, bgra.pixels.data(), 1));
  EXPECT_TRUE(nearImage(bgra, rgba.swappedRedBlue(), 0));
  // A single pass is rounded once, so the tolerance is tighter than the 8 levels allowed for a
  // whole chain.
  EXPECT_TRUE(nearImage(rgba, expected({true, false, false, false, 1, 0, 0}).toRGBA(), 2));

  // With no pass selected the call must answer false and leave the caller's buffer alone, not copy
  // the input across.
  apply({false, false, false, false, 1, 0, 0});
  RGBAImage untouched = RGBAImage::filled(W, H, 5, 6, 7, 8);
  EXPECT_FALSE(mgr->ProcessSkinTxt(bgraIn.pixels.data(), W, H, untouched.pixels.data(), 0));
  EXPECT_TRUE(nearImage(untouched, RGBAImage::filled(W, H, 5, 6, 7, 8), 0));
  EXPECT_FALSE(mgr->ProcessSkinTxt(nullptr, W, H, untouched.pixels.data(), 0));
  EXPECT_FALSE(mgr->ProcessSkinTxt(bgraIn.pixels.data(), 0, 0, untouched.pixels.data(), 0));
}

// A photo wider than GL holds would be drawn from a texture without storage.
TEST_F(PassSelectionTest, PixelPathRefusesAPhotoWiderThanGLHolds) {
  // One pass is switched on, so the false answer expected below cannot come from having nothing to
  // draw.
  apply({true, false, false, false, 1, 0, 0});
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  // One pixel past the limit in width but a single row high, which keeps the image small.
  const RGBAImage wide = RGBAImage::noise(most + 1, 1, 3), sentinel = RGBAImage::filled(most + 1, 1, 5, 6, 7, 8);
  RGBAImage out = sentinel;
  // glGetError hands back one pending flag per call, so the loop empties them all; the check at
  // the end then sees only errors raised by this frame.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Whatever the refusal prints is kept out of the test log; its text is not checked.
  testing::internal::CaptureStderr();
  const bool drawn = mgr->ProcessSkinTxt(const_cast<unsigned char*>(wide.pixels.data()), most + 1, 1, out.pixels.data(), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(drawn);
  EXPECT_EQ(out.pixels, sentinel.pixels);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PassSelectionTest, PixelPathNeverWritesIntoAWrappedInput) {
  // The texture path runs first so that the manager has met the caller's texture. The pixel frame
  // that follows has the same size on purpose: a wrapper given data of its own size writes into
  // the wrapped texture, which would overwrite the caller's photo.
  apply({false, false, false, false, 1, 100, 0});
  const GLuint input = texture(photo), output = emptyTexture(W, H);
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), W, H, static_cast<int>(output)));
  RGBAImage other = RGBAImage::noise(W, H, 4), out(W, H);
  ASSERT_TRUE(mgr->ProcessSkinTxt(other.pixels.data(), W, H, out.pixels.data(), 0));
  EXPECT_TRUE(nearImage(readTexture(input, W, H), photo, 0));
  // Going back to the texture path after a pixel frame must work too.
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), W, H, static_cast<int>(output)));
}

TEST_F(PassSelectionTest, TonePassesSwitchedOnBeforeTheirDataChangeNothing) {
  // Levels before any measurement (fMin 0, fMax 1), luminance before any
  // face (gamma 1, no curve), saturation before its table.
  const struct {
    bool level, lum, saturation;
  } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
  // Each case needs a new manager, because the fixture's one already holds measurements and tables
  // from SetUp.
  for (const auto& c : cases) {
    MKXRenderMgr fresh;
    fresh.EnableAutoLeve(c.level);
    fresh.EnableAutoLum(c.lum);
    fresh.EnableAutoSaturation(c.saturation);
    const GLuint input = texture(photo), output = emptyTexture(W, H);
    // The answer is true: the switch alone selects the pass, which then draws a copy of the photo
    // to within one level of rounding.
    ASSERT_TRUE(fresh.ProcessSkinTxt(static_cast<int>(input), W, H, static_cast<int>(output)));
    EXPECT_TRUE(nearImage(readTexture(output, W, H), photo, 1)) << c.level << c.lum << c.saturation;
  }
}

// ---- sizes and setters --------------------------------------------------------

TEST_F(RenderMgrTest, BlurTextureSize) {
  mgr->SetSkinStrength(100);
  // The longer side takes the limit of 500 and the shorter one follows, fraction dropped: 500 ×
  // 1080 / 1920 = 281.25 gives 281. Smaller frames are scaled up as well: 300 × 200 becomes 500 ×
  // 333.
  const struct {
    int w, h, bw, bh;
  } cases[] = {{1080, 1920, 281, 500}, {1920, 1080, 500, 281}, {800, 800, 500, 500}, {300, 200, 500, 333}};
  for (const auto& c : cases) {
    const GLuint input = emptyTexture(c.w, c.h), output = emptyTexture(c.w, c.h);
    ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), c.w, c.h, static_cast<int>(output)));
    EXPECT_EQ(mgr->BlurTexture()->TextureWidth(), c.bw) << c.w << " x " << c.h;
    EXPECT_EQ(mgr->BlurTexture()->TextureHeight(), c.bh) << c.w << " x " << c.h;
  }
  // A new size limit shows at the next change of frame size, not before.
  EXPECT_TRUE(mgr->SetSkinParam(-1, 300));
  // The step of -1 is ignored and 0.5 stays, while the limit of 300 in the same call is taken.
  EXPECT_EQ(mgr->BlurStep()->Step(), 0.5f);
  EXPECT_EQ(mgr->MaxSide(), 300);
  // The same size as the last case above, so the blur keeps its 500 although the limit is now 300.
  GLuint input = emptyTexture(300, 200), output = emptyTexture(300, 200);
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), 300, 200, static_cast<int>(output)));
  EXPECT_EQ(mgr->BlurTexture()->TextureWidth(), 500);
  // Swapping the sides counts as a new frame size, and the limit of 300 now applies.
  input = emptyTexture(200, 300);
  output = emptyTexture(200, 300);
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), 200, 300, static_cast<int>(output)));
  EXPECT_EQ(mgr->BlurTexture()->TextureWidth(), 200);
  EXPECT_EQ(mgr->BlurTexture()->TextureHeight(), 300);
  // The other way round: the step is taken and a limit of 0 leaves 300 in place.
  EXPECT_TRUE(mgr->SetSkinParam(0.25f, 0));
  EXPECT_EQ(mgr->BlurStep()->Step(), 0.25f);
  EXPECT_EQ(mgr->MaxSide(), 300);
  // Clear frees the storage and the next frame makes the blur again.
  EXPECT_TRUE(mgr->Clear());
  EXPECT_EQ(mgr->BlurTexture()->TextureId(), kNoTexture);
  // The frame size has not changed since before Clear, so the blur has to come back because its
  // storage is gone, not because of a new size.
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), 200, 300, static_cast<int>(output)));
  EXPECT_TRUE(glIsTexture(mgr->BlurTexture()->TextureId()));
}

TEST_F(RenderMgrTest, ConstructionDefaultsBeforeTheSessionSetsItsOwn) {
  // The fixture's manager has already been given a step and a limit, so the defaults can only be
  // seen on a second one.
  MKXRenderMgr fresh;
  EXPECT_EQ(fresh.UseAlgorithm(), 1);
  EXPECT_EQ(fresh.BlurStep()->Step(), 1.0f);
  // The longer side of the blur is 1000 until a size limit is set: 1000 / 1.5 = 666.67.
  fresh.SetSkinStrength(100);
  const GLuint input = emptyTexture(300, 200), output = emptyTexture(300, 200);
  ASSERT_TRUE(fresh.ProcessSkinTxt(static_cast<int>(input), 300, 200, static_cast<int>(output)));
  EXPECT_EQ(fresh.BlurTexture()->TextureWidth(), 1000);
  EXPECT_EQ(fresh.BlurTexture()->TextureHeight(), 666);
}

TEST_F(RenderMgrTest, SetterAnswersAndState) {
  // An unknown number is accepted and kept; it simply selects no skin pass.
  EXPECT_TRUE(mgr->SetUseAlgorithm(5));
  EXPECT_EQ(mgr->UseAlgorithm(), 5);
  EXPECT_FALSE(mgr->SkinPassDraws());
  mgr->SetUseAlgorithm(1);
  EXPECT_TRUE(mgr->SetSkinStrength(2.6f));
  EXPECT_FALSE(mgr->SkinPassDraws());  // 127: no lift
  mgr->SetSkinStrength(2.7f);
  EXPECT_TRUE(mgr->SkinPassDraws());
  // One strength reaches both algorithms whichever is in use: 2.7 is the fraction 0.027 for
  // algorithm 0 and the integer 128 for algorithm 1.
  EXPECT_FLOAT_EQ(mgr->FUAlgorithm()->GetSkinStrength(), 0.027f);

  EXPECT_FALSE(mgr->SetSkinSoftTypeWhiteLevel(0));
  EXPECT_EQ(mgr->GaussAlgorithm()->WhiteLevel(), 0.0f);
  EXPECT_TRUE(mgr->SetSkinSoftTypeWhiteLevel(40));
  EXPECT_FLOAT_EQ(mgr->GaussAlgorithm()->WhiteLevel(), 0.4f);
  EXPECT_TRUE(mgr->SetHPSkinTypeSmoothLevel(50));
  EXPECT_FLOAT_EQ(mgr->FUAlgorithm()->SmoothLevel(), 0.5f);

  // Switching levels on makes them ready before anything is measured. A failed measurement then
  // clears the flag, and the next successful one sets it again.
  EXPECT_TRUE(mgr->EnableAutoLeve(true));
  EXPECT_TRUE(mgr->LevelReady());
  EXPECT_FALSE(mgr->ExecAutoLevelCalc(nullptr, 4, 4));
  EXPECT_FALSE(mgr->LevelReady());
  RGBAImage img = RGBAImage::noise(16, 16, 2);
  EXPECT_TRUE(mgr->ExecAutoLevelCalcMax(img.pixels.data(), 16, 16, 100));
  EXPECT_TRUE(mgr->LevelReady());
  EXPECT_EQ(mgr->AutoLevelStep()->ScaleLimit(), 100);
  EXPECT_FALSE(mgr->ExecAutoLevelCalcMax(nullptr, 16, 16, 100));
  EXPECT_FALSE(mgr->LevelReady());

  // The short form reads rows of width x 4 bytes under the code 0.
  RGBAImage warm = RGBAImage::noise(40, 30, 4);
  // Halving byte 0 keeps it at 127 or below while byte 2 still reaches towards 255. Without that,
  // plain noise would have much the same range in both, and reading red and blue the wrong way
  // round could go unnoticed.
  for (std::size_t i = 0; i < warm.pixels.size(); i += 4) warm.pixels[i] = static_cast<unsigned char>(warm.pixels[i] / 2);
  CAutoLevelStep code0, code1;
  // 160 is the row length in bytes, 40 × 4. Both steps are measured directly, apart from the
  // manager, to give the two possible answers.
  code0.ExecAutoLevelCalc(warm.pixels.data(), 40, 30, 160, 0);
  code1.ExecAutoLevelCalc(warm.pixels.data(), 40, 30, 160, 1);
  ASSERT_TRUE(mgr->ExecAutoLevelCalc(warm.pixels.data(), 40, 30));
  const _levelRange& got = mgr->AutoLevelStep()->LevelRecord();
  bool differs = false;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(got.pairs[i].low, code0.LevelRecord().pairs[i].low) << i;
    EXPECT_EQ(got.pairs[i].high, code0.LevelRecord().pairs[i].high) << i;
    differs |= code0.LevelRecord().pairs[i].low != code1.LevelRecord().pairs[i].low;
  }
  EXPECT_TRUE(differs) << "the picture must tell the two codes apart";

  EXPECT_TRUE(mgr->SetDarkAdjustParam(0.1f, 0.2f, 0.3f));
  EXPECT_FLOAT_EQ(mgr->DarkAdjust()->SoftAlpha(), 0.2f);
  std::vector<unsigned char> table(64 * 64 * 4, 100);
  EXPECT_TRUE(mgr->SetDarkAdjustLut(table.data(), 64, 64, 1));
  EXPECT_TRUE(mgr->DarkAdjust()->HasLut());
  // No data or no size: the table is freed and switched off.
  EXPECT_FALSE(mgr->SetDarkAdjustLut(table.data(), 0, 64, 0));
  EXPECT_FALSE(mgr->DarkAdjust()->HasLut());
  EXPECT_TRUE(mgr->SetSaturationLutData(table.data(), 64, 64, 0));
  EXPECT_FALSE(mgr->SetSaturationLutData(nullptr, 64, 64, 0));
  EXPECT_FALSE(mgr->AutoLuminanceStep()->IsUpdateSaLut());
}

TEST_F(RenderMgrTest, TableByteOrderCodes) {
  // Code 0: red in byte 0; any other code: blue-green-red-alpha, as uploaded.
  RGBAImage table = RGBAImage::noise(64, 64, 9);
  // Noise has different red and blue in nearly every pixel, so a wrong order could not pass the
  // exact comparison.
  ASSERT_TRUE(mgr->SetSaturationLutData(table.pixels.data(), 64, 64, 0));
  EXPECT_TRUE(nearImage(readTexture(mgr->AutoLuminanceStep()->SaLutTxt()->TextureId(), 64, 64), table, 0));
  RGBAImage bgra = table.swappedRedBlue();
  // The same table in the other byte order replaces the first at the same size, and must read back
  // as the same picture.
  ASSERT_TRUE(mgr->SetSaturationLutData(bgra.pixels.data(), 64, 64, 1));
  EXPECT_TRUE(nearImage(readTexture(mgr->AutoLuminanceStep()->SaLutTxt()->TextureId(), 64, 64), table, 0));
  EXPECT_TRUE(nearImage(bgra, table.swappedRedBlue(), 0));  // the caller's buffer is left alone
}

TEST_F(RenderMgrTest, FaceStatistics) {
  RGBAImage frame = RGBAImage::filled(64, 64, 150, 110, 90, 255);
  // Luminance off: levels only, the rectangle stays as given.
  _rect_type face(-10, 20, 100, 80);
  EXPECT_TRUE(mgr->ExecAutoCalc(frame.pixels.data(), 64, 64, 256, face, 0));
  EXPECT_EQ(face.origin.x, -10);
  EXPECT_EQ(face.size.x, 100);
  EXPECT_FALSE(mgr->LumReady());
  mgr->EnableAutoLum(true);
  // The face is cut to the frame and written back: x from -10 to 90 becomes 0 to 64, and y from 20
  // to 100 becomes 20 to 64, a height of 44.
  EXPECT_TRUE(mgr->ExecAutoCalc(frame.pixels.data(), 64, 64, 256, face, 0));
  EXPECT_EQ(face.origin.x, 0);
  EXPECT_EQ(face.origin.y, 20);
  EXPECT_EQ(face.size.x, 64);
  EXPECT_EQ(face.size.y, 44);
  EXPECT_TRUE(mgr->LumReady());
  // An empty face: false, the step neutral, no luminance pass.
  int mean = 1, max = 1, min = 1;
  float gamma = 0;
  // A width of 0 makes the face empty even though its height is 100. Luminance was ready from the
  // call before, so the checks below also show that a failed measurement drops the earlier result.
  EXPECT_FALSE(mgr->ExecAutoLumCalc(frame.pixels.data(), 64, 64, 256, _rect_type(0, 0, 0, 100), 0, mean, max, min,
                                    gamma, 0));
  EXPECT_FALSE(mgr->LumReady());
  EXPECT_EQ(mgr->AutoLuminanceStep()->Gamma(), 1.0f);
  EXPECT_FALSE(mgr->AutoLuminanceStep()->IsUpdateCurve());
  // Auto level on: ExecAutoCalc measures the levels too.
  mgr->EnableAutoLeve(true);
  // Switching off takes back the ready state that switching on gives.
  mgr->EnableAutoLeve(false);
  EXPECT_FALSE(mgr->LevelReady());
  mgr->EnableAutoLeve(true);
  // Ends at (48, 48), inside the 64 × 64 frame, so no clipping is involved this time.
  _rect_type inside(8, 8, 40, 40);
  EXPECT_TRUE(mgr->ExecAutoCalc(frame.pixels.data(), 64, 64, 256, inside, 0));
  EXPECT_TRUE(mgr->LevelReady());
  EXPECT_TRUE(mgr->LumReady());
}

TEST_F(RenderMgrTest, CameraFrameLevels) {
  // An NV21 frame whose V ramps across: red ramps, blue stays flat.
  std::vector<unsigned char> frame(640 * 480 * 3 / 2, 128);
  // The chroma follows the 640 × 480 luma bytes as 240 rows of V and U pairs. Only the even bytes,
  // V, are written, from 0 at column 0 to 255 at column 319; U and luma stay at 128.
  for (int row = 0; row < 240; ++row)
    for (int col = 0; col < 320; ++col) frame[640 * 480 + row * 640 + col * 2] = static_cast<unsigned char>(col * 255 / 319);
  EXPECT_TRUE(mgr->ExecAutoLevelCalcYUVForAndroid(frame.data(), 640, 480));
  EXPECT_TRUE(mgr->LevelReady());
  const _levelRange& r = mgr->AutoLevelStep()->LevelRecord();
  EXPECT_GT(r.pairs[0].high - r.pairs[0].low, 100);
  // The flat blue channel gets the full pair 0 and 255, not a range of almost no width around its
  // one value.
  EXPECT_EQ(r.pairs[2].low, 0);
  EXPECT_EQ(r.pairs[2].high, 255);
  // A missing frame clears the ready state left by the good one.
  EXPECT_FALSE(mgr->ExecAutoLevelCalcYUVForAndroid(nullptr, 640, 480));
  EXPECT_FALSE(mgr->LevelReady());
}

}  // namespace
}  // namespace skintest
