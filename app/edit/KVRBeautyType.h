// The tool bar's current edit type; the makeup panel reports its choice in
// the same values.
#pragma once

enum class KVRBeautyType {
  white = 0,
  smooth = 1,
  thin = 2,
  makeupNone = 3,
  makeup1 = 4,
  makeup2 = 5,
  makeup3 = 6,
  sticker = 7,
  paint = 8,
};
