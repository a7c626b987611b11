// Times LightFaceDetector runWithImage against dlib's HOG face detector with
// its 68-point shape predictor, side by side on the same photos, and prints
// the medians and their ratio (ours / dlib).
//
//   face_bench [runs] [photo] [one]
//
// `photo` keeps the photos whose name holds it; `one` times only our side
// on one thread (for profiling).
// Photos: astronaut.png, lena.jpg and messi5.jpg from the setup cache (a
// missing one is reported and skipped), and a 4000 × 3000 photo made from
// astronaut.png. Our side runs with 1 and 8 threads; dlib has one.
// Besides the wall-clock medians, the one-thread columns give the calling
// thread's CPU time, which a busy machine inflates far less.
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "app/face/LightFaceDetector.h"
#include "app/face/tests/FaceTestSupport.h"
#include "bench/BenchTiming.h"

namespace {

// The first run plans memory and is not counted.
bench::Times median_ms(int runs, const std::function<void()>& f) {
  f();
  return bench::medianTimes(runs, f);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string only = argc > 2 ? argv[2] : "";
  const bool oursAlone = argc > 3 && std::string(argv[3]) == "one";
  const std::string photos = std::string(KALMORA_CACHE_DIR) + "/photos/";
  const std::string predictor_path = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
  dlib::frontal_face_detector hog = dlib::get_frontal_face_detector();
  dlib::shape_predictor predictor;
  const bool have_dlib = !oursAlone && std::filesystem::exists(predictor_path);
  if (have_dlib) dlib::deserialize(predictor_path) >> predictor;
  else if (!oursAlone) std::printf("dlib's predictor is missing (libdlib-data): dlib is not timed\n");

  struct Photo {
    std::string name;
    cv::Mat bgr;
  };
  std::vector<Photo> list;
  for (const char* name : {"astronaut.png", "lena.jpg", "messi5.jpg"}) {
    cv::Mat m = cv::imread(photos + name, cv::IMREAD_COLOR);
    if (m.empty()) {
      std::printf("%-26s not available\n", name);
      continue;
    }
    list.push_back({name, m});
    if (std::string(name) == "astronaut.png") {
      cv::Mat big;
      cv::resize(m, big, cv::Size(4000, 3000), 0, 0, cv::INTER_CUBIC);
      list.push_back({"astronaut 4000x3000", big});
    }
  }
  auto one = LightFaceDetector::init(1);
  auto eight = oursAlone ? nullptr : LightFaceDetector::init(8);
  std::printf("%-20s %10s %10s %10s %10s %10s %8s %8s\n", "photo", "ours 1 thr", "(cpu)", "ours 8 thr",
              "dlib", "(cpu)", "ratio", "(cpu)");
  for (const Photo& p : list) {
    if (p.name.find(only) == std::string::npos) continue;
    const auto image = facetest::imageOfMat(p.bgr);
    size_t faces = 0;
    const bench::Times t1 = median_ms(runs, [&] { faces = one->runWithImage(image, true, 0, true).size(); });
    const bench::Times t8 = eight ? median_ms(runs, [&] { eight->runWithImage(image, true, 0, true); }) : bench::Times{};
    bench::Times td;
    if (have_dlib) {
      dlib::cv_image<dlib::bgr_pixel> view(p.bgr);
      td = median_ms(std::max(1, runs / 3), [&] {
        dlib::array2d<dlib::rgb_pixel> img;
        dlib::assign_image(img, view);
        dlib::pyramid_up(img);
        for (const dlib::rectangle& r : hog(img)) predictor(img, r);
      });
    }
    std::printf("%-20s %7.2f ms %7.2f ms %7.2f ms %7.2f ms %7.2f ms %8.3f %8.3f  (%zu faces)\n", p.name.c_str(),
                t1.wall, t1.cpu, t8.wall, td.wall, td.cpu, td.wall > 0 ? t1.wall / td.wall : 0.0,
                td.cpu > 0 ? t1.cpu / td.cpu : 0.0, faces);
  }
  return 0;
}
