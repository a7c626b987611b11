// The one clock every delay, timer and animation reads.
//
// In the app it is real (monotonic since start; wall time from the system).
// In tests switch it to virtual time, where nothing moves unless the test says:
//
//   Clock::useVirtual();            // virtual time 0, wall time 2023-11-14 22:13:20 UTC
//   dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 2 * NSEC_PER_SEC), dispatch_get_main_queue(), f);
//   Clock::advance(2.0);            // fires due timers in time order; after each, runs
//                                   // the main queue and waits for the worker queues
//   Clock::runUntilIdle();          // runs what is due now until no queue has work
//
// advance and runUntilIdle must be called on the main thread (the process's
// first thread). Clock::useReal() goes back to real time.
#pragma once

#include <cstdint>

class Clock {
 public:
  // Seconds on the one clock (monotonic).
  static double now();
  static uint64_t nowNanos();
  // Seconds since 1970 (NSDate's now). Under the virtual clock it starts at
  // the given wall time and moves with advance().
  static double wallNow();

  static bool isVirtual();
  static void useVirtual(double wallStart = 1700000000.0);
  static void useReal();

  // Virtual clock only (no effect on a real one except running what is due).
  static void advance(double seconds);
  static void runUntilIdle();
};
