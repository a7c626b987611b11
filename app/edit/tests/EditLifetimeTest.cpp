// The edit screen opened, used and left again and again, as through an
// afternoon of photos: the GL objects of the render's share group, open files
// and the screens themselves must not pile up by the round.
#include "app/edit/tests/EditScreenFixture.h"

#include "platform/gl/EAGLContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Live names of each kind in the share group of a context, found by asking
// GL about every name up to a bound (names are handed out from the bottom).
struct GLCounts {
  int textures = 0, framebuffers = 0, renderbuffers = 0, buffers = 0, programs = 0;
  bool operator==(const GLCounts&) const = default;
};
GLCounts liveGLObjects(const std::shared_ptr<EAGLContext>& context) {
  auto before = EAGLContext::currentContext();
  EAGLContext::setCurrentContext(context);
  GLCounts n;
  for (GLuint name = 1; name < 8192; ++name) {
    n.textures += glIsTexture(name) ? 1 : 0;
    n.framebuffers += glIsFramebuffer(name) ? 1 : 0;
    n.renderbuffers += glIsRenderbuffer(name) ? 1 : 0;
    n.buffers += glIsBuffer(name) ? 1 : 0;
    n.programs += glIsProgram(name) ? 1 : 0;
  }
  EAGLContext::setCurrentContext(before);
  return n;
}
std::ostream& operator<<(std::ostream& os, const GLCounts& n) {
  return os << n.textures << " textures, " << n.framebuffers << " framebuffers, " << n.renderbuffers
            << " renderbuffers, " << n.buffers << " buffers, " << n.programs << " programs";
}

size_t openFiles() {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code lec;
    // wake-up fds come and go with the pools' worker threads
    if (std::filesystem::read_symlink(it->path(), lec).string() != "anon_inode:[eventfd]") ++n;
  }
  return n;
}

class EditLifetime : public EditScreenTest {
 protected:
  // The screen on top gets beauty, a makeup suit, a background and a
  // sticker, saves, closes the sheet and goes back; a new one comes.
  std::weak_ptr<KVREditViewController> round() {
    settle();
    open(bar()->mainBar->beautyBtn);
    bar()->slider->setValue(60);
    bar()->sliderValueDidChange(true);
    driver.advance(0.5);
    open(bar()->mainBar->makeupBtn);
    driver.tap(bar()->makeupBar->makeup2Btn);
    driver.advance(0.5);
    open(bar()->mainBar->bgcolorBtn);
    driver.tap(bar()->bgcolorBar->collectionView->cellForItemAtIndexPath({0, 1}));
    driver.tap(bar()->bgcolorBar->closeBtn);
    driver.advance(0.5);
    open(bar()->mainBar->stickerBtn);
    driver.tap(driver.findByLabel("male_1"));
    driver.advance(0.5);
    EXPECT_TRUE(save());
    screen->dismissViewControllerAnimated(false, nullptr);
    driver.advance(1);
    std::weak_ptr<KVREditViewController> left = screen;
    screen = nullptr;
    nav->popViewControllerAnimated(true);
    driver.advance(1.5);
    screen = newScreen();
    nav->pushViewController(screen, true);
    driver.advance(1);
    return left;
  }
};

TEST_F(EditLifetime, RoundsLeaveNoScreensGLObjectsNorFilesBehind) {
  // The first rounds build what the render keeps for good (programs, the
  // makeup materials, fonts).
  for (int i = 0; i < 2; ++i) round();
  const GLCounts gl0 = liveGLObjects(render()->context());
  const size_t fds0 = openFiles();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(round().expired()) << "a screen left stays alive";
  }
  EXPECT_EQ(liveGLObjects(render()->context()), gl0) << "GL objects pile up by the round";
  // A library may open a shared file late and keep it; a file a round is 6.
  EXPECT_LE(openFiles(), fds0 + 2) << "open files grow by the round";
}

}  // namespace
