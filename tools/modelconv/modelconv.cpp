/*
 * Turns a parsed TensorFlow.js graph into the bytes of an engine model, or reports why it cannot.
 * Converter::run indexes the nodes and counts their readers, orders the nodes the outputs depend
 * on, converts each into engine operators plus a Value for later nodes, then settles the outputs
 * and serialises the net. Shapes in values_ stay in TensorFlow's NHWC order, while rank-4 shapes
 * written to net_ are NCHW. The reader counts decide whether a bias or activation may be folded
 * into the convolution before it. Unsupported input throws through fail, which convert_model turns
 * into false and a message.
 */
#include "tools/modelconv/modelconv.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "qvdnn/core/net_def.h"
#include "qvdnn/core/net_def_writer.h"

namespace modelconv {

namespace {

using Shape = std::vector<int64_t>;

// Leaves the conversion from however deep it is; convert_model catches the exception and hands the
// message to its caller.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The engine counts a tensor's elements in 32 bits.
constexpr int64_t kMaxElements = (int64_t{1} << 31) - 1;
// Window arguments (strides, dilations, paddings) of any real network are far
// below this; larger ones would only overflow the size arithmetic.
constexpr int64_t kMaxWindowArg = int64_t{1} << 16;

// Element count, saturating at kMaxElements + 1 (negative dimensions give -1),
// so that comparing counts of hostile shapes never overflows.
int64_t count_of(const Shape& s) {
  int64_t n = 1;
  for (int64_t d : s) {
    if (d < 0) return -1;
    // Dividing first keeps the product from overflowing. For {65536, 65536} the limit is 2^31 /
    // 65536 = 32768, the running count of 65536 exceeds it, and the result saturates at 2^31.
    if (d != 0 && n > (kMaxElements + 1) / d) return kMaxElements + 1;
    n *= d;
  }
  return std::min(n, kMaxElements + 1);
}

std::string shape_text(const Shape& s) {
  std::string t = "[";
  for (size_t i = 0; i < s.size(); ++i) t += (i ? ", " : "") + std::to_string(s[i]);
  return t + "]";
}

// {1, 256, 192, 3} becomes {1, 3, 256, 192}. Shapes of another rank have no image layout to swap
// and pass through unchanged.
Shape to_nchw(const Shape& s) { return s.size() == 4 ? Shape{s[0], s[3], s[1], s[2]} : s; }

// Engine argument codes.
constexpr int kSame = 1, kValid = 0;
constexpr int kSum = 0, kSub = 1, kMul = 2, kDiv = 3, kMin = 4, kMax = 5, kSquaredDiff = 8;

// What a converted node left behind for its readers. Either konst is set and tensor stays empty,
// or tensor names an engine tensor; code that uses tensor has to rule out the constant first.
struct Value {
  Shape shape;                       // TF shape (NHWC for rank 4)
  // Points into the model's weights, so the model must outlive the converter.
  const TfTensor* konst = nullptr;   // set for constants
  std::string tensor;                // engine tensor name
  // The operator is owned through a unique_ptr in net_.op, so this pointer stays valid while that
  // vector grows.
  qvd::OperatorDef* fusable = nullptr;  // a convolution whose bias/activation may still be fused
  bool view = false;                 // a reshape of an NCHW tensor: only usable as a graph output
  Shape base_shape;                  // the viewed tensor's TF shape
};

// Holds the state of one conversion. The maps and net_ are only ever added to, so an instance is
// good for a single run(); convert_model makes a fresh one each time.
class Converter {
 public:
  Converter(const TfModel& model, const ConvertOptions& options) : model_(model), options_(options) {}

  // The steps depend on each other: reader counts must be complete before the first node is
  // converted, because folding decisions use them, and outputs can only be settled once every
  // needed node has its Value.
  ConvertResult run() {
    for (const auto& n : model_.nodes) {
      if (nodes_.count(n.name)) fail("node " + n.name + " is defined twice");
      nodes_[n.name] = &n;
    }
    for (const auto& n : model_.nodes)
      for (const auto& in : n.inputs) ++consumers_[in];
    // Being a graph output counts as a reader. A convolution that is an output and also feeds a
    // Relu thus has two, and the Relu is not folded into it, which would replace the value the
    // output promises.
    for (const auto& o : model_.outputs) ++consumers_[o];
    // Nothing to compute: an empty graph, or one whose every node feeds another.
    if (model_.outputs.empty()) fail("the graph has no outputs");
    std::vector<const TfNode*> order = topological_order();
    for (const TfNode* n : order) convert(*n);
    // May rename tensors and, with the matting wrapper, append an operator, so it comes before the
    // operators are counted and the net is written.
    finish_outputs();
    ConvertResult result;
    result.op_count = static_cast<int>(net_.op.size());
    for (const auto& i : net_.input_info) result.inputs.push_back({i->name, i->dims});
    for (const auto& o : net_.output_info) result.outputs.push_back({o->name, o->dims});
    result.model = qvd::write_net_def(net_);
    return result;
  }

 private:
  // Depth-first walk from the outputs that lists a node after all its inputs. Nodes no output
  // depends on are left out, so an unsupported op among them does not stop the conversion. The
  // explicit stack keeps a very deep graph from exhausting the call stack.
  std::vector<const TfNode*> topological_order() {
    std::vector<const TfNode*> order;
    std::map<std::string, int> state;  // 1 visiting, 2 done
    // Each entry pairs a node with the index of the next input to look at, so the walk resumes
    // where it left off once that input is done.
    std::vector<std::pair<const TfNode*, size_t>> stack;
    for (const auto& out : model_.outputs) {
      auto it = nodes_.find(out);
      if (it == nodes_.end()) fail("output " + out + " is not a node of the graph");
      // Already listed, either as an input of an earlier output or because the same output is
      // named twice.
      if (state[out] == 2) continue;
      stack.push_back({it->second, 0});
      state[out] = 1;
      while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->inputs.size()) {
          const std::string& in = node->inputs[next++];
          auto found = nodes_.find(in);
          if (found == nodes_.end()) fail("node " + node->name + " reads " + in + ", which no node makes");
          // An input still being visited is an ancestor on the stack, so following it would loop
          // forever. One in state 2 is merely shared and is skipped.
          if (state[in] == 1) fail("the graph has a cycle through " + in);
          if (state[in] == 0) {
            state[in] = 1;
            stack.push_back({found->second, 0});
          }
          // The push above may move the stack's storage and leave node and next dangling, so the
          // loop starts over and takes them from the new top.
          continue;
        }
        state[node->name] = 2;
        order.push_back(node);
        stack.pop_back();
      }
    }
    return order;
  }

  // ---- engine emission ----

  std::string unique(const std::string& base) {
    // Tensors, weights and operators draw on one set of names. The first "conv" keeps its name,
    // the next becomes "conv_1", then "conv_2".
    std::string name = base;
    for (int k = 1; used_names_.count(name); ++k) name = base + "_" + std::to_string(k);
    used_names_.insert(name);
    return name;
  }

  // Appends the values to the shared weight buffer and describes them in a ConstTensor. Returns
  // the name actually given, which may carry a suffix, so callers must use it and not base.
  std::string add_weight(const std::string& base, const Shape& dims, const std::vector<float>& values) {
    if (count_of(dims) != static_cast<int64_t>(values.size())) fail("internal: weight " + base + " size");
    // The buffer is then filled with zeros up to a multiple of 16 so that each weight starts
    // aligned: after 12 bytes of data the next weight starts at 16.
    const std::string name = unique(base);
    while (net_.weights.size() % 16 != 0) net_.weights.push_back(0);
    auto t = std::make_unique<qvd::ConstTensor>();
    t->name = name;
    t->data_type = qvd::DT_FLOAT;
    t->dims = dims;
    // The offset is in bytes but data_size counts floats: 12 values give a data_size of 12 and
    // take 48 bytes.
    t->offset = static_cast<int64_t>(net_.weights.size());
    t->data_size = static_cast<int64_t>(values.size());
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    net_.weights.insert(net_.weights.end(), p, p + values.size() * sizeof(float));
    net_.tensors.push_back(std::move(t));
    return name;
  }

  // Appends an operator with one float output. engine_shape must already be in engine order, NCHW
  // for rank 4, since it is stored as given. The returned pointer stays valid for adding
  // arguments, and for folding later nodes into the operator.
  qvd::OperatorDef* add_op(const std::string& type, const std::string& name,
                           const std::vector<std::string>& inputs, const std::string& output,
                           const Shape& engine_shape) {
    auto op = std::make_unique<qvd::OperatorDef>();
    op->type = type;
    op->name = unique("op_" + name);
    op->input = inputs;
    op->output.push_back(output);
    auto s = std::make_unique<qvd::OutputShape>();
    s->dims = engine_shape;
    op->output_shape.push_back(std::move(s));
    op->output_type.push_back(qvd::DT_FLOAT);
    // The order tells the engine which layout the output has, so that client
    // tensors asked for as NHWC are converted.
    if (engine_shape.size() == 4) arg(op.get(), "order")->i = qvd::NCHW;
    net_.op.push_back(std::move(op));
    producer_[output] = net_.op.back().get();
    return net_.op.back().get();
  }

  // The overloads pick which field of the argument is filled. A plain int converts equally well to
  // int64_t and to float and would not compile, hence the int64_t{...} at the call sites.
  static void set_arg(qvd::OperatorDef* op, const std::string& name, int64_t v) {
    arg(op, name)->i = v;
  }
  static void set_arg(qvd::OperatorDef* op, const std::string& name, float v) { arg(op, name)->f = v; }
  static void set_arg(qvd::OperatorDef* op, const std::string& name, const std::string& v) {
    arg(op, name)->s.assign(v.begin(), v.end());
  }
  static void set_arg(qvd::OperatorDef* op, const std::string& name, const std::vector<int64_t>& v) {
    arg(op, name)->ints = v;
  }
  // Finds or creates the argument called name. An existing one is reset first, so a second set_arg
  // replaces the old value even when it fills a different field.
  static qvd::Argument* arg(qvd::OperatorDef* op, const std::string& name) {
    for (auto& a : op->arg)
      if (a->name == name) {
        *a = qvd::Argument();
        a->name = name;
        return a.get();
      }
    auto a = std::make_unique<qvd::Argument>();
    a->name = name;
    op->arg.push_back(std::move(a));
    return op->arg.back().get();
  }
  // A missing argument reads as the empty string, which the folding checks take to mean that no
  // activation has been set yet.
  static std::string string_arg(const qvd::OperatorDef* op, const std::string& name) {
    for (const auto& a : op->arg)
      if (a->name == name) return std::string(a->s.begin(), a->s.end());
    return "";
  }

  // ---- value access ----

  const Value& value(const std::string& name) {
    // The topological order converts inputs before their readers, so a miss here means that order
    // was broken, not that the graph is bad.
    auto it = values_.find(name);
    if (it == values_.end()) fail("internal: " + name + " has no value yet");
    return it->second;
  }
  // A tensor computed by the net (not a constant, not a reshaped view).
  const Value& tensor_input(const TfNode& n, size_t index) {
    if (index >= n.inputs.size()) fail(n.op + " " + n.name + " lacks input " + std::to_string(index));
    const Value& v = value(n.inputs[index]);
    // Constants have no engine tensor unless a converter calls add_weight for them, so their empty
    // tensor name must not reach an operator's input list.
    if (v.konst) fail(n.op + " " + n.name + ": input " + std::to_string(index) + " is a constant, which is not supported here");
    if (v.view) fail(n.op + " " + n.name + " reads a reshaped tensor; only graph outputs may be reshaped");
    return v;
  }
  const Value& image_input(const TfNode& n, size_t index) {
    const Value& v = tensor_input(n, index);
    if (v.shape.size() != 4) fail(n.op + " " + n.name + " needs a 4-D input");
    return v;
  }
  // For operands that must be known while converting, such as filters, sizes, paddings and axes.
  // The reference points into the model's weights.
  const TfTensor& const_input(const TfNode& n, size_t index) {
    if (index >= n.inputs.size()) fail(n.op + " " + n.name + " lacks input " + std::to_string(index));
    const Value& v = value(n.inputs[index]);
    if (!v.konst) fail(n.op + " " + n.name + ": input " + std::to_string(index) + " must be a constant");
    return *v.konst;
  }
  // Records a computed node's result under the node's name; the engine tensor may be called
  // something else. Pass fusable only when a following bias or activation may still be merged into
  // that operator.
  void set_tensor(const TfNode& n, const Shape& shape, const std::string& tensor,
                  qvd::OperatorDef* fusable = nullptr) {
    check_shape(n, shape);
    Value v;
    v.shape = shape;
    v.tensor = tensor;
    v.fusable = fusable;
    values_[n.name] = v;
  }
  // Every dimension at least 1 and the count within the engine's 32 bits.
  static void check_shape(const TfNode& n, const Shape& shape) {
    // A negative dimension makes the count -1, which the size test alone would let through; the
    // separate test for dimensions below 1 catches it.
    const int64_t count = count_of(shape);
    bool empty = false;
    for (int64_t d : shape) empty = empty || d < 1;
    if (empty || count > kMaxElements)
      fail(n.op + " " + n.name + ": shape " + shape_text(shape) + " is empty or too large");
  }
  static int64_t window_arg(const TfNode& n, int64_t v, int64_t lowest, const char* what) {
    if (v < lowest || v > kMaxWindowArg)
      fail(n.op + " " + n.name + ": " + what + " " + std::to_string(v) + " is out of range");
    return v;
  }

  // Counts reads, not distinct readers: a node that takes the same tensor twice makes two.
  bool single_consumer(const std::string& name) {
    auto it = consumers_.find(name);
    return it != consumers_.end() && it->second == 1;
  }
  // Gives an op's output a new name (used when a following op is folded into it).
  void rename_output(qvd::OperatorDef* op, const std::string& name) {
    // Operators that already read the old name are not updated, so this is only valid while the
    // node being folded is the tensor's sole reader. rename_tensor is the variant that rewrites
    // readers too.
    producer_.erase(op->output[0]);
    op->output[0] = name;
    producer_[name] = op;
  }

  // The attribute defaults to NHWC when absent. The shape arithmetic in the converters takes
  // height, width and channels from positions 1, 2 and 3, so another layout has to be turned away
  // here.
  void require_nhwc(const TfNode& n) {
    const std::string f = n.attr_string("data_format", "NHWC");
    if (f != "NHWC") fail(n.op + " " + n.name + " uses data_format " + f + "; only NHWC graphs are supported");
  }

  // ---- graph conversion ----

  void convert(const TfNode& n) {
    const std::string& op = n.op;
    if (op == "Const") return convert_const(n);
    if (op == "Placeholder") return convert_placeholder(n);
    if (op == "Conv2D" || op == "_FusedConv2D" || op == "DepthwiseConv2dNative" ||
        op == "FusedDepthwiseConv2dNative")
      return convert_conv(n);
    if (op == "Conv2DBackpropInput") return convert_deconv(n);
    // BiasAdd is handled as an ordinary addition, so it takes the same path into a convolution's
    // bias as an Add of a per-channel constant.
    if (op == "Add" || op == "AddV2" || op == "BiasAdd" || op == "Sub" || op == "Mul" || op == "RealDiv" ||
        op == "Minimum" || op == "Maximum" || op == "SquaredDifference")
      return convert_binary(n);
    if (op == "Relu" || op == "Relu6" || op == "Sigmoid" || op == "Tanh" || op == "LeakyRelu" || op == "Prelu")
      return convert_activation(n);
    if (op == "AddN") return convert_addn(n);
    if (op == "AvgPool" || op == "MaxPool") return convert_pool(n);
    if (op == "Pad" || op == "PadV2" || op == "MirrorPad") return convert_pad(n);
    if (op == "ConcatV2") return convert_concat(n);
    if (op == "ResizeBilinear") return convert_resize(n);
    if (op == "Identity") return convert_identity(n);
    if (op == "Reshape") return convert_reshape(n);
    fail("unsupported op " + op + " (node " + n.name + ")");
  }

  // Emits nothing into the net. A constant becomes an engine weight only when a reader needs it,
  // by then reordered or reshaped for that reader; strides, sizes and axes never become weights at
  // all.
  void convert_const(const TfNode& n) {
    auto it = model_.weights.find(n.name);
    if (it == model_.weights.end()) fail("constant " + n.name + " has no weight data");
    Value v;
    v.shape = it->second.shape;
    v.konst = &it->second;
    values_[n.name] = v;
  }

  // Registers a graph input. Without a usable shape attribute the shape stays empty and the rank
  // check below rejects the node.
  void convert_placeholder(const TfNode& n) {
    Shape shape;
    if (n.has_attr("shape") && n.attr.at("shape").contains("shape") && n.attr.at("shape").at("shape").contains("dim")) {
      for (const auto& d : n.attr.at("shape").at("shape").at("dim")) {
        // Dimensions arrive as decimal strings. Text that is no number makes stoll throw, which
        // ends in convert_model as a failed conversion.
        int64_t v = d.contains("size") ? std::stoll(d.at("size").get<std::string>()) : -1;
        if (v == 0) fail("input " + n.name + " has an empty dimension");
        if (v > kMaxElements) fail("input " + n.name + " has a dimension of " + std::to_string(v));
        // An unknown dimension, given as -1 or without a size, becomes 1, so [-1, 256, 256, 3] is
        // read as [1, 256, 256, 3].
        shape.push_back(v < 0 ? 1 : v);  // one image per run
      }
    }
    if (shape.size() != 4) fail("input " + n.name + " must be a 4-D image");
    check_shape(n, shape);
    if (options_.wrap == Wrap::kMatting) return matting_input(n, shape);
    const std::string name = unique(n.name);
    auto info = std::make_unique<qvd::IoTensorInfo>();
    info->name = name;
    info->dims = to_nchw(shape);
    info->data_type = qvd::DT_FLOAT;
    info->data_format = qvd::NCHW;
    net_.input_info.push_back(std::move(info));
    set_tensor(n, shape, name);
  }

  // "data" is (v / 255 - mean) / std at 512x512; the network wants v / 255 at
  // 256x256. A half-pixel bilinear halving is the 2x2 mean, so one depthwise
  // 2x2 stride-2 convolution undoes the normalisation and halves the size.
  void matting_input(const TfNode& n, const Shape& shape) {
    // The sizes are fixed because the wrapper's own input is exactly twice as large, and the 2x2
    // convolution below has to land on the network's size.
    if (shape != Shape{1, 256, 256, 3}) fail("the matting wrapper expects a 1x256x256x3 network input");
    static const float mean[3] = {0.485f, 0.456f, 0.406f};
    static const float stdev[3] = {0.229f, 0.224f, 0.225f};
    const std::string data = unique("data");
    auto info = std::make_unique<qvd::IoTensorInfo>();
    info->name = data;
    info->dims = {1, 3, 512, 512};
    info->data_type = qvd::DT_FLOAT;
    info->data_format = qvd::NCHW;
    net_.input_info.push_back(std::move(info));
    std::vector<float> w(12), b(3);
    for (int c = 0; c < 3; ++c) {
      // Four taps of std / 4 average the pixels and multiply by std; the bias then adds the mean.
      // For red at v = 255 the input is (1 - 0.485) / 0.229 = 2.249, four taps of 0.05725 give
      // 0.515, and 0.485 more makes 1.
      for (int k = 0; k < 4; ++k) w[c * 4 + k] = 0.25f * stdev[c];
      b[c] = mean[c];
    }
    const std::string wn = add_weight("data_denorm_w", {1, 3, 2, 2}, w);
    const std::string bn = add_weight("data_denorm_b", {3}, b);
    const std::string out = unique(n.name);
    auto* op = add_op("DepthwiseConv2d", "data_denorm", {data, wn, bn}, out, {1, 3, 256, 256});
    set_arg(op, "strides", std::vector<int64_t>{2, 2});
    set_arg(op, "padding", int64_t{kValid});
    // The placeholder now stands for the convolution's output, so the rest of the graph reads the
    // restored 256x256 image without knowing about "data".
    set_tensor(n, shape, out);
  }

  // The geometry of a convolution or pooling: kernel, stride, dilation, padding and the output
  // size worked out from them. pt, pb, pl and pr mean something only while padding is EXPLICIT.
  struct Window {
    int64_t kh, kw, sh, sw, dh = 1, dw = 1;
    std::string padding;           // SAME, VALID or EXPLICIT
    int64_t pt = 0, pb = 0, pl = 0, pr = 0;  // explicit paddings
    int64_t oh = 0, ow = 0;
  };

  // Reads and checks the window attributes and computes the output size from an NHWC input shape.
  // The output size already includes explicit paddings, so it stays right if pad_for_window later
  // moves them into an operator of their own.
  Window window(const TfNode& n, const Shape& in, int64_t kh, int64_t kw) {
    if (kh < 1 || kw < 1) fail(n.op + " " + n.name + ": the window must be at least 1x1");
    // With the kernel below 2^31 and the dilation at most 2^16, the products below stay under 2^47
    // and cannot overflow.
    if (kh > kMaxElements || kw > kMaxElements) fail(n.op + " " + n.name + ": the window is too large");
    Window w;
    w.kh = kh;
    w.kw = kw;
    const Shape strides = n.attr_ints("strides");
    if (strides.size() != 4 || strides[0] != 1 || strides[3] != 1)
      fail(n.op + " " + n.name + ": strides must be [1, h, w, 1]");
    w.sh = window_arg(n, strides[1], 1, "stride");
    w.sw = window_arg(n, strides[2], 1, "stride");
    const Shape dil = n.attr_ints("dilations");
    if (!dil.empty()) {
      if (dil.size() != 4 || dil[0] != 1 || dil[3] != 1) fail(n.op + " " + n.name + ": bad dilations");
      w.dh = window_arg(n, dil[1], 1, "dilation");
      w.dw = window_arg(n, dil[2], 1, "dilation");
    }
    if ((w.dh > 1 && w.sh > 1) || (w.dw > 1 && w.sw > 1))
      fail(n.op + " " + n.name + ": a dilation above 1 with a stride above 1 is not supported");
    w.padding = n.attr_string("padding", "VALID");
    // The extent a dilated kernel covers: 3 taps at dilation 2 span (3 - 1) * 2 + 1 = 5 pixels.
    const int64_t eh = (kh - 1) * w.dh + 1, ew = (kw - 1) * w.dw + 1;
    if (w.padding == "SAME") {
      // SAME depends only on the stride and rounds up: 5 pixels at stride 2 give (5 + 1) / 2 = 3.
      w.oh = (in[1] + w.sh - 1) / w.sh;
      w.ow = (in[2] + w.sw - 1) / w.sw;
    } else if (w.padding == "VALID") {
      w.oh = (in[1] - eh) / w.sh + 1;
      w.ow = (in[2] - ew) / w.sw + 1;
    } else if (w.padding == "EXPLICIT") {
      const Shape p = n.attr_ints("explicit_paddings");
      if (p.size() != 8 || p[0] || p[1] || p[6] || p[7]) fail(n.op + " " + n.name + ": bad explicit_paddings");
      w.pt = window_arg(n, p[2], 0, "padding");
      w.pb = window_arg(n, p[3], 0, "padding");
      w.pl = window_arg(n, p[4], 0, "padding");
      w.pr = window_arg(n, p[5], 0, "padding");
      // 224 rows padded by 0 and 1, with a kernel of 3 at stride 2, give (224 + 1 - 3) / 2 + 1 =
      // 112.
      w.oh = (in[1] + w.pt + w.pb - eh) / w.sh + 1;
      w.ow = (in[2] + w.pl + w.pr - ew) / w.sw + 1;
    } else {
      fail(n.op + " " + n.name + ": unsupported padding " + w.padding);
    }
    if (w.oh < 1 || w.ow < 1)
      fail(n.op + " " + n.name + ": the window does not fit the input");
    return w;
  }

  // Sets the window arguments on a convolution or pooling; explicit paddings
  // the engine cannot split the same way go into a Pad in front.
  void apply_window(qvd::OperatorDef* op, const Window& w) {
    set_arg(op, "strides", std::vector<int64_t>{w.sh, w.sw});
    set_arg(op, "dilations", std::vector<int64_t>{w.dh, w.dw});
    if (w.padding == "EXPLICIT") {
      // Only the total per axis can be passed on, height first. How it splits between the two
      // sides is up to the engine, which is why a convolution goes through pad_for_window
      // beforehand.
      set_arg(op, "padding_values", std::vector<int64_t>{w.pt + w.pb, w.pl + w.pr});
      set_arg(op, "round_mode", int64_t{0});
    } else {
      set_arg(op, "padding", int64_t{w.padding == "SAME" ? kSame : kValid});
    }
  }
  // The engine puts half of a total padding (rounded down) before the data.
  static bool engine_splits_like(int64_t before, int64_t after) { return before == (before + after) / 2; }

  std::string pad_for_window(const TfNode& n, const Value& x, Window* w) {
    // Paddings of 0 before and 1 after match the engine's split, since 1 / 2 rounds down to 0.
    // With 1 before and 0 after the window would sit a pixel off, so that case gets a Pad
    // operator.
    if (w->padding != "EXPLICIT" || (engine_splits_like(w->pt, w->pb) && engine_splits_like(w->pl, w->pr)))
      return x.tensor;
    const Shape s = {x.shape[0], x.shape[1] + w->pt + w->pb, x.shape[2] + w->pl + w->pr, x.shape[3]};
    const std::string out = unique(n.name + "_pad");
    auto* op = add_op("Pad", n.name + "_pad", {x.tensor}, out, to_nchw(s));
    // Pairs of before and after in NCHW order: batch, channels, height, width.
    set_arg(op, "paddings", std::vector<int64_t>{0, 0, 0, 0, w->pt, w->pb, w->pl, w->pr});
    // The padding now lives in the Pad operator. Changing the caller's window to VALID keeps
    // apply_window from adding it a second time.
    w->padding = "VALID";
    w->pt = w->pb = w->pl = w->pr = 0;
    return out;
  }

  // Covers plain and depthwise convolutions, with or without fused ops. The filter is reordered,
  // fused bias and activation become inputs and arguments of the one operator, and a fused PReLU
  // becomes an Activation operator behind it.
  void convert_conv(const TfNode& n) {
    require_nhwc(n);
    const bool depthwise = n.op == "DepthwiseConv2dNative" || n.op == "FusedDepthwiseConv2dNative";
    const bool fused = n.op == "_FusedConv2D" || n.op == "FusedDepthwiseConv2dNative";
    const Value& x = image_input(n, 0);
    const TfTensor& f = const_input(n, 1);
    if (f.shape.size() != 4) fail(n.op + " " + n.name + ": the filter must be 4-D");
    const int64_t kh = f.shape[0], kw = f.shape[1], ci = f.shape[2], co = f.shape[3];
    if (ci != x.shape[3]) fail(n.op + " " + n.name + ": filter input channels do not match the input");
    Window w = window(n, x.shape, kh, kw);
    const std::vector<float> fv = f.floats();
    std::vector<float> filter(fv.size());
    Shape fdims;
    if (depthwise) {
      // [KH, KW, C, M] -> [M, C, KH, KW]
      fdims = {co, ci, kh, kw};
      // With a 3x3 kernel, 8 channels and multiplier 1, the tap at row 1, column 0 of channel 2
      // moves from ((1 * 3 + 0) * 8 + 2) * 1 + 0 = 26 to ((0 * 8 + 2) * 3 + 1) * 3 + 0 = 21.
      for (int64_t i = 0; i < kh; ++i)
        for (int64_t j = 0; j < kw; ++j)
          for (int64_t c = 0; c < ci; ++c)
            for (int64_t m = 0; m < co; ++m)
              filter[((m * ci + c) * kh + i) * kw + j] = fv[((i * kw + j) * ci + c) * co + m];
    } else {
      // HWIO -> OIHW
      fdims = {co, ci, kh, kw};
      for (int64_t i = 0; i < kh; ++i)
        for (int64_t j = 0; j < kw; ++j)
          for (int64_t c = 0; c < ci; ++c)
            for (int64_t o = 0; o < co; ++o)
              filter[((o * ci + c) * kh + i) * kw + j] = fv[((i * kw + j) * ci + c) * co + o];
    }
    // A depthwise filter's last dimension is a multiplier per input channel: 8 channels with
    // multiplier 2 make 16 outputs.
    const int64_t out_c = depthwise ? ci * co : co;
    // Must run before apply_window, because it may rewrite w.
    const std::string in = pad_for_window(n, x, &w);
    const std::string wn = add_weight(n.name + "_filter", fdims, filter);
    std::vector<std::string> inputs = {in, wn};
    std::string prelu_alpha;
    std::string activation = "NOOP";
    float max_limit = 0.f, leaky = 0.f;
    if (fused) {
      std::vector<std::string> ops = n.attr_strings("fused_ops");
      // The operands of fused ops follow the input and the filter, in the order of fused_ops. Only
      // BiasAdd and Prelu take one, so for the two together the bias is input 2 and the alpha
      // input 3.
      size_t extra = 2;
      for (const std::string& o : ops) {
        if (o == "BiasAdd") {
          const TfTensor& b = const_input(n, extra++);
          if (b.count() != out_c) fail(n.op + " " + n.name + ": bias size does not match the output channels");
          inputs.push_back(add_weight(n.name + "_bias", {out_c}, b.floats()));
        } else if (o == "Relu") {
          activation = "RELU";
        } else if (o == "Relu6") {
          activation = "RELUX";
          max_limit = 6.f;
        } else if (o == "LeakyRelu") {
          activation = "LEAKYRELU";
          leaky = n.attr_float("leakyrelu_alpha", 0.2f);
        } else if (o == "Prelu") {
          const TfTensor& a = const_input(n, extra++);
          if (a.count() != out_c) fail(n.op + " " + n.name + ": PReLU alpha size does not match the channels");
          prelu_alpha = add_weight(n.name + "_alpha", {out_c}, a.floats());
        } else {
          fail(n.op + " " + n.name + ": unsupported fused op " + o);
        }
      }
    }
    const Shape out_shape = {x.shape[0], w.oh, w.ow, out_c};
    // With a PReLU behind it, the convolution's output takes a "_conv" name, which leaves the
    // node's own name for the final result.
    const std::string conv_out = unique(prelu_alpha.empty() ? n.name : n.name + "_conv");
    auto* op = add_op(depthwise ? "DepthwiseConv2d" : "Conv2D", n.name, inputs, conv_out, to_nchw(out_shape));
    apply_window(op, w);
    if (activation != "NOOP") {
      set_arg(op, "activation", activation);
      if (max_limit != 0.f) set_arg(op, "max_limit", max_limit);
      if (leaky != 0.f) set_arg(op, "leakyrelu_coefficient", leaky);
    }
    if (!prelu_alpha.empty()) {
      const std::string out = unique(n.name);
      auto* act = add_op("Activation", n.name + "_prelu", {conv_out, prelu_alpha}, out, to_nchw(out_shape));
      set_arg(act, "activation", std::string("PRELU"));
      set_tensor(n, out_shape, out);
      return;
    }
    // Hands the operator on so that a following bias or activation can still join it. After the
    // PReLU branch above nothing may be folded, because the activation already lies between.
    set_tensor(n, out_shape, conv_out, op);
  }

  // A transposed convolution. Its inputs are the output size, the filter and then the image, and
  // the filter's channels are stored output first, unlike those of a forward convolution.
  void convert_deconv(const TfNode& n) {
    require_nhwc(n);
    const TfTensor& sizes = const_input(n, 0);
    const TfTensor& f = const_input(n, 1);
    const Value& x = image_input(n, 2);
    const Shape o = sizes.ints();
    if (o.size() != 4 || f.shape.size() != 4) fail(n.op + " " + n.name + ": bad output size or filter");
    const int64_t kh = f.shape[0], kw = f.shape[1], co = f.shape[2], ci = f.shape[3];
    if (ci != x.shape[3] || co != o[3]) fail(n.op + " " + n.name + ": filter channels do not match");
    const Shape strides = n.attr_ints("strides");
    if (strides.size() != 4 || strides[0] != 1 || strides[3] != 1) fail(n.op + " " + n.name + ": bad strides");
    const Shape dil = n.attr_ints("dilations");
    for (int64_t d : dil)
      if (d != 1) fail(n.op + " " + n.name + ": dilated transposed convolutions are not supported");
    const int64_t sh = window_arg(n, strides[1], 1, "stride"), sw = window_arg(n, strides[2], 1, "stride");
    check_shape(n, o);
    // How much of the full transposed result is cut away in total. 16 rows at stride 2 with a
    // kernel of 4 spread over 15 * 2 + 4 = 34, so an output of 32 gives ph = 2.
    const int64_t ph = (x.shape[1] - 1) * sh + kh - o[1], pw = (x.shape[2] - 1) * sw + kw - o[2];
    const std::string padding = n.attr_string("padding", "VALID");
    if (padding != "SAME" && !(padding == "VALID" && ph == 0 && pw == 0))
      fail(n.op + " " + n.name + ": padding " + padding + " with these sizes is not supported");
    // A negative cut would mean rows or columns that no input pixel reaches.
    if (ph < 0 || pw < 0) fail(n.op + " " + n.name + ": output larger than the full transposed size");
    // [KH, KW, Cout, Cin] -> [Cout, Cin, KH, KW]
    const std::vector<float> fv = f.floats();
    std::vector<float> filter(fv.size());
    for (int64_t i = 0; i < kh; ++i)
      for (int64_t j = 0; j < kw; ++j)
        for (int64_t a = 0; a < co; ++a)
          for (int64_t b = 0; b < ci; ++b)
            filter[((a * ci + b) * kh + i) * kw + j] = fv[((i * kw + j) * co + a) * ci + b];
    const std::string wn = add_weight(n.name + "_filter", {co, ci, kh, kw}, filter);
    // Batch comes from the image and not from the size operand; height and width come from the
    // operand, since several output sizes can belong to one input size.
    const Shape out_shape = {x.shape[0], o[1], o[2], co};
    const std::string out = unique(n.name);
    auto* op = add_op("Deconv2D", n.name, {x.tensor, wn}, out, to_nchw(out_shape));
    set_arg(op, "strides", std::vector<int64_t>{sh, sw});
    set_arg(op, "padding_values", std::vector<int64_t>{ph, pw});
    set_arg(op, "framework_type", int64_t{1});
    set_tensor(n, out_shape, out, op);
  }

  // Per-channel constant of a 4-D operand with c channels, or empty.
  static bool per_channel(const TfTensor& k, int64_t c) {
    // Accepts {C}, {1, C} or {1, 1, 1, C}. A {C, 1, 1} constant has the right count too but would
    // broadcast along another axis, so its leading dimensions rule it out.
    if (k.count() != c || k.shape.empty()) return false;
    for (size_t i = 0; i + 1 < k.shape.size(); ++i)
      if (k.shape[i] != 1) return false;
    return k.shape.back() == c;
  }

  // Folds a per-channel constant added to a convolution into its bias; the
  // caller has checked that the convolution feeds only this addition.
  bool try_fuse_bias(const TfNode& n, const Value& x, const TfTensor& k) {
    qvd::OperatorDef* op = x.fusable;
    // A third input means there is a bias already, and a set activation means the addition comes
    // after it: relu(x) + k is not relu(x + k).
    if (!op || op->input.size() >= 3 || !string_arg(op, "activation").empty() || !per_channel(k, x.shape[3]))
      return false;
    op->input.push_back(add_weight(n.name + "_bias", {x.shape[3]}, k.floats()));
    const std::string out = unique(n.name);
    rename_output(op, out);
    // Still fusable, so a Conv2D, BiasAdd, Relu chain ends up as a single operator.
    set_tensor(n, x.shape, out, op);
    return true;
  }

  // Handles elementwise ops on two operands. One constant is tried as a convolution bias, then
  // written as a scalar, a per-channel weight or a plain weight; two computed tensors must have
  // matching or broadcastable shapes.
  void convert_binary(const TfNode& n) {
    if (n.inputs.size() != 2) fail(n.op + " " + n.name + " needs two inputs");
    const std::string& op = n.op;
    const int type = op == "Sub" ? kSub : op == "Mul" ? kMul : op == "RealDiv" ? kDiv : op == "Minimum" ? kMin
                   : op == "Maximum" ? kMax : op == "SquaredDifference" ? kSquaredDiff : kSum;
    const Value a = value(n.inputs[0]);
    const Value b = value(n.inputs[1]);
    if (a.view || b.view) fail(n.op + " " + n.name + " reads a reshaped tensor; only graph outputs may be reshaped");
    if (a.konst && b.konst) fail(n.op + " " + n.name + " of two constants: constant folding of this op is not supported");
    if (a.konst || b.konst) {
      const bool const_first = a.konst != nullptr;
      const Value& x = const_first ? b : a;
      const TfTensor& k = const_first ? *a.konst : *b.konst;
      // Addition gives the same result either way round, so both operand orders are tried. The
      // operand that must have no other reader is the computed one, at index 0 here and at index 1
      // below.
      if (type == kSum && !const_first && x.shape.size() == 4 && single_consumer(n.inputs[0]) &&
          try_fuse_bias(n, x, k))
        return;
      if (type == kSum && const_first && x.shape.size() == 4 && single_consumer(n.inputs[1]) &&
          try_fuse_bias(n, x, k))
        return;
      const std::string out = unique(n.name);
      qvd::OperatorDef* e = nullptr;
      // One element applies to the whole tensor whatever the constant's rank, so it goes in as an
      // argument and needs no weight.
      if (k.count() == 1) {
        e = add_op("Eltwise", n.name, {x.tensor}, out, to_nchw(x.shape));
        set_arg(e, "scalar_input", k.floats()[0]);
      } else if (x.shape.size() == 4 && per_channel(k, x.shape[3])) {
        const std::string kn = add_weight(n.name + "_k", {x.shape[3]}, k.floats());
        e = add_op("Eltwise", n.name, {x.tensor, kn}, out, to_nchw(x.shape));
        set_arg(e, "has_data_format", int64_t{1});
      } else if (x.shape.size() != 4 && k.shape.size() <= x.shape.size()) {
        const std::string kn = add_weight(n.name + "_k", k.shape, k.floats());
        e = add_op("Eltwise", n.name, {x.tensor, kn}, out, x.shape);
      } else {
        fail(n.op + " " + n.name + ": constant operand of this shape is not supported");
      }
      set_arg(e, "type", int64_t{type});
      // Order matters for Sub and RealDiv. The constant is not always the second operand, so 1 - x
      // is marked as having it at index 0.
      if (const_first) set_arg(e, "scalar_input_index", int64_t{0});
      set_tensor(n, x.shape, out);
      return;
    }
    // Two computed tensors: equal shapes, or a 4-D one against [N or 1, 1, 1, C].
    Shape out_shape = a.shape;
    bool channel = false;
    if (a.shape != b.shape) {
      // Compared by element count: {1, 1, 1, 32} holds 32 elements and {1, 64, 64, 32} holds
      // 131072, so the latter is big and gives the output its shape.
      const Value& big = count_of(a.shape) >= count_of(b.shape) ? a : b;
      const Value& small = count_of(a.shape) >= count_of(b.shape) ? b : a;
      if (big.shape.size() == 4 && small.shape.size() == 4 && small.shape[1] == 1 && small.shape[2] == 1 &&
          small.shape[3] == big.shape[3] && (small.shape[0] == 1 || small.shape[0] == big.shape[0])) {
        channel = true;
        out_shape = big.shape;
      } else if (a.shape.size() != 4 && b.shape.size() != 4) {
        out_shape = big.shape;
      } else {
        fail(n.op + " " + n.name + ": broadcasting these shapes is not supported");
      }
    }
    const std::string out = unique(n.name);
    // Operands keep the node's order even when the smaller one comes first, or a subtraction would
    // change sign.
    auto* e = add_op("Eltwise", n.name, {a.tensor, b.tensor}, out, to_nchw(out_shape));
    set_arg(e, "type", int64_t{type});
    if (channel) set_arg(e, "has_data_format", int64_t{1});
    set_tensor(n, out_shape, out);
  }

  // Either folds the activation into the convolution before it or emits an Activation operator.
  // PReLU always gets its own operator, with its slopes as a second input.
  void convert_activation(const TfNode& n) {
    const Value x = tensor_input(n, 0);
    std::string type;
    float limit = 0.f, leaky = 0.f;
    if (n.op == "Relu") type = "RELU";
    else if (n.op == "Relu6") type = "RELUX", limit = 6.f;
    else if (n.op == "Sigmoid") type = "SIGMOID";
    else if (n.op == "Tanh") type = "TANH";
    else if (n.op == "LeakyRelu") type = "LEAKYRELU", leaky = n.attr_float("alpha", 0.2f);
    else type = "PRELU";
    if (type == "PRELU") {
      const TfTensor& alpha = const_input(n, 1);
      if (x.shape.size() != 4 || alpha.count() != x.shape[3])
        fail(n.op + " " + n.name + ": only per-channel PReLU on 4-D tensors is supported");
      const std::string an = add_weight(n.name + "_alpha", {x.shape[3]}, alpha.floats());
      const std::string out = unique(n.name);
      auto* op = add_op("Activation", n.name, {x.tensor, an}, out, to_nchw(x.shape));
      set_arg(op, "activation", type);
      set_tensor(n, x.shape, out);
      return;
    }
    // Fold into the convolution that feeds only this activation.
    if (x.fusable && single_consumer(n.inputs[0]) && string_arg(x.fusable, "activation").empty() &&
        type != "SIGMOID" && type != "TANH") {
      set_arg(x.fusable, "activation", type);
      if (limit != 0.f) set_arg(x.fusable, "max_limit", limit);
      if (leaky != 0.f) set_arg(x.fusable, "leakyrelu_coefficient", leaky);
      const std::string out = unique(n.name);
      // The convolution now produces this node's result under the new name; its old output name no
      // longer exists in the net.
      rename_output(x.fusable, out);
      // No fusable operator is passed on: a bias added after the activation must not slip in ahead
      // of it.
      set_tensor(n, x.shape, out);
      return;
    }
    // Reached when there is no convolution to fold into, when its result has other readers or
    // already carries an activation, and for Sigmoid and Tanh.
    const std::string out = unique(n.name);
    auto* op = add_op("Activation", n.name, {x.tensor}, out, to_nchw(x.shape));
    set_arg(op, "activation", type);
    if (limit != 0.f) set_arg(op, "max_limit", limit);
    if (leaky != 0.f) set_arg(op, "leakyrelu_coefficient", leaky);
    set_tensor(n, x.shape, out);
  }

  void convert_addn(const TfNode& n) {
    std::vector<std::string> inputs;
    Shape shape;
    for (size_t i = 0; i < n.inputs.size(); ++i) {
      const Value& v = tensor_input(n, i);
      if (i == 0) shape = v.shape;
      // Shapes must be identical; unlike the two-operand path, nothing is broadcast here.
      if (v.shape != shape) fail(n.op + " " + n.name + ": inputs of different shapes");
      inputs.push_back(v.tensor);
    }
    if (inputs.empty()) fail(n.op + " " + n.name + " has no inputs");
    const std::string out = unique(n.name);
    add_op("AddN", n.name, inputs, out, to_nchw(shape));
    set_tensor(n, shape, out);
  }

  void convert_pool(const TfNode& n) {
    require_nhwc(n);
    const Value& x = image_input(n, 0);
    const Shape k = n.attr_ints("ksize");
    if (k.size() != 4 || k[0] != 1 || k[3] != 1) fail(n.op + " " + n.name + ": ksize must be [1, h, w, 1]");
    // Uses the same window rules as convolutions, with the kernel taken from ksize in place of a
    // filter's shape.
    Window w = window(n, x.shape, k[1], k[2]);
    const Shape out_shape = {x.shape[0], w.oh, w.ow, x.shape[3]};
    const std::string out = unique(n.name);
    auto* op = add_op("Pooling", n.name, {x.tensor}, out, to_nchw(out_shape));
    apply_window(op, w);
    set_arg(op, "kernels", std::vector<int64_t>{k[1], k[2]});
    set_arg(op, "pooling_type", int64_t{n.op == "AvgPool" ? 1 : 2});
    set_tensor(n, out_shape, out);
  }

  void convert_pad(const TfNode& n) {
    const Value& x = image_input(n, 0);
    const Shape p = const_input(n, 1).ints();
    if (p.size() != 8) fail(n.op + " " + n.name + ": paddings must be 4x2");
    // Bounding each padding also keeps the sums for the output shape from overflowing.
    for (int64_t v : p) window_arg(n, v, 0, "padding");
    int64_t type = 0;
    float constant = 0.f;
    if (n.op == "PadV2") {
      const TfTensor& c = const_input(n, 2);
      if (c.count() != 1) fail(n.op + " " + n.name + ": the pad value must be a scalar");
      constant = c.floats()[0];
    } else if (n.op == "MirrorPad") {
      const std::string mode = n.attr_string("mode");
      if (mode == "REFLECT") type = 1;
      else if (mode == "SYMMETRIC") type = 2;
      else fail(n.op + " " + n.name + ": unknown mode " + mode);
    }
    const Shape out_shape = {x.shape[0] + p[0] + p[1], x.shape[1] + p[2] + p[3], x.shape[2] + p[4] + p[5],
                             x.shape[3] + p[6] + p[7]};
    const std::string out = unique(n.name);
    auto* op = add_op("Pad", n.name, {x.tensor}, out, to_nchw(out_shape));
    // The node lists pairs for batch, height, width and channels. Channels move up to second
    // place, so {0, 0, 1, 1, 2, 2, 0, 0} becomes {0, 0, 0, 0, 1, 1, 2, 2}.
    set_arg(op, "paddings", std::vector<int64_t>{p[0], p[1], p[6], p[7], p[2], p[3], p[4], p[5]});
    set_arg(op, "pad_type", type);
    if (constant != 0.f) set_arg(op, "constant_value", constant);
    set_tensor(n, out_shape, out);
  }

  void convert_concat(const TfNode& n) {
    if (n.inputs.size() < 2) fail(n.op + " " + n.name + " needs inputs and an axis");
    // The axis is the last input, after the tensors to join.
    const TfTensor& axis_t = const_input(n, n.inputs.size() - 1);
    if (axis_t.count() != 1) fail(n.op + " " + n.name + ": the axis must be a scalar");
    std::vector<std::string> inputs;
    Shape shape;
    int64_t axis = axis_t.ints()[0];
    for (size_t i = 0; i + 1 < n.inputs.size(); ++i) {
      const Value& v = tensor_input(n, i);
      if (i == 0) {
        shape = v.shape;
        // A negative axis counts from the end, and the rank is first known here: -1 on a rank-4
        // tensor becomes 3.
        if (axis < 0) axis += static_cast<int64_t>(shape.size());
        if (axis < 0 || axis >= static_cast<int64_t>(shape.size())) fail(n.op + " " + n.name + ": axis out of range");
      } else {
        if (v.shape.size() != shape.size()) fail(n.op + " " + n.name + ": inputs of different ranks");
        for (size_t d = 0; d < shape.size(); ++d)
          if (static_cast<int64_t>(d) != axis && v.shape[d] != shape[d])
            fail(n.op + " " + n.name + ": inputs differ off the axis");
        // Shape starts as the first input's and grows along the axis only: 16 and 24 channels make
        // 40.
        shape[axis] += v.shape[axis];
      }
      inputs.push_back(v.tensor);
    }
    // Indexed by the NHWC axis: joining along channels, axis 3, is axis 1 in the engine.
    static const int64_t nhwc_to_nchw_axis[4] = {0, 2, 3, 1};
    const int64_t engine_axis = shape.size() == 4 ? nhwc_to_nchw_axis[axis] : axis;
    const std::string out = unique(n.name);
    auto* op = add_op("Concat", n.name, inputs, out, to_nchw(shape));
    set_arg(op, "axis", engine_axis);
    set_tensor(n, shape, out);
  }

  // TensorFlow's half-pixel bilinear resize, the engine's ResizeBilinear
  // with its half-pixel extension; `complement` also writes 1 - v first.
  std::string resize_half_pixel(const std::string& name, const std::string& in, const Shape& nhwc, int64_t h,
                                int64_t w, bool complement) {
    const std::string out = unique(name);
    // Written directly in NCHW, so it must not go through to_nchw again. The complement doubles
    // the channels: one channel in gives two out.
    const Shape out_shape = {nhwc[0], complement ? 2 * nhwc[3] : nhwc[3], h, w};
    auto* op = add_op("ResizeBilinear", name, {in}, out, out_shape);
    set_arg(op, "size", std::vector<int64_t>{h, w});
    set_arg(op, "half_pixel_centers", int64_t{1});
    if (complement) set_arg(op, "with_complement", int64_t{1});
    return out;
  }

  void convert_resize(const TfNode& n) {
    const Value& x = image_input(n, 0);
    const Shape size = const_input(n, 1).ints();
    if (size.size() != 2) fail(n.op + " " + n.name + ": the size must hold two values");
    const bool half = n.attr_bool("half_pixel_centers", false);
    const bool corners = n.attr_bool("align_corners", false);
    // Only half-pixel sampling without aligned corners is emitted. Other modes sample at different
    // positions, so they are refused instead of giving a slightly shifted image.
    if (half && !corners) {
      check_shape(n, {x.shape[0], size[0], size[1], x.shape[3]});
      const std::string out = resize_half_pixel(n.name, x.tensor, x.shape, size[0], size[1], false);
      set_tensor(n, {x.shape[0], size[0], size[1], x.shape[3]}, out);
      return;
    }
    fail(n.op + " " + n.name + ": resizing " + std::to_string(x.shape[1]) + "x" + std::to_string(x.shape[2]) +
         " to " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
         (corners ? " with aligned corners" : " without half-pixel centers") + " is not supported");
  }

  void convert_identity(const TfNode& n) {
    if (n.inputs.empty()) fail(n.op + " " + n.name + " has no input");
    Value v = value(n.inputs[0]);
    // The identity has a reader count of its own. If it passed the operator on, a node behind it
    // could fold into the convolution while others still read the convolution directly.
    v.fusable = nullptr;
    values_[n.name] = v;
  }

  // A reshape keeps the bytes of its NHWC input; the engine keeps rank-4
  // tensors as NCHW planes, so a reshaped tensor stays a view that only a
  // graph output (asked for as NHWC) may read.
  void convert_reshape(const TfNode& n) {
    if (n.inputs.size() != 2) fail(n.op + " " + n.name + " needs a tensor and a shape");
    Value v = value(n.inputs[0]);
    if (v.konst) fail(n.op + " " + n.name + " of a constant is not supported");
    Shape s = const_input(n, 1).ints();
    const int64_t total = count_of(v.shape);
    int64_t known = 1, unknown = -1;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == -1) {
        if (unknown >= 0) fail(n.op + " " + n.name + ": two unknown dimensions");
        unknown = static_cast<int64_t>(i);
      } else if (s[i] < 1 || s[i] > kMaxElements) {
        fail(n.op + " " + n.name + ": dimension " + std::to_string(s[i]) + " of the new shape is out of range");
      } else {
        // Goes through count_of so that a long list of large dimensions saturates instead of
        // overflowing.
        known = count_of({known, s[i]});
      }
    }
    // Fills in the -1 dimension: 65536 elements reshaped to [1, -1] give 65536. Division rounds
    // down, so 10 elements into [4, -1] give 2, and the count check below then rejects 8 against
    // 10.
    if (unknown >= 0 && known > 0 && known <= kMaxElements) s[unknown] = total / known;
    if (count_of(s) != total) fail(n.op + " " + n.name + ": the new shape does not hold the same elements");
    // Kept from the first reshape only. A reshape of a reshape still refers to the original
    // tensor, whose real layout finish_outputs has to declare.
    if (v.shape.size() == 4 && !v.view) v.base_shape = v.shape;
    v.view = v.view || v.shape.size() == 4;
    v.shape = s;
    v.fusable = nullptr;
    values_[n.name] = v;
  }

  // Declares the graph's outputs once all nodes are converted. Without the wrapper each tensor
  // takes its output's name; with it, the mask is resized and gets a name of the wrapper's own.
  void finish_outputs() {
    std::set<std::string> seen;
    for (const std::string& name : model_.outputs) {
      const Value& v = value(name);
      if (v.konst) fail("output " + name + " is a constant");
      // No operator between them: the model would compute nothing.
      for (const auto& info : net_.input_info)
        if (info->name == v.tensor) fail("output " + name + " is the graph's input, with no node between them");
      // Remembers names from before the renaming. If "a" is an Identity of "b" and both are
      // outputs, the tensor becomes "a", but the Value of "b" still says "b", so the repeat is
      // noticed.
      if (!seen.insert(v.tensor).second) fail("two outputs share tensor " + v.tensor);
      // Give the engine tensor the output's name.
      std::string out = v.tensor;
      if (out != name && options_.wrap == Wrap::kNone) {
        // An output whose tensor had to be called "out_1" fails here, because something else
        // already holds "out" and two things in the net would share the name.
        if (used_names_.count(name)) fail("output name " + name + " is taken");
        rename_tensor(v.tensor, name);
        out = name;
      }
      // A reshaped output is declared with the shape its tensor really has in the engine, not with
      // the reshaped one.
      Shape engine = v.view ? to_nchw(v.base_shape) : to_nchw(v.shape);
      if (options_.wrap == Wrap::kMatting) {
        if (v.shape != Shape{1, 256, 256, 1}) fail("the matting wrapper expects one 1x256x256x1 output");
        out = matting_output(v);
        engine = {1, 2, 512, 512};
      }
      auto info = std::make_unique<qvd::IoTensorInfo>();
      info->name = out;
      info->dims = engine;
      info->data_type = qvd::DT_FLOAT;
      info->data_format = engine.size() == 4 ? qvd::NCHW : qvd::NONE;
      net_.output_info.push_back(std::move(info));
    }
  }

  // Unlike rename_output, this also rewrites every operator that reads the tensor, since an output
  // may have readers inside the graph. Names in values_ stay as they were.
  void rename_tensor(const std::string& from, const std::string& to) {
    for (auto& op : net_.op) {
      for (auto& in : op->input)
        if (in == from) in = to;
      for (auto& o : op->output)
        if (o == from) o = to;
    }
    for (auto& info : net_.input_info)
      if (info->name == from) fail("an input is also an output: " + from);
    used_names_.insert(to);
  }

  // p doubled to 512x512 as (1 - p, p) in one pass.
  std::string matting_output(const Value& p) {
    // One 256x256 channel in, two 512x512 channels out. The name starts from "prob", whatever the
    // graph called its output.
    return resize_half_pixel("prob", p.tensor, p.shape, 512, 512, true);
  }

  const TfModel& model_;
  ConvertOptions options_;
  std::map<std::string, const TfNode*> nodes_;
  // Reads per node name, with graph outputs included. Nodes that no output needs count as well,
  // which can only prevent a fold, not cause a wrong one.
  std::map<std::string, int> consumers_;
  std::map<std::string, Value> values_;
  std::map<std::string, qvd::OperatorDef*> producer_;
  std::set<std::string> used_names_;
  qvd::NetDef net_;
};

}  // namespace

// The boundary where exceptions end, including those from the JSON accessors and number parsing.
// The assignment happens only after run() returns, so a failed conversion leaves *result as it
// was.
bool convert_model(const TfModel& model, const ConvertOptions& options, ConvertResult* result,
                   std::string* error) {
  try {
    *result = Converter(model, options).run();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

bool convert_file(const std::string& json_path, const ConvertOptions& options, ConvertResult* result,
                  std::string* error) {
  TfModel model;
  if (!load_tfjs_model(json_path, &model, error)) return false;
  if (!convert_model(model, options, result, error)) return false;
  // Set last, because convert_model replaces the whole result. The command-line tool compares
  // these paths with its output path so as not to overwrite an input.
  result->sources = model.files;
  return true;
}

}  // namespace modelconv
