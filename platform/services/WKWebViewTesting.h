// What a page's scripts would do, played into a web view's delegates for
// tests (no script runs here): the alert, confirm and prompt panels, a
// message to a script message handler, and the end of the content process.
//
//   WKWebView_playAlert(web.get(), "hello", [&] { answered = true; });
//   WKWebView_playPrompt(web.get(), "name?", "", [&](std::optional<std::string> s) { ... });
//   WKWebView_postScriptMessage(web.get(), "your script", Value::Dictionary{{"a", 1}});
//   WKWebView_terminateContentProcess(web.get());
//
// Call them on the main thread; each reaches its delegate at once. Without
// a UI delegate a panel answers as the platform does (nothing entered,
// false, done).
#pragma once

#include "platform/services/WKWebView.h"

#include <functional>
#include <optional>
#include <string>

void WKWebView_playAlert(WKWebView* web, const std::string& message, std::function<void()> done);
void WKWebView_playConfirm(WKWebView* web, const std::string& message, std::function<void(bool)> done);
void WKWebView_playPrompt(WKWebView* web, const std::string& prompt, const std::string& defaultText,
                          std::function<void(std::optional<std::string>)> done);
// False when no handler is registered under the name.
bool WKWebView_postScriptMessage(WKWebView* web, const std::string& name, const Value& body);
void WKWebView_terminateContentProcess(WKWebView* web);
