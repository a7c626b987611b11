// Small GIF files built byte by byte, for tests and fuzz seeds: every frame
// is a single pixel drawn into a screen of the declared size (so a file of
// many frames or of a huge declared screen stays a few bytes long).
//
//   NSData gif = GifBytes_make({.frames = 3, .delayCs = 0});
#pragma once

#include <cstdint>
#include <vector>

struct GifBytesOptions {
  int frames = 1;
  int delayCs = 10;        // per frame, hundredths of a second
  uint16_t width = 1;      // logical screen
  uint16_t height = 1;
  bool loop = true;        // NETSCAPE2.0 block
};

inline std::vector<uint8_t> GifBytes_make(const GifBytesOptions& o) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  auto u16 = [&b](unsigned v) {
    b.push_back(uint8_t(v & 0xff));
    b.push_back(uint8_t(v >> 8));
  };
  u16(o.width);
  u16(o.height);
  b.insert(b.end(), {0x80, 0x00, 0x00});                    // global table of 2 colours
  b.insert(b.end(), {0xff, 0x00, 0x00, 0x00, 0x00, 0xff});  // red, blue
  if (o.loop) {
    b.insert(b.end(), {0x21, 0xff, 0x0b, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00,
                       0x00, 0x00});
  }
  for (int f = 0; f < o.frames; ++f) {
    b.insert(b.end(), {0x21, 0xf9, 0x04, 0x00});  // graphic control: no disposal, no transparency
    u16(unsigned(o.delayCs));
    b.insert(b.end(), {0x00, 0x00});
    b.push_back(0x2c);  // image descriptor: 1 x 1 at the origin, no local table
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    b.push_back(0x00);
    // LZW, minimum code size 2: clear, colour f % 2, end.
    b.insert(b.end(), {0x02, 0x02, uint8_t(f % 2 ? 0x4c : 0x44), 0x01, 0x00});
  }
  b.push_back(0x3b);
  return b;
}
