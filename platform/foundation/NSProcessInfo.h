// Facts about the running process (NSProcessInfo).
//
//   NSProcessInfo::processInfo().activeProcessorCount();
//   NSProcessInfo::processInfo().environment()["QVDM_CPP_MIN_VLOG_LEVEL"];
//   NSProcessInfo::processInfo().systemUptime();   // the one clock, virtual under test
#pragma once

#include <map>
#include <string>

class NSProcessInfo {
 public:
  static NSProcessInfo& processInfo();
  unsigned processorCount() const;        // configured processors
  unsigned activeProcessorCount() const;  // online processors
  std::map<std::string, std::string> environment() const;
  std::string processName() const;
  int processIdentifier() const;
  double systemUptime() const;
  // A new random identifier each call (UUID text, upper case).
  std::string globallyUniqueString() const;
};
