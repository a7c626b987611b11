#include "qvdnn/core/net_def_writer.h"

#include "flatbuffers/flatbuffers.h"
#include "qvdnn/core/model_generated.h"

namespace qvd {

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

Offset<fb::Argument> write_argument(FlatBufferBuilder* b, const Argument& a) {
  return fb::CreateArgument(*b, b->CreateString(a.name), a.f, a.i, b->CreateVector(a.s),
                            b->CreateVector(a.floats), b->CreateVector(a.ints));
}

Offset<fb::OperatorDef> write_operator(FlatBufferBuilder* b, const OperatorDef& op) {
  std::vector<Offset<fb::Argument>> args;
  for (const auto& a : op.arg) args.push_back(write_argument(b, *a));
  std::vector<Offset<fb::OutputShape>> shapes;
  for (const auto& s : op.output_shape) shapes.push_back(fb::CreateOutputShape(*b, b->CreateVector(s->dims)));
  std::vector<Offset<fb::QuantizeInfo>> quant;
  for (const auto& q : op.quantize_info) {
    quant.push_back(fb::CreateQuantizeInfo(*b, q->scale, q->zero_point, q->min_value, q->max_value));
  }
  return fb::CreateOperatorDef(*b, b->CreateString(op.name), b->CreateString(op.type), op.device_type,
                               b->CreateVectorOfStrings(op.input), b->CreateVectorOfStrings(op.output),
                               b->CreateVector(args), b->CreateVector(shapes),
                               b->CreateVector(op.output_type), b->CreateVector(quant),
                               b->CreateVector(op.reserved9));
}

Offset<fb::ConstTensor> write_const_tensor(FlatBufferBuilder* b, const ConstTensor& t) {
  return fb::CreateConstTensor(*b, b->CreateString(t.name), t.data_type, b->CreateVector(t.dims),
                               b->CreateVector(t.reserved3), b->CreateVector(t.reserved4), t.offset,
                               t.data_size, t.quantized, t.scale, t.zero_point, t.reserved10,
                               t.reserved11, t.reserved12);
}

Offset<fb::IoTensorInfo> write_io_info(FlatBufferBuilder* b, const IoTensorInfo& info) {
  return fb::CreateIoTensorInfo(*b, b->CreateString(info.name), b->CreateVector(info.dims),
                                info.data_type, info.data_format, info.reserved4, info.reserved5);
}

}  // namespace

std::vector<uint8_t> write_net_def(const NetDef& net) {
  FlatBufferBuilder b(1024 + net.weights.size());
  std::vector<Offset<fb::OperatorDef>> ops;
  for (const auto& op : net.op) ops.push_back(write_operator(&b, *op));
  std::vector<Offset<fb::Argument>> args;
  for (const auto& a : net.arg) args.push_back(write_argument(&b, *a));
  std::vector<Offset<fb::ConstTensor>> tensors;
  for (const auto& t : net.tensors) tensors.push_back(write_const_tensor(&b, *t));
  std::vector<Offset<fb::IoTensorInfo>> inputs;
  for (const auto& i : net.input_info) inputs.push_back(write_io_info(&b, *i));
  std::vector<Offset<fb::IoTensorInfo>> outputs;
  for (const auto& o : net.output_info) outputs.push_back(write_io_info(&b, *o));
  auto root = fb::CreateNetDef(b, b.CreateVector(ops), b.CreateVector(args), b.CreateVector(tensors),
                               b.CreateVector(inputs), b.CreateVector(outputs), b.CreateVector(net.weights),
                               net.data_type);
  b.Finish(root);
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

}  // namespace qvd
