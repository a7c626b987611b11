// The integer point of the pupil finder: x then y, two signed 32-bit values.
#pragma once

#include <cstdint>

struct MyPoint_tag {
  int32_t x;
  int32_t y;
};
