/*
 * Binds properties and callbacks of objects to the current skin, so that they follow when the skin
 * changes. The free functions at the end build an identifier from target and call site and hand
 * the binding to the one ZBinderManager. A property binding observes a key path that starts at the
 * manager and leads through the skin manager to the skin; each value that arrives is sent to the
 * target's setter by name. A callback binding is called once when bound and again for each skin
 * notification. Binders whose target is gone are dropped on the next bind or skin change.
 */
#include "app/foundation/ZBinding.h"
#include "platform/foundation/NSString.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKitRuntime.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {

// The list of callback binders. It is a map key only and not observed; property binders use keys
// starting with "self.skinManager.skin.", so the two kinds do not mix.
constexpr const char* kCallbackKey = "self.normal";
const std::string kIndent(10, ' ');

// "color.main" becomes "self.skinManager.skin.color.main", a path whose first two steps are the
// keys the manager registers in its constructor.
std::string keyForSkinKeyPath(const std::string& skinKeyPath) { return "self.skinManager.skin." + skinKeyPath; }

std::string headOf(const NSObject& o) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&o));
  return "#<" + o.className() + " : id = " + address + ">\r";
}

std::string shownObject(const std::shared_ptr<NSObject>& o) { return o ? Value(o).description() : "(null)"; }

// Guards the pointer below, not the manager's own binder map.
std::mutex gBinderMutex;
std::shared_ptr<ZBinderManager> gBinderManager;

}  // namespace

// ---------------------------------------------------------------- binders

ZBinder::ZBinder(const std::shared_ptr<NSObject>& target, std::string identifier)
    : target_(target), identifier_(std::move(identifier)) {}

// The observer is merely kept here; the observation itself is made by the manager in appendBinder
// and starts at the manager.
ZKVOBinder::ZKVOBinder(const std::shared_ptr<NSObject>& target, std::string identifier, std::string tKeyPath,
                       std::shared_ptr<NSObject> observer, std::string oKeyPath, std::optional<Value> parameter)
    : ZBinder(target, std::move(identifier)),
      observer_(std::move(observer)),
      tKeyPath_(std::move(tKeyPath)),
      oKeyPath_(std::move(oKeyPath)),
      parameter_(std::move(parameter)) {}

void ZKVOBinder::observeValueForKeyPath(const std::string&, const NSKeyValueChange& change) {
  // An empty change or the null value: the path ends at nothing.
  const Value* v = change.newAs<Value>();
  // The target then keeps the value it had, for example when a new skin has no entry at this path.
  if (!v || v->isNull()) return;
  notifyTarget(*v);
}

// "backgroundColor" gives "setBackgroundColor:". Only the first letter changes, and a dotted path
// is not followed. An empty path gives an empty selector.
std::string ZKVOBinder::selectorFromKeyPath(const std::string& keyPath) const {
  if (keyPath.empty()) return "";
  std::string name = keyPath;
  // ASCII only: the C library's toupper leaves 'i' alone under tr_TR.
  name[0] = String_asciiUpper(name[0]);
  // A button's title colour is set per state, so this setter takes the state as a second argument;
  // other targets with a titleColor get the plain form.
  if (keyPath == "titleColor" && std::dynamic_pointer_cast<UIButton>(target())) return "set" + name + ":forState:";
  return "set" + name + ":";
}

void ZKVOBinder::notifyTarget(const Value& value) {
  if (value.isNull()) return;
  auto t = target();
  // Worked out on the first value and then kept, as neither the target nor its property changes
  // for a binder.
  if (sel_.empty()) sel_ = selectorFromKeyPath(tKeyPath_);
  // The strong pointer t keeps the target alive until the setter has returned. A target without
  // such a setter is passed over.
  if (!t || !NSObject_respondsToSelector(t.get(), sel_)) return;
  // A skin value of another kind than the property takes (a text or a part
  // where a colour is wanted) would be stored as none: it is passed over.
  if (objc_property_t p = class_getProperty(object_getClass(t.get()), tKeyPath_); p && !property_valueFits(p, value))
    return;
  // A second argument left out is 0: the normal state of a per-state setter.
  objc_msgSend(t.get(), sel_, {value, parameter_.value_or(Value(0))});
}

std::string ZKVOBinder::description() const {
  return headOf(*this) + kIndent + "target : " + shownObject(target()) + "\r" + kIndent + "identifier : " +
         identifier() + "\r" + kIndent + "tKeyPath : " + tKeyPath_ + "\r" + kIndent + "oKeyPath : " + oKeyPath_ +
         "\r" + kIndent + "parameter : " + (parameter_ ? parameter_->description() : "") + "\r";
}

// The binder just holds the block; the manager calls it, from appendBinder and skinDidChanged.
ZBlockBinder::ZBlockBinder(const std::shared_ptr<NSObject>& target, std::string identifier, ZBindCallback block)
    : ZBinder(target, std::move(identifier)), block_(std::move(block)) {}

std::string ZBlockBinder::description() const {
  return headOf(*this) + kIndent + "target : " + shownObject(target()) + "\r" + kIndent + "identifier : " +
         identifier() + "\r" + kIndent + "block : " + (block_ ? "<block>" : "(null)") + "\r";
}

// ---------------------------------------------------------------- manager

std::shared_ptr<ZBinderManager> ZBinderManager::instance() {
  // One per process; a test's fresh notification centre starts it over.
  auto center = NSNotificationCenter::defaultCenter();
  {
    // The usual case: the manager exists and still listens to the current notification centre.
    std::lock_guard<std::mutex> lock(gBinderMutex);
    if (gBinderManager && gBinderManager->center_ == center) return gBinderManager;
  }
  // Made outside the lock, as the constructor calls into the skin manager and the notification
  // centre. Two threads may both get here; the check is repeated below and the loser's manager is
  // dropped.
  auto made = std::make_shared<ZBinderManager>();
  // Declared before the lock so that it is destroyed after the unlock: the destructor of a
  // replaced manager removes its observers, which should not happen while the mutex is held.
  std::shared_ptr<ZBinderManager> old;
  std::lock_guard<std::mutex> lock(gBinderMutex);
  if (!gBinderManager || gBinderManager->center_ != center) old = std::exchange(gBinderManager, made);
  return gBinderManager;
}

void ZBinderManager::resetForTests() {
  std::shared_ptr<ZBinderManager> old;
  {
    std::lock_guard<std::mutex> lock(gBinderMutex);
    // Swapped out under the lock, destroyed after it; the next instance() call builds a new
    // manager.
    old.swap(gBinderManager);
  }
}

ZBinderManager::ZBinderManager() {
  // Views are set by name through the object runtime.
  UIKit_registerRuntimeClasses();
  // The key "self" leads back to the manager, so that paths can begin with it. Both lambdas look
  // up their object when called, which is why they can be registered before skinManager_ is set.
  registerObservableKey("self", [] { return std::any(Value()); },
                        [this]() -> NSKeyValueObservable* { return this; });
  registerObservableKey("skinManager", [this] { return std::any(Value(skinManager_)); },
                        [this]() -> NSKeyValueObservable* { return skinManager_.get(); });
  initVariable();
  initObserver();
}

ZBinderManager::~ZBinderManager() {
  // The notification handler captures a bare this, so it has to be gone before the manager is. The
  // observations start at this manager too and are ended for the same reason.
  if (center_) center_->removeObserver(static_cast<const void*>(this));
  for (auto& [key, list] : binderMap_)
    for (auto& b : list)
      if (auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(b); kvo && kvo->observation) kvo->observation->invalidate();
}

void ZBinderManager::initVariable() {
  skinManager_ = ZSkinManager::instance();
  binderMap_.clear();
}

void ZBinderManager::initObserver() {
  // Remembered so that the destructor deregisters from this very centre even if the default has
  // been replaced, and so that instance() can notice the replacement.
  center_ = NSNotificationCenter::defaultCenter();
  center_->addObserver(static_cast<const void*>(this), [this](const NSNotification& n) { skinDidChanged(n); },
                       std::string(ZSkinChangedNotificationKey), nullptr);
}

void ZBinderManager::bind(const std::shared_ptr<NSObject>& target, const std::string& identifier,
                          ZBindCallback callback) {
  // Must come before the duplicate check: identifiers contain the target's address, and a new
  // object may get the address of a dead one. The leftover binder would then make the new binding
  // look like a repeat.
  collectGarbage();
  // On a repeat the first callback stays and the new one is dropped without being called.
  if (binderExisted(kCallbackKey, identifier)) return;
  appendBinder(std::make_shared<ZBlockBinder>(target, identifier, std::move(callback)), kCallbackKey);
}

void ZBinderManager::bind(const std::shared_ptr<NSObject>& target, const std::string& identifier,
                          const std::string& tKeyPath, const std::shared_ptr<NSObject>& observer,
                          const std::string& oKeyPatrh, const std::optional<Value>& parameter) {
  collectGarbage();
  const std::string key = keyForSkinKeyPath(oKeyPatrh);
  // A repeat is judged by identifier and skin path; the property is not part of it. The same call
  // site can thus bind one target to several skin paths, but once to each.
  if (binderExisted(key, identifier)) return;
  appendBinder(std::make_shared<ZKVOBinder>(target, identifier, tKeyPath, observer, oKeyPatrh, parameter), key);
}

void ZBinderManager::appendBinder(const std::shared_ptr<ZBinder>& binder, const std::string& key) {
  auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(binder);
  auto block = std::dynamic_pointer_cast<ZBlockBinder>(binder);
  if (!kvo && !block) return;
  // Listed before the first value or call goes out, so that a callback which binds again from the
  // same place finds this binder and does not start over.
  binderMap_[key].push_back(binder);
  if (kvo) {
    // The binder owns its observation and the observation owns the handler; a strong pointer here
    // would close a cycle and keep the binder alive for good.
    std::weak_ptr<ZKVOBinder> weak = kvo;
    // Told the current value at once, then after every change along the path.
    kvo->observation = observe(key, NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial,
                               [weak](const std::string& path, NSKeyValueObservable*, const NSKeyValueChange& c) {
                                 if (auto b = weak.lock()) b->observeValueForKeyPath(path, c);
                               });
  } else if (block->block()) {
    // The first call happens inside bind, with a null skin if there is no skin manager.
    block->block()(block->target(), skinManager_ ? skinManager_->skin() : nullptr);
  }
}

void ZBinderManager::collectGarbage() {
  for (auto& [key, list] : binderMap_) {
    // Runs backwards so that an erase moves only elements already looked at. The observation is
    // ended explicitly, since a copy of the list may still hold the binder.
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i]->target()) continue;
      if (auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(list[i]); kvo && kvo->observation)
        kvo->observation->invalidate();
      list.erase(list.begin() + long(i));
    }
  }
}

bool ZBinderManager::binderExisted(const std::string& key, const std::string& identifier) const {
  auto it = binderMap_.find(key);
  if (it == binderMap_.end()) return false;
  for (const auto& b : it->second)
    if (b->identifier() == identifier) return true;
  return false;
}

// Returns a copy that shares the binders, so the caller may walk it while the map changes.
std::vector<std::shared_ptr<ZBinder>> ZBinderManager::binderListWithKey(const std::string& key) const {
  auto it = binderMap_.find(key);
  return it == binderMap_.end() ? std::vector<std::shared_ptr<ZBinder>>{} : it->second;
}

// Removes one binder, the latest that matches; the same binding made from two call sites takes two
// calls. The property keeps its last value. Callback binders are not reached from here.
void ZBinderManager::unBind(const std::shared_ptr<NSObject>& target, const std::string& tKeyPath,
                            const std::string& oKeyPath) {
  auto it = binderMap_.find(keyForSkinKeyPath(oKeyPath));
  if (it == binderMap_.end()) return;
  auto& list = it->second;
  for (size_t i = list.size(); i-- > 0;) {
    auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(list[i]);
    if (!kvo || kvo->target() != target || kvo->tKeyPath() != tKeyPath || kvo->oKeyPath() != oKeyPath) continue;
    if (kvo->observation) kvo->observation->invalidate();
    list.erase(list.begin() + long(i));
    return;
  }
}

// With several bindings of one property, the answer is the first one met in the map's order.
std::optional<std::string> ZBinderManager::bindInfo(const std::shared_ptr<NSObject>& target,
                                                    const std::string& tKeyPath) const {
  for (const auto& [key, list] : binderMap_)
    for (const auto& b : list)
      if (auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(b); kvo && kvo->target() == target && kvo->tKeyPath() == tKeyPath)
        return kvo->oKeyPath();
  return std::nullopt;
}

void ZBinderManager::skinDidChanged(const NSNotification& notification) {
  collectGarbage();
  // Null if the notification carries something other than a ZSkin; the callbacks then receive that
  // null. Property binders need nothing here, as their observations report the change.
  auto skin = std::dynamic_pointer_cast<ZSkin>(notification.object);
  // A copy: a callback may bind again.
  for (const auto& b : binderListWithKey(kCallbackKey))
    if (auto block = std::dynamic_pointer_cast<ZBlockBinder>(b); block && block->block())
      block->block()(block->target(), skin);
}

std::string ZBinderManager::description() const {
  std::string map = "{";
  for (const auto& [key, list] : binderMap_) {
    map += "\n    \"" + key + "\" = (";
    for (const auto& b : list) {
      auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(b);
      auto block = std::dynamic_pointer_cast<ZBlockBinder>(b);
      map += "\n" + (kvo ? kvo->description() : block ? block->description() : std::string());
    }
    map += "\n    );";
  }
  return "<" + className() + ": " + map + "\n}>";
}

// ---------------------------------------------------------------- assistant and members

std::shared_ptr<ZBindingAssistant> ZBindingAssistant::initWithTarget(const std::shared_ptr<NSObject>& target) {
  // No assistant is made for a null target, so callers have to check the result.
  return target ? std::make_shared<ZBindingAssistant>(target) : nullptr;
}

// The key names the target's property and the value is the skin path, hence the swapped order in
// the call.
void ZBindingAssistant::setObject(const std::string& value, const std::string& key, ZSourceLocation site) {
  bindTo(target_, key, value, site);
}

// Gives for example "0x7f10_UILabel_Home.cpp:42:7". Running the same line again for the same
// target yields the same text and is recognised as a repeat, while another line or column counts
// as a new binding.
std::string collectIdentifier(const std::shared_ptr<NSObject>& target, const ZSourceLocation& site) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(target.get()));
  return std::string(buf) + "_" + (target ? target->className() : "nil") + "_" + site.file_name() + ":" +
         std::to_string(site.line()) + ":" + std::to_string(site.column());
}

void bindTo(const std::shared_ptr<NSObject>& target, const std::string& property, const std::string& skinKeyPath,
            ZSourceLocation site) {
  auto m = ZBinderManager::instance();
  m->bind(target, collectIdentifier(target, site), property, ZSkinManager::instance(), skinKeyPath, std::nullopt);
}

// The parameter becomes the setter's second argument, such as the state for a button's titleColor;
// bindTo leaves it out, which sends 0.
void bindToWithParam(const std::shared_ptr<NSObject>& target, const std::string& property,
                     const std::string& skinKeyPath, const Value& param, ZSourceLocation site) {
  auto m = ZBinderManager::instance();
  m->bind(target, collectIdentifier(target, site), property, ZSkinManager::instance(), skinKeyPath, param);
}

// The callback runs before this returns, unless the binding is a repeat or the callback is empty.
void bindBlock(const std::shared_ptr<NSObject>& target, ZBindCallback callback, ZSourceLocation site) {
  ZBinderManager::instance()->bind(target, collectIdentifier(target, site), std::move(callback));
}

void unBind(const std::shared_ptr<NSObject>& target, const std::string& property, const std::string& skinKeyPath) {
  ZBinderManager::instance()->unBind(target, property, skinKeyPath);
}

std::optional<std::string> bindInfo(const std::shared_ptr<NSObject>& target, const std::string& property) {
  return ZBinderManager::instance()->bindInfo(target, property);
}
