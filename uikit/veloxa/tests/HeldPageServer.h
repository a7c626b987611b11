// The kits' web test server on 127.0.0.1: "/held…" answers a page whose
// body comes in two halves, the first at once and the second when the test
// calls release(); "/cookie…" also sets a cookie; every path answers its
// page (setPage) or a titled page naming the path.
#pragma once

#include "platform/services/tests/LoopbackHttpServer.h"
#include "platform/ui/testing/UITestDriver.h"

#include <QPointer>

#include <functional>
#include <map>
#include <string>

class HeldPageServer : public LoopbackHttpServer {
 public:
  ~HeldPageServer() override { stop(); }
  void setPage(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(pagesMutex_);
    pages_[path] = html;
  }
  // Sends the held second halves.
  void release() {
    onServerThread([this] {
      for (auto& [sock, rest] : held_)
        if (sock) {
          sock->write(rest);
          sock->disconnectFromHost();
        }
      held_.clear();
    });
  }

  static bool waitFor(UITestDriver& driver, const std::function<bool()>& done, double seconds = 10) {
    return runMainQueueUntil(driver, done, seconds);
  }

 protected:
  void answer(const Request& r, QTcpSocket* sock) override {
    QByteArray page;
    {
      std::lock_guard<std::mutex> lock(pagesMutex_);
      auto it = pages_.find(r.path);
      page = QByteArray::fromStdString(it != pages_.end() ? it->second
                                                          : "<html><head><title>Page " + r.path +
                                                                "</title></head><body><p>" + r.path + "</p></body></html>");
    }
    const QByteArray cookie = r.path.rfind("/cookie", 0) == 0 ? "Set-Cookie: seen=1; Path=/\r\n" : "";
    const QByteArray whole = reply("200 OK", "text/html; charset=utf-8", page, cookie);
    if (r.path.rfind("/held", 0) == 0) {
      const qsizetype headLength = whole.size() - page.size(), half = page.size() / 2;
      sock->write(whole.left(headLength + half));
      held_.push_back({QPointer<QTcpSocket>(sock), whole.mid(headLength + half)});
      return;
    }
    sock->write(whole);
    sock->disconnectFromHost();
  }

 private:
  std::mutex pagesMutex_;
  std::map<std::string, std::string> pages_;
  std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;  // server thread only
};
