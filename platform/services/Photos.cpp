#include "platform/services/Photos.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FolderLock.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Read by changes made on a worker while the main thread may set it.
std::atomic<PHAuthorizationStatus>& statusSlot() {
  static std::atomic<PHAuthorizationStatus> s{PHAuthorizationStatusNotDetermined};
  return s;
}
// Not determined counts as granted and becomes authorised.
void grantUndetermined() {
  auto undetermined = PHAuthorizationStatusNotDetermined;
  statusSlot().compare_exchange_strong(undetermined, PHAuthorizationStatusAuthorized);
}
// Requests made by the change block running on this thread.
std::vector<std::shared_ptr<PHAssetChangeRequest>>*& pendingSlot() {
  static thread_local std::vector<std::shared_ptr<PHAssetChangeRequest>>* p = nullptr;
  return p;
}

std::string newIdentifier() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const char* hex = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += hex[rng() % 16];
  }
  return s + "/L0/001";
}

fs::path indexPath() { return fs::path(PHPhotoLibrary::libraryFolder()) / "index.json"; }

// Empty when there is an index that cannot be read or is damaged.
std::optional<nlohmann::json> readIndexFile() {
  std::error_code ec;
  if (!fs::exists(indexPath(), ec) && !ec) return nlohmann::json::object();
  std::ifstream in(indexPath());
  if (!in) return std::nullopt;
  auto j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  return j;
}

nlohmann::json readIndex() { return readIndexFile().value_or(nlohmann::json::object()); }

// Written whole or not at all: a disk that fills up as the file is closed
// must not leave a cut-off index in place of the old one.
bool writeIndex(const nlohmann::json& j) { return NSString_writeToFile(j.dump(2), indexPath().string(), true); }


void finish(const std::function<void(bool, const std::string&)>& completion, bool ok, std::string error) {
  if (!completion) return;
  dispatch_async(dispatch_get_main_queue(), [completion, ok, error] { completion(ok, error); });
}
}  // namespace

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::sharedPhotoLibrary() {
  // Never destroyed: a save on its queue asks for it, and may do so as the process exits.
  static const auto* lib = new std::shared_ptr<PHPhotoLibrary>(std::make_shared<PHPhotoLibrary>());
  return *lib;
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() { return statusSlot(); }
void PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatus s) { statusSlot() = s; }

void PHPhotoLibrary::requestAuthorization(const std::function<void(PHAuthorizationStatus)>& handler) {
  grantUndetermined();
  const PHAuthorizationStatus s = statusSlot();
  if (handler) dispatch_async(dispatch_get_main_queue(), [handler, s] { handler(s); });
}

std::string PHPhotoLibrary::picturesFolder() {
  const char* pics = std::getenv("XDG_PICTURES_DIR");
  if (pics && *pics) return pics;
  // Without HOME, the account's own home: pictures saved under the working
  // folder would be missing from the album whenever the app starts elsewhere.
  const std::string home = Sandbox_accountHome();
  return (fs::path(home) / "Pictures").string();
}

std::string PHPhotoLibrary::libraryFolder() { return (fs::path(picturesFolder()) / "Kalmora").string(); }

std::shared_ptr<PHAssetChangeRequest> PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(const NSURL& url) {
  auto* pending = pendingSlot();
  if (!pending || !url.isFileURL()) return nullptr;
  auto r = std::make_shared<PHAssetChangeRequest>();
  r->source_ = url.path();
  r->placeholder_ = std::make_shared<PHObjectPlaceholder>(newIdentifier());
  pending->push_back(r);
  return r;
}

void PHPhotoLibrary::performChanges(const std::function<void()>& changes,
                                    const std::function<void(bool, const std::string&)>& completion) {
  const PHAuthorizationStatus s = statusSlot();
  if (s == PHAuthorizationStatusRestricted || s == PHAuthorizationStatusDenied)
    return finish(completion, false, "access to the photo library is denied");
  grantUndetermined();
  // Short of memory (a large picture read for its copy, the index written
  // out) the change fails whole: no copy without its index entry stays.
  std::vector<fs::path> written;
  auto undo = [&written] {
    std::error_code ec;
    for (auto& p : written) fs::remove(p, ec);
  };
  auto change = [&] {
    std::vector<std::shared_ptr<PHAssetChangeRequest>> requests;
    pendingSlot() = &requests;
    if (changes) changes();
    pendingSlot() = nullptr;

    std::error_code ec;
    const fs::path folder = libraryFolder();
    fs::create_directories(folder, ec);
    if (ec) return finish(completion, false, "cannot make the library folder " + folder.string());
    // Held from the read of the index to its write, while the copies take
    // their names: another copy of the app (or another app home on the same
    // pictures folder) saving at the same time would otherwise pick the same
    // free name, or write an index without this save's identifiers.
    const FolderLock lock(folder.string());
    // The folder is the app's own: copies and indexes a kill cut off go.
    NSData_removeStaleTemporaryFiles(folder.string());
    // A damaged index is kept: writing a new one would lose every identifier it holds.
    auto stored = readIndexFile();
    if (!stored) return finish(completion, false, "the library index " + indexPath().string() + " is damaged");
    auto index = std::move(*stored);
    written.reserve(requests.size());  // a copy made is always undone
    for (auto& r : requests) {
      const fs::path src = r->source_;
      if (!fs::is_regular_file(src, ec)) {
        undo();
        return finish(completion, false, "no file at " + src.string());
      }
      if (!CGImageSourceCreateWithURL(src.string())) {
        undo();
        return finish(completion, false, "not an image: " + src.string());
      }
      // A free name in the folder, keeping the extension.
      std::string stem = src.stem().string(), ext = src.extension().string();
      fs::path dst = folder / src.filename();
      for (int n = 1; fs::exists(dst, ec); ++n) dst = folder / (stem + "-" + std::to_string(n) + ext);
      // The album lists every picture file of the folder, so the copy takes
      // its name only once whole: a process killed part way leaves a
      // temporary file the album skips, never a cut-off picture.
      // Listed before it is written: listing copies the path, which can be
      // refused too, and a copy made must never miss the undo.
      written.push_back(dst);
      const auto data = NSData_dataWithContentsOfFile(src.string());
      if (!data || !NSData_writeToFile(*data, dst.string(), true)) {
        undo();
        return finish(completion, false, "cannot copy " + src.string());
      }
      index[r->placeholder_->localIdentifier()] = dst.filename().string();
    }
    if (!requests.empty() && !writeIndex(index)) {
      undo();
      return finish(completion, false, "cannot write the library index");
    }
    written.clear();  // indexed now: kept whatever follows
    finish(completion, true, "");
  };
  try {
    change();
  } catch (const std::bad_alloc&) {
    pendingSlot() = nullptr;
    undo();
    finish(completion, false, "out of memory");
  }
}

namespace {
constexpr const char* kPicturesPrefix = "Pictures/";

double modificationTimeOf(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return 0;
  // file_clock and system_clock differ by a constant offset.
  const auto sys = t - fs::file_time_type::clock::now() + std::chrono::system_clock::now();
  return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

bool isPictureFile(const fs::path& p) {
  const std::string name = p.filename().string();
  if (name.empty() || name[0] == '.') return false;
  const std::string ext = NSString_lowercaseString(p.extension().string());
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif" && ext != ".bmp") return false;
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A "Pictures/…" identifier to its file, only when it stays inside the folder.
std::optional<fs::path> picturesPathFor(const std::string& id) {
  if (id.rfind(kPicturesPrefix, 0) != 0) return std::nullopt;
  const fs::path rel(id.substr(std::string(kPicturesPrefix).size()));
  if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return std::nullopt;
  for (auto& part : rel)
    if (part == ".." || part == "." || part.empty()) return std::nullopt;
  const fs::path p = fs::path(PHPhotoLibrary::picturesFolder()) / rel;
  if (!isPictureFile(p)) return std::nullopt;
  return p;
}
}  // namespace

std::vector<std::shared_ptr<PHAsset>> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<PHAsset>> out;
  const auto index = readIndex();
  for (auto& id : ids) {
    fs::path p;
    if (auto it = index.find(id); it != index.end() && it->is_string()) {
      // Index entries are plain names in the library folder.
      const fs::path name(it->get<std::string>());
      if (name.filename() != name || name == "." || name == "..") continue;
      p = fs::path(PHPhotoLibrary::libraryFolder()) / name;
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
    } else if (auto q = picturesPathFor(id)) {
      p = *q;
    } else {
      continue;
    }
    auto a = std::make_shared<PHAsset>();
    a->id_ = id;
    a->path_ = p.string();
    a->modified_ = modificationTimeOf(p);
    out.push_back(a);
  }
  return out;
}

std::vector<std::shared_ptr<PHAsset>> PHAsset::fetchImageAssets() {
  std::vector<std::shared_ptr<PHAsset>> out;
  std::map<std::string, std::string> idOfName;  // library file name → identifier
  const auto index = readIndex();
  for (auto it = index.begin(); it != index.end(); ++it)
    if (it->is_string()) idOfName.emplace(it->get<std::string>(), it.key());
  auto add = [&](const fs::path& p, std::string id) {
    auto a = std::make_shared<PHAsset>();
    a->id_ = std::move(id);
    a->path_ = p.string();
    a->modified_ = modificationTimeOf(p);
    out.push_back(a);
  };
  const fs::path pictures = PHPhotoLibrary::picturesFolder(), library = PHPhotoLibrary::libraryFolder();
  std::error_code ec;
  for (auto it = fs::directory_iterator(pictures, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (isPictureFile(it->path())) add(it->path(), kPicturesPrefix + it->path().filename().string());
  for (auto it = fs::directory_iterator(library, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!isPictureFile(it->path())) continue;
    const std::string name = it->path().filename().string();
    auto known = idOfName.find(name);
    add(it->path(), known != idOfName.end() ? known->second : kPicturesPrefix + ("Kalmora/" + name));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a->modified_ != b->modified_) return a->modified_ > b->modified_;
    return a->path_ < b->path_;
  });
  return out;
}

std::shared_ptr<PHImageManager> PHImageManager::defaultManager() {
  static auto m = std::make_shared<PHImageManager>();
  return m;
}

void PHImageManager::requestImageDataForAsset(const std::shared_ptr<PHAsset>& asset, const DataHandler& handler) {
  if (!handler) return;
  NSData data;
  std::string uti;
  UIImageOrientation orientation = UIImageOrientationUp;
  if (asset) {
    if (auto d = NSData_dataWithContentsOfFile(asset->filePath())) data = *d;
    if (auto img = UIImage::imageWithData(data)) orientation = img->imageOrientation();
    else data.clear();
    std::string ext = fs::path(asset->filePath()).extension().string();
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    uti = ext == ".png" ? "public.png" : (ext == ".jpg" || ext == ".jpeg") ? "public.jpeg" : "public.data";
  }
  handler(data, uti, orientation);
}

void PHImageManager::requestImageDataAndOrientationForAsset(const std::shared_ptr<PHAsset>& asset,
                                                            const PHImageRequestOptions& options,
                                                            const DataAndOrientationHandler& handler) {
  if (!handler) return;
  auto answer = [asset, handler, sync = options.synchronous] {
    NSData data;
    std::string uti, error;
    CGImagePropertyOrientation orientation = kCGImagePropertyOrientationUp;
    if (!asset) {
      error = "no asset";
    } else {
      // A file larger than the memory left cannot be read: that is the read's
      // failure, not an exception ending the app from the worker.
      std::optional<NSData> d;
      try {
        d = NSData_dataWithContentsOfFile(asset->filePath());
      } catch (const std::bad_alloc&) {
        d.reset();
      }
      if (!d) {
        error = "cannot read " + asset->filePath();
      } else if (auto source = CGImageSourceCreateWithData(*d)) {
        // The header gives the type and orientation; the pixels are not decoded.
        uti = CGImageSourceGetType(source);
        orientation = source->orientation;
        data = std::move(*d);
      } else {
        error = "not an image: " + asset->filePath();
      }
    }
    Value info = Value::Dictionary{};
    if (!error.empty()) info[PHImageErrorKey] = error;
    if (sync) return handler(data, uti, orientation, info);
    dispatch_async(dispatch_get_main_queue(),
                   [handler, data = std::move(data), uti, orientation, info] { handler(data, uti, orientation, info); });
  };
  if (options.synchronous) answer();
  else dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), answer);
}
