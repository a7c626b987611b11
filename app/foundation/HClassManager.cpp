/*
 * Maps text keys to lists of registered classes, kept in order of registration, and makes objects
 * from them. The static calls go to one shared instance, created on first use, whose two maps hold
 * the entries for a key and the class for a name. A protocol is first turned into a key, so both
 * ways of registering end in instanceRegisterClass. Lookups work on a copy of a key's list, and
 * where one class is wanted the first registered wins.
 */
#include "app/foundation/HClassManager.h"

#include <mutex>

namespace {

std::mutex gSharedMutex;
std::shared_ptr<HClassManager> gShared;

// An entry is either a bare class name or a container that holds the name together with user info.
const std::string& entryName(const HClassEntry& e) {
  if (const auto* s = std::get_if<std::string>(&e)) return *s;
  return std::get<std::shared_ptr<HClassContainner>>(e)->containClassName();
}

// The pointer leads into the entry's container, so it must not be used after the last copy of that
// entry is gone. A bare name gives null.
const Value* entryInfo(const HClassEntry& e) {
  if (const auto* c = std::get_if<std::shared_ptr<HClassContainner>>(&e)) return &(*c)->userInfo();
  return nullptr;
}

}  // namespace

std::shared_ptr<HClassManager> HClassManager::sharedKit() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  if (!gShared) gShared = std::make_shared<HClassManager>();
  return gShared;
}

void HClassManager::resetForTests() {
  std::lock_guard<std::mutex> lock(gSharedMutex);
  // The next sharedKit() call starts an empty registry; a caller that still holds the old instance
  // keeps that one alive.
  gShared.reset();
}

void HClassManager::registerClass(const HClassRef& cls, const std::string& forkey) {
  sharedKit()->instanceRegisterClass(cls, forkey, std::nullopt);
}

void HClassManager::registerClass(const HClassRef& cls, const std::string& forkey, const std::optional<Value>& userInfo) {
  sharedKit()->instanceRegisterClass(cls, forkey, userInfo);
}

void HClassManager::registerClass(const HClassRef& cls, const HProtocol& forProtocal) {
  registerClass(cls, keyForProtocol(forProtocal));
}

void HClassManager::registerClass(const HClassRef& cls, const HProtocol& forProtocal, const std::string& creator) {
  // The creator's name travels as user info under HClassCreatorKey, where getObjectOfProtocal
  // looks for it.
  registerClass(cls, keyForProtocol(forProtocal), Value(Value::Dictionary{{HClassCreatorKey, creator}}));
}

void HClassManager::removeClassForKey(const std::string& key) { sharedKit()->instanceRemoveClassForKey(key); }

void HClassManager::scanClassNameForKey(const std::string& key,
                                        const std::function<void(const std::string&, const Value*)>& fetchblock) {
  if (!fetchblock) return;
  // The loop runs over a copy, so the block may register or remove classes for this key without
  // disturbing it.
  for (const auto& e : sharedKit()->getClassesForKey(key)) fetchblock(entryName(e), entryInfo(e));
}

void HClassManager::scanClassForKey(const std::string& key,
                                    const std::function<void(const HClassRef&, const Value*)>& fetchblock) {
  if (!fetchblock) return;
  auto kit = sharedKit();
  for (const auto& e : kit->getClassesForKey(key)) fetchblock(kit->classNamed(entryName(e)), entryInfo(e));
}

std::optional<std::string> HClassManager::getClassNameForKey(const std::string& key) {
  auto entries = sharedKit()->getClassesForKey(key);
  if (entries.empty()) return std::nullopt;
  return entryName(entries.front());
}

// Considers the first entry alone; if that one yields no object, later entries are not tried. A
// named creator goes before allocInit, and if its name is not in the table the result is null with
// no fall back to allocInit.
std::shared_ptr<NSObject> HClassManager::getObjectOfProtocal(const HProtocol& protocol) {
  auto kit = sharedKit();
  auto entries = kit->getClassesForKey(keyForProtocol(protocol));
  if (entries.empty()) return nullptr;
  const HClassEntry& first = entries.front();
  HClassRef cls = kit->classNamed(entryName(first));
  if (!cls) return nullptr;
  std::shared_ptr<NSObject> object;
  const Value* info = entryInfo(first);
  const Value* creator = info ? info->objectForKey(HClassCreatorKey) : nullptr;
  // Without a creator, or with one that is not a string, the object comes from allocInit.
  if (creator && creator->isString()) {
    // Only class operations in the registry's table can be called by name.
    auto op = cls->classOperations.find(creator->string());
    if (op == cls->classOperations.end() || !op->second) return nullptr;
    object = op->second();
  } else if (cls->allocInit) {
    object = cls->allocInit();
  }
  // An object that does not conform is dropped, and so is every object when the protocol has no
  // conformedBy check to ask.
  if (!object || !protocol.conformedBy || !protocol.conformedBy(*object)) return nullptr;
  return object;
}

// A class name is held once per key and the first registration stands: registering the same class
// again with a creator changes nothing, so the key has to be removed first. A null class or an
// empty key is ignored.
void HClassManager::instanceRegisterClass(const HClassRef& cls, const std::string& key,
                                          const std::optional<Value>& userInfo) {
  if (!cls || key.empty()) return;
  auto& entries = classIndex_[key];
  for (const auto& e : entries)
    if (entryName(e) == cls->name) return;
  // Names are shared by all keys, so registering a class of the same name under another key
  // replaces the reference here.
  classes_[cls->name] = cls;
  if (userInfo) {
    auto c = std::make_shared<HClassContainner>();
    c->setContainClassName(cls->name);
    c->setUserInfo(*userInfo);
    entries.emplace_back(std::move(c));
  } else {
    entries.emplace_back(cls->name);
  }
}

std::vector<HClassEntry> HClassManager::getClassesForKey(const std::string& key) const {
  auto it = classIndex_.find(key);
  return it == classIndex_.end() ? std::vector<HClassEntry>{} : it->second;
}

// Only the key's list goes; the class stays known by name, since it may be listed under other
// keys.
void HClassManager::instanceRemoveClassForKey(const std::string& key) { classIndex_.erase(key); }

HClassRef HClassManager::classNamed(const std::string& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}
