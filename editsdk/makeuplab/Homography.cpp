/*
 * Estimates the 3 × 3 projective map that takes one set of points to another, and its inverse.
 * HomoMatrix2D_Normal centres and scales both sets, stacks two linear equations per pair and takes
 * the singular vector of the smallest value as a first answer. LMSolve then refines it by damped
 * least squares, with JacobiConstruct supplying derivatives and SampsonDistanceSqr the residuals.
 * The refined entries belong to the normalised map, while the residuals are measured on the pixel
 * points, so L and R travel along to convert between the two.
 */
#include "editsdk/makeuplab/Homography.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace QVMakeUpLab {

namespace {

constexpr int kMaxIterations = 50;
// Step of the forward differences in JacobiConstruct, applied to entries of the normalised matrix.
constexpr double kDelta = 2.5e-06;

// Entry index (row order) of refinement parameter k: the parameters run
// down the columns.
int parameterEntry(int k) { return (k % 3) * 3 + k / 3; }

// The callers use it as L · G · R: N2inv and N1 turn a normalised map into a pixel one, N2 and
// N1inv turn it back.
MyMatrix3x3_tag pixelMatrix(const MyMatrix3x3_tag& G, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R) {
  MyMatrix3x3_tag out;
  MatriMutipleFromDecom(G, L, R, out);
  return out;
}

// A projective map is defined only up to a factor, so dividing by the last entry picks the form
// with a 1 there. That entry must not be 0.
void scaleToUnitCorner(MyMatrix3x3_tag& H) {
  double v[9];
  Matrix2Array(H, v);
  const double h22 = v[8];
  for (double& x : v) x /= h22;
  array2Matrix(v, H);
}

// JᵀJ and Jᵀr of an n × 9 Jacobian.
void normalEquations(const std::vector<double>& J, const std::vector<double>& r, int n, double* M, double* g) {
  std::vector<double> Jt(static_cast<size_t>(9) * n);
  Mxtranspose(J.data(), Jt.data(), n, 9);
  damul(Jt.data(), J.data(), 9, n, 9, M);
  damul(Jt.data(), r.data(), 9, n, 1, g);
}

// The scale that gives the centred values a sample deviation of √2; 0 when
// every value is the same.
double axisScale(const double* c, int n, double mean) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += (c[i] - mean) * (c[i] - mean);
  if (sum <= 0) return 0;
  // Values 0, 0, 2, 2 have mean 1 and squared sum 4, so the deviation is √(4/3) = 1.155 and the
  // scale 1.225. The caller's minimum of four pairs keeps n - 1 above 0.
  return std::sqrt(2.0) / std::sqrt(sum / (n - 1));
}

}  // namespace

// Fills 2n values: the u equations in the first n, the v equations in the next n, and
// SampsonDistanceSqr relies on that layout. Both are 0 where h maps the point exactly. The
// products x * u are formed in int, so coordinates must stay small enough for them; 46340 × 46340
// still fits.
void AlgebraicDistance(const MyPoint_tag* src, const MyPoint_tag* dst, int n, double* errors,
                       const MyMatrix3x3_tag& h) {
  for (int i = 0; i < n; ++i) {
    const int x = src[i].x, y = src[i].y, u = dst[i].x, v = dst[i].y;
    errors[i] = x * h.h00 + y * h.h01 + h.h02 - (x * u) * h.h20 - (y * u) * h.h21 - u * h.h22;
    errors[n + i] = x * h.h10 + y * h.h11 + h.h12 - (x * v) * h.h20 - (y * v) * h.h21 - v * h.h22;
  }
}

void SampsonDistanceSqr(const MyPoint_tag* src, const MyPoint_tag* dst, int n, const MyMatrix3x3_tag& h,
                        double* residuals) {
  std::vector<double> e(static_cast<size_t>(2) * n);
  AlgebraicDistance(src, dst, n, e.data(), h);
  for (int i = 0; i < n; ++i) {
    const double x = src[i].x, y = src[i].y, u = dst[i].x, v = dst[i].y;
    const double d = x * h.h20 + y * h.h21 + h.h22;
    // Derivatives of the two errors by x, y, u and v. The u equation does not contain v and the
    // other does not contain u, hence the zeros. Dividing an error by the length of its derivative
    // turns it into an approximate distance.
    const double j1[4] = {h.h00 - u * h.h20, h.h01 - u * h.h21, -d, 0};
    const double j2[4] = {h.h10 - v * h.h20, h.h11 - v * h.h21, 0, -d};
    const double n1 = std::sqrt(VectTwo_Norm(j1, 4)), n2 = std::sqrt(VectTwo_Norm(j2, 4));
    const double dot = j1[0] * j2[0] + j1[1] * j2[1] + j1[2] * j2[2] + j1[3] * j2[3];
    const double theta = std::acos(dot / (n1 * n2));
    const double d1 = e[i] / n1, d2 = e[n + i] / n2;
    residuals[i] = d1 * d1 + d2 * d2 - 2 * d1 * d2 * std::cos(theta) / std::sin(theta);
  }
}

// The residuals passed in must be those of G itself, since each column is the change from them. J
// is stored by rows, one point per row and nine parameters across.
void JacobiConstruct(const MyMatrix3x3_tag& G, const MyPoint_tag* src, const MyPoint_tag* dst, int n,
                     const double* residuals, double* J, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R) {
  std::vector<double> perturbed(static_cast<size_t>(n));
  double g[9];
  Matrix2Array(G, g);
  for (int k = 0; k < 9; ++k) {
    double copy[9];
    std::copy(g, g + 9, copy);
    // Parameter 1 is entry 3, that is h10, and parameter 3 is entry 1, h01. LMSolve applies its
    // step through the same mapping, so the two must change together.
    copy[parameterEntry(k)] += kDelta;
    MyMatrix3x3_tag Gk;
    array2Matrix(copy, Gk);
    SampsonDistanceSqr(src, dst, n, pixelMatrix(Gk, L, R), perturbed.data());
    for (int i = 0; i < n; ++i) J[i * 9 + k] = (perturbed[i] - residuals[i]) * (1 / kDelta);
  }
}

void LMSolve(const MyMatrix3x3_tag& start, MyMatrix3x3_tag& refined, const MyPoint_tag* src, const MyPoint_tag* dst,
             int n, const MyMatrix3x3_tag& L, const MyMatrix3x3_tag& R) {
  const size_t un = static_cast<size_t>(n);
  MyMatrix3x3_tag Gc = start;
  std::vector<double> r(un), rt(un), J(un * 9);
  double M[81], g[9];
  // Works from Gc and r together, so r has to hold the residuals of Gc before it is called.
  auto linearise = [&] {
    JacobiConstruct(Gc, src, dst, n, r.data(), J.data(), L, R);
    normalEquations(J, r, n, M, g);
  };
  SampsonDistanceSqr(src, dst, n, pixelMatrix(Gc, L, R), r.data());
  double F = VectTwo_Norm(r.data(), n);
  linearise();
  // The damping scale is fixed at the start.
  double D[9];
  for (int i = 0; i < 9; ++i) {
    D[i] = M[i * 9 + i];
    // A diagonal entry near 0 would leave its parameter undamped, so it counts as 1.
    if (D[i] > -1e-10 && D[i] < 1e-10) D[i] = 1;
  }
  double mu = 1, muc = 0.75;
  bool stop = false;
  for (int iteration = 0; iteration < kMaxIterations && !stop;) {
    double A[81];
    std::copy(M, M + 81, A);
    for (int i = 0; i < 9; ++i) A[i * 9 + i] += mu * D[i];
    double h[9];
    std::copy(g, g + 9, h);
    // A failed factorisation leaves the gradient as the step.
    SolveJacobi(A, 9, 9, h, 1, 1);

    double gc[9], gt[9];
    Matrix2Array(Gc, gc);
    std::copy(gc, gc + 9, gt);
    // h solves (M + mu·D) h = g with g = Jᵀr, which points uphill, so the step is subtracted.
    for (int k = 0; k < 9; ++k) gt[parameterEntry(k)] -= h[k];
    MyMatrix3x3_tag Gt;
    array2Matrix(gt, Gt);
    SampsonDistanceSqr(src, dst, n, pixelMatrix(Gt, L, R), rt.data());
    const double Ft = VectTwo_Norm(rt.data(), n);

    double Mh[9];
    damul(M, h, 9, 9, 1, Mh);
    double pred = 0, hg = 0;
    for (int k = 0; k < 9; ++k) {
      // Sums up to 2h·g - h·Mh, the drop in F that the linear model predicts. rho compares the
      // real drop with it and steers the damping.
      pred += h[k] * (2 * g[k] - Mh[k]);
      hg += h[k] * g[k];
    }
    const double rho = (F - Ft) / pred;
    if (rho > 0.75) {
      mu /= 2;
      // Below the cut-off muc damping is switched off and full Gauss-Newton steps follow. From the
      // start values one good step does it: 1 halves to 0.5, which is under 0.75.
      if (mu < muc) mu = 0;
    } else if (rho < 0.25) {
      // A worse trial raises the damping by 2 to 10 times. F = 10, Ft = 16 and h·g = 2 give 6 / 2
      // + 2 = 5.
      double nu = std::clamp((Ft - F) / hg + 2, 2.0, 10.0);
      // A damping of 0 cannot grow by multiplying, so it restarts from the inverse of M, which
      // also sets the new cut-off.
      if (mu > -1e-8 && mu < 1e-8) {
        double inv[81];
        std::copy(M, M + 81, inv);
        rinv(inv, 9);
        double c = std::fabs(inv[0]);
        for (int i = 1; i < 9; ++i)
          if (inv[i * 9 + i] > c) c = inv[i * 9 + i];
        muc = 1 / c;
        mu = muc;
        nu /= 2;
      }
      mu = nu * mu;
    }
    ++iteration;
    // Only a trial that lowers F is kept; a NaN fails the test as well. After a rejected one M, g
    // and r stay valid, and just mu differs in the next round.
    if (Ft < F) {
      F = Ft;
      Gc = Gt;
      r = rt;
      linearise();
    }
    // Testing Ft is right even after a rejected trial, because F is then no larger than Ft.
    stop = Ft < 0.5 || VectTwo_Norm(h, 9) < 1e-7 * MatrixNorm(&Gc);
  }
  refined = Gc;
}

// H and Hinv are written only after the checks that can return false, so a failed call leaves them
// as they were.
bool HomoMatrix2D_Normal(MyMatrix3x3_tag* H, MyMatrix3x3_tag* Hinv, const MyPoint_tag* src, const MyPoint_tag* dst,
                         int n) {
  // Too few pairs leave the transform underdetermined.
  if (n < 4 || !src || !dst) return false;
  const size_t un = static_cast<size_t>(n);
  std::vector<double> x1(un), y1(un), x2(un), y2(un);
  double sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
  for (int i = 0; i < n; ++i) {
    std::printf("1X: %d, 1Y: %d\n", src[i].x, src[i].y);
    std::printf("2X: %d, 2Y: %d\n", dst[i].x, dst[i].y);
    x1[i] = src[i].x, y1[i] = src[i].y, x2[i] = dst[i].x, y2[i] = dst[i].y;
    sx1 += x1[i], sy1 += y1[i], sx2 += x2[i], sy2 += y2[i];
  }
  const double mx1 = sx1 / n, my1 = sy1 / n, mx2 = sx2 / n, my2 = sy2 / n;
  const double kx1 = axisScale(x1.data(), n, mx1), ky1 = axisScale(y1.data(), n, my1);
  const double kx2 = axisScale(x2.data(), n, mx2), ky2 = axisScale(y2.data(), n, my2);
  // A set on one vertical or horizontal line cannot be normalised.
  if (kx1 == 0 || ky1 == 0 || kx2 == 0 || ky2 == 0) return false;
  // Each matrix maps a coordinate to k · (value - mean), the same formula that fills the rows of A
  // below.
  const MyMatrix3x3_tag N1{kx1, 0, -kx1 * mx1, 0, ky1, -ky1 * my1, 0, 0, 1};
  const MyMatrix3x3_tag N2{kx2, 0, -kx2 * mx2, 0, ky2, -ky2 * my2, 0, 0, 1};

  const int rows = 2 * n;
  std::vector<double> A(static_cast<size_t>(rows) * 9), U(static_cast<size_t>(rows) * rows), V(81);
  for (int i = 0; i < n; ++i) {
    const double x = kx1 * (x1[i] - mx1), y = ky1 * (y1[i] - my1);
    const double u = kx2 * (x2[i] - mx2), v = ky2 * (y2[i] - my2);
    // With (x, y) mapped to (u, v), each pair gives one equation for u and one for v in the nine
    // entries. Four pairs make eight rows, enough because the common factor is free.
    const double r0[9] = {x, y, 1, 0, 0, 0, -x * u, -y * u, -u};
    const double r1[9] = {0, 0, 0, x, y, 1, -x * v, -y * v, -v};
    std::copy(r0, r0 + 9, A.begin() + (2 * i) * 9);
    std::copy(r1, r1 + 9, A.begin() + (2 * i + 1) * 9);
  }
  // A is overwritten: its diagonal then holds the singular values, from which the next check
  // compares the eighth with the first.
  if (dluav(A.data(), rows, 9, U.data(), V.data(), 1e-6, std::max(rows, 9) + 1) < 0) return false;
  // Eight independent equations fix the map; fewer (collinear or repeated
  // points) leave a family of answers and the pick would be noise.
  if (!(A[7 * 9 + 7] > 1e-10 * A[0])) return false;

  double n1[9], n2[9], n1inv[9], n2inv[9];
  Matrix2Array(N1, n1);
  Matrix2Array(N2, n2);
  if (!HomoMatrixInvert3x3(n2, n2inv)) return false;
  HomoMatrixInvert3x3(n1, n1inv);
  MyMatrix3x3_tag N1inv, N2inv, G0;
  array2Matrix(n1inv, N1inv);
  array2Matrix(n2inv, N2inv);
  // The right singular vector of the smallest value.
  array2Matrix(V.data() + 8 * 9, G0);

  MyMatrix3x3_tag estimate = pixelMatrix(G0, N2inv, N1);
  scaleToUnitCorner(estimate);
  // The singular vector has an arbitrary length and sign. Going to pixels, fixing the corner at 1
  // and coming back gives the refinement a definite scale to start from.
  const MyMatrix3x3_tag G = pixelMatrix(estimate, N2, N1inv);
  MyMatrix3x3_tag refined;
  LMSolve(G, refined, src, dst, n, N2inv, N1);

  MyMatrix3x3_tag result = pixelMatrix(refined, N2inv, N1);
  // The refinement moves all nine entries, so the corner has to be brought back to 1.
  scaleToUnitCorner(result);
  *H = result;
  double h[9], hinv[9];
  Matrix2Array(result, h);
  // If the result has no inverse, Hinv keeps its former content and the call still answers true.
  if (HomoMatrixInvert3x3(h, hinv)) array2Matrix(hinv, *Hinv);
  return true;
}

}  // namespace QVMakeUpLab
