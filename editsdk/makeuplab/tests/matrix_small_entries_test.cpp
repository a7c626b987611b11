#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MatrixRoutines.h"

using namespace QVMakeUpLab;

namespace {

// Entries far below one but far above the zero floor are still decomposed:
// [[3, 0], [4, 0], [0, 2]] scaled down has singular values 5 and 2 times the
// scale, with v = the y and x axes. A 2 × 3 (the transpose) takes the row
// reflector path.
TEST(MatrixRoutinesSmall, SingularValuesOfSmallEntries) {
  struct Case {
    int m, n;
    double scale;
  } cases[] = {{3, 2, 1e-5}, {3, 2, 1}, {2, 3, 1e-5}, {2, 3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << " x " << c.n << " scale " << c.scale);
    std::vector<double> a = c.m == 3 ? std::vector<double>{3, 0, 4, 0, 0, 2} : std::vector<double>{3, 4, 0, 0, 0, 2};
    for (double& v : a) v *= c.scale;
    const std::vector<double> original = a;
    std::vector<double> u(static_cast<size_t>(c.m) * c.m), v(static_cast<size_t>(c.n) * c.n);
    ASSERT_GE(dluav(a.data(), c.m, c.n, u.data(), v.data(), 1e-6, 4), 0);
    EXPECT_NEAR(a[0], 5 * c.scale, 1e-12 * c.scale);
    EXPECT_NEAR(a[c.n + 1], 2 * c.scale, 1e-12 * c.scale);
    EXPECT_NEAR(a[1], 0, 1e-12 * c.scale);
    // U S Vᵀ gives the matrix back.
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j) {
        double sum = 0;
        for (int k = 0; k < std::min(c.m, c.n); ++k) sum += u[i * c.m + k] * a[k * c.n + k] * v[k * c.n + j];
        EXPECT_NEAR(sum, original[i * c.n + j], 1e-12 * c.scale) << i << "," << j;
      }
  }
}

}  // namespace
