#ifndef QVDNN_TESTING_NET_BUILDER_H_
#define QVDNN_TESTING_NET_BUILDER_H_

// Small nets for tests in a few lines:
//
//   qvd::testing::NetBuilder net;
//   net.input("x", {1, 2, 2, 3}, qvd::NHWC);
//   net.weight("w", {3}, {1.f, 2.f, 3.f});
//   net.op("AddBias", "add").inputs({"x", "w"}).output("y", {1, 3, 2, 2}).arg("order", qvd::AUTO);
//   net.output("y", {1, 3, 2, 2}, qvd::NCHW);
//   std::vector<uint8_t> model = net.build();

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qvdnn/core/net_def.h"
#include "qvdnn/core/net_def_writer.h"

namespace qvd {
namespace testing {

class OpBuilder {
 public:
  explicit OpBuilder(OperatorDef* op) : op_(op) {}

  OpBuilder& input(const std::string& name) {
    op_->input.push_back(name);
    return *this;
  }
  OpBuilder& inputs(std::initializer_list<std::string> names) {
    for (const auto& n : names) op_->input.push_back(n);
    return *this;
  }
  // An output with its planned shape; without a shape the output is not
  // planned and gets memory of its own when the operator first resizes it.
  OpBuilder& output(const std::string& name, std::vector<int64_t> shape) {
    op_->output.push_back(name);
    auto s = std::make_unique<OutputShape>();
    s->dims = std::move(shape);
    op_->output_shape.push_back(std::move(s));
    return *this;
  }
  OpBuilder& output(const std::string& name) {
    op_->output.push_back(name);
    return *this;
  }
  OpBuilder& output_type(DataType dt) {
    op_->output_type.push_back(dt);
    return *this;
  }
  OpBuilder& quantize_info(float scale, int32_t zero_point, float min_value = 0, float max_value = 0) {
    auto q = std::make_unique<QuantizeInfo>();
    *q = QuantizeInfo{scale, zero_point, min_value, max_value};
    op_->quantize_info.push_back(std::move(q));
    return *this;
  }
  OpBuilder& arg(const std::string& name, int64_t value) {
    new_arg(name)->i = value;
    return *this;
  }
  OpBuilder& arg(const std::string& name, int value) { return arg(name, static_cast<int64_t>(value)); }
  OpBuilder& arg(const std::string& name, bool value) { return arg(name, static_cast<int64_t>(value)); }
  OpBuilder& arg(const std::string& name, float value) {
    new_arg(name)->f = value;
    return *this;
  }
  OpBuilder& arg(const std::string& name, const char* value) { return arg(name, std::string(value)); }
  OpBuilder& arg(const std::string& name, const std::string& value) {
    new_arg(name)->s.assign(value.begin(), value.end());
    return *this;
  }
  OpBuilder& arg(const std::string& name, std::vector<int64_t> values) {
    new_arg(name)->ints = std::move(values);
    return *this;
  }
  OpBuilder& arg(const std::string& name, std::vector<float> values) {
    new_arg(name)->floats = std::move(values);
    return *this;
  }
  OperatorDef* def() { return op_; }

 private:
  Argument* new_arg(const std::string& name) {
    auto a = std::make_unique<Argument>();
    a->name = name;
    op_->arg.push_back(std::move(a));
    return op_->arg.back().get();
  }
  OperatorDef* op_;
};

class NetBuilder {
 public:
  NetBuilder& input(const std::string& name, std::vector<int64_t> dims, DataOrder format = NONE,
                    DataType dt = DT_FLOAT) {
    net_.input_info.push_back(io(name, std::move(dims), format, dt));
    return *this;
  }
  NetBuilder& output(const std::string& name, std::vector<int64_t> dims, DataOrder format = NONE,
                     DataType dt = DT_FLOAT) {
    net_.output_info.push_back(io(name, std::move(dims), format, dt));
    return *this;
  }
  // A float weight; its bytes are appended to the weight block.
  NetBuilder& weight(const std::string& name, std::vector<int64_t> dims, const std::vector<float>& values) {
    return weight_bytes(name, DT_FLOAT, std::move(dims), values.data(), values.size() * sizeof(float));
  }
  NetBuilder& weight_int32(const std::string& name, std::vector<int64_t> dims,
                           const std::vector<int32_t>& values) {
    return weight_bytes(name, DT_INT32, std::move(dims), values.data(), values.size() * sizeof(int32_t));
  }
  // Raw stored bytes of any type; returns the tensor record for further fields
  // (quantized, scale, zero point, or a deliberately wrong data_size).
  ConstTensor* weight_record(const std::string& name, DataType dt, std::vector<int64_t> dims,
                             const void* bytes, size_t nbytes) {
    weight_bytes(name, dt, std::move(dims), bytes, nbytes);
    return net_.tensors.back().get();
  }
  NetBuilder& weight_bytes(const std::string& name, DataType dt, std::vector<int64_t> dims,
                           const void* bytes, size_t nbytes) {
    // Keep every window 4-byte aligned, as float reads want.
    while (net_.weights.size() % 4 != 0) net_.weights.push_back(0);
    auto t = std::make_unique<ConstTensor>();
    t->name = name;
    t->data_type = dt;
    t->dims = std::move(dims);
    t->offset = static_cast<int64_t>(net_.weights.size());
    int64_t n = 1;
    for (int64_t d : t->dims) n *= d;
    t->data_size = n;
    const auto* p = static_cast<const uint8_t*>(bytes);
    net_.weights.insert(net_.weights.end(), p, p + nbytes);
    net_.tensors.push_back(std::move(t));
    return *this;
  }
  OpBuilder op(const std::string& type, const std::string& name) {
    auto op = std::make_unique<OperatorDef>();
    op->type = type;
    op->name = name;
    net_.op.push_back(std::move(op));
    return OpBuilder(net_.op.back().get());
  }
  NetBuilder& net_arg(const std::string& name, int64_t value) {
    auto a = std::make_unique<Argument>();
    a->name = name;
    a->i = value;
    net_.arg.push_back(std::move(a));
    return *this;
  }
  NetDef& net_def() { return net_; }
  std::vector<uint8_t> build() const { return write_net_def(net_); }

 private:
  static std::unique_ptr<IoTensorInfo> io(const std::string& name, std::vector<int64_t> dims,
                                          DataOrder format, DataType dt) {
    auto info = std::make_unique<IoTensorInfo>();
    info->name = name;
    info->dims = std::move(dims);
    info->data_format = format;
    info->data_type = dt;
    return info;
  }
  NetDef net_;
};

// A net without operators: its output is its input (16 input bytes, 8 weight
// bytes). It needs no operator file, so it runs through the public entry with
// the default registry.
inline NetBuilder passthrough_net() {
  NetBuilder net;
  net.input("x", {1, 2, 2, 1}, NONE);
  net.weight("w", {2}, {1.f, 2.f});
  net.output("x", {1, 2, 2, 1}, NONE);
  return net;
}

}  // namespace testing
}  // namespace qvd

#endif  // QVDNN_TESTING_NET_BUILDER_H_
