// Skins: folders ending in ".bundle" whose color.plist names a colour for
// each colour role, whose font.plist gives font sizes and whose "image"
// folder holds images. One skin of the list is current; changing it posts
// "ZSkinChangedNotificationKey" (object: the new skin) and is observable by
// key path ("skin.color.rq_beauty_bottom") for the bindings.
//
//   auto skin = ZSkinManager::instance()->skin();      // first built-in skin, or nil
//   UIColor::Ref c = skin ? skin->color()->rq_beauty_bottom() : nullptr;
//   ZSkinManager::instance()->setSkinNamed("Dark");    // Dark.bundle; an unknown name makes nil current
//
// Skins come from "BuiltInSkins" in the main bundle, then "Skins" in the app
// home's Library/Caches, each folder walked with everything below it. The
// list is read once per process.
#pragma once

#include "app/foundation/ZObject.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* ZSkinChangedNotificationKey = "ZSkinChangedNotificationKey";

// The 43 colour roles, in declaration order.
#define ZCOLORSKIN_ROLES(X)                                                                                     \
  X(defaultc) X(foreground) X(background) X(explain) X(desc) X(stress) X(weakStress) X(link) X(warnning)       \
  X(error) X(highlight) X(enable) X(selected) X(disabled) X(hover) X(stress1) X(stress2) X(stress3)            \
  X(highlight_offset) X(gold) X(button_normal) X(bar_icons) X(other_icons) X(icon_heightLight) X(txt1) X(txt2) \
  X(txt3) X(txt_tab) X(background_default) X(background_pannel) X(background_bottom) X(rq_background)          \
  X(rq_foreground) X(rq_topbar) X(rq_beauty) X(rq_beauty_bottom) X(rq_beauty_setting) X(rq_hover) X(rq_line)   \
  X(rq_record_time) X(filterTextColor) X(makeupTextColor) X(makeupIconColor)

// Colour texts: "0x" and six hexadecimal digits (opaque) or eight (the last pair is
// alpha); "r,g,b" or "r,g,b,a" (0–255, alpha 0–1); a named platform colour
// ("red" is redColor). Anything else, "#" texts included, leaves the role nil.
class ZColorSkin : public ZObject, public NSKeyValueObservable {
 public:
  static Class objcClass();
  ZColorSkin();

  enum Role {
#define ZCOLORSKIN_ENUM(name) Role_##name,
    ZCOLORSKIN_ROLES(ZCOLORSKIN_ENUM)
#undef ZCOLORSKIN_ENUM
        RoleCount
  };
  static const std::array<const char*, RoleCount>& roleNames();
  UIColor::Ref color(Role role) const { return roles_[role]; }
  void setColor(Role role, UIColor::Ref color);

  // rq_beauty_bottom() and the others; their setters are setColor and, by
  // name, "setRq_beauty_bottom:" and so on.
#define ZCOLORSKIN_ACCESSORS(name) \
  UIColor::Ref name() const { return roles_[Role_##name]; }
  ZCOLORSKIN_ROLES(ZCOLORSKIN_ACCESSORS)
#undef ZCOLORSKIN_ACCESSORS

  std::optional<Value> handleParseFor(const Value& value, const std::string& key) override;

 private:
  std::array<UIColor::Ref, RoleCount> roles_;
};

class ZFontSkin : public ZObject, public NSKeyValueObservable {
 public:
  static Class objcClass();
  ZFontSkin();
  const std::optional<std::string>& familyName() const { return familyName_; }
  void setFamilyName(std::optional<std::string> v) { setValueNotifying("familyName", familyName_, std::move(v)); }
  std::optional<double> largeSize() const { return largeSize_; }
  void setLargeSize(std::optional<double> v) { setValueNotifying("largeSize", largeSize_, v); }
  std::optional<double> middleSize() const { return middleSize_; }
  void setMiddleSize(std::optional<double> v) { setValueNotifying("middleSize", middleSize_, v); }
  std::optional<double> smallSize() const { return smallSize_; }
  void setSmallSize(std::optional<double> v) { setValueNotifying("smallSize", smallSize_, v); }
  std::optional<double> headerSize() const { return headerSize_; }
  void setHeaderSize(std::optional<double> v) { setValueNotifying("headerSize", headerSize_, v); }

 private:
  std::optional<std::string> familyName_;
  std::optional<double> largeSize_, middleSize_, smallSize_, headerSize_;
};

class ZImageSkin : public NSObject, public NSKeyValueObservable {
 public:
  explicit ZImageSkin(std::string path = "");
  const std::string& path() const { return path_; }
  void setPath(std::string p) { path_ = std::move(p); }
  // <skin>/image/<name>
  std::string imageFilePath(const std::string& name) const;
  // The skin's file, else the app's image of that name; nullptr when neither exists.
  std::shared_ptr<UIImage> imageNamed(const std::string& name) const;

 private:
  std::string path_;
};

class ZSkin : public NSObject, public NSKeyValueObservable {
 public:
  ZSkin();
  // The folder's name without its extension when not set.
  const std::string& name();
  void setName(std::string n) { name_ = std::move(n); }
  const std::string& path() const { return path_; }
  void setPath(std::string p) { path_ = std::move(p); }
  bool builtIn() const { return builtIn_; }
  void setBuiltIn(bool b) { builtIn_ = b; }
  // Each read from its file on first use and kept.
  const std::shared_ptr<ZColorSkin>& color();
  void setColor(std::shared_ptr<ZColorSkin> c);
  const std::shared_ptr<ZFontSkin>& font();
  void setFont(std::shared_ptr<ZFontSkin> f);
  const std::shared_ptr<ZImageSkin>& image();
  void setImage(std::shared_ptr<ZImageSkin> i);

  // The dictionary of "<path>/<type>.plist"; nothing when missing, unreadable
  // or no dictionary, or when path or type is empty.
  static std::optional<Value::Dictionary> loadSkinContent(const std::string& path, const std::string& type);
  std::string description();

 private:
  std::optional<std::string> name_;  // none: the folder's name, taken at the first read
  std::string path_;
  bool builtIn_ = false;
  std::shared_ptr<ZColorSkin> color_;
  std::shared_ptr<ZFontSkin> font_;
  std::shared_ptr<ZImageSkin> image_;
};

class ZSkinLoader : public NSObject {
 public:
  ZSkinLoader();
  const std::string& builtInSkinsFolderPath() const { return builtIn_; }
  void setBuiltInSkinsFolderPath(std::string p) { builtIn_ = std::move(p); }
  const std::string& extendSkinFolderPath() const { return extend_; }
  void setExtendSkinFolderPath(std::string p) { extend_ = std::move(p); }
  // The built-in skins, then the extended ones.
  std::vector<std::shared_ptr<ZSkin>> loadSkins() const;
  // Every "*.bundle" found in the folder or below it, in enumeration order.
  static std::vector<std::shared_ptr<ZSkin>> loadSkinsFromPath(const std::string& folder);

 private:
  std::string builtIn_, extend_;
};

class ZSkinManager : public NSObject, public NSKeyValueObservable {
 public:
  // The shared manager, made on first use: the skin list and the first skin current.
  static std::shared_ptr<ZSkinManager> instance();
  ZSkinManager();

  const std::shared_ptr<ZSkinLoader>& skinLoader() const { return skinLoader_; }
  void setSkinLoader(std::shared_ptr<ZSkinLoader> l) { skinLoader_ = std::move(l); }
  const std::vector<std::shared_ptr<ZSkin>>& skins() const { return skins_; }
  void setSkins(std::vector<std::shared_ptr<ZSkin>> s) { skins_ = std::move(s); }
  const std::shared_ptr<ZSkin>& skin() const { return skin_; }
  // Another skin (by identity) becomes current and is announced; the same does nothing.
  void setSkin(const std::shared_ptr<ZSkin>& skin);
  void setSkinNamed(const std::string& name);
  // An index outside the list is ignored.
  void setSkinIndexed(NSInteger index);
  // nullptr for an empty name or none of that name.
  std::shared_ptr<ZSkin> skinNamed(const std::string& name) const;

  // Tests: the next instance() makes a new manager (as it does after the
  // default notification centre was reset).
  static void resetForTests();

 private:
  std::shared_ptr<ZSkinLoader> skinLoader_;
  std::vector<std::shared_ptr<ZSkin>> skins_;
  std::shared_ptr<ZSkin> skin_;
};
