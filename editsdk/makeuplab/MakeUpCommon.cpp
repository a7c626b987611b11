/*
 * Writes the engine's diagnostics and flushes each one at once. MUReportCondition goes through
 * MULog and returns, leaving the caller to handle the failure, while MUFatal prints and aborts the
 * process.
 */
#include "editsdk/makeuplab/MakeUpCommon.h"

#include <cstdlib>

namespace QVMakeUpLab {

void MULog(const char* tag, const char* op, const char* message, std::FILE* stream) {
  std::fprintf(stream, "QVMakeUpLab::%s - %s - %s\n", tag, op, message);
  std::fflush(stream);
}

void MUReportCondition(const char* where, const char* condition) { MULog(where, where, condition); }

void MUFatal(const char* function, const char* source, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", source, line, function, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace QVMakeUpLab
