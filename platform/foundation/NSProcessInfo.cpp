/*
 * Answers facts about the running process by asking the system or the shared Clock afresh on each
 * call. The single instance holds no state of its own.
 */
#include "platform/foundation/NSProcessInfo.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Security.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

extern char** environ;

NSProcessInfo& NSProcessInfo::processInfo() {
  static NSProcessInfo info;
  return info;
}

unsigned NSProcessInfo::processorCount() const {
  long n = sysconf(_SC_NPROCESSORS_CONF);
  // sysconf answers -1 on failure, which would become a huge unsigned count.
  return n > 0 ? unsigned(n) : 1;
}

unsigned NSProcessInfo::activeProcessorCount() const {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 1;
}

std::map<std::string, std::string> NSProcessInfo::environment() const {
  std::map<std::string, std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    // Splits at the first "=", so "A=b=c" maps "A" to "b=c"; an entry without one is dropped.
    if (eq != std::string::npos) out[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return out;
}

std::string NSProcessInfo::processName() const {
  // Linux cuts this name to 15 characters; if the file can't be opened the result is empty.
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

int NSProcessInfo::processIdentifier() const { return int(getpid()); }

double NSProcessInfo::systemUptime() const { return Clock::now(); }

std::string NSProcessInfo::globallyUniqueString() const {
  unsigned char b[16];
  SecRandomCopyBytes(kSecRandomDefault, sizeof b, b);
  b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // variant 1
  // 32 hex digits, 4 hyphens and the closing zero.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}
