/*
 * Serializes a NetDef into FlatBuffers bytes, the reverse of unpack_net_def. write_net_def passes
 * one builder through the helpers, each of which writes a record's children and returns the offset
 * of the finished table. Those offsets are gathered into vectors, the vectors into the root, and
 * the result is copied out. The builder is shared state, so changing the order of the calls
 * changes the bytes of the model.
 */
#include "qvdnn/core/net_def_writer.h"

#include "flatbuffers/flatbuffers.h"
#include "qvdnn/core/model_generated.h"

namespace qvd {

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

// Every child is written before its parent, one statement each, in argument
// order: arguments of one call are evaluated in an unspecified order, and the
// bytes of a model must not depend on the compiler that wrote them.
Offset<fb::Argument> write_argument(FlatBufferBuilder* b, const Argument& a) {
  // FlatBuffers does not allow a string or vector to be started while a table is open, so these
  // are complete before CreateArgument begins the table.
  const auto name = b->CreateString(a.name);
  const auto s = b->CreateVector(a.s);
  const auto floats = b->CreateVector(a.floats);
  const auto ints = b->CreateVector(a.ints);
  return fb::CreateArgument(*b, name, a.f, a.i, s, floats, ints);
}

Offset<fb::OperatorDef> write_operator(FlatBufferBuilder* b, const OperatorDef& op) {
  std::vector<Offset<fb::Argument>> args;
  for (const auto& a : op.arg) args.push_back(write_argument(b, *a));
  std::vector<Offset<fb::OutputShape>> shapes;
  for (const auto& s : op.output_shape) {
    // The dims must exist before the shape table that points to them, so the two are written in
    // turn for each output.
    const auto dims = b->CreateVector(s->dims);
    shapes.push_back(fb::CreateOutputShape(*b, dims));
  }
  std::vector<Offset<fb::QuantizeInfo>> quant;
  for (const auto& q : op.quantize_info) {
    // This table holds only scalars and has no child to write first, so one call is enough.
    quant.push_back(fb::CreateQuantizeInfo(*b, q->scale, q->zero_point, q->min_value, q->max_value));
  }
  const auto name = b->CreateString(op.name);
  const auto type = b->CreateString(op.type);
  const auto input = b->CreateVectorOfStrings(op.input);
  const auto output = b->CreateVectorOfStrings(op.output);
  // Empty lists are written too, so they read back as empty vectors and not as absent fields.
  const auto arg = b->CreateVector(args);
  const auto output_shape = b->CreateVector(shapes);
  const auto output_type = b->CreateVector(op.output_type);
  const auto quantize_info = b->CreateVector(quant);
  const auto reserved9 = b->CreateVector(op.reserved9);
  return fb::CreateOperatorDef(*b, name, type, op.device_type, input, output, arg, output_shape,
                               output_type, quantize_info, reserved9);
}

Offset<fb::ConstTensor> write_const_tensor(FlatBufferBuilder* b, const ConstTensor& t) {
  const auto name = b->CreateString(t.name);
  const auto dims = b->CreateVector(t.dims);
  const auto reserved3 = b->CreateVector(t.reserved3);
  const auto reserved4 = b->CreateVector(t.reserved4);
  // The offset is stored unchanged. It stays valid because write_net_def also writes the weights
  // as one unchanged block.
  return fb::CreateConstTensor(*b, name, t.data_type, dims, reserved3, reserved4, t.offset,
                               t.data_size, t.quantized, t.scale, t.zero_point, t.reserved10,
                               t.reserved11, t.reserved12);
}

Offset<fb::IoTensorInfo> write_io_info(FlatBufferBuilder* b, const IoTensorInfo& info) {
  const auto name = b->CreateString(info.name);
  const auto dims = b->CreateVector(info.dims);
  return fb::CreateIoTensorInfo(*b, name, dims, info.data_type, info.data_format, info.reserved4,
                                info.reserved5);
}

}  // namespace

std::vector<uint8_t> write_net_def(const NetDef& net) {
  // Room for the weights is reserved up front, so the largest block does not force repeated
  // regrowth. The builder still grows if the records need more than the extra 1024 bytes.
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
  // A vector of tables stores offsets, so it can be written only once its tables are in the
  // buffer.
  const auto op_vector = b.CreateVector(ops);
  const auto arg_vector = b.CreateVector(args);
  const auto tensor_vector = b.CreateVector(tensors);
  const auto input_vector = b.CreateVector(inputs);
  const auto output_vector = b.CreateVector(outputs);
  const auto weights = b.CreateVector(net.weights);
  auto root = fb::CreateNetDef(b, op_vector, arg_vector, tensor_vector, input_vector, output_vector,
                               weights, net.data_type);
  // Finish adds the offset of the root table, which readers start from; the buffer pointer below
  // may be taken only after it.
  b.Finish(root);
  // The builder frees its memory on return, so the caller gets its own copy.
  return std::vector<uint8_t>(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
}

}  // namespace qvd
