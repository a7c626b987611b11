// Program entry. Until the application loop exists this proves that the
// program finds its main bundle, reads its Info dictionary and runs the main
// queue until it is told to stop.
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSBundle.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  // The matting engine prints its step timings when this is set. Set once
  // here, before any thread exists: changing the environment while another
  // thread reads it is a race.
  setenv("QVDM_CPP_MIN_VLOG_LEVEL", "1", 1);
  auto bundle = NSBundle::mainBundle();
  const Value& info = bundle->infoDictionary();
  const Value& version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString");
  if (!bundle->exists() || !version.isString()) {
    std::fprintf(stderr, "Kalmora: cannot read %s/Info.json\n", bundle->bundlePath().c_str());
    return 1;
  }
  const Value* name = info.objectForKey("CFBundleName");
  std::printf("%s %s (%s)\n", name ? name->stringValue().c_str() : "Kalmora", version.stringValue().c_str(),
              bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue().c_str());
  std::fflush(stdout);
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--version") return 0;

  // Signals are taken by one thread that stops the main loop; every other
  // thread, the dispatch workers included, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread([stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    RunLoop::stop();
  }).detach();
  RunLoop::run();
  return 0;
}
