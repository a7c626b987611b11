#include "platform/services/WKWebView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSString.h"
#include "platform/services/QtImage.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QDeadlineTimer>
#include <QImage>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QSemaphore>
#include <QStringDecoder>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <atomic>
#include <cmath>

namespace {

// Bodies beyond this fail the load instead of filling memory.
constexpr qint64 kMaxBodyBytes = 16 << 20;
// Taller pages are drawn down to here (the scroll range still covers them).
constexpr double kMaxDrawnHeight = 4096;
constexpr double kInitialProgress = 0.1;

const char* kDefaultAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko)";

// Qt Network objects need an event loop on their thread; the main thread
// does not always run one (tests drive the main queue by hand), so every
// load runs on this thread. It lives for the process.
class NetworkThread {
 public:
  static NetworkThread& get() {
    static NetworkThread* t = new NetworkThread;
    return *t;
  }
  void run(std::function<void()> f) {
    if (context_ != nullptr) QMetaObject::invokeMethod(context_, std::move(f), Qt::QueuedConnection);
  }
  QObject* context() const { return context_; }

 private:
  NetworkThread() {
    UIFont::systemFontOfSize(14)->lineHeight();  // makes sure the application object exists
    thread_.setObjectName("kalmora.web");
    thread_.start();
    context_ = new QObject;
    context_->moveToThread(&thread_);
    // Qt Network makes its statics (the proxy settings, the backends) on
    // their first use and destroys them at exit in the reverse order: made
    // here, before the handler below is registered, they outlive it, so a
    // load still running when the process exits does not use them freed.
    QSemaphore ready;
    QMetaObject::invokeMethod(
        context_, [&ready] {
          {
            QNetworkAccessManager manager;
            std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl("http://127.0.0.1:1/"))));
            reply->abort();
          }
          ready.release();
        },
        Qt::QueuedConnection);
    ready.acquire();
    // At exit the libraries' statics go away while loads could still run;
    // stop them first (exit handlers run before the libraries' finalisers).
    // Each manager runs its requests on a thread of its own, which only its
    // destruction stops: the managers (children of `context_`) are deleted
    // on this thread, then the thread is stopped.
    std::atexit([] {
      NetworkThread& n = get();
      auto deleted = std::make_shared<QSemaphore>();
      QMetaObject::invokeMethod(
          n.context_, [&n, deleted] {
            delete n.context_;
            n.context_ = nullptr;
            deleted->release();
          },
          Qt::QueuedConnection);
      deleted->tryAcquire(1, 5000);
      n.thread_.quit();
      n.thread_.wait(QDeadlineTimer(2000));
    });
  }
  QThread thread_;
  QObject* context_ = nullptr;
};

// A jar that lets its cookies be listed.
class StoreCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::allCookies;
};

}  // namespace

// A data store's manager and jar, made and used on the network thread only.
struct WKWebsiteDataStore::Network {
  // Cleared when the managers are deleted at exit.
  QPointer<QNetworkAccessManager> manager;
  StoreCookieJar* jar = nullptr;
  QNetworkAccessManager* get() {
    if (!manager) {
      manager = new QNetworkAccessManager(NetworkThread::get().context());
      setEmptyJar();
    }
    return manager;
  }
  // Forgets every cookie. A store without a manager has none (a new manager
  // starts with an empty jar), and making one here would start the network
  // library for nothing, perhaps while the process exits.
  void resetJar() {
    if (manager) setEmptyJar();
  }
  // The manager takes the new jar as its child (both live on this thread)
  // and frees the one it replaces.
  void setEmptyJar() {
    jar = new StoreCookieJar;
    manager->setCookieJar(jar);
  }
  ~Network() {
    if (manager) manager->deleteLater();
  }
};

namespace {

// One request on the network thread. `cancelled` is set from the main
// thread; the rest belongs to the network thread.
struct Job {
  std::atomic<bool> cancelled{false};
  QPointer<QNetworkReply> reply;
  bool timedOut = false, tooLarge = false, badRedirect = false, responded = false;
  double shownFraction = 0;
  void cancel(const std::shared_ptr<Job>& self) {
    cancelled = true;
    NetworkThread::get().run([self] {
      if (self->reply) self->reply->abort();
    });
  }
};

// Pages never fetch their images or style sheets.
class PageDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// One point is one unit in layout.
QPaintDevice* pointDevice() {
  static QImage* device = [] {
    auto* img = new QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    img->setDotsPerMeterX(2835);
    img->setDotsPerMeterY(2835);
    return img;
  }();
  return device;
}

NSError urlError(long code, const std::string& text) { return NSError{NSURLErrorDomain, code, text}; }

NSError errorOf(QNetworkReply::NetworkError e, const QString& qtText) {
  switch (e) {
    case QNetworkReply::ConnectionRefusedError:
      return urlError(NSURLErrorCannotConnectToHost, "Could not connect to the server.");
    case QNetworkReply::HostNotFoundError:
      return urlError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.");
    case QNetworkReply::TimeoutError:
      return urlError(NSURLErrorTimedOut, "The request timed out.");
    case QNetworkReply::RemoteHostClosedError:
      return urlError(NSURLErrorNetworkConnectionLost, "The network connection was lost.");
    case QNetworkReply::SslHandshakeFailedError:
      return urlError(NSURLErrorSecureConnectionFailed, "A secure connection to the server cannot be made.");
    case QNetworkReply::ContentNotFoundError:
      return urlError(NSURLErrorFileDoesNotExist, "The requested URL was not found.");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
      return urlError(NSURLErrorNoPermissionsToReadFile, "The file cannot be opened.");
    case QNetworkReply::ProtocolUnknownError:
      return urlError(NSURLErrorUnsupportedURL, "unsupported URL");
    case QNetworkReply::OperationCanceledError:
      return urlError(NSURLErrorCancelled, "cancelled");
    default:
      return urlError(NSURLErrorUnknown, "The load failed (" + qtText.toStdString() + ").");
  }
}

std::string lower(const std::string& s) { return NSString_lowercaseString(s); }

bool loadable(const std::optional<NSURL>& url) {
  if (!url) return false;
  const std::string scheme = lower(url->scheme());
  return scheme == "http" || scheme == "https" || scheme == "file" || lower(url->absoluteString()) == "about:blank";
}

// A method is one token; anything else could split the request line.
bool isToken(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos)) return false;
  return true;
}

bool safeHeaderText(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// Qt's rich text takes time exponential in how deeply tables nest (a few
// levels more than these hold the main thread for minutes), and quadratic
// in how deeply other elements do and in how many items a list holds (the
// lists of a page together, to bound the sum). Pages past these are not shown.
constexpr int kMaxTableDepth = 12;
constexpr int kMaxElementDepth = 4096;
constexpr int kMaxListItems = 5000;
// Qt lays a cell out again for each table around it, so each start tag
// inside tables costs twice as much for every level it is nested: the page's
// tags weighed so must stay under this (tables 12 deep with a word inside
// weigh some 20000; 500 paragraphs inside them took minutes).
constexpr int64_t kMaxTableWork = int64_t(1) << 16;

// Elements that never hold others, or whose end tags pages leave out: they
// do not add to the depth count.
bool countsForDepth(const QString& name) {
  static const QStringList kNot = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                   "param", "source", "track", "wbr", "p", "li", "dt", "dd", "tr", "td", "th",
                                   "option", "optgroup", "thead", "tbody", "tfoot", "colgroup", "caption",
                                   "html", "head", "body", "table"};
  return !kNot.contains(name);
}

// How deeply the page's tags nest and how long its lists run, read from its
// text before Qt parses it (the parse itself is what takes the time).
bool nestedTooDeeply(const QString& html) {
  int tables = 0, elements = 0;
  int lists = 0, listItems = 0;
  int64_t tableWork = 0;
  const qsizetype n = html.size();
  for (qsizetype i = html.indexOf('<'); i >= 0; i = html.indexOf('<', i + 1)) {
    if (html.mid(i, 4) == QLatin1String("<!--")) {
      i = html.indexOf(QLatin1String("-->"), i + 4);
      if (i < 0) break;
      continue;
    }
    qsizetype j = i + 1;
    const bool closing = j < n && html[j] == '/';
    if (closing) ++j;
    qsizetype k = j;
    while (k < n && html[k].isLetterOrNumber()) ++k;
    if (k == j) continue;
    const QString name = html.mid(j, k - j).toLower();
    const qsizetype end = html.indexOf('>', k);
    if (end < 0) break;
    if (!closing && (name == "script" || name == "style")) {  // their text holds no tags
      i = html.indexOf(QString("</") + name, end, Qt::CaseInsensitive);
      if (i < 0) break;
      continue;
    }
    const bool selfClosing = html[end - 1] == '/';
    if (!closing && tables > 0 && (tableWork += int64_t(1) << std::min(tables, 40)) > kMaxTableWork) return true;
    if (name == "ul" || name == "ol") {
      if (closing) lists = std::max(0, lists - 1);
      else if (!selfClosing) ++lists;
    } else if (name == "li" && !closing && lists > 0 && ++listItems > kMaxListItems) {
      return true;
    }
    int& depth = name == "table" ? tables : elements;
    if (name != "table" && !countsForDepth(name)) {
      i = end;
      continue;
    }
    if (closing)
      depth = std::max(0, depth - 1);
    else if (!selfClosing && ++depth > (name == "table" ? kMaxTableDepth : kMaxElementDepth))
      return true;
    i = end;
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------ user content

bool WKUserContentController::addScriptMessageHandler(const std::shared_ptr<WKScriptMessageHandler>& handler,
                                                      const std::string& name) {
  if (!handler || handlers_.count(name)) return false;
  handlers_[name] = handler;
  return true;
}

void WKUserContentController::removeScriptMessageHandlerForName(const std::string& name) { handlers_.erase(name); }

std::vector<std::string> WKUserContentController::scriptMessageHandlerNames() const {
  std::vector<std::string> names;
  for (auto& [n, h] : handlers_) names.push_back(n);
  return names;
}

std::shared_ptr<WKScriptMessageHandler> WKUserContentController::scriptMessageHandlerForName(
    const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second;
}

// ------------------------------------------------------------ data store

WKWebsiteDataStore::WKWebsiteDataStore() : network_(std::make_shared<Network>()) {}

WKWebsiteDataStore::~WKWebsiteDataStore() {
  // The network side goes on its own thread, after the loads queued there.
  NetworkThread::get().run([network = std::move(network_)]() mutable { network.reset(); });
}

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::defaultDataStore() {
  static auto* store = new std::shared_ptr<WKWebsiteDataStore>(std::make_shared<WKWebsiteDataStore>());
  return *store;
}

std::shared_ptr<WKWebsiteDataStore> WKWebsiteDataStore::nonPersistentDataStore() {
  auto store = std::make_shared<WKWebsiteDataStore>();
  store->persistent_ = false;
  return store;
}

std::vector<std::string> WKWebsiteDataStore::allWebsiteDataTypes() {
  return {"WKWebsiteDataTypeCookies", "WKWebsiteDataTypeDiskCache", "WKWebsiteDataTypeMemoryCache",
          "WKWebsiteDataTypeLocalStorage", "WKWebsiteDataTypeSessionStorage"};
}

void WKWebsiteDataStore::removeDataOfTypes(const std::vector<std::string>&, double, std::function<void()> completion) {
  NetworkThread::get().run([network = network_, completion = std::move(completion)] {
    network->resetJar();
    if (network->manager) network->manager->clearAccessCache();
    if (completion) dispatch_async(dispatch_get_main_queue(), completion);
  });
}

void WKWebsiteDataStore::fetchDataRecordsOfTypes(const std::vector<std::string>&,
                                                 std::function<void(std::vector<WKWebsiteDataRecord>)> completion) {
  NetworkThread::get().run([network = network_, completion = std::move(completion)] {
    std::map<std::string, WKWebsiteDataRecord> sites;
    const QList<QNetworkCookie> cookies = network->manager ? network->jar->allCookies() : QList<QNetworkCookie>();
    for (const QNetworkCookie& c : cookies) {
      std::string domain = c.domain().toStdString();
      if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
      sites[domain] = WKWebsiteDataRecord{domain, {"WKWebsiteDataTypeCookies"}};
    }
    std::vector<WKWebsiteDataRecord> records;
    for (auto& [d, r] : sites) records.push_back(r);
    if (completion) dispatch_async(dispatch_get_main_queue(), [completion, records] { completion(records); });
  });
}

// ------------------------------------------------------------ the view

struct WKWebView::Load {
  enum Phase { Deciding, Provisional, Responding, Committed };
  uint64_t id = 0;
  std::shared_ptr<WKNavigation> navigation = std::make_shared<WKNavigation>();
  Entry entry;
  WKNavigationType type = WKNavigationTypeOther;
  Phase phase = Deciding;
  std::shared_ptr<Job> job;
  struct Body {
    NSData bytes;
    std::string mime, charset;
  };
  std::optional<Body> pending;  // arrived while the response was being decided
  std::optional<NSURL> responseURL;  // where the redirects, if any, ended
};

WKWebView::WKWebView(CGRect frame, std::shared_ptr<WKWebViewConfiguration> configuration)
    : UIView(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WKWebViewConfiguration>()) {
  if (!configuration_->websiteDataStore) configuration_->websiteDataStore = WKWebsiteDataStore::defaultDataStore();
  UIFont::systemFontOfSize(14)->lineHeight();  // text layout needs the application object
  setBackgroundColor(UIColor::whiteColor());
  scrollView_ = std::make_shared<UIScrollView>(bounds());
  pageView_ = std::make_shared<UIImageView>();
  scrollView_->addSubview(pageView_);
  addSubview(scrollView_);
  auto tap = std::make_shared<UITapGestureRecognizer>();
  std::weak_ptr<UIScrollView> weakScroll = scrollView_;
  tap->addTarget([weakScroll](UIGestureRecognizer* g) {
    auto sv = weakScroll.lock();
    auto web = sv ? std::dynamic_pointer_cast<WKWebView>(sv->superview()) : nullptr;
    if (web) web->tapped(g->locationInView(sv));
  });
  scrollView_->addGestureRecognizer(tap);

  registerObservableKey("estimatedProgress", [this] { return std::any(progress_); });
  registerObservableKey("title", [this] { return std::any(title_); });
  registerObservableKey("URL", [this] { return std::any(url_); });
  registerObservableKey("loading", [this] { return std::any(loading_); });
  registerObservableKey("canGoBack", [this] { return std::any(canGoBack()); });
}

WKWebView::~WKWebView() {
  if (load_ && load_->job) load_->job->cancel(load_->job);
}

std::string WKWebView::userAgent() const {
  if (!customUserAgent_.empty()) return customUserAgent_;
  std::string agent = kDefaultAgent;
  if (!configuration_->applicationNameForUserAgent.empty()) agent += " " + configuration_->applicationNameForUserAgent;
  return agent;
}

std::shared_ptr<WKNavigation> WKWebView::loadRequest(const NSURLRequest& request) {
  return navigate({request, std::nullopt}, WKNavigationTypeOther);
}

std::shared_ptr<WKNavigation> WKWebView::loadHTMLString(const std::string& html, const std::optional<NSURL>& baseURL) {
  return navigate({NSURLRequest(baseURL ? baseURL : NSURL::URLWithString("about:blank")), html}, WKNavigationTypeOther);
}

std::shared_ptr<WKNavigation> WKWebView::reload() {
  if (!current_) return nullptr;
  return navigate(*current_, WKNavigationTypeReload);
}

std::shared_ptr<WKNavigation> WKWebView::goBack() {
  if (backList_.empty()) return nullptr;
  return navigate(backList_.back(), WKNavigationTypeBackForward);
}

void WKWebView::stopLoading() {
  if (!load_) return;
  if (load_->phase == Load::Deciding) {
    load_.reset();
    return;
  }
  fail(urlError(NSURLErrorCancelled, "cancelled"));
}

std::shared_ptr<WKNavigation> WKWebView::navigate(Entry entry, WKNavigationType type) {
  stopLoading();
  auto load = std::make_shared<Load>();
  load->id = nextId_++;
  load->entry = std::move(entry);
  load->type = type;
  load_ = load;
  const uint64_t id = load->id;
  std::weak_ptr<WKWebView> weak = self<WKWebView>();
  dispatch_async(dispatch_get_main_queue(), [weak, id] {
    auto web = weak.lock();
    if (!web || !web->load_ || web->load_->id != id) return;
    auto delegate = web->navigationDelegate();
    if (!delegate) return web->decided(id, true);
    auto once = std::make_shared<bool>(false);
    WKNavigationAction action{web->load_->entry.request, web->load_->type};
    delegate->webViewDecidePolicyForNavigationAction(web.get(), action, [weak, id, once](WKNavigationActionPolicy p) {
      if (*once) return;
      *once = true;
      if (auto w = weak.lock()) w->decided(id, p == WKNavigationActionPolicyAllow);
    });
  });
  return load->navigation;
}

void WKWebView::decided(uint64_t id, bool allow) {
  if (!load_ || load_->id != id || load_->phase != Load::Deciding) return;
  if (!allow) {
    load_.reset();
    return;
  }
  begin();
}

void WKWebView::begin() {
  auto load = load_;
  const uint64_t id = load->id;
  const NSURLRequest& request = load->entry.request;
  if (!load->entry.html && !loadable(request.URL())) {
    auto nav = load->navigation;
    load_.reset();
    if (auto d = navigationDelegate())
      d->webViewDidFailProvisionalNavigation(this, nav.get(), urlError(NSURLErrorUnsupportedURL, "unsupported URL"));
    return;
  }
  load->phase = Load::Provisional;
  setLoading(true);
  setProgress(kInitialProgress);
  if (load_ != load) return;  // an observer moved on
  if (auto d = navigationDelegate()) d->webViewDidStartProvisionalNavigation(this, load->navigation.get());
  if (load_ != load) return;  // the delegate moved on

  std::weak_ptr<WKWebView> weak = self<WKWebView>();
  auto main = [weak](std::function<void(WKWebView&)> f) {
    dispatch_async(dispatch_get_main_queue(), [weak, f = std::move(f)] {
      if (auto w = weak.lock()) f(*w);
    });
  };
  const bool blank = lower(request.URL()->absoluteString()) == "about:blank";
  if (load->entry.html || blank) {
    NSData bytes;
    if (load->entry.html) bytes.assign(load->entry.html->begin(), load->entry.html->end());
    WKNavigationResponse response{request.URL(), 0, "text/html", true};
    main([id, response](WKWebView& w) { w.responded(id, response); });
    main([id, bytes](WKWebView& w) { w.finished(id, bytes, "text/html", "utf-8", std::nullopt); });
    return;
  }

  // The request as Qt sends it.
  const NSURL url = *request.URL();
  const bool isFile = lower(url.scheme()) == "file";
  QNetworkRequest req(QUrl(QString::fromStdString(url.absoluteString())));
  const std::string method = isFile ? "GET" : request.HTTPMethod();
  if (!isToken(method)) {
    fail(urlError(NSURLErrorBadURL, "bad request method"));
    return;
  }
  bool hasAgent = false, hasType = false;
  for (auto& [k, v] : request.allHTTPHeaderFields()) {
    if (!isToken(k) || !safeHeaderText(v)) continue;  // would break the header block
    req.setRawHeader(QByteArray::fromStdString(k), QByteArray::fromStdString(v));
    hasAgent |= lower(k) == "user-agent";
    hasType |= lower(k) == "content-type";
  }
  if (!hasAgent) req.setRawHeader("User-Agent", QByteArray::fromStdString(userAgent()));
  QByteArray body;
  if (request.HTTPBody() && !isFile)
    body = QByteArray(reinterpret_cast<const char*>(request.HTTPBody()->data()), qsizetype(request.HTTPBody()->size()));
  if (!body.isEmpty() && !hasType)
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
  // Qt follows redirects itself, to http and https only and never from
  // https down to http. (Letting each one through by hand lost the page
  // after the second or third redirect of a chain.)
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (request.cachePolicy() == NSURLRequestReloadIgnoringLocalCacheData)
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  double timeout = request.timeoutInterval();
  if (!(timeout > 0) || !std::isfinite(timeout)) timeout = NSURLRequestDefaultTimeoutInterval;
  const int timeoutMs = int(std::clamp(timeout * 1000, 1.0, 24.0 * 3600 * 1000));

  auto job = std::make_shared<Job>();
  load->job = job;
  NetworkThread::get().run([job, req, method, body, timeoutMs, isFile, id, main,
                            network = configuration_->websiteDataStore->network()] {
    if (job->cancelled) return;
    QNetworkAccessManager* nam = network->get();
    QNetworkReply* reply =
        method == "GET" ? nam->get(req) : nam->sendCustomRequest(req, QByteArray::fromStdString(method), body);
    job->reply = reply;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, reply, [job, reply] {
      job->timedOut = true;
      reply->abort();
    });
    timer->start();
    QObject::connect(reply, &QNetworkReply::redirected, reply, [job, reply, timer, id, main](const QUrl& to) {
      timer->start();
      const QString s = to.scheme().toLower();
      if (s != "http" && s != "https") {
        job->badRedirect = true;
        reply->abort();
        return;
      }
      main([id](WKWebView& w) { w.redirected(id); });
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [job, reply, timer, id, main] {
      timer->start();
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (job->responded || !status.isValid()) return;
      const int code = status.toInt();
      if (code >= 300 && code < 400 && reply->hasRawHeader("Location")) return;  // followed next
      job->responded = true;
      const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
      WKNavigationResponse response{NSURL::URLWithString(reply->url().toString(QUrl::FullyEncoded).toStdString()), code,
                                    type.section(';', 0, 0).trimmed().toLower().toStdString(), true};
      main([id, response](WKWebView& w) { w.responded(id, response); });
    });
    // Each chunk (Qt's own progress signal is throttled): the body stays in
    // the reply until it ends, so what is buffered is what has come.
    QObject::connect(reply, &QIODevice::readyRead, reply, [job, reply, timer, id, main] {
      timer->start();
      const qint64 received = reply->bytesAvailable();
      const qint64 total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
      if (received > kMaxBodyBytes || total > kMaxBodyBytes) {
        job->tooLarge = true;
        reply->abort();
        return;
      }
      if (total <= 0) return;
      const double f = std::clamp(double(received) / double(total), 0.0, 1.0);
      if (f < job->shownFraction + 0.01 && f < 1) return;  // small steps are not worth a notification
      job->shownFraction = f;
      main([id, f](WKWebView& w) { w.received(id, f); });
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [job, reply, timer, isFile, id, main] {
      timer->stop();
      reply->deleteLater();
      if (job->cancelled) return;
      std::optional<NSError> error;
      const bool http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
      const auto e = reply->error();
      if (job->timedOut) {
        error = urlError(NSURLErrorTimedOut, "The request timed out.");
      } else if (job->tooLarge) {
        error = urlError(NSURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.");
      } else if (job->badRedirect) {
        error = urlError(NSURLErrorUnsupportedURL, "unsupported URL");
      } else if (e != QNetworkReply::NoError && http && reply->hasRawHeader("Location") &&
                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 3) {
        // A redirect that was not followed (too many, to a scheme of its own, or down to http).
        error = e == QNetworkReply::TooManyRedirectsError
                    ? urlError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects")
                    : urlError(NSURLErrorUnsupportedURL, "unsupported URL");
      } else if (e != QNetworkReply::NoError &&
                 (!http || int(e) < 100 ||
                  reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400)) {
        // An HTTP error status is a page; a broken connection is not, nor a
        // body Qt refused under a good status (one that inflates too far).
        error = errorOf(e, reply->errorString());
      }
      NSData bytes;
      std::string mime, charset;
      if (!error) {
        const QByteArray data = reply->readAll();
        bytes.assign(data.begin(), data.end());
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        mime = type.section(';', 0, 0).trimmed().toLower().toStdString();
        const int at = type.indexOf("charset=", 0, Qt::CaseInsensitive);
        if (at >= 0) charset = type.mid(at + 8).section(';', 0, 0).remove('"').trimmed().toStdString();
        if (isFile)
          mime = QMimeDatabase().mimeTypeForFileNameAndData(reply->url().toLocalFile(), data).name().toStdString();
      }
      main([id, bytes = std::move(bytes), mime, charset, error](WKWebView& w) {
        w.finished(id, bytes, mime, charset, error);
      });
    });
  });
}

void WKWebView::redirected(uint64_t id) {
  if (!load_ || load_->id != id || load_->phase != Load::Provisional) return;
  if (auto d = navigationDelegate())
    d->webViewDidReceiveServerRedirectForProvisionalNavigation(this, load_->navigation.get());
}

void WKWebView::responded(uint64_t id, WKNavigationResponse response) {
  if (!load_ || load_->id != id || load_->phase != Load::Provisional) return;
  load_->phase = Load::Responding;
  load_->responseURL = response.URL;
  std::weak_ptr<WKWebView> weak = self<WKWebView>();
  auto once = std::make_shared<bool>(false);
  auto decide = [weak, id, once](WKNavigationResponsePolicy p) {
    if (*once) return;
    *once = true;
    auto w = weak.lock();
    if (!w || !w->load_ || w->load_->id != id || w->load_->phase != Load::Responding) return;
    if (p != WKNavigationResponsePolicyAllow) {
      w->load_->phase = Load::Provisional;
      return w->fail(
          NSError{WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, "Frame load interrupted"});
    }
    w->commit();
    if (w->load_ && w->load_->id == id && w->load_->pending) {
      auto body = std::move(*w->load_->pending);
      w->load_->pending.reset();
      w->finish(body.bytes, body.mime, body.charset);
    }
  };
  if (auto d = navigationDelegate())
    d->webViewDecidePolicyForNavigationResponse(this, response, decide);
  else
    decide(WKNavigationResponsePolicyAllow);
}

void WKWebView::received(uint64_t id, double fraction) {
  if (!load_ || load_->id != id || load_->phase == Load::Deciding) return;
  const double p = kInitialProgress + (0.9 - kInitialProgress) * fraction;
  if (p > progress_) setProgress(p);
}

void WKWebView::finished(uint64_t id, NSData body, const std::string& mime, const std::string& charset,
                         std::optional<NSError> error) {
  if (!load_ || load_->id != id || load_->phase == Load::Deciding) return;
  if (error) return fail(*error);
  if (load_->phase == Load::Committed) return finish(body, mime, charset);
  load_->pending = Load::Body{std::move(body), mime, charset};
  if (load_->phase == Load::Provisional) {  // no response came before the body (files)
    const auto& u = load_->entry.request.URL();
    responded(id, WKNavigationResponse{u, 0, mime, true});
  }
}

void WKWebView::commit() {
  auto load = load_;
  load->phase = Load::Committed;
  const bool couldGoBack = canGoBack();
  if (load->type == WKNavigationTypeBackForward) {
    if (!backList_.empty()) backList_.pop_back();
  } else if (load->type != WKNavigationTypeReload && current_) {
    backList_.push_back(*current_);
    if (backList_.size() > kBackListLimit) backList_.pop_front();
  }
  current_ = load->entry;
  std::optional<NSURL> url = load->responseURL ? load->responseURL : load->entry.request.URL();
  if (url_ != url) setValueNotifying("URL", url_, url);
  if (canGoBack() != couldGoBack) {
    willChangeValueForKey("canGoBack");
    didChangeValueForKey("canGoBack");
  }
  if (!title_.empty()) setValueNotifying("title", title_, std::string());
  if (auto d = navigationDelegate()) d->webViewDidCommitNavigation(this, load->navigation.get());
}

std::unique_ptr<QTextDocument> WKWebView::newDocument() {
  auto doc = std::make_unique<PageDocument>();
  doc->documentLayout()->setPaintDevice(pointDevice());
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPointSizeF(16);
  doc->setDefaultFont(font);
  doc->setDocumentMargin(8);
  return doc;
}

void WKWebView::finish(const NSData& body, const std::string& mime, const std::string& charset) {
  auto load = load_;
  const QByteArray data(reinterpret_cast<const char*>(body.data()), qsizetype(body.size()));
  const bool html = mime.empty() || mime.find("html") != std::string::npos;
  auto doc = newDocument();
  if (html || mime.rfind("text/", 0) == 0) {
    // The header's charset, else the page's own <meta>, else UTF-8.
    QStringDecoder decode;
    if (!charset.empty()) decode = QStringDecoder(charset.c_str());
    if (!decode.isValid() && html) decode = QStringDecoder::decoderForHtml(data);
    if (!decode.isValid()) decode = QStringDecoder(QStringConverter::Utf8);
    const QString text = decode(data);
    if (html && nestedTooDeeply(text))
      return fail(urlError(NSURLErrorCannotDecodeContentData, "The page is nested too deeply to show."));
    if (html)
      doc->setHtml(text);
    else
      doc->setPlainText(text);
  }
  const std::string title = doc->metaInformation(QTextDocument::DocumentTitle).simplified().toStdString();
  document_ = std::move(doc);
  render();
  load_.reset();
  if (title != title_) setValueNotifying("title", title_, title);
  setProgress(1.0);
  setLoading(false);
  if (auto d = navigationDelegate()) d->webViewDidFinishNavigation(this, load->navigation.get());
}

void WKWebView::fail(const NSError& error) {
  auto load = load_;
  if (!load) return;
  load_.reset();
  if (load->job) load->job->cancel(load->job);
  const bool committed = load->phase == Load::Committed;
  if (load->phase != Load::Deciding) {
    setProgress(1.0);
    setLoading(false);
  }
  // With nothing shown yet the view says the page could not be opened, as a
  // browser's own page does, rather than stay blank; a load stopped or
  // replaced by another is no failure to show.
  if (!document_ && !(error.domain == NSURLErrorDomain && error.code == NSURLErrorCancelled)) {
    document_ = newDocument();
    document_->setHtml(QStringLiteral("<p align=\"center\" style=\"color:#8c8c8c\"><br><br>无法打开网页</p>"));
    render();
  }
  auto d = navigationDelegate();
  if (!d) return;
  if (committed)
    d->webViewDidFailNavigation(this, load->navigation.get(), error);
  else
    d->webViewDidFailProvisionalNavigation(this, load->navigation.get(), error);
}

void WKWebView::setProgress(double p) {
  if (p != progress_) setValueNotifying("estimatedProgress", progress_, p);
}

void WKWebView::setLoading(bool l) {
  if (l != loading_) setValueNotifying("loading", loading_, l);
}

void WKWebView::evaluateJavaScript(const std::string& script,
                                   std::function<void(const Value&, const NSError*)> completion) {
  if (!completion) return;
  if (NSString_stringByTrimmingWhitespaceAndNewlines(script) == "navigator.userAgent") {
    dispatch_async(dispatch_get_main_queue(), [completion, agent = userAgent()] { completion(Value(agent), nullptr); });
    return;
  }
  dispatch_async(dispatch_get_main_queue(), [completion] {
    const NSError error{WKErrorDomain, WKErrorJavaScriptExceptionOccurred, "Scripts do not run in this web view."};
    completion(Value(), &error);
  });
}

void WKWebView::layoutSubviews() {
  UIView::layoutSubviews();
  scrollView_->setFrame(bounds());
  if (document_ && bounds().size.width != renderedWidth_) render();
}

void WKWebView::render() {
  const CGFloat width = bounds().size.width;
  renderedWidth_ = width;
  if (!document_ || width <= 0) {
    pageView_->setImage(nullptr);
    pageView_->setFrame(CGRectZero);
    scrollView_->setContentSize(CGSizeZero);
    return;
  }
  document_->setTextWidth(width);
  const CGFloat height = std::ceil(document_->size().height());
  const CGFloat drawn = std::min(height, kMaxDrawnHeight);
  const CGFloat scale = UIScreen::mainScreen()->scale();
  QImage img(int(std::ceil(width * scale)), std::max(1, int(std::ceil(drawn * scale))),
             QImage::Format_ARGB32_Premultiplied);
  img.setDotsPerMeterX(2835);
  img.setDotsPerMeterY(2835);
  img.fill(Qt::white);
  {
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    document_->drawContents(&painter, QRectF(0, 0, width, drawn));
  }
  pageView_->setImage(UIImage_fromQImage(img, scale));
  pageView_->setFrame({{0, 0}, {width, drawn}});
  scrollView_->setContentSize({width, height});
}

void WKWebView::tapped(CGPoint p) {
  if (!document_) return;
  const QString href = document_->documentLayout()->anchorAt(QPointF(p.x, p.y));
  if (href.isEmpty() || href.startsWith('#')) return;
  const QUrl base(QString::fromStdString(url_ ? url_->absoluteString() : "about:blank"));
  const QUrl target = base.resolved(QUrl(href));
  auto url = NSURL::URLWithString(target.toString(QUrl::FullyEncoded).toStdString());
  if (!url) return;
  const std::string from = url_ ? lower(url_->scheme()) : "";
  if ((from == "http" || from == "https") && url->isFileURL()) return;  // web pages do not open local files
  if (lower(url->scheme()) == "javascript") return;
  navigate({NSURLRequest(url), std::nullopt}, WKNavigationTypeLinkActivated);
}

// ------------------------------------------------------------ testing

void WKWebView_playAlert(WKWebView* web, const std::string& message, std::function<void()> done) {
  if (auto d = web->UIDelegate())
    d->webViewRunJavaScriptAlertPanelWithMessage(web, message, std::move(done));
  else if (done)
    done();
}

void WKWebView_playConfirm(WKWebView* web, const std::string& message, std::function<void(bool)> done) {
  if (auto d = web->UIDelegate())
    d->webViewRunJavaScriptConfirmPanelWithMessage(web, message, std::move(done));
  else if (done)
    done(false);
}

void WKWebView_playPrompt(WKWebView* web, const std::string& prompt, const std::string& defaultText,
                          std::function<void(std::optional<std::string>)> done) {
  if (auto d = web->UIDelegate())
    d->webViewRunJavaScriptTextInputPanelWithPrompt(web, prompt, defaultText, std::move(done));
  else if (done)
    done(std::nullopt);
}

bool WKWebView_postScriptMessage(WKWebView* web, const std::string& name, const Value& body) {
  auto& contents = web->configuration()->userContentController;
  auto handler = contents ? contents->scriptMessageHandlerForName(name) : nullptr;
  if (!handler) return false;
  handler->userContentControllerDidReceiveScriptMessage(contents.get(), WKScriptMessage{name, body});
  return true;
}

void WKWebView_terminateContentProcess(WKWebView* web) {
  if (auto d = web->navigationDelegate()) d->webViewWebContentProcessDidTerminate(web);
}
