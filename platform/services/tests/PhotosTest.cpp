#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/ShortOfMemory.h"
#include "platform/services/Photos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PhotosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    pictures = fs::temp_directory_path() / ("kalmora-pictures-" + std::to_string(::getpid()));
    fs::remove_all(pictures);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusNotDetermined);
  }
  void TearDown() override {
    ::unsetenv("XDG_PICTURES_DIR");
    fs::remove_all(pictures);
  }
  // Saves a file; returns the identifier and the outcome once the main queue ran.
  std::string save(const std::string& file, bool* ok, std::string* error) {
    std::string id;
    PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
        [&] {
          auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(file));
          if (r) id = r->placeholderForCreatedAsset()->localIdentifier();
        },
        [=](bool success, const std::string& e) {
          *ok = success;
          *error = e;
        });
    Clock::runUntilIdle();
    return id;
  }
  fs::path pictures;
  const std::string png = std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png";
};

TEST_F(PhotosTest, SavingAPngPutsItInTheLibraryAndTheIdentifierFetchesIt) {
  bool ok = false;
  std::string error;
  const std::string id = save(png, &ok, &error);
  ASSERT_TRUE(ok) << error;
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(PHPhotoLibrary::authorizationStatus(), PHAuthorizationStatusAuthorized);
  EXPECT_TRUE(fs::exists(pictures / "Kalmora" / "ui_collection_view.png"));
  EXPECT_TRUE(fs::exists(pictures / "Kalmora" / "index.json"));

  auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({id, "unknown/L0/001"});
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0]->localIdentifier(), id);
  NSData got;
  std::string uti;
  PHImageManager::defaultManager()->requestImageDataForAsset(
      assets[0], [&](const NSData& d, const std::string& u, UIImageOrientation) { got = d, uti = u; });
  EXPECT_EQ(got, *NSData_dataWithContentsOfFile(png));
  EXPECT_EQ(uti, "public.png");

  // A second save of the same file keeps both, under a new name and identifier.
  const std::string id2 = save(png, &ok, &error);
  ASSERT_TRUE(ok);
  EXPECT_NE(id2, id);
  EXPECT_TRUE(fs::exists(pictures / "Kalmora" / "ui_collection_view-1.png"));
  EXPECT_EQ(PHAsset::fetchAssetsWithLocalIdentifiers({id, id2}).size(), 2u);
}

// The app saves on a worker: a change made on another thread while this
// one's block runs keeps its own requests, and this block's requests made
// after it are still this change's.
TEST_F(PhotosTest, ChangesOnTwoThreadsAtOnceKeepTheirOwnRequests) {
  const std::string beauty = std::string(KALMORA_TESTDATA) + "/golden/edit_beauty.png";
  ASSERT_TRUE(fs::exists(beauty));
  std::atomic<bool> ok[2] = {false, false};
  std::string first, second, other;
  std::thread worker;
  PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
      [&] {
        auto a = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(png));
        if (a) first = a->placeholderForCreatedAsset()->localIdentifier();
        // The other change runs whole in the middle of this block.
        worker = std::thread([&] {
          PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
              [&] {
                auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(beauty));
                if (r) other = r->placeholderForCreatedAsset()->localIdentifier();
              },
              [&](bool success, const std::string&) { ok[1] = success; });
        });
        worker.join();
        auto b = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(png));
        if (b) second = b->placeholderForCreatedAsset()->localIdentifier();
      },
      [&](bool success, const std::string&) { ok[0] = success; });
  Clock::runUntilIdle();
  EXPECT_TRUE(ok[0] && ok[1]);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty()) << "a request after the other change ended was lost";
  ASSERT_FALSE(other.empty());
  std::map<std::string, std::string> files;
  for (const auto& asset : PHAsset::fetchAssetsWithLocalIdentifiers({first, second, other}))
    files[asset->localIdentifier()] = fs::path(asset->filePath()).filename().string();
  EXPECT_EQ(files, (std::map<std::string, std::string>{
                       {first, "ui_collection_view.png"}, {second, "ui_collection_view-1.png"}, {other, "edit_beauty.png"}}));
}

TEST_F(PhotosTest, DeniedOrRestrictedRefusesWithoutWritingAndBadSourcesFail) {
  for (auto status : {PHAuthorizationStatusDenied, PHAuthorizationStatusRestricted}) {
    PHPhotoLibrary::setAuthorizationStatusForTests(status);
    bool ok = true;
    std::string error;
    save(png, &ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(pictures / "Kalmora"));
  }
  PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatusAuthorized);
  bool ok = true;
  std::string error;
  save("/nonexistent/x.png", &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(PHAsset::fetchAssetsWithLocalIdentifiers({"anything"}).empty());
  // Outside a change block no request is made.
  EXPECT_EQ(PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(png)), nullptr);
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A save that cannot be done fails with the reason and leaves the library as it was.
TEST_F(PhotosTest, SavesThatCannotBeDoneChangeNothing) {
  bool ok = false;
  std::string error;
  ASSERT_FALSE(save(png, &ok, &error).empty());
  ASSERT_TRUE(ok) << error;
  const fs::path library = pictures / "Kalmora";
  const std::string index = readAll(library / "index.json");
  fs::create_directories(pictures / "in");
  std::ofstream(pictures / "in" / "words.png") << "not a picture";
  std::ofstream(pictures / "in" / "empty.png").close();
  for (const char* name : {"words.png", "empty.png"}) {
    ok = true;
    save((pictures / "in" / name).string(), &ok, &error);
    EXPECT_FALSE(ok) << name;
    EXPECT_NE(error.find("not an image"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(library / name)) << name;
    EXPECT_EQ(readAll(library / "index.json"), index) << name;
  }
}

// The identifiers of earlier saves live only in the index: a damaged one is not replaced.
TEST_F(PhotosTest, ADamagedIndexIsKeptAndTheSaveFails) {
  const fs::path library = pictures / "Kalmora";
  fs::create_directories(library);
  const std::string damaged = R"({"A/L0/001": "a.png", "B/L0)";
  std::ofstream(library / "index.json") << damaged;
  bool ok = true;
  std::string error;
  save(png, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  EXPECT_EQ(readAll(library / "index.json"), damaged);
  EXPECT_FALSE(fs::exists(library / "ui_collection_view.png"));
}

// A disk that fills up while the index is written (its last bytes reach the
// disk only when the file is closed) fails the save and keeps the index.
TEST_F(PhotosTest, AnIndexThatCannotBeWrittenInFullKeepsTheOldOne) {
  const fs::path library = pictures / "Kalmora";
  fs::create_directories(library / "in");
  nlohmann::json earlier = nlohmann::json::object();
  for (int i = 0; i < 12; ++i) earlier["E" + std::to_string(i) + "/L0/001"] = "earlier-" + std::to_string(i) + ".png";
  const std::string index = earlier.dump(2);
  std::ofstream(library / "index.json") << index;
  UIGraphicsBeginImageContextWithOptions({1, 1}, true, 1);
  UIRectFill({{0, 0}, {1, 1}});
  auto tiny = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const NSData png1 = UIImagePNGRepresentation(tiny);
  ASSERT_TRUE(NSData_writeToFile(png1, (library / "in" / "dot.png").string(), false));

  // Files may grow past the picture but not to the index's size.
  const rlim_t limit = png1.size() + 64;
  ASSERT_LT(limit, index.size());
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = true;
  std::string error;
  save((library / "in" / "dot.png").string(), &ok, &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("index"), std::string::npos) << error;
  EXPECT_EQ(readAll(library / "index.json"), index);
  EXPECT_FALSE(fs::exists(library / "dot.png"));
  for (auto& e : fs::directory_iterator(library)) EXPECT_TRUE(e.path().filename() == "index.json" || e.is_directory()) << e.path();
}

TEST_F(PhotosTest, ALibraryFolderThatCannotBeMadeFailsTheSave) {
  fs::create_directories(pictures);
  std::ofstream(pictures / "Kalmora") << "someone's file";
  bool ok = true;
  std::string error;
  save(png, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readAll(pictures / "Kalmora"), "someone's file");
}

// The picker lists what fetchImageAssets gives: only picture files, newest
// first, and files of the same age by path so that the grid keeps its order.
// Files of the library folder not in the index are named by their path.
TEST_F(PhotosTest, TheLibraryListsPictureFilesNewestFirstAndByPathWithinAnAge) {
  const auto now = fs::file_time_type::clock::now();
  struct File {
    const char* rel;
    int age;  // seconds before now; the same age is the same time
  } files[] = {
      {"b.png", 10},       {"a.jpg", 10},      {"new.JPEG", 5},        {"anim.gif", 20}, {"old.bmp", 40},
      {"Kalmora/k.png", 30}, {".hidden.png", 1}, {"notes.txt", 2},     {"x.webp", 3},    {"Kalmora/.k.png", 4},
  };
  for (const auto& f : files) {
    const fs::path p = pictures / f.rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "bytes";  // listing reads no pixels
    fs::last_write_time(p, now - std::chrono::seconds(f.age));
  }
  fs::create_directories(pictures / "folder.png");
  std::vector<std::string> ids;
  for (auto& a : PHAsset::fetchImageAssets()) ids.push_back(a->localIdentifier());
  EXPECT_EQ(ids, (std::vector<std::string>{"Pictures/new.JPEG", "Pictures/a.jpg", "Pictures/b.png", "Pictures/anim.gif",
                                           "Pictures/Kalmora/k.png", "Pictures/old.bmp"}));

  // The same names fetch by identifier; anything that leaves the folder or is no picture does not.
  struct Lookup {
    const char* id;
    bool found;
  } lookups[] = {{"Pictures/a.jpg", true},       {"Pictures/Kalmora/k.png", true}, {"Pictures/.hidden.png", false},
                 {"Pictures/notes.txt", false},  {"Pictures/../a.jpg", false},     {"Pictures/./a.jpg", false},
                 {"Pictures//a.jpg", false},     {"Pictures/", false},             {"Pictures/folder.png", false},
                 {"pictures/a.jpg", false}};
  for (const auto& l : lookups) EXPECT_EQ(PHAsset::fetchAssetsWithLocalIdentifiers({l.id}).size(), l.found ? 1u : 0u) << l.id;

  // The type named with the data comes from the extension, in any case.
  struct Type {
    const char* id;
    const char* uti;
  } types[] = {{"Pictures/new.JPEG", "public.jpeg"}, {"Pictures/a.jpg", "public.jpeg"}, {"Pictures/b.png", "public.png"},
               {"Pictures/anim.gif", "public.data"}};
  for (const auto& t : types) {
    auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({t.id});
    ASSERT_EQ(assets.size(), 1u) << t.id;
    std::string uti;
    PHImageManager::defaultManager()->requestImageDataForAsset(
        assets[0], [&](const NSData&, const std::string& u, UIImageOrientation) { uti = u; });
    EXPECT_EQ(uti, t.uti) << t.id;
  }
}

}  // namespace

// Ending the process while workers decode and encode pictures (the library's
// requests, an image view's load) is clean: Qt's reader and writer statics
// outlive the last use, which exit waits for.
TEST_F(PhotosTest, EndingTheProcessWhilePicturesAreDecodedOnWorkersIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const auto data = NSData_dataWithContentsOfFile(png);
        const auto image = data ? UIImage::imageWithData(*data) : nullptr;  // as the app has, long before
        static std::atomic<int> started{0};
        for (int i = 0; i < 8; ++i)
          dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [d = *data, image] {
            ++started;
            for (int k = 0; k < 1000; ++k) {
              UIImage::imageWithData(d);
              if (k % 10 == 0) UIImagePNGRepresentation(image);
            }
          });
        while (started < 8) std::this_thread::yield();
        fs::remove_all(pictures);  // the child skips TearDown
        std::exit(image ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A save still on its queue as the process exits (the window closed just
// after "save") asks for the shared library after the statics made since the
// exit's handlers were registered have gone. An exit handler registered
// before the library is first made stands for it: the library must still be
// whole there (AddressSanitizer reports the freed block otherwise).
TEST_F(PhotosTest, ASaveStillRunningAsTheProcessExitsFindsTheLibrary) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The picture reader is open long before, as in the app; its own exit
        // handler, registered first, runs after this one.
        if (!CGImageSourceCreateWithURL(png)) std::_Exit(5);
        static std::string source;
        std::atexit([] {
          std::string id;
          PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
              [&] {
                auto r = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(source));
                if (r) id = r->placeholderForCreatedAsset()->localIdentifier();
              },
              {});
          const bool found = !id.empty() && PHAsset::fetchAssetsWithLocalIdentifiers({id}).size() == 1;
          std::error_code ignored;
          fs::remove_all(PHPhotoLibrary::picturesFolder(), ignored);  // the child skips TearDown
          std::_Exit(found ? 0 : 3);
        });
        source = png;
        bool ok = false;
        std::string error;
        if (save(png, &ok, &error).empty() || !ok) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Memory runs out within a change, at a picture read for its copy after an
// earlier one was copied: the change fails whole, the copy it made goes and
// the index is as it was. A child bounded a little above what it holds once
// a first save has run.
TEST_F(PhotosTest, AChangeShortOfMemoryUndoesTheCopiesItMade) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(pictures / "in");
  {
    std::ofstream huge(pictures / "in" / "huge.png", std::ios::binary);
    huge << "\x89PNG\r\n\x1a\n";
  }
  fs::resize_file(pictures / "in" / "huge.png", uintmax_t(256) << 20);  // sparse: no disk taken
  const fs::path library = pictures / "Kalmora";
  EXPECT_EXIT(
      ([&] {
        bool ok = false;
        std::string error;
        if (save(png, &ok, &error).empty() || !ok) _exit(10);
        const std::string index = readAll(library / "index.json");
        if (!BoundAddressSpaceTo(32)) _exit(11);
        ok = true;
        PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
            [&] {
              for (const fs::path& f : {fs::path(png), pictures / "in" / "huge.png"})
                PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(NSURL::fileURLWithPath(f.string()));
            },
            [&](bool success, const std::string& e) {
              ok = success;
              error = e;
            });
        Clock::runUntilIdle();
        if (ok || error != "out of memory") _exit(12);
        size_t files = 0;
        for (auto& e : fs::directory_iterator(library)) files += e.is_regular_file();
        if (files != 2) _exit(13);  // the first save's copy and the index
        _exit(readAll(library / "index.json") == index ? 0 : 14);
      }()),
      ::testing::ExitedWithCode(0), "");
}

// A picture larger than the memory left is read on a worker: the read
// answers its failure (no data, an error) on the main queue, rather than
// the refused memory ending the process. A child bounded a little above
// what it holds once the workers have started.
TEST_F(PhotosTest, ReadingAPictureLargerThanTheMemoryLeftAnswersAnError) {
  if (!kAddressSpaceCanBeBounded) GTEST_SKIP() << "no address-space bound under AddressSanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fs::create_directories(pictures);
  {
    std::ofstream(pictures / "small.png", std::ios::binary) << "not a picture";
    std::ofstream huge(pictures / "huge.png", std::ios::binary);
    huge << "\x89PNG\r\n\x1a\n";
  }
  fs::resize_file(pictures / "huge.png", uintmax_t(256) << 20);  // sparse: no disk taken
  EXPECT_EXIT(
      ([&] {
        auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({"Pictures/small.png", "Pictures/huge.png"});
        if (assets.size() != 2) _exit(10);
        PHImageRequestOptions options;
        options.synchronous = false;
        int calls = 0;
        NSData data{1};
        bool error = false;
        auto request = [&](const std::shared_ptr<PHAsset>& asset) {
          PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
              asset, options, [&](const NSData& d, const std::string&, CGImagePropertyOrientation, const Value& info) {
                ++calls;
                data = d;
                error = info.objectForKey(PHImageErrorKey) != nullptr;
              });
          Clock::runUntilIdle();
        };
        request(assets[0]);  // the workers started
        if (calls != 1) _exit(11);
        if (!BoundAddressSpaceTo(32)) _exit(12);
        request(assets[1]);
        _exit(calls == 2 && data.empty() && error ? 0 : 13);
      }()),
      ::testing::ExitedWithCode(0), "");
}
