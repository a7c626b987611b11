/*
 * Expands one operator list twice, first to declare the register functions and then to call each
 * on the registry being constructed.
 */
#include "qvdnn/core/registry.h"

namespace qvd {
namespace ops {
#define QVD_OP_TYPE(file, type) void register_##file(OpRegistry* op_registry);
#include "qvdnn/core/op_types.def"
#undef QVD_OP_TYPE
}  // namespace ops

DefaultOpRegistry::DefaultOpRegistry() {
#define QVD_OP_TYPE(file, type) ops::register_##file(this);
#include "qvdnn/core/op_types.def"
#undef QVD_OP_TYPE
}

DefaultOpRegistry::~DefaultOpRegistry() = default;

}  // namespace qvd
