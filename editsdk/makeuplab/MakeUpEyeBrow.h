// Paints both brows of a face with one brow-shaped material: the image-right
// brow as drawn, the image-left one mirrored. Each brow gets a 19-vertex mesh
// (its nine landmarks, a margin ring and a tail point) mapped onto the
// material through the template brow.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "editsdk/makeuplab/MakeUpBase.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

class MakeUpEyeBrow : public MakeUpBase {
 public:
  MakeUpEyeBrow();
  ~MakeUpEyeBrow();
  MakeUpEyeBrow(const MakeUpEyeBrow&) = delete;
  MakeUpEyeBrow& operator=(const MakeUpEyeBrow&) = delete;

  // False, with one log line, when the action has no material.
  bool Run(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
           GPURender* render) override;
  bool MapDirect(FaceFeatureAdapter* face, _MakeUpAction* action, GLTexture* input, GLTexture* output,
                 GPURender* render, GLTexture* other);
  static void GetBounds(const std::vector<cv::Point_<float>>& points, cv::Point_<int>& minimum,
                        cv::Point_<int>& maximum);
  // The polygon filled with 255 in a w × h mask, the points moved by -origin.
  // With origin.x or origin.y below 1 the box is the points' bounds grown
  // to 1.3 × 1.7 about its centre, handed back in origin, w and h.
  static cv::Mat GetToothMask(std::vector<cv::Point_<float>>& points, cv::Point_<int>& origin, int& w, int& h);
  static void CreateCurve(const std::vector<cv::Point_<int>>& points, std::vector<cv::Point_<int>>& out);
  static float Bezier3Func(float t, float p0, float p1, float p2, float p3);

  vertex_buffer_t* RightMesh() { return m_rightMesh; }
  vertex_buffer_t* LeftMesh() { return m_leftMesh; }

 private:
  vertex_buffer_t* m_rightMesh;
  vertex_buffer_t* m_leftMesh;
};

// Appends the ten margin points to both lists (nine points each on entry).
void BrownPaintPointsInsert(std::vector<cv::Point_<float>>& face, std::vector<cv::Point_<float>>& tmpl,
                            float templateHeight, float H, bool right);
// Appends one brow's 19 vertices and 27 triangles to mesh; the lists are
// copied, not changed.
void BrownPaintEdgeVertex(const std::vector<cv::Point_<float>>& face, const std::vector<cv::Point_<float>>& tmpl,
                          float templateHeight, int W, int H, int materialWidth, int materialHeight,
                          cv::Point_<float> leftTop, vertex_buffer_t* mesh, bool right);
// An axis-aligned quad from origin, its material coordinates spanning the
// whole material.
void BrowPaintVertex(vertex_buffer_t* mesh, cv::Point_<float> origin, float w, float h, int W, int H);

}  // namespace QVMakeUpLab
