#ifndef QVDNN_CORE_QUANTIZE_H_
#define QVDNN_CORE_QUANTIZE_H_

#include <cstdint>

#include "qvdnn/core/types.h"
#include "qvdnn/utils/thread_pool.h"

namespace qvd {

// Float <-> asymmetric uint8 (or int32) with a scale and a zero point, in
// blocks of 16 (4 for int32) on the pool; the tail runs on the caller.
class QuantizeHelper {
 public:
  explicit QuantizeHelper(ThreadPool* thread_pool) : thread_pool_(thread_pool) {}

  void quantize(const float* input, index_t size, float scale, int32_t zero_point, uint8_t* output);
  void dequantize(const uint8_t* input, index_t size, float scale, int32_t zero_point, float* output);
  void dequantize_int32(const int32_t* input, index_t size, float scale, int32_t zero_point,
                        float* output);

  // The same calls with the zero point before the output and the scale last.
  void quantize(const float* input, index_t size, int32_t zero_point, uint8_t* output, float scale) {
    quantize(input, size, scale, zero_point, output);
  }
  void dequantize(const uint8_t* input, index_t size, int32_t zero_point, float* output, float scale) {
    dequantize(input, size, scale, zero_point, output);
  }
  void dequantize_int32(const int32_t* input, index_t size, int32_t zero_point, float* output,
                        float scale) {
    dequantize_int32(input, size, scale, zero_point, output);
  }

 private:
  ThreadPool* thread_pool_;
};

// real = lhs_scale * rhs_scale / output_scale > 0 becomes a Q31 multiplier
// and a right shift, negative for real >= 1.
void make_fixed_point_multiplier(float lhs_scale, float rhs_scale, float output_scale,
                                 int32_t* multiplier, int32_t* right_shift);

}  // namespace qvd

#endif  // QVDNN_CORE_QUANTIZE_H_
