// Seeds for archive_fuzz: archives written by the archiver itself, of a
// catalogue spec with its backdrops, a kit object and a probe holding every
// kind of value and boxed geometry. Usage: archive_seeds <corpus folder>
#include <filesystem>
#include <string>

#include "app/foundation/VantorProduct.h"
#include "platform/graphics/NSValue+UIGeometry.h"
#include "platform/services/KeyedArchiver.h"
#include "platform/services/fuzz/FuzzSupport.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  auto put = [&](const NSData& bytes) {
    return fuzzsupport::writeFile(dir + "/seed-" + std::to_string(n++), bytes.data(), bytes.size());
  };
  const char* specs[] = {
      R"({"$class":"VantorProduct","name":"一寸","width":"25","height":"35","backdrops":[)"
      R"({"$class":"VantorProductBackdrops","name":"白","begin_color":"#FFFFFF","end_color":"#FFFFFF"}]})",
      R"({"$class":"ZObject","objectId":"7"})",
  };
  for (const char* s : specs) {
    const std::string text(s);
    if (!put(NSData(text.begin(), text.end()))) return 1;
  }
  NSCoder coder;
  coder.encodeObject(Value(NSValue_valueWithCGPoint(CGPoint{1.5, -2})), "origin");
  coder.encodeObject(Value(NSValue_valueWithCGSize(CGSize{600, 800})), "imageSize");
  coder.encodeObject(Value(Value::Array{Value(NSValue_valueWithCGPoint(CGPoint{3, 4})), Value("x"), Value(int64_t(5))}),
                     "points");
  coder.encodeObject(Value(Value::Dictionary{{"inner", Value(NSValue_valueWithCGSize(CGSize{1, 1}))}}), "map");
  coder.encodeInt64(42, "count");
  Value::Dictionary probe = coder.entries();
  probe["$class"] = Value("FuzzProbe");
  auto json = NSJSONSerialization::dataWithJSONObject(Value(std::move(probe)));
  return json && put(*json) ? 0 : 1;
}
