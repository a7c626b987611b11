/*
 * Bends a face by moving the vertices of a grid and drawing the input texture through it. The
 * setters store strengths, WarpMesh resets the grid and applies the effects that are strong
 * enough, and DrawMesh renders the result; Run does both. All warps work on the same grid, so
 * their effects build up and their order matters. Positions come from the working landmarks, which
 * UpdateFeatures recomputes through the bent grid after the thin-face and V-face warps so that the
 * next one starts from the moved contour. Initialize has to come first, as it creates the buffer
 * that drawing needs.
 */
#include "editsdk/makeuplab/FaceLiftRender.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <set>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MeshCode.h"
#include "editsdk/makeuplab/TriangleInterp.h"
#include "platform/gl/gl.h"

namespace QVMakeUpLab {

namespace {

using Pt = cv::Point_<float>;

glm::vec2 gv(const Pt& p) { return glm::vec2(p.x, p.y); }

Pt mid(const Pt& a, const Pt& b) {
  return Pt(static_cast<float>((a.x + b.x) * 0.5), static_cast<float>((a.y + b.y) * 0.5));
}

bool finite(const Pt& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A landmark without a value (a failed fit upstream) would spread through
// every kernel; such a face is not warped.
bool finiteFace(const FaceFeatureAdapter* face) {
  for (const Pt& p : face->features)
    if (!finite(p)) return false;
  return true;
}

// Toward zero; callers have checked that v is finite.
int toInt(double v) {
  // Converting an out-of-range double to int is undefined, so the value is clamped first. NaN
  // would pass through the clamp, hence the demand on callers.
  return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// A dead zone around zero in both directions: a setter value of 1, stored as about 0.01, has no
// effect, while 2 or −2 does.
bool strong(float s) { return std::fabs(s) > 0.01; }

// The band of the chin stretch and of the widening small face: w wide around
// centre, h high, as four floats (x, y, w, h).
glm::vec4 band(const Pt& centre, int w, int h) {
  // x and y are the top left corner: centre (100, 200) with w = 80 and h = 60 gives (60, 170, 80,
  // 60).
  return glm::vec4(static_cast<float>(toInt(centre.x - w / 2.0)), static_cast<float>(toInt(centre.y - h / 2.0)),
                   static_cast<float>(w), static_cast<float>(h));
}

// Coefficients run from the constant term upward, the order in which PolyCurveFit returns them.
double evalCubic(const cv::Mat& c, double x) {
  return c.at<double>(0) + c.at<double>(1) * x + c.at<double>(2) * x * x + c.at<double>(3) * x * x * x;
}

}  // namespace

// The slope is negated because y grows downward, so a line rising to the right has a positive
// angle: (10, 0) and (0, 10) give about 0.785. The result stays within a quarter turn either way,
// and 0.011 keeps points on one vertical line from dividing by zero.
float Angle(const Pt& p, const Pt& q) {
  const float dy = p.y - q.y, dx = p.x - q.x;
  return -std::atan(static_cast<float>(dy / (dx + 0.011)));
}

float HeadLength(const Pt& a, const Pt& b, const Pt& c) { return Distance(mid(a, b), c); }

// Intersects y = a1·x + b1 with y = a2·x + b2. Equal slopes have no finite result, so callers pass
// lines that differ in slope.
Pt GetMCross(float a1, float b1, float a2, float b2) {
  const float x = (b1 - b2) / (a2 - a1);
  return Pt(x, a1 * x + b1);
}

// Finds the point at distance dist from the middle of p1p2 on its perpendicular. It cuts the
// perpendicular with two parallels of the line, one on each side. For (0, 0), (10, 0) and dist 5
// the choices are close to (5, 5) and (5, −5).
Pt GetMMiddlePoint(const Pt& p1, const Pt& p2, float dist, bool side, float* offset) {
  // The added 0.001 keeps a horizontal segment from having slope 0, which would make the
  // perpendicular's −1/k infinite. A vertical segment still gives a result that is not finite,
  // which HeadWarp checks for.
  const float k = static_cast<float>((p2.y - p1.y) / (p2.x - p1.x) + 0.001);
  const float b = p1.y - k * p1.x;
  const float mx = static_cast<float>((p1.x + p2.x) * 0.5);
  const float my = k * mx + b;
  // Shifting a line's intercept by dist · √(1 + k²) moves the line by dist at right angles.
  const float q = std::sqrt(1 + k * k);
  const float kp = static_cast<float>(-1.0 / k);
  const float bp = my - kp * mx;
  Pt Q1 = GetMCross(kp, bp, k, b + dist * q);
  Pt Q2 = GetMCross(kp, bp, k, b - dist * q);
  if (offset) {
    Q1.x += *offset;
    Q2.x += *offset;
  }
  // Positive when Q1 lies below the line on screen; side = true asks for that point.
  const float t = Q1.y - k * Q1.x - b;
  if (side) return t >= 0 ? Q1 : Q2;
  return t <= 0 ? Q1 : Q2;
}

float FaceRollAngle(const FaceFeatureAdapter* face) {
  const Pt& a = face->features[104];
  const Pt& b = face->features[105];
  const float d = Distance(a, b);
  // Coincident pupils give no direction.
  if (!(d > 0)) return std::numeric_limits<float>::quiet_NaN();
  // The acos gives the size of the angle and the y comparison its sign: positive when landmark 105
  // is lower than 104. Rounding can push the quotient slightly past 1, where acos would return
  // NaN, hence the clamp.
  float theta = std::acos(std::clamp((b.x - a.x) / d, -1.0f, 1.0f));
  if (a.y > b.y) theta = -theta;
  return theta;
}

FaceLiftRender::FaceLiftRender() = default;

// The object owns both the grid and the buffer.
FaceLiftRender::~FaceLiftRender() {
  delete m_pMeshBuffer;
  delete m_pMesh;
}

// May be called again: the old grid and buffer are released and the grid goes back to 30 × 30,
// whatever SetMeshGridNum had set.
bool FaceLiftRender::Initialize() {
  delete m_pMeshBuffer;
  delete m_pMesh;
  m_pMeshBuffer = new MeshBuffer();
  m_rows = m_cols = 30;
  m_pMesh = MeshCode::IdentityMesh(30, 30);
  return true;
}

void FaceLiftRender::SetMeshGridNum(int n) {
  if (n == m_cols) return;
  // 256 × 256 vertices is all that 16-bit indices can name.
  if (n < 1 || n > 255) {
    MULog("FaceLiftRender", "SetMeshGridNum", "grid size out of 1..255, kept");
    return;
  }
  // The new grid is undistorted, so earlier warps are gone until WarpMesh runs again.
  delete m_pMesh;
  m_rows = m_cols = n;
  m_pMesh = MeshCode::IdentityMesh(n, n);
}

namespace {
float percent(float strength) { return static_cast<float>(strength / 100.0); }
}  // namespace

// Strengths arrive in percent and are stored as fractions, 50 as 0.5. A change shows at the next
// WarpMesh.
void FaceLiftRender::SetBigEye(float s) { m_bigEye = percent(s); }
void FaceLiftRender::SetEyeMoveLR(float s) { m_eyeMoveLR = percent(s); }
void FaceLiftRender::SetEyeRotate(float s) { m_eyeRotate = percent(s); }
void FaceLiftRender::SetEyeHStrech(float s) { m_eyeStrechLR = percent(s); }
void FaceLiftRender::SetEyeVStrech(float s) { m_eyeStrechUD = percent(s); }
void FaceLiftRender::SetThinFace(float s) { m_thinFace = percent(s); }
void FaceLiftRender::SetVFace(float s) { m_vFace = percent(s); }
void FaceLiftRender::SetSmallFace(float s) { m_smallFace = percent(s); }
void FaceLiftRender::SetHeadStrech(float s) { m_headStrech = percent(s); }
void FaceLiftRender::SetMouth(float s) { m_mouth = percent(s); }
void FaceLiftRender::SetThinNose(float s) { m_thinNose = percent(s); }
void FaceLiftRender::SetChinStrech(float s) { m_chinStrech = percent(s); }

// False means that nothing was drawn and output was not touched, so the caller has to go on with
// input.
bool FaceLiftRender::Run(FaceFeatureAdapter* face, GLTexture* input, GLTexture* output, unsigned int framebuffer,
                         ShaderEntity* program) {
  if (!WarpMesh(face, input->getWidth(), input->getHeight())) return false;
  DrawMesh(input, output, framebuffer, program);
  return true;
}

bool FaceLiftRender::WarpMesh(FaceFeatureAdapter* face, int W, int H) {
  // Before Initialize there is no grid buffer to draw through.
  if (!m_pMesh || !m_pMeshBuffer) {
    MULog("FaceLiftRender", "WarpMesh", "not initialized");
    return false;
  }
  // Starting from an undistorted grid keeps one call's effects out of the next.
  MeshCode::ResetMesh(m_pMesh);
  // UpdateFeatures divides by this size, so it must be set before the contour warps below.
  m_imageWidth = W;
  m_imageHeight = H;
  // Records that an effect was requested, not that it moved anything. A warp that gives up on bad
  // landmarks still leads to true, and the grid is drawn as it stands.
  bool any = false;
  if (strong(m_eyeStrechUD)) {
    any = true;
    EyeWarp(face, W, H, 1, m_eyeStrechUD);
  }
  if (strong(m_eyeStrechLR)) {
    any = true;
    EyeWarp(face, W, H, 0, m_eyeStrechLR);
  }
  if (strong(m_eyeRotate)) {
    any = true;
    EyeWarp(face, W, H, 3, -m_eyeRotate);
  }
  if (strong(m_eyeMoveLR)) {
    any = true;
    EyeWarp(face, W, H, 2, m_eyeMoveLR);
  }
  if (strong(m_headStrech)) {
    any = true;
    HeadWarp(face, W, H, 0, static_cast<float>(0.6 * m_headStrech));
  }
  if (strong(m_chinStrech)) {
    any = true;
    ChinWarp(face, W, H, 0, static_cast<float>(-m_chinStrech * 0.2));
  }
  if (strong(m_mouth)) {
    any = true;
    MouthWarp(face, W, H, 4, m_mouth);
  }
  // Only a positive thin nose narrows; a negative one does nothing.
  if (m_thinNose > 0.01) {
    any = true;
    NoseWarp(face, W, H, 4, static_cast<float>(0.6 * m_thinNose));
  }
  // The contour warps move the landmarks the later warps read.
  if (strong(m_thinFace)) {
    any = true;
    ThinFaceWarp(face, W, H, 0, static_cast<float>(0.8 * m_thinFace));
    // The mapping starts from the inserted landmarks because the grid already holds all warps so
    // far; starting from the moved ones would apply the earlier shifts twice.
    UpdateFeatures(face, face->origin_features);
  }
  if (strong(m_vFace)) {
    any = true;
    VFaceWarp(face, W, H, 0, static_cast<float>(0.8 * m_vFace));
    UpdateFeatures(face, face->origin_features);
    // A second pass at a quarter of the first pass's strength, working from the contour that the
    // first one moved.
    VFaceWarp(face, W, H, 0, static_cast<float>(0.2 * m_vFace));
    UpdateFeatures(face, face->origin_features);
  }
  // One call serves both effects, so either strength alone is enough to enter it.
  if (strong(m_smallFace) || strong(m_bigEye)) {
    any = true;
    SmallFaceWarp(face, W, H, 0, static_cast<float>(0.9 * m_smallFace));
  }
  return any;
}

void FaceLiftRender::DrawMesh(GLTexture* input, GLTexture* output, unsigned int framebuffer, ShaderEntity* program) {
  if (!m_pMesh || !m_pMeshBuffer) return;
  // The vertex buffer is refilled from the grid on each draw, so changes made to the grid since
  // the last one are picked up.
  m_pMeshBuffer->fillWithMeshTransform(m_pMesh);
  // The framebuffer, viewport, program and texture set here stay bound afterwards; nothing is
  // restored.
  BindFBO(output, framebuffer);
  glUseProgram(program->program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, input->getValue());
  glUniform1i(static_cast<GLint>(program->params[0]), 0);
  vertex_buffer_render(m_pMeshBuffer->GetMeshBuffer(), GL_TRIANGLES);
}

// Attaches the target as the colour buffer and sizes the viewport to it, so the grid covers the
// whole target even when input and output differ in size.
void FaceLiftRender::BindFBO(GLTexture* target, unsigned int framebuffer) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->getValue(), 0);
  glViewport(0, 0, target->getWidth(), target->getHeight());
}

// ---- landmark re-mapping

void FaceLiftRender::UpdateFeatures(FaceFeatureAdapter* face, Pt* points) {
  // Without a run there is no image to map through.
  if (!(m_imageWidth > 0 && m_imageHeight > 0) || !m_pMesh) return;
  const float W = static_cast<float>(m_imageWidth), H = static_cast<float>(m_imageHeight);
  for (int i = 0; i < 106; ++i) {
    // Pixel position to grid units: with 30 columns, x = 480 in an image 960 wide gives 15.0, the
    // left edge of column 15.
    const float gx = points[i].x / W * m_cols;
    const float gy = points[i].y / H * m_rows;
    // Truncation toward zero puts (-1, 0) in the first cell.
    if (!(gx > -1 && gx < m_cols && gy > -1 && gy < m_rows)) continue;
    const int c = static_cast<int>(gx), r = static_cast<int>(gy);
    if (c < 0 || c > m_cols - 1 || r < 0 || r > m_rows - 1) continue;
    const float fx = gx - c, fy = gy - r;
    // A row of m_cols cells has m_cols + 1 vertices, which is the stride here: 31 for the
    // 30-column grid.
    MeshVertex* tl = m_pMesh->vertexAtIndex(r * (m_cols + 1) + c);
    MeshVertex* tr = m_pMesh->vertexAtIndex(r * (m_cols + 1) + c + 1);
    MeshVertex* br = m_pMesh->vertexAtIndex((r + 1) * (m_cols + 1) + c + 1);
    MeshVertex* bl = m_pMesh->vertexAtIndex((r + 1) * (m_cols + 1) + c);
    // If a corner of the cell has a texture coordinate outside 0..1, or NaN, the landmark is
    // skipped and keeps its present position in features.
    bool inside = true;
    for (const MeshVertex* v : {tl, tr, br, bl})
      for (int k = 0; k < 2; ++k) {
        const double t = v->texCoord[k];
        if (!(t >= 0.0 && t <= 1.0)) inside = false;
      }
    if (!inside) continue;
    const glm::vec2 t(points[i].x / W, points[i].y / H);
    glm::vec2 q;
    if (fx < 0 || fy < 0) {
      // Just left of or above the image the point lies outside its triangle,
      // where unsigned areas give no barycentric weights: extend the
      // triangle's map instead.
      q = fx < fy ? TriangleInterp::TriangleInterpolation01(t, tl, bl, br, m_imageWidth, m_imageHeight)
                  : TriangleInterp::TriangleInterpolation01(t, tl, tr, br, m_imageWidth, m_imageHeight);
    } else {
      // The cell is split along the diagonal from top left to bottom right. fx < fy picks the
      // triangle with the bottom left corner, otherwise the one with the top right.
      q = fx < fy ? TriangleInterp::TriangleInterpolation(t, tl, bl, br)
                  : TriangleInterp::TriangleInterpolation(t, tl, tr, br);
    }
    // The landmark moves by the opposite of the grid's displacement: where the grid turns 0.50
    // into 0.52, the landmark goes to 0.48.
    const glm::vec2 n = t - (q - t);
    face->features[i] = Pt(n.x * W, n.y * H);
  }
  face->UpdateInner();
}

// All faces are mapped through the one grid and image size of the latest WarpMesh, each from its
// own inserted landmarks.
void FaceLiftRender::UpdateWarpedFeatures(std::vector<FaceFeatureAdapter>* faces) {
  if (!faces) return;
  for (FaceFeatureAdapter& face : *faces) UpdateFeatures(&face, face.origin_features);
}

// ---- geometry of the feature warps

Pt FaceLiftRender::PointTransformReverse(Pt p, Pt centre, float a) {
  // dy is flipped so that the rotation works with y upward. A positive a turns clockwise on
  // screen, the sense of FaceRollAngle, so −theta sets a face upright and theta tilts it back.
  const float dx = p.x - centre.x, dy = centre.y - p.y;
  const float s = std::sin(-a), c = std::cos(-a);
  const float rx = dx * c - dy * s;
  const float ry = dy * c + dx * s;
  return Pt(centre.x + rx, centre.y - ry);
}

Pt FaceLiftRender::GetMMiddlePointWithCheck(const Pt& p1, const Pt& p2, float dist, bool side, float* offset,
                                            const Pt& ref) {
  const Pt a = GetMMiddlePoint(p1, p2, dist, side, offset);
  const Pt b = GetMMiddlePoint(p1, p2, dist, !side, offset);
  // Of the two sides the point farther from ref wins, so side has no say in the outcome beyond a
  // tie.
  return Distance(a, ref) > Distance(b, ref) ? a : b;
}

// Builds three start and end pairs for the head pushes: entries 0 and 1 for one side, 2 and 3 for
// the middle, 4 and 5 for the other side. The work is done on the upright face, and the points are
// rotated back at the end.
std::vector<Pt> FaceLiftRender::HeadCurveFit(FaceFeatureAdapter* face, bool raise, glm::vec2 size) {
  const Pt* lm = face->features;
  const float L = static_cast<float>(1.1 * HeadLength(lm[67], lm[68], lm[49]));
  const float theta = FaceRollAngle(face);
  const Pt pivot(static_cast<float>(0.5 * size.x), static_cast<float>(0.5 * size.y));
  Pt m = PointTransformReverse(mid(lm[67], lm[68]), pivot, -theta);
  const int ids[9] = {67, 68, 16, 65, 70, 64, 71, 37, 38};
  Pt P[9];
  for (int i = 0; i < 9; ++i) P[i] = PointTransformReverse(lm[ids[i]], pivot, -theta);
  // f is a multiple of L above the brow line. With landmark 16 as the reference, the point on the
  // side away from it is taken.
  auto M = [&](double f, float* o) {
    return GetMMiddlePointWithCheck(P[0], P[1], static_cast<float>(f * L), false, o, P[2]);
  };
  std::vector<Pt> out;
  if (raise) {
    const Pt A = M(1.3, nullptr), B = M(1.9, nullptr);
    // The offsets shift x alone, one to the left and one to the right, which is correct because
    // the face has been set upright.
    float o1 = -Distance(P[3], m), o2 = Distance(P[4], m);
    out = {M(0.9, &o1), M(1.3, &o1), A, B, M(0.9, &o2), M(1.3, &o2)};
  } else {
    const Pt A = M(1.3, nullptr), B = M(0.5, nullptr);
    float o1 = -Distance(P[5], m), o2 = Distance(P[6], m);
    const Pt C1 = M(1.0, &o1), C2 = M(1.0, &o2);
    // The side points are drawn halfway toward landmarks 37 and 38, while the middle goes from 1.3
    // L down to 0.5 L.
    out = {C1, mid(C1, P[7]), A, B, C2, mid(C2, P[8])};
  }
  for (Pt& p : out) p = PointTransformReverse(p, pivot, theta);
  return out;
}

// ---- feature warps

void FaceLiftRender::EyeWarp(FaceFeatureAdapter* face, int W, int H, int type, float s) {
  if (!finiteFace(face)) return;
  const Pt* lm = face->features;
  const glm::vec2 size(W, H);
  // The warped area follows the eye's own size: 0.8 of its width and 1.5 of its height, so a
  // nearly closed eye gets a flat area.
  const glm::vec2 radiiA(static_cast<float>(0.8 * Distance(lm[58], lm[61])),
                         static_cast<float>(1.5 * Distance(lm[75], lm[76])));
  MeshCode::EyeDisort(m_pMesh, gv(lm[105]), Angle(lm[58], lm[61]), size, s, radiiA, type);
  const glm::vec2 radiiB(static_cast<float>(0.8 * Distance(lm[55], lm[52])),
                         static_cast<float>(1.5 * Distance(lm[72], lm[73])));
  // The other eye moves and turns the mirrored way.
  const float sB = (type == 2 || type == 3) ? -s : s;
  MeshCode::EyeDisort(m_pMesh, gv(lm[104]), Angle(lm[52], lm[55]), size, sB, radiiB, type);
}

void FaceLiftRender::MouthWarp(FaceFeatureAdapter* face, int W, int H, int, float s) {
  if (!finiteFace(face)) return;
  const Pt* lm = face->features;
  const glm::vec2 centre(static_cast<float>((lm[84].x + lm[90].x) * 0.5),
                         static_cast<float>((lm[84].y + lm[90].y) * 0.5));
  // Radii of 0.6 of the mouth's width and 0.8 of its height, around the middle of landmarks 84 and
  // 90.
  const glm::vec2 radii(static_cast<float>(0.6 * Distance(lm[84], lm[90])),
                        static_cast<float>(0.8 * Distance(lm[87], lm[93])));
  MeshCode::EyeDisort(m_pMesh, centre, Angle(lm[104], lm[62]), glm::vec2(W, H), static_cast<float>(0.5 * s), radii,
                      4);
}

void FaceLiftRender::NoseWarp(FaceFeatureAdapter* face, int W, int H, int, float s) {
  if (!finiteFace(face)) return;
  const Pt* lm = face->features;
  const float r = static_cast<float>(1.2 * Distance(lm[46], lm[82]));
  // The strength arrives already scaled by 0.6, so a full setting gives k = 0.12 and pushes of
  // 0.072 and 0.084.
  const float k = static_cast<float>(0.2 * s);
  const float k6 = static_cast<float>(0.6 * k), k7 = static_cast<float>(0.7 * k);
  // Five mirrored pairs, each pushing a left and a right nose landmark toward a target on the
  // middle line. Editing one entry of a pair alone would bend the nose to one side.
  const struct {
    Pt from, to;
    float strength;
  } pushes[10] = {
      {lm[82], mid(lm[46], lm[49]), k6}, {lm[83], mid(lm[46], lm[49]), k6},
      {lm[82], lm[46], k6},              {lm[83], lm[46], k6},
      {lm[80], mid(lm[46], lm[45]), k7}, {lm[81], mid(lm[46], lm[45]), k7},
      {mid(lm[78], lm[80]), lm[44], k7}, {mid(lm[79], lm[81]), lm[44], k7},
      {lm[78], mid(lm[44], lm[43]), k7}, {lm[79], mid(lm[44], lm[43]), k7},
  };
  const glm::vec2 size(W, H);
  for (const auto& p : pushes) MeshCode::PushForward01(m_pMesh, size, gv(p.from), gv(p.to), r, p.strength);
}

void FaceLiftRender::ChinWarp(FaceFeatureAdapter* face, int W, int H, int type, float s) {
  // Coincident pupils make theta NaN, which would reach the vertices through the rotation; such a
  // face is left alone.
  const float theta = FaceRollAngle(face);
  if (!finiteFace(face) || !std::isfinite(theta)) return;
  const Pt* lm = face->features;
  const int w = toInt(1.1 * Distance(lm[3], lm[29]));
  const int h = toInt(1.0 * Distance(lm[87], lm[16]));
  // The band sits a little below the middle of mouth and chin.
  const Pt centre(static_cast<float>((lm[16].x + lm[87].x) * 0.5), static_cast<float>((lm[16].y + lm[87].y) * 0.52));
  MeshCode::ChinStrech(m_pMesh, gv(centre), -theta, band(centre, w, h), s, glm::vec2(W, H), type);
}

void FaceLiftRender::HeadWarp(FaceFeatureAdapter* face, int W, int H, int, float s) {
  if (!finiteFace(face) || !std::isfinite(FaceRollAngle(face))) return;
  const Pt* lm = face->features;
  const glm::vec2 size(W, H);
  // The sign of s picks the outline and with it the direction, so the push strength itself is
  // taken without sign.
  const float k = static_cast<float>(0.2 * std::fabs(s));
  const float d = Distance(lm[35], lm[40]);
  const bool raise = s > 0;
  const std::vector<Pt> c = HeadCurveFit(face, raise, size);
  // Brows on one vertical line leave the outline without a value.
  for (const Pt& p : c)
    if (!finite(p)) return;
  // For d = 100 raising uses radii of 120 in the middle and 60 at the sides, lowering 140 and 80.
  const float r1 = static_cast<float>((raise ? 1.2 : 1.4) * d);
  const float r0 = static_cast<float>(raise ? 0.5 * r1 : 0.8 * d);
  MeshCode::PushForward(m_pMesh, size, gv(c[0]), gv(c[1]), r0, k);
  MeshCode::PushForward(m_pMesh, size, gv(c[4]), gv(c[5]), r0, k);
  MeshCode::PushForward(m_pMesh, size, gv(c[2]), gv(c[3]), r1, k);
}

// ---- contour warps

std::vector<Pt> FaceLiftRender::GetMoreFaceEdgePoints(const std::vector<Pt>& points) {
  // Returns the first point and four more that continue the contour beyond it, or nothing when no
  // usable curve exists. A caller has to test for the empty result before indexing.
  if (points.size() < 2) return {};
  const Pt p0 = points[0], p1 = points[1];
  const float dx = std::fabs(p0.x - p1.x), dy = std::fabs(p0.y - p1.y);
  float step = Distance(p0, p1);
  std::vector<Pt> out{p0};
  cv::Mat c;
  // A steep contour has many y for nearly the same x, which a cubic in x cannot follow, so the
  // axes are swapped for the fit and swapped back in the result.
  if (dy > dx) {
    // Steep: x as a function of y, continued upwards.
    std::vector<Pt> swapped;
    for (const Pt& p : points) swapped.emplace_back(p.y, p.x);
    if (!PolyCurveFit(swapped, 3, c)) return {};
    for (int i = 1; i <= 4; ++i) {
      const float y = p0.y - i * step;
      out.emplace_back(static_cast<float>(evalCubic(c, y)), y);
    }
  } else {
    if (!PolyCurveFit(points, 3, c)) return {};
    // The continuation leads away from the second point, so it goes left when the first point is
    // the left one.
    if (p0.x < p1.x) step = -step;
    for (int i = 1; i <= 4; ++i) {
      const float x = p0.x + i * step;
      out.emplace_back(x, static_cast<float>(evalCubic(c, x)));
    }
  }
  for (const Pt& p : out)
    if (!finite(p)) return {};
  return out;
}

bool FaceLiftRender::PolyCurveFit(const std::vector<Pt>& points, int n, cv::Mat& coefficients) {
  if (n < 0) return false;
  // A failed fit leaves this zero column in the output, so the return value has to be checked.
  coefficients = cv::Mat::zeros(n + 1, 1, CV_64F);
  // Fewer distinct abscissae than coefficients leave the system singular;
  // its zeros would put the curve on the axis.
  std::set<float> xs;
  for (const Pt& p : points) xs.insert(p.x);
  if (static_cast<int>(xs.size()) < n + 1) return false;
  cv::Mat A = cv::Mat::zeros(n + 1, n + 1, CV_64F), b = cv::Mat::zeros(n + 1, 1, CV_64F);
  for (const Pt& p : points)
    for (int i = 0; i <= n; ++i) {
      // Sums up the normal equations of the least squares fit: entry (i, j) is the sum of x^(i +
      // j), and the right side the sum of x^i · y.
      for (int j = 0; j <= n; ++j) A.at<double>(i, j) += std::pow(static_cast<double>(p.x), i + j);
      b.at<double>(i) += std::pow(static_cast<double>(p.x), i) * p.y;
    }
  cv::Mat solved;
  // Near-singular systems can solve to infinities or NaN, so the result is checked before it is
  // copied out.
  if (!cv::solve(A, b, solved, cv::DECOMP_LU) || !cv::checkRange(solved)) return false;
  solved.copyTo(coefficients);
  return true;
}

void FaceLiftRender::Push(glm::vec2 size, const Pt& p, const Pt& q, float radius, float k) {
  // A negative strength swaps the end points, which turns the push to the other side of the line;
  // the strength passed on is never negative.
  if (k > 0)
    MeshCode::PushLeft(m_pMesh, size, gv(p), gv(q), radius, std::fabs(k));
  else
    MeshCode::PushLeft(m_pMesh, size, gv(q), gv(p), radius, std::fabs(k));
}

void FaceLiftRender::ThinFaceWarp(FaceFeatureAdapter* face, int W, int H, int, float s) {
  if (!finiteFace(face)) return;
  const Pt* lm = face->features;
  const glm::vec2 size(W, H);
  const float r = static_cast<float>(0.66 * Distance(lm[0], lm[43]));
  const float k = static_cast<float>(0.13 * s);
  std::vector<Pt> E1 = GetMoreFaceEdgePoints(std::vector<Pt>(lm, lm + 10));
  std::vector<Pt> right;
  // Listed from landmark 32 downward so that the first point is the upper end, from which the
  // curve is continued.
  for (int i = 32; i >= 25; --i) right.push_back(lm[i]);
  const std::vector<Pt> E2 = GetMoreFaceEdgePoints(right);
  if (E1.empty() || E2.empty()) return;
  // After the reversal the extra points lead down to landmark 0. All pushes then run one way along
  // the face, down the left side and up the right, and so point inward on both.
  std::reverse(E1.begin(), E1.end());
  for (int i = 1; i <= 3; i += 2) {
    Push(size, E1[i - 1], E1[i + 1], r, k);
    Push(size, E2[i - 1], E2[i + 1], r, k);
  }
  // Steps of two landmarks, from 0–2 to 12–14; the other side runs from 18–20 to 30–32. The
  // stretch between 14 and 18 around the chin gets no push.
  for (int j = 1; j <= 13; j += 2) Push(size, lm[j - 1], lm[j + 1], r, k);
  const float r2 = static_cast<float>(0.66 * Distance(lm[32], lm[43]));
  for (int j = 19; j <= 31; j += 2) Push(size, lm[j - 1], lm[j + 1], r2, k);
}

void FaceLiftRender::VFaceWarp(FaceFeatureAdapter* face, int W, int H, int, float s) {
  if (!finiteFace(face)) return;
  const Pt* lm = face->features;
  const glm::vec2 size(W, H);
  const float d = static_cast<float>(0.25 * Distance(lm[0], lm[32]));
  const float k = static_cast<float>(0.15 * s);
  // Single steps along the lower contour, 3–4 to 13–14 and 18–19 to 27–28, with a smaller radius
  // than the thin-face warp uses relative to the face.
  for (int i = 4; i <= 14; ++i) Push(size, lm[i - 1], lm[i], d, k);
  for (int i = 19; i <= 28; ++i) Push(size, lm[i - 1], lm[i], d, k);
}

void FaceLiftRender::SmallFaceWarp(FaceFeatureAdapter* face, int W, int H, int type, float s) {
  if (!finiteFace(face)) return;
  const Pt* lm = face->features;
  const glm::vec2 size(W, H);
  if (m_smallFace >= 0) {
    // A negative big eye alone has no effect.
    if (!(m_bigEye > 0) && !(m_smallFace > 0)) return;
    std::vector<glm::vec2> pts;
    // Landmarks are passed as fractions of the image, unlike in the other warps, which pass pixels
    // together with the size.
    for (int id : {5, 16, 27, 46, 74, 77, 84, 90, 10, 22, 13, 19})
      pts.emplace_back(lm[id].x / static_cast<float>(W), lm[id].y / static_cast<float>(H));
    MeshCode::SmallFaceFU(m_pMesh, m_smallFace, static_cast<float>(1.3 * m_bigEye), size, pts);
    return;
  }
  const float theta = FaceRollAngle(face);
  if (!std::isfinite(theta)) return;
  // s is negative from here on, so k is too, and Push reverses its direction: the contour moves
  // outward.
  const float k = static_cast<float>(0.13 * s);
  const int w = toInt(1.1 * Distance(lm[3], lm[29]));
  const int h = toInt(1.0 * Distance(lm[43], lm[16]));
  const Pt centre(static_cast<float>((lm[16].x + lm[43].x) * 0.5), static_cast<float>((lm[16].y + lm[43].y) * 0.52));
  std::vector<Pt> mouth;
  for (int id : {84, 95, 94, 93, 92, 91, 90, 83, 45, 82}) mouth.push_back(lm[id]);
  cv::RotatedRect ellipse;
  // OpenCV reports a failed fit by throwing; the face is then left without this warp.
  try {
    ellipse = cv::fitEllipse(mouth);
  } catch (const cv::Exception&) {
    return;
  }
  const float ew = static_cast<float>(ellipse.size.width * 0.55), eh = static_cast<float>(ellipse.size.height * 0.75);
  if (!finite(ellipse.center) || !std::isfinite(ew) || !std::isfinite(eh)) return;
  // The smaller half goes first whichever way the fitted ellipse is turned.
  const glm::vec2 radii(static_cast<float>(toInt(std::min(ew, eh))), static_cast<float>(toInt(std::max(ew, eh))));
  MeshCode::EyeDisort(m_pMesh, gv(ellipse.center), Angle(lm[84], lm[90]), size,
                      static_cast<float>(-0.4 * std::fabs(s)), radii, 4);
  MeshCode::FaceStrech(m_pMesh, gv(centre), -theta, band(centre, w, h), static_cast<float>(0.5 * s), size, type);
  const float r = static_cast<float>(0.4 * Distance(lm[0], lm[43]));
  // Covers landmarks 2 to 30 without the gap at the chin that the other contour warps leave. At
  // full strength s is −0.9 and k is −0.117.
  for (int i = 2; i <= 29; ++i) Push(size, lm[i], lm[i + 1], r, k);
}

}  // namespace QVMakeUpLab
