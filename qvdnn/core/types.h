#ifndef QVDNN_CORE_TYPES_H_
#define QVDNN_CORE_TYPES_H_

#include <cstdint>
#include <string>

namespace qvd {

typedef int64_t index_t;

enum DataType : int32_t {
  DT_INVALID = 0,
  DT_FLOAT = 1,
  DT_UINT8 = 2,
  DT_HALF = 3,
  DT_INT32 = 4,
};
constexpr DataType DataType_DT_INVALID = DT_INVALID;

enum DeviceType : int32_t {
  CPU = 1,
  GPU = 2,
};

enum MemoryType : int32_t {
  CPU_BUFFER = 0,
  GPU_BUFFER = 1,
  GPU_IMAGE = 2,
};

// Memory order of 4-D data. Client tensors and model inputs/outputs use only
// NONE, NHWC, NCHW and OIHW; AUTO lets the net adapter choose.
enum DataOrder : int32_t {
  NONE = 0,
  NHWC = 1,
  NCHW = 2,
  HWOI = 100,
  OIHW = 101,
  HWIO = 102,
  OHWI = 103,
  AUTO = 1000,
};

std::string data_type_name(DataType dt);
std::string device_type_name(DeviceType type);
std::string memory_type_name(MemoryType type);
std::string data_order_name(int32_t order);
int32_t data_type_size(DataType dt);
bool is_memcpy_type(DataType dt);

template <typename T>
struct DataTypeOf;
template <>
struct DataTypeOf<float> { static constexpr DataType value = DT_FLOAT; };
template <>
struct DataTypeOf<uint8_t> { static constexpr DataType value = DT_UINT8; };
template <>
struct DataTypeOf<int32_t> { static constexpr DataType value = DT_INT32; };

}  // namespace qvd

#endif  // QVDNN_CORE_TYPES_H_
