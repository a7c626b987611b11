/*
 * Keeps one process-wide table of factories, from which nibs and storyboard scenes are built by
 * name. Registering fills the table, a lookup by name gives a handle or null, and instantiating
 * through the handle runs the factory. A nib handle carries its own copy of the factory; a
 * storyboard handle carries just its name and searches the table again for each scene.
 */
#include "platform/ui/UINib.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex m;
  std::map<std::string, UINib::Factory> nibs;
  std::map<std::string, std::map<std::string, UIStoryboard::Factory>> storyboards;
};

// Built on first use and never deleted, so registrations from static initialisers and lookups
// during exit find it alive.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void UINib::registerNib(const std::string& name, Factory factory) {
  std::lock_guard<std::mutex> lock(registry().m);
  // A repeated name replaces the factory; nibs handed out earlier keep the old one.
  registry().nibs[name] = std::move(factory);
}

std::shared_ptr<UINib> UINib::nibWithNibName(const std::string& name, const std::shared_ptr<NSBundle>&) {
  std::lock_guard<std::mutex> lock(registry().m);
  auto it = registry().nibs.find(name);
  if (it == registry().nibs.end() || !it->second) return nullptr;
  auto nib = std::make_shared<UINib>();
  nib->factory_ = it->second;
  return nib;
}

std::vector<std::shared_ptr<NSObject>> UINib::instantiateWithOwner(const std::shared_ptr<NSObject>&) const {
  return factory_ ? factory_() : std::vector<std::shared_ptr<NSObject>>{};
}

void UIStoryboard::registerViewController(const std::string& storyboardName, const std::string& identifier,
                                          Factory factory) {
  std::lock_guard<std::mutex> lock(registry().m);
  // The first scene registered creates the storyboard's entry, which storyboardWithName looks for.
  registry().storyboards[storyboardName][identifier] = std::move(factory);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string& name,
                                                               const std::shared_ptr<NSBundle>&) {
  std::lock_guard<std::mutex> lock(registry().m);
  if (!registry().storyboards.count(name)) return nullptr;
  auto board = std::make_shared<UIStoryboard>();
  board->name_ = name;
  return board;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewControllerWithIdentifier(
    const std::string& identifier) const {
  Factory f;
  {
    std::lock_guard<std::mutex> lock(registry().m);
    auto& scenes = registry().storyboards[name_];
    auto it = scenes.find(identifier);
    if (it == scenes.end()) return nullptr;
    // Copied, since another thread may replace the entry once the lock is released.
    f = it->second;
  }
  return f ? f() : nullptr;  // outside the lock: a factory may load others
}
