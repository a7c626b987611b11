/*
 * Copies the arguments of an operator or a net into a map by name and reads them back as typed
 * values. The scalar getters share one lookup helper, which hands a found argument to a small
 * extractor for the requested type, while the list getters search the map themselves. An absent
 * name gives the caller's default. The functions after the getters read the net's quantize flag
 * and edit an operator definition directly, a change that accessors built earlier do not see.
 */
#include "qvdnn/core/arg_accessor.h"

#include <limits>
#include <type_traits>

#include "qvdnn/utils/logging.h"

namespace qvd {

ArgAccessor::ArgAccessor(const OperatorDef& op_def) {
  for (const auto& arg : op_def.arg) {
    // A repeated name in an operator only logs a warning, and the assignment below lets the last
    // one win: with the values 1 and then 2, readers get 2.
    if (arg_map_.count(arg->name)) {
      LOG(WARNING) << "Duplicated argument " << arg->name << " found in operator " << op_def.name;
    }
    arg_map_[arg->name] = *arg;
  }
}

ArgAccessor::ArgAccessor(const NetDef& net_def) {
  for (const auto& arg : net_def.arg) {
    // A net is held to a stricter rule than an operator: a repeated name fails the check.
    CHECK(arg_map_.count(arg->name) == 0, "Duplicated argument found in net def.");
    arg_map_[arg->name] = *arg;
  }
}

namespace {

// The value of a present argument, or the default with a verbose note.
template <typename T, typename Extract>
T read_single(const std::map<std::string, Argument>& args, const std::string& name, const T& default_value,
              Extract extract) {
  auto it = args.find(name);
  if (it == args.end()) {
    if constexpr (std::is_same_v<T, bool>) {
      VLOG(3) << "Using default parameter " << (default_value ? 1 : 0) << " for " << name;
    } else {
      VLOG(3) << "Using default parameter " << default_value << " for " << name;
    }
    return default_value;
  }
  return extract(it->second);
}

}  // namespace

template <>
std::string ArgAccessor::get_single<std::string>(const std::string& name,
                                                 const std::string& default_value) const {
  // Building the string from the whole range keeps embedded zero bytes, which a C string would cut
  // off.
  return read_single(arg_map_, name, default_value,
                     [](const Argument& a) { return std::string(a.s.begin(), a.s.end()); });
}

template <>
float ArgAccessor::get_single<float>(const std::string& name, const float& default_value) const {
  return read_single(arg_map_, name, default_value, [](const Argument& a) { return a.f; });
}

template <>
bool ArgAccessor::get_single<bool>(const std::string& name, const bool& default_value) const {
  // A bool is read from the integer field, and a non-zero value such as 2 or -1 counts as true.
  return read_single(arg_map_, name, default_value, [](const Argument& a) { return a.i != 0; });
}

template <>
int32_t ArgAccessor::get_single<int32_t>(const std::string& name, const int32_t& default_value) const {
  return read_single(arg_map_, name, default_value, [&name](const Argument& a) {
    const int64_t value = a.i;
    // The comparison is made in 64 bits, before narrowing: 2147483647 passes, while 2147483648
    // fails the check instead of turning into a different number.
    const bool safe = value >= std::numeric_limits<int32_t>::min() &&
                      value <= std::numeric_limits<int32_t>::max();
    CHECK(safe, "Value", value, " of argument ", name, "cannot be casted safe to a target type");
    return static_cast<int32_t>(value);
  });
}

template <>
int64_t ArgAccessor::get_single<int64_t>(const std::string& name, const int64_t& default_value) const {
  return read_single(arg_map_, name, default_value, [](const Argument& a) { return a.i; });
}

template <>
std::vector<float> ArgAccessor::get_repeated<float>(const std::string& name,
                                                    const std::vector<float>& default_value) const {
  auto it = arg_map_.find(name);
  return it == arg_map_.end() ? default_value : it->second.floats;
}

template <>
std::vector<int32_t> ArgAccessor::get_repeated<int32_t>(
    const std::string& name, const std::vector<int32_t>& default_value) const {
  auto it = arg_map_.find(name);
  // The default stands in only for an absent argument. One that is present with no integers gives
  // an empty vector.
  if (it == arg_map_.end()) return default_value;
  std::vector<int32_t> out;
  out.reserve(it->second.ints.size());
  for (int64_t value : it->second.ints) {
    const bool safe = value >= std::numeric_limits<int32_t>::min() &&
                      value <= std::numeric_limits<int32_t>::max();
    CHECK(safe, "Value ", value, " of argument ", name, " cannot be casted safe to a target type");
    out.push_back(static_cast<int32_t>(value));
  }
  return out;
}

template <>
std::vector<int64_t> ArgAccessor::get_repeated<int64_t>(
    const std::string& name, const std::vector<int64_t>& default_value) const {
  auto it = arg_map_.find(name);
  return it == arg_map_.end() ? default_value : it->second.ints;
}

bool read_quantize_flag(const NetDef& net_def) {
  // Only the value 1 turns the flag on; an absent flag, 0 and 2 all read as false.
  return ArgAccessor(net_def).get_single<int32_t>("quantize_flag", 0) == 1;
}

// Overwrites the first argument of this name, or appends a new one if there is none. Only the
// integer field is written, so a float or string getter would not see the value.
void set_int_argument(OperatorDef* op_def, const std::string& name, int32_t value) {
  for (auto& arg : op_def->arg) {
    if (arg->name == name) {
      VLOG(3) << "Update old argument value from " << arg->i << " to " << value << " for " << name;
      arg->i = value;
      return;
    }
  }
  VLOG(3) << "Add new argument " << name << "(name: " << name << ", value: " << value << ")";
  auto arg = std::make_unique<Argument>();
  arg->name = name;
  arg->i = value;
  op_def->arg.push_back(std::move(arg));
}

const std::string& output_mem_type_key() {
  // Allocated once and never freed, so the returned reference stays valid during static
  // destruction.
  static const std::string* key = new std::string("output_mem_type");
  return *key;
}

}  // namespace qvd
