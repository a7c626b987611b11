// The catalogue reader's size limit at its edge: a group file of exactly
// 2 MiB is still read, one byte more is refused.
#include <gtest/gtest.h>

#include "app/foundation/VantorProduct.h"
#include "app/foundation/tests/CatalogFixture.h"

namespace {

TEST(CatalogueLimit, AGroupFileIsReadUpToTwoMebibytes) {
  const std::string spec = R"({"specs": [{"name": "一寸", "num_faces": 1, "width_px": 295}]})";
  constexpr size_t kLimit = size_t(2) << 20;
  const struct {
    size_t bytes;
    size_t specs;
  } cases[] = {{kLimit - 1, 1}, {kLimit, 1}, {kLimit + 1, 0}};
  CatalogFixture catalog(std::map<std::string, std::string>{{"index.json", R"(["G"])"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Blanks after the JSON keep it valid at any length.
    catalog.write("G.json", spec + std::string(c.bytes - spec.size(), ' '));
    EXPECT_EQ(VantorProduct::getProductsWithName("G").size(), c.specs);
  }
}

}  // namespace
