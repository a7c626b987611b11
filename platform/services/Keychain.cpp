/*
 * Keeps passwords in a single JSON file in the user's data folder, nested as service, then
 * account, then password. A change reads the whole store, edits it in memory and writes it to a
 * temporary file that is renamed over the old one. A StoreLock object spans these steps, so that
 * one process's change doesn't overwrite another's. Lookups take no lock, since the rename shows
 * them either the old store or the new one, whole. Results are reported through an optional status
 * pointer.
 */
#include "platform/services/Keychain.h"

#include "platform/foundation/NSPathUtilities.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace {

using nlohmann::json;

void logKeychain(const std::string& message) { std::fprintf(stderr, "Keychain: %s\n", message.c_str()); }

std::string storeFile() { return KeychainAccessor::storeFolder() + "/items.json"; }

void setStatus(KeychainStatus* out, KeychainStatus s) {
  if (out) *out = s;
}

// Serialises read-modify-write between processes.
class StoreLock {
 public:
  // With create, makes the store folder and the lock file as needed; mkdir makes only the last
  // level, so the parents must exist already. Without it nothing is created, and the open fails
  // when there is no lock file.
  explicit StoreLock(bool create) {
    if (create) mkdir(KeychainAccessor::storeFolder().c_str(), 0700);
    fd_ = open((KeychainAccessor::storeFolder() + "/.lock").c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    // Waits until the current holder lets go. The lock belongs to this open of the file, so a
    // second StoreLock in the same process waits too: never nest them.
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads the whole store. An absent store is an empty one; anything else
// that fails is ReadFailed, so that a store is never overwritten blindly.
KeychainStatus readStore(json& items) {
  // Set before the open, so an absent store comes back as a usable empty object.
  items = json::object();
  int fd = open(storeFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return KeychainStatus::Success;
    logKeychain("cannot read " + storeFile() + ": " + std::strerror(errno));
    return KeychainStatus::ReadFailed;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  // Saved at once, because close may change errno before it is logged.
  int readErrno = errno;
  close(fd);
  if (n < 0) {
    logKeychain("cannot read " + storeFile() + ": " + std::strerror(readErrno));
    return KeychainStatus::ReadFailed;
  }
  // With exceptions off, bad text parses to a discarded value, which is not an object. A file of
  // zero bytes therefore counts as damaged, not as empty.
  items = json::parse(text, nullptr, false);
  bool shaped = items.is_object();
  // Checks both levels, so that callers can index services and read passwords as strings without
  // testing types again.
  if (shaped)
    for (auto& [service, accounts] : items.items()) {
      if (!accounts.is_object()) shaped = false;
      else
        for (auto& [account, password] : accounts.items())
          if (!password.is_string()) shaped = false;
    }
  if (!shaped) {
    logKeychain("the store " + storeFile() + " is damaged; it is left as it is");
    items = json::object();
    return KeychainStatus::ReadFailed;
  }
  return KeychainStatus::Success;
}

// The store is JSON text: what it holds must be UTF-8 (dump() throws otherwise).
bool storable(const std::string& text) {
  try {
    // A trial dump finds invalid UTF-8 up front, so storePassword can answer BadParameter instead
    // of having writeStore throw.
    json(text).dump();
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// Called with the store locked: no other write is under way, so a
// temporary store left in the folder is one a killed write never renamed.
void removeUnfinishedWrites() {
  std::error_code ec;
  // Matches the names writeStore makes: this head of 12 characters plus the 6 that mkstemp fills
  // in, 18 in all.
  const std::string head = ".items.json.";
  for (auto it = std::filesystem::directory_iterator(KeychainAccessor::storeFolder(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code fileEc;
    if (name.size() == head.size() + 6 && name.compare(0, head.size(), head) == 0 &&
        std::filesystem::is_regular_file(std::filesystem::symlink_status(it->path(), fileEc)))
      std::filesystem::remove(it->path(), fileEc);
  }
}

// Replaces the store as a whole: the text goes to a temporary file, which takes the store's name
// only once every step has succeeded. A failure before the rename leaves the old store as it was.
bool writeStore(const json& items) {
  std::string folder = KeychainAccessor::storeFolder();
  // In the store's own folder, because rename can't cross file systems.
  std::string tmp = folder + "/.items.json.XXXXXX";
  int fd = mkstemp(tmp.data());  // created 0600
  if (fd < 0) {
    logKeychain("cannot write in " + folder + ": " + std::strerror(errno));
    return false;
  }
  std::string text = items.dump();
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t off = 0; ok && off < text.size();) {
    // write may take only part of the text, so the loop goes on from the offset reached.
    ssize_t n = write(fd, text.data() + off, text.size() - off);
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that a crash can't leave the store's name on data that never
  // reached the disk.
  ok = ok && fsync(fd) == 0;
  // close stands first so that it runs even after a failed step; its own failure counts as well.
  ok = (close(fd) == 0) && ok;
  ok = ok && rename(tmp.c_str(), storeFile().c_str()) == 0;
  if (!ok) {
    logKeychain("cannot write " + storeFile() + ": " + std::strerror(errno));
    unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace

const char* KeychainStatus_description(KeychainStatus status) {
  switch (status) {
    case KeychainStatus::Success: return "success";
    case KeychainStatus::ItemNotFound: return "item not found";
    case KeychainStatus::DuplicateItem: return "item exists";
    case KeychainStatus::ReadFailed: return "keychain unreadable";
    case KeychainStatus::WriteFailed: return "keychain not writable";
    case KeychainStatus::BadParameter: return "bad parameter";
  }
  return "unknown";
}

std::string KeychainAccessor::storeFolder() {
  // A variable that is set but empty is treated as unset.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/kalmora-keychain";
  // Without HOME, the account's own home: a folder taken from the working
  // folder would lose the first-launch flag whenever the app starts elsewhere,
  // and the orders with it.
  const std::string home = Sandbox_accountHome();
  return home + "/.local/share/kalmora-keychain";
}

std::optional<std::string> KeychainAccessor::passwordForAccount(const std::string& account,
                                                                const std::string& service,
                                                                KeychainStatus* status) {
  if (account.empty() || service.empty()) {
    setStatus(status, KeychainStatus::BadParameter);
    return std::nullopt;
  }
  json items;
  KeychainStatus s = readStore(items);
  if (s != KeychainStatus::Success) {
    setStatus(status, s);
    return std::nullopt;
  }
  auto sv = items.find(service);
  // An unknown service and an unknown account get the same answer, ItemNotFound.
  if (sv == items.end() || !sv->contains(account)) {
    setStatus(status, KeychainStatus::ItemNotFound);
    return std::nullopt;
  }
  setStatus(status, KeychainStatus::Success);
  // readStore has checked that each password is a string, so the conversion doesn't throw.
  return (*sv)[account].get<std::string>();
}

bool KeychainAccessor::storePassword(const std::string& account, const std::string& password,
                                     const std::string& service, bool updateExisting, KeychainStatus* status) {
  // The account and the service must be non-empty; an empty password is accepted and stored.
  if (account.empty() || service.empty() || !storable(account) || !storable(password) || !storable(service)) {
    setStatus(status, KeychainStatus::BadParameter);
    return false;
  }
  std::error_code ec;
  // Makes the parent folders only; StoreLock adds the last one with mode 0700. An error here is
  // not checked, as it shows up when the lock file can't be opened.
  std::filesystem::create_directories(std::filesystem::path(storeFolder()).parent_path(), ec);
  StoreLock lock(true);
  if (!lock.locked()) {
    logKeychain("cannot create " + storeFolder() + ": " + std::strerror(errno));
    setStatus(status, KeychainStatus::WriteFailed);
    return false;
  }
  json items;
  // An unreadable or damaged store stops the write, since going on would replace its items with
  // just this one. The caller sees WriteFailed, not ReadFailed.
  if (readStore(items) != KeychainStatus::Success) {
    setStatus(status, KeychainStatus::WriteFailed);
    return false;
  }
  // contains comes first because indexing a missing key would insert it.
  if (items.contains(service) && items[service].contains(account) && !updateExisting) {
    setStatus(status, KeychainStatus::DuplicateItem);
    return false;
  }
  items[service][account] = password;
  // Done under the lock and before writeStore, whose own temporary file would match the same
  // pattern.
  removeUnfinishedWrites();
  bool ok = writeStore(items);
  setStatus(status, ok ? KeychainStatus::Success : KeychainStatus::WriteFailed);
  return ok;
}

bool KeychainAccessor::deleteItem(const std::string& account, const std::string& service, KeychainStatus* status) {
  if (account.empty() || service.empty()) {
    setStatus(status, KeychainStatus::BadParameter);
    return false;
  }
  // A deletion creates neither the folder nor the lock file, so with no store it ends in
  // ItemNotFound and leaves nothing behind.
  StoreLock lock(false);
  json items;
  KeychainStatus s = readStore(items);
  if (s != KeychainStatus::Success) {
    setStatus(status, s);
    return false;
  }
  if (!items.contains(service) || !items[service].contains(account)) {
    setStatus(status, KeychainStatus::ItemNotFound);
    return false;
  }
  items[service].erase(account);
  // Drops a service along with its last account: {"s":{"a":"x"}} without a becomes {}.
  if (items[service].empty()) items.erase(service);
  if (lock.locked()) removeUnfinishedWrites();
  bool ok = writeStore(items);
  setStatus(status, ok ? KeychainStatus::Success : KeychainStatus::WriteFailed);
  return ok;
}
