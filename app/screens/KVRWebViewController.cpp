/*
 * Shows one web page below the drawn bar, with a progress bar tied to the web view. Loading the
 * view runs the base setup, copies the title into the bar, then builds the web view and sends the
 * request. The address is read once during that step, so it has to be set before the view loads.
 */
#include "app/screens/KVRWebViewController.h"

#include "app/foundation/AppColors.h"
#include "app/foundation/UIColor+Palette.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/services/Keychain.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/String+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include <cstdio>
#include <cstdlib>

KVRWebViewController::~KVRWebViewController() {
  // The bar is a subview of the web view and holds it: without this the two
  // keep each other alive after the screen is gone.
  if (progressView_) progressView_->setWebView(nullptr);
}

void KVRWebViewController::setTitle(const std::string& t) {
  KVRBaseViewController::setTitle(t);
  // The title may be set before the bar exists; it is then only stored, and viewDidLoad copies it
  // across.
  if (fakeNav() && fakeNav()->titleLabel()) fakeNav()->titleLabel()->setText(title());
}

void KVRWebViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  fakeNav()->titleLabel()->setText(title());
  loadPage();
}

std::string KVRWebViewController::installationId() {
  if (auto stored = KeychainAccessor::passwordForAccount("open_id", "Vantor")) return *stored;
  char buf[32];
  // The remainders stop at 1872344 and 3840, so the longest id, "1872344_3840", is 12 characters
  // and fits the buffer with its terminator.
  std::snprintf(buf, sizeof buf, "%d_%d", int(arc4random() % 1872345u), int(arc4random() % 3841u));
  KeychainAccessor::storePassword("open_id", buf, "Vantor", false);
  return buf;
}

void KVRWebViewController::loadPage() {
  webView_ = std::make_shared<WKWebView>(CGRectZero);
  view()->addSubview(webView_);
  mas_makeConstraints(webView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().bottom().equalTo(view());
    make.top().equalTo(view()).offset(Veloxa::statusWithNavBarHeight());
  });

  progressView_ = std::make_shared<Progrella>(CGRect{0, 0, Veloxa::w(), 2});
  webView_->addSubview(progressView_);
  progressView_->setTrackTintColor(UIColor_appViewBGClolor());
  progressView_->setProgressTintColor(AppColors::themeColor());
  progressView_->setWebView(webView_);

  auto url = urlStr_ ? NSURL::URLWithString(*urlStr_) : std::nullopt;
  // The views are already in place, so a missing or unparsable address leaves an empty page and no
  // request.
  if (!url) return;
  // A page of the app's own bundle needs no id and sends nothing.
  if (url->isFileURL()) {
    webView_->loadRequest(NSURLRequest(*url));
    return;
  }
  NSMutableURLRequest request(*url, NSURLRequestUseProtocolCachePolicy, 60);
  const std::string body = "openid=" + installationId();
  // If the encoder returns nothing, the string's own bytes are sent instead.
  request.setHTTPBody(String_utf8Encoded(body).value_or(NSData(body.begin(), body.end())));
  request.setHTTPMethod("POST");
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  webView_->loadRequest(request);
}
