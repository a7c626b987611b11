// Dispatch: queues, delays, once, semaphores and timer sources, named as the
// platform's C calls. Blocks are std::function<void()>.
//
//   dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [] {
//     ... work ...
//     dispatch_async(dispatch_get_main_queue(), [] { ... back on the main thread ... });
//   });
//   auto q = dispatch_queue_create("org.kalmora.reachability", DISPATCH_QUEUE_SERIAL);
//   dispatch_sync(q, [] { ... });
//   dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(0.5 * NSEC_PER_SEC)), dispatch_get_main_queue(), f);
//   static dispatch_once_t once; dispatch_once(&once, [] { ... });
//   auto sem = dispatch_semaphore_create(1);
//   dispatch_semaphore_wait(sem, DISPATCH_TIME_FOREVER); ... dispatch_semaphore_signal(sem);
//   auto t = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
//   dispatch_source_set_timer(t, dispatch_time(DISPATCH_TIME_NOW, 3 * NSEC_PER_SEC), 3 * NSEC_PER_SEC, 50 * NSEC_PER_MSEC);
//   dispatch_source_set_event_handler(t, f); dispatch_resume(t); ... dispatch_source_cancel(t);
//
// The main queue is run by the main thread (the process's first thread):
// the UI layer's event loop calls dispatch_main_queue_drain() whenever the
// wake-up hook fires; without a UI, RunLoop::run() does it; in tests
// Clock::advance / Clock::runUntilIdle do it. Global and serial queues run on
// a worker pool. A timer source lives only while someone holds it (as on the
// platform); cancel it before letting go when its handler must stop at once.
//
// Departures from the platform that make misuse safe: dispatch_sync onto the
// queue one is already running on (main included) runs the block inline
// instead of deadlocking.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

using dispatch_block_t = std::function<void()>;
using dispatch_time_t = uint64_t;

struct dispatch_queue_s;
struct dispatch_semaphore_s;
struct dispatch_source_s;
using dispatch_queue_t = std::shared_ptr<dispatch_queue_s>;
using dispatch_semaphore_t = std::shared_ptr<dispatch_semaphore_s>;
using dispatch_source_t = std::shared_ptr<dispatch_source_s>;
using dispatch_once_t = std::atomic<long>;

inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~0ull;
inline constexpr uint64_t NSEC_PER_SEC = 1000000000ull;
inline constexpr uint64_t NSEC_PER_MSEC = 1000000ull;
inline constexpr uint64_t NSEC_PER_USEC = 1000ull;
inline constexpr uint64_t USEC_PER_SEC = 1000000ull;

// Global queue identifiers: priorities and qualities of service.
inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;
inline constexpr long QOS_CLASS_USER_INTERACTIVE = 0x21;
inline constexpr long QOS_CLASS_USER_INITIATED = 0x19;
inline constexpr long QOS_CLASS_DEFAULT = 0x15;
inline constexpr long QOS_CLASS_UTILITY = 0x11;
inline constexpr long QOS_CLASS_BACKGROUND = 0x09;
inline constexpr long QOS_CLASS_UNSPECIFIED = 0x00;

// Queue attributes for dispatch_queue_create.
enum dispatch_queue_attr_t { DISPATCH_QUEUE_SERIAL = 0, DISPATCH_QUEUE_CONCURRENT = 1 };

dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long flags);
dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr = DISPATCH_QUEUE_SERIAL);
// Label of a queue; of the current one with DISPATCH_CURRENT_QUEUE_LABEL.
// The main queue is "com.apple.main-thread", global ones "com.apple.root.<qos>-qos".
inline const dispatch_queue_t DISPATCH_CURRENT_QUEUE_LABEL = nullptr;
std::string dispatch_queue_get_label(const dispatch_queue_t& queue);

// Whether the calling code runs on that queue (main: on the main thread).
bool dispatch_queue_is_current(const dispatch_queue_t& queue);

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block);
void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block);
void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block);

// `when` + delta nanoseconds on the one clock (DISPATCH_TIME_NOW = now).
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

dispatch_semaphore_t dispatch_semaphore_create(long value);
// 0 when the semaphore was taken, non-zero when the timeout passed first.
long dispatch_semaphore_wait(const dispatch_semaphore_t& sem, dispatch_time_t timeout);
// Non-zero when a waiter was woken.
long dispatch_semaphore_signal(const dispatch_semaphore_t& sem);

enum dispatch_source_type_t { DISPATCH_SOURCE_TYPE_TIMER = 1 };
inline constexpr unsigned long DISPATCH_TIMER_STRICT = 1;
// Sources start suspended; dispatch_resume starts them.
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle, unsigned long mask,
                                         const dispatch_queue_t& queue);
// First firing at `start`, then every `interval` ns (DISPATCH_TIME_FOREVER: once).
// The leeway is accepted; timers fire on time.
void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, uint64_t interval, uint64_t leeway);
void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler);
void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler);
void dispatch_source_cancel(const dispatch_source_t& source);
long dispatch_source_testcancel(const dispatch_source_t& source);
void dispatch_resume(const dispatch_source_t& source);
void dispatch_suspend(const dispatch_source_t& source);

// Main-queue integration for the event loop that owns the main thread.
// The hook is called from any thread when the main queue gets work.
void dispatch_main_queue_set_wakeup(std::function<void()> hook);
// Runs the blocks queued on the main queue now (main thread only); answers how many ran.
size_t dispatch_main_queue_drain();

class NSThread {
 public:
  static bool isMainThread();
  // Sleeps in real time; under the virtual clock it advances the clock instead
  // when called on the main thread.
  static void sleepForTimeInterval(double seconds);
};

// A minimal main loop for programs without the UI layer.
class RunLoop {
 public:
  // Runs main-queue blocks until stop() is called (from any thread or a block).
  static void run();
  // Runs main-queue blocks for about `seconds` of real time.
  static void runFor(double seconds);
  static void stop();
};

// Tests: drops queued main-queue blocks and pending timers, waits for the
// worker queues to finish, and returns the clock to virtual time 0.
void Dispatch_resetForTests();
