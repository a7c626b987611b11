#pragma once
// A small object database on SQLite: record classes with a primary key and
// typed fields, add-or-update that cascades through links, delete, sorted
// fetch, a schema version and compaction on the first open of a launch.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;
class RLMObject;
struct RLMObjectSchema;

enum class RLMPropertyType { String, Int, Double, Bool, Date, Object, Array };

using RLMObjectList = std::vector<std::shared_ptr<RLMObject>>;
// Dates cross as seconds since 1970 (a double), like every other value by its
// plain C++ type; the property's type tells a date from a double.
using RLMValue = std::variant<std::monostate, std::string, int64_t, double, bool,
                              std::shared_ptr<RLMObject>, RLMObjectList>;

struct RLMProperty {
  std::string name;
  RLMPropertyType type = RLMPropertyType::String;
  // Target class of a link or a list of links.
  const RLMObjectSchema& (*objectSchema)() = nullptr;
  std::function<RLMValue(const RLMObject&)> get;
  std::function<void(RLMObject&, const RLMValue&)> set;
};

struct RLMObjectSchema {
  std::string className;
  std::string primaryKey;
  std::vector<RLMProperty> properties;
  // Fields the record keeps in memory only; listed for readers of the schema.
  std::vector<std::string> ignoredProperties;
  std::function<std::shared_ptr<RLMObject>()> create;

  const RLMProperty* propertyNamed(std::string_view name) const;
  const RLMProperty& primaryKeyProperty() const;
  // Checks the names (they become SQL identifiers) and the primary key;
  // aborts on a programming error in a record class.
  void validate() const;
};

class RLMObject {
 public:
  virtual ~RLMObject() = default;
  virtual const RLMObjectSchema& objectSchema() const = 0;
};

template <class M>
struct RLMListTraits : std::false_type {};
template <class U>
struct RLMListTraits<std::vector<std::shared_ptr<U>>> : std::true_type {
  using element = U;
};

// Property builders from member pointers: the member's C++ type picks the
// stored type (std::string, int64_t, double, bool, a shared_ptr to a record,
// a vector of them).
template <class T, class M>
RLMProperty RLMMember(std::string name, M T::*member) {
  RLMProperty p;
  p.name = std::move(name);
  if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, int64_t> || std::is_same_v<M, double> ||
                std::is_same_v<M, bool>)
    p.get = [member](const RLMObject& o) -> RLMValue { return static_cast<const T&>(o).*member; };
  if constexpr (std::is_same_v<M, std::string>) {
    p.type = RLMPropertyType::String;
    p.set = [member](RLMObject& o, const RLMValue& v) {
      if (auto s = std::get_if<std::string>(&v)) static_cast<T&>(o).*member = *s;
    };
  } else if constexpr (std::is_same_v<M, int64_t>) {
    p.type = RLMPropertyType::Int;
    p.set = [member](RLMObject& o, const RLMValue& v) {
      if (auto i = std::get_if<int64_t>(&v)) static_cast<T&>(o).*member = *i;
    };
  } else if constexpr (std::is_same_v<M, double>) {
    p.type = RLMPropertyType::Double;
    p.set = [member](RLMObject& o, const RLMValue& v) {
      if (auto d = std::get_if<double>(&v)) static_cast<T&>(o).*member = *d;
    };
  } else if constexpr (std::is_same_v<M, bool>) {
    p.type = RLMPropertyType::Bool;
    p.set = [member](RLMObject& o, const RLMValue& v) {
      if (auto b = std::get_if<bool>(&v)) static_cast<T&>(o).*member = *b;
    };
  } else if constexpr (RLMListTraits<M>::value) {
    using U = typename RLMListTraits<M>::element;
    p.type = RLMPropertyType::Array;
    p.objectSchema = &U::sharedSchema;
    p.get = [member](const RLMObject& o) -> RLMValue {
      RLMObjectList list;
      for (auto& e : static_cast<const T&>(o).*member) list.push_back(e);
      return list;
    };
    p.set = [member](RLMObject& o, const RLMValue& v) {
      M out;
      if (auto l = std::get_if<RLMObjectList>(&v))
        for (auto& e : *l)
          if (auto u = std::dynamic_pointer_cast<U>(e)) out.push_back(u);
      static_cast<T&>(o).*member = std::move(out);
    };
  } else {
    using U = typename M::element_type;
    static_assert(std::is_base_of_v<RLMObject, U>, "unsupported record field type");
    p.type = RLMPropertyType::Object;
    p.objectSchema = &U::sharedSchema;
    p.get = [member](const RLMObject& o) -> RLMValue {
      return std::shared_ptr<RLMObject>(static_cast<const T&>(o).*member);
    };
    p.set = [member](RLMObject& o, const RLMValue& v) {
      auto l = std::get_if<std::shared_ptr<RLMObject>>(&v);
      static_cast<T&>(o).*member = l ? std::dynamic_pointer_cast<U>(*l) : nullptr;
    };
  }
  return p;
}

// A date field given by accessors in seconds since 1970.
template <class T>
RLMProperty RLMDateProperty(std::string name, std::function<double(const T&)> get,
                            std::function<void(T&, double)> set) {
  RLMProperty p;
  p.name = std::move(name);
  p.type = RLMPropertyType::Date;
  p.get = [get](const RLMObject& o) -> RLMValue { return get(static_cast<const T&>(o)); };
  p.set = [set](RLMObject& o, const RLMValue& v) {
    if (auto d = std::get_if<double>(&v)) set(static_cast<T&>(o), *d);
  };
  return p;
}

template <class T>
std::function<std::shared_ptr<RLMObject>()> RLMFactory() {
  return [] { return std::make_shared<T>(); };
}

struct RLMRealmConfiguration {
  std::string fileURL;  // a file path
  uint64_t schemaVersion = 0;
  // Given the file's total size and the bytes in use; asked on the first open
  // of the file in this process.
  std::function<bool(uint64_t totalBytes, uint64_t usedBytes)> shouldCompactOnLaunch;

  // Documents/default.realm in the app home unless changed.
  static RLMRealmConfiguration defaultConfiguration();
  static void setDefaultConfiguration(const RLMRealmConfiguration& configuration);
};

class RLMRealm;

// A snapshot of the records of one class, optionally sorted.
class RLMResults {
 public:
  RLMResults() = default;
  size_t count() const { return objects_.size(); }
  std::shared_ptr<RLMObject> objectAtIndex(size_t index) const;
  RLMResults sortedResultsUsingKeyPath(const std::string& keyPath, bool ascending) const;
  const RLMObjectList& objects() const& { return objects_; }
  RLMObjectList objects() && { return std::move(objects_); }
  template <class T>
  std::vector<std::shared_ptr<T>> as() const {
    std::vector<std::shared_ptr<T>> out;
    for (auto& o : objects_)
      if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(t);
    return out;
  }

 private:
  friend class RLMRealm;
  std::shared_ptr<RLMRealm> realm_;
  const RLMObjectSchema* schema_ = nullptr;
  RLMObjectList objects_;
};

class RLMRealm : public std::enable_shared_from_this<RLMRealm> {
 public:
  ~RLMRealm();
  RLMRealm(const RLMRealm&) = delete;
  RLMRealm& operator=(const RLMRealm&) = delete;

  // The database of the default configuration, opened once per process and
  // kept open. Empty (with *error set) when the file cannot be opened.
  static std::shared_ptr<RLMRealm> defaultRealm(std::string* error = nullptr);
  static std::shared_ptr<RLMRealm> realmWithConfiguration(const RLMRealmConfiguration& configuration,
                                                          std::string* error = nullptr);
  // Removes the file and its journals. Refused while this process has it open.
  static bool deleteFilesForConfiguration(const RLMRealmConfiguration& configuration,
                                          std::string* error = nullptr);
  // Closes every database this process holds, forgets which were compacted
  // and restores the initial default configuration.
  static void resetForTesting();

  const RLMRealmConfiguration& configuration() const { return configuration_; }

  void beginWriteTransaction();
  bool commitWriteTransaction(std::string* error = nullptr);
  void cancelWriteTransaction();
  bool inWriteTransaction() const { return inWrite_; }
  bool transactionWithBlock(const std::function<void()>& block, std::string* error = nullptr);

  // Inside a write transaction. A failed statement fails the commit.
  void addOrUpdateObject(const std::shared_ptr<RLMObject>& object);
  void deleteObject(const std::shared_ptr<RLMObject>& object);

  RLMResults allObjects(const RLMObjectSchema& schema);
  template <class T>
  RLMResults allObjects() {
    return allObjects(T::sharedSchema());
  }

 private:
  friend class RLMResults;
  explicit RLMRealm(RLMRealmConfiguration configuration);
  // create: make the file (and its folder) when missing.
  bool open(std::string* error, bool create = true);
  void reopenIfReadOnly();
  bool ensureTable(const RLMObjectSchema& schema);
  bool mayWrite(const char* operation);
  bool tableExists(const std::string& table);
  void upsert(const std::shared_ptr<RLMObject>& object, std::vector<const RLMObject*>& visiting);
  struct Row;
  std::vector<Row> select(const RLMObjectSchema& schema, const RLMValue* key, const RLMProperty* sortBy,
                          bool ascending);
  void resolve(const RLMObjectSchema& schema, Row& row, std::map<std::string, std::shared_ptr<RLMObject>>& loaded);
  RLMObjectList fetch(const RLMObjectSchema& schema, const RLMProperty* sortBy, bool ascending);
  std::shared_ptr<RLMObject> load(const RLMObjectSchema& schema, const RLMValue& key,
                                  std::map<std::string, std::shared_ptr<RLMObject>>& loaded);
  void fail(const std::string& what);
  std::optional<int64_t> nullKeyRowid(const RLMObject& object) const;

  RLMRealmConfiguration configuration_;
  sqlite3* db_ = nullptr;
  mutable std::recursive_mutex mutex_;
  bool inWrite_ = false;
  std::string writeError_;
  std::vector<std::string> readyTables_;
  // Records read from rows whose primary key is NULL (a damaged or foreign
  // file can hold them): their key reads as empty, so they are deleted by
  // the row they came from.
  std::map<const RLMObject*, std::pair<std::weak_ptr<RLMObject>, int64_t>> nullKeyRows_;
};
