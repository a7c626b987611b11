// A loopback HTTP server for web tests: 127.0.0.1 only, a free port, its own
// thread. It reads each request (method, path, the headers tests look at,
// the body by Content-Length), records it and hands it to answer(), which
// writes the reply on the socket (or keeps the socket to answer later).
// Subclasses call stop() first in their destructor, so that answer() never
// runs on a half-destroyed server.
//
//   class Pages : public LoopbackHttpServer {
//     ~Pages() override { stop(); }
//     void answer(const Request& r, QTcpSocket* sock) override { sock->write(reply(200, "text/html", "<p>hi</p>")); ... }
//   };
#pragma once

#include "platform/ui/testing/UITestDriver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Runs the main queue while the network works, in real time (the virtual
// clock does not move), until `done` or the time is up.
inline bool runMainQueueUntil(UITestDriver& driver, const std::function<bool()>& done, double seconds = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    driver.runUntilIdle();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class LoopbackHttpServer : public QThread {
 public:
  struct Request {
    std::string method, path, contentType, userAgent, body;
  };
  ~LoopbackHttpServer() override { stop(); }
  // Starts serving; answers the port.
  quint16 serve() {
    start();
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return port_ != 0; });
    return port_;
  }
  void stop() {
    quit();
    wait();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
  }
  // A whole response with its Content-Length.
  static QByteArray reply(const QByteArray& status, const QByteArray& contentType, const QByteArray& body,
                          const QByteArray& extraHeaders = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

 protected:
  // On the server thread.
  virtual void answer(const Request& request, QTcpSocket* socket) = 0;
  // Runs f on the server thread (its sockets live there).
  void onServerThread(std::function<void()> f) {
    QObject* c = context_;
    if (c) QMetaObject::invokeMethod(c, std::move(f));
  }

  void run() override {
    QTcpServer server;
    QObject context;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* sock = server.nextPendingConnection()) {
        auto buf = std::make_shared<QByteArray>();
        QObject::connect(sock, &QTcpSocket::readyRead, sock, [this, sock, buf] { onData(sock, *buf); });
      }
    });
    {
      std::lock_guard<std::mutex> lock(m_);
      context_ = &context;
      port_ = server.serverPort();
    }
    cv_.notify_all();
    exec();
    std::lock_guard<std::mutex> lock(m_);
    context_ = nullptr;
  }

 private:
  void onData(QTcpSocket* sock, QByteArray& buf) {
    buf.append(sock->readAll());
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    Request r;
    qsizetype length = 0;
    const QList<QByteArray> lines = buf.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0).toStdString();
    r.path = first.value(1).toStdString();
    for (const QByteArray& line : lines.mid(1)) {
      const qsizetype colon = line.indexOf(':');
      const QByteArray name = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
      if (name == "content-length") length = value.toLongLong();
      if (name == "content-type") r.contentType = value.toStdString();
      if (name == "user-agent") r.userAgent = value.toStdString();
    }
    if (buf.size() < end + 4 + length) return;
    r.body = buf.mid(end + 4, length).toStdString();
    buf.clear();
    {
      std::lock_guard<std::mutex> lock(m_);
      requests_.push_back(r);
    }
    answer(r, sock);
  }

  std::mutex m_;
  std::condition_variable cv_;
  quint16 port_ = 0;
  QObject* context_ = nullptr;
  std::vector<Request> requests_;
};
