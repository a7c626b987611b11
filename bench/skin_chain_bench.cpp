// The still path's skin step on the edit screen's 1100 x 1500 photo:
// ProcessSkinTxt on pixels (upload, passes, read-back) with the session's
// settings (Gaussian, strength 100, step 0.5, size limit 500), alone and
// with the tone passes on, beside OpenCV's bilateral filter and guided
// filter set for a like smoothing of the same image. Medians of several
// runs; one PNG of each result in <build>/test-output/skin_chain_bench/.
//   skin_chain_bench [runs]
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/sdk/skin/MKXRenderMgr.h"

namespace {

void save(const std::string& name, const cv::Mat& rgba) {
  kalmora::gltest::RGBAImage img(rgba.cols, rgba.rows);
  for (int y = 0; y < rgba.rows; ++y) std::copy(rgba.ptr<uint8_t>(y), rgba.ptr<uint8_t>(y) + rgba.cols * 4, img.at(0, y));
  kalmora::mutest::saveImage(img, kalmora::gltest::outputPath("skin_chain_bench/" + name));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  if (!context || !EAGLContext::setCurrentContext(context)) {
    std::fprintf(stderr, "no OpenGL ES 2 context\n");
    return 1;
  }
  kalmora::gltest::RGBAImage photo = makeuptest::photo();
  if (photo.width == 0) {
    std::fprintf(stderr, "needs the astronaut photo (scripts/setup)\n");
    return 1;
  }
  const kalmora::gltest::RGBAImage crop = makeuptest::oneInchCrop(photo);
  const int W = crop.width, H = crop.height;
  kalmora::gltest::RGBAImage bgra = crop.swappedRedBlue();
  std::printf("skin chain bench: %d x %d, renderer \"%s\", median of %d runs (ms)\n", W, H,
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)), runs);

  cv::Mat chain(H, W, CV_8UC4), tone(H, W, CV_8UC4);
  bench::Times alone, withTone;
  {
    zq_realtime_skin::MKXRenderMgr mgr;
    mgr.SetUseAlgorithm(1);
    mgr.SetSkinParam(0.5f, 500);
    mgr.SetSkinStrength(100);
    // Output in red-green-blue-alpha order, as the still path's RGBA form reads it.
    auto step = [&](cv::Mat& out) {
      if (!mgr.ProcessSkinTxt(bgra.pixels.data(), W, H, out.data, 0)) std::fprintf(stderr, "nothing drawn\n");
    };
    step(chain);
    alone = bench::medianTimes(runs, [&] { step(chain); });

    kalmora::gltest::RGBAImage dark = kalmora::mutest::loadImage(std::string(KALMORA_MATERIALS_OUT) + "/lut_dark_adjust.pnga");
    kalmora::gltest::RGBAImage sat = kalmora::mutest::loadImage(std::string(KALMORA_MATERIALS_OUT) + "/lut_saturation.pnga");
    mgr.EnableDarkAdjust(true);
    if (dark.width == 64) mgr.SetDarkAdjustLut(dark.pixels.data(), 64, 64, 0);
    mgr.EnableAutoLeve(true);
    mgr.EnableAutoLum(true);
    mgr.EnableAutoSaturation(true);
    if (sat.width == 64) mgr.SetSaturationLutData(sat.pixels.data(), 64, 64, 0);
    kalmora::gltest::RGBAImage pixels = crop;
    zq_realtime_skin::_rect_type face(300, 450, 500, 650);
    mgr.ExecAutoCalc(pixels.pixels.data(), W, H, W * 4, face, 0);
    step(tone);
    withTone = bench::medianTimes(runs, [&] { step(tone); });
  }

  // OpenCV on the same RGB pixels, set for about the chain's reach (the
  // blur's 21 taps at a third of the size: some 30 px) and its edge keeping.
  cv::Mat rgba(H, W, CV_8UC4, const_cast<uint8_t*>(crop.pixels.data())), rgb, bil, gf, out;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  const bench::Times bilateral = bench::medianTimes(runs, [&] { cv::bilateralFilter(rgb, bil, 15, 30, 10); });
  const bench::Times guided =
      bench::medianTimes(runs, [&] { cv::ximgproc::guidedFilter(rgb, rgb, gf, 16, 0.01 * 255 * 255); });

  std::printf("%-44s %10s %10s %12s\n", "", "wall", "cpu", "wall ratio");
  std::printf("%-44s %10.2f %10.2f %12s\n", "ProcessSkinTxt, skin pass alone", alone.wall, alone.cpu, "1.00");
  std::printf("%-44s %10.2f %10.2f %12.2f\n", "ProcessSkinTxt, dark adjust + level/lum + skin", withTone.wall,
              withTone.cpu, withTone.wall / alone.wall);
  std::printf("%-44s %10.2f %10.2f %12.2f\n", "cv::bilateralFilter (d 15, 30, 10)", bilateral.wall, bilateral.cpu,
              bilateral.wall / alone.wall);
  std::printf("%-44s %10.2f %10.2f %12.2f\n", "cv::ximgproc::guidedFilter (r 16, eps 650)", guided.wall, guided.cpu,
              guided.wall / alone.wall);
  std::printf("skin pass alone vs the 100 ms target: %s\n", alone.wall < 100 ? "under" : "over");

  save("skin_chain.png", chain);
  save("skin_chain_tone.png", tone);
  cv::cvtColor(bil, out, cv::COLOR_RGB2RGBA);
  save("bilateral.png", out);
  cv::cvtColor(gf, out, cv::COLOR_RGB2RGBA);
  save("guided.png", out);
  EAGLContext::setCurrentContext(nullptr);
  return 0;
}
