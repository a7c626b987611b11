#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "editsdk/vix/VixMath.h"

namespace {

VixMat<double> filled(uint32_t r, uint32_t c, uint32_t ch, std::initializer_list<double> v) {
  VixMat<double> m(r, c, ch);
  size_t i = 0;
  for (double x : v) m.data[i++] = x;
  return m;
}

}  // namespace

// A source that is not square (or not one channel) has no decomposition: the
// copy of its rows would read past the matrix. Both outputs come back empty,
// whatever they held before.
TEST(VixEigenShapes, NonSquareSourcesLeaveEmptyOutputs) {
  const struct {
    const char* what;
    VixMat<double> src;
  } cases[] = {
      {"3 x 2", filled(3, 2, 1, {1, 2, 3, 4, 5, 6})},
      {"2 x 3", filled(2, 3, 1, {1, 2, 3, 4, 5, 6})},
      {"1 x 4", filled(1, 4, 1, {1, 2, 3, 4})},
      {"2 x 2, two channels", filled(2, 2, 2, {1, 0, 2, 0, 2, 0, 1, 0})},
      {"empty", VixMat<double>()},
  };
  for (const auto& c : cases) {
    VixMat<double> w(3, 1, 1), v(3, 3, 1);
    w.setTo(7);
    v.setTo(7);
    VixZT::eigen(c.src, w, v);
    EXPECT_TRUE(w.empty()) << c.what;
    EXPECT_TRUE(v.empty()) << c.what;
  }
}

// Outputs given with too few rows or columns are made to size instead of
// being written past their end; outputs large enough are written in place.
TEST(VixEigenShapes, OutputsTooSmallAreReplaced) {
  const VixMat<double> src = filled(3, 3, 1, {2, 0, 0, 0, 5, 0, 0, 0, 3});
  const struct {
    const char* what;
    uint32_t wr, vr, vc;
  } cases[] = {{"1 x 1 outputs", 1, 1, 1}, {"vectors 3 x 2", 3, 3, 2}, {"vectors 2 x 3", 3, 2, 3},
               {"values 2 x 1", 2, 3, 3}};
  for (const auto& c : cases) {
    VixMat<double> w(c.wr, 1, 1), v(c.vr, c.vc, 1);
    VixZT::eigen(src, w, v);
    ASSERT_GE(w.rows, 3u) << c.what;
    ASSERT_GE(v.rows, 3u) << c.what;
    ASSERT_GE(v.step, 3u) << c.what;
    EXPECT_DOUBLE_EQ(w.at(0, 0), 5) << c.what;
    EXPECT_DOUBLE_EQ(w.at(1, 0), 3) << c.what;
    EXPECT_DOUBLE_EQ(w.at(2, 0), 2) << c.what;
    EXPECT_DOUBLE_EQ(std::abs(v.at(0, 1)), 1) << c.what;
    EXPECT_DOUBLE_EQ(std::abs(v.at(1, 2)), 1) << c.what;
    EXPECT_DOUBLE_EQ(std::abs(v.at(2, 0)), 1) << c.what;
  }

  VixMat<double> w(3, 1, 1), v(3, 3, 1);
  const double* wd = w.data;
  const double* vd = v.data;
  VixZT::eigen(src, w, v);
  EXPECT_EQ(w.data, wd) << "large enough: written in place";
  EXPECT_EQ(v.data, vd);
  EXPECT_DOUBLE_EQ(w.at(0, 0), 5);
}
