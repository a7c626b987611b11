/*
 * Holds the grid's cells and two copies of its vertices, a working one that the warps change and a
 * rest one that restVertex copies back. The accessors check the index before they touch a list.
 */
#include "editsdk/makeuplab/MeshTransform.h"

#include <algorithm>
#include <cstddef>

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {
constexpr const char* kSource = "MeshTransform";
}

void MeshTransform::initWithVertexCount(int vertexCount, MeshVertex* vertices, int faceCount, MeshFace* faces) {
  _vertices.clear();
  _vertices_org.clear();
  _faces.clear();
  const size_t nv = vertexCount > 0 ? static_cast<size_t>(vertexCount) : 0;
  const size_t nf = faceCount > 0 ? static_cast<size_t>(faceCount) : 0;
  _vertices.reserve(nv);
  _vertices_org.reserve(nv);
  _faces.reserve(nf);
  // Without an array the lists stay empty but reserved, so vertices can be added one at a time
  // afterwards. A negative count is taken as 0.
  if (vertices) {
    _vertices.assign(vertices, vertices + nv);
    _vertices_org.assign(vertices, vertices + nv);
  }
  if (faces) _faces.assign(faces, faces + nf);
}

// The index is compared as unsigned, so a negative one fails as well.
MeshFace& MeshTransform::faceAtIndex(int faceIndex) {
  MU_ASSERT_TEXT(static_cast<size_t>(faceIndex) < _faces.size(), kSource, "faceIndex < _faces.size()");
  return _faces[static_cast<size_t>(faceIndex)];
}

// The pointer goes into the vector and is lost once vertices are added or the grid is set up
// again.
MeshVertex* MeshTransform::vertexAtIndex(int vertexIndex) {
  MU_ASSERT_TEXT(static_cast<size_t>(vertexIndex) < _vertices.size(), kSource, "vertexIndex < _vertices.size()");
  return &_vertices[static_cast<size_t>(vertexIndex)];
}

void MeshTransform::restVertex() {
  // The copy writes over existing elements and cannot grow the list, so both must have the same
  // length.
  MU_ASSERT(_vertices_org.size() == _vertices.size(), kSource);
  std::copy(_vertices_org.begin(), _vertices_org.end(), _vertices.begin());
}

}  // namespace QVMakeUpLab
