// What the face lift's GL tests share: the twelve strengths as one record,
// a renderer over a grid, and the CPU reference of its draw.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "editsdk/makeuplab/FaceLiftRender.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

namespace warptest {

using kalmora::gltest::RGBAImage;
namespace mt = kalmora::mutest;

// Setter arguments (percent).
struct Strengths {
  float bigEye = 0, eyeMoveLR = 0, eyeRotate = 0, eyeHStrech = 0, eyeVStrech = 0, thinFace = 0, vFace = 0,
        smallFace = 0, headStrech = 0, mouth = 0, thinNose = 0, chinStrech = 0;

  static Strengths all(float v) { return {v, v, v, v, v, v, v, v, v, v, v, v}; }
  void applyTo(QVMakeUpLab::FaceLiftRender& r) const {
    r.SetBigEye(bigEye);
    r.SetEyeMoveLR(eyeMoveLR);
    r.SetEyeRotate(eyeRotate);
    r.SetEyeHStrech(eyeHStrech);
    r.SetEyeVStrech(eyeVStrech);
    r.SetThinFace(thinFace);
    r.SetVFace(vFace);
    r.SetSmallFace(smallFace);
    r.SetHeadStrech(headStrech);
    r.SetMouth(mouth);
    r.SetThinNose(thinNose);
    r.SetChinStrech(chinStrech);
  }
};

// Whether no texture coordinate lost its value.
inline bool finiteMesh(const QVMakeUpLab::MeshTransform& m) {
  for (const QVMakeUpLab::MeshVertex& v : m._vertices)
    if (!std::isfinite(v.texCoord.x) || !std::isfinite(v.texCoord.y)) return false;
  return true;
}

inline std::unique_ptr<QVMakeUpLab::FaceLiftRender> liftRenderer(int grid) {
  auto r = std::make_unique<QVMakeUpLab::FaceLiftRender>();
  r->Initialize();
  r->SetMeshGridNum(grid);
  return r;
}

inline QVMakeUpLab::FaceFeatureAdapter adapter(std::vector<cv::Point_<float>> pts) {
  QVMakeUpLab::FaceFeatureAdapter f;
  f.FacePP106Insert(pts.data());
  return f;
}

// What GL draws through the renderer's last filled mesh, at W × H; edge marks
// the pixels next to triangle edges, which GL may settle apart.
inline RGBAImage referenceDraw(QVMakeUpLab::FaceLiftRender& r, const RGBAImage& input, int W, int H,
                               std::vector<uint8_t>* edge) {
  const mt::FImage in = mt::FImage::fromRGBA(input);
  mt::FImage out(W, H);
  const QVMakeUpLab::vertex_buffer_t* vb = r.meshBuffer()->GetMeshBuffer();
  mt::meshPass(out, mt::meshVertices(vb), mt::meshIndices(vb),
               [&](const mt::Varyings& v) { return mt::sampleLinear(in, v.tex0); }, edge);
  return out.toRGBA();
}

}  // namespace warptest
