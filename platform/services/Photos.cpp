#include "platform/services/Photos.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {
PHAuthorizationStatus& statusSlot() {
  static PHAuthorizationStatus s = PHAuthorizationStatusNotDetermined;
  return s;
}
// Requests made by the running change block.
std::vector<std::shared_ptr<PHAssetChangeRequest>>*& pendingSlot() {
  static std::vector<std::shared_ptr<PHAssetChangeRequest>>* p = nullptr;
  return p;
}

std::string newIdentifier() {
  static std::mt19937_64 rng{std::random_device{}()};
  const char* hex = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += hex[rng() % 16];
  }
  return s + "/L0/001";
}

fs::path indexPath() { return fs::path(PHPhotoLibrary::libraryFolder()) / "index.json"; }

nlohmann::json readIndex() {
  std::ifstream in(indexPath());
  if (!in) return nlohmann::json::object();
  auto j = nlohmann::json::parse(in, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

bool writeIndex(const nlohmann::json& j) {
  const fs::path p = indexPath(), tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << j.dump(2);
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}

void finish(const std::function<void(bool, const std::string&)>& completion, bool ok, std::string error) {
  if (!completion) return;
  dispatch_async(dispatch_get_main_queue(), [completion, ok, error] { completion(ok, error); });
}
}  // namespace

std::shared_ptr<PHPhotoLibrary> PHPhotoLibrary::sharedPhotoLibrary() {
  static auto lib = std::make_shared<PHPhotoLibrary>();
  return lib;
}

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() { return statusSlot(); }
void PHPhotoLibrary::setAuthorizationStatusForTests(PHAuthorizationStatus s) { statusSlot() = s; }

void PHPhotoLibrary::requestAuthorization(const std::function<void(PHAuthorizationStatus)>& handler) {
  if (statusSlot() == PHAuthorizationStatusNotDetermined) statusSlot() = PHAuthorizationStatusAuthorized;
  const auto s = statusSlot();
  if (handler) dispatch_async(dispatch_get_main_queue(), [handler, s] { handler(s); });
}

std::string PHPhotoLibrary::libraryFolder() {
  const char* pics = std::getenv("XDG_PICTURES_DIR");
  fs::path base;
  if (pics && *pics) {
    base = pics;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / "Pictures";
  }
  return (base / "Kalmora").string();
}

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
  const auto s = statusSlot();
  if (s == PHAuthorizationStatusRestricted || s == PHAuthorizationStatusDenied)
    return finish(completion, false, "access to the photo library is denied");
  if (s == PHAuthorizationStatusNotDetermined) statusSlot() = PHAuthorizationStatusAuthorized;
  std::vector<std::shared_ptr<PHAssetChangeRequest>> requests;
  pendingSlot() = &requests;
  if (changes) changes();
  pendingSlot() = nullptr;

  std::error_code ec;
  const fs::path folder = libraryFolder();
  fs::create_directories(folder, ec);
  if (ec) return finish(completion, false, "cannot make the library folder " + folder.string());
  auto index = readIndex();
  std::vector<fs::path> written;
  auto undo = [&] {
    for (auto& p : written) fs::remove(p, ec);
  };
  for (auto& r : requests) {
    const fs::path src = r->source_;
    if (!fs::is_regular_file(src, ec)) {
      undo();
      return finish(completion, false, "no file at " + src.string());
    }
    // A free name in the folder, keeping the extension.
    std::string stem = src.stem().string(), ext = src.extension().string();
    fs::path dst = folder / src.filename();
    for (int n = 1; fs::exists(dst, ec); ++n) dst = folder / (stem + "-" + std::to_string(n) + ext);
    fs::copy_file(src, dst, ec);
    if (ec) {
      undo();
      return finish(completion, false, "cannot copy " + src.string());
    }
    written.push_back(dst);
    index[r->placeholder_->localIdentifier()] = dst.filename().string();
  }
  if (!requests.empty() && !writeIndex(index)) {
    undo();
    return finish(completion, false, "cannot write the library index");
  }
  finish(completion, true, "");
}

std::vector<std::shared_ptr<PHAsset>> PHAsset::fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<PHAsset>> out;
  const auto index = readIndex();
  for (auto& id : ids) {
    auto it = index.find(id);
    if (it == index.end() || !it->is_string()) continue;
    const fs::path p = fs::path(PHPhotoLibrary::libraryFolder()) / it->get<std::string>();
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    auto a = std::make_shared<PHAsset>();
    a->id_ = id;
    a->path_ = p.string();
    out.push_back(a);
  }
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
