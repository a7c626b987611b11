/*
 * Implements key-value observing over a State that each observable owns and that tokens and chains
 * reach weakly. A setter calls willChangeValueForKey, assigns, then calls didChangeValueForKey;
 * the first saves the old value, the second pairs it with the new one and calls the observers of
 * that key. Plain keys are served by one registration. Dotted paths use a Chain, which registers
 * on the first key here and observes the rest of the path on the child object, recursively.
 * Getters, child lookups and observer blocks run with the state's mutex released, so they may call
 * back into the same object.
 */
#include "platform/foundation/NSKeyValueObserving.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One registration on one key. It is shared by the observer list, the token's Impl and any
// notification loop in progress, so clearing active stops later calls even from a list copied
// earlier.
struct Obs {
  std::string key;
  unsigned options = 0;
  // Called with the change; `prior` for the report before the change.
  std::function<void(const NSKeyValueChange&)> notify;
  bool active = true;
};

struct KeyInfo {
  std::function<std::any()> getter;
  std::function<NSKeyValueObservable*()> child;
  // Used as a stack: two will calls that save 1 and then 2 are answered by did calls that take 2
  // first, then 1.
  std::vector<std::any> pendingOld;  // nested will/did pairs
};

}  // namespace

// Held strongly by the observable and weakly by tokens and chains, so invalidating a token after
// its object has gone finds nothing to unregister.
struct NSKeyValueObservable::State {
  std::mutex m;
  bool alive = true;
  NSKeyValueObservable* owner = nullptr;
  std::map<std::string, KeyInfo> keys;
  std::vector<std::shared_ptr<Obs>> observers;

  // Returns a copy in registration order, so callers can notify without the lock while blocks add
  // or remove observers.
  std::vector<std::shared_ptr<Obs>> observersOf(const std::string& key) {
    std::lock_guard<std::mutex> lock(m);
    std::vector<std::shared_ptr<Obs>> out;
    for (const auto& o : observers)
      if (o->active && o->key == key) out.push_back(o);
    return out;
  }
  void remove(const std::shared_ptr<Obs>& o) {
    std::lock_guard<std::mutex> lock(m);
    o->active = false;
    observers.erase(std::remove(observers.begin(), observers.end(), o), observers.end());
  }
};

namespace {

// What a key path observation keeps: the rest of the path is observed on
// whatever object the first key currently leads to.
struct Chain : std::enable_shared_from_this<Chain> {
  // Weak, because the state's observer list holds the notify closure that holds this chain; a
  // strong pointer would form a cycle.
  std::weak_ptr<NSKeyValueObservable::State> root;
  std::string first, rest, path;
  unsigned options = 0;
  NSKeyValueObserverBlock block;
  // The end value as of the last report. It supplies the old value, since by the time a change is
  // heard the path may already lead to another object.
  std::any last;
  std::shared_ptr<NSKeyValueObservation> sub;

  NSKeyValueObservable* owner() const {
    auto s = root.lock();
    return s && s->alive ? s->owner : nullptr;
  }
  void rebind() {
    // Ends the observation on the former child first, so its later changes are no longer reported
    // here.
    sub.reset();
    NSKeyValueObservable* o = owner();
    if (!o) return;
    NSKeyValueObservable* child = nullptr;
    {
      auto s = root.lock();
      std::function<NSKeyValueObservable*()> childOf;
      {
        std::lock_guard<std::mutex> lock(s->m);
        auto it = s->keys.find(first);
        if (it != s->keys.end()) childOf = it->second.child;
      }
      // Called after unlocking because the mutex is not recursive and the child lookup is the
      // owner's own code.
      if (childOf) child = childOf();
    }
    if (!child) return;
    // The chain owns sub, and sub's registration owns this closure; capturing the chain strongly
    // would keep both alive forever.
    std::weak_ptr<Chain> weak = shared_from_this();
    sub = child->observe(rest, NSKeyValueObservingOptionNew,
                         [weak](const std::string&, NSKeyValueObservable*, const NSKeyValueChange& c) {
                           if (c.prior) return;
                           if (auto self = weak.lock()) self->changed();
                         });
  }
  void changed() {
    NSKeyValueObservable* o = owner();
    if (!o) return;
    NSKeyValueChange c;
    std::any now = o->valueForKeyPath(path);
    if (options & NSKeyValueObservingOptionOld) c.oldValue = last;
    if (options & NSKeyValueObservingOptionNew) c.newValue = now;
    // Updated before the block runs, so a change made inside the block reports this value as its
    // old one.
    last = std::move(now);
    NSKeyValueObserverBlock b = block;
    if (b) b(path, o, c);
  }
};

}  // namespace

struct NSKeyValueObservation::Impl {
  std::weak_ptr<NSKeyValueObservable::State> state;
  std::shared_ptr<Obs> obs;
  std::shared_ptr<Chain> chain;
  void invalidate() {
    if (obs) {
      if (auto s = state.lock()) s->remove(obs);
      // Covers the case where the state has already gone and remove could not clear the flag.
      obs->active = false;
      obs.reset();
    }
    if (chain) {
      // Dropped explicitly because a running notification may still hold the chain, which would
      // otherwise keep observing the child.
      chain->sub.reset();
      chain.reset();
    }
  }
};

NSKeyValueObservation::~NSKeyValueObservation() { invalidate(); }

void NSKeyValueObservation::invalidate() {
  if (impl_) impl_->invalidate();
}

NSKeyValueObservable::NSKeyValueObservable() : state_(std::make_shared<State>()) { state_->owner = this; }

NSKeyValueObservable::~NSKeyValueObservable() {
  // Declared outside the locked scope so the registrations, and whatever their closures own, are
  // destroyed after the mutex is released.
  std::vector<std::shared_ptr<Obs>> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->alive = false;
    for (auto& o : state_->observers) o->active = false;
    dropped.swap(state_->observers);
  }
}

void NSKeyValueObservable::registerObservableKey(const std::string& key, std::function<std::any()> getter,
                                                 std::function<NSKeyValueObservable*()> child) {
  std::lock_guard<std::mutex> lock(state_->m);
  // Registering a key again replaces its getter and child but leaves saved old values in place.
  KeyInfo& k = state_->keys[key];
  k.getter = std::move(getter);
  k.child = std::move(child);
}

std::any NSKeyValueObservable::valueForKey(const std::string& key) const {
  std::function<std::any()> getter;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    auto it = state_->keys.find(key);
    if (it == state_->keys.end()) return {};
    getter = it->second.getter;
  }
  return getter ? getter() : std::any();
}

// For "skin.normalColor" the dot is at 4: the child of "skin" is asked for "normalColor", and
// further dots recurse the same way. An unknown key or a null child anywhere gives an empty value.
std::any NSKeyValueObservable::valueForKeyPath(const std::string& keyPath) const {
  size_t dot = keyPath.find('.');
  if (dot == std::string::npos) return valueForKey(keyPath);
  std::function<NSKeyValueObservable*()> childOf;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    auto it = state_->keys.find(keyPath.substr(0, dot));
    if (it == state_->keys.end()) return {};
    childOf = it->second.child;
  }
  NSKeyValueObservable* child = childOf ? childOf() : nullptr;
  return child ? child->valueForKeyPath(keyPath.substr(dot + 1)) : std::any();
}

void NSKeyValueObservable::willChangeValueForKey(const std::string& key) {
  std::any old = valueForKey(key);
  {
    std::lock_guard<std::mutex> lock(state_->m);
    // An unregistered key gets an entry here, with an empty old value, so its observers can still
    // be notified.
    state_->keys[key].pendingOld.push_back(old);
  }
  for (const auto& o : state_->observersOf(key)) {
    if (!(o->options & NSKeyValueObservingOptionPrior) || !o->active) continue;
    NSKeyValueChange c;
    c.prior = true;
    if (o->options & NSKeyValueObservingOptionOld) c.oldValue = old;
    o->notify(c);
  }
}

void NSKeyValueObservable::didChangeValueForKey(const std::string& key) {
  std::any old;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    auto& pending = state_->keys[key].pendingOld;
    // Without a matching will call the old value stays empty.
    if (!pending.empty()) {
      old = std::move(pending.back());
      pending.pop_back();
    }
  }
  std::any now = valueForKey(key);
  for (const auto& o : state_->observersOf(key)) {
    // An earlier observer in this loop may have invalidated this one.
    if (!o->active) continue;
    NSKeyValueChange c;
    if (o->options & NSKeyValueObservingOptionOld) c.oldValue = old;
    if (o->options & NSKeyValueObservingOptionNew) c.newValue = now;
    o->notify(c);
  }
}

std::shared_ptr<NSKeyValueObservation> NSKeyValueObservable::observe(const std::string& keyPath, unsigned options,
                                                                     NSKeyValueObserverBlock block) {
  auto impl = std::make_shared<NSKeyValueObservation::Impl>();
  impl->state = state_;
  auto obs = std::make_shared<Obs>();
  size_t dot = keyPath.find('.');
  if (dot == std::string::npos) {
    obs->key = keyPath;
    obs->options = options;
    // A raw pointer is enough: notify is called only from this object's own will and did methods.
    NSKeyValueObservable* self = this;
    obs->notify = [block, keyPath, self](const NSKeyValueChange& c) {
      if (block) block(keyPath, self, c);
    };
  } else {
    auto chain = std::make_shared<Chain>();
    chain->root = state_;
    chain->first = keyPath.substr(0, dot);
    chain->rest = keyPath.substr(dot + 1);
    chain->path = keyPath;
    chain->options = options;
    chain->block = block;
    obs->key = chain->first;
    obs->options = NSKeyValueObservingOptionNew;
    // The first key now leads to another object, so the chain moves to it before reporting. The
    // incoming change is ignored; changed() builds its own from the chain's options.
    obs->notify = [chain](const NSKeyValueChange&) {
      chain->rebind();
      chain->changed();
    };
    chain->rebind();
    // Seeds the old value for the first report.
    chain->last = valueForKeyPath(keyPath);
    impl->chain = chain;
  }
  impl->obs = obs;
  {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->observers.push_back(obs);
  }
  // Runs before observe returns, so the block cannot rely on the caller having stored the token
  // yet.
  if (options & NSKeyValueObservingOptionInitial) {
    NSKeyValueChange c;
    c.initial = true;
    if (options & NSKeyValueObservingOptionNew) c.newValue = valueForKeyPath(keyPath);
    if (block) block(keyPath, this, c);
  }
  return std::make_shared<NSKeyValueObservation>(impl);
}
