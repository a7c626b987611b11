// The warp grid: every vertex keeps its place on the regular grid and carries
// the texture coordinate it samples the input at. The warps move only the
// texture coordinates, so drawing the input through the grid pulls each grid
// point's content from where its coordinate points.
#pragma once

#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace QVMakeUpLab {

struct MeshVertex {
  glm::vec2 position{0.0f};  // normalised grid point (column / W, row / H)
  glm::vec3 texCoord{0.0f};  // (u, v, 0), moved by the warps
};

// One grid cell: top-left, top-right, bottom-right, bottom-left; drawn as the
// triangles (1st, 2nd, 3rd) and (3rd, 4th, 1st).
struct MeshFace {
  int indices[4] = {0, 0, 0, 0};
};

struct MeshTransform {
  MeshTransform() = default;
  ~MeshTransform() = default;

  void initWithVertexCount(int vertexCount, MeshVertex* vertices, int faceCount, MeshFace* faces);
  MeshFace& faceAtIndex(int faceIndex);
  MeshVertex* vertexAtIndex(int vertexIndex);
  int faceCount() const { return static_cast<int>(_faces.size()); }
  int vertexCount() const { return static_cast<int>(_vertices.size()); }
  // Every working vertex back to its rest copy.
  void restVertex();

  int rows = 0;
  int cols = 0;
  std::vector<MeshFace> _faces;
  std::vector<MeshVertex> _vertices;
  std::vector<MeshVertex> _vertices_org;
};

struct MutableMeshTransform : MeshTransform {
  void addFace(MeshFace& face) { _faces.push_back(face); }
  void addVertex(MeshVertex& vertex) { _vertices.push_back(vertex); }
  void addVertex_org(MeshVertex& vertex) { _vertices_org.push_back(vertex); }
};

}  // namespace QVMakeUpLab
