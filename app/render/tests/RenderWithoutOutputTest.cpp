// An edit whose photo GL cannot take (past the driver's texture limit, out
// of memory for it, or no photo at all) renders nothing; what the screen reads back must then be
// nothing too, not whatever the bound framebuffer happens to hold.
#include "app/render/KVRRender.h"
#include "app/render/tests/RenderTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The edit before rendered and was left (as on the app's road: the screen's
// release disposes), then the next photo comes in.
TEST(RenderWithoutOutput, AnEditThatRenderedNothingReadsBackNothing) {
  rendertest::RecordingLibrary library;
  auto render = std::make_shared<KVRRender>();
  render->initContext(nullptr);
  // The library makes the render context current when it is made.
  ASSERT_TRUE(render->setInputImage(rendertest::greyPhoto(6, 4), nullptr));
  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  ASSERT_GT(most, 0);
  const struct {
    const char* name;
    std::shared_ptr<UIImage> photo;
    int failingUploads;
  } cases[] = {
      {"one pixel wider than GL holds", rendertest::greyPhoto(most + 1, 2), 0},
      {"one pixel taller than GL holds", rendertest::greyPhoto(2, most + 1), 0},
      {"GL out of memory for it", rendertest::greyPhoto(6, 4), 1},
      {"no photo", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(render->setInputImage(rendertest::greyPhoto(6, 4), nullptr));
    ASSERT_TRUE(render->setupFacesWithRect(CGRectZero, CGSizeMake(6, 4), std::vector<double>(212, 0.5)));
    library.last->answer = 9;
    render->whiteFace(1, true);
    ASSERT_EQ(render->latestTid(), 9u);
    ASSERT_TRUE(render->latestImage());
    render->disposeSDK();

    int frames = 0;
    kalmora::gl::failTextureUploadsForTests(c.failingUploads);
    testing::internal::CaptureStderr();
    const bool accepted = render->setInputImage(c.photo, [&frames] { ++frames; });
    testing::internal::GetCapturedStderr();
    kalmora::gl::failTextureUploadsForTests(0);
    EXPECT_FALSE(accepted);
    // The screen shows this name: the old edit's is freed and may be reused.
    EXPECT_EQ(render->latestTid(), 0u);
    EXPECT_FALSE(render->latestImage()) << "a picture that is not this photo's edit";
    render->whiteFace(1, true);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(render->latestImage());
    render->disposeSDK();
  }
}

}  // namespace
