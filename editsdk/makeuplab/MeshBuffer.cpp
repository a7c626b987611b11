/*
 * Turns a warp grid into interleaved vertices and triangle indices ready for drawing. The vertex
 * buffer is created once in the constructor and refilled by each fillWithMeshTransform call, since
 * the warps change the coordinates, while the index array is kept as long as the cell count stays
 * the same.
 */
#include "editsdk/makeuplab/MeshBuffer.h"

#include <vector>

namespace QVMakeUpLab {

MeshBuffer::MeshBuffer() { m_pVertexBuffer = vertex_buffer_new("vVertex:3f,vTexCoord0:2f"); }

MeshBuffer::~MeshBuffer() {
  if (m_pVertexBuffer) vertex_buffer_delete(m_pVertexBuffer);
  delete[] m_pIndices;
}

// Shifts 1 by the bit length of n, so an exact power moves up as well: 4 has 29 leading zeros and
// gives 1 << 3 = 8. A negative n has none, and the remainder turns its shift of 32 into 0.
long MeshBuffer::nextPoTForSize(int n) {
  const unsigned u = static_cast<unsigned>(n);
  const int leading = u == 0 ? 32 : __builtin_clz(u);
  return 1L << ((32 - leading) % 32);
}

void MeshBuffer::fillWithMeshTransform(MeshTransform* mesh) {
  const int F = mesh->faceCount(), V = mesh->vertexCount();
  std::vector<float> data(static_cast<size_t>(V) * 5);
  for (int k = 0; k < V; ++k) {
    const MeshVertex& v = mesh->_vertices[static_cast<size_t>(k)];
    float* d = &data[static_cast<size_t>(k) * 5];
    d[0] = static_cast<float>(2.0 * v.position.x - 1);
    d[1] = static_cast<float>(2.0 * v.position.y - 1);
    d[2] = 0;
    d[3] = v.texCoord.x;
    d[4] = v.texCoord.y;
  }
  // A grid of another size needs indices of its own: the old ones would
  // name the wrong vertices or vertices past the end.
  if (!m_pIndices || m_indexedFaces != F) {
    delete[] m_pIndices;
    m_pIndices = new unsigned short[static_cast<size_t>(F) * 6 + 1];
    for (int f = 0; f < F; ++f) {
      const MeshFace& face = mesh->faceAtIndex(f);
      unsigned short* ix = &m_pIndices[static_cast<size_t>(f) * 6];
      const int order[6] = {0, 1, 2, 2, 3, 0};
      for (int i = 0; i < 6; ++i) ix[i] = static_cast<unsigned short>(face.indices[order[i]]);
    }
    m_indexedFaces = F;
  }
  // Pushing appends, so the vertices of the previous fill have to go first.
  vertex_buffer_clear(m_pVertexBuffer);
  vertex_buffer_push_back(m_pVertexBuffer, data.data(), static_cast<size_t>(V), m_pIndices,
                          static_cast<size_t>(F) * 6);
  m_indexCount = 6 * F;
}

}  // namespace QVMakeUpLab
