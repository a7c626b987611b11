// Saves killed part way leave hidden files that are never renamed: the next
// save into the folder removes them, and only them.
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/services/Photos.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/services/tests/KilledWrite.h"
#include "platform/ui/testing/UITestFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Covers both kinds of unfinished name: the share sheet's begin with a dot, the photo library's
// contain ".tmp-". The order is the directory's own, so a caller comparing several names has to
// sort them.
std::vector<std::string> hiddenOrTemporary(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' || name.find(".tmp-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// Gives the id of a process that has ended. Waiting for the child matters, because until it is
// reaped its id still counts as existing. The id stays unused only until the system hands it out
// again.
std::string endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return std::to_string(pid);
}

class LeftoverSaves : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Work queued on the clock runs when a test calls runUntilIdle, not as real time passes.
    Clock::useVirtual();
    // The process id keeps test runs at the same time apart; clearing the folder first removes
    // what an earlier run with the same id may have left.
    pictures = fs::temp_directory_path() / ("kalmora-leftover-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
  }
  void TearDown() override {
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
    UITest::TearDown();
  }
  // Draws 50 stripes, each 4 wide and in its own colour, going from blue towards red. At i = 100,
  // red and blue are both 0.5.
  static std::shared_ptr<UIImage> striped() {
    UIGraphicsBeginImageContextWithOptions({200, 200}, true, 1);
    for (int i = 0; i < 200; i += 4) {
      UIColor::colorWithRed(i / 200.0, 0.3, 1 - i / 200.0, 1)->setFill();
      UIRectFill({{double(i), 0}, {4, 200}});
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
  }
  fs::path pictures;
};

TEST_F(LeftoverSaves, ThePhotoLibraryClearsCopiesAKillCutOff) {
  const std::string png = std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png";
  const auto whole = NSData_dataWithContentsOfFile(png);
  // The size check keeps half the file well above 1 byte, so the two kill points below are really
  // different.
  ASSERT_TRUE(whole && whole->size() > 64);
  // Used by the test process and by the killed children alike. The clock is run inside it so that
  // the copy takes place before save returns.
  auto save = [&] {
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(png)); },
        [](bool, const std::string&) {});
    Clock::runUntilIdle();
  };
  save();
  // One kill comes after the first byte and one halfway through the copy.
  for (rlim_t limit : {rlim_t(1), rlim_t(whole->size() / 2)})
    writeKilledAfter(limit, save);
  const fs::path library = PHPhotoLibrary::libraryFolder();
  ASSERT_FALSE(hiddenOrTemporary(library).empty()) << "the kills left nothing behind";
  // This name carries the id of the test process, which still runs, so the next save must treat it
  // as a copy in progress.
  const std::string running = "keep.png.tmp-" + std::to_string(::getpid()) + "-99";
  std::ofstream(library / running) << "x";

  save();
  EXPECT_EQ(hiddenOrTemporary(library), std::vector<std::string>{running});
  // Two saves ran to the end. The killed copies and the one in progress do not count as photos.
  EXPECT_EQ(PHAsset::fetchImageAssets().size(), 2u);
}

TEST_F(LeftoverSaves, TheShareSheetClearsSavesAKillCutOff) {
  const auto image = striped();
  const NSData whole = UIImagePNGRepresentation(image);
  // Cuts the save after its first byte and again halfway through the image.
  for (rlim_t limit : {rlim_t(1), rlim_t(whole.size() / 2)}) {
    auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{image});
    share->setSaveFolder(pictures.string());
    writeKilledAfter(limit, [&] { share->saveToFolder(); });
  }
  ASSERT_FALSE(hiddenOrTemporary(pictures).empty()) << "the kills left nothing behind";
  // What is not an ended save of the sheet stays.
  const std::string ended = endedProcess();
  // The two names with the ended process's id show that a dead owner is not enough: the rest must
  // fit too, and here one has the wrong extension and the other a letter where a number belongs.
  const std::vector<std::string> others = {
      ".Kalmora-" + std::to_string(::getpid()) + "-77.png.part",  // this process, still to be renamed
      ".Kalmora-1-3.png.part",                                    // a running process
      ".Kalmora-" + ended + "-3.jpg.part",                        // not a name the sheet makes
      ".Kalmora-" + ended + "-x.png.part",
      ".hidden-notes.part",
  };
  for (auto& name : others) std::ofstream(pictures / name) << "x";

  auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{image});
  share->setSaveFolder(pictures.string());
  share->saveToFolder();
  auto left = hiddenOrTemporary(pictures);
  std::sort(left.begin(), left.end());
  auto expected = others;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // Clearing the leftovers does not get in the way of the save itself, which still yields its one
  // file.
  EXPECT_EQ(share->savedFiles().size(), 1u);
}

// A process of another user that still runs cannot be signalled (EPERM):
// its save may still be renamed, and stays. The sheet saves as an account
// other than pid 1's; as root, a child gives its rights up to nobody's.
TEST_F(LeftoverSaves, TheShareSheetKeepsASaveOfAnotherUsersRunningProcess) {
  char tmpl[] = "/tmp/kalmora-share-other-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = tmpl;
  // mkdtemp makes a folder that only its owner can enter, which would stop the child once it has
  // changed account.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);  // nobody may save and remove there
  const std::string running = folder + "/.Kalmora-1-3.png.part";
  std::ofstream(running) << "x";
  auto share = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{std::string("t")});
  share->setSaveFolder(folder);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it. Exit
    // status 2 marks a failed switch. A run that is not root skips this and saves as the account
    // it already has.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    // The result is judged in the child, since its list of saved files is not visible to the
    // parent after the fork.
    share->saveToFolder();
    ::_exit(share->savedFiles().size() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(fs::exists(running));
  fs::remove_all(folder);
}

}  // namespace
