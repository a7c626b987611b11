// Small helpers every ARM kernel shares.
#pragma once

#include "qvdnn/core/device.h"
#include "qvdnn/core/operator.h"

namespace qvd {
namespace ops {
namespace arm {

inline ThreadPool* thread_pool(const OpContext* context) {
  return context->device()->cpu_runtime()->thread_pool();
}

inline index_t align64(index_t bytes) { return (bytes + 63) / 64 * 64; }

}  // namespace arm
}  // namespace ops
}  // namespace qvd
