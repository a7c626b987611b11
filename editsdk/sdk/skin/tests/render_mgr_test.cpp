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

class RenderMgrTest : public SkinGLTest {
 protected:
  void SetUp() override {
    SkinGLTest::SetUp();
    mgr = std::make_unique<MKXRenderMgr>();
    // As the session sets it up.
    mgr->SetUseAlgorithm(1);
    mgr->SetSkinParam(0.5f, 500);
  }
  void TearDown() override {
    mgr.reset();
    SkinGLTest::TearDown();
  }
  std::unique_ptr<MKXRenderMgr> mgr;
};

TEST_F(RenderMgrTest, ConstructionLeavesNoGLError) { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

TEST_F(RenderMgrTest, NothingOnLeavesTheOutputUntouchedWithoutAGLCall) {
  const RGBAImage in = RGBAImage::noise(40, 30, 1), sentinel = RGBAImage::filled(40, 30, 9, 8, 7, 6);
  const GLuint input = texture(in), output = texture(sentinel);
  kalmora::gltest::GLCallCounter calls;
  EXPECT_FALSE(mgr->ProcessSkinTxt(static_cast<int>(input), 40, 30, static_cast<int>(output)));
  EXPECT_EQ(calls.calls(), 0u);
  EXPECT_TRUE(nearImage(readTexture(output, 40, 30), sentinel, 0));
}

TEST_F(RenderMgrTest, GaussianStrengthDrawsIntoTheOutput) {
  const RGBAImage in = smallPhoto(110, 150);
  const GLuint input = texture(in), output = emptyTexture(110, 150);
  mgr->SetSkinStrength(100);
  ASSERT_TRUE(mgr->ProcessSkinTxt(static_cast<int>(input), 110, 150, static_cast<int>(output)));
  EXPECT_TRUE(nearImage(readTexture(input, 110, 150), in, 0));  // the input is only read
  const RGBAImage out = readTexture(output, 110, 150);
  EXPECT_FALSE(nearImage(out, in, 0));
}

}  // namespace
}  // namespace skintest
