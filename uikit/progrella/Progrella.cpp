#include "uikit/progrella/Progrella.h"

#include "platform/graphics/UIColor.h"
#include "platform/services/WKWebView.h"

namespace {
// The platform's 0.3 s constants are single-precision values widened.
const double kFadeSeconds = double(0.3f);
}  // namespace

Progrella::Progrella(CGRect frame) : UIProgressView(UIProgressViewStyleDefault) {
  setFrame(frame);
  customInitUI();
}

Progrella::~Progrella() {
  if (observation_) observation_->invalidate();
}

void Progrella::customInitUI() {
  setTrackTintColor(UIColor::lightGrayColor());
  setProgressTintColor(UIColor::colorWithRed(double(22.0f / 255.0f), double(126.0f / 255.0f),
                                             double(251.0f / 255.0f), 1));
}

void Progrella::setWebView(const std::shared_ptr<WKWebView>& webView) {
  // A bar observes one web view: the earlier one stops reporting to it, so
  // no registration outlives the bar on a web view it no longer holds.
  if (observation_) observation_->invalidate();
  observation_.reset();
  _webView = webView;
  if (!_webView) return;
  auto weak = weakSelf<Progrella>();
  observation_ = _webView->observe("estimatedProgress", NSKeyValueObservingOptionNew,
                                   [weak](const std::string& keyPath, NSKeyValueObservable* object,
                                          const NSKeyValueChange& change) {
                                     if (auto self = weak.lock()) self->observeValueForKeyPath(keyPath, object, change, nullptr);
                                   });
}

void Progrella::observeValueForKeyPath(const std::string& keyPath, NSKeyValueObservable* object,
                                       const NSKeyValueChange&, void*) {
  if (keyPath != "estimatedProgress" || !_webView || object != static_cast<NSKeyValueObservable*>(_webView.get()))
    return;
  setAlpha(1.0);
  const unsigned report = ++reports_;
  const double p = _webView->estimatedProgress();
  setProgress(float(p), p > double(progress()));
  if (_webView->estimatedProgress() >= 1.0) {
    auto weak = weakSelf<Progrella>();
    UIView::animateWithDuration(
        kFadeSeconds, kFadeSeconds, UIViewAnimationOptionCurveEaseOut,
        [weak] {
          if (auto self = weak.lock()) self->setAlpha(0.0);
        },
        [weak, report](bool) {
          // A load begun since shows its own progress, or fades by itself.
          if (auto self = weak.lock(); self && self->reports_ == report) self->setProgress(0.0f, false);
        });
  }
}
