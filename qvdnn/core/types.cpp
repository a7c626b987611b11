/*
 * Turns the codes for data types, devices, memory kinds and layouts into names, and data types
 * into byte sizes. The functions share no state. They differ on unknown codes: some return an
 * empty string or a placeholder, while the size lookup ends the process.
 */
#include "qvdnn/core/types.h"

#include <map>

#include "qvdnn/utils/logging.h"

namespace qvd {

std::string data_type_name(DataType dt) {
  // Built on the first call and never freed, so it can still be used while other static objects
  // are being destroyed at exit.
  static const std::map<int32_t, std::string>* names = new std::map<int32_t, std::string>{
      {DT_FLOAT, "DT_FLOAT"}, {DT_UINT8, "DT_UINT8"}, {DT_HALF, "DT_HALF"}, {DT_INT32, "DT_INT32"}};
  CHECK(dt != DataType_DT_INVALID, "Not support Invalid data type");
  auto it = names->find(dt);
  return it == names->end() ? std::string() : it->second;
}

std::string device_type_name(DeviceType type) {
  switch (type) {
    case CPU: return "CPU";
    case GPU: return "GPU";
    default: return std::string();
  }
}

std::string memory_type_name(MemoryType type) {
  switch (type) {
    case CPU_BUFFER: return "CPU_BUFFER";
    case GPU_BUFFER: return "GPU_BUFFER";
    case GPU_IMAGE: return "GPU_IMAGE";
    default: return "UNKNOWN";
  }
}

std::string data_order_name(int32_t order) {
  switch (order) {
    case NONE: return "NONE";
    case NHWC: return "NHWC";
    case NCHW: return "NCHW";
    case HWOI: return "HWOI";
    case OIHW: return "OIHW";
    case HWIO: return "HWIO";
    case AUTO: return "AUTO";
    default: return "Unknown";
  }
}

int32_t data_type_size(DataType dt) {
  switch (dt) {
    case DT_FLOAT: return 4;
    case DT_UINT8: return 1;
    case DT_HALF: return 2;
    case DT_INT32: return 4;
    // Callers multiply by the result to get offsets and lengths, so no placeholder size is
    // returned.
    default: LOG(FATAL) << "Unsupported data type: " << static_cast<int32_t>(dt);
  }
}

// DT_HALF has a size but does not count as a type to copy plainly.
bool is_memcpy_type(DataType dt) { return dt == DT_FLOAT || dt == DT_UINT8 || dt == DT_INT32; }

}  // namespace qvd
