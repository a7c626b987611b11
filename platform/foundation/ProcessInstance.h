#pragma once
// The one instance of T for the whole process (the default notification
// centre, the standard defaults, the terminal logger), made on first use.
// Its holder is never destroyed: a job still running as the process exits
// may still ask for it.
#include <memory>
#include <mutex>

template <class T>
class ProcessInstance {
 public:
  static ProcessInstance& shared() {
    static auto* holder = new ProcessInstance;
    return *holder;
  }
  // The instance, made by make() when there is none.
  template <class Make>
  std::shared_ptr<T> get(Make&& make) {
    std::lock_guard<std::mutex> lock(m_);
    if (!instance_) instance_ = make();
    return instance_;
  }
  // Drops the instance (tests start afresh); the next get makes a new one.
  // The old one goes once the lock is let go.
  void reset() {
    std::shared_ptr<T> old;
    std::lock_guard<std::mutex> lock(m_);
    old.swap(instance_);
  }

 private:
  ProcessInstance() = default;
  std::mutex m_;
  std::shared_ptr<T> instance_;
};
