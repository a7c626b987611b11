// The face lift on the edit screen's 1100 x 1500 photo with all twelve
// strengths, on the still (200) and real-time (30) grids: the warp kernels
// and the GL draw timed apart, beside cv::remap through the same map in the
// same run. Median of several runs each.
//   warp_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/BenchTiming.h"
#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/makeuplab/tests/WarpTestSupport.h"

namespace {

// The map GL applies: for every output pixel centre, the input pixel the
// mesh samples (in OpenCV's pixel-centre convention).
cv::Mat remapOf(QVMakeUpLab::FaceLiftRender& r, int W, int H) {
  kalmora::mutest::FImage map(W, H);
  // This reads whatever the mesh buffer holds at the moment, so main calls it only after the timed
  // runs have warped the mesh.
  const QVMakeUpLab::vertex_buffer_t* vb = r.meshBuffer()->GetMeshBuffer();
  kalmora::mutest::meshPass(map, kalmora::mutest::meshVertices(vb), kalmora::mutest::meshIndices(vb),
                            [&](const kalmora::mutest::Varyings& v) {
                              // Texture coordinates run from edge to edge while OpenCV puts whole
                              // numbers at pixel centres, hence the half-pixel shift: with W =
                              // 1100, a tex0.x of 0.5 becomes 549.5.
                              return glm::vec4(v.tex0.x * W - 0.5f, v.tex0.y * H - 0.5f, 0, 0);
                            });
  cv::Mat out(H, W, CV_32FC2);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out.at<cv::Vec2f>(y, x) = cv::Vec2f(map.at(x, y).x, map.at(x, y).y);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace QVMakeUpLab;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  auto context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  if (!context || !EAGLContext::setCurrentContext(context)) {
    std::fprintf(stderr, "no OpenGL ES 2 context\n");
    return 1;
  }
  std::vector<cv::Point_<float>> pts = makeuptest::astronautFace();
  kalmora::gltest::RGBAImage image = makeuptest::photo();
  if (pts.size() != 106 || image.width == 0) {
    std::fprintf(stderr, "needs testdata/faces/astronaut_106.json and the astronaut photo (scripts/setup)\n");
    return 1;
  }
  // Points and photo both have to move into the crop's frame, and W and H are read only afterwards
  // so that they describe the cropped image.
  for (auto& p : pts) p = makeuptest::oneInchPoint(p);
  image = makeuptest::oneInchCrop(image);
  const int W = image.width, H = image.height;
  const FaceFeatureAdapter face = warptest::adapter(pts);

  {
    // The inner block makes the GL objects go out of scope while the context is still current; the
    // context is released only after it.
    GPURender render;
    ShaderEntity* program = render.GetFilter()->GetShader(MAKEUP_SHADER_NORMAL);
    GLTexture input, output;
    kalmora::mutest::upload(input, image);
    output.setSize(W, H);
    cv::Mat src(H, W, CV_8UC4, image.pixels.data()), dst;
    std::printf("face lift, all twelve strengths at 50, %d x %d, median of %d runs (ms)\n", W, H, runs);
    std::printf("%-6s %10s %10s %10s %10s %14s\n", "grid", "kernels", "draw", "Run", "cv::remap", "Run/remap");
    for (int grid : {200, 30}) {
      auto r = warptest::liftRenderer(grid);
      warptest::Strengths::all(50).applyTo(*r);
      FaceFeatureAdapter f = face;
      const double kernels = bench::medianMs(runs, [&] {
        // Each run starts from an unchanged adapter because WarpMesh gets it through a non-const
        // pointer; the copy counts towards the time.
        f = face;
        r->WarpMesh(&f, W, H);
      });
      const double draw = bench::medianMs(runs, [&] {
        // Draws the mesh left by the last WarpMesh run, so this timing has to follow the one
        // above.
        r->DrawMesh(&input, &output, render.GetFBO(), program);
        // GL calls may return before the GPU has drawn; waiting here puts the drawing inside the
        // measured time.
        glFinish();
      });
      const double run = bench::medianMs(runs, [&] {
        f = face;
        r->Run(&f, &input, &output, render.GetFBO(), program);
        glFinish();
      });
      // Built outside the timed lambda, so the remap figure covers the sampling and not the making
      // of the map.
      const cv::Mat map = remapOf(*r, W, H);
      const double remap = bench::medianMs(runs, [&] { cv::remap(src, dst, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE); });
      std::printf("%-6d %10.2f %10.2f %10.2f %10.2f %14.2f\n", grid, kernels, draw, run, remap, run / remap);
    }
  }
  EAGLContext::setCurrentContext(nullptr);
  return 0;
}
