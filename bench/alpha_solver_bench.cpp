// Times the alpha solver at the engine's matting size (long side 1000 px) with
// one and three OpenMP threads and prints the medians and their ratio.
//
//   alpha_solver_bench [runs] [photo trimap]
//
// Without files it uses opencv-doc's alphamat "plant" example, or a synthetic
// composite when that is not installed.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/matting/AlphaSolver.h"
#include "app/matting/ImagePrimitives.h"

namespace {

constexpr uint32_t kMattingSide = 1000;

// Fails when either file can't be decoded (imread then gives an empty Mat) or when the sizes
// differ. tri may already be overwritten by then, while rgb is only written on success.
bool Load(const std::string& photo, const std::string& trimap, cv::Mat& rgb, cv::Mat& tri) {
  cv::Mat bgr = cv::imread(photo, cv::IMREAD_COLOR);
  tri = cv::imread(trimap, cv::IMREAD_GRAYSCALE);
  if (bgr.empty() || tri.empty() || bgr.size() != tri.size()) return false;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return true;
}

// Draws a disc of radius 144 px over a two-colour background and derives the trimap from the same
// distance field.
void Synthetic(cv::Mat& rgb, cv::Mat& tri) {
  const int w = 640, h = 480;
  rgb.create(h, w, CV_8UC3);
  tri.create(h, w, CV_8U);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Signed distance to the disc's edge, negative inside.
      const double d = std::hypot(x - w * 0.5, y - h * 0.5) - h * 0.3;
      // Coverage falls from 1 at d = -6 to 0 at d = 6. At d = 0 it is 0.5, so on the left half
      // channel 0 becomes 0.5 * 210 + 0.5 * 30 = 120.
      const double a = std::clamp(0.5 - d / 12.0, 0.0, 1.0);
      const cv::Vec3b bg = x < w / 2 ? cv::Vec3b(30, 60, 170) : cv::Vec3b(40, 150, 70);
      for (int k = 0; k < 3; ++k) rgb.at<cv::Vec3b>(y, x)[k] = uint8_t(a * (k == 0 ? 210 : 110) + (1 - a) * bg[k]);
      // The unknown band, 15 px to each side, is wider than the 6 px ramp, so each partly covered
      // pixel is marked unknown.
      tri.at<uint8_t>(y, x) = d < -15 ? 255 : d > 15 ? 0 : 127;
    }
  }
}

// Takes a copy because it sorts. v must not be empty; main ensures this by running at least once.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double SolveMs(const cv::Mat& rgb, const cv::Mat& tri, int threads, std::vector<uint8_t>* alpha_out) {
  qvdm::AlphaSolverHandle* h = nullptr;
  qvdm::alpha_solver_create(&h, 1, threads);
  const int w = rgb.cols, hh = rgb.rows;
  // Creating and destroying the handle, and copying the alpha out, stay outside the timed span.
  const auto t0 = std::chrono::steady_clock::now();
  qvdm::alpha_solver_init(&h, w, hh);
  // The strides w * 3 here and w for the trimap assume rows without padding, which holds for the
  // Mats main allocates.
  qvdm::alpha_solver_set_input_bgr(&h, rgb.ptr<uint8_t>(), w, hh, w * 3);
  qvdm::alpha_solver_set_trimap(&h, tri.ptr<uint8_t>(), w, hh, 1, w);
  qvdm::alpha_solver_solve(&h);
  qvdm::ByteBuffer a = qvdm::alpha_solver_get_alpha(&h);
  qvdm::alpha_solver_reset(&h);
  const auto t1 = std::chrono::steady_clock::now();
  if (alpha_out) alpha_out->assign(a.get(), a.get() + size_t(w) * hh);
  qvdm::alpha_solver_destroy(&h);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that isn't a number, which max raises to one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  cv::Mat src_rgb, src_tri;
  std::string source;
  if (argc > 3) {
    if (!Load(argv[2], argv[3], src_rgb, src_tri)) {
      std::fprintf(stderr, "cannot read %s and %s as a photo and a trimap of one size\n", argv[2], argv[3]);
      return 1;
    }
    source = argv[2];
  } else {
    const std::string dir = "/usr/share/doc/opencv-doc/examples/alphamat";
    if (Load(dir + "/input_images/plant.jpg", dir + "/trimaps/plant.png", src_rgb, src_tri)) {
      source = "plant";
    } else {
      Synthetic(src_rgb, src_tri);
      source = "synthetic composite";
    }
  }

  // Bring it to the matting size the way the engine does: long side 1000,
  // bilinear, then the trimap thresholds back to three codes.
  const uint32_t sw = src_rgb.cols, sh = src_rgb.rows;
  const float s = float(kMattingSide) / float(std::max(sw, sh));
  // The casts truncate. A 640x480 source gives s = 1.5625 and so 1000x750; smaller images are
  // enlarged.
  const int mw = int(s * sw), mh = int(s * sh);
  cv::Mat rgb(mh, mw, CV_8UC3), tri(mh, mw, CV_8U);
  qvdm::ResizeRGB(src_rgb.ptr<uint8_t>(), sw, sh, rgb.ptr<uint8_t>(), mw, mh);
  qvdm::ResizeGray(src_tri.ptr<uint8_t>(), sw, sh, tri.ptr<uint8_t>(), mw, mh);
  // Mat_ shares tri's pixels, so this edits tri in place. A blend of 191 between 255 and 127 goes
  // back to 127, as do 102 and 229 themselves.
  for (uint8_t& v : cv::Mat_<uint8_t>(tri)) v = v > 229 ? 255 : v < 102 ? 0 : 127;
  const int unknown = cv::countNonZero(tri == 127);

  std::vector<uint8_t> alpha1, alpha3;
  std::vector<double> t1, t3;
  // Alternating the thread counts spreads a drift in machine load over both medians. Only the
  // first run's alphas are kept for comparison.
  for (int i = 0; i < runs; ++i) {
    t1.push_back(SolveMs(rgb, tri, 1, i == 0 ? &alpha1 : nullptr));
    t3.push_back(SolveMs(rgb, tri, 3, i == 0 ? &alpha3 : nullptr));
  }
  const double m1 = Median(t1), m3 = Median(t3);
  std::printf("alpha solver, %s at %dx%d (%d unknown px), %d runs each\n", source.c_str(), mw, mh, unknown, runs);
  std::printf("  1 thread : median %.1f ms\n", m1);
  std::printf("  3 threads: median %.1f ms\n", m3);
  std::printf("  ratio 1/3: %.2f\n", m1 / m3);
  std::printf("  same alpha for 1 and 3 threads: %s\n", alpha1 == alpha3 ? "yes" : "NO");
  // Exit code 2 means the alphas differ in at least one byte; 1 means the input couldn't be read.
  return alpha1 == alpha3 ? 0 : 2;
}
