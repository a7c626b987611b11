#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/ObjCRuntime.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Switches the C library to a Turkish locale, where toupper('i') and tolower('I') have no
// one-byte answer and leave the letter alone; the old locale is back when it goes.
class TurkishLocale {
 public:
  TurkishLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") || std::setlocale(LC_ALL, "tr_TR.utf8");
  }
  ~TurkishLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

class LocalePicture : public NSObject {
 public:
  static Class objcClass();
  const std::string& image() const { return image_; }
  void setImage(std::string s) { image_ = std::move(s); }

 private:
  std::string image_;
};

Class LocalePicture::objcClass() {
  static Class cls = ClassBuilder<LocalePicture>("LocalePicture", NSObject_class())
                         .property("image", &LocalePicture::image, &LocalePicture::setImage)
                         .registerClass();
  return cls;
}

// A setter's name is a selector: "image" has "setImage:" for a Turkish user too.
TEST(TurkishCase, SetterOfAPropertyStartingWithI) {
  Class cls;
  {
    TurkishLocale turkish;
    if (!turkish.active()) GTEST_SKIP() << "no Turkish locale";
    cls = LocalePicture::objcClass();
  }
  EXPECT_NE(class_getInstanceMethod(cls, "setImage:"), nullptr);
  auto p = std::make_shared<LocalePicture>();
  objc_msgSend(p.get(), "setImage:", {Value("face.png")});
  EXPECT_EQ(p->image(), "face.png");
}

// Header names compare without case in ASCII: "If-None-Match" is "if-none-match".
TEST(TurkishCase, HeaderFieldsMatchWithoutCase) {
  TurkishLocale turkish;
  if (!turkish.active()) GTEST_SKIP() << "no Turkish locale";
  NSMutableURLRequest request;
  request.setValue("\"v1\"", "If-None-Match");
  request.setValue("\"v2\"", "if-none-match");
  EXPECT_EQ(request.allHTTPHeaderFields().size(), 1u);
  EXPECT_EQ(request.valueForHTTPHeaderField("IF-NONE-MATCH"), "\"v2\"");
  request.addValue("gzip", "Accept-Encoding");
  request.addValue("br", "ACCEPT-ENCODING");
  EXPECT_EQ(request.valueForHTTPHeaderField("accept-encoding"), "gzip,br");
}

}  // namespace
