/*
 * Finds skin folders on disk, reads their property lists into colours and font settings, and keeps
 * the current skin, announcing when it changes. Creating ZSkinManager makes ZSkinLoader list the
 * folders and picks the first skin. A ZSkin builds its parts when they are first asked for,
 * colours and fonts through ZObject's dictionary filling, where ZColorSkin turns texts into
 * colours. Skins and parts register their keys for observation, so a path such as font.largeSize
 * can be followed from the skin down to one value. setSkin tells notification observers first and
 * key-value observers second.
 */
#include "app/foundation/ZSkin.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyList.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/GraphicsRuntime.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::any boxed(Value v) { return std::any(std::move(v)); }

// Tries a colour name, then 0x digits, then comma-separated numbers. n is the number the caller
// read from v and counts for the 0x forms alone.
std::optional<UIColor::Ref> colorFromText(const std::string& v, uint64_t n) {
  // A named platform colour: "red" is the class method redColor.
  if (class_getClassMethod(UIColor_class(), v + "Color")) {
    if (auto named = objc_msgSend(UIColor_class().get(), v + "Color").objectAs<UIColor>()) return named;
  }
  if (NSString_hasPrefix(v, "0x")) {
    // The number stops at the first character that is no hexadecimal digit,
    // so "0xGGGGGG" would read as 0 and paint black: no colour instead.
    if (v.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return std::nullopt;
    // Two characters of prefix and six digits: 0xFF8000 gives red 255/255, green 128/255, blue 0
    // and full alpha.
    if (v.size() == 8)
      return UIColor::colorWithRed(((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0, (n & 0xFF) / 255.0, 1.0);
    // With eight digits alpha comes last: 0xFF800080 splits into FF, 80, 00 and alpha 80, which is
    // 128/255 or about 0.5.
    if (v.size() == 10)
      return UIColor::colorWithRed(((n >> 24) & 0xFF) / 255.0, ((n >> 16) & 0xFF) / 255.0, ((n >> 8) & 0xFF) / 255.0,
                                   (n & 0xFF) / 255.0);
    return std::nullopt;
  }
  // "#" texts count as hexadecimal by their prefix but their number reads as
  // 0, which would paint black: they give no colour at all.
  if (NSString_hasPrefix(v, "#")) return std::nullopt;
  auto parts = NSString_componentsSeparatedByString(v, ",");
  if (parts.size() < 3) return std::nullopt;
  auto part = [&](size_t i) { return Value(parts[i]).doubleValue(); };
  // The first three parts are on a scale of 255; the fourth is alpha from 0 to 1 and is not
  // divided: 255,128,0,0.5 is a half-transparent orange.
  return UIColor::colorWithRed(part(0) / 255.0, part(1) / 255.0, part(2) / 255.0, parts.size() > 3 ? part(3) : 1.0);
}

}  // namespace

// ---------------------------------------------------------------- ZColorSkin

const std::array<const char*, ZColorSkin::RoleCount>& ZColorSkin::roleNames() {
  // Indexed by Role, so the list and the enumeration must keep one order.
  static const std::array<const char*, RoleCount> names = {
#define ZCOLORSKIN_NAME(name) #name,
      ZCOLORSKIN_ROLES(ZCOLORSKIN_NAME)
#undef ZCOLORSKIN_NAME
  };
  return names;
}

Class ZColorSkin::objcClass() {
  static Class cls = [] {
    UIColor_class();
    ClassBuilder<ZColorSkin> b("ZColorSkin", ZObject::objcClass());
    for (size_t i = 0; i < RoleCount; ++i) {
      Role r = Role(i);
      b.property(roleNames()[i], [r](ZColorSkin& s) { return s.color(r); },
                 [r](ZColorSkin& s, UIColor::Ref c) { s.setColor(r, std::move(c)); });
    }
    Class c = b.registerClass();
    ZObject::registerForArchiving(c);
    return c;
  }();
  return cls;
}

ZColorSkin::ZColorSkin() {
  for (size_t i = 0; i < RoleCount; ++i)
    registerObservableKey(roleNames()[i], [this, i] { return boxed(Value(roles_[i])); });
}

void ZColorSkin::setColor(Role role, UIColor::Ref color) {
  if (role >= RoleCount) return;
  // Goes through the notifying setter so that observers of the role hear of it; storing into
  // roles_ directly would leave them with the old colour.
  setValueNotifying(roleNames()[role], roles_[role], std::move(color));
}

std::optional<Value> ZColorSkin::handleParseFor(const Value& value, const std::string& key) {
  if (!value.isString()) return ZObject::handleParseFor(value, key);
  const std::string& v = value.string();
  // 0x1F reads as 31 and 12 as 12. The cast to unsigned is undone when a number is returned below,
  // so -1 comes back as -1.
  const uint64_t n = NSString_hasPrefix(v, "0x") ? std::strtoull(v.c_str(), nullptr, 16) : uint64_t(value.integerValue());
  Class cls = ZRuntimeUtility::propertyClassForPropertyName(key, object_getClass(this));
  if (cls && cls == UIColor_class()) {
    if (auto color = colorFromText(v, n)) return Value(*color);
  } else if (cls && cls == objc_getClass("NSNumber")) {
    return Value(int64_t(n));
  }
  return ZObject::handleParseFor(value, key);
}

// ---------------------------------------------------------------- ZFontSkin

Class ZFontSkin::objcClass() {
  static Class cls = [] {
    Class c = ClassBuilder<ZFontSkin>("ZFontSkin", ZObject::objcClass())
                  .property("familyName", &ZFontSkin::familyName, &ZFontSkin::setFamilyName)
                  .property("largeSize", &ZFontSkin::largeSize, &ZFontSkin::setLargeSize)
                  .property("middleSize", &ZFontSkin::middleSize, &ZFontSkin::setMiddleSize)
                  .property("smallSize", &ZFontSkin::smallSize, &ZFontSkin::setSmallSize)
                  .property("headerSize", &ZFontSkin::headerSize, &ZFontSkin::setHeaderSize)
                  .registerClass();
    ZObject::registerForArchiving(c);
    return c;
  }();
  return cls;
}

ZFontSkin::ZFontSkin() {
  registerObservableKey("familyName", [this] { return boxed(familyName_ ? Value(*familyName_) : Value()); });
  auto number = [](const std::optional<double>& v) { return boxed(v ? Value(*v) : Value()); };
  registerObservableKey("largeSize", [this, number] { return number(largeSize_); });
  registerObservableKey("middleSize", [this, number] { return number(middleSize_); });
  registerObservableKey("smallSize", [this, number] { return number(smallSize_); });
  registerObservableKey("headerSize", [this, number] { return number(headerSize_); });
}

namespace {
// Known by name from the start, so that property types resolve.
const Class kColorSkin = ZColorSkin::objcClass();
const Class kFontSkin = ZFontSkin::objcClass();
}  // namespace

// ---------------------------------------------------------------- ZImageSkin

ZImageSkin::ZImageSkin(std::string path) : path_(std::move(path)) {
  registerObservableKey("path", [this] { return boxed(Value(path_)); });
}

std::string ZImageSkin::imageFilePath(const std::string& name) const { return path_ + "/image/" + name; }

std::shared_ptr<UIImage> ZImageSkin::imageNamed(const std::string& name) const {
  // The skin's own file wins and the app's image stands in for a missing one, so a skin need only
  // carry the images it changes.
  if (auto own = UIImage::imageWithContentsOfFile(imageFilePath(name))) return own;
  return UIImage::imageNamed(name);
}

// ---------------------------------------------------------------- ZSkin

ZSkin::ZSkin() {
  registerObservableKey("name", [this] { return boxed(Value(name())); });
  // The second function hands over the object in which the rest of a key path is looked up: for
  // color.x it is the colour part, loaded by this very access if need be.
  registerObservableKey("color", [this] { return boxed(Value(color())); },
                        [this]() -> NSKeyValueObservable* { return color().get(); });
  registerObservableKey("font", [this] { return boxed(Value(font())); },
                        [this]() -> NSKeyValueObservable* { return font().get(); });
  registerObservableKey("image", [this] { return boxed(Value(image())); },
                        [this]() -> NSKeyValueObservable* { return image().get(); });
}

const std::string& ZSkin::name() {
  // /Skins/Dark.bundle gives Dark.bundle and then Dark. Worked out at the first call and kept.
  if (!name_) name_ = NSString_stringByDeletingPathExtension(NSString_lastPathComponent(path_));
  return *name_;
}

std::optional<Value::Dictionary> ZSkin::loadSkinContent(const std::string& path, const std::string& type) {
  // Without this test an empty path would read /color.plist from the root of the disk.
  if (path.empty() || type.empty()) return std::nullopt;
  return NSDictionary_dictionaryWithContentsOfFile(path + "/" + type + ".plist");
}

const std::shared_ptr<ZColorSkin>& ZSkin::color() {
  // Read from disk at the first call. After setColor with nullptr the part counts as unread, so
  // the next call loads it from the list again.
  if (!color_) {
    // A missing or broken list still gives a part, with every role nil.
    color_ = ZObject::objectFromDictionary<ZColorSkin>(Value(loadSkinContent(path_, "color").value_or(Value::Dictionary{})));
  }
  return color_;
}

void ZSkin::setColor(std::shared_ptr<ZColorSkin> c) { setValueNotifying("color", color_, std::move(c)); }

const std::shared_ptr<ZFontSkin>& ZSkin::font() {
  if (!font_) font_ = ZObject::objectFromDictionary<ZFontSkin>(Value(loadSkinContent(path_, "font").value_or(Value::Dictionary{})));
  return font_;
}

void ZSkin::setFont(std::shared_ptr<ZFontSkin> f) { setValueNotifying("font", font_, std::move(f)); }

const std::shared_ptr<ZImageSkin>& ZSkin::image() {
  if (!image_) image_ = std::make_shared<ZImageSkin>(path_);
  return image_;
}

void ZSkin::setImage(std::shared_ptr<ZImageSkin> i) { setValueNotifying("image", image_, std::move(i)); }

std::string ZSkin::description() {
  std::string s = "<" + className() + ": >\r\n";
  s += "color:" + color()->description() + "\r\n";
  s += "font:" + font()->description() + "\r\n";
  s += "image:" + Value(image()).description() + "\r\n";
  return s;
}

// ---------------------------------------------------------------- ZSkinLoader

ZSkinLoader::ZSkinLoader()
    : builtIn_(NSBundle::mainBundle()->bundlePath() + "/BuiltInSkins"),
      extend_(NSHomeDirectory() + "/Library/Caches/Skins") {}

std::vector<std::shared_ptr<ZSkin>> ZSkinLoader::loadSkins() const {
  // Built-in skins come first, which decides two things: ZSkinManager starts with the front of
  // this list, and skinNamed returns the built-in one when both folders hold the same name.
  auto skins = loadSkinsFromPath(builtIn_);
  for (auto& s : loadSkinsFromPath(extend_)) skins.push_back(s);
  return skins;
}

std::vector<std::shared_ptr<ZSkin>> ZSkinLoader::loadSkinsFromPath(const std::string& folder) {
  std::vector<std::shared_ptr<ZSkin>> skins;
  const bool builtIn = NSString_lastPathComponent(folder) == "BuiltInSkins";
  for (const auto& item : NSFileManager::defaultManager()->subpathsOfDirectoryAtPath(folder)) {
    // The listing goes into subfolders, so items such as Dark.bundle/color.plist turn up too;
    // their extension is not a bundle's and they are passed over.
    if (!NSString_hasSuffix(NSString_pathExtension(item), "bundle")) continue;
    auto skin = std::make_shared<ZSkin>();
    skin->setPath(folder + "/" + item);
    skin->setBuiltIn(builtIn);
    skins.push_back(skin);
  }
  return skins;
}

// ---------------------------------------------------------------- ZSkinManager

namespace {
std::mutex gManagerMutex;
std::shared_ptr<ZSkinManager> gManager;
// Weak, so a dropped centre is not kept alive; its lock then gives nullptr, which differs from the
// present centre and leads to a new manager.
std::weak_ptr<NSNotificationCenter> gManagerCenter;  // the centre it announced to
}  // namespace

std::shared_ptr<ZSkinManager> ZSkinManager::instance() {
  // One per process; a test's fresh notification centre starts the kit over.
  auto center = NSNotificationCenter::defaultCenter();
  {
    std::lock_guard<std::mutex> lock(gManagerMutex);
    if (gManager && gManagerCenter.lock() == center) return gManager;
  }
  // Made outside the lock: making it announces its first skin.
  auto made = std::make_shared<ZSkinManager>();
  std::lock_guard<std::mutex> lock(gManagerMutex);
  // Checked again because another thread may have stored a manager meanwhile; the first one stored
  // wins and this thread's is dropped, so both callers share one.
  if (!gManager || gManagerCenter.lock() != center) {
    gManager = made;
    gManagerCenter = center;
  }
  return gManager;
}

void ZSkinManager::resetForTests() {
  std::lock_guard<std::mutex> lock(gManagerMutex);
  gManager.reset();
}

ZSkinManager::ZSkinManager() : skinLoader_(std::make_shared<ZSkinLoader>()) {
  // Registered before setSkin below, which announces a change of this key.
  registerObservableKey("skin", [this] { return boxed(Value(skin_)); },
                        [this]() -> NSKeyValueObservable* { return skin_.get(); });
  skins_ = skinLoader_->loadSkins();
  // With no skins found, setSkin sees nullptr equal to the unset skin_ and returns without
  // announcing anything.
  setSkin(skins_.empty() ? nullptr : skins_.front());
}

void ZSkinManager::setSkin(const std::shared_ptr<ZSkin>& skin) {
  if (skin == skin_) return;
  // The notification goes out while the value changes, so callback bindings
  // run before key-path bindings hear of the new skin.
  willChangeValueForKey("skin");
  // Stored before posting, so an observer that asks the manager for its skin already gets the new
  // one.
  skin_ = skin;
  NSNotificationCenter::defaultCenter()->postNotificationName(ZSkinChangedNotificationKey, skin);
  didChangeValueForKey("skin");
}

// An unknown or empty name gives nullptr and so clears the current skin, unlike setSkinIndexed,
// which ignores a bad index.
void ZSkinManager::setSkinNamed(const std::string& name) { setSkin(skinNamed(name)); }

void ZSkinManager::setSkinIndexed(NSInteger index) {
  // The sign is tested before the cast, since -1 as size_t would be a huge number. With three
  // skins, 0 to 2 are accepted.
  if (index < 0 || size_t(index) >= skins_.size()) return;
  setSkin(skins_[size_t(index)]);
}

std::shared_ptr<ZSkin> ZSkinManager::skinNamed(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (const auto& s : skins_)
    if (s->name() == name) return s;
  return nullptr;
}
