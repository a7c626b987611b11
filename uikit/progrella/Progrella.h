// A thin bar that follows one web view's loading progress and fades itself
// out when the page is complete.
//
//   auto bar = std::make_shared<Progrella>(CGRectMake(0, 0, Veloxa::w(), 2));
//   web->addSubview(bar);
//   bar->setTrackTintColor(UIColor_hex("f2f2f2", 1));
//   bar->setProgressTintColor(UIColor_hex("f9d436", 1));
//   bar->setWebView(web);
//
// Forward steps animate, a step back (a new load) is set at once; at 1.0 the
// bar stays full for 0.3 s, fades over 0.3 s and is reset to 0 unseen. The
// bar holds its web view strongly and observes only the latest one.
#pragma once

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/ui/UIProgressView.h"

#include <memory>
#include <string>

class WKWebView;

class Progrella : public UIProgressView {
 public:
  explicit Progrella(CGRect frame = CGRectZero);
  ~Progrella() override;

  virtual void customInitUI();
  const std::shared_ptr<WKWebView>& webView() const { return _webView; }
  virtual void setWebView(const std::shared_ptr<WKWebView>& webView);
  virtual void observeValueForKeyPath(const std::string& keyPath, NSKeyValueObservable* object,
                                      const NSKeyValueChange& change, void* context);

 private:
  std::shared_ptr<WKWebView> _webView;
  std::shared_ptr<NSKeyValueObservation> observation_;
  // Counts the reports shown, so that a fade's end knows whether a newer load
  // has taken the bar since.
  unsigned reports_ = 0;
};
