// A loopback HTTP server for the kits' web tests (127.0.0.1 only, a free
// port). "/held…" answers a page whose body comes in two halves: the first
// at once, the second when the test calls release(); every other path
// answers its page whole. Requests are recorded with their User-Agent.
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/ui/testing/UITestDriver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HeldPageServer : public QThread {
 public:
  struct Request {
    std::string path, userAgent;
  };
  ~HeldPageServer() override {
    quit();
    wait();
  }
  // Starts serving; answers the port.
  quint16 serve() {
    start();
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return port_ != 0; });
    return port_;
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The page a path answers (default: a titled page naming the path).
  void setPage(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> lock(m_);
    pages_[path] = html;
  }
  // Sends the held second halves.
  void release() {
    QMetaObject::invokeMethod(context_, [this] {
      for (auto& [sock, rest] : held_)
        if (sock) {
          sock->write(rest);
          sock->disconnectFromHost();
        }
      held_.clear();
    });
  }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }

  // Runs the main queue while the network works, in real time (the virtual
  // clock does not move).
  static bool waitFor(UITestDriver& driver, const std::function<bool()>& done, double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      driver.runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 protected:
  void run() override {
    QTcpServer server;
    QObject context;
    context_ = &context;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* sock = server.nextPendingConnection()) {
        auto buf = std::make_shared<QByteArray>();
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock, buf] { onData(sock, *buf); });
      }
    });
    {
      std::lock_guard<std::mutex> lock(m_);
      port_ = server.serverPort();
    }
    cv_.notify_all();
    exec();
    held_.clear();
  }

 private:
  void onData(QTcpSocket* sock, QByteArray& buf) {
    buf.append(sock->readAll());
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    Request r;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    r.path = lines.value(0).trimmed().split(' ').value(1).toStdString();
    for (const QByteArray& line : lines.mid(1)) {
      const qsizetype colon = line.indexOf(':');
      if (line.left(colon).trimmed().toLower() == "user-agent") r.userAgent = line.mid(colon + 1).trimmed().toStdString();
    }
    buf.clear();
    QByteArray page;
    {
      std::lock_guard<std::mutex> lock(m_);
      requests_.push_back(r);
      auto it = pages_.find(r.path);
      page = QByteArray::fromStdString(it != pages_.end() ? it->second
                                                          : "<html><head><title>Page " + r.path +
                                                                "</title></head><body><p>" + r.path + "</p></body></html>");
    }
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                            QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n";
    if (r.path.rfind("/held", 0) == 0) {
      const qsizetype half = page.size() / 2;
      sock->write(head + page.left(half));
      held_.push_back({QPointer<QTcpSocket>(sock), page.mid(half)});
      return;
    }
    sock->write(head + page);
    sock->disconnectFromHost();
  }

  std::mutex m_;
  std::condition_variable cv_;
  quint16 port_ = 0;
  QObject* context_ = nullptr;
  std::map<std::string, std::string> pages_;
  std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> held_;
  std::vector<Request> requests_;
};
