// The element-wise half of one LSTM cell step, shared by the LSTM operators.
#pragma once

#include <cstdint>

#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {

// Gates are 4 * cell_count values (input, forget, cell, output parts);
// prev_cell may be null (a zero state); scales, three values, are read only
// when given and use_scales is non-zero; weights are three rows of
// cell_count peephole values, `weight_stride` apart. The new state may
// overwrite prev_cell in place.
void lstm_nonlinear_kernel(const OpContext* context, const float* gates, const float* prev_cell,
                           const float* scales, const float* weights, int use_scales, int64_t weight_stride,
                           int64_t cell_count, float* cell_out, float* output);

}  // namespace ops
}  // namespace qvd
