#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/foundation/FoundationTesting.h"
#include "platform/services/RealmLite.h"

namespace fs = std::filesystem;

namespace {

class Tag : public RLMObject {
 public:
  std::string name;
  std::string colour;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{"Tag", "name", {RLMMember("name", &Tag::name), RLMMember("colour", &Tag::colour)},
                                   {}, RLMFactory<Tag>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

class Note : public RLMObject {
 public:
  std::string noteId;
  int64_t count = 0;
  double weight = 0;
  bool done = false;
  double when = 0;
  std::shared_ptr<Tag> mainTag;
  std::vector<std::shared_ptr<Tag>> tags;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{
        "Note",
        "noteId",
        {RLMMember("noteId", &Note::noteId), RLMMember("count", &Note::count), RLMMember("weight", &Note::weight),
         RLMMember("done", &Note::done),
         RLMDateProperty<Note>("when", [](const Note& n) { return n.when; }, [](Note& n, double d) { n.when = d; }),
         RLMMember("mainTag", &Note::mainTag), RLMMember("tags", &Note::tags)},
        {},
        RLMFactory<Note>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

std::shared_ptr<Tag> tag(std::string name, std::string colour) {
  auto t = std::make_shared<Tag>();
  t->name = std::move(name);
  t->colour = std::move(colour);
  return t;
}

std::shared_ptr<Note> note(std::string id, double when) {
  auto n = std::make_shared<Note>();
  n->noteId = std::move(id);
  n->when = when;
  return n;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs SQL on the file as another program would, outside the database's own connection.
void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "") << sql;
  sqlite3_free(message);
  sqlite3_close(db);
}

int64_t rowCount(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* q = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM \"" + table + "\"").c_str(), -1, &q, nullptr) == SQLITE_OK &&
      sqlite3_step(q) == SQLITE_ROW)
    n = sqlite3_column_int64(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return n;
}

class RealmLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = Foundation_resetForTests();
    RLMRealm::resetForTesting();
  }
  void TearDown() override { RLMRealm::resetForTesting(); }
  RLMRealmConfiguration config(uint64_t version = 0) {
    RLMRealmConfiguration c;
    c.fileURL = dir_ + "/db.realm";
    c.schemaVersion = version;
    return c;
  }
  // Stores one note and closes the file, so that the test opens it afresh.
  bool storeOneNote(const RLMRealmConfiguration& c) {
    bool stored = false;
    if (auto realm = RLMRealm::realmWithConfiguration(c))
      stored = realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("n", 1)); });
    RLMRealm::resetForTesting();
    return stored;
  }
  std::string dir_;
};

TEST_F(RealmLiteTest, DefaultFileLivesInTheDocumentsFolder) {
  EXPECT_EQ(RLMRealmConfiguration::defaultConfiguration().fileURL, dir_ + "/Documents/default.realm");
  ASSERT_TRUE(RLMRealm::defaultRealm());
  EXPECT_TRUE(fs::exists(dir_ + "/Documents/default.realm"));
}

TEST_F(RealmLiteTest, AddOrUpdateRoundTripsEveryFieldType) {
  auto realm = RLMRealm::realmWithConfiguration(config());
  ASSERT_TRUE(realm);
  auto n = note("a", 1700000000.25);
  n->count = int64_t(1) << 40;
  n->weight = -2.5;
  n->done = true;
  n->mainTag = tag("red", "16711680");
  n->tags = {tag("blue", "255"), tag("red", "16711680"), tag("green", "65280")};
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(n); }));

  RLMRealm::resetForTesting();  // read back through a fresh connection
  realm = RLMRealm::realmWithConfiguration(config());
  auto notes = realm->allObjects<Note>().as<Note>();
  ASSERT_EQ(notes.size(), 1u);
  auto& r = *notes[0];
  EXPECT_EQ(r.noteId, "a");
  EXPECT_EQ(r.count, int64_t(1) << 40);
  EXPECT_EQ(r.weight, -2.5);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.when, 1700000000.25);
  ASSERT_TRUE(r.mainTag);
  EXPECT_EQ(r.mainTag->colour, "16711680");
  ASSERT_EQ(r.tags.size(), 3u);
  EXPECT_EQ(r.tags[0]->name, "blue");
  EXPECT_EQ(r.tags[1]->name, "red");
  EXPECT_EQ(r.tags[2]->name, "green");
  EXPECT_EQ(realm->allObjects<Tag>().count(), 3u);
}

// Field names become SQL identifiers: letters, digits after the first, '_', up
// to 64 characters, and never the "__" of the file's own tables.
TEST_F(RealmLiteTest, FieldNamesFollowTheIdentifierRules) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto schemaWithField = [](const std::string& name) {
    return RLMObjectSchema{"Tag", name, {RLMMember(name, &Tag::name)}, {}, RLMFactory<Tag>()};
  };
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {{"a", true},         {"_x", true},      {"x9", true},  {"createdAt", true}, {std::string(64, 'n'), true},
               {"", false},         {"9x", false},     {"a-b", false}, {"a b", false},     {"__meta", false},
               {std::string(65, 'n'), false}};
  for (const auto& c : cases) {
    const RLMObjectSchema s = schemaWithField(c.name);
    if (c.valid)
      s.validate();  // returns
    else
      EXPECT_DEATH(s.validate(), "invalid record class") << c.name;
  }
}

TEST_F(RealmLiteTest, SameKeyReplacesStoredFieldsAndLinkedRecordsAreShared) {
  auto realm = RLMRealm::realmWithConfiguration(config());
  auto first = note("1", 1);
  first->count = 5;
  first->mainTag = tag("custom", "1");
  first->tags = {tag("x", "1"), tag("y", "1")};
  auto second = note("2", 2);
  second->mainTag = tag("custom", "2");  // same key: replaces the first's tag
  ASSERT_TRUE(realm->transactionWithBlock([&] {
    realm->addOrUpdateObject(first);
    realm->addOrUpdateObject(second);
  }));
  auto replacement = note("1", 3);
  replacement->tags = {tag("y", "9")};
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(replacement); }));

  auto notes = realm->allObjects<Note>().sortedResultsUsingKeyPath("noteId", true).as<Note>();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->count, 0);
  EXPECT_EQ(notes[0]->when, 3);
  EXPECT_FALSE(notes[0]->mainTag);
  ASSERT_EQ(notes[0]->tags.size(), 1u);
  EXPECT_EQ(notes[0]->tags[0]->colour, "9");
  ASSERT_TRUE(notes[1]->mainTag);
  EXPECT_EQ(notes[1]->mainTag->colour, "2");
  EXPECT_EQ(realm->allObjects<Tag>().count(), 3u);  // custom, x, y
}

TEST_F(RealmLiteTest, DeleteRemovesOnlyTheRecord) {
  auto realm = RLMRealm::realmWithConfiguration(config());
  auto n = note("gone", 1);
  n->mainTag = tag("kept", "1");
  n->tags = {tag("also kept", "2")};
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(n); }));
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->deleteObject(n); }));
  EXPECT_EQ(realm->allObjects<Note>().count(), 0u);
  EXPECT_EQ(realm->allObjects<Tag>().count(), 2u);
  // Re-adding the key starts with an empty list, not the deleted one's.
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("gone", 2)); }));
  EXPECT_TRUE(realm->allObjects<Note>().as<Note>()[0]->tags.empty());
}

TEST_F(RealmLiteTest, SortsByAFieldBothWays) {
  auto realm = RLMRealm::realmWithConfiguration(config());
  const std::vector<std::pair<std::string, double>> rows = {{"b", 20.0}, {"a", 30.0}, {"c", 10.0}};
  ASSERT_TRUE(realm->transactionWithBlock([&] {
    for (auto& [id, when] : rows) realm->addOrUpdateObject(note(id, when));
  }));
  auto ids = [](const RLMResults& r) {
    std::string s;
    for (auto& n : r.as<Note>()) s += n->noteId;
    return s;
  };
  auto all = realm->allObjects<Note>();
  EXPECT_EQ(ids(all.sortedResultsUsingKeyPath("when", false)), "abc");
  EXPECT_EQ(ids(all.sortedResultsUsingKeyPath("when", true)), "cba");
  EXPECT_EQ(ids(all.sortedResultsUsingKeyPath("noteId", true)), "abc");
  EXPECT_EQ(all.sortedResultsUsingKeyPath("when", false).objectAtIndex(3), nullptr);
}

// Records with the same value keep the order they were first stored in, either way.
TEST_F(RealmLiteTest, SortingKeepsTheStoredOrderOfEqualValues) {
  auto realm = RLMRealm::realmWithConfiguration(config());
  const std::vector<std::pair<std::string, double>> rows = {{"q", 2}, {"z", 1}, {"m", 2}, {"a", 1}, {"k", 3}};
  ASSERT_TRUE(realm->transactionWithBlock([&] {
    for (auto& [id, when] : rows) realm->addOrUpdateObject(note(id, when));
  }));
  std::string up, down;
  for (auto& n : realm->allObjects<Note>().sortedResultsUsingKeyPath("when", true).as<Note>()) up += n->noteId;
  for (auto& n : realm->allObjects<Note>().sortedResultsUsingKeyPath("when", false).as<Note>()) down += n->noteId;
  EXPECT_EQ(up, "zaqmk");
  EXPECT_EQ(down, "kqmza");
}

TEST_F(RealmLiteTest, FailedWriteStoresNothing) {
  auto realm = RLMRealm::realmWithConfiguration(config());
  realm->beginWriteTransaction();
  realm->addOrUpdateObject(note("kept?", 1));
  realm->cancelWriteTransaction();
  EXPECT_EQ(realm->allObjects<Note>().count(), 0u);
  // Outside a transaction nothing is written.
  realm->addOrUpdateObject(note("loose", 1));
  EXPECT_EQ(realm->allObjects<Note>().count(), 0u);
}

TEST_F(RealmLiteTest, SchemaVersionOnlyMovesForward) {
  ASSERT_TRUE(storeOneNote(config(5)));
  std::string error;
  EXPECT_FALSE(RLMRealm::realmWithConfiguration(config(4), &error));
  EXPECT_NE(error.find("schema version 5"), std::string::npos) << error;
  auto realm = RLMRealm::realmWithConfiguration(config(6));
  ASSERT_TRUE(realm);
  EXPECT_EQ(realm->allObjects<Note>().count(), 1u);
  // Opened by the newer build, the file is of its version: the older one is refused now.
  realm.reset();
  RLMRealm::resetForTesting();
  EXPECT_FALSE(RLMRealm::realmWithConfiguration(config(5), &error));
  EXPECT_NE(error.find("schema version 6"), std::string::npos) << error;
  EXPECT_TRUE(RLMRealm::realmWithConfiguration(config(6)));
}

// A later build that adds a field opens the older file and keeps its records.
TEST_F(RealmLiteTest, NewFieldsAreAddedToAnOlderFile) {
  struct Thing : RLMObject {
    std::string key;
    int64_t extra = 7;
    const RLMObjectSchema* schema = nullptr;
    const RLMObjectSchema& objectSchema() const override { return *schema; }
  };
  static RLMObjectSchema v1{"Thing", "key", {RLMMember("key", &Thing::key)}, {}, nullptr};
  static RLMObjectSchema v2{"Thing", "key", {RLMMember("key", &Thing::key), RLMMember("extra", &Thing::extra)}, {},
                            nullptr};
  v1.create = [] { auto t = std::make_shared<Thing>(); t->schema = &v1; return t; };
  v2.create = [] { auto t = std::make_shared<Thing>(); t->schema = &v2; return t; };
  {
    auto realm = RLMRealm::realmWithConfiguration(config(1));
    auto t = v1.create();
    static_cast<Thing&>(*t).key = "old";
    ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(t); }));
  }
  RLMRealm::resetForTesting();
  auto realm = RLMRealm::realmWithConfiguration(config(2));
  auto all = realm->allObjects(v2);
  ASSERT_EQ(all.count(), 1u);
  auto& t = static_cast<Thing&>(*all.objectAtIndex(0));
  EXPECT_EQ(t.key, "old");
  EXPECT_EQ(t.extra, 0);
}

TEST_F(RealmLiteTest, CompactionIsAskedOnceOnTheFirstOpen) {
  int asked = 0;
  uint64_t total = 0, used = 0;
  auto c = config();
  c.shouldCompactOnLaunch = [&](uint64_t t, uint64_t u) {
    ++asked;
    total = t;
    used = u;
    return true;
  };
  {
    auto realm = RLMRealm::realmWithConfiguration(c);
    ASSERT_TRUE(realm->transactionWithBlock([&] {
      for (int i = 0; i < 400; ++i) {
        auto n = note(std::to_string(i), i);
        n->mainTag = tag(std::string(200, 'x') + std::to_string(i), std::string(300, 'y'));
        realm->addOrUpdateObject(n);
      }
    }));
    ASSERT_TRUE(realm->transactionWithBlock([&] {
      for (auto& n : realm->allObjects<Tag>().objects()) realm->deleteObject(n);
    }));
  }
  EXPECT_EQ(asked, 1);
  auto before = fs::file_size(c.fileURL);
  RLMRealm::resetForTesting();
  ASSERT_TRUE(RLMRealm::realmWithConfiguration(c));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(total, before);
  EXPECT_LT(used, total);
  EXPECT_LT(fs::file_size(c.fileURL), before);
  RLMRealm::realmWithConfiguration(c);  // already open: not asked again
  EXPECT_EQ(asked, 2);
  // A compacted file has no free pages: all of it is in use.
  RLMRealm::resetForTesting();
  ASSERT_TRUE(RLMRealm::realmWithConfiguration(c));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(total, fs::file_size(c.fileURL));
  EXPECT_EQ(used, total);
}

TEST_F(RealmLiteTest, CorruptFileIsReportedAndLeftAlone) {
  auto c = config();
  const std::string junk = "this is no database, but someone's data\n";
  std::ofstream(c.fileURL) << junk;
  std::string error;
  EXPECT_FALSE(RLMRealm::realmWithConfiguration(c, &error));
  EXPECT_FALSE(error.empty());
  std::ifstream in(c.fileURL);
  std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(back, junk);
}

// A database whose header is sound but one of whose pages is not: opening it would show part
// of the records and hide the ones written after.
TEST_F(RealmLiteTest, ADamagedPageIsReportedAndTheFileLeftAlone) {
  auto c = config();
  {
    auto realm = RLMRealm::realmWithConfiguration(c);
    ASSERT_TRUE(realm);
    ASSERT_TRUE(realm->transactionWithBlock([&] {
      for (int i = 0; i < 300; ++i) realm->addOrUpdateObject(note("note " + std::to_string(i) + std::string(200, 'x'), i));
    }));
  }
  RLMRealm::resetForTesting();
  std::string bytes;
  {
    std::ifstream in(c.fileURL, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes.size(), 8u * 4096);
  for (size_t i = 4 * 4096; i < 5 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);  // one page in the middle
  std::ofstream(c.fileURL, std::ios::binary | std::ios::trunc) << bytes;
  std::string error;
  EXPECT_FALSE(RLMRealm::realmWithConfiguration(c, &error));
  EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  std::ifstream in(c.fileURL, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == bytes);
}

// Another writer holds the file: the transaction cannot begin, and the records it was given must
// not be written one by one outside it while the write answers that it failed.
TEST_F(RealmLiteTest, AWriteThatCannotBeginStoresNothing) {
  auto c = config();
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(c.fileURL.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string error;
  EXPECT_FALSE(realm->transactionWithBlock(
      [&] {
        // The other writer is done by the time the block runs: its records could be written now.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        realm->addOrUpdateObject(note("lost?", 1));
      },
      &error));
  EXPECT_NE(error.find("cannot begin"), std::string::npos) << error;
  sqlite3_close(other);
  EXPECT_EQ(realm->allObjects<Note>().count(), 0u);
}

TEST_F(RealmLiteTest, DeleteFilesRefusesAnOpenDatabase) {
  auto c = config();
  {
    auto realm = RLMRealm::realmWithConfiguration(c);
    ASSERT_TRUE(realm);
    EXPECT_FALSE(RLMRealm::deleteFilesForConfiguration(c));
  }
  RLMRealm::resetForTesting();
  EXPECT_TRUE(RLMRealm::deleteFilesForConfiguration(c));
  EXPECT_FALSE(fs::exists(c.fileURL));
  EXPECT_TRUE(RLMRealm::deleteFilesForConfiguration(c));  // nothing to delete is fine
}

// A damaged or foreign file can hold rows whose primary key is NULL: they read with an empty key,
// and deleting one must remove that row (and only it), not match nothing.
TEST_F(RealmLiteTest, RecordsWithANullKeyCanBeDeletedOneByOne) {
  auto c = config();
  {
    auto realm = RLMRealm::realmWithConfiguration(c);
    ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("kept", 1)); }));
  }
  RLMRealm::resetForTesting();
  exec(c.fileURL, "INSERT INTO Note (noteId, count) VALUES (NULL, 1), (NULL, 2)");
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  for (int64_t gone : {1, 2}) {
    auto notes = realm->allObjects<Note>().as<Note>();
    auto damaged = std::find_if(notes.begin(), notes.end(), [&](auto& n) { return n->count == gone; });
    ASSERT_NE(damaged, notes.end());
    EXPECT_EQ((*damaged)->noteId, "");
    std::string error;
    ASSERT_TRUE(realm->transactionWithBlock([&] { realm->deleteObject(*damaged); }, &error)) << error;
    EXPECT_EQ(realm->allObjects<Note>().count(), 3u - gone);
  }
  auto left = realm->allObjects<Note>().as<Note>();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->noteId, "kept");
  // A record of that empty key made in code is not one of the damaged rows.
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("", 5)); }));
  exec(c.fileURL, "INSERT INTO Note (noteId, count) VALUES (NULL, 3)");
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->deleteObject(note("", 5)); }));
  EXPECT_EQ(rowCount(c.fileURL, "Note"), 2);  // "kept" and the NULL row
}

// Files that are no usable database are refused before anything is written, and kept as they are.
TEST_F(RealmLiteTest, UnusableFilesAreRefusedAndLeftAlone) {
  auto c = config();
  {
    auto realm = RLMRealm::realmWithConfiguration(c);
    ASSERT_TRUE(realm->transactionWithBlock([&] {
      for (int i = 0; i < 300; ++i) realm->addOrUpdateObject(note(std::to_string(i) + std::string(300, 'x'), i));
    }));
  }
  RLMRealm::resetForTesting();
  const std::string database = readAll(c.fileURL);
  ASSERT_GT(database.size(), 16u * 4096);
  const std::string png = readAll(std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png");
  ASSERT_FALSE(png.empty());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut off in the middle", database.substr(0, database.size() / 2)},
      {"cut off after the header", database.substr(0, 100)},
      {"a picture of another program", png},
      {"zeros", std::string(8192, '\0')},
  };
  for (auto& k : cases) {
    std::ofstream(c.fileURL, std::ios::binary | std::ios::trunc) << k.bytes;
    std::string error;
    EXPECT_FALSE(RLMRealm::realmWithConfiguration(c, &error)) << k.what;
    EXPECT_FALSE(error.empty()) << k.what;
    EXPECT_TRUE(readAll(c.fileURL) == k.bytes) << k.what;
    RLMRealm::resetForTesting();
  }
}

TEST_F(RealmLiteTest, AnEmptyFileOpensAsANewDatabase) {
  auto c = config();
  std::ofstream(c.fileURL).close();
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("n", 1)); }));
  EXPECT_EQ(realm->allObjects<Note>().count(), 1u);
}

// Another process holds the file for writing longer than the open waits: the open fails with the
// reason, and once the other is done the file opens with its records.
TEST_F(RealmLiteTest, AFileLockedByAnotherWriterIsReportedAndKept) {
  auto c = config();
  ASSERT_TRUE(storeOneNote(c));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(c.fileURL.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string error;
  EXPECT_FALSE(RLMRealm::realmWithConfiguration(c, &error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  EXPECT_EQ(realm->allObjects<Note>().count(), 1u);
}

// Values another program stored with other types than the fields read as the field's type (or its
// zero) without harm, and the records stay editable.
TEST_F(RealmLiteTest, ValuesOfAnotherTypeReadAsTheFieldType) {
  auto c = config();
  ASSERT_TRUE(storeOneNote(c));
  exec(c.fileURL,
       "DELETE FROM Note; INSERT INTO Note (noteId, count, weight, done, \"when\", mainTag) VALUES "
       "('words', 'many', 'heavy', 'yes', 'noon', 'no such tag'), "
       "(7, X'00FF', x'41', 2.5, NULL, 12), "
       "(X'610062', 9.75, 3, 1, '12.5', NULL)");
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  auto notes = realm->allObjects<Note>().sortedResultsUsingKeyPath("noteId", true).as<Note>();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]->noteId, "7");
  EXPECT_EQ(notes[0]->count, 0);
  EXPECT_FALSE(notes[0]->mainTag);
  EXPECT_EQ(notes[1]->noteId, "words");
  EXPECT_EQ(notes[1]->count, 0);
  EXPECT_EQ(notes[1]->weight, 0);
  EXPECT_FALSE(notes[1]->done);
  EXPECT_FALSE(notes[1]->mainTag);  // a link to nothing reads as none
  EXPECT_EQ(notes[2]->noteId, std::string("a\0b", 3));  // bytes sort last
  EXPECT_EQ(notes[2]->count, 9);
  EXPECT_EQ(notes[2]->when, 12.5);
  notes[1]->count = 4;
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(notes[1]); }));
  EXPECT_EQ(realm->allObjects<Note>().count(), 3u);
}

// A table shaped by another program: missing fields are added, an extra column that must be
// filled fails the write with the reason, and no stored value is lost.
TEST_F(RealmLiteTest, ATableOfAnotherShapeKeepsItsRecords) {
  auto c = config();
  exec(c.fileURL,
       "CREATE TABLE Note (noteId TEXT PRIMARY KEY, legacy TEXT NOT NULL, count INTEGER);"
       "INSERT INTO Note VALUES ('old', 'keep me', 3);"
       "CREATE TABLE Tag (colour TEXT); INSERT INTO Tag VALUES ('red')");
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  auto notes = realm->allObjects<Note>().as<Note>();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->count, 3);
  std::string error;
  EXPECT_FALSE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("new", 1)); }, &error));
  EXPECT_NE(error.find("legacy"), std::string::npos) << error;
  EXPECT_EQ(realm->allObjects<Note>().count(), 1u);
  // Without its key column every tag reads with an empty key; a write cannot be matched to one.
  auto tags = realm->allObjects<Tag>().as<Tag>();
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]->colour, "red");
  error.clear();
  EXPECT_FALSE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(tag("blue", "1")); }, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(realm->allObjects<Tag>().count(), 1u);
  ASSERT_TRUE(realm->transactionWithBlock([&] { realm->deleteObject(tags[0]); }));
  EXPECT_EQ(realm->allObjects<Tag>().count(), 0u);
  RLMRealm::resetForTesting();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(c.fileURL.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT legacy FROM Note WHERE noteId = 'old'", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "keep me");
  sqlite3_finalize(q);
  sqlite3_close(db);
}

TEST_F(RealmLiteTest, AFolderThatCannotBeMadeIsReported) {
  std::ofstream(dir_ + "/plain file") << "data";
  auto c = config();
  c.fileURL = dir_ + "/plain file/db.realm";
  std::string error;
  EXPECT_FALSE(RLMRealm::realmWithConfiguration(c, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readAll(dir_ + "/plain file"), "data");
}

// The folder turns read-only after the file was made: writes fail with the reason and the
// records stored before stay.
TEST_F(RealmLiteTest, WritesInAFolderThatCannotBeWrittenFailAndKeepTheRecords) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  auto c = config();
  c.fileURL = dir_ + "/locked/db.realm";
  {
    auto realm = RLMRealm::realmWithConfiguration(c);
    ASSERT_TRUE(realm);
    ASSERT_TRUE(realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("before", 1)); }));
  }
  RLMRealm::resetForTesting();
  ASSERT_EQ(chmod((dir_ + "/locked").c_str(), 0555), 0);
  std::string error;
  bool wrote = true;
  if (auto realm = RLMRealm::realmWithConfiguration(c, &error)) {
    wrote = realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("after", 2)); }, &error);
    EXPECT_EQ(realm->allObjects<Note>().count(), 1u);
  }
  RLMRealm::resetForTesting();
  chmod((dir_ + "/locked").c_str(), 0755);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(rowCount(c.fileURL, "Note"), 1);
}

}  // namespace

namespace {

// Runs `body` in a child process and answers its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::shared_ptr<Note> bigNote(const std::string& id) {
  auto n = note(id, 2);
  n->tags = {tag(id + "-tag", std::string(1024, 'c'))};
  return n;
}

// The disk fills up (the file size limit) during a write: the commit fails with the reason, the
// records stored before stay and the file is sound; writes that fit go on working.
TEST_F(RealmLiteTest, AWriteThatFillsTheDiskFailsAndKeepsTheRecords) {
  auto c = config();
  ASSERT_TRUE(storeOneNote(c));
  const uintmax_t size = fs::file_size(c.fileURL);
  EXPECT_EQ(inChild([&] {
              signal(SIGXFSZ, SIG_IGN);
              const rlim_t limit = rlim_t(size + 64 * 1024);
              const rlimit r{limit, limit};
              if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 10;
              auto realm = RLMRealm::realmWithConfiguration(c);
              if (!realm) return 11;
              std::string error;
              const bool stored = realm->transactionWithBlock(
                  [&] {
                    for (int i = 0; i < 400; ++i) realm->addOrUpdateObject(bigNote("full" + std::to_string(i)));
                  },
                  &error);
              if (stored || error.empty()) return 12;
              if (realm->allObjects<Note>().count() != 1) return 13;
              if (!realm->transactionWithBlock([&] { realm->addOrUpdateObject(note("small", 3)); })) return 14;
              return realm->allObjects<Note>().count() == 2 ? 0 : 15;
            }),
            0);
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  EXPECT_EQ(realm->allObjects<Note>().count(), 2u);
}

// A writer that dies in the middle of its write (no commit, no rollback) leaves nothing of it:
// the next open finds the records as they were, and a sound file.
TEST_F(RealmLiteTest, AWriterThatDiesMidWriteLeavesTheRecordsAsTheyWere) {
  auto c = config();
  ASSERT_TRUE(storeOneNote(c));
  EXPECT_EQ(inChild([&] {
              auto realm = RLMRealm::realmWithConfiguration(c);
              if (!realm) return 11;
              realm->beginWriteTransaction();
              // More than the page cache holds, so that pages reach the file before the end.
              for (int i = 0; i < 4000; ++i) realm->addOrUpdateObject(bigNote("lost" + std::to_string(i)));
              _exit(0);
              return 12;
            }),
            0);
  std::string error;
  auto realm = RLMRealm::realmWithConfiguration(c, &error);
  ASSERT_TRUE(realm) << error;
  EXPECT_EQ(realm->allObjects<Note>().count(), 1u);
  EXPECT_EQ(realm->allObjects<Tag>().count(), 0u);
}

// Several processes write into one file at once, each its own records. A write may fail while
// the others hold the file longer than it waits (and says so), but what a write reports as stored
// is there, and nothing else.
TEST_F(RealmLiteTest, WritersInSeveralProcessesStoreWhatTheyReport) {
  auto c = config();
  ASSERT_TRUE(storeOneNote(c));
  constexpr int kWriters = 4, kEach = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::ofstream stored(dir_ + "/stored-" + std::to_string(w));
      auto realm = RLMRealm::realmWithConfiguration(c);
      for (int i = 0; realm && i < kEach; ++i) {
        const std::string id = "w" + std::to_string(w) + "-" + std::to_string(i);
        if (realm->transactionWithBlock([&] { realm->addOrUpdateObject(note(id, i)); })) stored << id << "\n";
      }
      stored.close();
      _exit(stored ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  std::vector<std::string> reported = {"n"};
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    ASSERT_EQ(waitpid(children[size_t(w)], &status, 0), children[size_t(w)]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(dir_ + "/stored-" + std::to_string(w));
    for (std::string id; std::getline(in, id);) reported.push_back(id);
  }
  EXPECT_GT(reported.size(), size_t(kEach));  // the writers did get their turns
  auto realm = RLMRealm::realmWithConfiguration(c);
  ASSERT_TRUE(realm);
  std::vector<std::string> found;
  for (auto& n : realm->allObjects<Note>().as<Note>()) found.push_back(n->noteId);
  std::sort(found.begin(), found.end());
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(found, reported);
}

}  // namespace
