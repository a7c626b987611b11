/*
 * Plays haptic feedback through UIKit generators that are kept between calls. TapBuzz is the short
 * way in: it fetches a shared TapticEngine object, fires it, then prepares it for the next tap.
 * The shared objects are created on first use under one mutex, which guards creation and reset but
 * not the feedback calls themselves. Each object keeps its generator in a std::any, filled by
 * prepared and read back by held, so both must name the same generator class.
 */
#include "uikit/veloxa/TapBuzz.h"

#include <mutex>

namespace {

UIImpactFeedbackStyle platformStyle(TapticEngine::Impact::ImpactStyle s) {
  switch (s) {
    case TapticEngine::Impact::ImpactStyle::light: return UIImpactFeedbackStyleLight;
    case TapticEngine::Impact::ImpactStyle::medium: return UIImpactFeedbackStyleMedium;
    case TapticEngine::Impact::ImpactStyle::heavy: return UIImpactFeedbackStyleHeavy;
  }
  // Reached only by a value outside the named styles, such as one cast from an integer.
  return UIImpactFeedbackStyleLight;
}

UINotificationFeedbackType platformType(TapticEngine::Notification::NotificationType t) {
  switch (t) {
    case TapticEngine::Notification::NotificationType::success: return UINotificationFeedbackTypeSuccess;
    case TapticEngine::Notification::NotificationType::warning: return UINotificationFeedbackTypeWarning;
    case TapticEngine::Notification::NotificationType::error: return UINotificationFeedbackTypeError;
  }
  return UINotificationFeedbackTypeSuccess;
}

// The held generator when it is of the expected class.
template <class G>
G* held(std::any& slot) {
  // The pointer form of any_cast answers null on a type mismatch instead of throwing. The stored
  // type must be exactly shared_ptr<G>, so an empty slot or another class makes callers skip the
  // feedback.
  auto* p = std::any_cast<std::shared_ptr<G>>(&slot);
  return p && *p ? p->get() : nullptr;
}

// Returns the generator as a shared_ptr because std::any accepts only copyable contents, which
// rules out unique_ptr.
template <class G, class... A>
std::any prepared(A... args) {
  auto g = std::make_shared<G>(args...);
  g->prepare();
  return g;
}

}  // namespace

// The first generator is a light one, so style_ has to start as light too; otherwise the early
// return in updateGeneratorIfNeeded would keep the wrong generator.
TapticEngine::Impact::Impact()
    : generator_(prepared<UIImpactFeedbackGenerator>(UIImpactFeedbackStyleLight)) {}

// A generator's style is fixed when it is made, so a change of style needs a new one. Light,
// heavy, heavy replaces it once, at the first heavy, and the last call keeps the generator already
// prepared.
void TapticEngine::Impact::updateGeneratorIfNeeded(ImpactStyle style) {
  if (style == style_) return;
  generator_ = prepared<UIImpactFeedbackGenerator>(platformStyle(style));
  // Recorded only after the new generator exists; if making it throws, the next call tries again.
  style_ = style;
}

// Fires without preparing again afterwards; TapBuzz::impact adds that step.
void TapticEngine::Impact::feedback(ImpactStyle style) {
  updateGeneratorIfNeeded(style);
  if (auto* g = held<UIImpactFeedbackGenerator>(generator_)) g->impactOccurred();
}

void TapticEngine::Impact::prepare(ImpactStyle style) {
  updateGeneratorIfNeeded(style);
  if (auto* g = held<UIImpactFeedbackGenerator>(generator_)) g->prepare();
}

TapticEngine::Selection::Selection() : generator_(prepared<UISelectionFeedbackGenerator>()) {}

void TapticEngine::Selection::feedback() {
  if (auto* g = held<UISelectionFeedbackGenerator>(generator_)) g->selectionChanged();
}

void TapticEngine::Selection::prepare() {
  if (auto* g = held<UISelectionFeedbackGenerator>(generator_)) g->prepare();
}

TapticEngine::Notification::Notification() : generator_(prepared<UINotificationFeedbackGenerator>()) {}

void TapticEngine::Notification::feedback(NotificationType type) {
  if (auto* g = held<UINotificationFeedbackGenerator>(generator_)) g->notificationOccurred(platformType(type));
}

void TapticEngine::Notification::prepare() {
  if (auto* g = held<UINotificationFeedbackGenerator>(generator_)) g->prepare();
}

namespace {
struct Shared {
  std::mutex m;
  std::unique_ptr<TapticEngine::Impact> impact;
  std::unique_ptr<TapticEngine::Selection> selection;
  std::unique_ptr<TapticEngine::Notification> notification;
};
Shared& shared() {
  // Never deleted, so the mutex and slots stay usable while other static objects are destroyed at
  // exit.
  static auto* s = new Shared;
  return *s;
}
template <class T>
T& once(std::unique_ptr<T>& slot) {
  // Held while T is constructed, so two first callers can't create two objects. The mutex is not
  // recursive, so a constructor of T must not ask for a shared object itself.
  std::lock_guard<std::mutex> lock(shared().m);
  if (!slot) slot = std::make_unique<T>();
  return *slot;
}
}  // namespace

TapticEngine::Impact& TapticEngine::impact() { return once(shared().impact); }
TapticEngine::Selection& TapticEngine::selection() { return once(shared().selection); }
TapticEngine::Notification& TapticEngine::notification() { return once(shared().notification); }

// Destroys the shared objects, and the next access creates new ones. References obtained earlier
// from impact(), selection() or notification() dangle after this and must not be used.
void TapticEngine::resetForTests() {
  std::lock_guard<std::mutex> lock(shared().m);
  shared().impact.reset();
  shared().selection.reset();
  shared().notification.reset();
}

void TapBuzz::impact(TapticEngine::Impact::ImpactStyle style) {
  auto& engine = TapticEngine::impact();
  // Must precede the lookup below, because it may replace the generator and a pointer taken
  // earlier would dangle.
  engine.updateGeneratorIfNeeded(style);
  if (auto* g = held<UIImpactFeedbackGenerator>(engine.generator_)) {
    g->impactOccurred();
    // Preparing after the tap readies the hardware for the next one and shortens its delay.
    g->prepare();
  }
}

void TapBuzz::light() { impact(TapticEngine::Impact::ImpactStyle::light); }
void TapBuzz::medium() { impact(TapticEngine::Impact::ImpactStyle::medium); }
void TapBuzz::heavy() { impact(TapticEngine::Impact::ImpactStyle::heavy); }

void TapBuzz::selection() {
  auto& s = TapticEngine::selection();
  s.feedback();
  // Comes after the feedback so that it serves the next selection change, not the one just played.
  s.prepare();
}

void TapBuzz::success() {
  auto& n = TapticEngine::notification();
  n.feedback(TapticEngine::Notification::NotificationType::success);
  n.prepare();
}

void TapBuzz::warning() {
  auto& n = TapticEngine::notification();
  n.feedback(TapticEngine::Notification::NotificationType::warning);
  n.prepare();
}

void TapBuzz::error() {
  auto& n = TapticEngine::notification();
  n.feedback(TapticEngine::Notification::NotificationType::error);
  n.prepare();
}
