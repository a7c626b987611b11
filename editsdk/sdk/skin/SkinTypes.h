// Small records shared by the steps of the GPU skin chain.
#pragma once

namespace zq_realtime_skin {

// Byte order of a 4-byte pixel buffer: 0 red-green-blue-alpha, any other
// value blue-green-red-alpha.
typedef int _intput_data_format_type;

struct _point_type {
  float x = 0;
  float y = 0;
};

struct _point3f_type {
  float x = 0;
  float y = 0;
  float z = 0;
};

// origin = (x, y), size = (width, height).
struct _rect_type {
  _point_type origin;
  _point_type size;

  _rect_type() = default;
  _rect_type(float x, float y, float width, float height) {
    origin.x = x;
    origin.y = y;
    size.x = width;
    size.y = height;
  }
};

// One pixel's four bytes in the order of the buffer it came from.
struct _pix_type {
  unsigned char c[4] = {0, 0, 0, 0};
};

struct _vet_type {
  _point3f_type position;
  _point_type texCoord;
};

// Drawn as a triangle strip of four vertices.
struct _quad_type {
  _vet_type v[4];
};

// The quad that covers the whole target, texture row 0 at the bottom.
_quad_type FullTargetQuad();

// Eight (low, high) pairs: red, green, blue, luminance, the three channels
// rescaled onto their joint range, and a spare pair.
struct _levelRange {
  struct Pair {
    int low;
    int high;
  };
  Pair pairs[8];

  // Neutral until a measurement has run, so a levels draw enabled early
  // changes nothing.
  _levelRange() { Neutral(); }
  void Neutral() {
    for (Pair& p : pairs) p = {0, 255};
  }
};

}  // namespace zq_realtime_skin
