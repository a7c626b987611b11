#ifndef QVDNN_CORE_RUNTIME_FAILURE_MOCK_H_
#define QVDNN_CORE_RUNTIME_FAILURE_MOCK_H_

#include <cstddef>

namespace qvd {

// True when this allocation should pretend to fail; driven by
// QVD_RUNTIME_FAILURE_RATIO (read once; off when unset or <= 1e-6).
bool should_mock_runtime_failure();

// True when a buffer of `num_bytes` is above QVD_MAX_BUFFER_BYTES (read once;
// no limit when unset or not a positive number). Harnesses that run damaged
// models set it: a model whose values ask for gigabytes then fails with
// OUT_OF_RESOURCES, as on a machine without that memory, instead of taking it.
bool exceeds_buffer_limit(size_t num_bytes);

}  // namespace qvd

#endif  // QVDNN_CORE_RUNTIME_FAILURE_MOCK_H_
