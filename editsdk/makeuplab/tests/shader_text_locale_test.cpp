/*
 * Builds the blur's two shader strings for several sigmas, before and after a decimal-comma locale
 * is requested, and requires identical text.
 */
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/GPUGaussBlur.h"
#include "platform/foundation/UserLocaleTesting.h"

using namespace QVMakeUpLab;

namespace {

TEST(ShaderTextLocale, BlurShadersAreTheSameUnderADecimalCommaLocale) {
  for (float sigma : {0.5f, 2.0f, 10.0f}) {
    SCOPED_TRACE(sigma);
    std::string v, f;
    DynamicGuassGenerator().OptimizedGuassShader(sigma, v, f);
    // Two empty results would compare equal below and prove nothing.
    ASSERT_FALSE(v.empty() || f.empty());
    std::string vComma, fComma;
    {
      UserLocale comma = UserLocale::decimalComma();
      // The skip returns from the whole test, so the remaining sigmas are not tried either.
      if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
      DynamicGuassGenerator().OptimizedGuassShader(sigma, vComma, fComma);
    }
    // GLSL reads "0,25" as two operands of the comma operator, not as a number.
    EXPECT_EQ(vComma, v);
    EXPECT_EQ(fComma, f);
  }
}

}  // namespace
