// The screens that open the share sheet do not watch what is done in it, so
// a save or a copy that fails must tell the user itself, on the screen it
// returns to.
#include "platform/graphics/UIGraphics.h"
#include "platform/services/Toast.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/services/tests/FullDisk.h"
#include "platform/ui/testing/UITestFixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::shared_ptr<UIImage> solid(CGSize size) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  UIColor::colorWithRed(0.2, 0.5, 0.9, 1)->setFill();
  UIRectFill({{0, 0}, size});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return img;
}

class ShareSheetNotice : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    folder = fs::temp_directory_path() / ("kalmora-share-notice-" + std::to_string(::getpid()));
    fs::remove_all(folder);
  }
  void TearDown() override {
    hideAllToasts(rootView);
    fs::remove_all(folder);
    UITest::TearDown();
  }
  std::string toastText() {
    auto t = activeToast(rootView);
    return t && t->messageLabel() ? t->messageLabel()->text() : std::string();
  }
  fs::path folder;
};

TEST_F(ShareSheetNotice, AFailedSaveTellsTheUser) {
  struct Case {
    const char* what;
    std::vector<UIActivityItem> items;
    std::function<void()> prepare;  // makes the folder fail
    rlim_t room;                    // bytes a file may take; 0 for no limit
    bool saved;
  } cases[] = {
      {"a saved image", {solid({8, 8})}, [] {}, 0, true},
      {"the folder cannot be made", {solid({8, 8})}, [this] { std::ofstream(folder.string()) << "x"; }, 0, false},
      {"the disk is full", {solid({64, 64}), std::string("t")}, [] {}, 16, false},
      {"nothing to save", {std::shared_ptr<UIImage>()}, [] {}, 0, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder);
    c.prepare();
    auto share = std::make_shared<UIActivityViewController>(c.items);
    share->setSaveFolder(c.room ? folder.string() : (folder / "sub").string());
    bool completed = !c.saved;
    share->setCompletionWithItemsHandler([&](const std::string&, bool done, const std::string&) { completed = done; });
    ASSERT_TRUE(root->presentViewController(share, true));
    driver.advance(0.5);
    {
      // The action runs once the sheet has slid away.
      FullDisk full(c.room ? c.room : RLIM_INFINITY);
      ASSERT_TRUE(driver.tap(driver.findByLabel("保存到文件夹")));
      driver.advance(0.5);
    }
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(completed, c.saved);
    EXPECT_EQ(toastText(), c.saved ? "" : "抱歉出错了，请重试");
    hideAllToasts(rootView);
  }
}

// Copying has nothing to put on the clipboard.
TEST_F(ShareSheetNotice, AFailedCopyTellsTheUser) {
  auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{std::shared_ptr<UIImage>()});
  ASSERT_TRUE(root->presentViewController(share, true));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(driver.findByLabel("拷贝")));
  driver.advance(0.5);
  EXPECT_EQ(toastText(), "抱歉出错了，请重试");
}

// Cancelling is no failure.
TEST_F(ShareSheetNotice, CancelSaysNothing) {
  auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{solid({8, 8})});
  ASSERT_TRUE(root->presentViewController(share, true));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(driver.findByLabel("取消")));
  driver.advance(0.5);
  EXPECT_EQ(toastText(), "");
}

}  // namespace
