/*
 * Builds the identity grid and warps it by rewriting texture coordinates, never positions. A
 * kernel tests each coordinate against its region, works out the point to sample instead and hands
 * it to store, which drops a result that is not finite. Most of them work in pixels and divide by
 * size at the end; SmallFaceFU stays in normalised coordinates. Because a coordinate says where to
 * read, moving it one way shifts the picture the other way, and pulling it towards a centre
 * enlarges. Kernels build on each other's results, so their order matters until ResetMesh restores
 * the grid.
 */
#include "editsdk/makeuplab/MeshCode.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace QVMakeUpLab {

namespace {

bool finite(glm::vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// A degenerate face can hand a kernel a centre or a radius without a value;
// such a call must leave the mesh as it was.
bool finite(float v) { return std::isfinite(v); }

// Writes a moved texture coordinate, never one without a value.
inline void store(MeshVertex& v, glm::vec2 uv) {
  if (!finite(uv)) return;
  v.texCoord.x = uv.x;
  v.texCoord.y = uv.y;
}

// Shared by PushForward and PushLeft: V is the displacement at the centre.
void pushCosine(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 V, float r, float s) {
  // Written as a negated comparison so that a radius that is NaN is refused along with zero and
  // negative ones.
  if (!(r > 0) || !finite(from) || !finite(V) || !finite(s)) return;
  const float r2 = r * r;
  const float kappa = static_cast<float>(3.1415926535 / r);
  for (MeshVertex& v : mesh->_vertices) {
    const glm::vec2 D(v.texCoord.x * size.x - from.x, v.texCoord.y * size.y - from.y);
    const float d2 = D.x * D.x + D.y * D.y;
    if (d2 >= r2) continue;
    // A raised cosine: the weight is s at the centre, about 0.62 s at half the radius (0.5 to the
    // power 0.7) and 0 at the rim, so the push joins the untouched area without a step.
    const float w = s * static_cast<float>(std::pow((1 + std::cos(std::sqrt(d2) * kappa)) / 2, 0.7));
    store(v, glm::vec2(v.texCoord.x + V.x * w / size.x, v.texCoord.y + V.y * w / size.y));
  }
}

// ChinStrech and FaceStrech: the band y..y+h becomes y..y+h·factor, the part
// below it is squeezed or spread so that y = H stays.
void bandStretch(MeshTransform* mesh, glm::vec2 c, float angle, glm::vec4 rect, float factor, glm::vec2 size) {
  if (!finite(c) || !finite(angle) || !finite(rect.y) || !finite(rect.w) || !finite(factor)) return;
  const float W = size.x, H = size.y;
  const float y = rect.y, h = rect.w, bottom = y + h;
  // With H = 100, y = 20, h = 20 and factor 1.1 the band's end moves from 40 to y0 = 42. A point
  // at 30 goes to 31, one at 70 to 42 + 30 / 60 * 58 = 71, and 100 stays 100.
  const float y0 = y + h * factor;
  for (MeshVertex& v : mesh->_vertices) {
    glm::vec2 Q = pointTransform(glm::vec2(v.texCoord.x * W, v.texCoord.y * H), c, angle);
    // The limits apply in the turned frame, so a vertex that the rotation carries outside W by H
    // keeps its coordinate.
    if (!(Q.x >= 0 && Q.x <= W && Q.y >= 0 && Q.y <= H)) continue;
    if (Q.y > y && Q.y < bottom)
      Q.y = y + (Q.y - y) * factor;
    else if (Q.y > bottom)
      Q.y = y0 + ((Q.y - bottom) / (H - bottom)) * (H - y0);
    else
      continue;
    store(v, pointTransform(Q, c, -angle) / size);
  }
}

}  // namespace

// Vertices are stored row by row, cols + 1 to a row, and go into both the working and the rest
// list, which is what lets ResetMesh undo the warps.
MutableMeshTransform* MeshCode::IdentityMesh(int rows, int cols) {
  auto* mesh = new MutableMeshTransform();
  mesh->rows = rows;
  mesh->cols = cols;
  mesh->_vertices.reserve(static_cast<size_t>(rows + 1) * (cols + 1));
  mesh->_vertices_org.reserve(static_cast<size_t>(rows + 1) * (cols + 1));
  for (int i = 0; i <= rows; ++i)
    for (int j = 0; j <= cols; ++j) {
      MeshVertex v;
      v.position = glm::vec2(static_cast<float>(j) / cols, static_cast<float>(i) / rows);
      v.texCoord = glm::vec3(v.position, 0.0f);
      mesh->addVertex(v);
      mesh->addVertex_org(v);
    }
  mesh->_faces.reserve(static_cast<size_t>(rows) * cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      // In a 2 by 2 grid the cell at row 1, column 1 has k = 4 and the corners 4, 5, 8 and 7.
      const int k = i * (cols + 1) + j;
      MeshFace f;
      f.indices[0] = k;
      f.indices[1] = k + 1;
      f.indices[2] = k + cols + 2;
      f.indices[3] = k + cols + 1;
      mesh->addFace(f);
    }
  return mesh;
}

void MeshCode::ResetMesh(MeshTransform* mesh) { mesh->restVertex(); }

// Calling it again with the same centre and -angle undoes the turn; the kernels rely on that to
// return from their turned frame.
glm::vec2 pointTransform(glm::vec2 p, glm::vec2 c, float angle) {
  const float dx = p.x - c.x, dy = p.y - c.y;
  const float cs = std::cos(angle), sn = std::sin(angle);
  return glm::vec2(c.x + (dx * cs - dy * sn), c.y + (dx * sn + dy * cs));
}

glm::vec2 getCrossPos(glm::vec2& c, glm::vec2 p, glm::vec2& r) {
  // The added 0.1 keeps the slope finite when p lies straight above or below c.
  const float k = static_cast<float>((p.y - c.y) / (p.x - c.x + 0.1));
  // Puts y = k * x into the ellipse equation and solves for x. With semi-axes 4 and 2 and k = 0
  // this gives 8 / 2 = 4, the end of the x axis.
  const float t = r.x * r.y / std::sqrt(r.y * r.y + r.x * r.x * k * k);
  return glm::vec2(c.x + t, c.y + k * t);
}

glm::vec2 getCrossPos1(glm::vec2& c, glm::vec2 p, glm::vec2& r, bool side) {
  const float sigma = side ? 1.0f : -1.0f;
  const glm::vec2 q(c.x + sigma * r.x, c.y);
  const float k = static_cast<float>((p.y - q.y) / (p.x - q.x + 0.1));
  // In coordinates about c the line is y = k * X + m. Substituted into the ellipse it gives A *
  // X^2 + B * X + K = 0, and one root is the starting end, sigma * r.x.
  const float m = (q.y - c.y) - k * sigma * r.x;
  const float A = r.x * r.x * k * k + r.y * r.y;
  const float B = 2 * r.x * r.x * k * m;
  const float K = r.x * r.x * (m * m - r.y * r.y);
  // The sign of sigma picks the other root: the smaller one when starting from the right end, the
  // larger one from the left.
  const float X = (-B - sigma * std::sqrt(B * B - 4 * A * K)) / (2 * A);
  return glm::vec2(c.x + X, c.y + k * X + m);
}

void MeshCode::EyeDisort(MeshTransform* mesh, glm::vec2 c, float angle, glm::vec2 size, float s, glm::vec2 radii,
                         int type) {
  const float a = radii.x, b = radii.y;
  // A flat ellipse (a closed eye, coincident landmarks) has no inside.
  if (!(a > 0 && b > 0) || !finite(radii) || !finite(c) || !finite(angle) || !finite(s)) return;
  // The circle of the longer semi-axis encloses the ellipse at any angle, so this test can run
  // before the costlier rotation.
  const float R = std::max(a, b), R2 = R * R;
  const float a8 = static_cast<float>(0.8 * a), b8 = static_cast<float>(0.8 * b);
  float mx = 0, my = 0, g = 0;  // per-axis amounts in units of m, rotation flag
  switch (type) {
    case 0: mx = 1; break;
    case 1: my = 1; break;
    case 3: g = 1; break;
    default: mx = my = 1; break;
  }
  for (MeshVertex& v : mesh->_vertices) {
    const glm::vec2 P(v.texCoord.x * size.x, v.texCoord.y * size.y);
    const glm::vec2 D = P - c;
    if (D.x * D.x + D.y * D.y >= R2) continue;
    glm::vec2 Q = pointTransform(P, c, angle);
    const glm::vec2 e = Q - c;
    // The crossing is taken on the +x side even for a vertex on the left; the ellipse is symmetric
    // about c, so the distance to the rim is the same.
    const float rho = glm::length(getCrossPos(c, Q, radii) - c);
    if (glm::length(e) >= rho) continue;
    glm::vec2 out;
    if (type == 2) {
      glm::vec2 T1, T2;
      if (e.x < 0) {
        T1 = glm::vec2(c.x + a, c.y);
        T2 = getCrossPos1(c, Q, radii, true);
      } else {
        T1 = glm::vec2(c.x - a, c.y);
        T2 = getCrossPos1(c, Q, radii, false);
      }
      // T1 is the axis end on the far side of the centre and T2 the rim beyond the vertex. So f is
      // 0 at the rim and about 0.5 at the centre, where the shift reaches 0.15 * s * a.
      const float f = 1 - glm::length(T1 - Q) / glm::length(T1 - T2);
      Q.x = static_cast<float>(Q.x + s * a * 0.3 * f);
      out = pointTransform(Q, c, -angle);
    } else {
      if (e.x * e.x / (a * a) + e.y * e.y / (b * b) > 1) continue;
      float m = static_cast<float>(0.8 * s);
      // Flips y to point up for the polar angle; the sine term is subtracted again when the point
      // is rebuilt.
      const float dx = e.x, dy = -e.y;
      const float d = std::sqrt(dx * dx + dy * dy);
      const float k = static_cast<float>(dy / (dx + 0.1));
      const float rhoY = a * b * std::sqrt((1 + k * k) / (b * b + a * a * k * k));
      const float phi = static_cast<float>(std::atan2(static_cast<double>(dy), dx + 0.1));
      // Full strength holds inside the ellipse of 0.8 times the size; from there it falls linearly
      // to 0 at the rim. At 0.9 of the rim distance half of m is left.
      if (e.x * e.x / (a8 * a8) + e.y * e.y / (b8 * b8) > 1) {
        const float rho8 = a8 * b8 * std::sqrt((1 + k * k) / (b8 * b8 + a8 * a8 * k * k));
        m *= 1 - (d - rho8) / (rhoY - rho8);
      }
      // The early test keeps d below rho; the clamp only absorbs rounding.
      const float r0 = static_cast<float>(rhoY * std::asin(std::min(d / rhoY, 1.0f)) / 1.570795);
      const float rx = r0 + (d - r0) * (1 - mx * m);
      const float ry = r0 + (d - r0) * (1 - my * m);
      // For type 3 mx and my are 0, so rx and ry equal d and only the angle changes.
      const float phi2 = static_cast<float>(phi + 0.2181661527777778 * m * g);
      out = pointTransform(glm::vec2(c.x + rx * std::cos(phi2), c.y - ry * std::sin(phi2)), c, -angle);
    }
    store(v, out / size);
  }
}

void MeshCode::PushForward(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 to, float r, float s) {
  // The displacement runs from to back to from, so with a positive strength the picture follows
  // the drag.
  pushCosine(mesh, size, from, from - to, r, s);
}

void MeshCode::PushLeft(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 to, float r, float s) {
  // The drag turned by a quarter: 10 pixels to the right become (0, 10), which samples from below
  // and so moves the picture up.
  pushCosine(mesh, size, from, glm::vec2(from.y - to.y, to.x - from.x), r, s);
}

void MeshCode::PushForward01(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 to, float r, float s) {
  if (!(r > 0) || !finite(from) || !finite(to) || !finite(s)) return;
  glm::vec2 V = to - from;
  const float len = glm::length(V);
  // Limits the displacement to one radius. A zero length never reaches the division, because r is
  // positive.
  if (len > r) V = V * (std::min(len, r) / len);
  const float r2 = r * r;
  for (MeshVertex& v : mesh->_vertices) {
    glm::vec2 P(v.texCoord.x * size.x, v.texCoord.y * size.y);
    const glm::vec2 D = P - from;
    const float d2 = D.x * D.x + D.y * D.y;
    // Vertices beyond the radius keep their coordinate untouched.
    if (d2 > r2) continue;
    const float t = std::sqrt(d2) / r;
    // The weight is 1 at from and 0 at the radius; three quarters of the way out it is 0.25 to the
    // power 1.5, or 0.125.
    P -= V * (s * static_cast<float>(std::pow(1 - t, 1.5)));
    store(v, P / size);
  }
}

void MeshCode::ChinStrech(MeshTransform* mesh, glm::vec2 c, float angle, glm::vec4 rect, float s, glm::vec2 size,
                          int) {
  bandStretch(mesh, c, angle, rect, 1 + s, size);
}

void MeshCode::FaceStrech(MeshTransform* mesh, glm::vec2 c, float angle, glm::vec4 rect, float s, glm::vec2 size,
                          int) {
  // A tenth of the effect of ChinStrech: strength 1 gives the factor 1.1 here and 2 there.
  bandStretch(mesh, c, angle, rect, static_cast<float>(1 + 0.1 * s), size);
}

// Changes t in place, so calls in a row build on each other, and leaves from and to as they are.
void faceStretch01(glm::vec2& t, glm::vec2& from, glm::vec2& to, float r, float n, float s) {
  if (!(r > 0)) return;
  const glm::vec2 D = t - from;
  const float d2 = D.x * D.x + D.y * D.y;
  if (d2 > r * r) return;
  glm::vec2 V = to - from;
  const float len = glm::length(V);
  // No direction to move along when from and to coincide.
  if (!(len > 0)) return;
  V = V * (std::min(len, r) / len);
  const float w = std::clamp(1 - std::sqrt(d2) / r, 0.0f, 1.0f);
  t -= V * (s * std::pow(w, n));
}

namespace {
// The displacement of faceStretch01 for a point at distance d, or none.
glm::vec2 stretchStep(glm::vec2 t, glm::vec2& from, glm::vec2& to, float r, float n, float s, bool limited) {
  if (!(r > 0)) return glm::vec2(0.0f);
  const float d = glm::length(t - from);
  // Matters only for power 0. Past the radius w is 0, which a positive power keeps at 0, but the
  // power 0 turns it into 1 and the unlimited form then moves points at any distance.
  if (limited && d / r > 1) return glm::vec2(0.0f);
  glm::vec2 V = to - from;
  const float len = glm::length(V);
  if (!(len > 0)) return glm::vec2(0.0f);
  V = V * (std::min(len, r) / len);
  const float w = std::clamp(1 - d / r, 0.0f, 1.0f);
  return V * (s * std::pow(w, n));
}
}  // namespace

glm::vec2 faceStretch(glm::vec2 t, glm::vec2& from, glm::vec2& to, float r, float n, float s) {
  return stretchStep(t, from, to, r, n, s, true);
}

glm::vec2 faceStretchXX(glm::vec2 t, glm::vec2& from, glm::vec2& to, float r, float n, float s) {
  return stretchStep(t, from, to, r, n, s, false);
}

glm::vec2 narrowFun(glm::vec2 p, glm::vec2 c, float r, float s) {
  const float q = glm::length(p - c) / r;
  // The lower bound keeps the division finite. With r = 100, s = 0.4 and p 50 away, f is 1 - 0.4 *
  // 0.75 = 0.7 and the distance grows to about 71; past r a positive s gives f = 1 and p stays.
  const float f = std::clamp(1 - s * (1 - q * q), 0.0001f, 1.0f);
  return c + (p - c) / f;
}

glm::vec2 enlargeFun(glm::vec2 p, glm::vec2 c, float r, float s) {
  const float q = glm::length(p - c) / r;
  // The same factor as in narrowFun, but multiplied: 50 becomes 35. Zero is allowed here since
  // nothing is divided by f.
  const float f = std::clamp(1 - s * (1 - q * q), 0.0f, 1.0f);
  return c + (p - c) * f;
}

glm::vec2 getTargetCoordinate(glm::vec2& size, glm::vec2& p, glm::vec2& A, glm::vec2& B, float d, float r, float s) {
  // The weight of pushCosine without its cut-off. The cosine rises again past r, so the caller has
  // to keep d within 0 to r.
  const float w = static_cast<float>(std::pow((1 + std::cos(3.1415926535 * d / r)) / 2, 0.7));
  return (p + A + (A - B) * (w * s)) / size;
}

void MeshCode::SmallFaceFU(MeshTransform* mesh, float sf, float be, glm::vec2 size, std::vector<glm::vec2>& P) {
  if (P.size() < 12 || !(sf > 0 || be > 0)) return;
  for (const glm::vec2& p : P)
    if (!finite(p)) return;
  const float aspect = size.x / size.y;
  // Normalised x and y have different pixel lengths. Scaling x by W / H measures both in image
  // heights, so the eye regions are circles in the picture.
  auto hat = [aspect](glm::vec2 p) { return glm::vec2(p.x * aspect, p.y); };
  const float d1 = glm::length(hat(P[4]) - hat(P[5]));
  const float d2 = static_cast<float>(0.56 * glm::length(hat(P[6]) - hat(P[7])));
  if (P[3].x <= 0.03 || P[3].y <= 0.03) return;
  auto along = [](glm::vec2 o, glm::vec2 p, double f) {
    return glm::vec2(static_cast<float>(o.x + f * (p.x - o.x)), static_cast<float>(o.y + f * (p.y - o.y)));
  };
  // Each target lies on the line towards an inner point, a little short of its landmark: the
  // factor 0.96 makes a pull of 4% of that distance, 0.9 one of 10%.
  glm::vec2 Q1 = along(P[3], P[0], 0.96), Q2 = along(P[3], P[2], 0.96), Q3 = along(P[3], P[1], 0.9);
  const glm::vec2 M = along(P[3], P[1], 0.7);
  glm::vec2 Q4 = along(M, P[8], 0.95), Q6 = along(M, P[9], 0.95);
  glm::vec2 Q5 = along(M, P[10], 0.9), Q7 = along(M, P[11], 0.9);
  const float r1 = d1, r15 = static_cast<float>(1.5 * d1), r12 = static_cast<float>(1.2 * d1);
  const float eyePower = static_cast<float>(0.16 * be);
  const bool eyes = be > 0 && d2 > 0;
  const glm::vec2 eyeHat[2] = {hat(P[4]), hat(P[5])};
  const float d2sq = d2 * d2;
  for (MeshVertex& v : mesh->_vertices) {
    glm::vec2 T(v.texCoord.x, v.texCoord.y);
    const glm::vec2 T0 = T;
    if (eyes)
      for (int e = 0; e < 2; ++e) {
        const glm::vec2 dh = hat(T) - eyeHat[e];
        const float dsq = dh.x * dh.x + dh.y * dh.y;
        if (dsq > d2sq) continue;
        const glm::vec2& E = P[4 + e];
        // Draws the coordinate towards the eye point, which enlarges the eye. With be = 1 a point
        // at a quarter of the radius is scaled by 0.25 to the power 0.16, about 0.8; at the radius
        // the factor is 1, so no edge shows.
        T = E + (T - E) * std::pow(std::sqrt(dsq) / d2, eyePower);
      }
    if (sf > 0) {
      // The pulls run after the eyes and one after another on the same T, each testing its radius
      // against the point as already moved, so another order gives another result.
      faceStretch01(T, P[0], Q1, r1, 1, sf);
      faceStretch01(T, P[2], Q2, r1, 1, sf);
      faceStretch01(T, P[1], Q3, r15, 1, sf);
      faceStretch01(T, P[8], Q4, r12, 1, sf);
      faceStretch01(T, P[9], Q6, r12, 1, sf);
      faceStretch01(T, P[10], Q5, r12, 1, sf);
      faceStretch01(T, P[11], Q7, r12, 1, sf);
    }
    if (T != T0) store(v, T);
  }
}

void MeshCode::HeadStrech(MeshTransform* mesh, glm::vec2 c, float angle, glm::vec4 rect, float s, glm::vec2 size,
                          int type) {
  if ((type != 0 && type != 1) || !finite(c) || !finite(angle) || !finite(rect.y) || !finite(rect.w)) return;
  const float W = size.x, H = size.y;
  const float y = rect.y, h = rect.w, e = h * s;
  for (MeshVertex& v : mesh->_vertices) {
    glm::vec2 Q = pointTransform(glm::vec2(v.texCoord.x * W, v.texCoord.y * H), c, angle);
    if (!(Q.x >= 0 && Q.x <= W && Q.y >= 0 && Q.y <= H)) continue;
    if (type == 0) {
      // With y = 40, h = 40 and s = 0.25, e is 10. The stretch from 30 to 80 reads 40 to 80, so 55
      // goes to 60, and the part above is spread to match, so 15 goes to 20.
      if (Q.y > y - e && Q.y < y + h)
        Q.y = y + h * (1 - std::fabs(Q.y - (y + h)) / (h + e));
      else if (Q.y < y - e)
        Q.y = y * Q.y / (y - e);
      else
        continue;
    } else {
      // With the same numbers the stretch from 50 to 80 reads 40 to 80: 65 goes to 60, and above
      // it 25 goes to 20.
      if (Q.y > y + e && Q.y < y + h)
        Q.y = y + h * (1 - std::fabs(Q.y - (y + h)) / (h - e));
      else if (Q.y < y + e)
        Q.y = y * Q.y / (y + e);
      else
        continue;
    }
    store(v, pointTransform(Q, c, -angle) / size);
  }
}

void MeshCode::FishEye(MeshTransform* mesh, glm::vec2 c, float, glm::vec2 size, float s, glm::vec2 radii, int) {
  // At strength 0 the lens is flat: the focal length would be infinite.
  if (s == 0 || !finite(s) || !finite(c) || !finite(radii)) return;
  const float a = static_cast<float>(0.8 * radii.x), b = static_cast<float>(0.8 * radii.y);
  // The circle through the corners of the box with half-sides a and b; its radius equals half the
  // box's diagonal, where the fade below reaches 0.
  const float R2 = a * a + b * b;
  const float w = 2 * a, h = 2 * b;
  const float D = std::sqrt(w * w + h * h), half = D / 2;
  const float cx = (w - 1) / 2, cy = (h - 1) / 2;
  const glm::vec2 O = c - glm::vec2(a, b);
  for (MeshVertex& v : mesh->_vertices) {
    const glm::vec2 P(v.texCoord.x * size.x, v.texCoord.y * size.y);
    const glm::vec2 dc = P - c;
    const float d2 = dc.x * dc.x + dc.y * dc.y;
    if (d2 >= R2) continue;
    const glm::vec2 L = P - O;
    const float m = static_cast<float>(((L.y - cy) + 0.0001) / ((L.x - cx) + 0.0001));
    const float q = cy - m * cx;
    // Distance from the box's centre to its border along the line through the vertex: q is where
    // that line meets the left side, and if that falls outside the height, the line leaves through
    // the top or bottom.
    const float edge = (q >= 0 && q < h) ? glm::length(glm::vec2(cx, cy - q)) : glm::length(glm::vec2(cx + q / m, cy));
    const float dist = std::sqrt(d2);
    float f = 1;
    if (dist > edge) f = static_cast<float>(std::pow(1 - (dist - edge) / (half - edge), 5));
    const float alpha = s * 120 * f;
    if (alpha == 0) continue;
    // Alpha is the lens's full angle in degrees and D the diagonal it spans. An alpha of 0 is
    // skipped above, as its tangent would make F infinite.
    const float F = static_cast<float>(D / (2 * std::tan(alpha * 3.1415927 / 360)));
    const glm::vec2 U = L - glm::vec2(cx, cy);
    const float rho = glm::length(U);
    // Half the diagonal maps to itself and the inside is drawn in: at alpha = 120 a point D / 4
    // from the centre samples at D / 6, which magnifies the middle.
    const float t = static_cast<float>(F * std::tan(alpha * 3.1415927 / (D * 180) * rho));
    const float k = rho == 0 ? 0.0f : t / rho;
    store(v, (U * k + glm::vec2(cx, cy) + O) / size);
  }
}

}  // namespace QVMakeUpLab
