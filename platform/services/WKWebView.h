// The web view: loads a page over the network (or from a file or a string)
// and shows it, scrolled vertically when it is taller than the view.
//
//   auto web = std::make_shared<WKWebView>(view->bounds());   // default configuration
//   web->setNavigationDelegate(screen);                        // held weakly
//   auto progress = web->observe("estimatedProgress", NSKeyValueObservingOptionNew,
//                                [](auto&, auto*, const NSKeyValueChange& c) { bar->setProgress(*c.newAs<double>()); });
//   NSMutableURLRequest r(*NSURL::URLWithString("https://x.org/feedback"), NSURLRequestUseProtocolCachePolicy, 60);
//   r.setHTTPMethod("POST");
//   r.setHTTPBody(body);
//   r.setValue("application/x-www-form-urlencoded", "Content-Type");
//   web->loadRequest(r);
//   web->loadHTMLString("<h1>Hi</h1>", NSURL::URLWithString("https://x.org/"));
//
// Call it on the main thread. Loads run on a network thread with its own
// event loop; every delegate call and key-value notification arrives on the
// main queue, so under the virtual clock a test runs the main queue while it
// waits in real time. Observable keys: "estimatedProgress" (double), "title"
// (std::string), "URL" (std::optional<NSURL>), "loading" and "canGoBack" (bool).
// Only http, https and file URLs and about:blank load; other schemes fail
// with NSURLErrorUnsupportedURL, and so do redirects to them or from https
// down to http (more than 50 fail as too many). A request's timeout is the
// time a load may go without receiving data (real time). An HTTP error
// status is a page like any other: its body is shown and the load finishes.
//
// The page is laid out as rich text (headings, paragraphs, lists, tables,
// links, colours) at the view's width; styles beyond that, images and
// scripts are not run or loaded. A page scrolls over its whole height but is
// drawn down to 4096 points at most. Bodies over 16 MB fail the load, and
// so do pages whose tables nest more than 12 deep, other elements more
// than 4096, or lists of more than 5000 items in all
// (NSURLErrorCannotDecodeContentData after the commit). A load that fails
// while the view shows no page yet (not one stopped or replaced) leaves a
// centred line, "无法打开网页", in its place. No
// script runs: evaluateJavaScript answers the one script
// "navigator.userAgent" with userAgent() and every other with an error, and
// no page asks the UI delegate's panels or posts to the script message
// handlers by itself; WKWebViewTesting.h plays those calls (and the end of
// the content process) into the delegates for tests. A tap on a link loads
// it as a link navigation. Cookies live in the configuration's website
// data store: the default one is shared by every web view that keeps it, a
// non-persistent one belongs to the views given it.
#pragma once

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIScrollView.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class WKWebView;
class QTextDocument;

inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* WKErrorDomain = "WKErrorDomain";
inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
enum : long {
  NSURLErrorUnknown = -1,
  NSURLErrorCancelled = -999,
  NSURLErrorBadURL = -1000,
  NSURLErrorTimedOut = -1001,
  NSURLErrorUnsupportedURL = -1002,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorHTTPTooManyRedirects = -1007,
  NSURLErrorCannotDecodeContentData = -1016,
  NSURLErrorFileDoesNotExist = -1100,
  NSURLErrorDataLengthExceedsMaximum = -1103,
  NSURLErrorNoPermissionsToReadFile = -1102,
  NSURLErrorSecureConnectionFailed = -1200,
  NSURLErrorServerCertificateUntrusted = -1202,
  WebKitErrorFrameLoadInterruptedByPolicyChange = 102,
  WKErrorJavaScriptExceptionOccurred = 4,
};

enum WKNavigationActionPolicy { WKNavigationActionPolicyCancel = 0, WKNavigationActionPolicyAllow = 1 };
enum WKNavigationResponsePolicy { WKNavigationResponsePolicyCancel = 0, WKNavigationResponsePolicyAllow = 1 };
enum WKNavigationType {
  WKNavigationTypeLinkActivated = 0,
  WKNavigationTypeFormSubmitted = 1,
  WKNavigationTypeBackForward = 2,
  WKNavigationTypeReload = 3,
  WKNavigationTypeFormResubmitted = 4,
  WKNavigationTypeOther = -1,
};

// One load; the delegate calls of a load carry the object loadRequest gave.
class WKNavigation : public NSObject {};

struct WKNavigationAction {
  NSURLRequest request;
  WKNavigationType navigationType = WKNavigationTypeOther;
};

// The response of a load (HTTP status 0 for files and strings).
struct WKNavigationResponse {
  std::optional<NSURL> URL;
  long statusCode = 0;
  std::string MIMEType;
  bool isForMainFrame = true;
};

class WKNavigationDelegate {
 public:
  virtual ~WKNavigationDelegate() = default;
  // The handler must be called once (later is fine); the default allows.
  virtual void webViewDecidePolicyForNavigationAction(WKWebView*, const WKNavigationAction&,
                                                      std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    decisionHandler(WKNavigationActionPolicyAllow);
  }
  virtual void webViewDecidePolicyForNavigationResponse(
      WKWebView*, const WKNavigationResponse&, std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    decisionHandler(WKNavigationResponsePolicyAllow);
  }
  virtual void webViewDidStartProvisionalNavigation(WKWebView*, WKNavigation*) {}
  virtual void webViewDidReceiveServerRedirectForProvisionalNavigation(WKWebView*, WKNavigation*) {}
  virtual void webViewDidCommitNavigation(WKWebView*, WKNavigation*) {}
  virtual void webViewDidFinishNavigation(WKWebView*, WKNavigation*) {}
  // Before the response arrived (no connection, refused scheme, time-out, cancelled).
  virtual void webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError&) {}
  // After it (the body broke off or was too large).
  virtual void webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError&) {}
  virtual void webViewWebContentProcessDidTerminate(WKWebView*) {}
};

// Script panels of a page; no script runs here, so only WKWebViewTesting.h asks for them.
class WKUIDelegate {
 public:
  virtual ~WKUIDelegate() = default;
  virtual void webViewRunJavaScriptAlertPanelWithMessage(WKWebView*, const std::string&, std::function<void()> done) {
    done();
  }
  virtual void webViewRunJavaScriptConfirmPanelWithMessage(WKWebView*, const std::string&,
                                                           std::function<void(bool)> done) {
    done(false);
  }
  virtual void webViewRunJavaScriptTextInputPanelWithPrompt(WKWebView*, const std::string&, const std::string&,
                                                            std::function<void(std::optional<std::string>)> done) {
    done(std::nullopt);
  }
};

class WKUserContentController;

struct WKScriptMessage {
  std::string name;
  Value body;
};

class WKScriptMessageHandler {
 public:
  virtual ~WKScriptMessageHandler() = default;
  virtual void userContentControllerDidReceiveScriptMessage(WKUserContentController*, const WKScriptMessage&) = 0;
};

// Holds its handlers strongly, by name.
class WKUserContentController : public NSObject {
 public:
  // False (and nothing changes) for a nil handler or a name already taken.
  bool addScriptMessageHandler(const std::shared_ptr<WKScriptMessageHandler>& handler, const std::string& name);
  void removeScriptMessageHandlerForName(const std::string& name);
  void removeAllScriptMessageHandlers() { handlers_.clear(); }
  std::vector<std::string> scriptMessageHandlerNames() const;
  std::shared_ptr<WKScriptMessageHandler> scriptMessageHandlerForName(const std::string& name) const;

 private:
  std::map<std::string, std::shared_ptr<WKScriptMessageHandler>> handlers_;
};

class WKPreferences : public NSObject {
 public:
  double minimumFontSize = 0;
  bool javaScriptEnabled = true;
  bool javaScriptCanOpenWindowsAutomatically = false;
};

class WKProcessPool : public NSObject {};

struct WKWebsiteDataRecord {
  std::string displayName;  // the site: the cookies' domain
  std::vector<std::string> dataTypes;
};

// The stored cookies of the web views that use it.
class WKWebsiteDataStore : public NSObject {
 public:
  // The one shared store.
  static std::shared_ptr<WKWebsiteDataStore> defaultDataStore();
  // A new store of its own, kept in memory while someone holds it.
  static std::shared_ptr<WKWebsiteDataStore> nonPersistentDataStore();
  static std::vector<std::string> allWebsiteDataTypes();
  bool isPersistent() const { return persistent_; }
  // Drops this store's cookies and open connections; the completion runs on the main queue.
  void removeDataOfTypes(const std::vector<std::string>& types, double modifiedSince, std::function<void()> completion);
  // One record a site holding cookies, on the main queue.
  void fetchDataRecordsOfTypes(const std::vector<std::string>& types,
                               std::function<void(std::vector<WKWebsiteDataRecord>)> completion);

  WKWebsiteDataStore();
  ~WKWebsiteDataStore() override;
  // Internal: the store's network side, used on the network thread.
  struct Network;
  const std::shared_ptr<Network>& network() const { return network_; }

 private:
  bool persistent_ = true;
  std::shared_ptr<Network> network_;
};

// What a web view is made with; read when the view is made.
class WKWebViewConfiguration : public NSObject {
 public:
  std::shared_ptr<WKProcessPool> processPool = std::make_shared<WKProcessPool>();
  std::shared_ptr<WKPreferences> preferences = std::make_shared<WKPreferences>();
  std::shared_ptr<WKUserContentController> userContentController = std::make_shared<WKUserContentController>();
  bool allowsInlineMediaPlayback = false;
  bool allowsPictureInPictureMediaPlayback = true;
  bool suppressesIncrementalRendering = false;
  // Follows the default agent after a space.
  std::string applicationNameForUserAgent = "Mobile/15E148";
  std::shared_ptr<WKWebsiteDataStore> websiteDataStore = WKWebsiteDataStore::defaultDataStore();
};

class WKWebView : public UIView, public NSKeyValueObservable {
 public:
  explicit WKWebView(CGRect frame = CGRectZero, std::shared_ptr<WKWebViewConfiguration> configuration = nullptr);
  ~WKWebView() override;

  const std::shared_ptr<WKWebViewConfiguration>& configuration() const { return configuration_; }
  const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }

  std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(const std::shared_ptr<WKNavigationDelegate>& d) { navigationDelegate_ = d; }
  std::shared_ptr<WKUIDelegate> UIDelegate() const { return uiDelegate_.lock(); }
  void setUIDelegate(const std::shared_ptr<WKUIDelegate>& d) { uiDelegate_ = d; }

  // A load replaces the one under way (which fails as cancelled).
  std::shared_ptr<WKNavigation> loadRequest(const NSURLRequest& request);
  // Links of the page resolve against baseURL (about:blank when none).
  std::shared_ptr<WKNavigation> loadHTMLString(const std::string& html, const std::optional<NSURL>& baseURL);
  // Nil when there is nothing to reload or go back to.
  std::shared_ptr<WKNavigation> reload();
  std::shared_ptr<WKNavigation> goBack();
  bool canGoBack() const { return !backList_.empty(); }
  // Pages kept to go back to; past it the oldest is dropped, as a browser
  // does, so a view that keeps navigating does not keep every page it held.
  static constexpr size_t kBackListLimit = 100;
  void stopLoading();

  // 0.1 when a load starts, then with the bytes received, 1.0 when it ends.
  double estimatedProgress() const { return progress_; }
  // The page's <title>, empty when it has none.
  const std::string& title() const { return title_; }
  // The committed page's URL (after redirects).
  const std::optional<NSURL>& URL() const { return url_; }
  bool isLoading() const { return loading_; }

  // Replaces the whole agent; empty means the default one.
  const std::string& customUserAgent() const { return customUserAgent_; }
  void setCustomUserAgent(const std::string& agent) { customUserAgent_ = agent; }
  // What requests carry as User-Agent unless a request sets its own.
  std::string userAgent() const;
  bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
  void setAllowsBackForwardNavigationGestures(bool a) { backForwardGestures_ = a; }

  // The completion, on the main queue, gets userAgent() for
  // "navigator.userAgent" and an error for any other script.
  void evaluateJavaScript(const std::string& script,
                          std::function<void(const Value& result, const NSError* error)> completion);

  void layoutSubviews() override;

  struct Load;

 private:
  struct Entry {
    NSURLRequest request;
    std::optional<std::string> html;  // loaded from a string
  };
  std::shared_ptr<WKNavigation> navigate(Entry entry, WKNavigationType type);
  void decided(uint64_t id, bool allow);
  void begin();
  void responded(uint64_t id, WKNavigationResponse response);
  void received(uint64_t id, double fraction);
  void redirected(uint64_t id);
  void finished(uint64_t id, NSData body, const std::string& mime, const std::string& charset,
                std::optional<NSError> error);
  void commit();
  void finish(const NSData& body, const std::string& mime, const std::string& charset);
  void fail(const NSError& error);
  void setProgress(double p);
  void setLoading(bool l);
  void render();
  // An empty page of the view's default font and margin.
  static std::unique_ptr<QTextDocument> newDocument();
  void tapped(CGPoint p);

  std::shared_ptr<WKWebViewConfiguration> configuration_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIImageView> pageView_;
  std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
  std::weak_ptr<WKUIDelegate> uiDelegate_;
  std::string customUserAgent_;
  bool backForwardGestures_ = false;

  double progress_ = 0;
  std::string title_;
  std::optional<NSURL> url_;
  bool loading_ = false;

  std::optional<Entry> current_;  // the committed page
  std::deque<Entry> backList_;  // oldest first
  std::shared_ptr<Load> load_;  // the load under way
  uint64_t nextId_ = 1;
  std::unique_ptr<QTextDocument> document_;
  CGFloat renderedWidth_ = -1;
};
