#ifndef QVDNN_CORE_RUNTIME_FAILURE_MOCK_H_
#define QVDNN_CORE_RUNTIME_FAILURE_MOCK_H_

namespace qvd {

// True when this allocation should pretend to fail; driven by
// QVD_RUNTIME_FAILURE_RATIO (read once; off when unset or <= 1e-6).
bool should_mock_runtime_failure();

}  // namespace qvd

#endif  // QVDNN_CORE_RUNTIME_FAILURE_MOCK_H_
