// The library's namespace class: screen metrics, app facts, the top-most
// screen, toasts, app jumps, the library lock and the sandbox JSON cache.
//
//   CGFloat top = Veloxa::statusWithNavBarHeight();     // 88 under a 44-point status bar
//   CGFloat gap = Veloxa::scale(12);                     // 12 on a 375-point-wide screen
//   Veloxa::toast("已保存");                               // in the key window, 1 s
//   Veloxa::jumpApp(VXJumpAppType::wechat, [](VXJumpStatus s) { ... on the main queue ... });
//
// `lock`, `w`, `h` and `bounds` are read once and kept (they do not follow
// later screen changes; tests call resetForTests() after UIScreen::configure).
// Everything else is read afresh on every call, on the main thread.
//
//   Veloxa::setCache(Value::Dictionary{{"a", 1}}, "https://x.org/list", "home/v2");
//   Veloxa::asyncSetCache(json, url, std::nullopt, [](bool ok) { ... on the main queue ... });
//   std::optional<Value> cached = Veloxa::getCacheJsonWithURL(url, "home/v2");
//
// Cache entries are "<Caches>/VXCache[/<subPath>]/<md5 of "URL:<url> AppVersion:<version>">",
// compact JSON of one dictionary. A sub-path with a ".." level would leave the
// cache folder and is refused (no write, no read).
#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/ui/UIDevice.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class UINavigationController;
class UIViewController;
class UIWindow;

// Other apps opened by their URL schemes.
enum class VXJumpAppType { wechat, qq, phone };
std::string VXJumpAppType_rawValue(VXJumpAppType type);
std::optional<VXJumpAppType> VXJumpAppType_init(const std::string& rawValue);

enum class VXJumpStatus { success, fail };
std::string VXJumpStatus_rawValue(VXJumpStatus status);  // also its description
std::optional<VXJumpStatus> VXJumpStatus_init(const std::string& rawValue);
std::optional<VXJumpStatus> VXJumpStatus_init(const std::optional<std::string>& string);

class objc_class;

class Veloxa : public NSObject {
 public:
  // The class in the object runtime, its members published as class methods
  // of the same names ("w", "scale:", "topVC:", "toastWithMessage:" …).
  static std::shared_ptr<objc_class> objcClass();

  static constexpr CGFloat kDesignWidth = 375;
  static constexpr CGFloat kNavBarHeight = 44;

  // A counting semaphore of count 1 around every cache read and write.
  static dispatch_semaphore_t lock();
  // The main screen's size, read once.
  static CGFloat w();
  static CGFloat h();
  static CGRect bounds();
  // Tests: the next read of lock, w, h and bounds takes them anew.
  static void resetForTests();

  // "CFBundleName" when it is text, else "Veloxa".
  static std::string displayName();
  // The main bundle's identifier, else "org.kalmora.veloxa".
  static std::string bundleID();
  // "CFBundleVersion" when it is text, else "1".
  static std::string build();
  // "CFBundleShortVersionString" of the main bundle when it is text, else "".
  static std::string versionS();
  // The device's localised model name, orientation and system version.
  static std::string deviceName();
  static UIDeviceOrientation deviceOrientation();
  static std::string systemVersion();
  static std::shared_ptr<UIWindow> keyWindow();

  // The app delegate's window has a bottom safe-area inset.
  static bool isX();
  static CGFloat safeBottomHeight();
  // The status bar's height; under 20 (hidden): 44 when isX, else 20.
  static CGFloat statusBarHeight();
  static CGFloat navBarHeight() { return kNavBarHeight; }
  static CGFloat statusWithNavBarHeight();
  // Design sizes on this screen: divide first, multiply second.
  static CGFloat scaleW(CGFloat value, CGFloat fit);
  static CGFloat scaleH(CGFloat value, CGFloat fit);
  static CGFloat scale(CGFloat value);

  // The shown screen under a controller: a navigation controller's visible
  // one, a tab bar controller's selected one, what a screen presents.
  static std::shared_ptr<UIViewController> topVC(const std::shared_ptr<UIViewController>& vc);
  // The same from the key window (or the first normal-level window).
  static std::shared_ptr<UIViewController> topVC();
  // The top screen's navigation controller, or a new VXNavigationController
  // around it (not shown anywhere).
  static std::shared_ptr<UINavigationController> topNavVC();
  // A one-second toast in the middle of the key window; nothing without one.
  static void toast(const std::string& message);
  // Each call adds one more handler, for the rest of the process.
  static void didTakeScreenShot(std::function<void(const NSNotification&)> handler);
  [[noreturn]] static void exitApp();

  // Opens the URL through the system on the main queue; the completion,
  // there too, hears whether it was opened.
  static void jump(const NSURL& url, std::function<void(VXJumpStatus)> completionHandler = nullptr);
  // The app's own page of the system settings.
  static void jumpSystem(std::function<void(VXJumpStatus)> completionHandler = nullptr);
  static void jumpApp(VXJumpAppType type, std::function<void(VXJumpStatus)> completionHandler = nullptr);

  static std::string cachePath();
  // Writes the entry now; true when a dictionary was written as JSON.
  static bool setCache(const Value& value, const std::string& URL, const std::optional<std::string>& subPath);
  // setCache on the default global queue; `completed` runs on the main queue.
  static void asyncSetCache(Value jsonResponse, std::string URL, std::optional<std::string> subPath,
                            std::function<void(bool)> completed);
  // The parsed entry; nothing when missing, unreadable or not JSON.
  static std::optional<Value> getCacheJsonWithURL(const std::string& URL, const std::optional<std::string>& subPath);
  static void createBaseDirectoryAtPath(const std::string& path);
  static void addDoNotBackupAttribute(const std::string& path);

  // left + a random number from 0 to right − 1; `left` when right < 1.
  static int64_t between(int64_t left, int64_t right);
  // The library's log: writes nothing.
  static void log(const std::vector<std::string>& items, const std::string& separator = " ",
                  const std::string& terminator = "\n", const char* file = __builtin_FILE(),
                  int line = __builtin_LINE(), const char* method = __builtin_FUNCTION());
};
