// The GL helpers, passes, display view and legacy controller off their happy
// path: textures that are not there, sizes of nothing or of too much, shader
// files that will not build, framebuffers that cannot be read, and objects
// used before set-up, twice or after release.
#include "app/render/AutoLevelProcess.h"
#include "app/render/GLHelper.h"
#include "app/render/MultiyImageMerge.h"
#include "app/render/QVRender.h"
#include "app/render/RenderBitmap.h"
#include "app/render/SingleTextureRenderView.h"
#include "app/render/TransformTexture.h"
#include "app/render/tests/RenderTestSupport.h"
#include "app/render/tests/ShaderBundle.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"
#include "platform/ui/UIDevice.h"
#include "platform/ui/UIWindow.h"

namespace {

namespace fs = std::filesystem;
namespace gt = kalmora::gltest;
using GLFailure = gt::GLTest;

using rendertest::pixelsOf;

// Wraps raw pixels as a UIImage. The bitmap is dereferenced at once, so the size must be one
// imageFromRGBA accepts, neither empty nor huge. The scale divides pixels into points, which a
// test below uses to make a tiny photo claim an enormous size.
std::shared_ptr<UIImage> imageOf(const gt::RGBAImage& px, double scale = 1) {
  return UIImage::imageWithCGImage(renderbitmap::imageFromRGBA(px.pixels.data(), px.width, px.height)->CGImage(),
                                   scale);
}

// PNG keeps the bytes exactly, so the controller receives the same pixels the test generated.
NSData pngOf(const gt::RGBAImage& px) { return UIImagePNGRepresentation(imageOf(px)); }

// Shaders and programs alive in the current share group (they share one
// name space); a failed build must leave this count as it found it.
int liveShadersAndPrograms() {
  // Probes the names 1 to 511 and adds one for each hit. Names beyond that range go unseen, so the
  // number is only good for comparing before with after, and a context must be current for the
  // queries to mean anything.
  int n = 0;
  for (GLuint name = 1; name < 512; ++name) n += glIsShader(name) || glIsProgram(name);
  return n;
}

// ---- GL helpers ---------------------------------------------------------------

const char* const kGoodFragment = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";

// Three cases fail while compiling and one while linking. Each must return 0, print a reason and
// delete the shaders and the program made on the way, including a vertex shader that compiled
// before its partner failed.
TEST_F(GLFailure, ProgramsThatDoNotBuildSayWhyAndLeaveNothingBehind) {
  struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
    bool compileError;  // else the link fails
  } cases[] = {
      {"vertex does not compile", "void main() { gl_Position = nope; }", kGoodFragment, true},
      {"fragment does not compile", kSharedVertexShader, "void main() { gl_FragColor = nope; }", true},
      {"both empty", "", "", true},
      {"a varying the vertex program never writes", kSharedVertexShader,
       "precision mediump float;\nvarying vec3 vMissing;\nvoid main() { gl_FragColor = vec4(vMissing, 1.0); }\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken inside the loop so that a leak is charged to the case that caused it.
    const int before = liveShadersAndPrograms();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(linkProgramFromSources(c.vertex, c.fragment), 0u);
    // The capture ends before the expectations run, and the text is kept to be examined below.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(liveShadersAndPrograms(), before);
    EXPECT_FALSE(said.empty());
    if (c.compileError) {
      // rfind with position 0 can match only at the start, so this is a prefix test. A link
      // failure must print something else, which the other branch checks.
      EXPECT_EQ(said.rfind("Error compiling shader: ", 0), 0u) << said;
    } else {
      EXPECT_NE(said.rfind("Error compiling shader: ", 0), 0u) << said;
    }
  }
}

TEST_F(GLFailure, ShaderFilesMissingEmptyOrNotFilesGiveNoProgram) {
  const std::string dir = gt::outputPath("render/glfailure");
  fs::create_directories(dir);
  const std::string vertex = dir + "/vertex.glsl", empty = dir + "/empty.glsl";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything reads it.
  std::ofstream(vertex, std::ios::binary) << kSharedVertexShader;
  std::ofstream(empty, std::ios::binary).flush();

  // An empty file reads as zero bytes and the empty text.
  char buffer[8];
  // Filled with a marker so that a byte the reader writes, or leaves alone, can be told apart.
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // The return value counts the bytes read without the closing zero, so an empty file gives 0 and
  // not the -1 of a failure.
  EXPECT_EQ(readShaderFile(buffer, sizeof buffer, empty.c_str()), 0);
  EXPECT_EQ(buffer[0], '\0');
  // A capacity that leaves no byte for the zero refuses even an empty file
  // and writes nothing.
  for (int64_t capacity : {int64_t(0), int64_t(-5)}) {
    std::fill(std::begin(buffer), std::end(buffer), '#');
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readShaderFile(buffer, capacity, empty.c_str()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "file is large than the size(" + std::to_string(capacity) + ") you give\n");
    // All eight markers still stand, so the refusal came before the first write, even for a
    // negative capacity.
    EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), '#'), 8);
  }
  // A null buffer and a null path are each refused with -1, the same answer as a file that does
  // not fit.
  EXPECT_EQ(readShaderFile(nullptr, 8, vertex.c_str()), -1);
  EXPECT_EQ(readShaderFile(buffer, 8, nullptr), -1);

  // Counted once round all the cases, so a shader left behind by one of them shows in the check
  // after the loop.
  const int before = liveShadersAndPrograms();
  // Each case spoils one of the two files and keeps the other readable, so either file alone is
  // enough to prevent a program.
  struct Case {
    const char* name;
    std::string vertex, fragment;
  } cases[] = {
      {"missing fragment file", vertex, dir + "/missing.glsl"},
      {"missing vertex file", dir + "/missing.glsl", vertex},
      {"empty fragment file", vertex, empty},
      {"a folder for a file", dir, vertex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    // Only the result matters here. The messages are captured to keep the test log quiet and are
    // then dropped.
    EXPECT_EQ(createProgramFromFiles(c.vertex.c_str(), c.fragment.c_str()), 0u);
    ::testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(liveShadersAndPrograms(), before);
}

// ---- passes -------------------------------------------------------------------

// What each pass makes of one input texture at a size, as bytes; empty when
// it gives nothing.
struct PassOutputs {
  // A pass that gives nothing leaves its image empty, so comparing it with an expected picture
  // fails instead of crashing.
  gt::RGBAImage copied, merged, redCleared, levelled;
};

// Runs the four passes on one source, each with a fresh object that is released before the next
// starts. Results are copied to plain bytes before the release, so the comparison does not depend
// on what happens to the pass's own textures.
PassOutputs runEveryPass(GLuint src, int w, int h, const std::shared_ptr<EAGLContext>& context) {
  PassOutputs out;
  TransformTexture copy;
  if (auto image = copy.transformToUIImage(src, w, h, context)) out.copied = pixelsOf(image);
  copy.destoryRenderAndFrameBuffer();
  MultiyImageMerge merge;
  // The merge call takes no size, so it has to be set beforehand; the other passes get theirs as
  // arguments.
  merge.setOutputSize(w, h);
  // The source also stands in for the matte and the background, while the paint mask is texture 0.
  if (auto image = merge.mergeReturnUIImage(src, src, 0, src, context)) out.merged = pixelsOf(image);
  merge.destoryRenderAndFrameBuffer();
  RedClearProcess redClear;
  if (auto image = redClear.drawAndReturnUIImage(src, w, h, context)) out.redCleared = pixelsOf(image);
  redClear.destoryRenderAndFrameBuffer();
  AutoLevelProcess level;
  // This pass answers with a texture name instead of an image, and 0 means it drew nothing.
  if (GLuint t = level.drawAndReturnTexture(src, w, h, context)) out.levelled = gt::readTexture(t, w, h);
  level.destoryRenderAndFrameBuffer();
  return out;
}

// Texture 0 and a deleted name sample as opaque black in GL: every pass draws
// that, at the asked size, and leaves no GL error.
TEST_F(GLFailure, APassGivenNoTextureOrADeletedOneDrawsOpaqueBlack) {
  // Created with a visible colour and then deleted, so stale contents would show up against the
  // expected black.
  GLuint deleted = gt::createTexture(gt::RGBAImage::filled(4, 4, 200, 100, 50, 255));
  glDeleteTextures(1, &deleted);
  // 5 by 3 is neither square nor the size of the deleted texture, so a swapped or borrowed size
  // would not match.
  const gt::RGBAImage black = gt::RGBAImage::filled(5, 3, 0, 0, 0, 255);
  for (GLuint src : {GLuint(0), deleted}) {
    SCOPED_TRACE(src ? "deleted texture" : "texture 0");
    const PassOutputs out = runEveryPass(src, 5, 3, context);
    EXPECT_TRUE(gt::imagesMatch(out.copied, black));
    EXPECT_TRUE(gt::imagesMatch(out.merged, black));
    EXPECT_TRUE(gt::imagesMatch(out.redCleared, black));
    EXPECT_TRUE(gt::imagesMatch(out.levelled, black));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // A name bound after deletion is a new, empty texture object of GL's own.
  glDeleteTextures(1, &deleted);
}

TEST_F(GLFailure, OnePixelRunsGiveOnePixel) {
  // The source has one colour throughout, so the single output pixel has a known value wherever
  // the pass samples.
  const GLuint src = gt::createTexture(gt::RGBAImage::filled(4, 4, 200, 100, 50, 255));
  const PassOutputs out = runEveryPass(src, 1, 1, context);
  EXPECT_TRUE(gt::imagesMatch(out.copied, gt::RGBAImage::filled(1, 1, 200, 100, 50, 255)));
  EXPECT_TRUE(gt::imagesMatch(out.merged, out.copied));
  // One sample is below every tail: the auto level keeps the colour.
  EXPECT_TRUE(gt::imagesMatch(out.levelled, out.copied, 1));
  // An assertion, because at(0, 0) on an empty result would read a pixel that does not exist.
  ASSERT_EQ(out.redCleared.width, 1);
  EXPECT_NE(out.redCleared.at(0, 0)[2], 50);  // blue pulled towards green
  glDeleteTextures(1, &src);

  // A photo of one pixel goes through the pair whole.
  auto image = autoLevelAndRedClearImage(imageOf(gt::RGBAImage::filled(1, 1, 0, 0, 0, 255)), CGSizeMake(1, 1),
                                         context);
  ASSERT_TRUE(image);
  EXPECT_TRUE(gt::imagesMatch(pixelsOf(image), gt::RGBAImage::filled(1, 1, 0, 0, 0, 255)));
}

TEST_F(GLFailure, EmptyAndUnrepresentableSizesGiveNothing) {
  const GLuint src = gt::createTexture(gt::RGBAImage::filled(4, 4, 200, 100, 50, 255));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers zero, a fraction that cuts to zero, negative sizes, not-a-number and values beyond a
  // 32-bit integer, with the bad value on either side.
  struct Size {
    double w, h;
  } sizes[] = {{0, 0}, {0, 4}, {4, 0}, {0.5, 4}, {-3, 4}, {nan, 4}, {4, nan}, {1e12, 4}, {4, -1e12}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    TransformTexture copy;
    RedClearProcess redClear;
    AutoLevelProcess level;
    // GL's refusal of a negative or huge size is printed; the results are
    // what counts.
    ::testing::internal::CaptureStderr();
    // The expectations wait until the capture has ended, so each answer is stored first.
    const bool redCleared = redClear.drawAndReturnUIImage(src, s.w, s.h, context) != nullptr;
    const GLuint levelled = level.drawAndReturnTexture(src, s.w, s.h, context);
    const bool paired =
        autoLevelAndRedClearImage(imageOf(gt::RGBAImage::noise(4, 4, 1)), CGSizeMake(s.w, s.h), context) != nullptr;
    bool copied = false;
    // This pass takes 32-bit integers, and converting a double that is not-a-number or out of
    // range is undefined in C++. Such sizes are skipped and count as not copied, while 0.5 is
    // tried and arrives as 0.
    if (std::isfinite(s.w) && std::isfinite(s.h) && std::abs(s.w) < 1e9 && std::abs(s.h) < 1e9)
      copied = copy.transformToUIImage(src, int32_t(s.w), int32_t(s.h), context) != nullptr;
    // Unlike the copy, the read-back takes the size unconverted, so it is asked for each of them,
    // including not-a-number and 1e12.
    const bool read = copy.readPixelToUIImage(s.w, s.h) != nullptr;
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(redCleared);
    EXPECT_EQ(levelled, 0u);
    EXPECT_FALSE(paired);
    EXPECT_FALSE(copied);
    EXPECT_FALSE(read);
    // GL keeps an error until someone asks for it, so a refusal that the passes left unread would
    // surface here and could mislead a later check.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    copy.destoryRenderAndFrameBuffer();
    redClear.destoryRenderAndFrameBuffer();
    level.destoryRenderAndFrameBuffer();
  }
  // Into a caller's texture at no size: nothing drawn, the name back.
  const GLuint out = createEmptyTexture(4, 4);
  TransformTexture copy;
  // The returned name is the caller's own texture even though nothing was drawn, so a name that is
  // not 0 is no proof of a drawing on this route.
  EXPECT_EQ(copy.transformToTexture(src, out, 0, 0, context), out);
  copy.destoryRenderAndFrameBuffer();
  GLuint both[2] = {src, out};
  glDeleteTextures(2, both);
}

// Reading a framebuffer GL cannot draw into gives no image, not one of
// zeros that would pass for a transparent photo.
TEST_F(GLFailure, ReadBackOfAnIncompleteFramebufferGivesNothing) {
  GLuint fbo = 0, bare = 0;
  glGenFramebuffers(1, &fbo);
  glGenTextures(1, &bare);
  // glGenTextures only reserves a name; the first bind makes it a texture object, which it must be
  // before it can be attached.
  glBindTexture(GL_TEXTURE_2D, bare);  // a texture object, with no level defined
  glBindTexture(GL_TEXTURE_2D, 0);
  // Stays bound through the loop, since the passes made below have no target of their own to read
  // from.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  struct Case {
    const char* name;
    GLuint attached;
  } cases[] = {{"no attachment", 0}, {"a texture without storage", bare}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Attaching name 0 detaches whatever was there, which gives the first case its bare
    // framebuffer.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.attached, 0);
    // Checks the premise: a complete framebuffer here would make the refusal below meaningless.
    ASSERT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    TransformTexture pass;
    EXPECT_FALSE(pass.readPixelToUIImage(4, 4));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &bare);
}

// The merge yields the source scaled to the output size, whatever the sizes
// of the matte, paint mask and background.
TEST_F(GLFailure, ImagesOfDifferentSizesMergeAtTheOutputSize) {
  // Noise makes a shift, flip or wrong scale visible, which a flat colour would hide.
  const GLuint src = gt::createTexture(gt::RGBAImage::noise(6, 4, 11));
  GLuint others[3] = {gt::createTexture(gt::RGBAImage::noise(3, 3, 12)),
                      gt::createTexture(gt::RGBAImage::noise(10, 17, 13)),
                      gt::createTexture(gt::RGBAImage::filled(1, 1, 0, 0, 255, 255))};
  // From a 6 by 4 source these are double, half and equal size, and one shape that distorts the
  // picture.
  for (auto size : {std::pair{12, 8}, std::pair{3, 2}, std::pair{6, 4}, std::pair{1, 9}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    TransformTexture copy;
    // The plain copy at the same size serves as the expected result, so the merge is held to the
    // same scaling and not to numbers worked out by hand.
    const gt::RGBAImage expected = pixelsOf(copy.transformToUIImage(src, size.first, size.second, context));
    copy.destoryRenderAndFrameBuffer();
    MultiyImageMerge merge;
    merge.setOutputSize(size.first, size.second);
    // The three extra inputs are 3 by 3, 10 by 17 and 1 by 1, none of them the size of the source,
    // and the output must not follow any of them.
    auto image = merge.mergeReturnUIImage(src, others[0], others[1], others[2], context);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, size.first);
    EXPECT_EQ(image->size().height, size.second);
    EXPECT_TRUE(gt::imagesMatch(pixelsOf(image), expected));
    merge.destoryRenderAndFrameBuffer();
  }
  glDeleteTextures(1, &src);
  glDeleteTextures(3, others);
}

TEST_F(GLFailure, APassDestroyedBeforeItRanOrTwiceMakesNoGLCall) {
  MultiyImageMerge merge;
  {
    // The block limits this counter to the first release, before the set-up calls further down.
    gt::GLCallCounter calls;
    merge.destoryRenderAndFrameBuffer();
    EXPECT_EQ(calls.calls(), 0u);
  }
  const GLuint src = gt::createTexture(gt::RGBAImage::filled(2, 2, 9, 9, 9, 255));
  merge.setOutputSize(2, 2);
  // The pass must really have run, otherwise the two releases below would only repeat the unused
  // case above.
  ASSERT_TRUE(merge.renderTexture(src, context));
  merge.destoryRenderAndFrameBuffer();
  gt::GLCallCounter calls;
  merge.destoryRenderAndFrameBuffer();
  EXPECT_EQ(calls.calls(), 0u);
  // The release also drops the stored result, so no picture of an earlier run can be fetched
  // afterwards.
  EXPECT_FALSE(merge.getLastMergeUIImage());
  glDeleteTextures(1, &src);
}

// The analysis asked before it has a target, or after it gave it back,
// answers none rather than a range measured from nothing.
TEST_F(GLFailure, TheAnalysisBeforeSetUpOrAfterDisposeGivesNoRange) {
  const GLuint src = gt::createTexture(gt::RGBAImage::noise(8, 8, 5));
  CalculateAutoColor fresh;
  {
    gt::GLCallCounter calls;
    // Both entry points refuse before touching GL, which the zero count proves; returning nothing
    // after a drawing call would not be enough.
    EXPECT_FALSE(fresh.calculateColor(src, context));
    EXPECT_EQ(fresh.calculateColorReturnTexture(src, context), 0u);
    EXPECT_EQ(calls.calls(), 0u);
  }
  CalculateAutoColor analysis;
  analysis.initOutputEnv(8, 8);
  // Shows that the same call works once initOutputEnv has run, so the refusals before and after
  // come from the missing target.
  ASSERT_TRUE(analysis.calculateColor(src, context));
  analysis.dispose();
  EXPECT_EQ(analysis.outputID(), 0u);
  EXPECT_FALSE(analysis.calculateColor(src, context));
  EXPECT_EQ(analysis.calculateColorReturnTexture(src, context), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Further disposals must pass without harm; there is nothing left to compare, only that the test
  // survives them.
  analysis.dispose();
  analysis.dispose();
  glDeleteTextures(1, &src);
}

// ---- auto level on photos of one colour -------------------------------------------

TEST_F(GLFailure, APhotoOfOneColourKeepsItsColourThroughTheAutoLevel) {
  struct Case {
    const char* name;
    uint8_t r, g, b;
  } cases[] = {{"black", 0, 0, 0},     {"white", 255, 255, 255}, {"grey", 128, 128, 128},
               {"red", 255, 0, 0},     {"blue", 0, 0, 255},      {"skin", 200, 150, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gt::RGBAImage photo = gt::RGBAImage::filled(40, 30, c.r, c.g, c.b, 255);
    // The range is first computed from the bytes alone, apart from the drawing, so a failure tells
    // which half is at fault.
    LevelRange range;
    range.FastGetRGBALevelRange(photo.pixels.data(), photo.width, photo.height);
    const _LevelRange l = range.getLevelRange();
    // Each channel gets the full range whatever its value. Stretching 0..255 onto 0..255 leaves a
    // value such as 200 at 200, whereas a range of 200..200 would have no width to divide by.
    EXPECT_EQ(l.MinR, 0);
    EXPECT_EQ(l.MaxR, 255);
    EXPECT_EQ(l.MinG, 0);
    EXPECT_EQ(l.MaxG, 255);
    EXPECT_EQ(l.MinB, 0);
    EXPECT_EQ(l.MaxB, 255);
    const GLuint src = gt::createTexture(photo);
    AutoLevelProcess level;
    const GLuint out = level.drawAndReturnTexture(src, 40, 30, context);
    ASSERT_NE(out, 0u);
    // One step of difference is allowed for rounding on the way through the shader.
    EXPECT_TRUE(gt::imagesMatch(gt::readTexture(out, 40, 30), photo, 1));
    level.destoryRenderAndFrameBuffer();
    glDeleteTextures(1, &src);
  }
  // Red clear leaves black and white as they are, so the pair does too.
  for (uint8_t v : {uint8_t(0), uint8_t(255)}) {
    const gt::RGBAImage photo = gt::RGBAImage::filled(20, 10, v, v, v, 255);
    auto image = autoLevelAndRedClearImage(imageOf(photo), CGSizeMake(20, 10), context);
    // Cast to int because a uint8_t would print as a character.
    ASSERT_TRUE(image) << int(v);
    EXPECT_TRUE(gt::imagesMatch(pixelsOf(image), photo, 1)) << int(v);
  }
}

// ---- bitmaps --------------------------------------------------------------------

TEST(RenderBitmapBounds, EmptyAndHugeBitmapsAreRefusedBeforeAnyByteIsRead) {
  // Sixteen bytes hold a 2 by 2 image, far less than the large cases claim, so the size has to be
  // judged before the data is touched.
  const uint8_t bytes[16] = {};
  // 20000 by 20000 at four bytes a pixel is 1.6 billion bytes, which still fits a signed 32-bit
  // integer, so it needs a limit of its own. The largest int32 times 2 goes beyond that type.
  struct Case {
    int32_t w, h;
  } cases[] = {{4, 0}, {0, 4}, {-1, 4}, {20000, 20000}, {std::numeric_limits<int32_t>::max(), 2},
               {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    EXPECT_FALSE(renderbitmap::imageFromRGBA(bytes, c.w, c.h));
    // This test sets up no GL context, so reading back must refuse on the size alone.
    EXPECT_TRUE(renderbitmap::readRGBA(c.w, c.h).empty());
  }
  // The size is a good one here, so the null pointer is the only reason to refuse.
  EXPECT_FALSE(renderbitmap::imageFromRGBA(nullptr, 2, 2));
  // Start at -1 so that the zeros expected below must have been written by the call.
  int32_t w = -1, h = -1;
  EXPECT_TRUE(renderbitmap::rgbaPixels(nullptr, &w, &h).empty());
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(renderbitmap::uploadImage(nullptr), 0u);
}

// ---- display view ------------------------------------------------------------------

class DisplayViewFailure : public ::testing::Test {
 protected:
  // The bundle is selected first because the view loads its shader files from it when it is made.
  void SetUp() override {
    rendertest::useBuildBundle();
    renderContext = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(EAGLContext::setCurrentContext(renderContext));
  }
  // The choice of main bundle is shared by the whole process, so the built one is selected again
  // for the test that follows.
  void TearDown() override {
    EAGLContext::setCurrentContext(nullptr);
    rendertest::useBuildBundle();
  }

  // The context handed to each view. The tests expect it to be current again after the view has
  // drawn or gone, because the textures they make live in it.
  std::shared_ptr<EAGLContext> renderContext;
};

// Compares red, green and blue only and ignores alpha. The frame must not be null, and a frame
// without pixels would pass.
bool allPixels(const std::shared_ptr<const EAGLBitmap>& frame, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = 0; y < frame->height; ++y)
    for (int x = 0; x < frame->width; ++x) {
      const uint8_t* p = frame->pixel(x, y);
      if (p[0] != r || p[1] != g || p[2] != b) return false;
    }
  return true;
}

// Before the first texture the view draws no picture, and a name of 0 does
// not become "the texture drawn last".
TEST_F(DisplayViewFailure, DrawnBeforeItHasATextureItShowsNoPicture) {
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 4, 3), renderContext);
  ASSERT_TRUE(view);
  // The size passed along with name 0 must be ignored as well; the view would otherwise report 9
  // by 9 for a picture it does not have.
  view->renderWithTextureId(0, CGSizeMake(9, 9));
  EXPECT_EQ(view->texture(), 0u);
  EXPECT_EQ(view->textureSize().width, 0);
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
  auto frame = view->eaglLayer()->presentedContents();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(allPixels(frame, 0, 0, 0));  // the quad samples texture 0: opaque black
  // Drawing again on the view's own account must not invent a texture either.
  view->makeNextFrame();
  EXPECT_EQ(view->texture(), 0u);
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
}

// A view of no size has nothing to draw into: the draw is a quiet no-op that
// keeps the last frame on screen, and the next size draws again.
TEST_F(DisplayViewFailure, AViewResizedToNothingKeepsItsLastFrame) {
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 4, 3), renderContext);
  ASSERT_TRUE(view);
  const GLuint tex = gt::createTexture(gt::RGBAImage::filled(2, 2, 0, 255, 0, 255));
  view->renderWithTextureId(tex, CGSizeMake(2, 2));
  // Kept to compare by identity: the same object afterwards means nothing new was presented, even
  // if the pixels would look alike.
  const auto shown = view->eaglLayer()->presentedContents();
  ASSERT_TRUE(shown);
  // No size at all, no height, and 0.1 points, which is less than one pixel at any scale below 10.
  for (CGRect frame : {CGRectMake(0, 0, 0, 0), CGRectMake(0, 0, 4, 0), CGRectMake(0, 0, 0.1, 0.1)}) {
    view->setFrame(frame);
    // Called by hand, since no window lays the view out in this test; it follows setFrame so that
    // the view can take up the new size before the draw.
    view->layoutSubviews();
    ::testing::internal::CaptureStderr();
    view->renderWithTextureId(tex, CGSizeMake(2, 2));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view->eaglLayer()->presentedContents(), shown);
    EXPECT_EQ(EAGLContext::currentContext(), renderContext);
  }
  view->setFrame(CGRectMake(0, 0, 2, 2));
  view->layoutSubviews();
  // Once a texture has been shown, name 0 means draw the last one again, so the green expected
  // below comes from the earlier call.
  view->renderWithTextureId(0, CGSizeZero);
  const auto again = view->eaglLayer()->presentedContents();
  ASSERT_TRUE(again);
  EXPECT_NE(again, shown);
  const double scale = UIScreen::mainScreen()->scale();
  // The frame is measured in pixels and the view in points: 2 points at scale 2 give 4 pixels.
  EXPECT_EQ(again->width, int(2 * scale));
  EXPECT_TRUE(allPixels(again, 0, 255, 0));
  // The view goes before the texture it was showing is deleted.
  view.reset();
  glDeleteTextures(1, &tex);
}

// Shader files that are missing, empty, too long or broken leave the view
// without a program: it is still made, draws its clear colour and leaves no
// program or shader behind.
TEST_F(DisplayViewFailure, WithoutWorkingShaderFilesTheViewDrawsOnlyItsClearColour) {
  // Each case spoils one shader file and keeps the built one for the other. The long file is a
  // valid program of 67 bytes padded with spaces to 2048, so its length is the only reason it can
  // fail.
  struct Case {
    const char* name;
    std::string vert, frag;
  } cases[] = {
      {"no vert.glsl", ShaderBundle::kMissing, ShaderBundle::kBuilt},
      {"no frag.glsl", ShaderBundle::kBuilt, ShaderBundle::kMissing},
      {"empty vert.glsl", "", ShaderBundle::kBuilt},
      {"frag.glsl of 2048 bytes", ShaderBundle::kBuilt, std::string(kGoodFragment) + std::string(2048 - 67, ' ')},
      {"frag.glsl that does not compile", ShaderBundle::kBuilt, "void main() { gl_FragColor = nope; }"},
  };
  const GLuint tex = gt::createTexture(gt::RGBAImage::filled(2, 2, 0, 255, 0, 255));
  const int before = liveShadersAndPrograms();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to live until the view is made, and is built afresh for each case so that no file
    // carries over to the next.
    ShaderBundle bundle(c.vert, c.frag);
    ::testing::internal::CaptureStderr();
    auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 3, 3), renderContext);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(view);
    // Program 0 marks the view as unable to draw pictures, though it still accepts a texture and
    // presents frames.
    EXPECT_EQ(view->program(), 0u);
    EXPECT_EQ(EAGLContext::currentContext(), renderContext);
    view->renderWithTextureId(tex, CGSizeMake(2, 2));
    EXPECT_EQ(EAGLContext::currentContext(), renderContext);
    auto frame = view->eaglLayer()->presentedContents();
    ASSERT_TRUE(frame);
    // Red is the clear colour and the texture is green, so a picture that was drawn after all
    // would be noticed.
    EXPECT_TRUE(allPixels(frame, 255, 0, 0));
    // Released inside the loop so that the count below covers what the view itself cleans up.
    view.reset();
    EXPECT_EQ(liveShadersAndPrograms(), before);
  }
  glDeleteTextures(1, &tex);
}

// When the view goes, whatever was current, the render context is current
// after, and the program and quad it made in the share group are gone.
TEST_F(DisplayViewFailure, AViewThatGoesTakesItsObjectsAndGivesTheRenderContextBack) {
  auto view = SingleTextureRenderView::initWithFrame(CGRectMake(0, 0, 3, 3), renderContext);
  ASSERT_TRUE(view);
  const GLuint tex = gt::createTexture(gt::RGBAImage::filled(2, 2, 0, 255, 0, 255));
  view->renderWithTextureId(tex, CGSizeMake(2, 2));
  // The names are noted while the view exists, because they are needed after it has gone.
  const GLuint program = view->program(), vbo = view->vbo();
  ASSERT_NE(program, 0u);
  EXPECT_TRUE(glIsBuffer(vbo));
  auto other = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  // A context that is not the view's is made current, so the view has to switch to its own before
  // deleting; otherwise the deletions would go to the wrong place.
  EAGLContext::setCurrentContext(other);
  view.reset();
  EXPECT_EQ(EAGLContext::currentContext(), renderContext);
  // These queries ask the render context, which the line above has just shown to be current, so
  // they look where the objects were made.
  EXPECT_FALSE(glIsBuffer(vbo));
  EXPECT_FALSE(glIsProgram(program));
  EXPECT_TRUE(glIsTexture(tex)) << "the texture belongs to the render controller";
  glDeleteTextures(1, &tex);
}

// ---- legacy controller ---------------------------------------------------------------

class LegacyFailure : public ::testing::Test {
 protected:
  // Fixes the system version that the process reports, so the tests do not depend on a value left
  // by others. TearDown takes the override away again.
  void SetUp() override { UIDevice::currentDevice()->setSystemVersionForTests("12.4"); }
  void TearDown() override {
    // The controller goes before the current context is cleared, so that it can still release its
    // GL objects.
    render.reset();
    EAGLContext::setCurrentContext(nullptr);
    UIDevice::resetForTests();
  }
  // Hands in a 12 by 10 noise photo, an all-white matte and a small blue background. Only the
  // matte's size can be changed, and by default it equals the photo's. The answer is that of
  // setInputImage.
  bool loadPhoto(int matteW = 12, int matteH = 10) {
    return render->setInputImage(pngOf(gt::RGBAImage::noise(12, 10, 1)),
                                 pngOf(gt::RGBAImage::filled(matteW, matteH, 255, 255, 255, 255)),
                                 pngOf(gt::RGBAImage::filled(3, 3, 0, 0, 255, 255)));
  }
  // Every operation that renders or hands out a result, none of which may
  // give one now.
  void expectNothingRenders() {
    // A well-formed image, so each refusal below comes from the controller's state and not from
    // the data.
    const NSData png = pngOf(gt::RGBAImage::noise(12, 10, 2));
    EXPECT_FALSE(render->setInputImage(png, png, png));
    EXPECT_FALSE(render->setPaintMaskImageData(png));
    EXPECT_FALSE(render->setPaintMaskImageData(std::nullopt));
    EXPECT_FALSE(render->setBackgroundColorWith(png));
    EXPECT_FALSE(render->changeRenderMode(1));
    EXPECT_FALSE(render->changeRenderMode(0));
    EXPECT_EQ(render->createTextureWithMask(), 0u);
    EXPECT_EQ(render->createThinMaskTexture(), 0u);
    EXPECT_FALSE(render->getMergeVantorImage());
    EXPECT_FALSE(render->renderVantorToBuffer());
    EXPECT_FALSE(render->getRenderVantorImage());
    // These calls return nothing to check. The tests that have a frame callback compare their
    // frame count before and after instead.
    render->whiteFace(50, true);
    render->thinFace(50, true);
    render->moPiFace(50, true);
    render->makeupSuits(1, 75, true);
    render->clearSuits();
    render->actionSetMopi(1, 2, 3, 1, 50, 0, 0, 0);
    render->makeNextFrame();
    EXPECT_FALSE(render->copyPixelBuffer());
    EXPECT_FALSE(render->makeForRaw());
    EXPECT_FALSE(render->isMaking());
  }

  // Counts in made how many times the controller had an SDK object created. Declared before the
  // controller, so it is destroyed after it.
  rendertest::RecordingLibrary library;
  std::shared_ptr<QVRender> render;
  // Raised by the frame callback that the tests pass to initPortWithSize.
  int frames = 0;
};

TEST_F(LegacyFailure, BeforeSetUpEveryOperationAnswersNoAndMakesNothing) {
  render = QVRender::getRenderInstance();
  const gt::RGBAImage photo = gt::RGBAImage::noise(6, 4, 3);
  EXPECT_FALSE(render->autoLevelAndRedClear(imageOf(photo), CGSizeMake(6, 4)));
  EXPECT_FALSE(render->preProgressImage(imageOf(photo)));
  EXPECT_FALSE(render->isTextureReady());
  // 212 numbers are the x and y of 106 landmarks, a full set, so the refusal is not due to the
  // length of the list.
  EXPECT_FALSE(render->setupFacesWithRect(CGRectZero, CGSizeMake(6, 4), std::vector<double>(212, 0.5)));
  expectNothingRenders();
  EXPECT_FALSE(render->context());
  // None of the refused calls may have created an SDK object on the quiet.
  EXPECT_EQ(library.made, 0);
  // Disposal must be harmless before set-up too, in either form and when repeated.
  render->disposeTextures();
  render->disposeSDK();
  render->disposeSDK();
  EXPECT_FALSE(render->pMakeupManager());
}

TEST_F(LegacyFailure, SetUpTwiceKeepsOneOfEachAndTheNewestCallback) {
  render = QVRender::getRenderInstance();
  int first = 0;
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [&first] { ++first; }));
  // Everything the first set-up made is held here, and since these references keep the objects
  // alive, a replacement could not reuse an address and pass for the same object.
  const auto context = render->context();
  const auto merge = render->pMultiImageMerge();
  const auto copy = render->pTransformTexture();
  const auto holder = render->pTextureManager();
  const auto params = render->pRenderParams();
  const auto bridge = render->pMakeupManager();
  // The second callback replaces the first one, which must then stay at zero when the photo below
  // is rendered.
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
  ASSERT_TRUE(render->initSDKs(CGSizeZero));
  EXPECT_EQ(render->context(), context);
  EXPECT_EQ(render->pMultiImageMerge(), merge);
  EXPECT_EQ(render->pTransformTexture(), copy);
  EXPECT_EQ(render->pTextureManager(), holder);
  EXPECT_EQ(render->pRenderParams(), params);
  EXPECT_EQ(render->pMakeupManager(), bridge);
  // Three set-up calls in all, yet the SDK object was created once.
  EXPECT_EQ(library.made, 1);
  ASSERT_TRUE(loadPhoto());
  EXPECT_EQ(first, 0);
  EXPECT_GE(frames, 1);
}

TEST_F(LegacyFailure, AfterDisposeNothingRendersUntilSetUpAgain) {
  render = QVRender::getRenderInstance();
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
  ASSERT_TRUE(loadPhoto());
  render->makeNextFrame();
  // Held past the disposal on purpose, to show that the holder itself is emptied and not merely
  // let go.
  const auto holder = render->pTextureManager();
  // The texture names are read now, since the holder no longer has its textures after the
  // disposal.
  const GLuint photo = holder->srcTexture()->tid(), matte = holder->maskTexture()->tid();

  render->disposeSDK();
  // glIsTexture answers only for the current context, and the disposal may have left another one
  // or none. The controller's context outlives its SDK.
  EAGLContext::setCurrentContext(render->context());
  EXPECT_FALSE(glIsTexture(photo));
  EXPECT_FALSE(glIsTexture(matte));
  EXPECT_FALSE(holder->srcTexture());
  EXPECT_FALSE(render->pMakeupManager());
  // The count is compared before and after, because the photo loaded earlier has already raised
  // it.
  const int before = frames;
  expectNothingRenders();
  EXPECT_EQ(frames, before);
  render->disposeSDK();

  // Set up again, the controller takes a new photo as on the first day.
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
  // The disposal gave up the SDK object, so a second set-up creates another one.
  EXPECT_EQ(library.made, 2);
  // Set-up brings the render mode to 1 again, after expectNothingRenders has asked for both 1 and
  // 0.
  EXPECT_EQ(render->pRenderParams()->renderMode(), 1u);
  ASSERT_TRUE(loadPhoto());
  EXPECT_GT(frames, before);
  ASSERT_TRUE(render->latestImage());
  EXPECT_EQ(render->latestImage()->size().width, 12);
}

// Only the textures go: the bridge stays, and a photo handed in before the
// next set-up is kept in the holder but not rendered.
TEST_F(LegacyFailure, AfterDisposeTexturesTheBridgeStaysAndNothingRenders) {
  render = QVRender::getRenderInstance();
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
  ASSERT_TRUE(loadPhoto());
  render->disposeTextures();
  EXPECT_TRUE(render->pMakeupManager());
  // The render parameters go with the textures, whereas the bridge survives; this is the
  // difference from disposeSDK.
  EXPECT_FALSE(render->pRenderParams());
  const int before = frames;
  expectNothingRenders();
  EXPECT_EQ(frames, before);
  // Here initSDKs alone brings the controller back, and because the bridge was kept the count of
  // created SDK objects stays at 1.
  ASSERT_TRUE(render->initSDKs(CGSizeZero));
  EXPECT_EQ(library.made, 1);
  ASSERT_TRUE(loadPhoto());
}

TEST_F(LegacyFailure, AMatteOfAnotherSizeThanThePhotoStillMerges) {
  render = QVRender::getRenderInstance();
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
  // The matte is half the photo's size each way, 6 by 5 against 12 by 10.
  ASSERT_TRUE(loadPhoto(6, 5));
  const auto& holder = render->pTextureManager();
  EXPECT_EQ(holder->maskTexture()->width(), 6);
  // The thin mask takes its size from the matte and not from the photo.
  EXPECT_EQ(holder->thinMaskTexture()->width(), 6);
  EXPECT_EQ(holder->bgColorTexture()->width(), 6);  // recorded with the matte's size
  ASSERT_TRUE(render->latestImage());
  // The result keeps the size of the photo, so a small matte costs no resolution. The same holds
  // after the change of mode below.
  EXPECT_EQ(render->latestImage()->size().width, 12);
  EXPECT_EQ(render->latestImage()->size().height, 10);
  EXPECT_TRUE(render->changeRenderMode(0));
  EXPECT_EQ(render->latestImage()->size().width, 12);
}

TEST_F(LegacyFailure, APhotoThatCannotBePreparedIsRefused) {
  render = QVRender::getRenderInstance();
  ASSERT_TRUE(render->initPortWithSize(CGSizeMake(12, 10), [this] { ++frames; }));
  const NSData matte = pngOf(gt::RGBAImage::filled(12, 10, 255, 255, 255, 255));
  // Three bytes that are no image at all, given first as the photo and then, with a good photo, as
  // the matte.
  EXPECT_FALSE(render->setInputImage(NSData{1, 2, 3}, matte, matte));
  EXPECT_FALSE(render->setInputImage(pngOf(gt::RGBAImage::noise(12, 10, 1)), NSData{1, 2, 3}, matte));
  EXPECT_FALSE(render->preProgressImage(nullptr));
  // A photo whose size in points is beyond any texture: no preparation.
  ::testing::internal::CaptureStderr();
  // Points are pixels divided by scale: 2 / 1e-9 is two thousand million points from a photo of
  // two pixels.
  EXPECT_FALSE(render->preProgressImage(imageOf(gt::RGBAImage::noise(2, 2, 1), 1e-9)));
  ::testing::internal::GetCapturedStderr();
  // Not even the good photo that came with the unreadable matte may stay in the holder, so a
  // refused call leaves nothing half loaded and no frame is announced.
  EXPECT_FALSE(render->pTextureManager()->srcTexture());
  EXPECT_EQ(frames, 0);
}

}  // namespace
