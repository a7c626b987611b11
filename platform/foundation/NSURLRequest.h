// URL load requests (NSURLRequest, NSMutableURLRequest) as values.
//
//   NSMutableURLRequest r(*NSURL::URLWithString("https://x.org/form"),
//                         NSURLRequestUseProtocolCachePolicy, 60);
//   r.setHTTPMethod("POST");
//   r.setValue("application/x-www-form-urlencoded", "Content-Type");
//   r.setHTTPBody(NSData{'a', '=', '1'});
//   webView->loadRequest(r);
//
// Header names compare without regard to case; setting a header replaces
// every earlier value of that name, adding joins them with ",".
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum NSURLRequestCachePolicy {
  NSURLRequestUseProtocolCachePolicy = 0,
  NSURLRequestReloadIgnoringLocalCacheData = 1,
  NSURLRequestReturnCacheDataElseLoad = 2,
  NSURLRequestReturnCacheDataDontLoad = 3,
};

inline constexpr double NSURLRequestDefaultTimeoutInterval = 60;

class NSURLRequest {
 public:
  NSURLRequest() = default;  // no URL
  explicit NSURLRequest(std::optional<NSURL> url,
                        NSURLRequestCachePolicy cachePolicy = NSURLRequestUseProtocolCachePolicy,
                        double timeoutInterval = NSURLRequestDefaultTimeoutInterval)
      : url_(std::move(url)), cachePolicy_(cachePolicy), timeout_(timeoutInterval) {}
  static NSURLRequest requestWithURL(const NSURL& url) { return NSURLRequest(url); }
  static NSURLRequest requestWithURL(const NSURL& url, NSURLRequestCachePolicy cachePolicy, double timeoutInterval) {
    return NSURLRequest(url, cachePolicy, timeoutInterval);
  }

  const std::optional<NSURL>& URL() const { return url_; }
  NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  // Seconds a load may sit without receiving data before it fails.
  double timeoutInterval() const { return timeout_; }
  const std::string& HTTPMethod() const { return method_; }
  const std::optional<NSData>& HTTPBody() const { return body_; }
  // In the order first set.
  const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const {
    for (auto& [k, v] : headers_)
      if (sameField(k, field)) return v;
    return std::nullopt;
  }

 protected:
  static bool sameField(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // ASCII only: the C library's tolower leaves 'I' alone under tr_TR.
    for (size_t i = 0; i < a.size(); ++i)
      if (String_asciiLower(a[i]) != String_asciiLower(b[i])) return false;
    return true;
  }
  std::optional<NSURL> url_;
  NSURLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
  double timeout_ = NSURLRequestDefaultTimeoutInterval;
  std::string method_ = "GET";
  std::optional<NSData> body_;
  std::vector<std::pair<std::string, std::string>> headers_;
};

class NSMutableURLRequest : public NSURLRequest {
 public:
  using NSURLRequest::NSURLRequest;
  NSMutableURLRequest(const NSURLRequest& r) : NSURLRequest(r) {}  // NOLINT: a copy to change

  void setURL(std::optional<NSURL> url) { url_ = std::move(url); }
  void setCachePolicy(NSURLRequestCachePolicy p) { cachePolicy_ = p; }
  void setTimeoutInterval(double seconds) { timeout_ = seconds; }
  // An empty method is "GET".
  void setHTTPMethod(const std::string& method) { method_ = method.empty() ? "GET" : method; }
  void setHTTPBody(std::optional<NSData> body) { body_ = std::move(body); }
  // Nothing removes the field.
  void setValue(const std::optional<std::string>& value, const std::string& field) {
    std::vector<std::pair<std::string, std::string>> kept;
    bool placed = false;
    for (auto& h : headers_) {
      if (!sameField(h.first, field)) {
        kept.push_back(h);
      } else if (value && !placed) {
        kept.emplace_back(h.first, *value);
        placed = true;
      }
    }
    if (value && !placed) kept.emplace_back(field, *value);
    headers_ = std::move(kept);
  }
  void addValue(const std::string& value, const std::string& field) {
    for (auto& h : headers_)
      if (sameField(h.first, field)) {
        h.second += "," + value;
        return;
      }
    headers_.emplace_back(field, value);
  }
};
