// Defect removal (folds, crow's feet, dark circles), bright eyes, the
// real-time blush with face shadow, and the defect-region mask. All rest on
// one "head" mesh: the 106 landmarks plus 12 points on a rectangle round the
// head, each matched to a point of the template canvas the materials are
// drawn on, so drawing a material through the mesh fits it to the face.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/FaceFeatureAdapter.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpTypes.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

class GPURender;

using ActionParamMap = std::map<MakeUpActionType, MakeUpActionParam*>;

constexpr int HEAD_POINT_COUNT = 118;
constexpr int HEAD_INDEX_COUNT = 654;
// The template points (x / 1107, y / 1476): 106 landmarks of a reference
// face, then 12 points on the rectangle (144, 164)-(944, 1164).
extern const cv::Point_<float> stand_face_all_features_head[HEAD_POINT_COUNT];
extern const uint16_t face_mesh_triangles_head[HEAD_INDEX_COUNT];
// The dark-circle brightening curve.
extern const std::array<unsigned char, 256> hyq_curve;

// p turned about c by a, in image coordinates with y pointing down.
cv::Point_<float> PointTransformReverse(cv::Point_<float> p, cv::Point_<float> c, float a);
// One rectangle (corner, w × h pixels of a W × H image) with image
// texture coordinates.
void BuildDefectVertex(vertex_buffer_t* mesh, cv::Point_<float> corner, float w, float h, float W, float H);

class MakeUpDefect {
 public:
  MakeUpDefect();
  ~MakeUpDefect();
  MakeUpDefect(const MakeUpDefect&) = delete;
  MakeUpDefect& operator=(const MakeUpDefect&) = delete;

  void SetFeatuers(FaceFeatureAdapter* face) { m_pFacials = face; }
  void SetRender(GPURender* render) { m_pRender = render; }

  // Appends the 118 head vertices and 654 indices; false, nothing appended,
  // when the face has no measurable pupils.
  bool BuildFaceMeshHead(vertex_buffer_t* mesh, float W, float H, float mw, float mh, cv::Point_<float> leftTop,
                         bool twoTexcoords);
  // Draws the region material through the head mesh into imgOutput, which
  // is cleared to 0 first and must already have its size.
  void RunRegionMask(int W, int H, GLTexture* imgOutput, GLTexture* region_texture, cv::Point_<float> leftTop);
  bool RunDefectRemove(GLTexture* input, GLTexture* output, GLTexture* regionMask, ActionParamMap& params);
  bool RunBlushFaceShadow(GLTexture* input, GLTexture* output, _MakeUpAction* shadowAction,
                          _MakeUpAction* blushAction, GLTexture* faceMask);

  // The curve as a 256 × 1 luminance texture, made on first use.
  GLTexture* CurveTexture();

 private:
  vertex_buffer_t* m_regionMesh = nullptr;
  vertex_buffer_t* m_headMesh = nullptr;
  FaceFeatureAdapter* m_pFacials = nullptr;
  GPURender* m_pRender = nullptr;
  GLTexture m_curveTexture;
};

}  // namespace QVMakeUpLab
