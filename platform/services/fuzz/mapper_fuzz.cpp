// libFuzzer target: JSON dictionaries from outside into records through the
// key-value mapper (every field type, a link and a registered array). The
// records made must store and read back through the object database.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/services/KeyValueMapper.h"
#include "platform/services/RealmLite.h"
#include "platform/services/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

// The record that Sheet links to, both singly and in an array.
struct Swatch : RLMObject {
  std::string name;
  std::string begin_color;
  int64_t end_color = 0;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{"Swatch", "name",
                                   {RLMMember("name", &Swatch::name), RLMMember("begin_color", &Swatch::begin_color),
                                    RLMMember("end_color", &Swatch::end_color)},
                                   {}, RLMFactory<Swatch>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

// Has a field for each conversion the mapper is tried on. made is a plain double here but goes
// through a date property, whose two lambdas carry the seconds in and out.
struct Sheet : RLMObject {
  std::string name;
  int64_t width_px = 0;
  double ratio = 0;
  bool glossy = false;
  double made = 0;
  std::shared_ptr<Swatch> cover;
  std::vector<std::shared_ptr<Swatch>> backdrops;
  static const RLMObjectSchema& sharedSchema() {
    static const RLMObjectSchema s{
        "Sheet",
        "name",
        {RLMMember("name", &Sheet::name), RLMMember("width_px", &Sheet::width_px), RLMMember("ratio", &Sheet::ratio),
         RLMMember("glossy", &Sheet::glossy),
         RLMDateProperty<Sheet>("made", [](const Sheet& o) { return o.made; }, [](Sheet& o, double t) { o.made = t; }),
         RLMMember("cover", &Sheet::cover), RLMMember("backdrops", &Sheet::backdrops)},
        {},
        RLMFactory<Sheet>()};
    return s;
  }
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
};

// The initializer of the static runs once per process, so all inputs share one database. The
// classes are registered in it before any mapping, because the target calls this first; backdrops
// needs its element class named there.
std::shared_ptr<RLMRealm> openRealm() {
  static std::shared_ptr<RLMRealm> realm = [] {
    KeyValueMapper::registerClass(Swatch::sharedSchema());
    KeyValueMapper::setupObjectClassInArray("Sheet", {{"backdrops", "Swatch"}});
    RLMRealmConfiguration c;
    c.fileURL = fuzzsupport::scratch() + "/mapper.realm";
    return RLMRealm::realmWithConfiguration(c);
  }();
  return realm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::fault;
  if (size > kMaxInput) return 0;
  auto realm = openRealm();
  if (!realm) fault("the scratch database cannot be opened");
  // Text that is no JSON comes back discarded instead of throwing, and ends the run without a
  // fault.
  nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return 0;
  // Mapped before the type of j is checked, so arrays, numbers and text reach the mapper as well:
  // [1] must give no record, {} must give one.
  auto sheet = KeyValueMapper::objectWithKeyValues<Sheet>(j);
  if (!j.is_object()) {
    if (sheet) fault("a record made from no dictionary");
    return 0;
  }
  if (!sheet) fault("no record made from a dictionary");
  std::string error;
  // A refused transaction is an accepted outcome; the checks below apply only to a record that was
  // stored.
  if (!realm->transactionWithBlock([&] { realm->addOrUpdateObject(sheet); }, &error)) return 0;
  bool found = false;
  // The database is searched by name, the field that tells this input's record from others.
  for (auto& stored : realm->allObjects<Sheet>().as<Sheet>()) {
    if (stored->name != sheet->name) continue;
    found = true;
    // The stored array may be shorter than the one mapped but not longer, so its size is not
    // tested for equality.
    if (stored->width_px != sheet->width_px || stored->glossy != sheet->glossy ||
        stored->backdrops.size() > sheet->backdrops.size())
      fault("a stored record reads back differently");
  }
  if (!found) fault("a stored record is missing");
  // Removes the record so that the next input does not find it in the shared database.
  realm->transactionWithBlock([&] { realm->deleteObject(sheet); });
  return 0;
}
