/*
 * Numeric and image helpers that share no state; data passes only through arguments. The
 * LagrangePolyFit forms all end in LagrangeInterpolation, HighPass and USM blur a copy and merge
 * it with the source through combine, and both Bezier polygon methods turn each side into a cubic
 * and flatten it with curve4. The blur-based filters return -1 when they refuse their input, the
 * array form of EvalLagrange returns 1, and curve points are appended to what the output already
 * holds.
 */
#include "editsdk/makeuplab/MathUtility.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/CubicSplineInterpolation.h"

namespace QVMakeUpLab {

// Here n is the last index, not the count, so n + 1 points are read. With xs {0, 1}, ys {0, 2}, n
// = 1 and x = 0.5, the second term is 0.5 × 2 and the first is 0, which gives about 1.
float MathUtility::LagrangeInterpolation(const float* xs, const float* ys, int n, float x) {
  float sum = 0;
  for (int i = 0; i <= n; ++i) {
    float term = 1;
    for (int j = 0; j <= n; ++j) {
      if (j == i) continue;
      const float num = x - xs[j];
      const float den = xs[i] - xs[j];
      // The offset keeps equal knots finite.
      term = static_cast<float>(static_cast<double>(term) * num / (den + 0.00001));
    }
    term = term * ys[i];
    sum = sum + term;
  }
  return sum;
}

std::vector<float> MathUtility::LagrangePolyFit(std::vector<cv::Point_<float>>& points, std::vector<float>& xs) {
  std::vector<float> px, py;
  for (const auto& p : points) {
    px.push_back(p.x);
    py.push_back(p.y);
  }
  std::vector<float> out;
  // Without points every x gets 0, so the result is always as long as xs.
  for (float x : xs)
    out.push_back(points.empty() ? 0.f
                                 : LagrangeInterpolation(px.data(), py.data(), static_cast<int>(points.size()) - 1, x));
  return out;
}

std::vector<float> MathUtility::LagrangePolyFit(const float* interleaved, int count, std::vector<float>& xs) {
  std::vector<cv::Point_<float>> points;
  // The array holds x0, y0, x1, y1 and so on, and count is in points: a count of 3 reads six
  // floats.
  for (int i = 0; i < count; ++i) points.emplace_back(interleaved[2 * i], interleaved[2 * i + 1]);
  return LagrangePolyFit(points, xs);
}

float MathUtility::LagrangePolyFit(std::vector<cv::Point_<float>>& points, float x) {
  std::vector<float> xs{x};
  // One x gives exactly one value, even without points, so index 0 exists.
  return LagrangePolyFit(points, xs)[0];
}

// Moves every side of the closed polygon sideways by distance and returns the new corners. The
// sign depends on the winding: the square (0, 0), (10, 0), (10, 10), (0, 10) with distance 2
// shrinks to (2, 2)..(8, 8), while the same square listed the other way round grows.
std::vector<cv::Point_<int>> MathUtility::PolygonEdgeEx(std::vector<cv::Point_<int>>& polygon, float distance) {
  const size_t n = polygon.size();
  std::vector<cv::Point_<float>> units(n);
  for (size_t i = 0; i < n; ++i) {
    const cv::Point_<float> e(static_cast<float>(polygon[(i + 1) % n].x - polygon[i].x),
                              static_cast<float>(polygon[(i + 1) % n].y - polygon[i].y));
    const float len = std::sqrt(e.x * e.x + e.y * e.y);
    // A zero side has no direction; it then adds no offset.
    const float inv = len > 0 ? static_cast<float>(1.0 / len) : 0.f;
    units[i] = e * inv;
  }
  std::vector<cv::Point_<int>> out;
  for (size_t i = 0; i < n; ++i) {
    // The side that ends at corner i; corner 0 takes the closing side.
    const cv::Point_<float>& up = units[i == 0 ? n - 1 : i - 1];
    const cv::Point_<float>& ui = units[i];
    // The cross product of two unit vectors, the sine of the turn. At corner (0, 0) of that square
    // up is (0, -1) and ui is (1, 0), so c = 1, k = 2 and the shift is (1, 1) × 2.
    float c = up.x * ui.y - up.y * ui.x;
    // Sides in line have no turn to divide by. The small value keeps k finite, and with two equal
    // directions ui - up is zero, so the corner stays.
    if (std::fabs(c) <= 0.00001f) c = 0.00001f;
    const float k = distance / c;
    const cv::Point_<float> p = cv::Point_<float>(polygon[i]) + (ui - up) * k;
    // The conversion to whole pixels rounds to the nearest.
    out.emplace_back(p);
  }
  return out;
}

// The midpoint of the largest and smallest channel: (200, 100, 50) gives (200 + 50) / 2 = 125. The
// sum is an int, so two bright channels do not overflow.
unsigned char DSPUtility::DeSaturation(unsigned char r, unsigned char g, unsigned char b) {
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  return static_cast<unsigned char>((mx + mn) / 2);
}

namespace {
// Both ends, 0.1 and 250, are allowed.
bool sigmaInRange(float sigma) { return !(static_cast<double>(sigma) < 0.1 || sigma > 250); }

// Source minus blur in the first three channels, the other channels copied,
// through fn(source, blur) per value.
template <class Fn>
void combine(const cv::Mat& src, const cv::Mat& blur, cv::Mat& dst, Fn fn) {
  // The caller must have made blur and dst with the size and type of src; nothing is checked here.
  const int ch = src.channels();
  for (int y = 0; y < src.rows; ++y) {
    const uchar* s = src.ptr<uchar>(y);
    const uchar* b = blur.ptr<uchar>(y);
    uchar* d = dst.ptr<uchar>(y);
    for (int x = 0; x < src.cols; ++x)
      for (int c = 0; c < ch; ++c) {
        const int i = x * ch + c;
        // In a four-channel image the fourth value, index 3, is copied, so alpha survives the
        // filter.
        d[i] = (ch == 1 || c < 3) ? fn(s[i], b[i]) : s[i];
      }
  }
}
}  // namespace

int DSPUtility::GaussianBlur(cv::InputArray src, cv::OutputArray dst, float sigma) {
  if (!sigmaInRange(sigma)) return -1;
  // The empty size lets OpenCV work out the kernel from sigma.
  cv::GaussianBlur(src, dst, cv::Size(0, 0), sigma, sigma, cv::BORDER_DEFAULT);
  return 0;
}

int DSPUtility::HighPass(cv::InputArray srcArr, cv::OutputArray dstArr, float sigma) {
  if (srcArr.empty()) return -1;
  // Blurred apart, so a destination that is the source still gets a result.
  const cv::Mat src = srcArr.getMat().clone();
  // Made before sigma and depth are checked, so after a -1 from the next line dst has the right
  // size but no defined content.
  dstArr.create(src.size(), src.type());
  if (!sigmaInRange(sigma) || src.depth() != CV_8U) return -1;
  cv::Mat blur;
  GaussianBlur(src, blur, sigma);
  cv::Mat dst = dstArr.getMat();
  // Flat areas become 127. A source of 200 over a blur of 180 gives 147; 255 over 0 would give 382
  // and is cut to 255.
  combine(src, blur, dst, [](int s, int b) { return cv::saturate_cast<uchar>(s - b + 127); });
  return 0;
}

int DSPUtility::USM(cv::InputArray srcArr, cv::OutputArray dstArr, float sigma, int threshold, int amount) {
  if (srcArr.empty()) return -1;
  const cv::Mat src = srcArr.getMat().clone();
  // One channel has no colour to sharpen: refused.
  if (src.channels() < 3 || src.depth() != CV_8U) return -1;
  dstArr.create(src.size(), src.type());
  if (!sigmaInRange(sigma)) return -1;
  cv::Mat blur;
  GaussianBlur(src, blur, sigma);
  cv::Mat dst = dstArr.getMat();
  combine(src, blur, dst, [&](int s, int b) {
    const int diff = s - b;
    // Differences up to the threshold count as noise or flat areas and keep their value.
    if (std::abs(diff) <= threshold) return static_cast<uchar>(s);
    // The amount is in percent of the difference. With s = 120, b = 100 and amount 50 the result
    // is 120 + 10 = 130; the clamp catches results outside a byte.
    const int v = static_cast<int>(s + (amount * diff) / 100.0);
    return static_cast<uchar>(std::clamp(v, 0, 255));
  });
  return 0;
}

int DSPUtility::Erode(cv::InputArray src, cv::OutputArray dst, float radius) {
  // The side of the square kernel: radius 2 gives 5, so each pixel takes the minimum of itself and
  // two pixels each way.
  const int k = static_cast<int>(2 * radius + 1);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k));
  // With OpenCV's default border value, pixels outside the image do not lower the minimum, so the
  // image edge itself is not eaten away.
  cv::erode(src, dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  return 0;
}

// Finds the lowest level at which the pixels at or below it reach the given share of the image. In
// a 10 × 10 image a ratio of 0.5 asks for the first level with 50 pixels at or below it.
int DSPUtility::GetThresholdRatio(cv::Mat& image, float ratio) {
  const float target = static_cast<float>(image.rows * image.cols) * ratio;
  int hist[256] = {};
  const int ch = image.channels();
  for (int y = 0; y < image.rows; ++y) {
    const uchar* row = image.ptr<uchar>(y);
    // Only the first channel is counted, read as bytes.
    for (int x = 0; x < image.cols; ++x) hist[row[x * ch]]++;
  }
  float sum = 0;
  for (int level = 0; level < 255; ++level) {
    sum += static_cast<float>(hist[level]);
    if (sum >= target) return level;
  }
  // Reached when levels 0 to 254 together fall short of the target.
  return 255;
}

cv::Mat DSPUtility::BwLabel(cv::Mat&, int) { return cv::Mat(); }

// Follows parents to the root, the label that is its own parent. With parent {0, 1, 1, 2}, label 3
// leads through 2 to 1.
int find(int* parent, int label) {
  while (parent[label] != label) label = parent[label];
  return label;
}

// Labels connected non-zero pixels in two passes and returns how many components there are. The
// caller provides labels with width × height ints; background gets 0 and the components 1 upwards.
// The image is read as one byte per pixel.
int bwlabel(IplImage* image, int connectivity, int* labels) {
  const int w = image->width;
  const int h = image->height;
  const size_t total = static_cast<size_t>(w) * h;
  std::fill(labels, labels + total, 0);
  // Each pixel can open at most one label, and label 0 needs a slot too.
  std::vector<int> parent(total + 1, 0);
  int next = 1;
  const auto* data = reinterpret_cast<const unsigned char*>(image->imageData);
  // Neighbours outside the image count as background. There is no check on the bottom edge, as
  // only the current row and the one above are asked for.
  auto labelAt = [&](int x, int y) { return (x < 0 || y < 0 || x >= w) ? 0 : labels[static_cast<size_t>(y) * w + x]; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int& out = labels[static_cast<size_t>(y) * w + x];
      // Image rows are widthStep bytes apart, label rows w ints: the two must not share an index.
      if (data[static_cast<size_t>(y) * image->widthStep + x] == 0) {
        out = 0;
        continue;
      }
      auto root = [&](int l) { return l ? find(parent.data(), l) : 0; };
      if (connectivity == 8) {
        // Just the neighbours already visited in this scan: left, above and the two upper
        // diagonals.
        const int roots[4] = {root(labelAt(x - 1, y)), root(labelAt(x, y - 1)), root(labelAt(x - 1, y - 1)),
                              root(labelAt(x + 1, y - 1))};
        int chosen = 0;
        for (int r : roots)
          if (r) {
            chosen = r;
            break;
          }
        if (!chosen) {
          chosen = next++;
          parent[chosen] = chosen;
        } else {
          // Joins the other roots to the chosen one. Since these are roots and not raw labels,
          // whole trees are merged.
          for (int r : roots)
            if (r && r != chosen) parent[r] = chosen;
        }
        out = chosen;
      } else {
        // Any connectivity other than 8 lands here and is treated as 4: diagonal contact does not
        // join.
        const int L = root(labelAt(x - 1, y));
        const int U = root(labelAt(x, y - 1));
        if (L && U) {
          out = L;
          // The arms of a U start as labels 1 and 2; where they meet, one parent entry makes them
          // the same component without rewriting earlier pixels.
          if (U != L) parent[U] = L;
        } else if (L || U) {
          out = L ? L : U;
        } else {
          out = next;
          parent[next] = next;
          ++next;
        }
      }
    }
  }
  // Points every label straight at its root, so the second pass needs one lookup per pixel.
  for (int l = 0; l < next; ++l) parent[l] = find(parent.data(), l);
  for (size_t i = 0; i < total; ++i) labels[i] = parent[labels[i]];
  std::vector<int> count(next, 0);
  for (size_t i = 0; i < total; ++i) count[labels[i]]++;
  std::vector<int> renumber(next, 0);
  int components = 0;
  // Closes the gaps left by merged labels, which have no pixels any more: remaining roots 1 and 3
  // become 1 and 2.
  for (int l = 1; l < next; ++l)
    if (count[l]) renumber[l] = ++components;
  for (size_t i = 0; i < total; ++i) labels[i] = renumber[labels[i]];
  return components;
}

// Evaluates the polynomial of degree n through n + 1 points of d floats each, with its first m
// derivatives. Newton's divided differences come first, then a Horner pass. Row q of out is the
// q-th derivative, so out needs (m + 1) × d floats; with m above n only rows 0 to n are written.
int EvalLagrange(float t, int m, int n, int d, const float* control, const float* knots, float* out) {
  if (m >= n) m = n;
  std::vector<float> work(control, control + static_cast<size_t>(n + 1) * d);
  for (int k = 0; k < n; ++k) {
    // Runs downwards because entry j needs entry j - 1 as the previous round left it.
    for (int j = n; j >= k + 1; --j) {
      const float diff = knots[j] - knots[j - k - 1];
      // Equal knots allow no difference quotient: returns 1 before anything is written to out.
      if (std::fabs(diff) < 1.1754944e-38f) return 1;
      const float inv = static_cast<float>(1.0 / diff);
      // For the points (0, 1), (1, 3), (2, 7) the entries end as 1, 2, 1, meaning 1 + 2t + t(t -
      // 1).
      for (int c = 0; c < d; ++c) work[j * d + c] = (work[j * d + c] - work[(j - 1) * d + c]) * inv;
    }
  }
  for (int c = 0; c < d; ++c) out[c] = work[n * d + c];
  for (int q = 1; q <= m; ++q)
    for (int c = 0; c < d; ++c) out[q * d + c] = 0;
  for (int i = n - 1; i >= 0; --i) {
    const float s = t - knots[i];
    // Highest derivative first, since row q needs row q - 1 from before this step; the value
    // itself is updated last. For those points at t = 3 the value goes 1, 4, 13 and the first
    // derivative 0, 1, 7.
    for (int q = m; q >= 1; --q)
      for (int c = 0; c < d; ++c) out[q * d + c] = out[q * d + c] * s + out[(q - 1) * d + c] * q;
    for (int c = 0; c < d; ++c) out[c] = out[c] * s + work[i * d + c];
  }
  return 0;
}

float EvalLagrange(std::vector<cv::Point_<float>>& points, float x) {
  if (points.empty()) return 0;
  std::vector<float> ys, xs;
  for (const auto& p : points) {
    xs.push_back(p.x);
    ys.push_back(p.y);
  }
  float out = 0;
  // Knots with the same x make the call fail and give 0, just like an empty list. A single point
  // gives its own y for any x.
  if (EvalLagrange(x, 0, static_cast<int>(points.size()) - 1, 1, ys.data(), xs.data(), &out) != 0) return 0;
  return out;
}

void CubicSpline(std::vector<cv::Point_<float>>& points, float, int first, int last, std::vector<double>& xs,
                 std::vector<double>& ys, bool forward) {
  std::vector<double> px, py;
  const int n = static_cast<int>(points.size());
  // The range includes both ends and is cut to the points that exist.
  first = std::max(first, 0);
  last = std::min(last, n - 1);
  if (forward) {
    for (int i = first; i <= last; ++i) {
      px.push_back(points[i].x);
      py.push_back(points[i].y);
    }
  } else {
    // Hands the points over backwards, so a run with x values 30, 20, 10 reaches the spline as 10,
    // 20, 30.
    for (int i = last; i >= first; --i) {
      px.push_back(points[i].x);
      py.push_back(points[i].y);
    }
  }
  CubicSplineInterpolation spline;
  CubicSplineCoeffs* coeffs = nullptr;
  spline.calCubicSplineCoeffs(px, py, coeffs, 0, 0);
  for (double x : xs) {
    double y = 0;
    // Without coefficients each y is 0, so one value per x is still appended to ys.
    if (coeffs) spline.cubicSplineInterpolation2(coeffs, px, x, y);
    ys.push_back(y);
  }
  delete coeffs;
}

// Gives the height at x of the line through p1 and p2; y cancels out. With (0, 0), (10, 20), x = 5
// and y = 100, k is -2, c is 100 and the result is 10. The two points must differ in x.
float LineInterop(cv::Point_<float>& p1, cv::Point_<float>& p2, float x, float y) {
  const float k = (p1.y - p2.y) / (p2.x - p1.x);
  const float c = (y - p1.y) - k * p1.x;
  return y - (k * x + c);
}

// Flattens one cubic Bezier by forward differences, so each point costs only additions. It appends
// steps + 1 points and leaves out the start, which a caller chaining curves already has as the
// previous end. For x values 0, 10, 20, 30 and two steps it appends 10, 20, 30.
void curve4(std::vector<cv::Point_<int>>& out, double x1, double y1, double x2, double y2, double x3, double y3,
            double x4, double y4, int steps) {
  // A negative count becomes 0, which appends the end point alone.
  steps = std::max(steps, 0);
  const double h = 1.0 / (steps + 1);
  const double p1 = 3 * h, p2 = 3 * h * h, p4 = 6 * h * h, p5 = 6 * h * h * h;
  // The square and cube coefficients of the curve as a polynomial in t; the linear one, 3(p2 -
  // p1), is part of p1's product below.
  const double ax = x1 - 2 * x2 + x3, ay = y1 - 2 * y2 + y3;
  const double bx = 3 * (x2 - x3) - x1 + x4, by = 3 * (y2 - y3) - y1 + y4;
  double fx = x1, fy = y1;
  double dfx = (x2 - x1) * p1 + ax * p2 + bx * h * h * h;
  double dfy = (y2 - y1) * p1 + ay * p2 + by * h * h * h;
  double ddfx = ax * p4 + bx * p5, ddfy = ay * p4 + by * p5;
  const double dddfx = bx * p5, dddfy = by * p5;
  for (int i = 0; i < steps; ++i) {
    fx += dfx;
    fy += dfy;
    // The order matters: each difference is raised by the next one only after it has been used
    // itself.
    dfx += ddfx;
    dfy += ddfy;
    ddfx += dddfx;
    ddfy += dddfy;
    out.emplace_back(static_cast<int>(fx), static_cast<int>(fy));
  }
  // The end is taken from the input instead of the running sum, so rounding drift opens no gap
  // before the next curve.
  out.emplace_back(static_cast<int>(x4), static_cast<int>(y4));
}

// Rounds the closed polygon with one cubic per side that passes through its corners. A smoothness
// of 0 puts the control points on the corners and gives straight sides; larger values bend more.
void BezierUtility::Bezier3XPoly(std::vector<cv::Point_<int>>& polygon, std::vector<cv::Point_<int>>& out,
                                 std::vector<int>& steps, float smoothness) {
  const int n = static_cast<int>(polygon.size());
  // Wraps both ways: with five corners, index -1 gives corner 4.
  auto P = [&](int i) { return cv::Point_<float>(polygon[((i % n) + n) % n]); };
  auto len = [](cv::Point_<float> a, cv::Point_<float> b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
  };
  // Zero sides have no length to share the corner by: split it evenly.
  auto along = [](double from, double to, float a, float b) {
    const float sum = a + b;
    return sum > 0 ? from + (to - from) * a / sum : (from + to) / 2;
  };
  const double s = smoothness;
  for (int i = 0; i < n; ++i) {
    const cv::Point_<float> p0 = P(i - 1), p1 = P(i), p2 = P(i + 1), p3 = P(i + 2);
    const float l1 = len(p1, p0), l2 = len(p2, p1), l3 = len(p3, p2);
    const double c1x = (p0.x + p1.x) / 2.0, c1y = (p0.y + p1.y) / 2.0;
    const double c2x = (p1.x + p2.x) / 2.0, c2y = (p1.y + p2.y) / 2.0;
    const double c3x = (p2.x + p3.x) / 2.0, c3y = (p2.y + p3.y) / 2.0;
    // Divides the line between two side midpoints in the ratio of the side lengths. Both control
    // points around a corner lie along this line, which keeps the curve smooth there.
    const double m1x = along(c1x, c2x, l1, l2), m1y = along(c1y, c2y, l1, l2);
    const double m2x = along(c2x, c3x, l2, l3), m2y = along(c2y, c3y, l2, l3);
    // Works out as p1 + (c2 - m1) × s. For the corners (0, 0), (10, 0), (10, 10), m1 is (7.5,
    // 2.5), c2 is (10, 5), and at s = 1 the control point is (12.5, 2.5).
    const float q1x = static_cast<float>(m1x + (c2x - m1x) * s + p1.x - m1x);
    const float q1y = static_cast<float>(m1y + (c2y - m1y) * s + p1.y - m1y);
    const float q2x = static_cast<float>(m2x + (c2x - m2x) * s + p2.x - m2x);
    const float q2y = static_cast<float>(m2y + (c2y - m2y) * s + p2.y - m2y);
    // Sides beyond the end of steps get no points between their corners.
    const int count = i < static_cast<int>(steps.size()) ? steps[i] : 0;
    curve4(out, p1.x, p1.y, q1x, q1y, q2x, q2y, p2.x, p2.y, count);
  }
}

// Simpler than Bezier3XPoly: the same step count for each side, a fixed pull and no weighting by
// side length. A polygon of n corners appends n × (steps + 1) points when steps is not negative.
void BezierUtility::Bezier3XPolyEx(std::vector<cv::Point_<int>>& polygon, std::vector<cv::Point_<int>>& out,
                                   int steps) {
  const int n = static_cast<int>(polygon.size());
  if (n == 0) return;
  std::vector<cv::Point_<int>> mid(n), before(n), after(n);
  for (int i = 0; i < n; ++i) {
    const cv::Point_<int>& a = polygon[i];
    const cv::Point_<int>& b = polygon[(i + 1) % n];
    mid[i] = {static_cast<int>((a.x + b.x) / 2.0), (a.y + b.y) / 2};
  }
  const float k = 0.6f;
  for (int i = 0; i < n; ++i) {
    const int p = (i + n - 1) % n;
    const cv::Point_<int>& Pi = polygon[i];
    const double gx = (mid[i].x + mid[p].x) / 2.0, gy = (mid[i].y + mid[p].y) / 2.0;
    // The shift that carries the line between the two neighbouring midpoints onto the corner.
    const double ox = Pi.x - gx, oy = Pi.y - gy;
    cv::Point_<int> A(static_cast<int>(mid[p].x + ox), static_cast<int>(mid[p].y + oy));
    // Pulls the handle towards the corner, leaving 0.6 of its distance. For corners (0, 0), (10,
    // 0), (10, 10) the middle one gets A = (7, -2), then (8, -1), as each cast drops the fraction.
    A = {static_cast<int>(Pi.x + (A.x - Pi.x) * k), static_cast<int>(Pi.y + (A.y - Pi.y) * k)};
    cv::Point_<int> B(static_cast<int>(mid[i].x + ox), static_cast<int>(mid[i].y + oy));
    B = {static_cast<int>(Pi.x + (B.x - Pi.x) * k), static_cast<int>(Pi.y + (B.y - Pi.y) * k)};
    before[i] = A;
    after[i] = B;
  }
  // A loop of its own, because a side needs the handle before its end corner, and for the last
  // side that is corner 0.
  for (int j = 0; j < n; ++j) {
    const cv::Point_<int>& a = polygon[j];
    const cv::Point_<int>& b = polygon[(j + 1) % n];
    curve4(out, a.x, a.y, after[j].x, after[j].y, before[(j + 1) % n].x, before[(j + 1) % n].y, b.x, b.y, steps);
  }
}

}  // namespace QVMakeUpLab
