/*
 * Declares a typed, read-only view of the arguments of an operator or a net. The constructors fill
 * the map, and after that the getters only look things up in it. Both getter templates are
 * declared without a body and specialised per type, so callers are limited to the types listed
 * after the class.
 */
#ifndef QVDNN_CORE_ARG_ACCESSOR_H_
#define QVDNN_CORE_ARG_ACCESSOR_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qvdnn/core/net_def.h"

namespace qvd {

// Arguments of one operator (or of the net) by name, with typed defaults.
class ArgAccessor {
 public:
  explicit ArgAccessor(const OperatorDef& op_def);
  explicit ArgAccessor(const NetDef& net_def);

  template <typename T>
  T get_single(const std::string& name, const T& default_value) const;
  template <typename T>
  std::vector<T> get_repeated(const std::string& name, const std::vector<T>& default_value) const;

  // Tells a stored value from a default, which a getter's result cannot do when the two are equal.
  bool has(const std::string& name) const { return arg_map_.count(name) != 0; }

 private:
  // Holds copies, so the definition may change or go away once the accessor is built.
  std::map<std::string, Argument> arg_map_;
};

// These declarations let other source files know that the specialisations exist before a first use
// would instantiate the general template.
template <>
std::string ArgAccessor::get_single<std::string>(const std::string&, const std::string&) const;
template <>
float ArgAccessor::get_single<float>(const std::string&, const float&) const;
template <>
bool ArgAccessor::get_single<bool>(const std::string&, const bool&) const;
template <>
int32_t ArgAccessor::get_single<int32_t>(const std::string&, const int32_t&) const;
template <>
int64_t ArgAccessor::get_single<int64_t>(const std::string&, const int64_t&) const;
template <>
std::vector<float> ArgAccessor::get_repeated<float>(const std::string&,
                                                    const std::vector<float>&) const;
template <>
std::vector<int32_t> ArgAccessor::get_repeated<int32_t>(const std::string&,
                                                        const std::vector<int32_t>&) const;
template <>
std::vector<int64_t> ArgAccessor::get_repeated<int64_t>(const std::string&,
                                                        const std::vector<int64_t>&) const;

bool read_quantize_flag(const NetDef& net_def);
void set_int_argument(OperatorDef* op_def, const std::string& name, int32_t value);
const std::string& output_mem_type_key();

}  // namespace qvd

#endif  // QVDNN_CORE_ARG_ACCESSOR_H_
