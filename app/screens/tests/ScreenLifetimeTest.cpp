// Screens pushed and popped over and over, as in an afternoon of use: each
// screen and its view must go once popped, and the process must not gain
// open files or threads by the round.
#include "app/screens/BGColorViewController.h"
#include "app/screens/CropViewController.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRBatViewController.h"
#include "app/screens/KVRCameraViewController.h"
#include "app/screens/KVRCompressViewController.h"
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/KVRProductListViewController.h"
#include "app/screens/KVRProfileViewController.h"
#include "app/screens/KVRWebViewController.h"
#include "app/screens/tests/CaptureFixture.h"
#include "platform/foundation/NSPathUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace {

size_t entriesIn(const char* dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}
// What the open fds name, but the wake-up fds: those come and go with the
// worker threads, which the pools grow and retire on their own.
std::multiset<std::string> openFiles() {
  std::multiset<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code lec;
    const std::string target = std::filesystem::read_symlink(it->path(), lec).string();
    if (target != "anon_inode:[eventfd]") out.insert(target);
  }
  return out;
}
std::vector<std::string> newOnes(const std::multiset<std::string>& now, const std::multiset<std::string>& before) {
  std::vector<std::string> extra;
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(extra));
  return extra;
}
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += " " + n;
  return out;
}
size_t threads() { return entriesIn("/proc/self/task"); }
// Files under a folder and its subfolders.
size_t filesUnder(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    n += it->is_regular_file() ? 1 : 0;
  return n;
}

class ScreenLifetime : public CaptureTest {
 protected:
  struct Case {
    const char* name;
    std::function<std::shared_ptr<UIViewController>()> make;
    // Something a user does on the screen before going back.
    std::function<void(ScreenLifetime&, const std::shared_ptr<UIViewController>&)> use;
  };

  // Pushes a screen over a root, lets it settle, uses it, goes back; the
  // screen and its view as weak references afterwards.
  std::pair<std::weak_ptr<UIViewController>, std::weak_ptr<UIView>> round(const Case& c) {
    std::weak_ptr<UIViewController> screen;
    std::weak_ptr<UIView> view;
    {
      auto s = c.make();
      screen = s;
      nav->pushViewController(s, true);
      driver.advance(0.8);
      view = s->view();
      if (c.use) c.use(*this, s);
      driver.advance(0.3);
      nav->popViewControllerAnimated(true);
    }
    driver.advance(1);
    driver.runUntilIdle();
    return {screen, view};
  }

  std::vector<Case> cases() {
    auto photo = solid({600, 800}, UIColor::colorWithRed(0.2, 0.5, 0.8, 1));
    auto spec = VantorProduct::productWithWidth(295, 413);
    return {
        {"crop", [] { return std::make_shared<CropViewController>(); },
         [](ScreenLifetime& t, const std::shared_ptr<UIViewController>& s) {
           auto crop = std::static_pointer_cast<CropViewController>(s);
           t.driver.advance(0.5);
           t.driver.tap(crop->addBtn);
           if (t.pickNewestPicture()) t.tapLabel("保存");
         }},
        {"compress",
         [photo] {
           auto s = std::make_shared<KVRCompressViewController>();
           s->setSourceImage(photo);
           return s;
         },
         [](ScreenLifetime& t, const std::shared_ptr<UIViewController>&) { t.tapLabel("保存"); }},
        {"change background",
         [photo] {
           auto s = std::make_shared<BGColorViewController>();
           s->setSourceImage(photo);
           return s;
         },
         [](ScreenLifetime& t, const std::shared_ptr<UIViewController>& s) {
           auto bg = std::static_pointer_cast<BGColorViewController>(s);
           if (auto cell = bg->collectionView->cellForItemAtIndexPath({0, 3})) t.driver.tap(cell);
           t.tapLabel("保存");
         }},
        {"batch", [] { return std::make_shared<KVRBatViewController>(); }, nullptr},
        {"camera",
         [spec] {
           auto s = std::make_shared<KVRCameraViewController>();
           s->setProduct(spec);
           return s;
         },
         nullptr},
        {"album", [] { return std::make_shared<KVRAlbumViewController>(); },
         [](ScreenLifetime& t, const std::shared_ptr<UIViewController>& s) {
           const CGPoint c = t.driver.screenCenterOf(s->view());
           t.driver.drag({c, {c.x, c.y - 250}}, 0.4);
           t.driver.advance(1);
           t.driver.drag({c, {c.x, c.y + 250}}, 0.4);
         }},
        {"spec list", [] { return std::make_shared<KVRProductListViewController>(); }, nullptr},
        {"spec search", [] { return std::make_shared<KVRProductSearchViewController>(); },
         [](ScreenLifetime& t, const std::shared_ptr<UIViewController>& s) {
           auto search = std::static_pointer_cast<KVRProductSearchViewController>(s);
           t.driver.typeText("证");
           t.driver.advance(0.5);
           const CGPoint c = t.driver.screenCenterOf(search->collectionView());
           t.driver.drag({c, {c.x, c.y - 200}}, 0.4);
           t.driver.advance(1);
           t.driver.tap(search->searchText());
           t.driver.typeText("件");
         }},
        {"profile", [] { return std::make_shared<KVRProfileViewController>(); }, nullptr},
        {"web page",
         [page = "file://" + scratch_ + "/page.html"] {
           auto s = std::make_shared<KVRWebViewController>();
           s->setUrlStr(page);
           return s;
         },
         [](ScreenLifetime& t, const std::shared_ptr<UIViewController>&) { t.driver.advance(1); }},
        {"placement",
         [photo, spec] {
           auto s = std::make_shared<KVRPreEditViewController>();
           s->product = spec;
           s->originalImage = photo;
           s->mattingImage = photo;
           return s;
         },
         nullptr},
    };
  }

  void tapLabel(const std::string& text) {
    if (auto v = driver.findByLabel(text)) driver.tap(v);
    driver.advance(1);
  }

  void SetUp() override {
    CaptureTest::SetUp();
    std::ofstream(scratch_ + "/page.html") << "<html><body><h1>帮助</h1><p>Page text.</p></body></html>";
    if (std::filesystem::exists(cachedPhoto("astronaut.png"))) putInPictures(cachedPhoto("astronaut.png"), "astronaut.png");
    nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(nav);
    driver.runUntilIdle();
  }
};

TEST_F(ScreenLifetime, APoppedScreenAndItsViewGo) {
  if (!loadPhoto("astronaut.png")) GTEST_SKIP() << "no astronaut.png in the cache";
  for (const auto& c : cases()) {
    auto [screen, view] = round(c);
    EXPECT_TRUE(screen.expired()) << c.name << ": the screen outlives its pop";
    EXPECT_TRUE(view.expired()) << c.name << ": the screen's view outlives its pop";
  }
}

TEST_F(ScreenLifetime, RoundsGainNoOpenFilesNorThreads) {
  if (!loadPhoto("astronaut.png")) GTEST_SKIP() << "no astronaut.png in the cache";
  const auto all = cases();
  // A first round may open what stays open for good (fonts, the library).
  for (const auto& c : all) round(c);
  const auto fds0 = openFiles();
  const size_t threads0 = threads();
  const size_t home0 = filesUnder(NSHomeDirectory()), saved0 = libraryFiles().size();
  for (int i = 0; i < 8; ++i)
    for (const auto& c : all) round(c);
  // Three tools save a file a round into the library; nothing else stays.
  EXPECT_EQ(libraryFiles().size(), saved0 + 8 * 3);
  EXPECT_EQ(filesUnder(NSHomeDirectory()), home0) << "files pile up in the app's home";
  // A library may open a shared file of its own late (the MIME database,
  // say) and keep it; a file a screen would be 88.
  const auto extra = newOnes(openFiles(), fds0);
  EXPECT_LE(extra.size(), 2u) << "open files grow by the round:" << joined(extra);
  // The worker pools grow under load, by a few dozen at most; a thread a
  // screen would be 88.
  EXPECT_LE(threads(), threads0 + 40) << "threads grow by the round";
}

}  // namespace
