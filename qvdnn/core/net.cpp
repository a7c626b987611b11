/*
 * Builds, initialises and runs the operators of a net in the order the net lists them. The
 * constructor creates each operator on the target device or on a private CPU device, then has the
 * memory optimizer plan the outputs. init() comes before run(), and both pick the device by the
 * same test as the constructor. run() stops at the first operator that fails and, on request,
 * gathers timings and shapes or logs value ranges.
 */
#include "qvdnn/core/net.h"

#include <cstdlib>
#include <limits>
#include <sstream>

#include "qvdnn/port/env.h"
#include "qvdnn/utils/logging.h"

namespace qvd {

SerialNet::SerialNet(const OpRegistry* op_registry, const NetDef* net_def, Workspace* ws,
                     Device* target_device, MemoryOptimizer* mem_optimizer)
    : ws_(ws), target_device_(target_device) {
  CPURuntime* runtime = target_device->cpu_runtime();
  // Serves CPU operators when the target is another device. It borrows the target's thread pool
  // but has its own scratch buffer.
  cpu_device_ = std::make_unique<CPUDevice>(runtime->num_threads(), runtime->policy(), runtime->thread_pool());
  LatencyLogger latency(1, "Constructing SerialNet");
  OpBuildContext construct_context(ws_);
  const DeviceType target_type = target_device_->device_type();
  for (const auto& op : net_def->op) {
    auto op_def = std::make_shared<OperatorDef>(*op);
    const DeviceType d = static_cast<DeviceType>(op_def->device_type);
    if (d == target_type) {
      construct_context.set_device(target_device_);
    } else if (d == CPU) {
      construct_context.set_device(cpu_device_.get());
    } else {
      LOG(FATAL) << "Encounter unexpected error: " << static_cast<int>(d) << " vs "
                 << static_cast<int>(target_type);
    }
    construct_context.set_operator_def(op_def);
    operators_.push_back(op_registry->create_operator(&construct_context, d));
    mem_optimizer->count_uses(op_def.get());
  }
  // The extra use keeps a net output's count above zero, so its block is never handed to a later
  // operator and the result is still there after the run.
  for (const auto& output : net_def->output_info) mem_optimizer->add_use(output->name);
  // A second pass, because planning needs complete counts: otherwise a tensor could drop to zero
  // while a later operator still reads it.
  for (const auto& op : operators_) {
    const OperatorDef& def = op->debug_def();
    VLOG(2) << "Operator " << def.name << "<" << def.device_type << ", " << def.type << ">";
    mem_optimizer->optimize(&def);
  }
  VLOG(1) << mem_optimizer->debug_string();
}

// Operators go last-first, before the private device they may point at.
SerialNet::~SerialNet() {
  while (!operators_.empty()) operators_.pop_back();
  cpu_device_.reset();
}

Status SerialNet::init() {
  LatencyLogger latency(1, "Initializing SerialNet");
  OpInitContext init_context(ws_);
  for (const auto& op : operators_) {
    const DeviceType d = static_cast<DeviceType>(op->debug_def().device_type);
    init_context.set_device(d == target_device_->device_type() ? target_device_ : cpu_device_.get());
    RETURN_IF_ERROR(op->init(&init_context));
  }
  return Status::SUCCESS;
}

namespace {

std::vector<int32_t> to_int32(const std::vector<int32_t>& v) { return v; }

// Types not named here leave the profile as it was. Kernels come from the shape of input 1, except
// for Pooling, which has them as an argument, and MatMul, which reports its first input.
void fill_conv_pool_profile(Operator* op, ConvPoolProfile* profile) {
  const std::string& type = op->debug_def().type;
  if (type == "Conv2D" || type == "Deconv2D" || type == "DepthwiseConv2d" ||
      type == "DepthwiseDeconv2d" || type == "Pooling") {
    profile->strides = to_int32(op->get_repeated_arg<int32_t>("strides", {}));
    profile->padding_type = op->get_arg<int32_t>("padding", -1);
    profile->padding_values = op->get_repeated_arg<int32_t>("padding_values", {});
    profile->dilations = op->get_repeated_arg<int32_t>("dilations", {});
    if (type == "Pooling") {
      profile->kernels = op->get_repeated_arg<int64_t>("kernels", {});
    } else {
      profile->kernels = op->input(1)->shape();
    }
  } else if (type == "MatMul") {
    std::vector<int64_t> kernels = op->input(0)->shape();
    if (op->get_arg<bool>("transpose_a", false) && kernels.size() >= 2) {
      // With transpose_a, a first input of [2, 3, 4] is reported as [2, 4, 3].
      std::swap(kernels[kernels.size() - 1], kernels[kernels.size() - 2]);
    }
    profile->kernels = kernels;
  } else if (type == "FullyConnected") {
    profile->kernels = op->input(1)->shape();
  }
}

}  // namespace

Status SerialNet::run(RunMetadata* run_metadata) {
  LatencyLogger latency(1, "Running net");
  OpContext context(ws_, cpu_device_.get());
  if (operators_.empty()) return Status::SUCCESS;
  // Read once a run, not once an operator: the environment is searched
  // string by string.
  const char* range_env = std::getenv("QVD_LOG_TENSOR_RANGE");
  // Unset, empty or starting with 0 means off, so both 0 and 01 disable the logging.
  const bool log_ranges = range_env != nullptr && range_env[0] != '\0' && range_env[0] != '0';
  for (const auto& op : operators_) {
    const OperatorDef& def = op->debug_def();
    const DeviceType d = static_cast<DeviceType>(def.device_type);
    LatencyLogger op_latency(1, VLOG_IS_ON(1)
                                    ? make_string("Running operator ", def.name, "<", static_cast<int>(d),
                                                  ", ", def.type, ", ",
                                                  op->get_arg<int>("T", static_cast<int>(DT_FLOAT)), ">")
                                    : std::string());
    context.set_device(d == target_device_->device_type() ? target_device_ : cpu_device_.get());
    if (run_metadata == nullptr) {
      RETURN_IF_ERROR(op->run(&context));
    } else {
      OpTiming timing;
      if (d == CPU) {
        timing.start_us = port::env()->now_micros();
        RETURN_IF_ERROR(op->run(&context));
        timing.end_us = port::env()->now_micros();
      } else {
        OpTimingHook hook;
        // Stamps both ends with the current time, giving a length of zero, unless the operator
        // puts another function in the hook.
        hook.wait = [](OpTiming* t) { t->start_us = t->end_us = port::env()->now_micros(); };
        context.set_timing_hook(&hook);
        Status status = op->run(&context);
        // Cleared before the status is checked: hook dies with this block while context lives for
        // the whole run, so the pointer would otherwise dangle.
        context.set_timing_hook(nullptr);
        RETURN_IF_ERROR(status);
        hook.wait(&timing);
      }
      // Filled after run(), so the shapes are those of this run, and after the timing is taken, so
      // this work is not measured.
      OpProfile profile;
      profile.operator_name = def.name;
      profile.type = def.type;
      profile.timing = timing;
      fill_conv_pool_profile(op.get(), &profile.conv_pool);
      for (const Tensor* out : op->outputs()) profile.output_shapes.push_back(out->shape());
      run_metadata->op_profiles.push_back(std::move(profile));
    }
    if (VLOG_IS_ON(3) && !op->outputs().empty()) {
      VLOG(3) << "Operator " << def.name << " has shape: " << make_string(op->outputs()[0]->shape());
    }
    if (log_ranges) log_tensor_range(op.get());
  }
  return Status::SUCCESS;
}

// Logs the minimum and maximum of each float output or, if the operator has quantize_info, a
// histogram for each range given there. outputs() and def.output are walked with one index, so
// they must match in order.
void SerialNet::log_tensor_range(const Operator* op) const {
  const OperatorDef& def = op->debug_def();
  const int dtype = ArgAccessor(def).get_single<int>("T", static_cast<int>(DT_FLOAT));
  for (size_t i = 0; i < op->outputs().size(); ++i) {
    const Tensor* tensor = op->outputs()[i];
    const std::string& name = def.output[i];
    // Only float data is read as floats; other types have nothing to show.
    if (tensor == nullptr || tensor->buffer() == nullptr || tensor->dtype() != DT_FLOAT) continue;
    if (def.quantize_info.empty()) {
      if (dtype != DT_FLOAT) continue;
      TensorMapGuard guard(tensor);
      const float* data = tensor->data<float>();
      float min_v = std::numeric_limits<float>::max();
      // The lowest float is -max(); min() is the smallest positive normal one and would miss
      // negative data. NaN fails both comparisons below and is skipped, and an empty tensor logs
      // the two starting values.
      float max_v = -std::numeric_limits<float>::max();
      for (index_t k = 0; k < tensor->size(); ++k) {
        if (data[k] < min_v) min_v = data[k];
        if (data[k] > max_v) max_v = data[k];
      }
      LOG(INFO) << "Tensor range @@" << name << "@@" << min_v << "," << max_v;
    } else {
      for (const auto& q : def.quantize_info) {
        const float lo = q->min_value;
        const float hi = q->max_value;
        std::vector<int64_t> bins(2048, 0);
        // Spreads lo to hi over 2048 bins. With lo -1 and hi 1 the factor is 1024, so 0.5 falls in
        // bin 1536; 1.0 gives 2048, one past the end, and is put in bin 2047.
        const float factor = 2048.f / (hi - lo);
        TensorMapGuard guard(tensor);
        const float* data = tensor->data<float>();
        for (index_t k = 0; k < tensor->size(); ++k) {
          const float pos = (data[k] - lo) * factor;
          int64_t bin;
          // Written as a negation so that NaN lands in bin 0 too; converting NaN or an
          // out-of-range float to an integer is undefined.
          if (!(pos >= 0.f)) {
            bin = 0;
          } else if (pos >= 2047.f) {
            bin = 2047;
          } else {
            bin = static_cast<int64_t>(pos);
          }
          ++bins[static_cast<size_t>(bin)];
        }
        LOG(INFO) << "Tensor range @@" << name << "@@" << lo << "," << hi << "@@" << make_string(bins);
      }
    }
  }
}

}  // namespace qvd
