#ifndef QVDNN_CORE_NET_DEF_WRITER_H_
#define QVDNN_CORE_NET_DEF_WRITER_H_

#include <cstdint>
#include <vector>

#include "qvdnn/core/net_def.h"

namespace qvd {

// Writes a model in the engine's file format ("fb"). The engine itself only
// reads models; the model converter and the tests write them.
std::vector<uint8_t> write_net_def(const NetDef& net_def);

}  // namespace qvd

#endif  // QVDNN_CORE_NET_DEF_WRITER_H_
