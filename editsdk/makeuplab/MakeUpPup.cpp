/*
 * Lays a lens picture over each open eye as a square centred on the iris and blends it through the
 * eye mask. Run estimates the iris from the landmarks and ends in RunBetter, which callers with
 * measured pupils use directly. The eye mask and lens margin are state set beforehand and read by
 * each draw.
 */
#include "editsdk/makeuplab/MakeUpPup.h"

#include "editsdk/makeuplab/EyeEdgeHelper.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

constexpr const char* kMeshFormat = "vVertex:3f,vTexCoord0:2f,vTexCoord1:2f";

// The && chain stops at the first failure, so each pointer is tested before it is followed. The
// output is not tested here.
bool ready(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GPURender* render) {
  return MU_CHECK(face != nullptr) && MU_CHECK(action != nullptr) && MU_CHECK(action->param != nullptr) &&
         MU_CHECK(action->asset_unit0.texture != nullptr) && MU_CHECK(action->asset_unit0.texture->getWidth() > 0) &&
         MU_CHECK(action->asset_unit0.texture->getHeight() > 0) && MU_CHECK(input != nullptr) &&
         MU_CHECK(render != nullptr);
}

}  // namespace

// One buffer per eye, because both squares are drawn in a single call and must hold their vertices
// at the same time.
MakeUpPup::MakeUpPup() : m_leftQuad(vertex_buffer_new(kMeshFormat)), m_rightQuad(vertex_buffer_new(kMeshFormat)) {}

MakeUpPup::~MakeUpPup() {
  vertex_buffer_delete(m_leftQuad);
  vertex_buffer_delete(m_rightQuad);
}

// r is half the side: centre (100, 50) with r = 10 spans (90, 40) to (110, 60). Mirroring flips
// only the horizontal texture coordinate, and the two unnamed sizes are ignored.
void PupVertex(vertex_buffer_t* mesh, cv::Point_<float> c, int, int, int W, int H, float r, bool mirror) {
  const cv::Point_<float> corners[4] = {{c.x - r, c.y - r}, {c.x + r, c.y - r}, {c.x + r, c.y + r}, {c.x - r, c.y + r}};
  const float plain[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float mirrored[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  PainterQuad(mesh, corners, mirror ? mirrored : plain, W, H);
}

void MakeUpPup::MarginScaled(cv::Point_<float> margin, int mw, int mh, float& leftRadius, float& rightRadius) {
  if (!(margin.x > 0 || margin.y > 0)) return;
  const double hx = mw / 2.0, hy = mh / 2.0;
  // A margin of half the image or more leaves no iris to scale by: the
  // squares keep their size.
  if (margin.x >= hx || margin.y >= hy) return;
  // The square grows so that the iris inside the margin keeps the wanted radius. A 200 x 200 lens
  // with a margin of 20 on both axes scales by 100 / 80, so a radius of 16 becomes 20.
  leftRadius = static_cast<float>(hx * leftRadius / (hx - margin.x));
  rightRadius = static_cast<float>(hy * rightRadius / (hy - margin.y));
}

bool MakeUpPup::Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                    GPURender* render) {
  if (!ready(face, action, input, render)) return false;
  const cv::Point_<float> l = face->point(0), r = face->point(18);
  // A quarter of the eye width serves as iris radius: corners 40 pixels apart give 10.
  const float leftRadius = 0.25f * Distance(face->point(1), face->point(5));
  const float rightRadius = 0.25f * Distance(face->point(19), face->point(23));
  return RunBetter(face, action, input, output, render, cv::Point_<int>(cvRound(l.x), cvRound(l.y)),
                   cv::Point_<int>(cvRound(r.x), cvRound(r.y)), leftRadius, rightRadius);
}

bool MakeUpPup::RunBetter(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                          GPURender* render, cv::Point_<int> leftCentre, cv::Point_<int> rightCentre, float leftRadius,
                          float rightRadius) {
  // Checked again because this method is also called without going through Run.
  if (!ready(face, action, input, render)) return false;
  GLTexture* material = action->asset_unit0.texture;
  const int W = input->getWidth(), H = input->getHeight();
  const int mw = material->getWidth(), mh = material->getHeight();
  MarginScaled(m_leftMargin, mw, mh, leftRadius, rightRadius);
  std::vector<MapUnit> units;
  if (InterFaceMask::IsEyeOpen(face, true)) {
    PupVertex(m_leftQuad, cv::Point_<float>(leftCentre), mw, mh, W, H, leftRadius, false);
    units.push_back({m_leftQuad, material, false});
  }
  if (InterFaceMask::IsEyeOpen(face, false)) {
    PupVertex(m_rightQuad, cv::Point_<float>(rightCentre), mw, mh, W, H, rightRadius, false);
    units.push_back({m_rightQuad, material, false});
  }
  if (!units.empty()) {
    render->BlendMeshRender(input, output, m_pEyeMask, units, action->param->blend_type,
                            action->param->strength / 100.0f, nullptr);
  } else if (output) {
    // With both eyes closed nothing is drawn: the textures trade places, so output holds the image
    // and input no longer does.
    input->swap(output);
  }
  // The units point at these buffers, so they can be emptied only after the draw; the next run
  // then starts without old vertices.
  vertex_buffer_clear(m_leftQuad);
  vertex_buffer_clear(m_rightQuad);
  return true;
}

}  // namespace QVMakeUpLab
