// The library's web page screen: one page in a web view under the status
// bar, a thin "#26A1DE" progress bar, the page title as the screen title,
// app-store links handed to the system, the page's alert, confirm and
// prompt answered natively, a script message channel and a user-agent
// signature (" vexilo/<short version>").
//
//   auto page = VXWebViewController::make("https://x.org/help", std::nullopt);
//   nav->pushViewController(page, true);
//
// The screen keeps its web data in a store of its own and clears only that
// when it goes away. A navigation to the app store's host (storeHost(), a
// library setting) is cancelled in the page and opened by the system.
#pragma once

#include "uikit/veloxa/VXViewController.h"

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/Value.h"
#include "platform/services/WKWebView.h"
#include "platform/ui/UIProgressView.h"

#include <memory>
#include <optional>
#include <string>

// Lets the web view's script channel reach a handler without keeping it alive.
class WeakWebViewScriptMessageDelegate : public NSObject, public WKScriptMessageHandler {
 public:
  explicit WeakWebViewScriptMessageDelegate(std::weak_ptr<WKScriptMessageHandler> scriptDelegate)
      : scriptDelegate_(std::move(scriptDelegate)) {}
  virtual std::weak_ptr<WKScriptMessageHandler> scriptDelegate() const { return scriptDelegate_; }
  virtual void setScriptDelegate(std::weak_ptr<WKScriptMessageHandler> d) { scriptDelegate_ = std::move(d); }
  void userContentControllerDidReceiveScriptMessage(WKUserContentController* controller,
                                                    const WKScriptMessage& message) override;

 private:
  std::weak_ptr<WKScriptMessageHandler> scriptDelegate_;
};

class VXWebViewController : public VXViewController,
                            public WKNavigationDelegate,
                            public WKUIDelegate,
                            public WKScriptMessageHandler {
 public:
  VXWebViewController(const std::string& urlString, std::optional<Value> parameters);
  static std::shared_ptr<VXWebViewController> make(const std::string& urlString, std::optional<Value> parameters) {
    return std::make_shared<VXWebViewController>(urlString, std::move(parameters));
  }
  ~VXWebViewController() override;

  // The app store's web host ("apps.apple.com" unless set).
  static std::string storeHost();
  static void setStoreHost(const std::string& host);

  virtual std::optional<std::string> linkUrl() const { return linkUrl_; }
  virtual void setLinkUrl(std::optional<std::string> url) { linkUrl_ = std::move(url); }
  virtual std::shared_ptr<WKWebView> webView() const { return webView_; }
  virtual void setWebView(std::shared_ptr<WKWebView> w) { webView_ = std::move(w); }
  virtual std::shared_ptr<UIProgressView> progressView() const { return progressView_; }
  virtual void setProgressView(std::shared_ptr<UIProgressView> p) { progressView_ = std::move(p); }
  virtual std::optional<Value> parameters() const { return parameters_; }
  virtual void setParameters(std::optional<Value> p) { parameters_ = std::move(p); }
  const std::string& scriptMessageName() const { return scriptMessageName_; }
  // Loads linkUrl; an address that makes no URL shows "链接已失效" (once
  // the screen is on screen, when it is not yet).
  virtual void loadPage();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void webViewDecidePolicyForNavigationAction(WKWebView*, const WKNavigationAction& action,
                                              std::function<void(WKNavigationActionPolicy)> decisionHandler) override;
  void webViewDidFinishNavigation(WKWebView*, WKNavigation*) override;
  void webViewDidFailNavigation(WKWebView*, WKNavigation*, const NSError&) override;
  void webViewDidFailProvisionalNavigation(WKWebView*, WKNavigation*, const NSError&) override;
  void webViewWebContentProcessDidTerminate(WKWebView* webView) override;
  void webViewRunJavaScriptAlertPanelWithMessage(WKWebView*, const std::string& message,
                                                 std::function<void()> done) override;
  void webViewRunJavaScriptConfirmPanelWithMessage(WKWebView*, const std::string& message,
                                                   std::function<void(bool)> done) override;
  void webViewRunJavaScriptTextInputPanelWithPrompt(WKWebView*, const std::string& prompt,
                                                    const std::string& defaultText,
                                                    std::function<void(std::optional<std::string>)> done) override;
  void userContentControllerDidReceiveScriptMessage(WKUserContentController*, const WKScriptMessage& message) override;
  virtual void observeValueForKeyPath(const std::optional<std::string>& keyPath, NSKeyValueObservable* object,
                                      const NSKeyValueChange& change, void* context);

 private:
  void buildWebView();
  void buildProgressView();
  void addObserverForProgressAndTitle();
  void removeObservers();

  std::optional<std::string> linkUrl_;
  const std::string scriptMessageName_ = "your script";
  std::shared_ptr<WKWebView> webView_;
  std::shared_ptr<UIProgressView> progressView_;
  std::optional<Value> parameters_;
  std::shared_ptr<NSKeyValueObservation> progressObservation_, titleObservation_;
  bool invalidLinkAlertPending_ = false;
  // The platform bar as the screen below had it, given back once the screen
  // leaves the stack.
  void restoreNavigationBar(bool animated);
  std::weak_ptr<UINavigationController> barNav_;
  std::optional<bool> barHiddenBefore_;
};
