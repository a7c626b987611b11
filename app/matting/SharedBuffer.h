#pragma once
// Heap arrays handed between the matting steps; released with array delete.
#include <cstdint>
#include <memory>

namespace qvdm {

using ByteBuffer = std::shared_ptr<uint8_t[]>;
using FloatBuffer = std::shared_ptr<float[]>;

}  // namespace qvdm
