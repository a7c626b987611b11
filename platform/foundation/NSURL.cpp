/*
 * Keeps a URL as plain text and parses it again with QUrl whenever a part is asked for, so no
 * parsed state can fall out of step with the text. URLWithString filters characters before
 * parsing, while the file and append functions build their text from a fully encoded QUrl.
 */
#include "platform/foundation/NSURL.h"

#include "platform/foundation/NSPathUtilities.h"

#include <QString>
#include <QUrl>

#include <cctype>
#include <string_view>

namespace {

QUrl parse(const std::string& s) { return QUrl(QString::fromStdString(s), QUrl::StrictMode); }
std::string str(const QString& s) { return s.toStdString(); }

// Characters that RFC 3986 allows somewhere in a URL; anything else (blanks,
// quotes, braces, non-ASCII) makes the platform refuse the text.
bool allowedChar(unsigned char c) {
  // Bytes from 0x80 up are refused before isalnum, whose answer for them could depend on the
  // locale.
  if (c >= 0x80 || c <= 0x20) return false;
  static constexpr std::string_view extra = "-._~:/?#[]@!$&'()*+,;=%";  // nothing to destroy at exit
  return std::isalnum(c) || extra.find(char(c)) != std::string_view::npos;
}

}  // namespace

std::optional<NSURL> NSURL::URLWithString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  for (unsigned char c : text)
    if (!allowedChar(c)) return std::nullopt;
  QUrl u = parse(text);
  if (!u.isValid()) return std::nullopt;
  // Stores the text as given, not QUrl's rendering of it.
  return NSURL(text);
}

NSURL NSURL::fileURLWithPath(const std::string& path, bool isDirectory) {
  std::string p = path;
  if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
  QUrl u = QUrl::fromLocalFile(QString::fromStdString(p));
  return NSURL(str(u.toString(QUrl::FullyEncoded)));
}

std::string NSURL::scheme() const { return str(parse(text_).scheme()); }
std::string NSURL::host() const { return str(parse(text_).host()); }
std::optional<int> NSURL::port() const {
  // QUrl answers -1 when the URL names no port; no default is derived from the scheme.
  int p = parse(text_).port();
  return p < 0 ? std::nullopt : std::optional<int>(p);
}
std::string NSURL::path() const { return str(parse(text_).path(QUrl::FullyDecoded)); }
std::string NSURL::lastPathComponent() const { return NSString_lastPathComponent(path()); }
std::string NSURL::pathExtension() const { return NSString_pathExtension(path()); }
std::optional<std::string> NSURL::query() const {
  QUrl u = parse(text_);
  if (!u.hasQuery()) return std::nullopt;
  return str(u.query(QUrl::FullyEncoded));
}
std::optional<std::string> NSURL::fragment() const {
  QUrl u = parse(text_);
  if (!u.hasFragment()) return std::nullopt;
  return str(u.fragment(QUrl::FullyEncoded));
}

NSURL NSURL::URLByAppendingPathComponent(const std::string& component) const {
  QUrl u = parse(text_);
  QString p = u.path(QUrl::FullyDecoded);
  if (!p.endsWith('/')) p += '/';
  // Decoded mode takes the component literally, so a "%" in it is escaped as "%25".
  u.setPath(p + QString::fromStdString(component), QUrl::DecodedMode);
  return NSURL(str(u.toString(QUrl::FullyEncoded)));
}

NSURL NSURL::URLByAppendingPathExtension(const std::string& ext) const {
  QUrl u = parse(text_);
  QString p = u.path(QUrl::FullyDecoded);
  // The extension goes before a closing slash: "/a/" with "png" becomes "/a.png/".
  bool dir = p.endsWith('/');
  if (dir) p.chop(1);
  p += "." + QString::fromStdString(ext);
  if (dir) p += '/';
  u.setPath(p, QUrl::DecodedMode);
  return NSURL(str(u.toString(QUrl::FullyEncoded)));
}
