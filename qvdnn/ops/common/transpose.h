#ifndef QVDNN_OPS_COMMON_TRANSPOSE_H_
#define QVDNN_OPS_COMMON_TRANSPOSE_H_

#include <cstdint>
#include <vector>

#include "qvdnn/core/types.h"
#include "qvdnn/library/status.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {

// Writes `input` permuted so that output dimension i is input dimension
// dst_dims[i]. 2-D (order 1, 0) and 4-D only.
Status transpose_data(ThreadPool* thread_pool, const float* input,
                      const std::vector<int64_t>& input_shape, const std::vector<int>& dst_dims,
                      float* output);
Status transpose_data(ThreadPool* thread_pool, const int32_t* input,
                      const std::vector<int64_t>& input_shape, const std::vector<int>& dst_dims,
                      int32_t* output);

// Copies the elements of `shape` (`bytes` each) from `input` to `output`.
// Dimensions of 1 aside, the last two are taken as each plane's rows and
// columns: thread t copies the t-th share of every plane's rows, the share
// the layers give it, so it reads and writes lines in its own cache. 64 KB
// or less is copied on the caller.
void copy_planes(ThreadPool* thread_pool, const void* input, const std::vector<int64_t>& shape, size_t bytes,
                 void* output);

}  // namespace qvd

#endif  // QVDNN_OPS_COMMON_TRANSPOSE_H_
