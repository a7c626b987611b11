// One web page under the drawn bar, with a thin progress bar along its top.
// The page is asked for with a form POST whose one field "openid" carries
// this installation's anonymous id (made once, kept in the keychain as
// "open_id" of "Vantor"). A page bundled with the app (a file URL) is just
// shown: nothing is sent for it.
//
//   auto web = std::make_shared<KVRWebViewController>();
//   web->setUrlStr("https://feedback.example/page"); web->setTitle("吐槽建议");
//   nav->pushViewController(web, true);
#pragma once
#include "app/screens/KVRBaseViewController.h"
#include "platform/services/WKWebView.h"
#include "uikit/progrella/Progrella.h"

#include <memory>
#include <optional>
#include <string>

class KVRWebViewController : public KVRBaseViewController {
 public:
  ~KVRWebViewController() override;
  const std::optional<std::string>& urlStr() const { return urlStr_; }
  void setUrlStr(std::optional<std::string> u) { urlStr_ = std::move(u); }
  const std::shared_ptr<WKWebView>& webView() const { return webView_; }
  const std::shared_ptr<Progrella>& progressView() const { return progressView_; }

  void setTitle(const std::string& t) override;
  void viewDidLoad() override;
  void loadPage();

  // The stored id, or a new one stored now ("%d_%d", below 1872345 and 3841).
  static std::string installationId();

 private:
  std::optional<std::string> urlStr_;
  std::shared_ptr<WKWebView> webView_;
  std::shared_ptr<Progrella> progressView_;
};
