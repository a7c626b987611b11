// The share sheet: an action sheet whose message sums up the items,
// offering what can be done with them here, plus cancel.
//
//   auto share = std::make_shared<UIActivityViewController>(
//       std::vector<UIActivityItem>{image, std::string("使用…"), *NSURL::URLWithString("https://…")});
//   share->setCompletionWithItemsHandler([](const std::string& type, bool completed, const std::string& error) {});
//   screen->presentViewController(share, true, [] { /* the sheet is up */ });
//
// "保存到文件夹" writes every image as a PNG (orientation applied) named
// "Kalmora-<n>.png", and the texts and addresses, one a line, as
// "Kalmora-<n>.txt", into the save folder: the user's pictures folder
// unless set. Names are made here and never overwrite a file; a failed save
// removes what it wrote. "拷贝" puts the first text or address on the
// clipboard, or the first image when there is none. The handler runs once,
// after the sheet is gone: the activity's type and whether it completed
// (an empty type and false for cancel, also by a tap on the backdrop), with
// an error text when the activity failed. A failed activity also shows the
// toast "抱歉出错了，请重试" on the screen the sheet was presented from.
//
// Application activities are accepted and not shown.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertController.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using UIActivityItem = std::variant<std::shared_ptr<UIImage>, std::string, NSURL>;

inline const std::string UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline const std::string UIActivityTypeSaveToFolder = "org.kalmora.activity.SaveToFolder";

class UIActivity {
 public:
  virtual ~UIActivity() = default;
};

class UIActivityViewController : public UIAlertController {
 public:
  using CompletionHandler = std::function<void(const std::string& activityType, bool completed, const std::string& error)>;
  explicit UIActivityViewController(std::vector<UIActivityItem> activityItems,
                                    std::vector<std::shared_ptr<UIActivity>> applicationActivities = {});
  const std::vector<UIActivityItem>& activityItems() const { return items_; }
  void setCompletionWithItemsHandler(CompletionHandler h) { completion_ = std::move(h); }
  const std::string& saveFolder() const { return saveFolder_; }
  void setSaveFolder(const std::string& folder) { saveFolder_ = folder; }

  // The actions behind the buttons, for callers without a finger; each
  // dismisses the sheet. Files written by the last save, in item order.
  void saveToFolder();
  void copyToPasteboard();
  void cancel();
  const std::vector<std::string>& savedFiles() const { return saved_; }

 private:
  void viewWillAppear(bool animated) override;
  void finish(const std::string& type, bool completed, const std::string& error);
  std::vector<UIActivityItem> items_;
  std::vector<std::shared_ptr<UIActivity>> activities_;
  CompletionHandler completion_;
  std::string saveFolder_;
  std::vector<std::string> saved_;
  bool done_ = false;
  std::weak_ptr<UIView> returnsTo_;  // the presenter's view, told of a failure
};
