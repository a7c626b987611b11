#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/services/tests/KilledWrite.h"
#include "platform/ui/testing/UITestFixture.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ShareSheetKillTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    folder = fs::temp_directory_path() / ("kalmora-share-kill-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    fs::remove_all(folder);
    UITest::TearDown();
  }
  fs::path folder;
};

// The process ends while a saved picture is written (a file size limit has
// the kernel kill a child after so many bytes): the folder, which the album
// lists, then holds no cut-off picture.
TEST_F(ShareSheetKillTest, AKillPartWayThroughASaveLeavesNoCutOffPictureInTheFolder) {
  UIGraphicsBeginImageContextWithOptions({300, 300}, true, 1);
  for (int i = 0; i < 300; i += 3) {
    UIColor::colorWithRed(i / 300.0, 0.5, 1 - i / 300.0, 1)->setFill();
    UIRectFill({{double(i), 0}, {3, 300}});
  }
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const NSData whole = UIImagePNGRepresentation(image);
  ASSERT_GT(whole.size(), 64u);
  for (rlim_t limit : {rlim_t(1), rlim_t(whole.size() / 2), rlim_t(whole.size() - 1)}) {
    SCOPED_TRACE(limit);
    auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{image});
    share->setSaveFolder(folder.string());
    writeKilledAfter(limit, [&] { share->saveToFolder(); });
    for (auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.') continue;  // not listed
      const auto got = NSData_dataWithContentsOfFile(e.path().string());
      EXPECT_TRUE(got == whole) << name << " holds " << (got ? got->size() : 0) << " of " << whole.size() << " bytes";
    }
  }
  // A save afterwards writes the picture whole under the first free name.
  auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{image});
  share->setSaveFolder(folder.string());
  share->saveToFolder();
  ASSERT_EQ(share->savedFiles().size(), 1u);
  EXPECT_EQ(NSData_dataWithContentsOfFile(share->savedFiles()[0]), whole);
}

}  // namespace
