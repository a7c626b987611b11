// How the 468-point face mesh of the stand-in landmark network becomes
// points 0–103 of the library's 106-point layout (104 and 105 are copies of
// the pupils 74 and 77). Each curve is a polyline through mesh points; its
// landmarks are sampled at fixed fractions of its arc length, so a group
// keeps its count and order whatever the mesh's own spacing. See
// docs/face-models.md for the layout.
#pragma once

#include <utility>
#include <vector>

namespace qvlf {
namespace nn {

struct MeshPoint {
  float x, y;
};

struct MeshCurve {
  // Mesh indices along the curve; a pair stands for the mean of two points.
  std::vector<std::pair<int, int>> anchors;
  // (fraction of the arc length, landmark index)
  std::vector<std::pair<float, int>> samples;
};

const std::vector<MeshCurve>& MeshCurves();

// The mesh points that give the five key points of a face: the face's sides
// at brow height (image left, image right), the nose root, the nose tip and
// the chin.
inline constexpr int kMeshKeyPoints[5] = {162, 389, 168, 1, 152};
// The corners of each eye (image left, then image right), outer corner first.
inline constexpr int kMeshEyeCorners[2][2] = {{33, 133}, {263, 362}};

// Points 0–103 from the mesh (468 points) and the two pupils; 74 and 77 are
// the pupils.
void MeshToLandmarks(const MeshPoint* mesh, const MeshPoint pupils[2], MeshPoint out[104]);

// A point at fraction t of a polyline's arc length.
MeshPoint PointAlong(const std::vector<MeshPoint>& line, float t);

}  // namespace nn
}  // namespace qvlf
