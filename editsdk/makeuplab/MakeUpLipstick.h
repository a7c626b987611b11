// Lip colour in its perform styles and the lip highlight. The colour is
// drawn through a quad over the mouth with a soft mouth mask; the highlight
// through one mesh per lip, built from the lip landmarks by a closed Bézier
// fit and widened by a band outside the outline, whose material coordinates
// come from fixed template points.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MakeUpBase.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

struct MouthMaskInfo;

constexpr int LIPS_MESH_POINT_COUNT = 40;
constexpr int LIPS_DOWN_INDEX_COUNT = 186;
constexpr int LIPS_UP_INDEX_COUNT = 180;
// Template places of the 40 mesh points: 20 outline points, then the band
// point outside each outline edge.
extern const cv::Point_<int> std_lips_down_vertex[LIPS_MESH_POINT_COUNT];
extern const cv::Point_<int> std_lips_up_vertex[LIPS_MESH_POINT_COUNT];
extern const uint16_t lips_down_index[LIPS_DOWN_INDEX_COUNT];
extern const uint16_t lips_up_index[LIPS_UP_INDEX_COUNT];

// The quad over the mouth rectangle; the mask it carries spans the quad.
void LipsPaintVertex(vertex_buffer_t* buffer, cv::Point_<float> leftTop, float w, float h, float imageWidth,
                     float imageHeight);
void FillLipsVertex(vertex_buffer_t* buffer, const std::vector<cv::Point_<int>>& mesh, const uint16_t* indices,
                    int count, const std::vector<cv::Point_<int>>& templates, cv::Point_<float> leftTop, int width,
                    int height, int materialWidth, int materialHeight);
// The curve's first m - 1 points, then a band point outside each of its
// edges at distance w.
std::vector<cv::Point_<int>> GetLipsMeshVertex(const std::vector<cv::Point_<int>>& curve, float w, int width,
                                               int height, bool debug);
// The offset midpoint of a–b on the side where a probe one pixel away falls
// outside polygon.
cv::Point_<int> GetMiddlePointWidthCheck(const cv::Point_<float>& a, const cv::Point_<float>& b, bool up, float unused,
                                         float canvasHeight, const std::vector<cv::Point_<int>>& polygon, float w,
                                         bool absolute, bool negate);
float Distance(const cv::Point_<int>& a, const cv::Point_<int>& b);

class MakeUpLipstick : public MakeUpBase {
 public:
  MakeUpLipstick();
  ~MakeUpLipstick();
  MakeUpLipstick(const MakeUpLipstick&) = delete;
  MakeUpLipstick& operator=(const MakeUpLipstick&) = delete;

  // Not a way to paint lips: RunAll is.
  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;
  // The lip colour from input into output, then the highlight in place on
  // output. highlight->param null: no highlight.
  bool RunAll(FaceFeatureAdapter* face, _MakeUpAction* lips, GLTexture* input, GLTexture* output, GPURender* render,
              _MakeUpAction* highlight, MouthMaskInfo* masks, bool realTime);
  bool BuildLipCurve(FaceFeatureAdapter* face, int width, int height, _AssetsUnit* first, _AssetsUnit* second);
  static void CubicBezierFit(const std::vector<cv::Point_<int>>& in, std::vector<cv::Point_<int>>& out, float unused);
  static float Bezier3Func(float t, float p0, float p1, float p2, float p3);

  const std::vector<cv::Point_<int>>& LowerMesh() const { return m_lowerMesh; }
  const std::vector<cv::Point_<int>>& UpperMesh() const { return m_upperMesh; }
  vertex_buffer_t* LowerBuffer() { return m_lower; }
  vertex_buffer_t* UpperBuffer() { return m_upper; }

 private:
  bool EdgePass(GLTexture* input, GLTexture* output, GPURender* render, _MakeUpAction* lips, _MakeUpAction* highlight,
                const cv::Rect& rect, GLTexture* mouthMask);

  vertex_buffer_t* m_quad = nullptr;
  vertex_buffer_t* m_lower = nullptr;
  vertex_buffer_t* m_upper = nullptr;
  vertex_buffer_t* m_upperRect = nullptr;
  vertex_buffer_t* m_lowerRect = nullptr;
  std::vector<cv::Point_<int>> m_lowerMesh;
  std::vector<cv::Point_<int>> m_upperMesh;
};

}  // namespace QVMakeUpLab
