// The photo library: a folder of pictures with an index of identifiers.
//
//   PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
//       [&] { id = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url)
//                      ->placeholderForCreatedAsset()->localIdentifier(); },
//       [](bool ok, const std::string& error) { ... });          // on the main queue
//   auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({id});
//   PHImageManager::defaultManager()->requestImageDataForAsset(assets[0], handler);
//   auto all = PHAsset::fetchImageAssets();             // what a picker shows, newest first
//   PHImageManager::defaultManager()->requestImageDataAndOrientationForAsset(
//       all[0], options, [](const NSData& d, const std::string& uti, CGImagePropertyOrientation o, const Value& info) {});
//
// The user's pictures are $XDG_PICTURES_DIR (else ~/Pictures). Saved files
// are copied into its Kalmora folder; "index.json" there maps identifiers to
// file names; a change holds a lock on that folder, so copies of the app
// saving at once each get a name and an identifier of their own. Restricted
// and denied statuses refuse changes without writing;
// not determined counts as granted (no prompt here) and becomes authorised.
// Tests set the status.
//
// The library as a picker sees it is the images (PNG, JPEG, GIF, BMP) at the
// top of the pictures folder and in the Kalmora folder; other subfolders are
// not searched. A saved file keeps its index identifier; any other picture
// is named "Pictures/<path inside the pictures folder>", and such an
// identifier never resolves outside that folder.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum PHAuthorizationStatus {
  PHAuthorizationStatusNotDetermined = 0,
  PHAuthorizationStatusRestricted = 1,
  PHAuthorizationStatusDenied = 2,
  PHAuthorizationStatusAuthorized = 3,
  PHAuthorizationStatusLimited = 4,
};

class PHObjectPlaceholder {
 public:
  explicit PHObjectPlaceholder(std::string id) : id_(std::move(id)) {}
  const std::string& localIdentifier() const { return id_; }

 private:
  std::string id_;
};

class PHAssetChangeRequest {
 public:
  // Only inside a performChanges block; nil elsewhere or for a non-file URL.
  static std::shared_ptr<PHAssetChangeRequest> creationRequestForAssetFromImageAtFileURL(const NSURL& url);
  std::shared_ptr<PHObjectPlaceholder> placeholderForCreatedAsset() const { return placeholder_; }

 private:
  friend class PHPhotoLibrary;
  std::string source_;
  std::shared_ptr<PHObjectPlaceholder> placeholder_;
};

class PHPhotoLibrary {
 public:
  static std::shared_ptr<PHPhotoLibrary> sharedPhotoLibrary();
  static PHAuthorizationStatus authorizationStatus();
  static void requestAuthorization(const std::function<void(PHAuthorizationStatus)>& handler);
  static void setAuthorizationStatusForTests(PHAuthorizationStatus s);
  // The user's pictures folder (XDG_PICTURES_DIR, else <home>/Pictures with
  // the account's home when HOME is unset), and the library folder inside it.
  static std::string picturesFolder();
  static std::string libraryFolder();

  // Runs the block, then copies each requested file in, on the calling
  // thread (any thread); the completion (success, error text) comes on the
  // main queue. Any failing copy (or a
  // file that is no image) fails the whole change and nothing of it stays;
  // a damaged index is kept and fails every change.
  void performChanges(const std::function<void()>& changes,
                      const std::function<void(bool, const std::string&)>& completion);
};

class PHAsset {
 public:
  const std::string& localIdentifier() const { return id_; }
  // The file in the library folder.
  const std::string& filePath() const { return path_; }
  // Unknown identifiers are left out.
  static std::vector<std::shared_ptr<PHAsset>> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids);
  // Every picture of the library, newest (last modified) first; files are
  // picked by their extension and not opened.
  static std::vector<std::shared_ptr<PHAsset>> fetchImageAssets();
  // Seconds since 1970 of the file's last change.
  double modificationTime() const { return modified_; }

 private:
  std::string id_, path_;
  double modified_ = 0;
};

struct PHImageRequestOptions {
  // Accepted; every picture here is local, so nothing is downloaded.
  bool networkAccessAllowed = false;
  // The handler runs inside the call instead of later on the main queue.
  bool synchronous = false;
};

// Keys of the info dictionary: "PHImageErrorKey" (text) when the data is missing or not an image.
inline constexpr const char* PHImageErrorKey = "PHImageErrorKey";

class PHImageManager {
 public:
  static std::shared_ptr<PHImageManager> defaultManager();
  // data (empty when unreadable), a type identifier ("public.png", "public.jpeg"), the orientation.
  using DataHandler = std::function<void(const NSData&, const std::string&, UIImageOrientation)>;
  void requestImageDataForAsset(const std::shared_ptr<PHAsset>& asset, const DataHandler& handler);
  // The same with the EXIF orientation and an info dictionary. The file is
  // read on a worker queue and the handler runs on the main queue, unless
  // the options ask for a synchronous answer.
  using DataAndOrientationHandler =
      std::function<void(const NSData&, const std::string&, CGImagePropertyOrientation, const Value&)>;
  void requestImageDataAndOrientationForAsset(const std::shared_ptr<PHAsset>& asset,
                                              const PHImageRequestOptions& options,
                                              const DataAndOrientationHandler& handler);
};
