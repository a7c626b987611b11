/*
 * Shows one web page on a full screen with a thin progress line, and takes the page's title as its
 * own. Loading the view builds everything and starts the request; from there WebKit calls back
 * with progress, titles, link decisions, script panels and failures. Appearing notes the state of
 * the navigation controller's bar and hides it, and leaving the stack puts that state back. The
 * destructor removes the script handler, the observers and the page's stored data.
 */
#include "uikit/veloxa/VXWebViewController.h"

#include "uikit/veloxa/UIKit+Veloxa.h"
#include "uikit/veloxa/Veloxa.h"

#include "platform/foundation/NSString.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <mutex>

namespace {
// The host is shared by all these screens, so both accessors take this lock and the reader gets a
// copy.
std::mutex gStoreHostMutex;
std::string gStoreHost = "apps.apple.com";
}  // namespace

void WeakWebViewScriptMessageDelegate::userContentControllerDidReceiveScriptMessage(WKUserContentController* controller,
                                                                                    const WKScriptMessage& message) {
  if (auto d = scriptDelegate().lock()) d->userContentControllerDidReceiveScriptMessage(controller, message);
}

VXWebViewController::VXWebViewController(const std::string& urlString, std::optional<Value> parameters) {
  setModalPresentationStyle(UIModalPresentationFullScreen);
  linkUrl_ = urlString;
  parameters_ = std::move(parameters);
}

VXWebViewController::~VXWebViewController() {
  if (auto web = webView()) {
    web->configuration()->userContentController->removeScriptMessageHandlerForName(scriptMessageName_);
  }
  removeObservers();
  // Only this screen's own store: other pages of the app keep their data.
  if (auto web = webView())
    web->configuration()->websiteDataStore->removeDataOfTypes(WKWebsiteDataStore::allWebsiteDataTypes(), 0,
                                                              [] {});
}

std::string VXWebViewController::storeHost() {
  std::lock_guard<std::mutex> lock(gStoreHostMutex);
  return gStoreHost;
}

void VXWebViewController::setStoreHost(const std::string& host) {
  std::lock_guard<std::mutex> lock(gStoreHostMutex);
  gStoreHost = host;
}

void VXWebViewController::viewDidLoad() {
  VXViewController::viewDidLoad();
  fakeNav()->setHidden(false);
  fakeNav()->titleLabel()->setText(title());
  // The order matters: the progress line is added after the web view and so lies above it, the
  // observers need the web view to exist, and the request goes last so that no progress is missed.
  buildWebView();
  buildProgressView();
  addObserverForProgressAndTitle();
  loadPage();
}

void VXWebViewController::viewWillAppear(bool animated) {
  VXViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) {
    // Only the first time: on a later appearance the bar is still ours.
    if (!barHiddenBefore_ || barNav_.lock() != nav) {
      barNav_ = nav;
      // Say the bar was visible: false is noted and the bar is hidden. A fresh reading on return
      // from a covering screen would give true, our own doing, and the bar would stay hidden after
      // leaving.
      barHiddenBefore_ = nav->isNavigationBarHidden();
    }
    nav->setNavigationBarHidden(true, true);
  }
}

void VXWebViewController::restoreNavigationBar(bool animated) {
  auto nav = barNav_.lock();
  if (!nav || !barHiddenBefore_) return;
  const auto& stack = nav->viewControllers();
  if (std::any_of(stack.begin(), stack.end(), [this](const auto& vc) { return vc.get() == this; }))
    return;  // still on it: only covered
  nav->setNavigationBarHidden(*barHiddenBefore_, animated);
  // Both disappearance callbacks come here; clearing the two fields makes the second one return
  // early and lets a later appearance note the state afresh.
  barHiddenBefore_.reset();
  barNav_.reset();
}

void VXWebViewController::viewWillDisappear(bool animated) {
  VXViewController::viewWillDisappear(animated);
  restoreNavigationBar(animated);
}

// A back-swipe leaves the stack only once it has settled.
void VXWebViewController::viewDidDisappear(bool animated) {
  VXViewController::viewDidDisappear(animated);
  restoreNavigationBar(false);
}

void VXWebViewController::viewDidAppear(bool animated) {
  VXViewController::viewDidAppear(animated);
  if (invalidLinkAlertPending_) {
    // Cleared before the alert is shown, so coming back to this screen does not repeat it.
    invalidLinkAlertPending_ = false;
    UIViewController_showAlert(this, std::string("链接已失效"), std::nullopt, std::vector<std::string>{"OK"},
                               std::nullopt, nullptr);
  }
}

void VXWebViewController::buildWebView() {
  auto preferences = std::make_shared<WKPreferences>();
  preferences->minimumFontSize = 10;
  preferences->javaScriptEnabled = true;
  preferences->javaScriptCanOpenWindowsAutomatically = true;

  // The content controller holds its handlers strongly. Registering the screen itself would close
  // a ring of screen, web view, configuration and content controller, and the destructor that
  // removes the handler would never run.
  auto weakDelegate = std::make_shared<WeakWebViewScriptMessageDelegate>(
      std::weak_ptr<WKScriptMessageHandler>(self<VXWebViewController>()));
  auto contents = std::make_shared<WKUserContentController>();
  contents->addScriptMessageHandler(weakDelegate, scriptMessageName_);

  auto config = std::make_shared<WKWebViewConfiguration>();
  config->processPool = std::make_shared<WKProcessPool>();
  config->preferences = preferences;
  config->userContentController = contents;
  config->allowsInlineMediaPlayback = true;
  config->allowsPictureInPictureMediaPlayback = true;
  config->applicationNameForUserAgent = "Vexilo";
  config->suppressesIncrementalRendering = true;
  // This store lives in memory and is made for this web view alone, so the destructor can clear
  // every data type without touching the default store.
  config->websiteDataStore = WKWebsiteDataStore::nonPersistentDataStore();

  auto root = view();
  auto web = std::make_shared<WKWebView>(root->bounds(), config);
  setWebView(web);
  auto me = self<VXWebViewController>();
  web->setUIDelegate(me);
  web->setNavigationDelegate(me);
  web->setAllowsBackForwardNavigationGestures(true);
  root->addSubview(web);
  const CGFloat top = Veloxa::statusBarHeight();
  mas_makeConstraints(web, [&](MASConstraintMaker& make) {
    make.left().equalTo(mas_left(root));
    make.right().equalTo(mas_right(root));
    make.bottom().equalTo(mas_bottom(root));
    make.top().equalTo(mas_top(root)).offset(top);
  });

  std::weak_ptr<VXWebViewController> weak = me;
  // The answer comes later, perhaps after the screen has gone, hence the weak pointer. An agent
  // text "A" and a versionS() of "1.2" give "A vexilo/1.2"; on an error the agent stays as it was.
  web->evaluateJavaScript("navigator.userAgent", [weak](const Value& result, const NSError* error) {
    auto self = weak.lock();
    if (error || !result.isString() || !self || !self->webView()) return;
    self->webView()->setCustomUserAgent(result.string() + " vexilo/" + Veloxa::versionS());
  });
}

void VXWebViewController::buildProgressView() {
  auto bar = std::make_shared<UIProgressView>();
  bar->setFrame(CGRectMake(0, Veloxa::statusBarHeight(), Veloxa::w(), 3));
  bar->setProgressTintColor(UIColor_hex("#26A1DE", 1));
  bar->setTrackTintColor(UIColor::clearColor());
  view()->addSubview(bar);
  setProgressView(bar);
}

void VXWebViewController::addObserverForProgressAndTitle() {
  auto web = webView();
  if (!web) return;
  // The screen keeps the observations, so a strong capture here could tie the two together for
  // good.
  auto observer = [weak = weakSelf<VXWebViewController>()](const std::string& keyPath, NSKeyValueObservable* object,
                                                            const NSKeyValueChange& change) {
    if (auto self = weak.lock()) self->observeValueForKeyPath(keyPath, object, change, nullptr);
  };
  progressObservation_ = web->observe("estimatedProgress", NSKeyValueObservingOptionNew, observer);
  titleObservation_ = web->observe("title", NSKeyValueObservingOptionNew, observer);
}

void VXWebViewController::removeObservers() {
  if (progressObservation_) progressObservation_->invalidate();
  if (titleObservation_) titleObservation_->invalidate();
  progressObservation_.reset();
  titleObservation_.reset();
}

void VXWebViewController::observeValueForKeyPath(const std::optional<std::string>& keyPath, NSKeyValueObservable*,
                                                 const NSKeyValueChange&, void*) {
  auto web = webView();
  if (keyPath == "estimatedProgress") {
    auto bar = progressView();
    if (!bar) return;
    // The change record is not used; the value is read from the web view. 0.4 shows the line, 1.0
    // converts to float exactly and hides it, and the next load's lower value brings it back.
    bar->setProgress(float(web ? web->estimatedProgress() : 0.0), false);
    bar->setHidden(bar->progress() == 1.0f);
  } else if (keyPath == "title") {
    // An empty title leaves the screen's last one in place.
    if (web && !web->title().empty()) setTitle(web->title());
  }
}

void VXWebViewController::loadPage() {
  auto url = NSURL::URLWithString(linkUrl().value_or(""));
  if (!url) {
    // viewDidLoad runs before the screen is on a window, where nothing can
    // be presented: the alert then waits for the screen to appear.
    if (!isViewLoaded() || !viewIfLoaded()->window()) {
      invalidLinkAlertPending_ = true;
      return;
    }
    UIViewController_showAlert(this, std::string("链接已失效"), std::nullopt, std::vector<std::string>{"OK"},
                               std::nullopt, nullptr);
    return;
  }
  // The 60 is the request's timeout in seconds.
  if (auto web = webView()) web->loadRequest(NSURLRequest(url, NSURLRequestUseProtocolCachePolicy, 60));
}

void VXWebViewController::webViewDecidePolicyForNavigationAction(
    WKWebView*, const WKNavigationAction& action, std::function<void(WKNavigationActionPolicy)> decisionHandler) {
  const auto& url = action.request.URL();
  // The host itself decides; a marker anywhere in the text would let any
  // page hand a link of its choosing to the system.
  if (url && NSString_lowercaseString(url->host()) == NSString_lowercaseString(storeHost())) {
    Veloxa::jump(*url, nullptr);
    // WebKit expects exactly one answer per decision, hence the return below. Cancelling keeps the
    // current page in place.
    decisionHandler(WKNavigationActionPolicyCancel);
    return;
  }
  decisionHandler(WKNavigationActionPolicyAllow);
}

void VXWebViewController::webViewDidFinishNavigation(WKWebView*, WKNavigation*) {
  if (auto web = webView(); web && !web->title().empty()) setTitle(web->title());
}

void VXWebViewController::webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError&) {
  // The track is clear, so a bar at 0 draws nothing and no half-finished line stays behind.
  if (auto bar = progressView()) bar->setProgress(0, false);
}

void VXWebViewController::webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError&) {
  if (auto bar = progressView()) bar->setProgress(0, false);
}

// When the page's process ends the view goes blank; reloading brings the page back in a new one.
void VXWebViewController::webViewWebContentProcessDidTerminate(WKWebView* webView) { webView->reload(); }

namespace {
// The page waits for every panel's answer: one that could not be shown (the
// screen off its window, or showing something else) is answered at once.
bool wasShown(const std::shared_ptr<UIAlertController>& alert) {
  return alert && alert->presentingViewController();
}
}  // namespace

void VXWebViewController::webViewRunJavaScriptAlertPanelWithMessage(WKWebView*, const std::string& message,
                                                                    std::function<void()> done) {
  auto alert = UIViewController_showAlert(this, std::nullopt, message, std::vector<std::string>{"OK"}, std::nullopt,
                                          [done](long) {
                                            if (done) done();
                                          });
  // The two paths exclude each other: a shown panel answers from its button, one that was not
  // shown answers here, so the waiting page is released once.
  if (!wasShown(alert) && done) done();
}

void VXWebViewController::webViewRunJavaScriptConfirmPanelWithMessage(WKWebView*, const std::string& message,
                                                                      std::function<void(bool)> done) {
  // The single button confirms; nobody confirmed a panel that never showed.
  auto alert = UIViewController_showAlert(this, std::nullopt, message, std::vector<std::string>{"OK"}, std::nullopt,
                                          [done](long) {
                                            if (done) done(true);
                                          });
  if (!wasShown(alert) && done) done(false);
}

void VXWebViewController::webViewRunJavaScriptTextInputPanelWithPrompt(
    WKWebView*, const std::string&, const std::string&, std::function<void(std::optional<std::string>)> done) {
  // No input panel appears: the page's prompt() gets this fixed text at once, whatever it asked.
  if (done) done(std::string("Client Not handler"));
}

void VXWebViewController::userContentControllerDidReceiveScriptMessage(WKUserContentController*,
                                                                       const WKScriptMessage& message) {
  // The channel is open for pages; the screen itself acts on no message.
  if (message.name == "Vexilo" && message.body.isDictionary()) return;
}
