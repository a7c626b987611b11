/*
 * Decides from two environment variables whether an allocation should be refused, either for its
 * size or at random. Each variable is parsed on first use and kept in a function-local static, so
 * later changes to the environment have no effect.
 */
#include "qvdnn/core/runtime_failure_mock.h"

#include <cstdint>
#include <cstdlib>
#include <random>

#include "qvdnn/utils/logging.h"

namespace qvd {

namespace {
float failure_ratio() {
  static const float ratio = [] {
    const char* v = std::getenv("QVD_RUNTIME_FAILURE_RATIO");
    return v == nullptr ? 0.f : std::strtof(v, nullptr);
  }();
  return ratio;
}
size_t buffer_limit() {
  static const size_t limit = [] {
    const char* v = std::getenv("QVD_MAX_BUFFER_BYTES");
    // Text that is not a number parses as 0 and so means no limit.
    const long long n = v == nullptr ? 0 : std::strtoll(v, nullptr, 10);
    return n > 0 ? static_cast<size_t>(n) : SIZE_MAX;
  }();
  return limit;
}
}  // namespace

bool exceeds_buffer_limit(size_t num_bytes) {
  if (num_bytes <= buffer_limit()) return false;
  LOG(ERROR) << "A buffer of " << num_bytes << " bytes is above QVD_MAX_BUFFER_BYTES ("
             << buffer_limit() << ")";
  return true;
}

bool should_mock_runtime_failure() {
  const float ratio = failure_ratio();
  // Written as a negated comparison so that a NaN ratio also counts as off.
  if (!(ratio > 1e-6f)) return false;
  std::random_device rd("/dev/urandom");
  std::mt19937 gen(rd());
  // Scales the 32-bit draw to the range 0 to 1, so a ratio of 0.25 fails about one call in four.
  const float x = static_cast<float>(gen()) * (1.0f / 4294967296.0f);
  if (ratio <= x) return false;
  VLOG(0) << "Mock runtime failure.";
  return true;
}

}  // namespace qvd
