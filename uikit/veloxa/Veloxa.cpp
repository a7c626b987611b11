/*
 * Supplies screen measures, app and device facts and the top-most screen, and publishes them as
 * class methods in the object runtime. Screen bounds and the semaphore sit in one process-wide
 * Stored behind a mutex, so the first read fixes them until resetForTests(). The scaling functions
 * divide by way of those kept bounds, while the bar and bottom heights ask isX() afresh. The
 * constant at the end of the file runs objcClass() during static initialisation, which registers
 * the class without any caller.
 */
#include "uikit/veloxa/Veloxa.h"

#include "uikit/veloxa/VXNavigationController.h"
#include "uikit/veloxa/VXToastConfigure.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

#include <cstdlib>
#include <mutex>

namespace {

// The four values kept for the life of the process (until a test resets them).
struct Stored {
  // Guards the three fields below. It is separate from `lock`, which is handed out to callers and
  // may be held for long.
  std::mutex m;
  dispatch_semaphore_t lock;
  bool screenRead = false;
  CGRect bounds;
};

// Allocated once and never deleted, so it can be used from other files' static initialisers and
// still exists while static objects are destroyed at exit.
Stored& stored() {
  static Stored* s = new Stored;
  return *s;
}

// Returns a copy made under the mutex. The mutex is not recursive, so nothing called while it is
// held may come back to w(), h(), bounds() or lock().
CGRect screenBounds() {
  Stored& s = stored();
  std::lock_guard<std::mutex> guard(s.m);
  if (!s.screenRead) {
    s.bounds = UIScreen::mainScreen()->bounds();
    s.screenRead = true;
  }
  return s.bounds;
}

// A value of another type is not converted: a CFBundleVersion stored as the number 7 makes build()
// return "1", not "7".
std::string infoText(const Value& v, const std::string& fallback) { return v.isString() ? v.string() : fallback; }

}  // namespace

// Check and creation share one mutex hold, so two threads making the first call get the same
// semaphore. With two semaphores they would not exclude each other.
dispatch_semaphore_t Veloxa::lock() {
  Stored& s = stored();
  std::lock_guard<std::mutex> guard(s.m);
  if (!s.lock) s.lock = dispatch_semaphore_create(1);
  return s.lock;
}

CGFloat Veloxa::w() { return screenBounds().size.width; }
CGFloat Veloxa::h() { return screenBounds().size.height; }
CGRect Veloxa::bounds() { return screenBounds(); }

// Call this only while no one holds the semaphore: a later lock() creates a new one, which does
// not wait for holders of the old. The stale bounds may stay, since screenRead decides whether
// they are used.
void Veloxa::resetForTests() {
  Stored& s = stored();
  std::lock_guard<std::mutex> guard(s.m);
  s.lock = nullptr;
  s.screenRead = false;
}

std::string Veloxa::displayName() {
  const Value* v = NSBundle::mainBundle()->infoDictionary().objectForKey("CFBundleName");
  return v ? infoText(*v, "Veloxa") : "Veloxa";
}

std::string Veloxa::bundleID() {
  const std::string id = NSBundle::mainBundle()->bundleIdentifier();
  return id.empty() ? "org.kalmora.veloxa" : id;
}

std::string Veloxa::build() {
  return infoText(NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion"), "1");
}

std::string Veloxa::versionS() {
  return infoText(NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString"), "");
}

std::string Veloxa::deviceName() { return UIDevice::currentDevice()->localizedModel(); }
UIDeviceOrientation Veloxa::deviceOrientation() { return UIDevice::currentDevice()->orientation(); }
std::string Veloxa::systemVersion() { return UIDevice::currentDevice()->systemVersion(); }

std::shared_ptr<UIWindow> Veloxa::keyWindow() { return UIApplication::sharedApplication()->keyWindow(); }

// Without a delegate or its window the answer is false, so heights asked for that early take the
// values for a screen without a bottom inset.
bool Veloxa::isX() {
  auto delegate = UIApplication::sharedApplication()->delegate();
  if (!delegate || !delegate->window) return false;
  return delegate->window->safeAreaInsets().bottom > 0;
}

// A fixed 34, not the inset itself; isX() only decides whether there is one.
CGFloat Veloxa::safeBottomHeight() { return isX() ? 34 : 0; }

CGFloat Veloxa::statusBarHeight() {
  const CGFloat height = UIApplication::sharedApplication()->statusBarFrame().size.height;
  // The comparison is strict: a reported 20 is returned as it is, while 0 or 10 is replaced.
  if (height < 20) return isX() ? 44 : 20;
  return height;
}

CGFloat Veloxa::statusWithNavBarHeight() { return statusBarHeight() + kNavBarHeight; }

// `fit` is the design's full width and must not be zero. On a 414-point-wide screen, scaleW(12,
// 375) is 414 / 375 * 12 = 13.248.
CGFloat Veloxa::scaleW(CGFloat value, CGFloat fit) { return w() / fit * value; }
CGFloat Veloxa::scaleH(CGFloat value, CGFloat fit) { return h() / fit * value; }
CGFloat Veloxa::scale(CGFloat value) { return w() / kDesignWidth * value; }

// Each step unwraps one layer and recurses: a tab bar holding a navigation controller that shows
// A, with B presented over A, ends at B. A container with nothing to show gives null, not the
// container.
std::shared_ptr<UIViewController> Veloxa::topVC(const std::shared_ptr<UIViewController>& vc) {
  if (!vc) return nullptr;
  if (auto nav = std::dynamic_pointer_cast<UINavigationController>(vc)) return topVC(nav->visibleViewController());
  if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(vc)) return topVC(tabs->selectedViewController());
  if (auto presented = vc->presentedViewController()) return topVC(presented);
  return vc;
}

std::shared_ptr<UIViewController> Veloxa::topVC() {
  auto app = UIApplication::sharedApplication();
  auto window = app->keyWindow();
  // The key window can be one above the normal level, such as an alert's, whose root is not the
  // app's own screen.
  if (!window || window->windowLevel() != UIWindowLevelNormal) {
    // When no window is at the normal level, the key window found above stays in use, if there was
    // one.
    for (auto& w : app->windows())
      if (w->windowLevel() == UIWindowLevelNormal) {
        window = w;
        break;
      }
  }
  return window ? topVC(window->rootViewController()) : nullptr;
}

std::shared_ptr<UINavigationController> Veloxa::topNavVC() {
  auto top = topVC();
  if (!top) return nullptr;
  if (auto nav = top->navigationController()) return nav;
  // Nothing here keeps the new controller, so the caller has to hold the returned pointer.
  return std::make_shared<VXNavigationController>(top);
}

void Veloxa::toast(const std::string& message) {
  if (auto window = keyWindow()) UIView_toast(window.get(), message, 1.0);
}

// The null object accepts the notification from any sender. The observer token is dropped, so a
// caller cannot unregister its handler, and whatever the handler captures stays alive with it.
void Veloxa::didTakeScreenShot(std::function<void(const NSNotification&)> handler) {
  NSNotificationCenter::defaultCenter()->addObserverForName(UIApplicationUserDidTakeScreenshotNotification, nullptr,
                                                            dispatch_get_main_queue(), std::move(handler));
}

// _Exit runs no static destructors and no atexit handlers, so anything that must be saved has to
// be written before this call.
void Veloxa::exitApp() { std::_Exit(0); }

void Veloxa::log(const std::vector<std::string>& items, const std::string& separator, const std::string& terminator,
                 const char* file, int line, const char* method) {
  (void)items, (void)separator, (void)terminator, (void)file, (void)line, (void)method;
}

namespace {
// Reads a missing argument as 0 instead of indexing past the end of the list.
double number(const NSArray& args, size_t i) { return i < args.size() ? args[i].doubleValue() : 0; }
}  // namespace

Class Veloxa::objcClass() {
  static Class cls = [] {
    using A = const NSArray&;
    // The second string is an Objective-C type encoding: "d32@0:8d16d24" is a double result, 32
    // bytes of arguments, self at 0, the selector at 8 and two doubles at 16 and 24. The handlers
    // receive only what follows the selector, so a[0] is the first real argument. A changed
    // signature needs its encoding changed too.
    ClassBuilder<Veloxa> b("Veloxa", NSObject_class());
    b.classMethod("lock", "@16@0:8", [](A) { return Value(); })  // a semaphore is no object of the table
        .classMethod("w", "d16@0:8", [](A) { return Value(Veloxa::w()); })
        .classMethod("h", "d16@0:8", [](A) { return Value(Veloxa::h()); })
        .classMethod("bounds", "@16@0:8", [](A) { return Value(NSStringFromCGRect(Veloxa::bounds())); })
        .classMethod("displayName", "@16@0:8", [](A) { return Value(Veloxa::displayName()); })
        .classMethod("bundleID", "@16@0:8", [](A) { return Value(Veloxa::bundleID()); })
        .classMethod("build", "@16@0:8", [](A) { return Value(Veloxa::build()); })
        .classMethod("versionS", "@16@0:8", [](A) { return Value(Veloxa::versionS()); })
        .classMethod("deviceName", "@16@0:8", [](A) { return Value(Veloxa::deviceName()); })
        .classMethod("deviceOrientation", "q16@0:8", [](A) { return Value(long(Veloxa::deviceOrientation())); })
        .classMethod("keyWindow", "@16@0:8", [](A) { return Value(Veloxa::keyWindow()); })
        .classMethod("systemVersion", "@16@0:8", [](A) { return Value(Veloxa::systemVersion()); })
        .classMethod("isX", "B16@0:8", [](A) { return Value(Veloxa::isX()); })
        .classMethod("safeBottomHeight", "d16@0:8", [](A) { return Value(Veloxa::safeBottomHeight()); })
        .classMethod("statusBarHeight", "d16@0:8", [](A) { return Value(Veloxa::statusBarHeight()); })
        .classMethod("navBarHeight", "d16@0:8", [](A) { return Value(Veloxa::navBarHeight()); })
        .classMethod("statusWithNavBarHeight", "d16@0:8", [](A) { return Value(Veloxa::statusWithNavBarHeight()); })
        .classMethod("scaleW:fit:", "d32@0:8d16d24", [](A a) { return Value(Veloxa::scaleW(number(a, 0), number(a, 1))); })
        .classMethod("scaleH:fit:", "d32@0:8d16d24", [](A a) { return Value(Veloxa::scaleH(number(a, 0), number(a, 1))); })
        .classMethod("scale:", "d24@0:8d16", [](A a) { return Value(Veloxa::scale(number(a, 0))); })
        .classMethod("topVC:", "@24@0:8@16",
                     [](A a) { return Value(Veloxa::topVC(a.empty() ? nullptr : a[0].objectAs<UIViewController>())); })
        .classMethod("topNavVC", "@16@0:8", [](A) { return Value(Veloxa::topNavVC()); })
        .classMethod("topVC", "@16@0:8", [](A) { return Value(Veloxa::topVC()); })
        .classMethod("toastWithMessage:", "v24@0:8@16", [](A a) {
          if (!a.empty()) Veloxa::toast(a[0].stringValue());
          return Value();
        })
        .classMethod("exitApp", "v16@0:8", [](A) -> Value { Veloxa::exitApp(); });
    return b.registerClass();
  }();
  return cls;
}

namespace {
// Known by name from the start.
const Class kVeloxaClass = Veloxa::objcClass();
}  // namespace
