/*
 * Reorders a shape by a list of source dimensions, aborting through CHECK if the lengths differ or
 * an entry is out of range.
 */
#ifndef QVDNN_UTILS_MATH_H_
#define QVDNN_UTILS_MATH_H_

#include <cstdint>
#include <vector>

#include "qvdnn/utils/logging.h"

namespace qvd {

// Element i of the result is shape[dst_dims[i]].
template <typename T>
std::vector<T> transpose_shape(const std::vector<T>& shape, const std::vector<int>& dst_dims) {
  const size_t shape_dims = shape.size();
  CHECK(shape_dims == dst_dims.size());
  std::vector<T> out(shape_dims);
  for (size_t i = 0; i < shape_dims; ++i) {
    CHECK(dst_dims[i] >= 0 && static_cast<size_t>(dst_dims[i]) < shape_dims,
          "transpose dim out of range: ", dst_dims[i]);
    // Shape {2, 3, 5} with dst_dims {2, 0, 1} gives {5, 2, 3}.
    out[i] = shape[static_cast<size_t>(dst_dims[i])];
  }
  return out;
}

}  // namespace qvd

#endif  // QVDNN_UTILS_MATH_H_
