#ifndef QVDNN_FUZZ_FUZZ_OPS_H_
#define QVDNN_FUZZ_FUZZ_OPS_H_

#include <vector>

#include "qvdnn/testing/test_ops.h"

namespace qvd {
namespace fuzz {

// The test operators, with "Scale" wanting NHWC so that models with data
// orders get transposes inserted.
inline void register_fuzz_ops(OpRegistry* registry) {
  testing::register_test_ops(registry);
  registry->register_traits(OpTraitsBuilder("Scale").set_input_order_selector([](OpTraitsContext* c) {
    std::vector<DataOrder> orders(c->operator_def()->input.size(), NONE);
    if (!orders.empty()) orders[0] = NHWC;
    return orders;
  }));
}

}  // namespace fuzz
}  // namespace qvd

#endif  // QVDNN_FUZZ_FUZZ_OPS_H_
