// Progressive JPEG files of a chosen number of scans built byte by byte, for
// tests and fuzz seeds: a grey picture whose first scan sets every block's DC
// to 0 and whose later scans each end all blocks at once, so a file of
// thousands of scans stays a few bytes a scan.
//
//   std::vector<uint8_t> jpeg = JpegScans_make(16, 10);   // 16 x 16, 1 + 10 scans
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// `side` is a multiple of 8 up to 1024 (the end-of-band run covers 16384 blocks).
inline std::vector<uint8_t> JpegScans_make(int side, size_t acScans) {
  std::vector<uint8_t> b = {0xFF, 0xD8};
  b.insert(b.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});  // quantisation table 0, all 1
  b.insert(b.end(), 64, 0x01);
  b.insert(b.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8),
                     uint8_t(side), 0x01, 0x01, 0x11, 0x00});
  // DC table 0: one code of 1 bit, for a difference of 0.
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
  b.insert(b.end(), 15, 0x00);
  b.push_back(0x00);
  // AC table 0: one code of 1 bit, for an end-of-band run of 2^14 and more.
  b.insert(b.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01});
  b.insert(b.end(), 15, 0x00);
  b.push_back(0xE0);
  const size_t blocks = size_t(side / 8) * size_t(side / 8);
  b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
  b.insert(b.end(), (blocks + 7) / 8, 0x00);  // a 0 bit for each block
  for (size_t i = 0; i < acScans; ++i)
    // Coefficients 1 to 63 of the component; the run's code then 14 bits of 1
    // (a run of 32767 blocks), the last byte's fill stuffed.
    b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00, 0x7F, 0xFF, 0x00});
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}
