// Building and resetting the identity grid, and the warp kernels that move
// its texture coordinates. A kernel visits every vertex, rejects the ones
// outside its region with a cheap test first and allocates nothing; it reads
// the coordinates as the kernels before it left them, so effects compose.
// Pixel arguments are in pixels of the input image; size is (W, H).
#pragma once

#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "editsdk/makeuplab/MeshTransform.h"

namespace QVMakeUpLab {

class MeshCode {
 public:
  // A new grid of rows × cols cells (both at least 1); the caller owns it.
  static MutableMeshTransform* IdentityMesh(int rows, int cols);
  static void ResetMesh(MeshTransform* mesh);

  // Elliptic warp around centre: type 0 stretches along the ellipse's x axis,
  // 1 along its y axis, 2 moves along x, 3 rotates, any other enlarges.
  static void EyeDisort(MeshTransform* mesh, glm::vec2 centre, float angle, glm::vec2 size, float strength,
                        glm::vec2 radii, int type);
  // Pushes in a disc around from, across (PushLeft) or along (PushForward,
  // PushForward01) the direction from -> to.
  static void PushLeft(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 to, float radius,
                       float strength);
  static void PushForward(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 to, float radius,
                          float strength);
  static void PushForward01(MeshTransform* mesh, glm::vec2 size, glm::vec2 from, glm::vec2 to, float radius,
                            float strength);
  // Vertical stretch of the band y..y+h of rect (x, y, w, h) in the frame
  // turned by angle about centre; the line y = H of that frame stays.
  static void ChinStrech(MeshTransform* mesh, glm::vec2 centre, float angle, glm::vec4 rect, float strength,
                         glm::vec2 size, int type);
  static void FaceStrech(MeshTransform* mesh, glm::vec2 centre, float angle, glm::vec4 rect, float strength,
                         glm::vec2 size, int type);
  // Face slimming and eye enlargement in normalised coordinates; points are
  // the twelve landmarks the face lift passes, divided by the image size.
  static void SmallFaceFU(MeshTransform* mesh, float smallFace, float bigEye, glm::vec2 size,
                          std::vector<glm::vec2>& points);
  static void HeadStrech(MeshTransform* mesh, glm::vec2 centre, float angle, glm::vec4 rect, float strength,
                         glm::vec2 size, int type);
  static void FishEye(MeshTransform* mesh, glm::vec2 centre, float angle, glm::vec2 size, float strength,
                      glm::vec2 radii, int type);
};

// p turned by angle about c (image coordinates, y down).
glm::vec2 pointTransform(glm::vec2 p, glm::vec2 c, float angle);
// Where the line of slope (p - c) through c meets the ellipse of semi-axes r
// about c, on its +x side.
glm::vec2 getCrossPos(glm::vec2& c, glm::vec2 p, glm::vec2& r);
// The crossing, other than the axis end c ± (r.x, 0), of the line from that
// end through p with the ellipse.
glm::vec2 getCrossPos1(glm::vec2& c, glm::vec2 p, glm::vec2& r, bool side);
// Moves t (within radius of from) against to - from, clamped to radius.
void faceStretch01(glm::vec2& t, glm::vec2& from, glm::vec2& to, float radius, float power, float strength);
glm::vec2 faceStretch(glm::vec2 t, glm::vec2& from, glm::vec2& to, float radius, float power, float strength);
glm::vec2 faceStretchXX(glm::vec2 t, glm::vec2& from, glm::vec2& to, float radius, float power, float strength);
glm::vec2 narrowFun(glm::vec2 p, glm::vec2 c, float radius, float strength);
glm::vec2 enlargeFun(glm::vec2 p, glm::vec2 c, float radius, float strength);
glm::vec2 getTargetCoordinate(glm::vec2& size, glm::vec2& offset, glm::vec2& from, glm::vec2& to, float distance,
                              float radius, float strength);

}  // namespace QVMakeUpLab
