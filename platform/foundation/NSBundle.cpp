/*
 * Finds the folder of resources the program runs with, and looks up files and Info values inside
 * such folders. The main bundle is made on first use and kept in one state guarded by a mutex;
 * setting a test path drops it, so the next mainBundle() works out the folder again. Info.json is
 * read on the first question about it and then kept with the bundle, while resource lookups go to
 * the disk at each call.
 */
#include "platform/foundation/NSBundle.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Never destroyed: a job still running as the process exits may look up a
// resource.
struct MainState {
  std::mutex m;
  std::shared_ptr<NSBundle> bundle;
  std::string override;
};
MainState& mainState() {
  static auto* state = new MainState;
  return *state;
}

// For /opt/app/bin/prog the standard place is /opt/app/resources. It is also the answer when no
// candidate holds an Info.json, so the result may name a folder that does not exist.
std::string defaultMainPath() {
  if (const char* env = std::getenv("KALMORA_BUNDLE"); env && *env) return env;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "resources";
  // Programs sit in bin/ beside resources/; test programs sit deeper in the
  // build tree, so the nearest ancestor with resources/Info.json is theirs.
  fs::path standard = (exe.parent_path().parent_path() / "resources").lexically_normal();
  if (fs::exists(standard / "Info.json", ec)) return standard.string();
  for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    if (fs::exists(dir / "resources" / "Info.json", ec)) return (dir / "resources").string();
  return standard.string();
}

}  // namespace

NSBundle::NSBundle(std::string path) : path_(std::move(path)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

std::shared_ptr<NSBundle> NSBundle::mainBundle() {
  MainState& s = mainState();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.bundle) s.bundle = std::make_shared<NSBundle>(s.override.empty() ? defaultMainPath() : s.override);
  return s.bundle;
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  return std::make_shared<NSBundle>(path);
}

bool NSBundle::exists() const {
  std::error_code ec;
  return fs::is_directory(path_, ec);
}

std::string NSBundle::pathForResource(const std::string& name, const std::string& type,
                                      const std::string& directory) const {
  if (name.empty()) return "";
  fs::path p(path_);
  if (!directory.empty()) p /= directory;
  std::string file = name;
  if (!type.empty()) file += (type[0] == '.' ? "" : ".") + type;
  p /= file;
  std::error_code ec;
  // Names come from callers; keep lookups inside the bundle.
  fs::path rel = p.lexically_normal().lexically_relative(fs::path(path_).lexically_normal());
  // The check compares path text after "." and ".." are folded: in /app/resources the name "../x"
  // becomes "../x" relative to the root and is refused. An absolute name replaces the whole path
  // when joined, and is caught the same way.
  if (rel.empty() || *rel.begin() == "..") return "";
  if (!fs::exists(p, ec)) return "";
  return p.lexically_normal().string();
}

std::vector<std::string> NSBundle::pathsForResourcesOfType(const std::string& type, const std::string& directory) const {
  std::vector<std::string> out;
  fs::path dir(path_);
  if (!directory.empty()) dir /= directory;
  std::error_code ec;
  // A missing folder sets ec at once and gives an empty list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = it->path().extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // Both "json" and ".json" are taken, since the dot was cut from the file's extension too.
    std::string want = !type.empty() && type[0] == '.' ? type.substr(1) : type;
    if (want.empty() || ext == want) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

const Value& NSBundle::infoDictionary() const {
  static auto& m = *new std::mutex;
  std::lock_guard<std::mutex> lock(m);
  if (!infoLoaded_) {
    // Set before the read, so a missing or broken file is tried once and leaves the empty
    // dictionary. After this first load info_ stays unchanged, which is why a reference to it can
    // be handed out past the lock.
    infoLoaded_ = true;
    info_ = Value::Dictionary{};
    std::ifstream in(fs::path(path_) / "Info.json", std::ios::binary);
    if (in) {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto v = NSJSONSerialization::JSONObjectWithString(text);
      if (v && v->isDictionary()) info_ = std::move(*v);
    }
  }
  return info_;
}

const Value& NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
  static const auto& null = *new Value;
  const Value* v = infoDictionary().objectForKey(key);
  return v ? *v : null;
}

std::string NSBundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue(); }

void NSBundle::setMainBundlePathForTests(const std::string& path) {
  MainState& s = mainState();
  std::lock_guard<std::mutex> lock(s.m);
  s.override = path;
  // Callers that still hold the former bundle keep it alive through their own pointer.
  s.bundle.reset();
}

void NSBundle::resetForTests() { setMainBundlePathForTests(""); }
