/*
 * Keeps a mutex-guarded list of registrations and delivers notifications to those that match. A
 * post copies the matching entries under the lock and then calls them unlocked, so blocks may
 * register, remove or post again. Entries are shared by the list, running posts and blocks waiting
 * on a queue, and their removed flag is what stops a delivery already under way. Removal goes by
 * the observer's address, whether that is a token, a shared object or a bare pointer.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/ProcessInstance.h"

#include <algorithm>
#include <atomic>

// The observer pointer is only compared, never dereferenced; weakObserver tells whether
// observerRef decides the entry's lifetime.
struct NSNotificationCenter::Entry {
  const void* observer = nullptr;
  bool weakObserver = false;
  std::weak_ptr<NSObject> observerRef;
  std::optional<std::string> name;
  const void* sender = nullptr;
  std::weak_ptr<NSObject> senderRef;
  dispatch_queue_t queue;
  NSNotificationBlock block;
  // Atomic because posts and queued blocks read it without the centre's mutex.
  std::atomic<bool> removed{false};

  bool matches(const NSNotification& n) const {
    if (name && *name != n.name) return false;
    // The expiry check matters because a new object could be allocated at a dead sender's address.
    // An entry with a sender does not match a notification without one.
    if (sender && (senderRef.expired() || sender != n.object.get())) return false;
    return true;
  }
  // Entries for tokens and bare pointers cannot expire, so for them only the removed flag counts.
  bool alive() const { return !removed && (!weakObserver || !observerRef.expired()); }
};

namespace {
// A token object for block observers; its address is the observer identity.
class NotificationToken : public NSObject {};
}  // namespace

std::shared_ptr<NSNotificationCenter> NSNotificationCenter::defaultCenter() {
  return ProcessInstance<NSNotificationCenter>::shared().get([] { return std::make_shared<NSNotificationCenter>(); });
}

void NSNotificationCenter::resetForTests() {
  ProcessInstance<NSNotificationCenter>::shared().reset();
}

void NSNotificationCenter::add(std::shared_ptr<Entry> e) {
  std::lock_guard<std::mutex> lock(m_);
  // Drop registrations whose observer is gone, so the list does not grow.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& x) { return !x->alive(); }),
                 entries_.end());
  // Appending makes direct deliveries follow registration order. Expired entries may linger until
  // the next add; posts skip them meanwhile.
  entries_.push_back(std::move(e));
}

std::shared_ptr<NSObject> NSNotificationCenter::addObserverForName(std::optional<std::string> name,
                                                                   const std::shared_ptr<NSObject>& object,
                                                                   dispatch_queue_t queue, NSNotificationBlock block) {
  auto token = std::make_shared<NotificationToken>();
  auto e = std::make_shared<Entry>();
  // Only the token's address is stored, so the caller needs the returned token to remove this
  // registration.
  e->observer = token.get();
  e->weakObserver = false;  // lives until removeObserver(token), as on the platform
  e->name = std::move(name);
  e->sender = object.get();
  e->senderRef = object;
  e->queue = std::move(queue);
  e->block = std::move(block);
  add(std::move(e));
  return token;
}

// Does nothing without an observer or a block. Registering the same observer twice makes two
// entries, and both are called. No queue is set, so the block runs on the posting thread.
void NSNotificationCenter::addObserver(const std::shared_ptr<NSObject>& observer, NSNotificationBlock selector,
                                       std::optional<std::string> name, const std::shared_ptr<NSObject>& object) {
  if (!observer || !selector) return;
  auto e = std::make_shared<Entry>();
  e->observer = observer.get();
  e->weakObserver = true;
  e->observerRef = observer;
  e->name = std::move(name);
  e->sender = object.get();
  e->senderRef = object;
  e->block = std::move(selector);
  add(std::move(e));
}

void NSNotificationCenter::addObserver(const void* observer, NSNotificationBlock selector,
                                       std::optional<std::string> name, const std::shared_ptr<NSObject>& object) {
  if (!observer || !selector) return;
  auto e = std::make_shared<Entry>();
  e->observer = observer;
  // weakObserver stays false, since a bare pointer gives no way to notice that its object has
  // gone.
  e->name = std::move(name);
  e->sender = object.get();
  e->senderRef = object;
  e->block = std::move(selector);
  add(std::move(e));
}

// Entries are marked as well as erased, so a post that has already copied them skips them. The
// local list is declared before the lock and so destroyed after it; freeing a block may run
// destructors that call the centre again, which would deadlock on the held mutex.
void NSNotificationCenter::removeObserver(const void* observer) {
  std::vector<std::shared_ptr<Entry>> dropped;  // released after unlocking
  std::lock_guard<std::mutex> lock(m_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->observer == observer) {
      (*it)->removed = true;
      dropped.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void NSNotificationCenter::removeObserver(const void* observer, std::optional<std::string> name,
                                          const std::shared_ptr<NSObject>& object) {
  std::vector<std::shared_ptr<Entry>> dropped;
  std::lock_guard<std::mutex> lock(m_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& e = **it;
    // A null name or object widens the removal to all names or senders. A given name spares
    // registrations made for every name: removing "A" leaves an entry without a name in place.
    bool match = e.observer == observer && (!name || (e.name && *e.name == *name)) &&
                 (!object || e.sender == object.get());
    if (match) {
      (*it)->removed = true;
      dropped.push_back(std::move(*it));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& e : entries_)
      if (e->alive() && e->matches(notification)) targets.push_back(e);
  }
  for (const auto& e : targets) {
    // Checked again because a block called earlier in this loop, or another thread, may have
    // removed the entry.
    if (!e->alive()) continue;
    // Keep a target observer alive while it is being told.
    std::shared_ptr<NSObject> hold = e->weakObserver ? e->observerRef.lock() : nullptr;
    // The observer can expire between the check above and the lock, so the result is tested too.
    if (e->weakObserver && !hold) continue;
    // Posting from the queue the observer asked for calls the block at once, before the post
    // returns.
    if (!e->queue || dispatch_queue_is_current(e->queue)) {
      e->block(notification);
    } else {
      // Copies the entry and the notification, as both must outlive this call. The entry is
      // checked once more when the block runs, so removal while it waits cancels it.
      dispatch_async(e->queue, [e, notification] {
        if (e->alive()) e->block(notification);
      });
    }
  }
}

void NSNotificationCenter::postNotificationName(const std::string& name, const std::shared_ptr<NSObject>& object,
                                                Value userInfo) {
  postNotification(NSNotification{name, object, std::move(userInfo)});
}
