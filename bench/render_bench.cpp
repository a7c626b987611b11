// One full render of the edit screen's road on an 1100 × 1500 photo
// (astronaut, one-inch crop) under the GL driver at hand: whitening,
// smoothing and thinning at 100 and suit 1 at 75. Medians of the render right
// after the suit change (materials reloaded) and of a slider render, beside a
// bare full-frame copy pass with read-back and an OpenCV CPU equivalent
// (bilateral filter, whitening curve, remap through a face-thinning warp).
//
//   build/bench/render_bench [runs]
#include "app/render/KVRRender.h"
#include "app/render/RenderBitmap.h"
#include "app/render/TransformTexture.h"
#include "app/render/tests/OneInchAstronaut.h"
#include "bench/BenchTiming.h"
#include "platform/foundation/NSBundle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

void ratio(const char* what, double ms, double base) { std::printf("ratio %-34s %6.2f x\n", what, ms / base); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
  NSBundle::setMainBundlePathForTests(std::string(KALMORA_BUILD_DIR) + "/resources");
  const cv::Mat rgba = oneinch::photoRGBA(KALMORA_CACHE_DIR);
  const std::vector<double> face = oneinch::landmarks(KALMORA_TESTDATA);
  if (rgba.empty() || face.size() != 212) {
    std::fprintf(stderr, "astronaut.png (scripts/setup) or its landmarks missing\n");
    return 1;
  }
  auto photo = renderbitmap::imageFromRGBA(rgba.data, rgba.cols, rgba.rows);
  auto render = KVRRender::getRenderInstance();
  render->setInputImage(photo, [] {});
  render->setupFacesWithRect(CGRectZero, photo->size(), face);
  render->whiteFace(100, false);
  render->moPiFace(100, false);
  render->thinFace(100, false);
  render->makeupSuits(1, 75, false);

  // Right after a suit change: the reset and the material loads included,
  // the render of the pick before it finished first so none of it is counted.
  std::vector<double> changed, changedCpu;
  for (int i = 0; i < runs; ++i) {
    render->clearSuits();
    glFinish();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = bench::threadCpuMs();
    render->makeupSuits(1, 75, false);
    glFinish();
    changedCpu.push_back(bench::threadCpuMs() - c0);
    changed.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(changed.begin(), changed.end());
  std::sort(changedCpu.begin(), changedCpu.end());
  const double changeMs = changed[changed.size() / 2], changeCpu = changedCpu[changedCpu.size() / 2];
  render->makeupSuits(1, 75, false);
  render->makeupSuits(1, 75, false);  // flag off from here
  int v = 74;
  const bench::Times slider = bench::medianTimes(runs, [&] {
    render->makeupSuits(1, v, false);
    v = v == 74 ? 75 : 74;
    glFinish();
  });
  const bench::Times readBack = bench::medianTimes(runs, [&] { render->latestImage(); });

  // A bare full-frame copy with read-back in the same context.
  const GLuint src = renderbitmap::uploadImage(photo);
  TransformTexture copy;
  const bench::Times copyPass = bench::medianTimes(runs, [&] { copy.transformToUIImage(src, 1100, 1500, render->context()); });
  copy.destoryRenderAndFrameBuffer();
  glDeleteTextures(1, &src);

  // The CPU road: bilateral smoothing, a whitening curve, a thinning warp.
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  cv::Mat lut(1, 256, CV_8U);
  for (int i = 0; i < 256; ++i) lut.at<uchar>(i) = cv::saturate_cast<uchar>(255 * std::log(i / 255.0 * 2 + 1) / std::log(3.0));
  cv::Mat mapX(bgr.size(), CV_32F), mapY(bgr.size(), CV_32F);
  const cv::Point2f centre(550, 900);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const float dx = x - centre.x, dy = y - centre.y, r2 = (dx * dx + dy * dy) / (420.0f * 420.0f);
      const float pull = r2 < 1 ? 0.08f * (1 - r2) : 0;
      mapX.at<float>(y, x) = x + dx * pull;
      mapY.at<float>(y, x) = float(y);
    }
  cv::Mat smooth, white, warped;
  const bench::Times cpu = bench::medianTimes(runs, [&] {
    cv::bilateralFilter(bgr, smooth, 9, 40, 7);
    cv::LUT(smooth, lut, white);
    cv::remap(white, warped, mapX, mapY, cv::INTER_LINEAR);
  });

  std::printf("render_bench: 1100 x 1500, whitening/smoothing/thinning 100, suit 1 at 75, %d runs\n", runs);
  std::printf("render after the suit change   %8.2f ms (cpu %.2f)\n", changeMs, changeCpu);
  std::printf("render on a slider change      %8.2f ms (cpu %.2f)\n", slider.wall, slider.cpu);
  std::printf("latestImage read-back          %8.2f ms\n", readBack.wall);
  std::printf("bare copy pass + read-back     %8.2f ms\n", copyPass.wall);
  std::printf("OpenCV CPU equivalent          %8.2f ms\n", cpu.wall);
  ratio("slider render / copy pass", slider.wall, copyPass.wall);
  ratio("slider render / OpenCV CPU", slider.wall, cpu.wall);
  ratio("suit-change render / OpenCV CPU", changeMs, cpu.wall);
  ratio("slider render / 100 ms target", slider.wall, 100);
  ratio("suit-change render / 100 ms target", changeMs, 100);
  render->disposeSDK();
  return 0;
}
