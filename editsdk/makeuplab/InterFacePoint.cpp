/*
 * Builds the textured grid meshes that lay an eye template over a photographed face, and offers
 * free helpers that move single points. For each eye, rim landmarks of template and face are
 * densified in the same order, a regular grid over the texture is deformed by the
 * moving-least-squares step that carries one set onto the other, and the result replaces the
 * contents of the caller's vertex buffer. SetFaceInfo must come first, because the mesh calls read
 * the landmarks and image size it stores.
 */
#include "editsdk/makeuplab/InterFacePoint.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/MLS.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpTemplate.h"
#include "editsdk/makeuplab/MathUtility.h"
#include "editsdk/makeuplab/MeshCode.h"
#include "editsdk/makeuplab/TriangleInterp.h"

namespace QVMakeUpLab {

namespace {

using Pt = cv::Point_<float>;

constexpr const char* kSource = "InterFacePoint";
// 16-bit indices name at most this many vertices.
constexpr long kMaxVertices = 65536;

// The angle is in radians; Rotate below is the variant that takes degrees.
Pt GetRotatePoint(Pt p, Pt centre, float angle) {
  const glm::vec2 r = pointTransform(glm::vec2(p.x, p.y), glm::vec2(centre.x, centre.y), angle);
  return Pt(r.x, r.y);
}

// p turned about centre by degrees (image coordinates).
Pt Rotate(Pt centre, Pt p, float degrees) {
  return GetRotatePoint(p, centre, static_cast<float>(degrees / 180.0 * 3.141592653));
}

// The direction of a -> b in image coordinates, -π..π.
float AnglePi2Pi(Pt a, Pt b) {
  // acos loses the sign, which the y comparison restores: from (0, 0) to (0, -5) it yields -π/2.
  // Coincident points divide 0 by 0 and give NaN.
  const float angle = std::acos((b.x - a.x) / Distance(a, b));
  return a.y > b.y ? -angle : angle;
}

bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void InterFacePoint::SetFaceInfo(FaceFeatureAdapter* features, int width, int height) {
  // Only the pointer is kept, so the features must stay valid until the last mesh call.
  m_pFeatures = features;
  m_nWidth = width;
  m_nHeight = height;
}

void InterFacePoint::MeshParamCheck(MeshParam* param) {
  // Comes first because the next two checks read through param.
  MU_ASSERT(param != nullptr, kSource);
  MU_ASSERT(param->vertex_buffer != nullptr, kSource);
  MU_ASSERT(param->texture != nullptr, kSource);
}

std::pair<bool, bool> InterFacePoint::GetTriangleMeshEye(MeshParam* left, MeshParam* right, bool coarse) {
  MU_ASSERT(m_pFeatures != nullptr, kSource);
  MeshParamCheck(left);
  MeshParamCheck(right);
  std::vector<Pt> eyeL(9), eyeR(9);
  for (int i = 0; i < 9; ++i) {
    eyeL[static_cast<size_t>(i)] = m_pFeatures->point(i);
    // The right eye's nine points start at index 18. Slot i must mean the same rim position here
    // and in the template, since they are later paired by index.
    eyeR[static_cast<size_t>(i)] = m_pFeatures->point(18 + i);
  }
  const std::vector<Pt> templL(std_eye_left_features, std_eye_left_features + 9);
  const std::vector<Pt> templR(std_eye_right_features, std_eye_right_features + 9);
  const float w = static_cast<float>(m_nWidth), h = static_cast<float>(m_nHeight);
  const bool a = GetTriangleEyeSparseVertex(templL, eyeL, left, w, h, coarse);
  const bool b = GetTriangleEyeSparseVertex(templR, eyeR, right, w, h, coarse);
  // Each eye succeeds or fails by itself; one can be drawn without the other.
  return {a, b};
}

std::vector<Pt> InterFacePoint::GetEyeInsertFeatures(const std::vector<Pt>& in, bool sparse) {
  if (in.size() < 9) return {};
  // The points at the middle x of two rim neighbours on the cubic through
  // four rim points.
  auto between = [&](std::initializer_list<int> through, std::initializer_list<std::pair<int, int>> pairs) {
    // The curve gives y as a function of x, so the four knots need distinct x values. A rim turned
    // towards the vertical breaks this, hence the upright fit for rolled faces.
    std::vector<Pt> knots;
    for (int k : through) knots.push_back(in[static_cast<size_t>(k)]);
    std::vector<float> xs;
    for (auto [i, j] : pairs) xs.push_back((in[static_cast<size_t>(i)].x + in[static_cast<size_t>(j)].x) / 2);
    const std::vector<float> ys = MathUtility::LagrangePolyFit(knots, xs);
    std::vector<Pt> out;
    for (size_t k = 0; k < xs.size(); ++k) out.emplace_back(xs[k], ys[k]);
    return out;
  };
  // Knots 1 and 2 at x = 10 and 20 give a new point at x = 15, with its y read off the cubic.
  const std::vector<Pt> upper = between({1, 2, 3, 4}, {{1, 2}, {2, 3}});
  const std::vector<Pt> closing = between({1, 8, 7, 6}, {{7, 8}, {8, 1}});
  if (sparse)
    return {in[1], upper[0], in[2], in[3], in[4], in[5], in[6], in[7], in[8], closing[1]};
  const std::vector<Pt> outer = between({2, 3, 4, 5}, {{3, 4}, {4, 5}});
  const std::vector<Pt> lower = between({8, 7, 6, 5}, {{5, 6}, {6, 7}});
  // Sixteen points walking once round the rim from slot 1, original and inserted alternating; slot
  // 0 is not used. The sparse form has ten, so both point sets of one fit must use the same form.
  return {in[1], upper[0], in[2], upper[1], in[3], outer[0], in[4], outer[1],
          in[5], lower[0], in[6], lower[1], in[7], closing[0], in[8], closing[1]};
}

bool InterFacePoint::GetTriangleEyeSparseVertex(const std::vector<Pt>& templateEye, const std::vector<Pt>& eye,
                                                MeshParam* param, float width, float height, bool coarse) {
  vertex_buffer_t* buffer = param->vertex_buffer;
  // A degenerate eye gets no mesh: the painter then draws nothing there.
  auto refuse = [buffer] {
    vertex_buffer_clear(buffer);
    return false;
  };
  if (templateEye.size() < 9 || eye.size() < 9) return refuse();
  for (const Pt& p : eye)
    if (!finite(p)) return refuse();
  const float Wm = static_cast<float>(param->texture->getWidth()), Hm = static_cast<float>(param->texture->getHeight());
  const float span = Distance(eye[1], eye[5]);
  // Written as negated comparisons so that NaN is refused too. A zero span would make the ratio
  // below infinite.
  if (!(Wm > 0 && Hm > 0) || !(span > 0)) return refuse();

  // A cell covers about 20 (coarse) or 10 photo pixels whatever the scale;
  // at least one texel, and coarser when the grid would outgrow the indices.
  const float ratio = Distance(templateEye[1], templateEye[5]) / span;
  // A template eye 200 texels wide over a photographed eye of 100 pixels has ratio 2: coarse cells
  // are 40 texels, fine ones 20. The cap keeps the cast within int when the span is tiny.
  int step = static_cast<int>(std::min((coarse ? 20 : 10) * ratio, 1e6f));
  step = std::max(step, 1);
  int rows = 0, cols = 0;
  for (;; ++step) {
    rows = static_cast<int>(std::max(Hm / step, 3.0f));
    cols = static_cast<int>(std::max(Wm / step, 3.0f));
    // A 1000 × 1000 texture at step 1 would need 1001² vertices; the loop stops at step 4 with
    // 251² = 63001. The floor of three cells per side still needs only 16, so the loop ends.
    if (static_cast<long>(rows + 1) * (cols + 1) <= kMaxVertices) break;
  }
  const int N = (rows + 1) * (cols + 1);
  cv::Mat grid(2, N, CV_32F);
  std::vector<glm::vec2> material(static_cast<size_t>(N));
  const Pt o = param->left_top;
  for (int i = 0; i <= rows; ++i)
    for (int j = 0; j <= cols; ++j) {
      const int k = i * (cols + 1) + j;
      // Grid positions are in template coordinates, offset by left_top to match the template
      // landmarks, while material holds the same vertex as a fraction of the texture.
      grid.at<float>(0, k) = o.x + static_cast<float>(j * step);
      grid.at<float>(1, k) = o.y + static_cast<float>(i * step);
      material[static_cast<size_t>(k)] = glm::vec2(j * step / Wm, i * step / Hm);
    }

  const std::vector<Pt> source = GetEyeInsertFeatures(templateEye, false);
  // Roll of the head, taken from the line between the first points of the two eyes. A NaN angle
  // fails the comparison below and counts as not turned.
  const float theta = m_pFeatures ? AnglePi2Pi(m_pFeatures->point(0), m_pFeatures->point(18)) : 0.0f;
  const Pt I(m_nWidth / 2.0f, m_nHeight / 2.0f);
  // A strongly rolled face is fitted upright and the mesh turned back.
  const bool turned = std::fabs(theta) > 0.392699075;
  const float degrees = static_cast<float>(theta * 180 / 3.1415926);
  std::vector<Pt> target;
  if (turned) {
    std::vector<Pt> upright;
    // Turned about the image centre by the opposite angle; the finished vertices are turned
    // forward about the same centre, which cancels it. The template is already upright and stays
    // as it is.
    for (const Pt& p : eye) upright.push_back(Rotate(I, p, -degrees));
    target = GetEyeInsertFeatures(upright, false);
  } else {
    target = GetEyeInsertFeatures(eye, false);
  }
  cv::Mat moved;
  // Source and target are matched by index, so they need equal length and order.
  MLS::MLSD2DpointsDefXXX(source, target, grid, moved);

  std::vector<float> vertices(static_cast<size_t>(N) * 7);
  for (int k = 0; k < N; ++k) {
    Pt p(moved.at<float>(0, k), moved.at<float>(1, k));
    if (turned) p = Rotate(I, p, degrees);
    const float x = p.x / width, y = p.y / height;
    // A zero image size or a failed deformation shows up here, and one bad vertex rejects the
    // whole mesh.
    if (!std::isfinite(x) || !std::isfinite(y)) return refuse();
    float* v = &vertices[static_cast<size_t>(k) * 7];
    // Seven floats per vertex: position in -1..1 with z = 0, then photo coordinates, then material
    // coordinates. A photo x of 0.25 becomes position -0.5; y is not flipped.
    v[0] = 2 * x - 1;
    v[1] = 2 * y - 1;
    v[2] = 0;
    v[3] = x;
    v[4] = y;
    v[5] = material[static_cast<size_t>(k)].x;
    v[6] = material[static_cast<size_t>(k)].y;
  }
  std::vector<unsigned short> indices;
  indices.reserve(static_cast<size_t>(rows) * cols * 6);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      // O is the cell's top-left vertex, and both triangles share the diagonal to its
      // bottom-right. With cols = 3, cell 0 gives 0, 1, 5 and 5, 4, 0.
      const int O = i * (cols + 1) + j;
      for (int k : {O, O + 1, O + cols + 2, O + cols + 2, O + cols + 1, O})
        indices.push_back(static_cast<unsigned short>(k));
    }
  // Cleared first, so that the mesh replaces the previous one and is not appended to it.
  vertex_buffer_clear(buffer);
  vertex_buffer_push_back(buffer, vertices.data(), static_cast<size_t>(N), indices.data(), indices.size());
  return true;
}

std::pair<bool, bool> InterFacePoint::GetTriangleMeshEyeBrow(MeshParam* left, MeshParam* right) {
  MU_ASSERT(m_pFeatures != nullptr, kSource);
  MeshParamCheck(left);
  MeshParamCheck(right);
  return {false, false};
}

bool InterFacePoint::GetTriangleMeshMouth(MeshParam*) {
  MU_ASSERT(m_pFeatures != nullptr, kSource);
  return false;
}

cv::Rect_<int> InterFacePoint::GetRect(std::vector<cv::Point_<int>>& points, float growX, float growY) {
  if (points.empty()) return {};
  // The upright box around the tightest rotated rectangle, which can be larger than the plain box
  // of the points. A width of 100 at x = 0 with growX 0.5 becomes 150 at x = -25.
  const cv::Rect r = cv::minAreaRect(points).boundingRect();
  const int cx = static_cast<int>(r.x + r.width / 2.0f), cy = static_cast<int>(r.y + r.height / 2.0f);
  const float w = r.width * (1 + growX), h = r.height * (1 + growY);
  return cv::Rect_<int>(static_cast<int>(cx - w / 2), static_cast<int>(cy - h / 2), static_cast<int>(w),
                        static_cast<int>(h));
}

bool InEllipse(Pt p, float a, float b) { return p.x * p.x / (a * a) + p.y * p.y / (b * b) <= 1; }

// Moves p vertically, in the ellipse's own frame, so that the rim of half height b2 lands on that
// of b1. With b2 = 4 and b1 = 2 at the centre column, offsets 2, 4 and 6 become 1, 2 and 4: scaled
// inside, shifted outside, continuous at the rim. Points beyond a sideways stay put.
Pt GetEllipseShrink(Pt p, Pt c, float a, float b1, float b2, float angle, bool flip) {
  Pt q = GetRotatePoint(p, c, -angle);
  const float dx = q.x - c.x, dy = q.y - c.y;
  if (std::fabs(dx) <= a) {
    const float h2 = std::sqrt(a * a * b2 * b2 - dx * dx * b2 * b2) / a;
    const float h1 = std::sqrt(a * a * b1 * b1 - dx * dx * b1 * b1) / a;
    // At the ends of the axis both half heights are 0: shift, do not scale.
    const float d = InEllipse(Pt(dx, dy), a, b2) && h2 > 0 ? std::fabs(dy) * h1 / h2 : std::fabs(dy) + (h1 - h2);
    const bool below = dy > 0;
    // flip puts the result on the other side of the axis.
    q.y = below != flip ? c.y + d : c.y - d;
  }
  return GetRotatePoint(q, c, angle);
}

MeshVertex GetMeshVertex(std::vector<glm::vec2>& positions, std::vector<glm::vec2>& texCoords, int index) {
  MeshVertex v;
  v.position = positions[static_cast<size_t>(index)];
  v.texCoord = glm::vec3(texCoords[static_cast<size_t>(index)], 0.0f);
  return v;
}

// Moves p against the mesh's displacement at that place. positions and texCoords must hold (rows +
// 1) × (cols + 1) vertices row by row; a point outside the grid comes back unchanged.
Pt GetWarpFeature(Pt p, int rows, int cols, std::vector<glm::vec2>& positions, std::vector<glm::vec2>& texCoords,
                  int width, int height, int cell) {
  if (cell <= 0) return p;
  const float fx = p.x / cell, fy = p.y / cell;
  // Tested as floats before the casts, because NaN or a huge value cannot be converted to int.
  if (!(fx > -1 && fx < cols && fy > -1 && fy < rows)) return p;
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  if (ix < 0 || ix >= cols || iy < 0 || iy >= rows) return p;
  const float rx = fx - ix, ry = fy - iy;
  auto vertex = [&](int i, int j) { return GetMeshVertex(positions, texCoords, i * (cols + 1) + j); };
  const glm::vec2 q(p.x / width, p.y / height);
  MeshVertex a, b, c;
  // Picks the triangle by the cell's top-left to bottom-right diagonal: rx = 0.2 and ry = 0.7 lie
  // in the lower left one.
  if (rx < ry) {
    a = vertex(iy + 1, ix + 1);
    b = vertex(iy + 1, ix);
    c = vertex(iy, ix);
  } else {
    a = vertex(iy, ix);
    b = vertex(iy, ix + 1);
    c = vertex(iy + 1, ix + 1);
  }
  const glm::vec2 t = TriangleInterp::TriangleInterpolation01(q, &a, &b, &c, width, height);
  // 2q - t mirrors the interpolated point about q: with q.x = 0.50, t.x = 0.52 and width 1000, the
  // result is 480.
  return Pt((2 * q.x - t.x) * width, (2 * q.y - t.y) * height);
}

bool IsClose(Pt& a, Pt& b, float tolerance) {
  // Each axis is compared separately and the limit is included, so with tolerance 1 the points (0,
  // 0) and (1, 1) are close.
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

}  // namespace QVMakeUpLab
