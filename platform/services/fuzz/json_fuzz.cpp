// libFuzzer target: JSON text from outside (catalogue, pages, caches, archives)
// through NSJSONSerialization. A value read must write back, and the text
// written must read back to an equal value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {
constexpr size_t kMaxInput = 1 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  // The view carries its length, so zero bytes inside the input reach the parser too.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each text is read twice, first strictly and then with fragments allowed. A bare 3 must be
  // refused in the first pass and may be read in the second.
  for (unsigned options : {0u, unsigned(NSJSONReadingFragmentsAllowed)}) {
    NSError error;
    std::optional<Value> v = NSJSONSerialization::JSONObjectWithString(text, options, &error);
    if (!v) {
      if (error.localizedDescription.empty()) fault("a refused text without a message");
      continue;
    }
    if (!(options & NSJSONReadingFragmentsAllowed) && !v->isArray() && !v->isDictionary())
      fault("a fragment read without the option");
    // Writing follows reading: a fragment can only have been read in the second pass, and only
    // there does the writer need leave to write one.
    const unsigned writing = options ? unsigned(NSJSONWritingFragmentsAllowed) : 0u;
    for (unsigned pretty : {0u, unsigned(NSJSONWritingPrettyPrinted | NSJSONWritingSortedKeys)}) {
      std::optional<std::string> out = NSJSONSerialization::stringWithJSONObject(*v, writing | pretty);
      if (!out) fault("a value read cannot be written");
      std::optional<Value> again = NSJSONSerialization::JSONObjectWithString(*out, options);
      // Values are compared, not texts, since spacing, key order and escapes may change between
      // the input and what is written.
      if (!again || !(*again == *v)) fault("the text written reads back differently");
    }
  }
  return 0;
}
