// The dense linear algebra of the homography and the blush fit, against
// Eigen and OpenCV.
#include <cmath>
#include <random>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MatrixRoutines.h"

using namespace QVMakeUpLab;

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

std::vector<double> randomMatrix(int rows, int cols, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(rows) * cols);
  for (double& v : a) v = d(rng);
  return a;
}

// rows × cols of rank k (a product of random factors).
std::vector<double> lowRankMatrix(int rows, int cols, int k, unsigned seed) {
  const std::vector<double> f = randomMatrix(rows, k, seed), g = randomMatrix(k, cols, seed + 1);
  std::vector<double> a(static_cast<size_t>(rows) * cols);
  damul(f.data(), g.data(), rows, k, cols, a.data());
  return a;
}

Eigen::Map<const RowMatrix> view(const std::vector<double>& a, int rows, int cols) {
  return Eigen::Map<const RowMatrix>(a.data(), rows, cols);
}

struct Decomposition {
  int result;
  std::vector<double> a, u, v;
};

Decomposition decompose(const std::vector<double>& a, int m, int n, double eps = 1e-6) {
  Decomposition d{0, a, std::vector<double>(static_cast<size_t>(m) * m), std::vector<double>(static_cast<size_t>(n) * n)};
  d.result = dluav(d.a.data(), m, n, d.u.data(), d.v.data(), eps, std::max(m, n) + 1);
  return d;
}

}  // namespace

// Random and rank-deficient matrices of the shapes the solvers meet (the
// 2n × 9 homography systems among them, wider than tall for four pairs).
TEST(MatrixRoutines, SingularValueDecompositionMatchesEigenAndOpenCV) {
  struct Case {
    int m, n, rank;
  } cases[] = {{3, 3, 3}, {6, 4, 4}, {4, 6, 4}, {8, 9, 8}, {12, 9, 9}, {9, 9, 9},
               {7, 5, 2}, {5, 7, 3}, {10, 9, 6}, {4, 4, 1},
               {30, 30, 30}};  // more sweeps in all than one value may take
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.m << " x " << c.n << " of rank " << c.rank);
    const std::vector<double> a =
        c.rank == std::min(c.m, c.n) ? randomMatrix(c.m, c.n, seed) : lowRankMatrix(c.m, c.n, c.rank, seed);
    seed += 7;
    // The homography's eps of 1e-6 drops superdiagonals below that share of
    // their neighbours, which bounds its accuracy; 1e-15 shows the method.
    const Decomposition loose = decompose(a, c.m, c.n);
    const Decomposition d = decompose(a, c.m, c.n, 1e-15);
    ASSERT_EQ(d.result, std::max(0, std::min(c.m, c.n - 2)));
    ASSERT_EQ(loose.result, d.result);

    Eigen::JacobiSVD<Eigen::MatrixXd> ref(view(a, c.m, c.n), Eigen::ComputeFullU | Eigen::ComputeFullV);
    cv::Mat w, cu, cvt;
    cv::SVD::compute(cv::Mat(c.m, c.n, CV_64F, const_cast<double*>(a.data())), w, cu, cvt, cv::SVD::FULL_UV);
    const int q = std::min(c.m, c.n);
    const Eigen::Map<const RowMatrix> S(d.a.data(), c.m, c.n), U(d.u.data(), c.m, c.m), Vt(d.v.data(), c.n, c.n);
    const double scale = ref.singularValues()(0);
    for (int i = 0; i < q; ++i) {
      EXPECT_NEAR(S(i, i), ref.singularValues()(i), 1e-9 * scale) << "value " << i;
      EXPECT_NEAR(S(i, i), w.at<double>(i), 1e-9 * scale) << "value " << i;
      EXPECT_NEAR(loose.a[i * c.n + i], S(i, i), 1e-5 * scale) << "value " << i;
      if (i > 0) {
        EXPECT_GE(S(i - 1, i - 1), S(i, i));
      }
      EXPECT_GE(S(i, i), 0.0);
    }
    // Zero off the diagonal once converged; the factors are orthogonal and
    // give a back.
    for (int i = 0; i < c.m; ++i)
      for (int j = 0; j < c.n; ++j)
        if (i != j) {
          EXPECT_NEAR(S(i, j), 0.0, 1e-9 * scale);
        }
    EXPECT_LT((U.transpose() * U - Eigen::MatrixXd::Identity(c.m, c.m)).norm(), 1e-9);
    EXPECT_LT((Vt * Vt.transpose() - Eigen::MatrixXd::Identity(c.n, c.n)).norm(), 1e-9);
    EXPECT_LT((U * S * Vt - view(a, c.m, c.n)).norm(), 1e-9 * scale);
    // Vectors of distinct non-zero values agree up to sign.
    for (int i = 0; i < c.rank; ++i) {
      const Eigen::VectorXd v = Vt.row(i).transpose(), refV = ref.matrixV().col(i);
      const Eigen::VectorXd uu = U.col(i), refU = ref.matrixU().col(i);
      const double sign = v.dot(refV) < 0 ? -1 : 1;
      EXPECT_LT((v - sign * refV).norm(), 1e-7) << "right vector " << i;
      EXPECT_LT((uu - sign * refU).norm(), 1e-7) << "left vector " << i;
      cv::Mat cvRow = cvt.row(i);
      const Eigen::Map<const Eigen::RowVectorXd> cvV(cvRow.ptr<double>(), c.n);
      EXPECT_LT((v.transpose() - (v.dot(cvV.transpose()) < 0 ? -1 : 1) * cvV).norm(), 1e-7) << "right vector " << i;
    }
    // Rows of v past the rank span the null space.
    for (int i = c.rank; i < c.n; ++i) EXPECT_LT((view(a, c.m, c.n) * Vt.row(i).transpose()).norm(), 1e-9 * scale);
  }
}

TEST(MatrixRoutines, SingularValuesOfASignedDiagonalComeSortedAndPositive) {
  const Decomposition d = decompose({3, 0, 0, -4}, 2, 2);
  EXPECT_EQ(d.result, 0);
  EXPECT_DOUBLE_EQ(d.a[0], 4);
  EXPECT_DOUBLE_EQ(d.a[3], 3);
  EXPECT_DOUBLE_EQ(d.a[1], 0);
  // Row 0 of v belongs to 4: the y axis; the sign went into U or V.
  EXPECT_DOUBLE_EQ(std::fabs(d.v[1]), 1);
  EXPECT_DOUBLE_EQ(d.v[0], 0);
  EXPECT_DOUBLE_EQ(d.u[2] * 4 * d.v[1], -4);  // U(1, 0) · 4 · Vᵀ(0, 1) gives a(1, 1)
}

// A value that never converges (a NaN entry here) ends the routine after 30
// sweeps with −1, the bidiagonal arranged in a.
TEST(MatrixRoutines, SingularValueDecompositionGivesUpAfterThirtySweeps) {
  std::vector<double> a = randomMatrix(5, 5, 42);
  a[7] = std::nan("");
  Decomposition failed = decompose(a, 5, 5);
  EXPECT_EQ(failed.result, -1);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      if (j != i && j != i + 1) {
        EXPECT_EQ(failed.a[i * 5 + j], 0.0);
      }
}

TEST(MatrixRoutines, CholeskySolveWorkedCasesAndPivotFloor) {
  {
    double A[4] = {4, 2, 2, 3}, B[2] = {2, 1};
    ASSERT_TRUE(SolveJacobi(A, 2, 2, B, 1, 1));
    EXPECT_DOUBLE_EQ(B[0], 0.5);
    EXPECT_DOUBLE_EQ(B[1], 0);
    // L = [[2, 0], [1, √2]] with reciprocal diagonal; the upper part stays.
    EXPECT_DOUBLE_EQ(A[0], 0.5);
    EXPECT_DOUBLE_EQ(A[2], 1);
    EXPECT_DOUBLE_EQ(A[3], 1 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(A[1], 2);
  }
  struct Case {
    double a[4];
    bool ok;
  } cases[] = {
      {{1, 1, 1, 1}, false},            // singular
      {{5e-30, 0, 0, 1}, true},         // pivot just above the floor
      {{4e-30, 0, 0, 1}, false},        // just below it
      {{-1, 0, 0, 1}, false},           // not positive definite
  };
  for (const Case& c : cases) {
    double A[4] = {c.a[0], c.a[1], c.a[2], c.a[3]}, B[2] = {7, 8};
    EXPECT_EQ(SolveJacobi(A, 2, 2, B, 1, 1), c.ok) << c.a[0];
    if (!c.ok) {
      EXPECT_EQ(B[0], 7);
      EXPECT_EQ(B[1], 8);
    }
  }
  double A[4] = {4, 2, 2, 3};
  EXPECT_TRUE(SolveJacobi(A, 2, 2, nullptr, 1, 1));
  EXPECT_DOUBLE_EQ(A[0], 0.5);
}

TEST(MatrixRoutines, CholeskySolveMatchesEigenLLTWithStrides) {
  const int m = 6, k = 3, sa = 8, sb = 4;
  const std::vector<double> f = randomMatrix(m, m, 5);
  Eigen::MatrixXd F = view(f, m, m);
  const Eigen::MatrixXd spd = F * F.transpose() + 0.5 * Eigen::MatrixXd::Identity(m, m);
  const std::vector<double> bv = randomMatrix(m, k, 9);
  const Eigen::MatrixXd Bm = view(bv, m, k);
  std::vector<double> A(m * sa, -99.0), B(m * sb, -77.0);
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) A[i * sa + j] = spd(i, j);
    for (int j = 0; j < k; ++j) B[i * sb + j] = Bm(i, j);
  }
  ASSERT_TRUE(SolveJacobi(A.data(), sa, m, B.data(), sb, k));
  const Eigen::MatrixXd X = spd.llt().solve(Bm);
  const Eigen::MatrixXd L = spd.llt().matrixL();
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < k; ++j) EXPECT_NEAR(B[i * sb + j], X(i, j), 1e-10);
    EXPECT_EQ(B[i * sb + k], -77.0);  // past the columns
    EXPECT_EQ(A[i * sa + m], -99.0);
    for (int j = 0; j < i; ++j) EXPECT_NEAR(A[i * sa + j], L(i, j), 1e-12);
    EXPECT_NEAR(A[i * sa + i], 1 / L(i, i), 1e-12);
    for (int j = i + 1; j < m; ++j) EXPECT_EQ(A[i * sa + j], spd(i, j));
  }
}

TEST(MatrixRoutines, InversesMatchEigenAndOpenCV) {
  // Gauss–Jordan on the worked cases, then on random matrices.
  {
    double a[4] = {0, 2, 1, 0};
    ASSERT_EQ(rinv(a, 2), 1);
    EXPECT_DOUBLE_EQ(a[0], 0);
    EXPECT_DOUBLE_EQ(a[1], 1);
    EXPECT_DOUBLE_EQ(a[2], 0.5);
    EXPECT_DOUBLE_EQ(a[3], 0);
    double s[4] = {1, 2, 2, 4};
    EXPECT_EQ(rinv(s, 2), 0);
    double tiny[1] = {1e-17}, small[1] = {1e-15};
    EXPECT_EQ(rinv(tiny, 1), 0);
    EXPECT_EQ(rinv(small, 1), 1);
  }
  for (int n : {3, 5, 9}) {
    const std::vector<double> a = randomMatrix(n, n, 100 + n);
    std::vector<double> inv = a;
    ASSERT_EQ(rinv(inv.data(), n), 1);
    const Eigen::MatrixXd ref = view(a, n, n).fullPivLu().inverse();
    cv::Mat cvInv;
    cv::invert(cv::Mat(n, n, CV_64F, const_cast<double*>(a.data())), cvInv, cv::DECOMP_LU);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(inv[i * n + j], ref(i, j), 1e-9 * (1 + std::fabs(ref(i, j))));
        EXPECT_NEAR(inv[i * n + j], cvInv.at<double>(i, j), 1e-9 * (1 + std::fabs(ref(i, j))));
      }
  }
  // The closed-form 3 × 3 inverse.
  {
    const double s[9] = {1, 2, 3, 0, 1, 4, 5, 6, 0};
    const double expected[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
    double d[9];
    ASSERT_EQ(HomoMatrixInvert3x3(s, d), 1);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(d[i], expected[i], 1e-12);
    const double near[9] = {1e-5, 0, 0, 0, 1e-3, 0, 0, 0, 5e-3};  // det 5e-11
    double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(HomoMatrixInvert3x3(near, untouched), 0);
    for (double v : untouched) EXPECT_EQ(v, 7);
  }
  for (unsigned seed : {3u, 4u, 5u}) {
    const std::vector<double> a = randomMatrix(3, 3, seed);
    double d[9];
    ASSERT_EQ(HomoMatrixInvert3x3(a.data(), d), 1);
    const Eigen::Matrix3d ref = Eigen::Matrix3d(view(a, 3, 3)).fullPivLu().inverse();
    cv::Mat cvInv;
    cv::invert(cv::Mat(3, 3, CV_64F, const_cast<double*>(a.data())), cvInv);
    for (int i = 0; i < 9; ++i) {
      EXPECT_NEAR(d[i], ref(i / 3, i % 3), 1e-9 * (1 + std::fabs(ref(i / 3, i % 3))));
      EXPECT_NEAR(d[i], cvInv.at<double>(i / 3, i % 3), 1e-9 * (1 + std::fabs(ref(i / 3, i % 3))));
    }
  }
}

TEST(MatrixRoutines, AffineInverseUndoesTheMap) {
  const double m[6] = {2, 0.5, 10, -0.25, 1.5, -3};
  double inv[6];
  AffineMatrixIntert2x3(m, inv);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {7.0, -2.0}, {100.0, 33.0}}) {
    const double u = m[0] * x + m[1] * y + m[2], v = m[3] * x + m[4] * y + m[5];
    EXPECT_NEAR(inv[0] * u + inv[1] * v + inv[2], x, 1e-12);
    EXPECT_NEAR(inv[3] * u + inv[4] * v + inv[5], y, 1e-12);
  }
  const double singular[6] = {1, 2, 0, 2, 4, 0};
  AffineMatrixIntert2x3(singular, inv);
  EXPECT_FALSE(std::isfinite(inv[0]));
}

TEST(MatrixRoutines, ProductsTransposeAndNorms) {
  const int m = 3, n = 4, k = 5;
  const std::vector<double> A = randomMatrix(m, n, 11), B = randomMatrix(n, k, 12);
  std::vector<double> P(m * k);
  damul(A.data(), B.data(), m, n, k, P.data());
  cv::Mat ref;
  cv::gemm(cv::Mat(m, n, CV_64F, const_cast<double*>(A.data())), cv::Mat(n, k, CV_64F, const_cast<double*>(B.data())),
           1.0, cv::noArray(), 0.0, ref);
  for (int i = 0; i < m * k; ++i) EXPECT_NEAR(P[i], ref.at<double>(i / k, i % k), 1e-14);

  std::vector<double> T(n * m);
  Mxtranspose(A.data(), T.data(), m, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) EXPECT_EQ(T[j * m + i], A[i * n + j]);

  // out = L·M·R in that order (the three do not commute).
  const MyMatrix3x3_tag I{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const MyMatrix3x3_tag L{1, 2, 0, 0, 1, 0, 0, 0, 1}, M{0, 1, 0, 1, 0, 0, 0, 0, 1}, R{1, 0, 5, 0, 3, 0, 0, 0, 1};
  MyMatrix3x3_tag out;
  MatriMutipleFromDecom(I, L, R, out);
  double lr[9], l[9], r[9], o[9];
  Matrix2Array(L, l);
  Matrix2Array(R, r);
  damul(l, r, 3, 3, 3, lr);
  Matrix2Array(out, o);
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(o[i], lr[i]);
  MatriMutipleFromDecom(M, L, R, out);
  Matrix2Array(out, o);
  const double lmr[9] = {2, 3, 10, 1, 0, 5, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(o[i], lmr[i]) << i;

  const double v[2] = {3, 4};
  EXPECT_DOUBLE_EQ(VectTwo_Norm(v, 2), 25);
  EXPECT_DOUBLE_EQ(MatrixNorm(&I), 3);
}

// [[2, x], [0, 1]] reduces to the bidiagonal s = (−2, 1), e = −x. A
// superdiagonal of at most 1e-10, or of at most eps · (|s0| + |s1|) = 3·eps,
// is taken for zero: v stays the identity. A larger one is swept away and
// turns v: the right vector of the value near 2 is (1, 2x/3) nearly.
TEST(MatrixRoutines, NegligibleSuperdiagonals) {
  struct Case {
    double x, eps;
    bool dropped;
  } cases[] = {
      {5e-11, 1e-20, true},  {2e-10, 1e-20, false},  // the absolute floor 1e-10
      {2.5e-6, 1e-6, true},  {4e-6, 1e-6, false},    // relative to both neighbours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.x << " eps " << c.eps);
    const Decomposition d = decompose({2, c.x, 0, 1}, 2, 2, c.eps);
    ASSERT_EQ(d.result, 0);
    EXPECT_NEAR(d.a[0], 2, 1e-9);
    EXPECT_NEAR(d.a[3], 1, 1e-9);
    EXPECT_EQ(d.a[1], 0.0);
    if (c.dropped) {
      EXPECT_EQ(d.v[1], 0.0);
      EXPECT_EQ(d.v[2], 0.0);
    } else {
      EXPECT_NEAR(std::fabs(d.v[1]), 2 * c.x / 3, c.x * 1e-3);
      EXPECT_NEAR(std::fabs(d.v[2]), 2 * c.x / 3, c.x * 1e-3);
    }
  }
}

// Both sides of the determinant floor of the closed-form inverse.
TEST(MatrixRoutines, ClosedFormInverseDeterminantFloor) {
  struct Case {
    double d0;  // diag(d0, 1e-3, 2e-2): det = d0 · 2e-5
    int result;
  } cases[] = {{2.5e-6, 0}, {-2.5e-6, 0}, {1e-5, 1}, {-1e-5, 1}};
  for (const Case& c : cases) {
    const double s[9] = {c.d0, 0, 0, 0, 1e-3, 0, 0, 0, 2e-2};
    double d[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    ASSERT_EQ(HomoMatrixInvert3x3(s, d), c.result) << c.d0;
    if (c.result) {
      EXPECT_NEAR(d[0], 1 / c.d0, 1e-6 / std::fabs(c.d0));
      EXPECT_NEAR(d[4], 1000, 1e-9);
      EXPECT_NEAR(d[8], 50, 1e-11);
      EXPECT_EQ(d[1], 0);
    } else {
      EXPECT_EQ(d[0], 7);
    }
  }
}
