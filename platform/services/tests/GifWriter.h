// A tiny GIF writer for the tests: solid-colour frames with their delays,
// coded without compression (a clear code after every two pixels keeps the
// codes three bits wide).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace giftest {

struct Frame {
  uint8_t colorIndex;      // into the palette below
  uint16_t delayCentiseconds;
};

// Red, green, blue, white.
inline std::vector<uint8_t> makeGif(uint16_t width, uint16_t height, std::initializer_list<Frame> frames) {
  std::vector<uint8_t> out;
  auto put16 = [&](uint16_t v) {
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t(v >> 8));
  };
  for (char c : std::string("GIF89a")) out.push_back(uint8_t(c));
  put16(width);
  put16(height);
  out.insert(out.end(), {0xF1, 0, 0});  // global palette of 4 colours
  out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  out.insert(out.end(), {0x21, 0xFF, 0x0B});
  for (char c : std::string("NETSCAPE2.0")) out.push_back(uint8_t(c));
  out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});  // loop forever
  for (const Frame& f : frames) {
    out.insert(out.end(), {0x21, 0xF9, 0x04, 0x00});
    put16(f.delayCentiseconds);
    out.insert(out.end(), {0x00, 0x00});
    out.push_back(0x2C);
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    out.push_back(0x00);
    out.push_back(0x02);  // minimum code size
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    auto code = [&](uint32_t c) {
      acc |= c << bits;
      bits += 3;
      while (bits >= 8) {
        bytes.push_back(uint8_t(acc & 0xff));
        acc >>= 8;
        bits -= 8;
      }
    };
    const int n = int(width) * int(height);
    for (int i = 0; i < n; ++i) {
      if (i % 2 == 0) code(4);  // clear
      code(f.colorIndex);
    }
    code(5);  // end
    if (bits > 0) bytes.push_back(uint8_t(acc & 0xff));
    for (size_t at = 0; at < bytes.size(); at += 255) {
      const size_t len = std::min<size_t>(255, bytes.size() - at);
      out.push_back(uint8_t(len));
      out.insert(out.end(), bytes.begin() + long(at), bytes.begin() + long(at + len));
    }
    out.push_back(0x00);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace giftest
