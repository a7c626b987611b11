// Writes a photo as the rvm runner's input: H x W x 3 float32 R, G, B in
// 0..1, and "H,W" into a second file.
//
//   rvm_input photo.png photo.f32 photo.shape
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: rvm_input photo out.f32 out.shape\n");
    return 2;
  }
  cv::Mat bgr = cv::imread(argv[1], cv::IMREAD_COLOR);
  if (bgr.empty()) {
    std::fprintf(stderr, "rvm_input: cannot read %s\n", argv[1]);
    return 1;
  }
  cv::Mat rgb, f;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  rgb.convertTo(f, CV_32FC3, 1.0 / 255.0);
  std::ofstream out(argv[2], std::ios::binary);
  for (int y = 0; y < f.rows; ++y) out.write(reinterpret_cast<const char*>(f.ptr<float>(y)), f.cols * 3 * sizeof(float));
  std::ofstream(argv[3]) << f.rows << "," << f.cols;
  return out ? 0 : 1;
}
