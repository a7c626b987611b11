// Huge and hostile inputs to every reader of outside data, each in a process
// of its own so that its peak memory can be told: the reader must take its
// failure path (or, where the input is merely large, decode within bounds),
// say why, and stay within the memory bound of the row. The bounds are the
// ones docs/robustness.md states.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/foundation/VantorOrderManager.h"
#include "app/foundation/VantorProduct.h"
#include "app/foundation/tests/CatalogFixture.h"
#include "app/foundation/tests/ChildProcess.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/testing/GifBytes.h"
#include "platform/services/AnimatedImageView.h"
#include "platform/services/Keychain.h"
#include "platform/services/RealmLite.h"

namespace {

// AddressSanitizer keeps freed blocks in quarantine and pads each one, so a
// peak under it says nothing of the bound; the paths are still checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMemoryIsTrue = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with && because a compiler without __has_feature could not parse the
// call on the same line.
constexpr bool kPeakMemoryIsTrue = false;
#else
constexpr bool kPeakMemoryIsTrue = true;
#endif
#else
constexpr bool kPeakMemoryIsTrue = true;
#endif

// Appends one PNG chunk: length, four-letter type, body, CRC, with both numbers most significant
// byte first. The length counts the body alone, while the CRC covers type and body, which is why
// the two are gathered in one buffer first. The type must have at least four characters.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
  const uint32_t n = uint32_t(body.size());
  for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(n >> s));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  png.insert(png.end(), typed.begin(), typed.end());
  const uint32_t crc = uint32_t(crc32(0, typed.data(), uInt(typed.size())));
  for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(crc >> s));
}

// A PNG whose header declares w x h RGBA pixels; its data holds every row
// (all transparent, so the file stays small) or only a few.
std::vector<uint8_t> pngDeclaring(uint32_t w, uint32_t h, bool everyRow = false) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> ihdr;
  // Width then height, big-endian as PNG wants them: 60000 becomes 00 00 EA 60.
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  // Eight bits a sample and colour type 6 (RGBA), then the standard compression and filter methods
  // and no interlacing. This is what makes a row four bytes a pixel below.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 6);
  // A full row is one filter byte (0, no filter) and four zero bytes a pixel, so 8000 pixels take
  // 32001 bytes. Otherwise these 4096 bytes are all the data there is, less than one row of a
  // 16000-pixel-wide image (64001 bytes).
  const std::vector<uint8_t> row(everyRow ? size_t(w) * 4 + 1 : 4096, 0);
  std::vector<uint8_t> packed, out(1 << 16);
  for (uint32_t y = 0; y < (everyRow ? h : 1); ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    // Only the last row finishes the stream. Earlier rows let deflate hold back output, so all
    // rows form a single zlib stream.
    const int flush = y + 1 == (everyRow ? h : 1) ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer means deflate may have more to give, so it is called again with the
    // buffer emptied. On the last row the loop also runs on until the end of the stream is
    // reported, or the checksum at its tail could be lost.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      rc = deflate(&z, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

// A real JPEG whose frame header is changed to declare w x h pixels.
std::vector<uint8_t> jpegDeclaring(uint16_t w, uint16_t h) {
  // The picture is drawn and encoded by the platform code itself, so everything in the JPEG but
  // the patched size is genuine. The image has to be fetched before the context is ended.
  UIGraphicsBeginImageContextWithOptions({16, 16}, true, 1);
  UIRectFill({0, 0, 16, 16});
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  NSData jpg = UIImageJPEGRepresentation(image, 0.8);
  // Looks for the first baseline (FF C0) or progressive (FF C2) frame header. After the marker
  // come two length bytes and one of precision, so the height sits at i + 5 and the width at i +
  // 7. The loop bound keeps i + 8 inside the data.
  for (size_t i = 0; i + 9 < jpg.size(); ++i)
    if (jpg[i] == 0xff && (jpg[i + 1] == 0xc0 || jpg[i + 1] == 0xc2)) {
      jpg[i + 5] = uint8_t(h >> 8), jpg[i + 6] = uint8_t(h);
      jpg[i + 7] = uint8_t(w >> 8), jpg[i + 8] = uint8_t(w);
      break;
    }
  return jpg;
}

// Starts the measurement once the input is built: the peak is reset to what
// the process holds now.
using Start = std::function<void()>;

// What each image reader answers.
std::string readImage(const NSData& data, const Start& start) {
  // The input was built by the caller as an argument, so it already counts towards the baseline,
  // and only what the readers add is measured.
  start();
  std::string out = std::string("UIImage ") + (UIImage::imageWithData(data) ? "decoded" : "nil");
  auto source = CGImageSourceCreateWithData(data);
  out += std::string("; CGImageSource ") + (source ? std::to_string(CGImageSourceGetCount(source)) + " frames" : "nil");
  if (source) {
    Value props = CGImageSourceCopyPropertiesAtIndex(source, 0);
    if (const Value* gif = props.isDictionary() ? props.objectForKey(kCGImagePropertyGIFDictionary) : nullptr)
      out += ", delay " + gif->objectForKey(kCGImagePropertyGIFDelayTime)->stringValue();
  }
  // Filled by the refusal and put into the result, where the table's expected strings look for the
  // reason.
  std::string error;
  if (auto animated = AnimatedImage::imageWithData(data, &error)) {
    // Starts above any plausible delay so that the first frame's delay replaces it.
    double shortest = 1e9;
    for (double d : animated->delays()) shortest = std::min(shortest, d);
    out += "; AnimatedImage " + std::to_string(animated->frameCount()) + " frames, shortest " +
           Value(shortest).stringValue() + " s";
  } else {
    out += "; AnimatedImage refused: " + error;
  }
  return out;
}

std::string deepJSON(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string writeTemp(const std::string& name, const std::string& text) {
  const std::string path = NSTemporaryDirectory() + name;
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the path is handed to a reader.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Every reader of JSON text from outside, given the same text.
std::string readJSONEverywhere(const std::string& text, const Start& start) {
  start();
  NSError error;
  auto v = NSJSONSerialization::JSONObjectWithString(text, 0, &error);
  std::string out = "NSJSONSerialization " + (v ? std::string("read") : "refused: " + error.localizedDescription);
  NSUserDefaults defaults(writeTemp("defaults.json", text));
  out += "; NSUserDefaults " + std::to_string(defaults.dictionaryRepresentation().count()) + " keys";
  // Set before storeFolder() is first asked here, so that a folder derived from the variable lies
  // in the temporary directory. The change ends with the child process and does not reach other
  // cases.
  setenv("XDG_DATA_HOME", NSTemporaryDirectory().c_str(), 1);
  std::filesystem::create_directories(KeychainAccessor::storeFolder());
  std::ofstream(KeychainAccessor::storeFolder() + "/items.json") << text;
  KeychainStatus status = KeychainStatus::Success;
  KeychainAccessor::passwordForAccount("DeleteAllRealm2", "Vantor", &status);
  // The prefix and the status text are joined, which is why the table expects the word twice in
  // "keychain keychain unreadable".
  out += std::string("; keychain ") + KeychainStatus_description(status);
  CatalogFixture catalogue({{"index.json", R"(["G"])"}, {"G.json", text}});
  out += "; catalogue " + std::to_string(VantorProduct::getProductsWithName("G").size()) + " specs";
  return out;
}

// Builds {"specs":[...]} from spec(0) to spec(specs - 1), installs it as the only catalogue file
// named in the index, then measures a lookup by name and a search together. The frame around the
// specs takes 12 bytes, which the size-limit cases subtract.
std::string catalogueOf(size_t specs, const std::function<std::string(size_t)>& spec, const Start& start) {
  std::string text = "{\"specs\":[";
  for (size_t i = 0; i < specs; ++i) text += (i ? "," : "") + spec(i);
  text += "]}";
  CatalogFixture catalogue({{"index.json", R"(["G"])"}, {"G.json", text}});
  const size_t kilobytes = text.size() >> 10;
  // Swapping with an empty string gives the buffer back, which clear() need not do. The size is
  // noted beforehand, and the measurement starts only afterwards, so the builder's copy is not
  // held during the reading.
  std::string().swap(text);
  start();
  return std::to_string(kilobytes) + " KB file; catalogue " +
         std::to_string(VantorProduct::getProductsWithName("G").size()) + " specs, search " +
         std::to_string(VantorProduct::getProductsWithSearchWord("s").size());
}

// One row of the table. The name is also the key by which the child finds its row, so it must be
// unique. The run function must call the Start it is given once its input is ready, or the
// baseline stays 0.
struct Case {
  std::string name;
  std::function<std::string(const Start&)> run;
  // Each string is sought anywhere in the output, so a row can also ask for a message a reader
  // logs and not only for part of the result line.
  std::vector<std::string> expected;  // in what the child printed
  long boundMb;                       // peak memory above the child's start
};

// Parent and child look rows up in the same table. It holds only functions that build the inputs,
// so listing a huge input costs nothing until its row is run.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"png 60000 x 60000", [](const Start& s) { return readImage(pngDeclaring(60000, 60000), s); },
       {"UIImage nil; CGImageSource nil; AnimatedImage refused: the image is too large",
        "declares 60000 x 60000 pixels"},
       32},
      {"jpeg 60000 x 60000", [](const Start& s) { return readImage(jpegDeclaring(60000, 60000), s); },
       {"UIImage nil; CGImageSource nil; AnimatedImage refused: the image is too large",
        "declares 60000 x 60000 pixels"},
       32},
      {"png 16000 x 16000 header (1 GB of pixels)", [](const Start& s) { return readImage(pngDeclaring(16000, 16000), s); },
       {"UIImage nil", "AnimatedImage refused"}, 64},
      {"png 8000 x 8000, every row (256 MB of pixels)",
       [](const Start& s) { return readImage(pngDeclaring(8000, 8000, true), s); },
       {"UIImage nil; CGImageSource 1 frames", "exceeds the current allocation limit"}, 32},
      {"png 5000 x 5000, every row (100 MB of pixels: decoded)",
       [](const Start& s) { return readImage(pngDeclaring(5000, 5000, true), s); },
       {"UIImage decoded; CGImageSource 1 frames"}, 640},
      {"png 6000 x 6000, every row (144 MB of pixels: decoded)",
       [](const Start& s) { return readImage(pngDeclaring(6000, 6000, true), s); },
       {"UIImage decoded; CGImageSource 1 frames"}, 768},
      {"gif of 10000 frames, zero delays", [](const Start& s) { return readImage(GifBytes_make({.frames = 10000, .delayCs = 0}), s); },
       {"CGImageSource 10000 frames, delay 0.1", "AnimatedImage 10000 frames, shortest 0.1 s"}, 192},
      {"gif of 10000 frames of 320 x 240",
       [](const Start& s) { return readImage(GifBytes_make({.frames = 10000, .delayCs = 0, .width = 320, .height = 240}), s); },
       {"AnimatedImage refused: the animation is too large to keep in memory"}, 448},
      {"json nested 100000 deep", [](const Start& s) { return readJSONEverywhere(deepJSON(100000), s); },
       {"NSJSONSerialization refused: JSON text is nested too deeply", "NSUserDefaults 0 keys",
        "keychain keychain unreadable", "catalogue 0 specs"},
       64},
      {"catalogue of a million specs",
       [](const Start& s) {
         return catalogueOf(
             1000000,
             [](size_t i) {
               // With its comma a spec is about 64 bytes, so a million make a file of some 64 MB,
               // against the 2 MB the size-limit rows aim at.
               return "{\"name\":\"s" + std::to_string(i) + "\",\"num_faces\":1,\"width_px\":295,\"height_px\":413}";
             },
             s);
       },
       {"catalogue 0 specs, search 0", "it is not read"}, 320},
      {"catalogue file at the size limit, empty specs",
       [](const Start& s) { return catalogueOf((2 << 20) / 3 - 8, [](size_t) { return std::string("{}"); }, s); },
       {"catalogue 0 specs"}, 320},
      {"catalogue file at the size limit, kept specs",
       [](const Start& s) {
         // 34 bytes a spec with its comma.
         return catalogueOf(
             ((2 << 20) - 12) / 34,
             [](size_t i) {
               char text[64];
               // Seven padded digits give every spec the same length, 33 bytes and a comma.
               // (2097152 - 12) / 34 gives 61680 specs and a file of 2097131 bytes, just within 2
               // MB.
               std::snprintf(text, sizeof text, "{\"name\":\"s%07zu\",\"num_faces\":1}", i);
               return std::string(text);
             },
             s);
       },
       {"catalogue 61680 specs, search 61680"}, 448},
      {"order database that is no database",
       [](const Start& s) {
         CatalogFixture catalogue({});
         const std::string file = RLMRealmConfiguration::defaultConfiguration().fileURL;
         // Opening a file for writing does not create its folders.
         std::filesystem::create_directories(std::filesystem::path(file).parent_path());
         const std::string junk(65536, 'x');
         std::ofstream(file, std::ios::binary) << junk;
         s();
         const size_t orders = VantorOrderManager::shareManager()->fetchOrders().size();
         // Read back after the fetch to show that the refused file was neither overwritten nor
         // replaced; a deleted one would read as empty and count as changed.
         std::ifstream in(file, std::ios::binary);
         const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         return std::to_string(orders) + " orders; file " + (after == junk ? "left as it was" : "changed");
       },
       {"0 orders; file left as it was", "file is not a database"}, 32},
  };
  return table;
}

// Runs in the child. The variable must be set, since a std::string cannot be made from a null
// pointer. A name that matches no row prints nothing, and the parent then fails for want of a
// baseline.
KALMORA_TEST_CHILD_BODY(hostile_input) {
  const std::string name = std::getenv("KALMORA_HOSTILE_CASE");
  for (const auto& c : cases()) {
    if (c.name != name) continue;
    long baseline = 0;
    // The callback resets the peak and records the level at that moment, after the input is built
    // and before any reader runs.
    const std::string result = c.run([&baseline] { baseline = ChildProcess_resetPeakRssKb(); });
    std::printf("\nresult: %s\nbaseline %ld peak %ld\n", result.c_str(), baseline, ChildProcess_peakRssKb());
  }
}

// Runs each row in a fresh child, so one row's peak cannot hide in another's. A crash, a non-zero
// exit or a lost baseline ends the whole test, while a missing string or an exceeded bound is
// noted and the next row still runs.
TEST(HostileInput, EachReaderTakesItsFailurePathInBoundedMemory) {
  std::printf("%-52s | %8s | %s\n", "input", "peak MB", "path taken");
  for (const auto& c : cases()) {
    ChildProcess child = ChildProcess::start("hostile_input", {{"KALMORA_HOSTILE_CASE", c.name}});
    ChildProcess::Exit e = child.wait();
    ASSERT_FALSE(e.signalled) << c.name << " ended by signal " << e.code << "\n" << e.output;
    ASSERT_EQ(e.code, 0) << c.name << "\n" << e.output;
    long baseline = -1, peak = -1;
    // The last occurrence is taken because the readers' own messages come earlier in the output.
    const auto at = e.output.rfind("baseline ");
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << e.output;
    std::sscanf(e.output.c_str() + at, "baseline %ld peak %ld", &baseline, &peak);
    // Kilobytes to megabytes: a baseline of 20480 and a peak of 53248 give 32.0, which already
    // fails a bound of 32.
    const double grewMb = double(peak - baseline) / 1024.0;
    for (const auto& x : c.expected) EXPECT_NE(e.output.find(x), std::string::npos) << c.name << ": no \"" << x
                                                                                     << "\" in\n" << e.output;
    if (kPeakMemoryIsTrue) {
      EXPECT_LT(grewMb, double(c.boundMb)) << c.name;
    }
    const auto r = e.output.rfind("result: ");
    // Skips the 8 characters of "result: " and stops at the line's end.
    const std::string path = e.output.substr(r + 8, e.output.find('\n', r) - r - 8);
    std::printf("%-52s | %8.1f | %s\n", c.name.c_str(), grewMb, path.c_str());
  }
}

}  // namespace
