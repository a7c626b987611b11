/*
 * Turns a serialized FlatBuffers model into records that own their data, with one check before
 * that step and one after it. verify_model_buffer looks at the raw bytes and has to pass first,
 * because get_root_net_def and unpack_net_def follow the offsets in the buffer without testing
 * them. verify_net_def then works on the unpacked records and walks the operators in list order,
 * keeping a set of the tensor names known so far. The copy operations of OperatorDef are here too,
 * since its child records are held by unique pointers.
 */
#include "qvdnn/core/net_def.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <type_traits>

#include "flatbuffers/flatbuffers.h"
#include "qvdnn/core/model_generated.h"
#include "qvdnn/core/tensor.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

// The members are default-initialised first, so the assignment starts from empty lists.
OperatorDef::OperatorDef(const OperatorDef& other) { *this = other; }

OperatorDef& OperatorDef::operator=(const OperatorDef& other) {
  // Without this test, self-assignment would clear arg and then loop over the list it had just
  // emptied, losing the children.
  if (this == &other) return *this;
  name = other.name;
  type = other.type;
  device_type = other.device_type;
  input = other.input;
  output = other.output;
  arg.clear();
  // A vector of unique pointers cannot be copied, so each record is cloned. The source pointer is
  // dereferenced untested: lists must not hold null entries.
  for (const auto& a : other.arg) arg.push_back(std::make_unique<Argument>(*a));
  output_shape.clear();
  for (const auto& s : other.output_shape) output_shape.push_back(std::make_unique<OutputShape>(*s));
  output_type = other.output_type;
  quantize_info.clear();
  for (const auto& q : other.quantize_info) quantize_info.push_back(std::make_unique<QuantizeInfo>(*q));
  reserved9 = other.reserved9;
  return *this;
}

namespace {

// Copies a FlatBuffers vector into a std::vector, converting the element type where the two
// differ. Existing elements of the destination are overwritten, not appended to.
template <typename T, typename F>
void copy_vector(const flatbuffers::Vector<F>* src, std::vector<T>* dst) {
  // A vector field left out of the file reads as null. The destination then keeps what it held,
  // which is nothing for a fresh record.
  if (src == nullptr) return;
  dst->resize(src->size());
  // Bytes (the weights, megabytes of them) as one copy: element by element,
  // the instrumented builds take seconds to load a model.
  if constexpr (std::is_same_v<T, F> && sizeof(T) == 1) {
    // An empty std::vector may return a null data pointer, and memcpy must not be given one even
    // for zero bytes.
    if (src->size() > 0) std::memcpy(dst->data(), src->data(), src->size());
    return;
  }
  for (flatbuffers::uoffset_t i = 0; i < src->size(); ++i) (*dst)[i] = static_cast<T>(src->Get(i));
}

void copy_strings(const flatbuffers::Vector<flatbuffers::Offset<flatbuffers::String>>* src,
                  std::vector<std::string>* dst) {
  if (src == nullptr) return;
  dst->resize(src->size());
  for (flatbuffers::uoffset_t i = 0; i < src->size(); ++i) (*dst)[i] = src->Get(i)->str();
}

// Builds one new record per table and lets the fill callback copy the fields, so the same loop
// serves every record type. File order is kept, which matters for operators because verify_net_def
// expects producers before their readers.
template <typename T, typename F, typename Fill>
void copy_tables(const flatbuffers::Vector<flatbuffers::Offset<F>>* src,
                 std::vector<std::unique_ptr<T>>* dst, Fill fill) {
  if (src == nullptr) return;
  dst->resize(src->size());
  for (flatbuffers::uoffset_t i = 0; i < src->size(); ++i) {
    auto rec = std::make_unique<T>();
    fill(src->Get(i), rec.get());
    (*dst)[i] = std::move(rec);
  }
}

void unpack_argument(const fb::Argument* src, Argument* dst) {
  // An absent string reads as null; the name then stays empty instead of being read through a null
  // pointer.
  if (src->name()) dst->name = src->name()->str();
  dst->f = src->f();
  dst->i = src->i();
  copy_vector(src->s(), &dst->s);
  copy_vector(src->floats(), &dst->floats);
  copy_vector(src->ints(), &dst->ints);
}

void unpack_output_shape(const fb::OutputShape* src, OutputShape* dst) {
  copy_vector(src->dims(), &dst->dims);
}

void unpack_quantize_info(const fb::QuantizeInfo* src, QuantizeInfo* dst) {
  dst->scale = src->scale();
  dst->zero_point = src->zero_point();
  dst->min_value = src->min_value();
  dst->max_value = src->max_value();
}

void unpack_operator(const fb::OperatorDef* src, OperatorDef* dst) {
  if (src->name()) dst->name = src->name()->str();
  if (src->type()) dst->type = src->type()->str();
  dst->device_type = src->device_type();
  copy_strings(src->input(), &dst->input);
  copy_strings(src->output(), &dst->output);
  copy_tables(src->arg(), &dst->arg, unpack_argument);
  copy_tables(src->output_shape(), &dst->output_shape, unpack_output_shape);
  copy_vector(src->output_type(), &dst->output_type);
  copy_tables(src->quantize_info(), &dst->quantize_info, unpack_quantize_info);
  copy_vector(src->reserved9(), &dst->reserved9);
}

// offset counts bytes into the model's weights, while data_size counts elements, as the
// comparisons in verify_net_def show. Neither is tested here.
void unpack_const_tensor(const fb::ConstTensor* src, ConstTensor* dst) {
  if (src->name()) dst->name = src->name()->str();
  dst->data_type = src->data_type();
  copy_vector(src->dims(), &dst->dims);
  copy_vector(src->reserved3(), &dst->reserved3);
  copy_vector(src->reserved4(), &dst->reserved4);
  dst->offset = src->offset();
  dst->data_size = src->data_size();
  dst->quantized = src->quantized();
  dst->scale = src->scale();
  dst->zero_point = src->zero_point();
  dst->reserved10 = src->reserved10();
  dst->reserved11 = src->reserved11();
  dst->reserved12 = src->reserved12();
}

void unpack_io_info(const fb::IoTensorInfo* src, IoTensorInfo* dst) {
  if (src->name()) dst->name = src->name()->str();
  copy_vector(src->dims(), &dst->dims);
  dst->data_type = src->data_type();
  dst->data_format = src->data_format();
  dst->reserved4 = src->reserved4();
  dst->reserved5 = src->reserved5();
}

}  // namespace

// Returns a pointer into model_data, not a copy, so the buffer must stay alive while the root is
// in use. Nothing is checked here; run verify_model_buffer first.
const fb::NetDef* get_root_net_def(const void* model_data) { return fb::GetNetDef(model_data); }

// Copies everything, weights included, so the target does not refer to the model buffer
// afterwards. Pass a fresh target: a list absent from the file leaves the target's own list as it
// was.
void unpack_net_def(const fb::NetDef* root, NetDef* target) {
  copy_tables(root->op(), &target->op, unpack_operator);
  copy_tables(root->arg(), &target->arg, unpack_argument);
  copy_tables(root->tensors(), &target->tensors, unpack_const_tensor);
  copy_tables(root->input_info(), &target->input_info, unpack_io_info);
  copy_tables(root->output_info(), &target->output_info, unpack_io_info);
  copy_vector(root->weights(), &target->weights);
  target->data_type = root->data_type();
}

namespace {

// The verifier aligns vectors to their 4-byte length only; vectors of 8-byte
// values must also be 8-aligned before they are read (writers leave empty
// ones unaligned, which is harmless).
template <typename T>
bool aligned8(const flatbuffers::Vector<T>* v) {
  // The test is on the address in memory, not the position in the file. Data at an address that
  // leaves 4 when divided by 8 fails, so a buffer loaded at such an address can be refused even if
  // its file offsets are multiples of 8.
  return v == nullptr || v->size() == 0 || reinterpret_cast<uintptr_t>(v->data()) % 8 == 0;
}

// An absent list passes, and the walk stops at the first table that fails.
template <typename T, typename F>
bool all_of_tables(const flatbuffers::Vector<flatbuffers::Offset<T>>* v, F ok) {
  if (v == nullptr) return true;
  for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {
    if (!ok(v->Get(i))) return false;
  }
  return true;
}

// Of an argument's vectors, ints is the one with 8-byte elements; s holds bytes and floats holds
// 4-byte values.
bool argument_aligned(const fb::Argument* a) { return aligned8(a->ints()); }

// Visits the lists that hold 64-bit values, going down into operators for their arguments and
// output shapes. A new 64-bit vector in the schema needs a test here as well.
bool wide_vectors_aligned(const fb::NetDef* net) {
  return all_of_tables(net->arg(), argument_aligned) &&
         all_of_tables(net->op(),
                       [](const fb::OperatorDef* op) {
                         return all_of_tables(op->arg(), argument_aligned) &&
                                all_of_tables(op->output_shape(),
                                              [](const fb::OutputShape* s) { return aligned8(s->dims()); });
                       }) &&
         all_of_tables(net->tensors(), [](const fb::ConstTensor* t) { return aligned8(t->dims()); }) &&
         all_of_tables(net->input_info(), [](const fb::IoTensorInfo* i) { return aligned8(i->dims()); }) &&
         all_of_tables(net->output_info(), [](const fb::IoTensorInfo* i) { return aligned8(i->dims()); });
}

}  // namespace

Status verify_model_buffer(const void* model_data, size_t model_size) {
  // A buffer shorter than one offset cannot even hold the position of the root table.
  if (model_data == nullptr || model_size < sizeof(flatbuffers::uoffset_t)) {
    LOG(ERROR) << "Model buffer is empty or too short: " << model_size << " bytes";
    return Status::INVALID_ARGS;
  }
  // The two limits bound the work spent on deeply nested tables or on a huge number of them; a
  // model beyond either is refused.
  flatbuffers::Verifier verifier(static_cast<const uint8_t*>(model_data), model_size,
                                 /*max_depth=*/64, /*max_tables=*/10000000);
  // The order matters: the alignment walk follows offsets inside the buffer, so it may run only
  // after the verifier has accepted the structure.
  if (!fb::VerifyNetDefBuffer(verifier) || !wide_vectors_aligned(fb::GetNetDef(model_data))) {
    LOG(ERROR) << "Model buffer is not a well-formed model (" << model_size << " bytes)";
    return Status::INVALID_ARGS;
  }
  return Status::SUCCESS;
}

namespace {

// No tensor of a phone model comes near this; beyond it a model is corrupt.
constexpr int64_t kMaxDeclaredBytes = int64_t{1} << 31;

// Takes 64 bits so that an argument value is tested before it is narrowed. 4294967297, for
// example, would turn into 1 if cut to 32 bits first.
bool valid_data_type(int64_t dt) { return dt >= DT_FLOAT && dt <= DT_INT32; }

bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Logs the reason and hands back the status, so a failed check can be a single return statement.
Status invalid(const std::string& why) {
  LOG(ERROR) << "Invalid model: " << why;
  return Status::INVALID_ARGS;
}

}  // namespace

Status verify_net_def(const NetDef& net) {
  // Names that may be read at the current point of the walk: weights first, then inputs, then the
  // outputs of the operators already passed.
  std::set<std::string> known;
  std::set<std::string> net_args;
  for (const auto& a : net.arg) {
    if (!net_args.insert(a->name).second) return invalid("duplicated net argument " + a->name);
    if (a->name == "quantize_flag" && !fits_int32(a->i)) return invalid("quantize_flag out of range");
  }
  // Running total of the memory the model asks for: the weight bytes, then the inputs, then the
  // declared operator outputs.
  int64_t declared_bytes = static_cast<int64_t>(net.weights.size());
  const int64_t weights_size = static_cast<int64_t>(net.weights.size());
  for (const auto& t : net.tensors) {
    if (!valid_data_type(t->data_type)) {
      return invalid(make_string("tensor ", t->name, " has data type ", t->data_type));
    }
    const int64_t n = checked_element_count(t->dims);
    // data_size is compared with the element count, whatever the element type: dims of 2 and 3
    // need a data_size of 6, not 24 for floats. A negative count means the dims were refused.
    if (n < 0 || n != t->data_size) {
      return invalid(make_string("tensor ", t->name, " has dims ", t->dims, " but data_size ",
                                 t->data_size));
    }
    const int64_t bytes = n * data_type_size(static_cast<DataType>(t->data_type));
    // Subtracting avoids an overflow that offset + bytes could cause, and the earlier tests keep
    // the difference from going negative. With 100 weight bytes, offset 90 and 20 bytes fail
    // because 20 > 10. An offset equal to the weight size passes only with zero bytes.
    if (t->offset < 0 || t->offset > weights_size || bytes > weights_size - t->offset) {
      return invalid(make_string("tensor ", t->name, " window (", t->offset, " + ", bytes,
                                 ") lies outside the ", weights_size, " weight bytes"));
    }
    // The kernels read weights as their element type in place.
    if (t->offset % data_type_size(static_cast<DataType>(t->data_type)) != 0) {
      return invalid(make_string("tensor ", t->name, " starts at byte ", t->offset, ", not on its ",
                                 data_type_size(static_cast<DataType>(t->data_type)), "-byte elements"));
    }
    // Bytes are read as value - zero point: a zero point no byte can hold is
    // no quantisation (and one near INT32_MIN overflows the difference).
    if (t->data_type == DT_UINT8 && (t->zero_point < 0 || t->zero_point > 255)) {
      return invalid(make_string("tensor ", t->name, " of bytes has zero point ", t->zero_point));
    }
    if (!known.insert(t->name).second) return invalid("tensor name used twice: " + t->name);
  }
  for (const auto& info : net.input_info) {
    // Narrower than valid_data_type: inputs may be float, byte or 32-bit integer only.
    if (info->data_type != DT_FLOAT && info->data_type != DT_UINT8 && info->data_type != DT_INT32) {
      return invalid(make_string("input ", info->name, " has data type ", info->data_type));
    }
    const int64_t n = checked_element_count(info->dims);
    if (n < 0) return invalid(make_string("input ", info->name, " has dims ", info->dims));
    declared_bytes += n * data_type_size(static_cast<DataType>(info->data_type));
    // A known name that is not a weight must come from an earlier input entry, so it is accepted.
    // A weight's name falls through to the insert below and fails there. The bytes of both entries
    // have been counted by then.
    if (known.count(info->name) && !std::any_of(net.tensors.begin(), net.tensors.end(),
                                                [&](const auto& t) { return t->name == info->name; })) {
      continue;  // an input declared twice: the later entry wins
    }
    if (!known.insert(info->name).second) return invalid("input is also a weight: " + info->name);
  }
  if (declared_bytes > kMaxDeclaredBytes) {
    return invalid(make_string("tensors need more than ", kMaxDeclaredBytes, " bytes"));
  }
  for (const auto& op : net.op) {
    const size_t outputs = op->output.size();
    // An empty list means nothing was declared. Otherwise entry i belongs to output i, so two
    // outputs with one type are refused.
    if (!op->output_type.empty() && op->output_type.size() != outputs) {
      return invalid("operator " + op->name + " has output types for some outputs only");
    }
    if (!op->quantize_info.empty() && op->quantize_info.size() != outputs) {
      return invalid("operator " + op->name + " has quantize info for some outputs only");
    }
    if (!op->output_shape.empty() && op->output_shape.size() != outputs) {
      return invalid("operator " + op->name + " has output shapes for some outputs only");
    }
    // Tensors never hold half floats; only weights may be stored that way.
    for (int32_t dt : op->output_type) {
      if (!valid_data_type(dt) || dt == DT_HALF) {
        return invalid(make_string("operator ", op->name, " output type ", dt));
      }
    }
    std::set<std::string> op_args;
    for (const auto& a : op->arg) {
      op_args.insert(a->name);
      if (a->name == "T" && !valid_data_type(a->i)) {
        return invalid(make_string("operator ", op->name, " has T = ", a->i));
      }
      // Operators read their integer arguments as 32-bit values, and the
      // accessor stops the program on one that does not fit.
      if (!fits_int32(a->i)) return invalid(make_string("operator ", op->name, " has ", a->name, " = ", a->i));
      // List values are stored as 64-bit too, so they get the same range test as the single
      // integer.
      for (int64_t v : a->ints) {
        if (!fits_int32(v)) return invalid(make_string("operator ", op->name, " has ", a->name, " holding ", v));
      }
    }
    for (const std::string& in : op->input) {
      // Outputs join the set only further down, so an operator cannot read its own output, and one
      // listed ahead of its producer fails. Passing this loop means the list can run from front to
      // back.
      if (!known.count(in)) {
        return invalid("operator " + op->name + " reads " + in + ", which nothing produced before it");
      }
    }
    for (size_t i = 0; i < op->output_shape.size(); ++i) {
      const int64_t n = checked_element_count(op->output_shape[i]->dims);
      if (n < 0) {
        return invalid(make_string("operator ", op->name, " output shape ", op->output_shape[i]->dims));
      }
      // Counts 4 bytes per element whatever the output type, so byte outputs are overestimated. A
      // shape of 1, 224, 224, 3 has 150528 elements and adds 602112 bytes.
      declared_bytes += n * 4;
    }
    for (const std::string& out : op->output) {
      // Gives each tensor name a single source: an output may not reuse the name of a weight, an
      // input, an earlier output or another output of the same operator.
      if (!known.insert(out).second) return invalid("operator " + op->name + " rewrites tensor " + out);
    }
    // Tested after each operator, so the walk ends at the first one that takes the total over the
    // limit.
    if (declared_bytes > kMaxDeclaredBytes) {
      return invalid(make_string("tensors need more than ", kMaxDeclaredBytes, " bytes"));
    }
  }
  return Status::SUCCESS;
}

}  // namespace qvd
