#ifndef QVDNN_CORE_REGISTRY_H_
#define QVDNN_CORE_REGISTRY_H_

#include "qvdnn/core/operator.h"

namespace qvd {

// The registry of one engine: calls the register function of every operator
// file in a fixed order. Nothing registers at program start.
class DefaultOpRegistry : public OpRegistry {
 public:
  DefaultOpRegistry();
  ~DefaultOpRegistry() override;
};

}  // namespace qvd

#endif  // QVDNN_CORE_REGISTRY_H_
