/*
 * Drives the share sheet through saving, copying and cancelling, and checks the files, the
 * clipboard and the answer given to the completion handler. A test presents a sheet with
 * present(), which points it at a temporary folder and records the answer in a Result. It then
 * taps a button by its label or calls the action directly, and advances the clock before it looks
 * at the outcome. The fixture clears the folder before and after each test.
 */
#include "platform/graphics/UIGraphics.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <sys/resource.h>

#include <csignal>

namespace fs = std::filesystem;

namespace {

// The drawing itself is upright and the orientation is only attached to the finished CGImage: {40,
// 30} with UIImageOrientationRight keeps 40 by 30 stored pixels but is shown as 30 by 40.
std::shared_ptr<UIImage> solid(CGSize size, UIImageOrientation o = UIImageOrientationUp) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  UIColor::colorWithRed(0.98, 0.83, 0.21, 1)->setFill();
  UIRectFill({{0, 0}, size});
  auto img = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return UIImage::imageWithCGImage(img->CGImage(), 1, o);
}

class ShareSheetTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // The process id keeps test processes running at the same time apart. The folder is removed
    // but not made, so a test that needs it beforehand creates it.
    folder = fs::temp_directory_path() / ("kalmora-share-" + std::to_string(::getpid()));
    fs::remove_all(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    UITest::TearDown();
  }
  struct Result {
    // Counted rather than flagged, so that a missing answer and a repeated one both show.
    int calls = 0;
    std::string type, error;
    bool completed = false;
  };
  // The handler keeps the bare pointer r, so the Result must outlive every answer the sheet can
  // still give.
  std::shared_ptr<UIActivityViewController> present(std::vector<UIActivityItem> items, Result* r) {
    auto share = std::make_shared<UIActivityViewController>(std::move(items));
    share->setSaveFolder(folder.string());
    share->setCompletionWithItemsHandler([r](const std::string& type, bool completed, const std::string& error) {
      ++r->calls;
      r->type = type, r->completed = completed, r->error = error;
    });
    bool shown = false;
    EXPECT_TRUE(root->presentViewController(share, true, [&] { shown = true; }));
    // The presentation has to finish within this step, since its completion writes to the local
    // variable shown.
    driver.advance(0.5);
    EXPECT_TRUE(shown);
    return share;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path folder;
  const NSURL store = *NSURL::URLWithString("https://apps.example.org/app/id0000000000");
};

TEST_F(ShareSheetTest, SaveWritesNumberedFilesWithoutOverwritingAndUprightImages) {
  fs::create_directories(folder);
  // Takes the first picture number, so the two images must move on to 2 and 3. Text files are
  // numbered on their own and still start at Kalmora-1.txt.
  std::ofstream(folder / "Kalmora-1.png") << "keep me";
  Result r;
  present({solid({40, 30}), solid({40, 30}, UIImageOrientationRight), std::string("使用Kalmorette，制作精美证件照～"), store},
          &r);
  driver.screenshot(out("services_share_sheet.png"));
  EXPECT_TRUE(driver.findByLabel("分享 2张图片、1段文字、1个链接"));
  ASSERT_TRUE(driver.tap(driver.findByLabel("保存到文件夹")));
  driver.advance(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  ASSERT_EQ(r.calls, 1);
  EXPECT_EQ(r.type, UIActivityTypeSaveToFolder);
  EXPECT_TRUE(r.completed) << r.error;
  EXPECT_EQ(read(folder / "Kalmora-1.png"), "keep me");
  auto a = UIImage::imageWithContentsOfFile((folder / "Kalmora-2.png").string());
  auto b = UIImage::imageWithContentsOfFile((folder / "Kalmora-3.png").string());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), (CGSize{40, 30}));
  EXPECT_EQ(b->size(), (CGSize{30, 40}));  // turned as it is shown
  // The text and the link share one file, in item order, each ended by a newline.
  EXPECT_EQ(read(folder / "Kalmora-1.txt"), "使用Kalmorette，制作精美证件照～\n" + store.absoluteString() + "\n");
}

TEST_F(ShareSheetTest, AFailedSaveLeavesNothingAndReportsIt) {
  // The folder cannot be made: a file stands where it should be.
  std::ofstream(folder.string()) << "x";
  Result r;
  auto share = present({solid({10, 10}), std::string("t")}, &r);
  // A directory cannot be made below a plain file, so nothing can be written here.
  share->setSaveFolder((folder / "sub").string());
  share->saveToFolder();
  driver.advance(0.5);
  ASSERT_EQ(r.calls, 1);
  EXPECT_FALSE(r.completed);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(share->savedFiles().empty());
  // Removes the blocking file, because the next sheet saves to this very path.
  fs::remove(folder);

  // Nothing that can be saved.
  Result empty;
  auto none = present({std::shared_ptr<UIImage>()}, &empty);
  none->saveToFolder();
  driver.advance(0.5);
  EXPECT_FALSE(empty.completed);
  // Either will do: the folder was not made, or it was made and holds nothing.
  EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

// The disk fills up (the file size limit) part-way through a save: the file
// being written and those written before it go, and the save fails.
TEST_F(ShareSheetTest, AWriteThatRunsOutOfRoomLeavesNoPartOfTheSave) {
  const auto small = solid({4, 4});
  // The limit counts for each file, not for their sum. With 16 bytes to spare the small image
  // fits, while the large one and a text of 4 * limit bytes do not: a PNG of 100 bytes would give
  // a limit of 116 and a text of 464.
  const std::size_t limit = UIImagePNGRepresentation(small).size() + 16;
  const auto large = solid({300, 300}, UIImageOrientationRight);
  ASSERT_GT(UIImagePNGRepresentation(large).size(), limit);
  struct Case {
    const char* what;
    std::vector<UIActivityItem> items;
  } cases[] = {
      {"an image too large", {large}},
      {"an image, then another too large", {small, large}},
      {"an image, then too much text", {small, std::string(4 * limit, 't')}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made beforehand because fs::is_empty throws on a path that does not exist.
    fs::create_directories(folder);
    Result r;
    auto share = present(c.items, &r);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Once ignored, the
    // write fails with an error that the save can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise it again
    // afterwards.
    tight.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // Called directly, not through a tap, because the limit is lifted right after and the writing
    // has to happen before this returns.
    share->saveToFolder();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    driver.advance(0.5);
    ASSERT_EQ(r.calls, 1);
    EXPECT_FALSE(r.completed);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(share->savedFiles().empty());
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove_all(folder);
  }
}

TEST_F(ShareSheetTest, CopyPutsTheFirstTextOrElseTheImageOnTheClipboard) {
  struct Case {
    std::vector<UIActivityItem> items;
    std::string text;   // expected text, or
    QSize image;        // expected image size
  };
  // Text goes before a link even if an image comes first, a link is copied as its address, and a
  // picture is taken only when there is neither. The nil image in the last case is passed over.
  const std::vector<Case> cases = {
      {{solid({12, 8}), std::string("我发现了一个免费制作证件照的宝藏App【Kalmorina】"), store},
       "我发现了一个免费制作证件照的宝藏App【Kalmorina】", {}},
      {{solid({12, 8}), store}, store.absoluteString(), {}},
      {{std::shared_ptr<UIImage>(), solid({12, 8})}, "", {12, 8}},
  };
  for (const Case& c : cases) {
    Result r;
    present(c.items, &r);
    // The application the text drawing made owns the clipboard.
    ASSERT_TRUE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Emptied so that a case cannot pass on what the one before it left there.
    clipboard->clear();
    ASSERT_TRUE(driver.tap(driver.findByLabel("拷贝")));
    driver.advance(0.5);
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.type, UIActivityTypeCopyToPasteboard);
    EXPECT_TRUE(r.completed) << r.error;
    // The offscreen platform keeps an in-process clipboard, so this reads back.
    if (!c.text.empty()) EXPECT_EQ(clipboard->text().toStdString(), c.text);
    else EXPECT_EQ(clipboard->image().size(), c.image);
  }
}

TEST_F(ShareSheetTest, CancelAndTheBackdropAnswerNotCompletedOnce) {
  for (bool backdrop : {false, true}) {
    Result r;
    auto share = present({std::string("x")}, &r);
    // The point lies outside the sheet, on the backdrop, which must act like the cancel button.
    ASSERT_TRUE(backdrop ? driver.tap(CGPoint{187, 150}) : driver.tap(driver.findByLabel("取消")));
    driver.advance(0.5);
    share->cancel();  // a second answer is not given
    driver.advance(0.5);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(r.calls, 1);
    // Empty is also what a fresh Result holds, so it is the count above that proves an answer
    // came.
    EXPECT_EQ(r.type, "");
    EXPECT_FALSE(r.completed);
  }
}

}  // namespace
