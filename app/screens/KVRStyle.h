// Looks shared by several screens.
//
// The raised card (tiles, spec cards, album cards, the album's bottom bar):
// a soft shadow, a hair-thin border in the shadow's colour, rounded corners.
// The category title bar of the home header and the spec list.
#pragma once
#include "platform/graphics/UIColor.h"
#include "platform/services/SegmentedTitleBar.h"
#include "platform/ui/CALayer.h"

#include <memory>
#include <string>
#include <vector>

struct KVRCardShadow {
  UIColor::Ref color;
  float opacity = 0.2f;
  CGFloat radius = 2;
  CGSize offset{0, 1};
};

void KVRCard_applyShadow(CALayer& layer, CGFloat cornerRadius, const KVRCardShadow& shadow);

// The catalogue's group names in a white bar: yellow indicator at 0.75,
// titles in 14 semibold, grey, the selected one dark.
std::shared_ptr<SegmentedTitleBar> KVRCategoryBar_make(const std::vector<std::string>& titles);
