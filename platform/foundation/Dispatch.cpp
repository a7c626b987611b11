/*
 * Runs blocks on a growing worker pool, on the main thread and from timers, with one process-wide
 * Dispatcher holding the queues, the timer map, the clock and the lock over them. async() routes
 * by queue type: main-queue blocks wait for the main thread to drain them, concurrent ones become
 * separate pool jobs, and a serial queue has one drain job that works through its list. Due timers
 * end in the same async(), fired by a background thread in real time or by advance() and
 * runUntilIdle() in virtual time. Methods ending in Locked expect the lock to be held; blocks run
 * with it released, since they may call back in.
 */
#include "platform/foundation/Dispatch.h"

#include "platform/foundation/Clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum class QueueType { Main, Global, Serial, Concurrent };

}  // namespace

// Dispatcher::m guards pending and scheduled. Label, type and priority are set before the queue is
// handed out and are read without the lock.
struct dispatch_queue_s {
  std::string label;
  QueueType type = QueueType::Serial;
  int priority = 1;  // pool band: 0 high … 3 background
  // Serial queues: pending blocks and whether a drain job is scheduled.
  std::deque<dispatch_block_t> pending;
  // True while a drain job is queued or running. There is at most one, which keeps the blocks of a
  // serial queue in order and stops them overlapping.
  bool scheduled = false;
};

struct dispatch_semaphore_s {
  std::mutex m;
  std::condition_variable cv;
  long count = 0;
  long waiters = 0;
};

// State of a timer, guarded by Dispatcher::m. The timer map refers to it weakly, so a pending
// firing does not keep the source alive.
struct dispatch_source_s {
  dispatch_queue_t queue;
  dispatch_block_t handler;
  dispatch_block_t cancelHandler;
  dispatch_time_t start = DISPATCH_TIME_FOREVER;  // of the next firing owed
  uint64_t interval = DISPATCH_TIME_FOREVER;
  uint64_t leeway = 0;
  // Counts nested suspends, so two suspends need two resumes. Starting at 1 makes the first
  // dispatch_resume the call that arms the timer.
  int suspendCount = 1;
  bool canceled = false;
  uint64_t generation = 0;  // bumps on every re-arm so stale entries are skipped
  // A timer with no interval fires once per setting, so a resume must not
  // bring back a firing its handler already had.
  uint64_t setting = 0;                        // bumps on every set_timer
  uint64_t firedSetting = DISPATCH_TIME_FOREVER;  // the setting whose one firing ran
};

namespace {

using Clk = std::chrono::steady_clock;

// Holds either a queue with a block or a source; fireLocked() tells them apart by testing the
// block.
struct TimerEntry {
  dispatch_queue_t queue;
  dispatch_block_t block;                // dispatch_after
  std::weak_ptr<dispatch_source_s> source;  // timer source
  uint64_t generation = 0;
};

// The queue whose block this thread is running. It is null outside runOn(), also on the main
// thread, hence the extra onMainThread() tests below.
thread_local dispatch_queue_s* tlsCurrentQueue = nullptr;

// On Linux the first thread's id equals the process id, so no set-up call is needed to remember
// the main thread.
bool onMainThread() { return pid_t(syscall(SYS_gettid)) == getpid(); }

class Dispatcher {
 public:
  static Dispatcher& get() {
    static Dispatcher* d = new Dispatcher();  // never destroyed: workers may outlive main()
    return *d;
  }

  // Not recursive: a block, hook or captured object that calls back into this API while it is held
  // would deadlock.
  std::mutex m;
  std::condition_variable workCv;     // workers wait for jobs
  std::condition_variable stateCv;    // idle / main-queue / run-loop waiters
  std::condition_variable timerCv;    // the real-time timer thread
  std::deque<std::function<void()>> jobs[4];
  // A serial queue's drain job counts as one, however many blocks it will run. Main-queue blocks
  // are not counted.
  size_t busy = 0;  // pool jobs queued or running
  size_t workerCount = 0;
  size_t idleWorkers = 0;
  std::deque<dispatch_block_t> mainQueue;
  std::function<void()> wakeup;
  // Keyed by due time, then by timerSeq, so timers due at the same nanosecond fire in the order
  // they were added.
  std::multimap<std::pair<uint64_t, uint64_t>, TimerEntry> timers;
  uint64_t timerSeq = 0;
  bool timerThreadStarted = false;
  bool runLoopStop = false;

  // Clock state.
  bool virtualClock = false;
  uint64_t virtualNanos = 0;
  double virtualWallStart = 0;
  Clk::time_point realStart = Clk::now();

  dispatch_queue_t mainQ;
  dispatch_queue_t globals[5];

  Dispatcher() {
    mainQ = std::make_shared<dispatch_queue_s>();
    mainQ->label = "com.apple.main-thread";
    mainQ->type = QueueType::Main;
    const char* labels[5] = {"com.apple.root.user-interactive-qos", "com.apple.root.user-initiated-qos",
                             "com.apple.root.default-qos", "com.apple.root.utility-qos",
                             "com.apple.root.background-qos"};
    // The two user qualities share band 0, so the pool treats them alike and they differ by label.
    const int bands[5] = {0, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
      globals[i] = std::make_shared<dispatch_queue_s>();
      globals[i]->label = labels[i];
      globals[i]->type = QueueType::Global;
      globals[i]->priority = bands[i];
    }
  }

  // Real time counts from the Dispatcher's construction and virtual time from 0, so a due time
  // taken on one clock means nothing on the other.
  uint64_t nowNanosLocked() const {
    if (virtualClock) return virtualNanos;
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clk::now() - realStart).count());
  }

  void spawnWorkerLocked() {
    ++workerCount;
    ++idleWorkers;  // counted as idle from the start, so bursts do not spawn more
    std::thread([this] { workerLoop(); }).detach();
  }

  // A base of 4–8 workers. Every queued job must have an idle worker to take
  // it, or a pool whose workers all block (on a semaphore, say) would starve
  // the job that releases them; so the pool grows, up to a bound.
  void submitLocked(int band, std::function<void()> job) {
    if (workerCount == 0)
      for (unsigned i = 0, n = std::clamp(std::thread::hardware_concurrency(), 4u, 8u); i < n; ++i) spawnWorkerLocked();
    jobs[std::clamp(band, 0, 3)].push_back(std::move(job));
    ++busy;
    // With 4 workers all blocked, idleWorkers is 0, so a single queued job gives 1 > 0 and a fifth
    // worker starts. At 64 workers further jobs wait their turn.
    size_t queued = 0;
    for (auto& j : jobs) queued += j.size();
    if (queued > idleWorkers && workerCount < 64) spawnWorkerLocked();
    workCv.notify_one();
  }

  void workerLoop() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      workCv.wait(lock, [&] {
        for (auto& j : jobs)
          if (!j.empty()) return true;
        return false;
      });
      --idleWorkers;
      std::function<void()> job;
      // Scans from band 0 upwards, so a lower-priority job starts only when the bands before it
      // are empty. A running job is not interrupted.
      for (auto& j : jobs)
        if (!j.empty()) {
          job = std::move(j.front());
          j.pop_front();
          break;
        }
      lock.unlock();
      job();
      // Destroys the captures before the lock is retaken, because their destructors may call back
      // in, and before busy drops, so an idle pool holds none of them.
      job = nullptr;
      lock.lock();
      ++idleWorkers;
      if (--busy == 0) stateCv.notify_all();
    }
  }

  void drainSerial(const dispatch_queue_t& q) {
    for (;;) {
      dispatch_block_t block;
      {
        std::lock_guard<std::mutex> lock(m);
        // The empty test and the clearing of the flag share one locked stretch. A block added just
        // before is seen here; one added just after finds the flag false and schedules a new
        // drain.
        if (q->pending.empty()) {
          q->scheduled = false;
          return;
        }
        block = std::move(q->pending.front());
        q->pending.pop_front();
      }
      runOn(q.get(), block);
    }
  }

  // Saves and restores the current queue because blocks nest, for instance when dispatch_sync runs
  // one inline from another queue's block.
  static void runOn(dispatch_queue_s* q, const dispatch_block_t& block) {
    dispatch_queue_s* saved = tlsCurrentQueue;
    tlsCurrentQueue = q;
    if (block) block();
    tlsCurrentQueue = saved;
  }

  void enqueueMainLocked(dispatch_block_t block) {
    mainQueue.push_back(std::move(block));
    // Waiters with different conditions share stateCv, so all are woken and each tests its own.
    stateCv.notify_all();
  }

  // Must hold no lock; the hook may post to another event loop.
  void callWakeup() {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(m);
      hook = wakeup;
    }
    if (hook) hook();
  }

  void async(const dispatch_queue_t& q, dispatch_block_t block) {
    if (!q) return;
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(m);
      switch (q->type) {
        case QueueType::Main:
          enqueueMainLocked(std::move(block));
          wake = true;
          break;
        case QueueType::Global:
        case QueueType::Concurrent: {
          dispatch_queue_s* raw = q.get();
          // The job holds q so that the queue outlives the caller's last handle until the block
          // has run; tlsCurrentQueue is a bare pointer into it.
          submitLocked(q->priority, [raw, q, block = std::move(block)] { runOn(raw, block); });
          break;
        }
        case QueueType::Serial:
          q->pending.push_back(std::move(block));
          if (!q->scheduled) {
            q->scheduled = true;
            submitLocked(q->priority, [this, q] { drainSerial(q); });
          }
          break;
      }
    }
    if (wake) callWakeup();
  }

  // Takes one block at a time and runs it unlocked, so blocks queued meanwhile, also by the blocks
  // themselves, run in the same call and count in the result.
  size_t drainMain() {
    size_t n = 0;
    for (;;) {
      dispatch_block_t block;
      {
        std::lock_guard<std::mutex> lock(m);
        if (mainQueue.empty()) return n;
        block = std::move(mainQueue.front());
        mainQueue.pop_front();
      }
      runOn(mainQ.get(), block);
      ++n;
    }
  }

  // Timers ----------------------------------------------------------------

  void addTimerLocked(uint64_t when, TimerEntry e) {
    timers.emplace(std::make_pair(when, timerSeq++), std::move(e));
    // Virtual time needs no thread. In real time the notify makes timerLoop() look again, as the
    // new timer may be due before the one it is sleeping for.
    if (!virtualClock) {
      ensureTimerThreadLocked();
      timerCv.notify_all();
    }
  }

  void ensureTimerThreadLocked() {
    if (timerThreadStarted) return;
    timerThreadStarted = true;
    std::thread([this] { timerLoop(); }).detach();
  }

  // Fires one timer entry whose time has come: queues its block and, for a
  // source, arms the next firing. Called with the lock held; returns whether
  // the main queue got work.
  // `keep` holds the source until the lock is released, so that its last
  // release (and the captures it destroys) never runs under the lock.
  bool fireLocked(uint64_t when, TimerEntry& e, std::vector<std::pair<dispatch_queue_t, dispatch_block_t>>& out,
                  std::vector<dispatch_source_t>& keep) {
    if (e.block) {
      const bool main = e.queue && e.queue->type == QueueType::Main;
      out.emplace_back(std::move(e.queue), std::move(e.block));
      return main;
    }
    auto src = e.source.lock();
    keep.push_back(src);
    // Suspending, cancelling or re-arming leaves old entries in the map; they come due as usual
    // and are dropped here, mostly by their outdated generation.
    if (!src || src->canceled || src->generation != e.generation || src->suspendCount > 0) return false;
    std::weak_ptr<dispatch_source_s> weak = src;
    const bool once = src->interval == DISPATCH_TIME_FOREVER;
    // The source is checked again when the firing runs, since it may have been released, cancelled
    // or suspended while the block waited in its queue.
    out.emplace_back(src->queue, [weak, once, when, setting = src->setting] {
      auto s = weak.lock();
      if (!s) return;
      dispatch_block_t h;
      {
        std::lock_guard<std::mutex> lock(get().m);
        if (s->canceled) return;
        // A repeating source's start was already moved to the next beat, so it is pulled back: for
        // a firing at 100 ms with a 10 ms interval, from 110 to 100, and a resume fires at once.
        // After a new set_timer the new start stands.
        if (s->suspendCount > 0) {
          // suspended before it ran: still owed at resume
          if (s->setting == setting) s->start = std::min<uint64_t>(s->start, when);
          return;
        }
        // marked here, not when queued: a firing dropped by a suspend is still owed
        if (once) {
          // A suspend and resume while the firing is queued arms a second entry for the same
          // setting; whichever runs first marks it and the other stops here.
          if (s->firedSetting == setting) return;
          s->firedSetting = setting;
        }
        // Copied under the lock, so the handler can be replaced or cancelled while this copy runs.
        h = s->handler;
      }
      if (h) h();
    });
    if (src->interval != DISPATCH_TIME_FOREVER) {
      // At least 1 ms, which also keeps an interval of 0 from dividing by zero below.
      uint64_t step = std::max<uint64_t>(src->interval, NSEC_PER_MSEC);
      // Firings missed while suspended or late coalesce into this one.
      uint64_t at = when + step, now = nowNanosLocked();
      // Skips to the first beat after now. With when 100, step 10 and now 125 (ms), at starts as
      // 110 and gains (15 / 10 + 1) * 10 = 20, giving 130.
      if (at <= now) at += ((now - at) / step + 1) * step;
      src->start = at;  // a resume picks up the beat here, not at a firing already made
      TimerEntry next;
      next.source = src;
      next.generation = src->generation;
      addTimerLocked(at, std::move(next));
    }
    return src->queue && src->queue->type == QueueType::Main;
  }

  void timerLoop() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      if (virtualClock || timers.empty()) {
        timerCv.wait(lock);
        continue;
      }
      uint64_t now = nowNanosLocked();
      auto it = timers.begin();
      if (it->first.first > now) {
        // May wake early for a new timer or a clock change, so the loop starts over and reads the
        // map afresh.
        timerCv.wait_for(lock, std::chrono::nanoseconds(it->first.first - now));
        continue;
      }
      std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> out;
      std::vector<dispatch_source_t> keep;
      uint64_t when = it->first.first;
      TimerEntry e = std::move(it->second);
      timers.erase(it);
      fireLocked(when, e, out, keep);
      lock.unlock();
      // After unlocking, because async() takes the same lock.
      for (auto& [q, b] : out) async(q, std::move(b));
      out.clear();
      keep.clear();
      lock.lock();
    }
  }

  // Under the virtual clock: fires the earliest timer due at or before
  // `limit`, moving the clock to its time. Answers false when none is due.
  bool fireNextVirtual(uint64_t limit) {
    std::vector<std::pair<dispatch_queue_t, dispatch_block_t>> out;
    std::vector<dispatch_source_t> keep;
    {
      std::lock_guard<std::mutex> lock(m);
      if (timers.empty()) return false;
      auto it = timers.begin();
      if (it->first.first > limit) return false;
      uint64_t when = it->first.first;
      TimerEntry e = std::move(it->second);
      timers.erase(it);
      // A timer set for a moment already past fires without turning the clock back.
      if (virtualClock) virtualNanos = std::max(virtualNanos, when);
      fireLocked(when, e, out, keep);
    }
    for (auto& [q, b] : out) async(q, std::move(b));
    return true;
  }

  // Idle handling -----------------------------------------------------------

  void runUntilIdle() {
    // Loops until the pool is idle, no virtual timer is due and, on the main thread, the main
    // queue is empty. It must not be called from a pool job, which itself counts in busy.
    const bool main = onMainThread();
    for (;;) {
      uint64_t now;
      {
        std::lock_guard<std::mutex> lock(m);
        now = nowNanosLocked();
      }
      if (virtualClock)
        while (fireNextVirtual(now)) {
        }
      if (main) drainMain();
      std::unique_lock<std::mutex> lock(m);
      // On the main thread new main-queue work also ends the wait: a pool job may be blocked in
      // dispatch_sync on a block that this thread has to run.
      stateCv.wait(lock, [&] { return busy == 0 || (main && !mainQueue.empty()); });
      bool dueTimer = virtualClock && !timers.empty() && timers.begin()->first.first <= virtualNanos;
      if (busy == 0 && (!main || mainQueue.empty()) && !dueTimer) return;
    }
  }

  void advance(double seconds) {
    uint64_t target;
    {
      std::lock_guard<std::mutex> lock(m);
      if (!virtualClock) return;
      // Adding 0.5 rounds to the nearest nanosecond; negative seconds count as 0.
      target = virtualNanos + uint64_t(std::max(0.0, seconds) * 1e9 + 0.5);
    }
    // Settles work already queued at the old time first, so timers it sets take part in this
    // advance. Settling again after each firing lets handlers add timers that still fall before
    // the target.
    runUntilIdle();
    while (fireNextVirtual(target)) runUntilIdle();
    {
      std::lock_guard<std::mutex> lock(m);
      // A handler may have advanced the clock further itself, as a main-thread sleep does, so it
      // is not pulled back.
      virtualNanos = std::max(virtualNanos, target);
    }
    runUntilIdle();
  }
};

int globalIndex(long identifier) {
  switch (identifier) {
    case QOS_CLASS_USER_INTERACTIVE: return 0;
    case QOS_CLASS_USER_INITIATED:
    case DISPATCH_QUEUE_PRIORITY_HIGH: return 1;
    case QOS_CLASS_UTILITY:
    case DISPATCH_QUEUE_PRIORITY_LOW: return 3;
    case QOS_CLASS_BACKGROUND:
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND: return 4;
    // The default priority, the default and unspecified qualities and unknown values share the
    // default queue.
    default: return 2;
  }
}

}  // namespace

// ------------------------------------------------------------------ queues

dispatch_queue_t dispatch_get_main_queue() { return Dispatcher::get().mainQ; }

dispatch_queue_t dispatch_get_global_queue(long identifier, unsigned long) {
  return Dispatcher::get().globals[globalIndex(identifier)];
}

dispatch_queue_t dispatch_queue_create(const char* label, dispatch_queue_attr_t attr) {
  auto q = std::make_shared<dispatch_queue_s>();
  q->label = label ? label : "";
  q->type = attr == DISPATCH_QUEUE_CONCURRENT ? QueueType::Concurrent : QueueType::Serial;
  return q;
}

std::string dispatch_queue_get_label(const dispatch_queue_t& queue) {
  if (queue) return queue->label;
  if (tlsCurrentQueue) return tlsCurrentQueue->label;
  if (onMainThread()) return Dispatcher::get().mainQ->label;
  return "";
}

bool dispatch_queue_is_current(const dispatch_queue_t& queue) {
  if (!queue) return false;
  // A running block's queue decides, even on the main thread: inside a block run inline for a
  // global queue, the main queue is not current.
  if (tlsCurrentQueue) return tlsCurrentQueue == queue.get();
  return queue->type == QueueType::Main && onMainThread();
}

void dispatch_async(const dispatch_queue_t& queue, dispatch_block_t block) {
  Dispatcher::get().async(queue, std::move(block));
}

void dispatch_sync(const dispatch_queue_t& queue, const dispatch_block_t& block) {
  if (!queue) return;
  auto& d = Dispatcher::get();
  // The main-thread test is needed besides the current-queue test: in a block run inline for
  // another queue the current queue is not main, yet waiting would block the one thread that
  // drains it.
  const bool inline_ = queue->type == QueueType::Global || queue->type == QueueType::Concurrent ||
                       tlsCurrentQueue == queue.get() ||
                       (queue->type == QueueType::Main && onMainThread());
  if (inline_) {
    Dispatcher::runOn(queue.get(), block);
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  d.async(queue, [&] {
    if (block) block();
    // Notifying under the lock keeps the waiter from returning, and destroying the mutex and
    // condition variable on its stack, before this block has finished with them.
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

void dispatch_after(dispatch_time_t when, const dispatch_queue_t& queue, dispatch_block_t block) {
  // A null queue or a time of forever drops the block without running it.
  if (!queue || when == DISPATCH_TIME_FOREVER) return;
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  TimerEntry e;
  e.queue = queue;
  e.block = std::move(block);
  d.addTimerLocked(when, std::move(e));
}

void dispatch_once(dispatch_once_t* predicate, const dispatch_block_t& block) {
  if (!predicate) return;
  long expected = 0;
  if (predicate->load(std::memory_order_acquire) == 2) return;
  // The predicate goes from 0 (not run) to 1 (running) to 2 (done). One caller wins the exchange;
  // the others sleep until 2. The block must not use the same predicate again, or it would wait
  // for itself.
  if (predicate->compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    if (block) block();
    predicate->store(2, std::memory_order_release);
    predicate->notify_all();
    return;
  }
  for (long v = predicate->load(std::memory_order_acquire); v != 2; v = predicate->load(std::memory_order_acquire))
    predicate->wait(v, std::memory_order_acquire);
}

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER) return DISPATCH_TIME_FOREVER;
  uint64_t base = when == DISPATCH_TIME_NOW ? Clock::nowNanos() : when;
  // With base 5 and delta -10 the result is 1, the earliest time that is not the "now" marker.
  if (delta < 0) return uint64_t(-delta) >= base ? 1 : base - uint64_t(-delta);  // 0 would read as "now"
  return base + uint64_t(delta);
}

// -------------------------------------------------------------- semaphores

dispatch_semaphore_t dispatch_semaphore_create(long value) {
  if (value < 0) return nullptr;
  auto s = std::make_shared<dispatch_semaphore_s>();
  s->count = value;
  return s;
}

long dispatch_semaphore_wait(const dispatch_semaphore_t& sem, dispatch_time_t timeout) {
  if (!sem) return -1;
  std::unique_lock<std::mutex> lock(sem->m);
  auto ready = [&] { return sem->count > 0; };
  if (!ready()) {
    if (timeout == DISPATCH_TIME_NOW) return 1;
    ++sem->waiters;
    if (timeout == DISPATCH_TIME_FOREVER) {
      sem->cv.wait(lock, ready);
    } else {
      uint64_t now = Clock::nowNanos();
      // The time left is measured on the current clock but waited in real time, so advancing the
      // virtual clock does not end the wait.
      uint64_t wait = timeout > now ? timeout - now : 0;
      if (!sem->cv.wait_for(lock, std::chrono::nanoseconds(wait), ready)) {
        --sem->waiters;
        return 1;
      }
    }
    --sem->waiters;
  }
  --sem->count;
  return 0;
}

long dispatch_semaphore_signal(const dispatch_semaphore_t& sem) {
  if (!sem) return 0;
  std::lock_guard<std::mutex> lock(sem->m);
  ++sem->count;
  sem->cv.notify_one();
  return sem->waiters > 0 ? 1 : 0;
}

// ----------------------------------------------------------------- sources

namespace {
void armLocked(Dispatcher& d, const dispatch_source_t& s) {
  // Bumped before the tests, so an older entry goes stale even when nothing new is armed.
  ++s->generation;
  if (s->canceled || s->suspendCount > 0 || s->start == DISPATCH_TIME_FOREVER) return;
  // A one-shot that has run stays quiet over suspend and resume until set_timer starts a new
  // setting.
  if (s->interval == DISPATCH_TIME_FOREVER && s->firedSetting == s->setting) return;
  TimerEntry e;
  e.source = s;
  e.generation = s->generation;
  // Replacing "now" by the actual time makes it the base of the beat: started at 25 ms with a 10
  // ms interval, the next firing is at 35, not on a beat counted from 0.
  uint64_t start = s->start == DISPATCH_TIME_NOW ? d.nowNanosLocked() : s->start;
  d.addTimerLocked(start, std::move(e));
}
}  // namespace

dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t, unsigned long,
                                         const dispatch_queue_t& queue) {
  if (type != DISPATCH_SOURCE_TYPE_TIMER) return nullptr;
  auto s = std::make_shared<dispatch_source_s>();
  s->queue = queue ? queue : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
  return s;
}

void dispatch_source_set_timer(const dispatch_source_t& source, dispatch_time_t start, uint64_t interval, uint64_t leeway) {
  if (!source) return;
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  source->start = start;
  source->interval = interval;
  source->leeway = leeway;
  ++source->setting;
  armLocked(d, source);
}

void dispatch_source_set_event_handler(const dispatch_source_t& source, dispatch_block_t handler) {
  if (!source) return;
  std::lock_guard<std::mutex> lock(Dispatcher::get().m);
  // The old handler leaves in the parameter, which is destroyed after the lock is released, so its
  // captures may call back in.
  std::swap(source->handler, handler);
}

void dispatch_source_set_cancel_handler(const dispatch_source_t& source, dispatch_block_t handler) {
  if (!source) return;
  std::lock_guard<std::mutex> lock(Dispatcher::get().m);
  std::swap(source->cancelHandler, handler);
}

void dispatch_source_cancel(const dispatch_source_t& source) {
  if (!source) return;
  auto& d = Dispatcher::get();
  dispatch_block_t cancelHandler, handler;
  dispatch_queue_t q;
  {
    std::lock_guard<std::mutex> lock(d.m);
    // A second cancel stops here, so the cancel handler is queued at most once.
    if (source->canceled) return;
    source->canceled = true;
    ++source->generation;
    cancelHandler = std::move(source->cancelHandler);
    handler = std::move(source->handler);  // dropped after unlocking, as the platform drops it
    q = source->queue;
  }
  if (cancelHandler) d.async(q, std::move(cancelHandler));
}

// Under the lock: another thread may be cancelling it.
long dispatch_source_testcancel(const dispatch_source_t& source) {
  if (!source) return 0;
  std::lock_guard<std::mutex> lock(Dispatcher::get().m);
  return source->canceled ? 1 : 0;
}

void dispatch_resume(const dispatch_source_t& source) {
  if (!source) return;
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  // A resume too many is ignored, so the count cannot drop below 0.
  if (source->suspendCount == 0) return;
  if (--source->suspendCount == 0) armLocked(d, source);
}

void dispatch_suspend(const dispatch_source_t& source) {
  if (!source) return;
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  ++source->suspendCount;
  // Makes the pending entry stale but leaves start alone, so a resume arms the same due time and
  // fires at once if it has passed.
  ++source->generation;
}

// --------------------------------------------------------------- main loop

void dispatch_main_queue_set_wakeup(std::function<void()> hook) {
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  d.wakeup = std::move(hook);
}

size_t dispatch_main_queue_drain() {
  if (!onMainThread()) return 0;
  return Dispatcher::get().drainMain();
}

bool NSThread::isMainThread() { return onMainThread(); }

void NSThread::sleepForTimeInterval(double seconds) {
  if (seconds <= 0) return;
  // Advancing runs due timers and queued main blocks inside this call. Other threads sleep in real
  // time even under the virtual clock.
  if (Clock::isVirtual() && onMainThread()) {
    Clock::advance(seconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(int64_t(seconds * 1e9)));
}

namespace {
// Clears the stop flag on entry, so stop() takes effect only on a loop already running.
void runLoopUntil(Clk::time_point deadline, bool forever) {
  auto& d = Dispatcher::get();
  {
    std::lock_guard<std::mutex> lock(d.m);
    d.runLoopStop = false;
  }
  for (;;) {
    d.drainMain();
    std::unique_lock<std::mutex> lock(d.m);
    auto ready = [&] { return d.runLoopStop || !d.mainQueue.empty(); };
    if (forever)
      d.stateCv.wait(lock, ready);
    else if (!d.stateCv.wait_until(lock, deadline, ready))
      return;
    // Blocks already queued have been drained by the time a stop from one of them is seen here.
    if (d.runLoopStop) {
      d.runLoopStop = false;
      return;
    }
  }
}
}  // namespace

void RunLoop::run() { runLoopUntil(Clk::time_point::max(), true); }

void RunLoop::runFor(double seconds) {
  runLoopUntil(Clk::now() + std::chrono::nanoseconds(int64_t(seconds * 1e9)), false);
}

void RunLoop::stop() {
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  d.runLoopStop = true;
  d.stateCv.notify_all();
}

// ------------------------------------------------------------------- clock

double Clock::now() { return double(nowNanos()) / 1e9; }

uint64_t Clock::nowNanos() {
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  return d.nowNanosLocked();
}

double Clock::wallNow() {
  auto& d = Dispatcher::get();
  {
    std::lock_guard<std::mutex> lock(d.m);
    // With a wall start of 1000 and 2.5 s of virtual time gone, this gives 1002.5.
    if (d.virtualClock) return d.virtualWallStart + double(d.virtualNanos) / 1e9;
  }
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool Clock::isVirtual() {
  auto& d = Dispatcher::get();
  std::lock_guard<std::mutex> lock(d.m);
  return d.virtualClock;
}

// Pending timers belong to the old time base and are dropped; they are
// destroyed after unlocking because their blocks may call back in.
void Clock::useVirtual(double wallStart) {
  auto& d = Dispatcher::get();
  // Declared before the lock guard, so it is destroyed after the guard has unlocked.
  decltype(d.timers) dropped;
  std::lock_guard<std::mutex> lock(d.m);
  d.virtualClock = true;
  d.virtualNanos = 0;
  d.virtualWallStart = wallStart;
  dropped.swap(d.timers);
}

void Clock::useReal() {
  auto& d = Dispatcher::get();
  decltype(d.timers) dropped;
  std::lock_guard<std::mutex> lock(d.m);
  if (!d.virtualClock) return;
  d.virtualClock = false;
  dropped.swap(d.timers);
  // Wakes the timer thread, if it was started, from its untimed wait under the virtual clock.
  d.timerCv.notify_all();
}

void Clock::advance(double seconds) { Dispatcher::get().advance(seconds); }

void Clock::runUntilIdle() { Dispatcher::get().runUntilIdle(); }

void Dispatch_resetForTests() {
  auto& d = Dispatcher::get();
  decltype(d.timers) droppedTimers;
  decltype(d.mainQueue) droppedBlocks;
  std::function<void()> droppedHook;
  {
    std::unique_lock<std::mutex> lock(d.m);
    // Timers go first, so that they cannot feed new jobs to the pool during the wait below.
    droppedTimers.swap(d.timers);
    // Nothing drains the main queue here, so pool jobs must be able to finish without it. It is
    // emptied afterwards because the last jobs may still post to it.
    d.stateCv.wait(lock, [&] { return d.busy == 0; });
    droppedBlocks.swap(d.mainQueue);
    droppedHook.swap(d.wakeup);
    d.runLoopStop = false;
  }
  // Also drops timers that the last jobs set during the wait.
  Clock::useVirtual();
}
