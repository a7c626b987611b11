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

}  // namespace qvd

#endif  // QVDNN_OPS_COMMON_TRANSPOSE_H_
