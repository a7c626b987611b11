// The photo library: a folder of pictures with an index of identifiers.
//
//   PHPhotoLibrary::sharedPhotoLibrary()->performChanges(
//       [&] { id = PHAssetChangeRequest::creationRequestForAssetFromImageAtFileURL(url)
//                      ->placeholderForCreatedAsset()->localIdentifier(); },
//       [](bool ok, const std::string& error) { ... });          // on the main queue
//   auto assets = PHAsset::fetchAssetsWithLocalIdentifiers({id});
//   PHImageManager::defaultManager()->requestImageDataForAsset(assets[0], handler);
//
// Files are copied into $XDG_PICTURES_DIR/Kalmora (else ~/Pictures/Kalmora);
// "index.json" there maps identifiers to file names. Restricted and denied
// statuses refuse changes without writing; not determined counts as granted
// (no prompt here) and becomes authorised. Tests set the status.
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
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
  // The library folder.
  static std::string libraryFolder();

  // Runs the block, then copies each requested file in; the completion
  // (success, error text) comes on the main queue. Any failing copy fails
  // the whole change and nothing of it stays.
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

 private:
  std::string id_, path_;
};

class PHImageManager {
 public:
  static std::shared_ptr<PHImageManager> defaultManager();
  // data (empty when unreadable), a type identifier ("public.png", "public.jpeg"), the orientation.
  using DataHandler = std::function<void(const NSData&, const std::string&, UIImageOrientation)>;
  void requestImageDataForAsset(const std::shared_ptr<PHAsset>& asset, const DataHandler& handler);
};
