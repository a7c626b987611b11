// User defaults: a dictionary of values kept in one JSON file in the app home
// (Library/Preferences/<bundle identifier>.json), written after every change.
// Each change is made to what the file holds at that moment (under a lock on
// its folder), so two processes on one home keep each other's changes; a
// process sees the other's changes from its next write on.
//
//   auto d = NSUserDefaults::standardUserDefaults();
//   d->setObject("1", "FeedType");  d->setInteger(3, "count");
//   std::optional<Value> v = d->objectForKey("FeedType");     // nothing when absent
//   long n = d->integerForKey("count");                       // 0 when absent
//
// Values must be what the platform's property lists hold: null, numbers,
// text, data, dates, arrays and dictionaries of them; data and dates are kept
// in the file in tagged form. A missing or broken file reads as empty.
// Tests: NSUserDefaults::resetForTests() forgets the shared instance, so the
// next call reads the file again (a "restart").
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class NSUserDefaults : public NSObject {
 public:
  static std::shared_ptr<NSUserDefaults> standardUserDefaults();
  static void resetForTests();

  explicit NSUserDefaults(std::string filePath);

  std::optional<Value> objectForKey(const std::string& key) const;
  // A value the file cannot hold (an object, which is no property-list value,
  // or a number that is not finite) is refused: the key keeps what it had,
  // and what is stored can still be written.
  void setObject(Value value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  // Registered defaults answer for keys without a stored value; never written.
  void registerDefaults(const Value::Dictionary& defaults);

  std::optional<std::string> stringForKey(const std::string& key) const;  // text or number as text
  long integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::optional<NSData> dataForKey(const std::string& key) const;
  void setInteger(long value, const std::string& key) { setObject(Value(value), key); }
  void setDouble(double value, const std::string& key) { setObject(Value(value), key); }
  void setBool(bool value, const std::string& key) { setObject(Value(value), key); }

  Value dictionaryRepresentation() const;
  // Writes the file now; answers whether it was written.
  bool synchronize();
  const std::string& filePath() const { return path_; }

 private:
  void load();
  // Writes this process's changes onto what the file holds now. After the
  // removal of a key (`removedHere`: this process held it), only when that
  // changes something.
  bool saveLocked(const std::string* removedKey, bool removedHere);
  mutable std::mutex m_;
  std::string path_;
  Value values_ = Value::Dictionary{};
  // Changes not yet written (a failed write): a removal is nothing.
  std::map<std::string, std::optional<Value>> unsaved_;
  Value registered_ = Value::Dictionary{};
};
