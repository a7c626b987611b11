#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/GPUGaussBlur.h"

using namespace QVMakeUpLab;

namespace {

// The C library's locale set to one that writes a decimal comma, as Qt's start-up does under
// LANG=de_DE.UTF-8; the old locale is back when it goes.
class CommaLocale {
 public:
  CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
      if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') return;
    std::setlocale(LC_ALL, saved_.c_str());
    missing_ = true;
  }
  ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool missing() const { return missing_; }

 private:
  std::string saved_;
  bool missing_ = false;
};

TEST(ShaderTextLocale, BlurShadersAreTheSameUnderADecimalCommaLocale) {
  for (float sigma : {0.5f, 2.0f, 10.0f}) {
    SCOPED_TRACE(sigma);
    std::string v, f;
    DynamicGuassGenerator().OptimizedGuassShader(sigma, v, f);
    ASSERT_FALSE(v.empty() || f.empty());
    std::string vComma, fComma;
    {
      CommaLocale comma;
      if (comma.missing()) GTEST_SKIP() << "no locale with a decimal comma is installed";
      DynamicGuassGenerator().OptimizedGuassShader(sigma, vComma, fComma);
    }
    // GLSL reads "0,25" as two operands of the comma operator, not as a number.
    EXPECT_EQ(vComma, v);
    EXPECT_EQ(fComma, f);
  }
}

}  // namespace
