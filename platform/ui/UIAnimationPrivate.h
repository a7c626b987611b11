// Internal: the animation block being run, which layer setters consult.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CALayer;

namespace uikit {

struct AnimationGroup {
  int animationCount = 0;
  double end = 0;  // clock time when the last animation of the group ends
};

struct AnimationContext {
  double duration = 0;
  double delay = 0;
  unsigned options = 0;
  double begin = 0;  // clock time the animations start (delay included)
  std::shared_ptr<AnimationGroup> group;
};

// The innermost animation block, or nullptr (also while animations are off).
AnimationContext* currentAnimation();
// Records an animation of `key` on a view's layer from the old model value
// to the new one (additively), when inside an animation block.
void animateChange(CALayer& layer, const std::string& key, const std::vector<double>& from,
                   const std::vector<double>& to);

// Clock time when the last animation started so far ends (the display
// keeps repainting until then).
double animationsEndAt();

}  // namespace uikit
