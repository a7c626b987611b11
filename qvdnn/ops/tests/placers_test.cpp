/*
 * Asks the placer functions which devices an operator may run on and compares the answer with the
 * expected set. Each case describes an operator in a short Def, make_def expands it into an
 * OperatorDef, and an OpTraitsContext hands that to the placer together with input shapes looked
 * up by name. No operator is run. One further test asks the same functions during process exit,
 * after the static objects are gone.
 */
#include "qvdnn/ops/common/placers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvd {
namespace ops {
namespace {

// The cases fill this by position, so the order of the fields matters. A scalar axis goes into
// ints and a list of axes into axis: both become an argument named "axis", but one sets its i and
// the other its ints.
struct Def {
  std::vector<std::vector<int64_t>> output_shapes;  // one per output, or none
  std::vector<std::pair<std::string, int64_t>> ints;
  std::vector<int64_t> axis;
  std::vector<std::string> inputs;
};

OperatorDef make_def(const Def& d) {
  OperatorDef def;
  def.output = {"y"};
  def.input = d.inputs;
  for (const auto& s : d.output_shapes) {
    def.output_shape.push_back(std::make_unique<OutputShape>());
    def.output_shape.back()->dims = s;
  }
  for (const auto& [name, v] : d.ints) {
    def.arg.push_back(std::make_unique<Argument>());
    def.arg.back()->name = name;
    def.arg.back()->i = v;
  }
  // An empty list adds no argument at all, so the placer sees a missing axis rather than an empty
  // one.
  if (!d.axis.empty()) {
    def.arg.push_back(std::make_unique<Argument>());
    def.arg.back()->name = "axis";
    def.arg.back()->ints = d.axis;
  }
  return def;
}

const std::set<DeviceType> kBoth = {CPU, GPU};
const std::set<DeviceType> kCpu = {CPU};

// Set in a child that then exits. A program destructor function runs after
// every static of the program has been destroyed: a net built on a worker as
// the process exits reaches the placers there (AddressSanitizer reports a
// freed block if they answer from a destroyed static).
bool gPlaceAfterStatics = false;
__attribute__((destructor)) void placeAfterTheStatics() {
  if (!gPlaceAfterStatics) return;
  OperatorDef def;
  OpTraitsContext context(nullptr, nullptr);
  context.reset(&def);
  // The expected sets are built here because kBoth and kCpu are statics and already destroyed. The
  // bool flag has no destructor and can still be read.
  const bool whole = data_format_placer(&context) == std::set<DeviceType>{CPU, GPU} &&
                     reduce_placer(&context) == std::set<DeviceType>{CPU, GPU};
  // The def changes after reset, and the context is not reset again: the next placer has to see
  // the new rank 3 output through the pointer it was given.
  def.output = {"y"};
  def.output_shape.push_back(std::make_unique<OutputShape>());
  def.output_shape.back()->dims = {1, 2, 3};
  const bool cpu = concat_placer(&context) == std::set<DeviceType>{CPU};
  // Ends the process at once and replaces the status 0 passed to std::exit, so a wrong answer
  // shows up as 3.
  std::_Exit(whole && cpu ? 0 : 3);
}

TEST(Placers, AnswerAfterTheStaticsAreGone) {
  // The threadsafe style starts the test program afresh for the child, which then goes through a
  // complete exit of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gPlaceAfterStatics = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Without an output shape both devices are allowed. Once a shape is known, the GPU needs
// has_data_format as well as rank 4; either one alone leaves the CPU.
TEST(Placers, DataFormat) {
  const struct {
    Def def;
    std::set<DeviceType> want;
  } cases[] = {
      {{{}, {}, {}, {}}, kBoth},
      {{{{1, 2, 3, 4}}, {}, {}, {}}, kCpu},
      {{{{1, 2, 3, 4}}, {{"has_data_format", 1}}, {}, {}}, kBoth},
      {{{{1, 2, 3}}, {{"has_data_format", 1}}, {}, {}}, kCpu},
  };
  for (const auto& c : cases) {
    OperatorDef def = make_def(c.def);
    OpTraitsContext context(nullptr, nullptr);
    context.reset(&def);
    EXPECT_EQ(data_format_placer(&context), c.want);
  }
}

// With a missing axis the GPU stays possible, with axis 1 it does not. Among three inputs, last
// dimensions of 8, 4 and 8 pass, while a 6, no multiple of 4, leaves the CPU. An input whose shape
// is not in the map does not rule the GPU out.
TEST(Placers, Concat) {
  std::unordered_map<std::string, std::vector<index_t>> shapes = {
      {"a", {1, 2, 2, 8}}, {"b", {1, 2, 2, 4}}, {"c", {1, 2, 2, 6}}};
  const std::vector<std::pair<std::string, int64_t>> nhwc = {{"has_data_format", 1}};
  const struct {
    Def def;
    std::set<DeviceType> want;
  } cases[] = {
      {{{}, {}, {}, {"a", "b"}}, kBoth},
      {{{{1, 2, 3}}, nhwc, {}, {"a", "b"}}, kCpu},
      {{{{1, 2, 2, 12}}, {}, {}, {"a", "b"}}, kCpu},
      {{{{1, 2, 2, 12}}, {{"has_data_format", 1}, {"axis", 1}}, {}, {"a", "b"}}, kCpu},
      {{{{1, 2, 2, 12}}, nhwc, {}, {"a", "b"}}, kBoth},
      {{{{1, 2, 2, 16}}, nhwc, {}, {"a", "b", "a"}}, kBoth},
      {{{{1, 2, 2, 18}}, nhwc, {}, {"a", "b", "c"}}, kCpu},
      {{{{1, 2, 2, 18}}, nhwc, {}, {"a", "b", "unknown"}}, kBoth},
  };
  for (const auto& c : cases) {
    OperatorDef def = make_def(c.def);
    OpTraitsContext context(nullptr, &shapes);
    context.reset(&def);
    EXPECT_EQ(concat_placer(&context), c.want);
  }
}

// For a known output shape the GPU is kept only for the rank 4 input reduced over axes 1 and 2
// with keepdims set. Dropping keepdims, choosing axes 2 and 3 or taking the rank 2 input "v" each
// leaves the CPU.
TEST(Placers, Reduce) {
  std::unordered_map<std::string, std::vector<index_t>> shapes = {{"x", {1, 4, 4, 3}},
                                                                  {"v", {4, 3}}};
  const struct {
    Def def;
    std::set<DeviceType> want;
  } cases[] = {
      {{{}, {}, {}, {"x"}}, kBoth},
      {{{{1, 1, 1, 3}}, {}, {1, 2}, {"x"}}, kCpu},
      {{{{1, 1, 1, 3}}, {{"keepdims", 1}}, {1, 2}, {"x"}}, kBoth},
      {{{{1, 1, 1, 3}}, {{"keepdims", 1}}, {2, 3}, {"x"}}, kCpu},
      {{{{1, 3}}, {{"keepdims", 1}}, {1, 2}, {"v"}}, kCpu},
  };
  for (const auto& c : cases) {
    OperatorDef def = make_def(c.def);
    OpTraitsContext context(nullptr, &shapes);
    context.reset(&def);
    EXPECT_EQ(reduce_placer(&context), c.want);
  }
}

}  // namespace
}  // namespace ops
}  // namespace qvd
