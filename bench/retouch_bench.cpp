// The still-image retouch on an 1100 x 1500 portrait: the spot run and the
// soften run of MKXSkinProMgr, beside OpenCV's Telea inpainting on the mask
// the spot run filled. Median of several runs each.
//   retouch_bench [runs]
#include <opencv2/photo.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "editsdk/retouch/MKXSkinProMgr.h"
#include "editsdk/retouch/tests/RealFaces.h"
#include "editsdk/retouch/tests/SyntheticFace.h"

namespace {

// Runs without the retouch's diagnostics on the terminal.
template <typename F>
auto quiet(F f) {
  // Text still buffered must leave before descriptor 1 is redirected, or it would end up in
  // /dev/null with the diagnostics.
  std::fflush(stdout);
  // The swap is made on the descriptor rather than on stdout, so direct writes to descriptor 1 are
  // silenced too; stderr still shows.
  const int saved = dup(1), sink = open("/dev/null", O_WRONLY);
  dup2(sink, 1);
  auto r = f();
  // Flushed while descriptor 1 is still the sink; otherwise what f left in the buffer would appear
  // on the terminal after the restore.
  std::fflush(stdout);
  dup2(saved, 1);
  close(sink);
  close(saved);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi and so one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  realface::Photo p = realface::load(std::string(KALMORA_CACHE_DIR) + "/photos", KALMORA_TESTDATA, "astronaut.png", "astronaut");
  std::string source = "astronaut.png";
  if (p.rgba.empty()) {
    const synth::Face f = synth::drawFace(550, 750);
    p.rgba = f.rgba, p.points = f.points, p.box = f.box;
    source = "a drawn face (no astronaut fixture)";
  }
  p = realface::portrait(p, 1100, 1500);
  keyPts_t k;
  MKX::MKXSkinProMgr::fFacialPoints2keyPts106(k, p.points);
  const auto spots = realface::cheekSpots(p.points, 6, 3, [](cv::Point2f) { return true; });
  const cv::Mat painted = realface::paint(p.rgba, spots);
  const int W = painted.cols, H = painted.rows;
  std::printf("retouch bench: %s as a %d x %d portrait, face %d x %d px, %zu painted spots, %d runs each\n",
              source.c_str(), W, H, p.box.width, p.box.height, spots.size(), runs);

  MKX::MKXSkinProMgr mgr;
  cv::Mat out(H, W, CV_8UC4);
  // Both runs read painted and write out, so a repeat starts from the same spots instead of an
  // already retouched picture.
  auto spotRun = [&] {
    return mgr.PERunAutoCleanAcne(painted.data, out.data, W, H, {p.points}, 60, 4.0f, 10.0f, 2.0f);
  };
  auto softenRun = [&](int32_t strength) {
    return mgr.PERunSkinPro(painted.data, out.data, W, H, strength, {p.points}, p.box);
  };
  const double tSpot = bench::medianMs(runs, [&] { quiet(spotRun); });
  // Taken before the soften runs, which overwrite out; the mask has to hold the spot run's changes
  // alone.
  const cv::Mat changed = realface::changedMask(out, painted);
  const double tSoften500 = bench::medianMs(runs, [&] { quiet([&] { return softenRun(500); }); });
  const double tSoften1001 = bench::medianMs(runs, [&] { quiet([&] { return softenRun(1001); }); });

  cv::Mat bgr, telea;
  cv::cvtColor(painted, bgr, cv::COLOR_RGBA2BGR);
  // inpaint takes one or three channels, hence the BGR copy, made outside the timing.
  const double tTelea = bench::medianMs(runs, [&] { cv::inpaint(bgr, changed, telea, 3, cv::INPAINT_TELEA); });
  // the peer on the face crop alone, as the spot run inpaints only its crop
  std::vector<cv::Point2f> outline;
  // Nine landmarks, 0 to 32 in steps of 4.
  for (int i = 0; i <= 32; i += 4) outline.push_back(p.points[i]);
  const cv::Rect b = cv::minAreaRect(outline).boundingRect();
  // The box grows upwards by half its height and keeps its bottom edge: y 400 and height 300
  // become y 250 and height 450, still ending at 700. The intersection keeps it inside the photo,
  // since a Mat view past the edges throws.
  const cv::Rect crop = cv::Rect(b.x, b.y - b.height / 2, b.width, b.height + b.height / 2) & cv::Rect(0, 0, W, H);
  cv::Mat teleaCrop;
  const double tTeleaCrop = bench::medianMs(runs, [&] { cv::inpaint(bgr(crop), changed(crop), teleaCrop, 3, cv::INPAINT_TELEA); });

  // The count covers the whole photo's mask, not just the crop.
  std::printf("  filled pixels: %d (face crop %d x %d)\n", cv::countNonZero(changed), crop.width, crop.height);
  std::printf("  %-44s %10.1f ms\n", "spot run (detect + synthesis), MKXSkinProMgr", tSpot);
  std::printf("  %-44s %10.1f ms\n", "cv::inpaint Telea, same mask, whole photo", tTelea);
  std::printf("  %-44s %10.1f ms\n", "cv::inpaint Telea, same mask, face crop", tTeleaCrop);
  std::printf("  %-44s %10.1f ms\n", "soften run, strength 500 (blend)", tSoften500);
  std::printf("  %-44s %10.1f ms\n", "soften run, strength 1001 (direct)", tSoften1001);
  return 0;
}
