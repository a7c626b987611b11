#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/foundation/UserLocaleTesting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Under a Turkish locale toupper('i') and tolower('I') have no one-byte
// answer and leave the letter alone.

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
    UserLocale turkish = UserLocale::turkish();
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
  UserLocale turkish = UserLocale::turkish();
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
