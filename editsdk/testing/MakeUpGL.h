// Glue between the makeup engine's GL objects and the references, for the
// engine's, painters' and warper's tests (header only: the test programs
// link the SDK).
#pragma once

#include <string>
#include <vector>

#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/vertex-buffer.h"
#include "editsdk/testing/GLReference.h"

namespace kalmora::mutest {

inline void upload(QVMakeUpLab::GLTexture& texture, const RGBAImage& image) {
  texture.setTextureFromImageData(const_cast<unsigned char*>(image.pixels.data()), image.width, image.height);
}

inline RGBAImage readBack(const QVMakeUpLab::GLTexture& texture) {
  return gltest::readTexture(texture.getValue(), texture.getWidth(), texture.getHeight());
}

// The vertices of an engine vertex buffer of 5 or 7 floats a vertex.
inline std::vector<MeshVertex> meshVertices(const QVMakeUpLab::vertex_buffer_t* mesh) {
  const int floats = static_cast<int>(mesh->vertices->item_size / sizeof(float));
  return meshVertices(static_cast<const float*>(mesh->vertices->items), mesh->vertices->size, floats);
}

inline std::vector<uint16_t> meshIndices(const QVMakeUpLab::vertex_buffer_t* mesh) {
  const auto* ix = static_cast<const uint16_t*>(mesh->indices->items);
  return std::vector<uint16_t>(ix, ix + mesh->indices->size);
}

}  // namespace kalmora::mutest
