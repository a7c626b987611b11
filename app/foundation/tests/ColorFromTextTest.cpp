#include "app/foundation/UIColor+Kalmora.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

struct RGB {
  int r, g, b;
};

std::optional<RGB> read(const std::string& text) {
  auto c = UIColor_color(text);
  if (!c) return std::nullopt;
  CGFloat r, g, b, a;
  EXPECT_TRUE(c->getRed(&r, &g, &b, &a));
  EXPECT_EQ(a, 1.0);
  return RGB{int(std::lround(r * 255)), int(std::lround(g * 255)), int(std::lround(b * 255))};
}

TEST(ColorFromText, DecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    std::optional<RGB> rgb;
  } cases[] = {
      {"ffffff", RGB{255, 255, 255}},
      {"#FFFFFF", RGB{255, 255, 255}},
      {"2D2D2D", RGB{45, 45, 45}},
      {"255,0,0", RGB{255, 0, 0}},
      {"255 0 0", RGB{255, 0, 0}},
      {"255, 0, 0", std::nullopt},  // pieces with a leading blank do not read
      {"255,x,0,0", RGB{255, 0, 0}},
      {"255,0,0,0", std::nullopt},  // four numbers are no colour, and no hexadecimal either
      {"1 2", std::nullopt},
      {"127.5,0,255", RGB{128, 0, 255}},
      {"256,0,0", std::nullopt},
      {"#fff", RGB{0, 15, 255}},  // the number 0xFFF, not a short form
      {"ff00ff00", RGB{0, 255, 0}},
      {"-1", RGB{255, 255, 255}},
      {"+ff", RGB{0, 0, 255}},
      {"#+00ff00", RGB{0, 255, 0}},
      {"##12##34##56", RGB{0x12, 0x34, 0x56}},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"xyz", std::nullopt},
      {"+", std::nullopt},
      {"1ffffffffffffffff", std::nullopt},  // beyond 64 bits
      // A signed 64-bit number: up to 2^63 − 1, down to −2^63.
      {"7fffffffffffffff", RGB{255, 255, 255}},
      {"8000000000000000", std::nullopt},
      {"-8000000000000000", RGB{0, 0, 0}},
      {"-8000000000000001", std::nullopt},
      {"ABCDEG", std::nullopt},  // hexadecimal digits end at F
      {"abcdeg", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read(c.text);
    ASSERT_EQ(got.has_value(), c.rgb.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->r, c.rgb->r) << c.text;
    EXPECT_EQ(got->g, c.rgb->g) << c.text;
    EXPECT_EQ(got->b, c.rgb->b) << c.text;
  }
}

}  // namespace
