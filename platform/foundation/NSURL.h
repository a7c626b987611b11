// URLs (NSURL) as values, parsed strictly as the platform does: a text with
// blanks or other characters that must be escaped is no URL.
//
//   std::optional<NSURL> u = NSURL::URLWithString("https://x.org/a?b=%E4%B8%AD");
//   u->scheme() == "https"; u->query() == "b=%E4%B8%AD" (still escaped); u->path() == "/a"
//   NSURL f = NSURL::fileURLWithPath("/tmp/x", true);   // "file:///tmp/x/"
#pragma once

#include <optional>
#include <string>

class NSURL {
 public:
  // Nothing when the text is empty or not a valid URL.
  static std::optional<NSURL> URLWithString(const std::string& text);
  static NSURL fileURLWithPath(const std::string& path, bool isDirectory = false);

  const std::string& absoluteString() const { return text_; }
  std::string scheme() const;
  std::string host() const;
  std::optional<int> port() const;
  // Percent escapes resolved.
  std::string path() const;
  std::string lastPathComponent() const;
  std::string pathExtension() const;
  // As written (escaped); nothing when the URL has no "?".
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;
  bool isFileURL() const { return scheme() == "file"; }
  bool hasDirectoryPath() const { return !text_.empty() && path().size() > 0 && path().back() == '/'; }
  NSURL URLByAppendingPathComponent(const std::string& component) const;
  NSURL URLByAppendingPathExtension(const std::string& ext) const;

  bool operator==(const NSURL& o) const { return text_ == o.text_; }

 private:
  explicit NSURL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};
