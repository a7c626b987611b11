// The GL vertex data of a warp grid: five floats a vertex (clip x, y, z and
// the texture coordinate) and six 16-bit indices a cell, in a vertex buffer
// of the format "vVertex:3f,vTexCoord0:2f".
#pragma once

#include "editsdk/makeuplab/MeshTransform.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

class MeshBuffer {
 public:
  MeshBuffer();
  ~MeshBuffer();
  MeshBuffer(const MeshBuffer&) = delete;
  MeshBuffer& operator=(const MeshBuffer&) = delete;

  // Loads the mesh's vertices; the indices are built on the first fill and
  // again whenever the mesh has another number of cells.
  void fillWithMeshTransform(MeshTransform* mesh);
  vertex_buffer_t* GetMeshBuffer() { return m_pVertexBuffer; }
  int indexCount() const { return m_indexCount; }

  // The smallest power of two above n (1 for 0).
  static long nextPoTForSize(int n);

 private:
  int m_indexCount = 0;
  vertex_buffer_t* m_pVertexBuffer = nullptr;
  unsigned short* m_pIndices = nullptr;
  int m_indexedFaces = -1;  // the cell count m_pIndices describes
};

}  // namespace QVMakeUpLab
