/*
 * Pins down the bookkeeping of RenderParams and the release of an IDPhotoTexture. The RenderParams
 * tests follow how setSuitsIndex moves the old index aside and derives the reload flag, then how
 * reset and copy affect that state. The texture test needs the GL fixture, because it checks a
 * real texture name and counts GL calls.
 */
#include "app/render/IDPhotoTexture.h"
#include "app/render/RenderParams.h"

#include <gtest/gtest.h>

#include "platform/gl/testing/GLTestHarness.h"

namespace {

TEST(RenderParams, TheSuitCountsAsChangedUntilTheNextPick) {
  // The edit screen's sequence: pick 1, drag 1, pick 2, no suit.
  RenderParams p;
  EXPECT_FALSE(p.shouldReloadAndLoadMaterial());
  struct Step {
    int index;
    int last;
    bool reload;
  };
  // Each row depends on the one before: picking 2 after 1 gives last 1 and a reload, and going to
  // 0 also reloads because 2 was active. Repeating an index makes last equal to it, so the flag
  // drops.
  const Step steps[] = {{1, 0, true}, {1, 1, false}, {2, 1, true}, {0, 2, true}, {0, 0, false}};
  for (const Step& s : steps) {
    p.setSuitsIndex(s.index);
    EXPECT_EQ(p.suitsIndex(), s.index);
    EXPECT_EQ(p.lastSuitsIndex(), s.last);
    EXPECT_EQ(p.shouldReloadAndLoadMaterial(), s.reload) << s.index;
    // Other values in between keep the flag.
    p.setWhiteFaceValue(30);
    EXPECT_EQ(p.shouldReloadAndLoadMaterial(), s.reload);
  }
  // The index starts at 0, so picking 0 first is no change.
  RenderParams fresh;
  fresh.setSuitsIndex(0);
  EXPECT_FALSE(fresh.shouldReloadAndLoadMaterial());
}

TEST(RenderParams, ResetKeepsTheThinFaceFlagAndClearsTheChange) {
  RenderParams p;
  p.setBOnlyThinFace(true);
  p.setWhiteFaceValue(10), p.setSmoothFaceValue(20), p.setThinFaceValue(30);
  p.setSuitsIndex(2), p.setSuitsValue(75);
  p.resetParams();
  EXPECT_EQ(p.renderMode(), 3u);
  EXPECT_TRUE(p.bOnlyThinFace());
  EXPECT_EQ(p.whiteFaceValue() + p.smoothFaceValue() + p.thinFaceValue(), 0);
  EXPECT_EQ(p.suitsIndex(), 0);
  EXPECT_EQ(p.suitsValue(), 0);
  EXPECT_FALSE(p.shouldReloadAndLoadMaterial());
  p.setThinFaceValue(5);
  // Unlike resetParams, this clears the flag together with the value.
  p.resetThinFace();
  EXPECT_FALSE(p.bOnlyThinFace());
  EXPECT_EQ(p.thinFaceValue(), 0);
}

TEST(RenderParams, CopyGoesThroughTheSuitSetterOfTheReceiver) {
  RenderParams other;
  other.setSuitsIndex(3);  // other's flag is true
  other.setWhiteFaceValue(1), other.setSmoothFaceValue(2), other.setThinFaceValue(3);
  other.setRenderMode(1), other.setSuitsValue(40), other.setBOnlyThinFace(true);
  RenderParams same;
  same.setSuitsIndex(3);
  // The second pick makes the last index 3 too, so the flag is false before the copy. Copying
  // index 3 then compares 3 with 3 and keeps it false, although other's own flag is true.
  same.setSuitsIndex(3);
  RenderParams& back = same.copy(other);
  EXPECT_EQ(&back, &same);
  EXPECT_FALSE(same.shouldReloadAndLoadMaterial());
  EXPECT_EQ(same.whiteFaceValue(), 1);
  EXPECT_EQ(same.smoothFaceValue(), 2);
  EXPECT_EQ(same.thinFaceValue(), 3);
  EXPECT_EQ(same.renderMode(), 1u);
  EXPECT_EQ(same.suitsValue(), 40);
  // The thin-face flag is not carried over: other has it set, the receiver keeps its own.
  EXPECT_FALSE(same.bOnlyThinFace());
  RenderParams fresh;
  fresh.copy(other);
  EXPECT_EQ(fresh.lastSuitsIndex(), 0);  // its own previous index, not other's
  EXPECT_TRUE(fresh.shouldReloadAndLoadMaterial());
}

using IDPhotoTextureGL = kalmora::gltest::GLTest;

TEST_F(IDPhotoTextureGL, ReleaseDeletesOnceAndNameZeroMakesNoCall) {
  auto empty = IDPhotoTexture::initWithTid(0, 4, 4);
  {
    kalmora::gltest::GLCallCounter calls;
    empty->releaseTexture();
    EXPECT_EQ(calls.calls(), 0u);
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  // glGenTextures only reserves a name; the first bind creates the texture. Without it glIsTexture
  // would be false even before the release, and the check below would prove nothing.
  glBindTexture(GL_TEXTURE_2D, name);
  glBindTexture(GL_TEXTURE_2D, 0);
  auto t = IDPhotoTexture::initWithTid(name, 3, 2);
  EXPECT_EQ(t->width(), 3);
  EXPECT_EQ(t->height(), 2);
  t->releaseTexture();
  EXPECT_EQ(t->tid(), 0u);
  EXPECT_FALSE(glIsTexture(name));
  // The first release set the name to 0, so a second one must not reach GL.
  kalmora::gltest::GLCallCounter calls;
  t->releaseTexture();
  EXPECT_EQ(calls.calls(), 0u);
}

}  // namespace
