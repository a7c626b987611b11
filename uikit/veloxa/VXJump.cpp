/*
 * Opens URLs outside the app and reports success or failure. jumpSystem and jumpApp supply text,
 * jumpText parses it and Veloxa::jump opens it on the main queue; an empty completion is skipped.
 * The remaining functions turn the enums into strings and back.
 */
#include "uikit/veloxa/Veloxa.h"

#include "platform/ui/UIApplication.h"

std::string VXJumpAppType_rawValue(VXJumpAppType type) {
  switch (type) {
    case VXJumpAppType::wechat: return "weixin://";
    case VXJumpAppType::qq: return "mqq://";
    case VXJumpAppType::phone: return "mobilephone://";
  }
  return "";
}

// Compares with the rawValue strings exactly, so "mqq" without "://" matches nothing. A new
// enumerator must be added to this list as well.
std::optional<VXJumpAppType> VXJumpAppType_init(const std::string& rawValue) {
  for (auto t : {VXJumpAppType::wechat, VXJumpAppType::qq, VXJumpAppType::phone})
    if (VXJumpAppType_rawValue(t) == rawValue) return t;
  return std::nullopt;
}

std::string VXJumpStatus_rawValue(VXJumpStatus status) { return status == VXJumpStatus::success ? "success" : "fail"; }

std::optional<VXJumpStatus> VXJumpStatus_init(const std::string& rawValue) {
  if (rawValue == "success") return VXJumpStatus::success;
  if (rawValue == "fail") return VXJumpStatus::fail;
  return std::nullopt;
}

std::optional<VXJumpStatus> VXJumpStatus_init(const std::optional<std::string>& string) {
  return string ? VXJumpStatus_init(*string) : std::nullopt;
}

void Veloxa::jump(const NSURL& url, std::function<void(VXJumpStatus)> completionHandler) {
  // Copied out first, because the block runs later, when the caller's url may be gone.
  const std::string text = url.absoluteString();
  dispatch_async(dispatch_get_main_queue(), [text, completionHandler] {
    UIApplication::sharedApplication()->openURL(text, [completionHandler](bool opened) {
      if (completionHandler) completionHandler(opened ? VXJumpStatus::success : VXJumpStatus::fail);
    });
  });
}

namespace {
void jumpText(const std::string& text, const std::function<void(VXJumpStatus)>& completionHandler) {
  auto url = NSURL::URLWithString(text);
  if (!url) {
    // Called directly, before jumpText returns and on the caller's thread, unlike results that
    // come through Veloxa::jump.
    if (completionHandler) completionHandler(VXJumpStatus::fail);
    return;
  }
  Veloxa::jump(*url, completionHandler);
}
}  // namespace

void Veloxa::jumpSystem(std::function<void(VXJumpStatus)> completionHandler) {
  jumpText(UIApplicationOpenSettingsURLString, completionHandler);
}

void Veloxa::jumpApp(VXJumpAppType type, std::function<void(VXJumpStatus)> completionHandler) {
  jumpText(VXJumpAppType_rawValue(type), completionHandler);
}
