// Two copies of the app saving into one photo library at the same time:
// this test binary started again as writer processes, each saving the same
// file name from a folder of its own.
#include "platform/foundation/NSFileManager.h"
#include "platform/services/Photos.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Present only in a writer's environment, with the path of its picture as the value; this alone
// tells a writer from the ordinary test run.
constexpr const char* kWriterVariable = "KALMORA_PHOTOS_WRITER";
constexpr int kSavesEach = 20;

// A writer saves its source kSavesEach times once the start file appears.
void runWriter(const std::string& source) {
  // The fixture's XDG_PICTURES_DIR comes down through fork and exec, so writer and test look at
  // the same start file. The wait has no time limit: it ends when the test creates the file.
  const fs::path start = fs::path(PHPhotoLibrary::picturesFolder()) / "start";
  while (!fs::exists(start)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < kSavesEach; ++i)
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [&] { PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(source)); },
        nullptr);
}

// googletest sets up its environments before the first test, so a writer does its saves here and
// never gets to the test body, which would start writers of its own.
class WriterEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* source = std::getenv(kWriterVariable);
    if (!source) return;
    runWriter(source);
    std::_Exit(0);
  }
};
// Registered during static initialisation, ahead of the test run; googletest takes ownership of
// the object.
const auto* kWriterEnvironment = ::testing::AddGlobalTestEnvironment(new WriterEnvironment);

// Replaces the forked child with a new run of this binary, so a writer shares no in-memory state
// with the test or the other writers. The variable is set in the child alone. A failed fork
// returns -1, which the caller's check catches; a failed exec exits with 127, which the status
// check catches.
pid_t startWriter(const std::string& source) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(kWriterVariable, source.c_str(), 1);
    // The environment (and with it the writer) is set up only when a test is to run.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 1);
    const char* argv[] = {"writer", "--gtest_filter=PhotosTwoCopiesTest.*", nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    ::_exit(127);
  }
  return pid;
}

class PhotosTwoCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures = fs::temp_directory_path() / ("kalmora-two-pictures-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    fs::create_directories(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
  }
  fs::path pictures;
};

TEST_F(PhotosTwoCopiesTest, SavesAtOnceKeepEveryPictureUnderANameOfItsOwn) {
  constexpr int kWriters = 4;
  const std::string png = std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png";
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const fs::path folder = pictures / ("source-" + std::to_string(w));
    fs::create_directories(folder);
    fs::copy_file(png, folder / "photo.png");
    writers.push_back(startWriter((folder / "photo.png").string()));
    ASSERT_GT(writers.back(), 0);
  }
  // Created after the last writer is started, so that their saves overlap instead of running one
  // after another.
  std::ofstream(pictures / "start") << "";
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  }

  const fs::path library = PHPhotoLibrary::libraryFolder();
  std::ifstream in(library / "index.json");
  // With exceptions off, a half-written index parses to a discarded value, which is_object() then
  // rejects.
  const auto index = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(index.is_object()) << "the index is damaged";
  std::set<std::string> names;
  // The set folds equal names together: of 80 saves, two sharing a name would leave 79 names
  // against 80 identifiers.
  for (auto& [id, name] : index.items()) names.insert(name.get<std::string>());
  EXPECT_EQ(index.size(), size_t(kWriters * kSavesEach)) << "identifiers lost from the index";
  EXPECT_EQ(names.size(), index.size()) << "one name given to two saves";
  size_t pictureFiles = 0;
  const auto whole = NSData_dataWithContentsOfFile(png);
  for (auto& e : fs::directory_iterator(library)) {
    if (e.path().extension() != ".png") continue;
    ++pictureFiles;
    EXPECT_TRUE(NSData_dataWithContentsOfFile(e.path().string()) == whole) << e.path() << " is not whole";
  }
  EXPECT_EQ(pictureFiles, size_t(kWriters * kSavesEach)) << "pictures overwritten";
  for (const auto& name : names) EXPECT_TRUE(fs::exists(library / name)) << name;
}

}  // namespace
