/*
 * Builds the inputs that matting tests feed in, and scores or saves what comes out. A MattingCase
 * brings together a photo, its trimap and its true alpha, either read from disk or drawn from a
 * formula, and Sad measures a computed alpha against that truth. FakeNetConfig assembles a tiny
 * network in memory whose answer can be worked out by hand, in place of a trained model. MakeImage
 * and PixelsOf go from pixel values to a UIImage and back. The debug writers share one output
 * directory, so a repeated name overwrites the earlier picture.
 */
#include "app/matting/tests/MattingTestUtil.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "app/matting/CQVMatting.h"
#include "platform/graphics/CGContext.h"
#include "qvdnn/testing/net_builder.h"

namespace matting_test {

MattingCase LoadPlant() {
  MattingCase c;
  cv::Mat bgr = cv::imread(kAlphamatDir + "/input_images/plant.jpg", cv::IMREAD_COLOR);
  cv::Mat tri = cv::imread(kAlphamatDir + "/trimaps/plant.png", cv::IMREAD_GRAYSCALE);
  cv::Mat gt = cv::imread(kAlphamatDir + "/output_mattes/plant_result.png", cv::IMREAD_GRAYSCALE);
  // All three images are needed: if one cannot be read, the case goes back with its matrices
  // empty, and cvtColor, which throws on an empty image, is not reached.
  if (bgr.empty() || tri.empty() || gt.empty()) return c;
  cv::cvtColor(bgr, c.rgb, cv::COLOR_BGR2RGB);
  c.trimap = tri;
  c.truth = gt;
  return c;
}

// Draws a known alpha first, then blends foreground and background with it, so the truth is exact
// up to rounding to bytes. The trimap is derived from that truth, with band as the number of
// pixels by which the certain areas are pulled back.
MattingCase SyntheticComposite(int width, int height, int band) {
  MattingCase c;
  cv::Mat alpha(height, width, CV_32F);
  const double cx = width * 0.45, cy = height * 0.5, radius = std::min(width, height) * 0.3;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      // The rim is centred on the radius: alpha is 1 at radius - 4, 0.5 at the radius and 0 at
      // radius + 4.
      double a = std::clamp((radius + 4.0 - d) / 8.0, 0.0, 1.0);  // 8 px soft rim
      const double sx = x - width * 0.8;                           // a feathered stripe
      // The stripe is flat within 1 px of its centre and fades to 0 at 6 px. Its peak of 0.7 keeps
      // it from counting as certain foreground, and the maximum lets the disc win where the two
      // overlap.
      a = std::max(a, std::clamp((6.0 - std::fabs(sx)) / 5.0, 0.0, 1.0) * 0.7);
      alpha.at<float>(y, x) = float(a);
    }
  }
  c.rgb.create(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double a = alpha.at<float>(y, x);
      // Foreground: warm with a gentle vertical ramp; backgrounds: blue left, green right.
      const double f[3] = {210.0, 120.0 + 40.0 * y / height, 60.0};
      const double bl[3] = {30.0, 60.0, 170.0}, br[3] = {40.0, 150.0, 70.0};
      const double* b = x < width / 2 ? bl : br;
      cv::Vec3b& px = c.rgb.at<cv::Vec3b>(y, x);
      for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uint8_t>(a * f[k] + (1.0 - a) * b[k]);
    }
  }
  alpha.convertTo(c.truth, CV_8U, 255.0);
  // Certain means exactly 255 or 0 in the rounded truth. With band = 10 the kernel is 21 x 21, so
  // a pixel stays certain only if its neighbours up to 10 px away in x and y agree. OpenCV's
  // default border does not erode inwards from the image edge.
  cv::Mat fg = c.truth == 255, bg = c.truth == 0;
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * band + 1, 2 * band + 1));
  cv::erode(fg, fg, kernel);
  cv::erode(bg, bg, kernel);
  c.trimap = cv::Mat(height, width, CV_8U, cv::Scalar(127));
  c.trimap.setTo(255, fg);
  c.trimap.setTo(0, bg);
  return c;
}

// The result is in units of fully wrong pixels: a difference of 51 levels adds 0.2. The trimap is
// read even when unknown_only is false, so it must always match alpha in size.
double Sad(const cv::Mat& alpha, const cv::Mat& truth, const cv::Mat& trimap, bool unknown_only) {
  double sum = 0.0;
  for (int y = 0; y < alpha.rows; ++y) {
    for (int x = 0; x < alpha.cols; ++x) {
      const uint8_t t = trimap.at<uint8_t>(y, x);
      if (unknown_only && (t == 0 || t == 255)) continue;
      sum += std::abs(int(alpha.at<uint8_t>(y, x)) - int(truth.at<uint8_t>(y, x))) / 255.0;
    }
  }
  return sum;
}

qvdm::NetConfig FakeNetConfig(int side, bool failing) {
  const float mean0 = 0.485f, std0 = 0.229f;
  qvd::testing::NetBuilder net;
  net.input("data", {1, 3, side, side}, qvd::NCHW);
  // Output channel 0 is constantly 0. Channel 1 undoes the normalisation of the red plane, x *
  // std0 + mean0, and adds half a level: red 51 gives 51.5 / 255, which still truncates to 51
  // after small float errors.
  net.weight("w", {2, 3, 1, 1}, {0, 0, 0, std0, 0, 0});
  net.weight("b", {2}, {0, mean0 + 0.5f / 255.f});
  // In the failing network the convolution writes to "conv", leaving "prob" to the sum that is
  // refused; the declared input and output are the same in both networks.
  const std::string conv_out = failing ? "conv" : "prob";
  net.op("Conv2D", "conv").inputs({"data", "w", "b"}).output(conv_out, {1, 2, side, side}).arg(
      "strides", std::vector<int64_t>{1, 1});
  if (failing) {
    // A sum with one coefficient is refused when it runs.
    net.op("Eltwise", "sum").inputs({"conv", "conv"}).output("prob", {1, 2, side, side}).arg("type", 0).arg(
        "coeff", std::vector<float>{1.f});
  }
  net.output("prob", {1, 2, side, side}, qvd::NCHW);
  const std::vector<uint8_t> bytes = net.build();
  qvdm::ByteBuffer model(new uint8_t[bytes.size()]);
  std::memcpy(model.get(), bytes.data(), bytes.size());
  qvdm::NetConfig c = CQVMatting::netConfig(model, int32_t(bytes.size()));
  const std::string s = std::to_string(side);
  // These replace the shapes from netConfig and must agree with the network built above: side 8
  // gives "1,3,8,8" and "1,2,8,8".
  c.input_shapes = {"1,3," + s + "," + s};
  c.output_shapes = {"1,2," + s + "," + s};
  return c;
}

// Here w and h are the stored size, and pixel is called once per stored pixel, row by row. The
// orientation is attached without moving pixels, and colours are given unpremultiplied.
std::shared_ptr<UIImage> MakeImage(int w, int h, const std::function<Rgba(int x, int y)>& pixel,
                                   UIImageOrientation orientation) {
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba p = pixel(x, y);
      std::copy(p.begin(), p.end(), bytes.begin() + (size_t(y) * w + x) * 4);
    }
  CGImageRef cg = CGImageCreate(size_t(w), size_t(h), 8, 32, size_t(w) * 4, CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaLast | kCGBitmapByteOrder32Big,
                                CGDataProviderCreateWithData(bytes.data(), bytes.size()));
  return UIImage::imageWithCGImage(cg, 1, orientation);
}

Pixels PixelsOf(const std::shared_ptr<UIImage>& image) {
  Pixels p;
  if (!image || !image->CGImage()) return p;
  const CGImageRef& cg = image->CGImage();
  p.width = int(CGImageGetWidth(cg));
  p.height = int(CGImageGetHeight(cg));
  // Drawing blends over what the context holds, so the buffer starts fully transparent.
  p.rgba.assign(size_t(p.width) * p.height * 4, 0);
  // The values read back are premultiplied: red 255 at alpha 128 returns as 128, 0, 0, 128. Only
  // opaque pixels can be compared directly with what MakeImage was given.
  CGContextRef c = CGBitmapContextCreate(p.rgba.data(), size_t(p.width), size_t(p.height), 8, size_t(p.width) * 4,
                                         CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
  CGContextDrawImage(c, CGRectMake(0, 0, p.width, p.height), cg);
  return p;
}

std::shared_ptr<UIImage> CachedPhoto(const std::string& name) {
  return UIImage::imageWithContentsOfFile(std::string(KALMORA_CACHE_DIR) + "/photos/" + name);
}

std::string WriteDebugImage(const std::string& name, const std::shared_ptr<UIImage>& image) {
  const std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output" / "matting";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  const NSData png = UIImagePNGRepresentation(image);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  // The path is returned whether or not the file could be opened.
  return path;
}

// The name needs its extension, since imwrite picks the file format from it.
std::string WriteDebugPng(const std::string& name, const cv::Mat& img) {
  const std::filesystem::path dir = std::filesystem::path(KALMORA_BUILD_DIR) / "test-output" / "matting";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  cv::Mat out = img;
  if (img.channels() == 3) cv::cvtColor(img, out, cv::COLOR_RGB2BGR);
  cv::imwrite(path, out);
  return path;
}

}  // namespace matting_test
