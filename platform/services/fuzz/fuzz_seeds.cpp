// Writes the starting corpus of one platform fuzz target into the folder
// named last, from real files where there are some:
//
//   platform_fuzz_seeds image <photos folder> <dir>     the test photos re-encoded small (PNG, JPEG with each
//                                                        EXIF orientation, grey, alpha) and GIFs
//   platform_fuzz_seeds json <json files or folders>... <dir>
//   platform_fuzz_seeds mapper <catalogue group files or folders>... <dir>   one spec object per file
//   platform_fuzz_seeds defaults <dir>                  a file written by NSUserDefaults
//   platform_fuzz_seeds keychain <dir>                  a store written by the keychain accessor

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/services/Keychain.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;
using fuzzsupport::writeFile;

namespace {

// A folder gives only the files directly in it that have the extension. A file named outright is
// taken whatever its extension, and a missing name is reported without stopping the others.
std::vector<fs::path> filesOf(const std::vector<std::string>& args, const std::string& extension) {
  std::vector<fs::path> out;
  for (const auto& a : args) {
    std::error_code ec;
    if (fs::is_directory(a, ec)) {
      // With ec passed, a folder that cannot be opened gives an empty range instead of an
      // exception.
      for (auto& e : fs::directory_iterator(a, ec))
        if (e.path().extension() == extension) out.push_back(e.path());
    } else if (fs::exists(a, ec)) {
      out.push_back(a);
    } else {
      std::fprintf(stderr, "platform_fuzz_seeds: no %s, skipped\n", a.c_str());
    }
  }
  return out;
}

// Scales the image so that its longer side becomes side, keeping the proportions: 400x300 with
// side 40 has f = 0.1 and gives 40x30. A small image is enlarged the same way. Each side is held
// to at least 1, so 1000x10, whose height would come to 0.4, gives 40x1.
std::shared_ptr<UIImage> shrunk(const std::shared_ptr<UIImage>& image, double side, bool opaque) {
  const CGSize s = image->size();
  const double f = side / std::max(s.width, s.height);
  UIGraphicsBeginImageContextWithOptions({std::max(1.0, s.width * f), std::max(1.0, s.height * f)}, opaque, 1);
  image->drawInRect(CGRectMake(0, 0, std::max(1.0, s.width * f), std::max(1.0, s.height * f)));
  // The image must be taken while the context is still current, and the context ended before
  // returning, or later drawing would land in it.
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return out;
}

int images(const std::string& photos, const std::string& dir) {
  int n = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(photos, ec)) {
    auto image = UIImage::imageWithContentsOfFile(e.path().string());
    // Anything in the folder that does not load as an image is passed over, so the photos may lie
    // among other files.
    if (!image) continue;
    const std::string stem = e.path().stem().string();
    auto small = shrunk(image, 40, true);
    if (!small) continue;
    // The result of each write is added to n, which main prints and turns into the exit status.
    n += writeFile(dir + "/" + stem + ".png", UIImagePNGRepresentation(small));
    n += writeFile(dir + "/" + stem + "-alpha.png", UIImagePNGRepresentation(shrunk(image, 24, false)));
    // All six files hold the pixels of small and differ in orientation alone. Its number goes into
    // the name, which keeps them from overwriting one another.
    for (auto o : {UIImageOrientationUp, UIImageOrientationDown, UIImageOrientationLeft, UIImageOrientationRight,
                   UIImageOrientationUpMirrored, UIImageOrientationLeftMirrored}) {
      auto turned = UIImage::imageWithCGImage(small->CGImage(), 1, o);
      n += writeFile(dir + "/" + stem + "-o" + std::to_string(int(o)) + ".jpg", UIImageJPEGRepresentation(turned, 0.7));
    }
  }
  // A folder that cannot be opened is only reported: the GIFs below are made in code and still
  // give the target something to start from.
  if (ec) std::fprintf(stderr, "platform_fuzz_seeds: no photos in %s\n", photos.c_str());
  n += writeFile(dir + "/three-frames.gif", GifBytes_make({.frames = 3, .delayCs = 10}));
  n += writeFile(dir + "/zero-delays.gif", GifBytes_make({.frames = 4, .delayCs = 0, .width = 2, .height = 3}));
  n += writeFile(dir + "/still.gif", GifBytes_make({.frames = 1, .loop = false}));
  return n;
}

int jsonFiles(const std::vector<std::string>& args, const std::string& dir) {
  int n = 0;
  for (auto& p : filesOf(args, ".json")) n += writeFile(dir + "/" + p.filename().string(), fuzzsupport::readFile(p));
  // Holds the largest signed and unsigned 64-bit integers, and 1e300, which fits no integer type,
  // so that number parsing starts at its limits.
  n += writeFile(dir + "/numbers.json", std::string("[0,-1,1.5,1e300,9223372036854775807,18446744073709551615,true,null]"));
  // Covers an escaped slash in a key, an empty key, and a surrogate pair: d83d and de00 join to
  // the single code point U+1F600.
  n += writeFile(dir + "/escapes.json", std::string("{\"a\\/b\":\"\\u00e9\\n\\ud83d\\ude00\",\"\":{}}"));
  return n;
}

int specs(const std::vector<std::string>& args, const std::string& dir) {
  int n = 0;
  for (auto& p : filesOf(args, ".json")) {
    // Parsing with exceptions off turns bad text into a discarded value, which is not an object,
    // so the next line skips that file.
    auto j = nlohmann::json::parse(fuzzsupport::readFile(p), nullptr, false);
    if (!j.is_object() || !j.contains("specs") || !j["specs"].is_array()) continue;
    // Numbers the specs within one file: the first two of group.json become group-0.json and
    // group-1.json.
    int i = 0;
    for (auto& spec : j["specs"])
      n += writeFile(dir + "/" + p.stem().string() + "-" + std::to_string(i++) + ".json", spec.dump());
  }
  // Its values differ in type from the fields of Sheet in mapper_fuzz.cpp: text for width_px and
  // ratio, a number for glossy, and a bare 3 among the backdrops. The fuzzer thus starts with
  // input that needs conversion.
  n += writeFile(dir + "/typed.json",
                 std::string("{\"name\":\"a\",\"width_px\":\"12\",\"ratio\":\"0.5\",\"glossy\":1,\"made\":1.5e9,"
                             "\"cover\":{\"name\":\"c\",\"end_color\":16777215},\"backdrops\":[{\"name\":\"b\"},3]}"));
  return n;
}

int defaults(const std::string& dir) {
  const std::string path = fuzzsupport::scratch() + "/defaults.json";
  NSUserDefaults d(path);
  d.setObject(Value("1"), "FeedType");
  d.setInteger(3, "launchCount");
  d.setDouble(0.25, "volume");
  d.setBool(true, "agreed");
  d.setObject(Value(NSData{0, 1, 0xfe, 0xff}), "token");
  d.setObject(Value(NSDate::dateWithTimeIntervalSince1970(1.7e9)), "lastOpen");
  // The file is read while d is still open and without a synchronize, so this relies on each set
  // having reached the disk. The array adds non-ASCII text and a null inside a dictionary.
  d.setObject(Value(Value::Array{"一寸", 2, Value::Dictionary{{"k", Value()}}}), "recent");
  return writeFile(dir + "/defaults.json", fuzzsupport::readFile(path));
}

int keychain(const std::string& dir) {
  // Set before the first keychain call, so that the store is made in the scratch folder and not
  // among the user's own data.
  setenv("XDG_DATA_HOME", fuzzsupport::scratch().c_str(), 1);
  KeychainAccessor::storePassword("DeleteAllRealm2", "1", "Vantor", false);
  // The quote, backslash and newline in this password must be escaped in the JSON store.
  KeychainAccessor::storePassword("user", "p\"w\\\n", "org.kalmora.Kalmora", false);
  return writeFile(dir + "/items.json", fuzzsupport::readFile(KeychainAccessor::storeFolder() + "/items.json"));
}

}  // namespace

// Exits with 0 when something was written, 1 when nothing was or the folder cannot be made, and 2
// for wrong usage.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: platform_fuzz_seeds image|json|mapper|defaults|keychain [inputs]... dir\n");
    return 2;
  }
  const std::string kind = argv[1], dir = argv[argc - 1];
  // Everything between the kind and the last argument: "json a b out" gives a and b, while
  // "defaults out" gives an empty list.
  const std::vector<std::string> inputs(argv + 2, argv + argc - 1);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return 1;
  int n = 0;
  // An image run without exactly one photos folder matches no branch and ends in the usage status.
  if (kind == "image" && inputs.size() == 1) n = images(inputs[0], dir);
  else if (kind == "json") n = jsonFiles(inputs, dir);
  else if (kind == "mapper") n = specs(inputs, dir);
  else if (kind == "defaults") n = defaults(dir);
  else if (kind == "keychain") n = keychain(dir);
  else return 2;
  std::printf("platform_fuzz_seeds: %d %s seeds in %s\n", n, kind.c_str(), dir.c_str());
  return n > 0 ? 0 : 1;
}
