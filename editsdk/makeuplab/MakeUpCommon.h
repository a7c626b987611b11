// What every unit of the makeup engine shares: the "no GL object" marker,
// the engine's log line, condition reports and the timing hooks.
#pragma once

#include <cstdio>

namespace QVMakeUpLab {

// Marks a texture, program or uniform location the engine has not made.
constexpr unsigned int MU_GL_INVALID_VALUE = 0xAAAAAA;

// "QVMakeUpLab::<tag> - <op> - <message>\n" on standard error (or on the
// given stream).
void MULog(const char* tag, const char* op, const char* message, std::FILE* stream = stderr);

// A condition that only the engine's own set-up can break: reported with its
// text on standard error; the caller then takes its failure path.
void MUReportCondition(const char* where, const char* condition);

// A broken precondition: names the function, the source, the line and the
// condition, then ends the program.
[[noreturn]] void MUFatal(const char* function, const char* source, int line, const char* condition);

// Timing hooks around the expensive stages; nothing is measured or printed.
class TTimer {
 public:
  static void start() {}
  static void stop(const char* /*label*/) {}
};

}  // namespace QVMakeUpLab

// Evaluates to true when the condition holds, else reports it.
#define MU_CHECK(cond) ((cond) ? true : (::QVMakeUpLab::MUReportCondition(__func__, #cond), false))
#define MU_ASSERT(cond, source) MU_ASSERT_TEXT(cond, source, #cond)
// The same with the text to report, where the test is written otherwise.
#define MU_ASSERT_TEXT(cond, source, text)                                \
  do {                                                                    \
    if (!(cond)) ::QVMakeUpLab::MUFatal(__func__, source, __LINE__, text); \
  } while (0)
