/*
 * Exercises how contexts are created, made current, kept alive and grouped. Whether a texture is
 * visible, asked with glIsTexture or a read-back, serves as the proof that GL itself follows the
 * context set as current. The tests use no fixture, so each creates its own contexts, and those
 * that make one current on the main thread clear it before they end. That matters because the
 * thread holds on to its current context after the local pointers are gone, and a later test may
 * start by expecting none.
 */
#include "platform/gl/EAGLContext.h"
#include "platform/gl/testing/GLTestHarness.h"

#include <thread>

using namespace kalmora::gltest;

namespace {

TEST(EAGLContext, OffersOpenGLES2Only) {
  auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->API(), kEAGLRenderingAPIOpenGLES2);
  EXPECT_TRUE(context->sharegroup());
  EXPECT_FALSE(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1));
  EXPECT_FALSE(EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3));
}

TEST(EAGLContext, CurrentContextIsPerThread) {
  auto a = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  auto b = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(a && b);
  // Creating a and b makes neither of them current, and this also relies on earlier tests having
  // cleared theirs on this thread.
  EXPECT_FALSE(EAGLContext::currentContext());
  ASSERT_TRUE(EAGLContext::setCurrentContext(a));
  EXPECT_EQ(EAGLContext::currentContext(), a);

  // The thread only records what it sees. The checks come after join(), which also orders its
  // writes before the reads here.
  std::shared_ptr<EAGLContext> seenBefore, seenAfter;
  bool madeCurrent = false;
  std::thread other([&] {
    seenBefore = EAGLContext::currentContext();
    madeCurrent = EAGLContext::setCurrentContext(b);
    seenAfter = EAGLContext::currentContext();
    // A context can be current on only one thread at a time, so b has to be let go here before the
    // main thread takes it further down.
    EAGLContext::setCurrentContext(nullptr);
  });
  other.join();
  EXPECT_FALSE(seenBefore);
  EXPECT_TRUE(madeCurrent);
  EXPECT_EQ(seenAfter, b);
  EXPECT_EQ(EAGLContext::currentContext(), a);

  // GL really talks to the current context: a texture made in a is unknown to b.
  GLuint texture = createTexture(RGBAImage::filled(1, 1, 1, 2, 3, 4));
  EXPECT_TRUE(glIsTexture(texture));
  ASSERT_TRUE(EAGLContext::setCurrentContext(b));
  EXPECT_FALSE(glIsTexture(texture));

  EXPECT_TRUE(EAGLContext::setCurrentContext(nullptr));
  EXPECT_FALSE(EAGLContext::currentContext());
}

TEST(EAGLContext, TheThreadKeepsItsCurrentContextAlive) {
  std::weak_ptr<EAGLContext> weak;
  {
    auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(EAGLContext::setCurrentContext(context));
    weak = context;
  }
  // The block's shared_ptr is gone, so the thread's own hold on the current context is what keeps
  // it alive; clearing that must drop the last reference.
  EXPECT_FALSE(weak.expired());
  EAGLContext::setCurrentContext(nullptr);
  EXPECT_TRUE(weak.expired());
}

TEST(EAGLContext, ContextsOfOneSharegroupSeeEachOthersTextures) {
  auto render = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(render);
  // Passing a sharegroup joins it, while leaving it out, as for stranger, gives the new context a
  // group of its own.
  auto view = EAGLContext::initWithAPI(render->API(), render->sharegroup());
  auto stranger = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(view && stranger);
  EXPECT_EQ(view->sharegroup(), render->sharegroup());
  EXPECT_NE(stranger->sharegroup(), render->sharegroup());

  const RGBAImage image = RGBAImage::noise(5, 3, 7);
  ASSERT_TRUE(EAGLContext::setCurrentContext(render));
  GLuint texture = createTexture(image);
  // Work on a shared object has to be flushed in the context that did it before another context
  // may count on seeing it.
  glFlush();

  ASSERT_TRUE(EAGLContext::setCurrentContext(view));
  EXPECT_TRUE(glIsTexture(texture));
  EXPECT_TRUE(imagesMatch(readTexture(texture, 5, 3), image));
  // And the other way round: made in the view's context, used in the render one.
  GLuint second = createTexture(image.flippedRows());
  glFlush();
  ASSERT_TRUE(EAGLContext::setCurrentContext(render));
  EXPECT_TRUE(imagesMatch(readTexture(second, 5, 3), image.flippedRows()));

  ASSERT_TRUE(EAGLContext::setCurrentContext(stranger));
  EXPECT_FALSE(glIsTexture(texture));
  EAGLContext::setCurrentContext(nullptr);
}

TEST(EAGLContext, SharegroupKeepsItsObjectsWithoutContexts) {
  std::shared_ptr<EAGLSharegroup> group;
  GLuint texture = 0;
  const RGBAImage image = RGBAImage::noise(4, 4, 3);
  {
    auto first = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(EAGLContext::setCurrentContext(first));
    texture = createTexture(image);
    glFlush();
    // Only the group pointer and the texture's number leave this block. The context is cleared as
    // current and then loses its last owner, so the pixels can survive only through the
    // sharegroup.
    group = first->sharegroup();
    EAGLContext::setCurrentContext(nullptr);
  }
  auto later = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2, group);
  ASSERT_TRUE(EAGLContext::setCurrentContext(later));
  EXPECT_TRUE(imagesMatch(readTexture(texture, 4, 4), image));
  EAGLContext::setCurrentContext(nullptr);
}

TEST(EAGLContext, NoDefaultFramebuffer) {
  // As on the phone, drawing needs a framebuffer object of one's own.
  auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  ASSERT_TRUE(EAGLContext::setCurrentContext(context));
  EXPECT_NE(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  EAGLContext::setCurrentContext(nullptr);
}

}  // namespace

namespace {

// The render controller keeps its context for the life of the process, and
// the main thread may still have one current when the program ends.
TEST(EAGLContextDeathTest, ProcessEndsCleanlyWithContextsAlive) {
  // In this style the child process runs the test binary anew instead of continuing from a bare
  // fork, so it sets up its own GL state rather than inheriting the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::shared_ptr<EAGLContext> kept = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
        auto current = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2, kept->sharegroup());
        EAGLContext::setCurrentContext(current);
        createTexture(RGBAImage::noise(4, 4, 1));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
