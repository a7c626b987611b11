/*
 * Stores record objects in SQLite tables and reads them back as object graphs. A process-wide
 * registry hands out one open realm per file path; opening checks the file and its schema version,
 * and a class's tables are created or widened when the class is first stored or read. Changes run
 * between beginWriteTransaction and commitWriteTransaction: the first failure inside is
 * remembered, and the commit then rolls back and reports it. Reads select the rows first and then
 * follow links by primary key, sharing one map of loaded objects so that a record met twice
 * becomes one object and cycles end. Each realm's mutex_ guards its connection and write state,
 * and is locked again by the same thread in nested calls, so it has to be recursive.
 */
#include "platform/services/RealmLite.h"

#include <sqlite3.h>

#include "platform/foundation/NSPathUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void logRealm(const std::string& message) { std::fprintf(stderr, "RealmLite: %s\n", message.c_str()); }

// Accepts ASCII letters, underscores and, after the first character, digits, up to 64 characters:
// "a1" passes, "1a" and the empty name do not. quoted() escapes nothing, so names must pass here
// before they reach SQL.
bool isIdentifier(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return s.rfind("__", 0) != 0;  // "__" names are ours (metadata, list tables)
}

// Identifiers come only from record schemas in code and are checked by
// validate(); quoting keeps SQL keywords usable as field names.
std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }
std::string listTable(const RLMObjectSchema& s, const RLMProperty& p) { return s.className + "__" + p.name; }

// An Object column holds the primary key of its target, which may be text or an integer, so it is
// declared without a type and SQLite keeps the value as it was bound. An Array has no column at
// all; its entries live in the list table.
const char* columnType(RLMPropertyType t) {
  switch (t) {
    case RLMPropertyType::String: return "TEXT";
    case RLMPropertyType::Int:
    case RLMPropertyType::Bool: return "INTEGER";
    case RLMPropertyType::Double:
    case RLMPropertyType::Date: return "REAL";
    case RLMPropertyType::Object:
    case RLMPropertyType::Array: return "";
  }
  return "";
}

// Owns one prepared statement and finalizes it on destruction. If preparing fails the statement
// stays null: bind() then does nothing and step() returns SQLITE_MISUSE, so callers need only
// check the result of running it.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Reads the connection's latest error, not one kept by this statement, so fetch it before
  // anything else runs on the same connection.
  std::string error() const { return sqlite3_errmsg(db_); }
  sqlite3_stmt* get() const { return stmt_; }

  // Parameters count from 1, while the column getters below count from 0. Text is bound with
  // SQLITE_TRANSIENT, so SQLite copies it and the value may be a temporary. An empty value, an
  // object or a list binds as NULL.
  void bind(int index, const RLMValue& v) {
    if (!stmt_) return;
    if (auto s = std::get_if<std::string>(&v))
      sqlite3_bind_text(stmt_, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    else if (auto i = std::get_if<int64_t>(&v))
      sqlite3_bind_int64(stmt_, index, *i);
    else if (auto d = std::get_if<double>(&v))
      sqlite3_bind_double(stmt_, index, *d);
    else if (auto b = std::get_if<bool>(&v))
      sqlite3_bind_int(stmt_, index, *b ? 1 : 0);
    else
      sqlite3_bind_null(stmt_, index);
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }
  // For statements that yield no rows; a returned row counts as failure here.
  bool run() { return step() == SQLITE_DONE; }

  int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
  double real(int col) const { return sqlite3_column_double(stmt_, col); }
  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  // The byte count is passed along so that text with embedded zero bytes survives. A NULL column
  // gives an empty string; use isNull() where the difference matters.
  std::string text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  // Follows the type stored in the cell, not a declared one, so an integer key comes back as an
  // integer and a text key as text, ready to be bound again in a lookup.
  RLMValue keyValue(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
      case SQLITE_NULL: return std::monostate{};
      case SQLITE_INTEGER: return int64(col);
      case SQLITE_FLOAT: return real(col);
      default: return text(col);
    }
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Process-wide state, guarded by its mutex. The open map holds strong references, so a realm stays
// open after its users let go of it. The compacted set holds the paths already considered for
// compaction.
struct Registry {
  std::mutex mutex;
  std::optional<RLMRealmConfiguration> defaultConfiguration;
  std::map<std::string, std::shared_ptr<RLMRealm>> open;
  std::set<std::string> compacted;
};
// Built on first use, which also makes it usable from other static initializers.
Registry& registry() {
  static Registry r;
  return r;
}

RLMValue primaryKeyValue(const RLMObject& o) {
  const auto& s = o.objectSchema();
  return s.primaryKeyProperty().get(o);
}

// Turns a key into map text with a type prefix, so that the string "5" ("s5") and the integer 5
// ("i5") stay distinct. Other values share "n".
std::string keyText(const RLMValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return "s" + *s;
  if (auto i = std::get_if<int64_t>(&v)) return "i" + std::to_string(*i);
  return "n";
}

}  // namespace

// ---- schema ---------------------------------------------------------------

const RLMProperty* RLMObjectSchema::propertyNamed(std::string_view name) const {
  // The returned pointer points into the properties vector and is good only while that vector is
  // unchanged.
  for (auto& p : properties)
    if (p.name == name) return &p;
  return nullptr;
}

// A missing key property is a programming error in the record class, so the process stops instead
// of returning an error.
const RLMProperty& RLMObjectSchema::primaryKeyProperty() const {
  auto p = propertyNamed(primaryKey);
  if (!p) {
    logRealm("class " + className + " has no primary key property " + primaryKey);
    std::abort();
  }
  return *p;
}

// Every property needs a valid name, a getter and a setter, and the primary key must be one of
// them and a String or Int. A broken schema aborts, because the SQL built later relies on these
// rules.
void RLMObjectSchema::validate() const {
  bool ok = isIdentifier(className) && create;
  for (auto& p : properties) ok = ok && isIdentifier(p.name) && p.get && p.set;
  auto pk = propertyNamed(primaryKey);
  ok = ok && pk && (pk->type == RLMPropertyType::String || pk->type == RLMPropertyType::Int);
  if (!ok) {
    logRealm("invalid record class " + className);
    std::abort();
  }
}

// ---- configuration ----------------------------------------------------------

RLMRealmConfiguration RLMRealmConfiguration::defaultConfiguration() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Returns a copy, so changing it has no effect until it is passed to setDefaultConfiguration().
  if (r.defaultConfiguration) return *r.defaultConfiguration;
  RLMRealmConfiguration c;
  c.fileURL = NSString_stringByAppendingPathComponent(
      NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true)[0], "default.realm");
  return c;
}

// Affects later lookups of the default only; realms already open keep the configuration they were
// opened with.
void RLMRealmConfiguration::setDefaultConfiguration(const RLMRealmConfiguration& configuration) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.defaultConfiguration = configuration;
}

// ---- results ----------------------------------------------------------------

std::shared_ptr<RLMObject> RLMResults::objectAtIndex(size_t index) const {
  return index < objects_.size() ? objects_[index] : nullptr;
}

// Reads the class's table again in the wanted order instead of sorting the objects held here. The
// result therefore holds new objects and shows the table as it is now. For a key path that is
// unknown, a link or a list, the present objects come back in their present order.
RLMResults RLMResults::sortedResultsUsingKeyPath(const std::string& keyPath, bool ascending) const {
  RLMResults r;
  r.realm_ = realm_;
  r.schema_ = schema_;
  if (!realm_ || !schema_) return r;
  auto p = schema_->propertyNamed(keyPath);
  if (!p || p->type == RLMPropertyType::Array || p->type == RLMPropertyType::Object) {
    logRealm("cannot sort " + schema_->className + " by '" + keyPath + "'");
    r.objects_ = objects_;
    return r;
  }
  r.objects_ = realm_->fetch(*schema_, p, ascending);
  return r;
}

// ---- realm ----------------------------------------------------------------------

RLMRealm::RLMRealm(RLMRealmConfiguration configuration) : configuration_(std::move(configuration)) {}

RLMRealm::~RLMRealm() {
  // The v2 close tolerates statements that are not finalized yet: SQLite then releases the
  // connection when the last of them goes.
  if (db_) sqlite3_close_v2(db_);
}

std::shared_ptr<RLMRealm> RLMRealm::defaultRealm(std::string* error) {
  // The default configuration is fetched, and its registry lock released, before the next call
  // takes the same non-recursive lock.
  return realmWithConfiguration(RLMRealmConfiguration::defaultConfiguration(), error);
}

// The registry lock is held throughout, so two threads asking for one path cannot open it twice.
// For the same reason the shouldCompactOnLaunch callback must not call back into functions that
// take this lock.
std::shared_ptr<RLMRealm> RLMRealm::realmWithConfiguration(const RLMRealmConfiguration& configuration,
                                                           std::string* error) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // The path alone decides: a second caller gets the existing realm even if the rest of its
  // configuration differs.
  if (auto it = r.open.find(configuration.fileURL); it != r.open.end()) return it->second;
  std::shared_ptr<RLMRealm> realm(new RLMRealm(configuration));
  std::string why;
  // A realm that fails to open is never registered, so a later call tries the file afresh; its
  // destructor closes whatever connection was made.
  if (!realm->open(&why)) {
    logRealm("cannot open " + configuration.fileURL + ": " + why);
    if (error) *error = why;
    return nullptr;
  }
  if (!r.compacted.count(configuration.fileURL)) {
    // Marked before the callback is asked, so the question comes up once per path whatever the
    // answer or the outcome of the VACUUM.
    r.compacted.insert(configuration.fileURL);
    if (configuration.shouldCompactOnLaunch) {
      auto pragma = [&](const char* sql) -> int64_t {
        Statement q(realm->db_, sql);
        return q.step() == SQLITE_ROW ? q.int64(0) : -1;
      };
      int64_t pages = pragma("PRAGMA page_count"), freePages = pragma("PRAGMA freelist_count"),
              pageSize = pragma("PRAGMA page_size");
      if (pages >= 0 && freePages >= 0 && pageSize > 0) {
        uint64_t total = static_cast<uint64_t>(pages * pageSize);
        uint64_t used = total - static_cast<uint64_t>(freePages * pageSize);
        if (configuration.shouldCompactOnLaunch(total, used)) {
          Statement vacuum(realm->db_, "VACUUM");
          // A failed compaction is only logged; the realm is still returned.
          if (!vacuum.run()) logRealm("compaction of " + configuration.fileURL + " failed: " + vacuum.error());
        }
      }
    }
  }
  r.open[configuration.fileURL] = realm;
  return realm;
}

bool RLMRealm::deleteFilesForConfiguration(const RLMRealmConfiguration& configuration, std::string* error) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Files are not removed under a live connection. Since the registry keeps realms open, a path
  // opened once in this process stays refused until its entry is cleared.
  if (r.open.count(configuration.fileURL)) {
    if (error) *error = "the database is open in this process";
    return false;
  }
  bool ok = true;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    std::error_code ec;
    // Removing a file that does not exist is no error for fs::remove, so missing side files do not
    // spoil the result. After a real failure the loop still tries the rest, and the error text is
    // that of the last one.
    fs::remove(configuration.fileURL + suffix, ec);
    if (ec) {
      ok = false;
      if (error) *error = ec.message();
    }
  }
  return ok;
}

// Drops the registry's references only; a realm someone else still holds lives on, and the next
// lookup of its path opens a second connection.
void RLMRealm::resetForTesting() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.open.clear();
  r.compacted.clear();
  r.defaultConfiguration.reset();
}

// Opens into db_ and must be given a non-null error string. On failure db_ may still hold a
// handle, which the destructor or reopenIfReadOnly() closes. With create false, neither
// directories nor the database file are made.
bool RLMRealm::open(std::string* error, bool create) {
  std::error_code ec;
  auto parent = fs::path(configuration_.fileURL).parent_path();
  if (create && !parent.empty()) fs::create_directories(parent, ec);
  int rc = sqlite3_open_v2(configuration_.fileURL.c_str(), &db_,
                           SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  // Waits up to two seconds for a lock held by another connection before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_, 2000);
  // A file with damaged pages still opens, and would hand out part of its
  // records and hide new ones: it is refused before anything is written, and
  // left untouched. (A file that is not a database fails here too.)
  {
    Statement check(db_, "PRAGMA quick_check(1)");
    const int r = check.step();
    if (r != SQLITE_ROW || check.text(0) != "ok") {
      *error = r == SQLITE_ROW ? "the file is damaged: " + check.text(0) : check.error();
      return false;
    }
  }
  // Changes nothing when the table is already there, so a read-only file that has it can still be
  // opened.
  Statement meta(db_, "CREATE TABLE IF NOT EXISTS \"__metadata\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)");
  if (!meta.run()) {
    *error = meta.error();
    return false;
  }
  Statement read(db_, "SELECT \"value\" FROM \"__metadata\" WHERE \"key\" = ?");
  read.bind(1, std::string("schema_version"));
  int step = read.step();
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    *error = read.error();
    return false;
  }
  // A file without the entry counts as version 0. With a configured version of 5, a stored 7 is
  // refused below and a stored 3 is raised to 5.
  uint64_t stored = step == SQLITE_ROW ? std::strtoull(read.text(0).c_str(), nullptr, 10) : 0;
  if (stored > configuration_.schemaVersion) {
    *error = "the file has schema version " + std::to_string(stored) + ", newer than " +
             std::to_string(configuration_.schemaVersion);
    return false;
  }
  // The first test matters for a new file with configured version 0: nothing is lower than 0, yet
  // the entry still has to be written.
  if (step != SQLITE_ROW || stored < configuration_.schemaVersion) {
    Statement write(db_, "INSERT OR REPLACE INTO \"__metadata\" (\"key\", \"value\") VALUES (?, ?)");
    write.bind(1, std::string("schema_version"));
    write.bind(2, std::to_string(configuration_.schemaVersion));
    if (!write.run()) {
      *error = write.error();
      return false;
    }
  }
  return true;
}

bool RLMRealm::tableExists(const std::string& table) {
  Statement q(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  q.bind(1, table);
  return q.step() == SQLITE_ROW;
}

// Creates the class's tables, or adds the columns an older file lacks.
bool RLMRealm::ensureTable(const RLMObjectSchema& schema) {
  // Checked once per class and connection; the list is cleared when a transaction is rolled back
  // or the connection replaced, since the tables may then differ.
  if (std::find(readyTables_.begin(), readyTables_.end(), schema.className) != readyTables_.end()) return true;
  schema.validate();
  auto columnDef = [&](const RLMProperty& p) {
    std::string def = quoted(p.name);
    if (*columnType(p.type)) def += std::string(" ") + columnType(p.type);
    if (p.name == schema.primaryKey) def += " PRIMARY KEY";
    return def;
  };
  if (!tableExists(schema.className)) {
    std::string sql = "CREATE TABLE " + quoted(schema.className) + " (";
    bool first = true;
    for (auto& p : schema.properties) {
      if (p.type == RLMPropertyType::Array) continue;
      sql += (first ? "" : ", ") + columnDef(p);
      first = false;
    }
    Statement create(db_, sql + ")");
    if (!create.run()) {
      fail("cannot create table " + schema.className + ": " + create.error());
      return false;
    }
  } else {
    std::set<std::string> columns;
    Statement info(db_, "SELECT name FROM pragma_table_info(?)");
    info.bind(1, schema.className);
    while (info.step() == SQLITE_ROW) columns.insert(info.text(0));
    for (auto& p : schema.properties) {
      // Columns are only added, never dropped or retyped. Rows from before hold NULL in a new
      // column, which select() reads as an empty string, zero, false or no link.
      if (p.type == RLMPropertyType::Array || columns.count(p.name)) continue;
      std::string def = quoted(p.name);
      if (*columnType(p.type)) def += std::string(" ") + columnType(p.type);
      Statement alter(db_, "ALTER TABLE " + quoted(schema.className) + " ADD COLUMN " + def);
      if (!alter.run()) {
        fail("cannot add column " + p.name + " to " + schema.className + ": " + alter.error());
        return false;
      }
    }
  }
  for (auto& p : schema.properties) {
    if (p.type != RLMPropertyType::Array) continue;
    // One row per list entry: owner is the key of the record holding the list, idx the position,
    // target the key of the entry. The two key columns have no type, so text and integer keys are
    // kept as bound.
    Statement create(db_, "CREATE TABLE IF NOT EXISTS " + quoted(listTable(schema, p)) +
                              " (\"owner\", \"idx\" INTEGER, \"target\", PRIMARY KEY (\"owner\", \"idx\"))");
    if (!create.run()) {
      fail("cannot create list table of " + schema.className + "." + p.name + ": " + create.error());
      return false;
    }
  }
  readyTables_.push_back(schema.className);
  return true;
}

// Keeps the first failure of a write, which is the one the commit reports; later ones are only
// logged. Outside a write nothing is remembered, so a failed read cannot spoil the next
// transaction.
void RLMRealm::fail(const std::string& what) {
  logRealm(what);
  if (inWrite_ && writeError_.empty()) writeError_ = what;
}

// A file that could only be read when it was opened stays read-only on that
// connection whatever its mode becomes, so a user who mends it would have to
// relaunch. A write tries the same file again, and keeps the new connection
// only when it can write; no file is made.
void RLMRealm::reopenIfReadOnly() {
  if (sqlite3_db_readonly(db_, "main") != 1) return;
  sqlite3* old = db_;
  // open() writes its handle into db_, so the old one is set aside first and put back if the new
  // connection is no better.
  db_ = nullptr;
  std::string why;
  if (open(&why, false) && sqlite3_db_readonly(db_, "main") == 0) {
    sqlite3_close_v2(old);
    // The path may now lead to a different file, so the tables must be checked again.
    readyTables_.clear();
    return;
  }
  if (db_) sqlite3_close_v2(db_);
  db_ = old;
}

// Returns no result: a failure here is remembered, blocks the mutations that follow and surfaces
// at commit. A begin inside an open write is ignored, so writes do not nest and the first commit
// ends them.
void RLMRealm::beginWriteTransaction() {
  std::lock_guard lock(mutex_);
  if (inWrite_) return;
  // Set before anything can fail, because fail() records an error only while a write is open.
  inWrite_ = true;
  writeError_.clear();
  reopenIfReadOnly();
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through the changes.
  Statement begin(db_, "BEGIN IMMEDIATE");
  if (!begin.run()) fail("cannot begin a write transaction: " + begin.error());
}

// Returns false without touching the error text when no write is open. Otherwise the write is over
// afterwards, whether it succeeded or not.
bool RLMRealm::commitWriteTransaction(std::string* error) {
  std::lock_guard lock(mutex_);
  if (!inWrite_) return false;
  if (writeError_.empty()) {
    Statement commit(db_, "COMMIT");
    if (!commit.run()) fail("commit failed: " + commit.error());
  }
  bool ok = writeError_.empty();
  if (!ok) {
    if (error) *error = writeError_;
    // Autocommit is on when no transaction is open, as after a failed BEGIN or when SQLite has
    // already rolled back by itself; a ROLLBACK would then be an error.
    if (!sqlite3_get_autocommit(db_)) Statement(db_, "ROLLBACK").run();
    readyTables_.clear();  // tables created in the rolled-back transaction are gone
  }
  inWrite_ = false;
  writeError_.clear();
  return ok;
}

void RLMRealm::cancelWriteTransaction() {
  std::lock_guard lock(mutex_);
  if (!inWrite_) return;
  if (!sqlite3_get_autocommit(db_)) Statement(db_, "ROLLBACK").run();
  // Tables or columns made during the write have gone with it, so they must be looked for again.
  readyTables_.clear();
  inWrite_ = false;
  writeError_.clear();
}

// Holds the lock while the block runs, so other threads cannot slip changes into this transaction.
// Inside an open write the block simply joins it and the result is true; failures then show in the
// outer commit.
bool RLMRealm::transactionWithBlock(const std::function<void()>& block, std::string* error) {
  std::lock_guard lock(mutex_);
  if (inWrite_) {
    block();
    return true;
  }
  beginWriteTransaction();
  block();
  return commitWriteTransaction(error);
}

// A mutation runs only inside a write that has not failed: outside one it is
// ignored; after a failed step (or a BEGIN that failed, where each statement
// would commit on its own) it changes nothing more, and the commit fails.
bool RLMRealm::mayWrite(const char* operation) {
  if (!inWrite_) {
    logRealm(std::string(operation) + " outside a write transaction is ignored");
    return false;
  }
  return writeError_.empty();
}

void RLMRealm::addOrUpdateObject(const std::shared_ptr<RLMObject>& object) {
  std::lock_guard lock(mutex_);
  if (!object) return;
  if (!mayWrite("addOrUpdateObject")) return;
  std::vector<const RLMObject*> visiting;
  upsert(object, visiting);
}

// Stores linked objects first, then the object's own row, then its lists. Objects are never taken
// off visiting, so each is written once per call and a cycle such as A to B to A ends at the
// second A.
void RLMRealm::upsert(const std::shared_ptr<RLMObject>& object, std::vector<const RLMObject*>& visiting) {
  if (std::find(visiting.begin(), visiting.end(), object.get()) != visiting.end()) return;
  visiting.push_back(object.get());
  const auto& schema = object->objectSchema();
  // The failure has already been recorded by ensureTable().
  if (!ensureTable(schema)) return;

  std::vector<const RLMProperty*> columns;
  for (auto& p : schema.properties) {
    if (p.type == RLMPropertyType::Array) {
      auto v = p.get(*object);
      if (auto l = std::get_if<RLMObjectList>(&v))
        for (auto& e : *l)
          if (e) upsert(e, visiting);
      continue;
    }
    if (p.type == RLMPropertyType::Object) {
      auto v = p.get(*object);
      if (auto l = std::get_if<std::shared_ptr<RLMObject>>(&v); l && *l) upsert(*l, visiting);
    }
    columns.push_back(&p);
  }

  // For the fields id (the key) and name this builds an insert of both with ON CONFLICT ("id") DO
  // UPDATE SET "name" = excluded."name". An existing row is thus updated in place. With no column
  // besides the key there is nothing to set, so a conflict does NOTHING.
  std::string names, marks, updates;
  for (auto* p : columns) {
    names += (names.empty() ? "" : ", ") + quoted(p->name);
    marks += marks.empty() ? "?" : ", ?";
    if (p->name != schema.primaryKey)
      updates += (updates.empty() ? "" : ", ") + quoted(p->name) + " = excluded." + quoted(p->name);
  }
  std::string sql = "INSERT INTO " + quoted(schema.className) + " (" + names + ") VALUES (" + marks +
                    ") ON CONFLICT (" + quoted(schema.primaryKey) + ") DO " +
                    (updates.empty() ? "NOTHING" : "UPDATE SET " + updates);
  Statement insert(db_, sql);
  int index = 1;
  for (auto* p : columns) {
    auto v = p->get(*object);
    if (p->type == RLMPropertyType::Object) {
      auto l = std::get_if<std::shared_ptr<RLMObject>>(&v);
      // A link is stored as the target's primary key, and an absent one as NULL.
      insert.bind(index++, l && *l ? primaryKeyValue(**l) : RLMValue());
    } else {
      insert.bind(index++, v);
    }
  }
  if (!insert.run()) {
    fail("cannot store " + schema.className + ": " + insert.error());
    return;
  }

  auto key = primaryKeyValue(*object);
  for (auto& p : schema.properties) {
    if (p.type != RLMPropertyType::Array) continue;
    // Lists are replaced whole: the old entries are removed first, otherwise a shorter list would
    // keep its old tail and the new positions would collide with existing ones.
    Statement clear(db_, "DELETE FROM " + quoted(listTable(schema, p)) + " WHERE \"owner\" = ?");
    clear.bind(1, key);
    if (!clear.run()) {
      fail("cannot store " + schema.className + "." + p.name + ": " + clear.error());
      return;
    }
    auto v = p.get(*object);
    auto list = std::get_if<RLMObjectList>(&v);
    if (!list) continue;
    int64_t idx = 0;
    for (auto& e : *list) {
      if (!e) continue;
      Statement add(db_, "INSERT INTO " + quoted(listTable(schema, p)) +
                             " (\"owner\", \"idx\", \"target\") VALUES (?, ?, ?)");
      add.bind(1, key);
      // Counts only stored entries, so the list a, null, b gets positions 0 and 1 without a gap.
      add.bind(2, idx++);
      add.bind(3, primaryKeyValue(*e));
      if (!add.run()) {
        fail("cannot store " + schema.className + "." + p.name + ": " + add.error());
        return;
      }
    }
  }
}

// Removes the record and its list entries but not the objects it links to. Links to it from other
// records stay in place and read as none.
void RLMRealm::deleteObject(const std::shared_ptr<RLMObject>& object) {
  std::lock_guard lock(mutex_);
  if (!object) return;
  if (!mayWrite("deleteObject")) return;
  const auto& schema = object->objectSchema();
  if (!tableExists(schema.className)) return;
  if (auto rowid = nullKeyRowid(*object)) {
    // A comparison with = never matches NULL, so a row without a key is found by rowid. The IS
    // NULL test keeps a different record that has since taken over that rowid from being deleted.
    Statement del(db_, "DELETE FROM " + quoted(schema.className) + " WHERE rowid = ? AND " +
                           quoted(schema.primaryKey) + " IS NULL");
    del.bind(1, *rowid);
    if (!del.run()) fail("cannot delete " + schema.className + ": " + del.error());
    return;  // list entries are found by key, so none belong to it
  }
  auto key = primaryKeyValue(*object);
  Statement del(db_, "DELETE FROM " + quoted(schema.className) + " WHERE " + quoted(schema.primaryKey) + " = ?");
  del.bind(1, key);
  if (!del.run()) fail("cannot delete " + schema.className + ": " + del.error());
  for (auto& p : schema.properties) {
    if (p.type != RLMPropertyType::Array || !tableExists(listTable(schema, p))) continue;
    Statement clear(db_, "DELETE FROM " + quoted(listTable(schema, p)) + " WHERE \"owner\" = ?");
    clear.bind(1, key);
    if (!clear.run()) fail("cannot delete " + schema.className + "." + p.name + ": " + clear.error());
  }
}

std::optional<int64_t> RLMRealm::nullKeyRowid(const RLMObject& object) const {
  auto it = nullKeyRows_.find(&object);
  // The map is keyed by address, and an address can be reused after its object dies. The weak
  // pointer must still lead to this very object for the entry to count.
  if (it == nullKeyRows_.end() || it->second.first.lock().get() != &object) return std::nullopt;
  return it->second.second;
}

// A snapshot: later writes do not change it. The results keep a pointer to the schema, which must
// outlive them.
RLMResults RLMRealm::allObjects(const RLMObjectSchema& schema) {
  RLMResults r;
  r.realm_ = shared_from_this();
  r.schema_ = &schema;
  r.objects_ = fetch(schema, nullptr, true);
  return r;
}

// One selected row: the object with its scalar fields set, and the keys of
// its links, resolved once the statement is done.
struct RLMRealm::Row {
  std::shared_ptr<RLMObject> object;
  RLMValue key;
  std::vector<std::pair<const RLMProperty*, RLMValue>> links;
};

// Reads the rows for one key, or the whole table when key is null, without following links. When
// sorting, rows with equal values come in rowid order, so the result is repeatable. The caller
// must hold mutex_.
std::vector<RLMRealm::Row> RLMRealm::select(const RLMObjectSchema& schema, const RLMValue* key,
                                            const RLMProperty* sortBy, bool ascending) {
  std::vector<Row> rows;
  // The existence test comes first so that reading a class never stored gives no rows instead of
  // creating its table; ensureTable() then only brings an existing one up to date.
  if (!tableExists(schema.className) || !ensureTable(schema)) return rows;
  std::vector<const RLMProperty*> columns;
  std::string names;
  for (auto& p : schema.properties) {
    if (p.type == RLMPropertyType::Array) continue;
    columns.push_back(&p);
    names += (names.empty() ? "" : ", ") + quoted(p.name);
  }
  std::string sql = " FROM " + quoted(schema.className);
  if (key) sql += " WHERE " + quoted(schema.primaryKey) + " = ?";
  if (sortBy) sql += " ORDER BY " + quoted(sortBy->name) + (ascending ? " ASC" : " DESC") + ", rowid ASC";
  // A table without rowids (not one of ours) cannot hold a NULL key either.
  std::optional<Statement> statement(std::in_place, db_, "SELECT " + names + ", rowid" + sql);
  const bool withRowid = statement->ok();
  if (!withRowid) statement.emplace(db_, "SELECT " + names + sql);
  Statement& q = *statement;
  if (key) q.bind(1, *key);
  const int pkColumn = static_cast<int>(std::find_if(columns.begin(), columns.end(),
                                                     [&](auto* p) { return p->name == schema.primaryKey; }) -
                                        columns.begin());
  // The rowid is selected after the named columns, so its index equals their count.
  const int rowidColumn = static_cast<int>(columns.size());
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    Row row;
    row.object = schema.create();
    auto& o = *row.object;
    // SQLite allows NULL in a primary key that is not INTEGER, and such a row cannot be found by
    // key later. Its rowid is remembered for deleteObject().
    if (withRowid && q.isNull(pkColumn)) {
      // Clears out entries of objects that have died, so the map does not grow with each read.
      std::erase_if(nullKeyRows_, [](auto& e) { return e.second.first.expired(); });
      nullKeyRows_[row.object.get()] = {row.object, q.int64(rowidColumn)};
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      auto* p = columns[i];
      int c = static_cast<int>(i);
      switch (p->type) {
        case RLMPropertyType::String: p->set(o, q.text(c)); break;
        case RLMPropertyType::Int: p->set(o, q.int64(c)); break;
        case RLMPropertyType::Double:
        case RLMPropertyType::Date: p->set(o, q.real(c)); break;
        case RLMPropertyType::Bool: p->set(o, q.int64(c) != 0); break;
        case RLMPropertyType::Object:
          // Only the key is kept for now; loading the target here would start further queries
          // while this one is still open.
          if (!q.isNull(c)) row.links.emplace_back(p, q.keyValue(c));
          break;
        case RLMPropertyType::Array: break;
      }
    }
    row.key = primaryKeyValue(o);
    rows.push_back(std::move(row));
  }
  // After an error the rows read so far are still returned, and the log is the only sign.
  if (rc != SQLITE_DONE) logRealm("cannot read " + schema.className + ": " + q.error());
  return rows;
}

// Fills in links and lists. The row's own object must already be in loaded, or a cycle back to it
// would load it again without end.
void RLMRealm::resolve(const RLMObjectSchema& schema, Row& row, std::map<std::string, std::shared_ptr<RLMObject>>& loaded) {
  for (auto& [p, k] : row.links) p->set(*row.object, load(p->objectSchema(), k, loaded));
  for (auto& p : schema.properties) {
    if (p.type != RLMPropertyType::Array) continue;
    std::vector<RLMValue> targets;
    // Target keys are gathered first and the statement finalized at the end of this block, so the
    // recursive loads below do not pile up open queries. Entries whose target is gone are left out
    // of the list.
    if (tableExists(listTable(schema, p))) {
      Statement items(db_, "SELECT \"target\" FROM " + quoted(listTable(schema, p)) +
                               " WHERE \"owner\" = ? ORDER BY \"idx\"");
      items.bind(1, row.key);
      while (items.step() == SQLITE_ROW) targets.push_back(items.keyValue(0));
    }
    RLMObjectList list;
    for (auto& t : targets)
      if (auto e = load(p.objectSchema(), t, loaded)) list.push_back(e);
    p.set(*row.object, list);
  }
}

RLMObjectList RLMRealm::fetch(const RLMObjectSchema& schema, const RLMProperty* sortBy, bool ascending) {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::shared_ptr<RLMObject>> loaded;
  auto rows = select(schema, nullptr, sortBy, ascending);
  // Every row is entered before any is resolved, so links between records of this class lead to
  // the objects being returned, not to copies. The separator keeps class name and key apart in the
  // map text.
  for (auto& row : rows) loaded.emplace(schema.className + "\x1f" + keyText(row.key), row.object);
  RLMObjectList out;
  for (auto& row : rows) {
    resolve(schema, row, loaded);
    out.push_back(row.object);
  }
  return out;
}

// Returns the object already loaded for this class and key, or reads it together with whatever it
// links to, however deep.
std::shared_ptr<RLMObject> RLMRealm::load(const RLMObjectSchema& schema, const RLMValue& key,
                                          std::map<std::string, std::shared_ptr<RLMObject>>& loaded) {
  auto memo = schema.className + "\x1f" + keyText(key);
  if (auto it = loaded.find(memo); it != loaded.end()) return it->second;
  auto rows = select(schema, &key, nullptr, true);
  if (rows.empty()) return nullptr;  // a dangling link reads as none
  // Entered before resolve() runs, so that a link leading back here finds this object and the
  // recursion stops.
  loaded.emplace(memo, rows[0].object);
  resolve(schema, rows[0], loaded);
  return rows[0].object;
}
