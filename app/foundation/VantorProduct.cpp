/*
 * Gives photo specs and their backdrops a stored form, as database records and as archives, and
 * reads them back. At load time both classes are made known to the JSON mapper and to the
 * unarchiver, which rebuilds them through initWithCoder. The schemas point straight at the private
 * fields, so the database, like the archive, holds the raw values: colours as decimal text, and a
 * name that may still carry its bracketed part. Conversion is left to the getters: the colour
 * getters work out hexadecimal on each call and leave the field alone, while name() shortens the
 * field itself.
 */
#include "app/foundation/VantorProduct.h"

#include "platform/foundation/Value.h"
#include "platform/services/KeyValueMapper.h"

namespace {

// At load time, as the catalogue needs it before any query: "backdrops" holds
// backdrop records, and both classes can be rebuilt from archives.
const bool kRegistered = [] {
  KeyValueMapper::registerClass(VantorProductBackdrops::sharedSchema());
  KeyValueMapper::registerClass(VantorProduct::sharedSchema());
  // JSON gives the mapper only the property name "backdrops"; this entry says which class the
  // array's elements are to become.
  KeyValueMapper::setupObjectClassInArray("VantorProduct", {{"backdrops", "VantorProductBackdrops"}});
  NSKeyedUnarchiver::registerClass("VantorProduct",
                                   [](const NSCoder& c) { return VantorProduct::initWithCoder(c); });
  NSKeyedUnarchiver::registerClass("VantorProductBackdrops",
                                   [](const NSCoder& c) { return VantorProductBackdrops::initWithCoder(c); });
  // The value itself does not matter: initialising the constant is what makes the registrations
  // above run.
  return true;
}();

// A key missing from the archive gives an empty text, so a partly filled archive still yields an
// object.
std::string textOf(const NSCoder& coder, const std::string& key) {
  auto v = coder.decodeValueForKey(key);
  return v ? v->stringValue() : std::string();
}

}  // namespace

// ---- VantorProductBackdrops -------------------------------------------------

const RLMObjectSchema& VantorProductBackdrops::sharedSchema() {
  // Built on the first call, so the load-time registration above can use it whatever the order in
  // which static objects are initialised.
  static const RLMObjectSchema s{"VantorProductBackdrops",
                                 "name",
                                 {RLMMember("begin_color", &VantorProductBackdrops::begin_color_),
                                  RLMMember("end_color", &VantorProductBackdrops::end_color_),
                                  RLMMember("name", &VantorProductBackdrops::name_)},
                                 {},
                                 RLMFactory<VantorProductBackdrops>()};
  return s;
}

std::string VantorProductBackdrops::begin_color() const {
  // The decimal text is parsed anew each time: "16777215" becomes "FFFFFF".
  return getHexByDecimal(Value(begin_color_).integerValue());
}

std::string VantorProductBackdrops::end_color() const { return getHexByDecimal(Value(end_color_).integerValue()); }

// Takes the lowest digit with % 16 and puts it in front of those found so far. 65280 gives 0, 0,
// F, F on the way through 4080, 255 and 15, hence "FF00".
std::string VantorProductBackdrops::getHexByDecimal(int64_t value) {
  std::string result;
  for (int digits = 1;; ++digits) {
    int64_t r = value % 16;
    result.insert(0, r >= 10 ? std::string(1, char('A' + (r - 10))) : std::to_string(r));
    // Tested after the digit is inserted, so 0 still yields "0". The loop also ends at nine
    // digits; a larger number keeps just its lowest nine.
    if ((value >= -15 && value <= 15) || digits == 9) break;
    value /= 16;
  }
  return result;
}

std::string VantorProductBackdrops::description() const { return "VantorProductBackdrops name : " + name_; }

// Writes the fields and not the getters: initWithCoder puts the text back into the same fields,
// and hexadecimal stored there would be taken for decimal by the next getter call.
void VantorProductBackdrops::encodeWithCoder(NSCoder& coder) const {
  coder.encodeObject(Value(end_color_), "end_color");
  coder.encodeObject(Value(begin_color_), "begin_color");
  coder.encodeObject(Value(name_), "name");
}

std::shared_ptr<VantorProductBackdrops> VantorProductBackdrops::initWithCoder(const NSCoder& coder) {
  auto b = std::make_shared<VantorProductBackdrops>();
  b->name_ = textOf(coder, "name");
  b->end_color_ = textOf(coder, "end_color");
  b->begin_color_ = textOf(coder, "begin_color");
  return b;
}

// ---- VantorProduct ------------------------------------------------------------

const RLMObjectSchema& VantorProduct::sharedSchema() {
  static const RLMObjectSchema s{"VantorProduct",
                                 "name",
                                 {RLMMember("name", &VantorProduct::name_), RLMMember("ids", &VantorProduct::ids_),
                                  RLMMember("width_mm", &VantorProduct::width_mm_),
                                  RLMMember("height_mm", &VantorProduct::height_mm_),
                                  RLMMember("width_px", &VantorProduct::width_px_),
                                  RLMMember("height_px", &VantorProduct::height_px_),
                                  RLMMember("density_ppi", &VantorProduct::density_ppi_),
                                  RLMMember("max_bytes", &VantorProduct::max_bytes_),
                                  RLMMember("min_bytes", &VantorProduct::min_bytes_),
                                  RLMMember("other_requirement", &VantorProduct::other_requirement_),
                                  RLMMember("backdrops", &VantorProduct::backdrops_)},
                                 {},
                                 RLMFactory<VantorProduct>()};
  return s;
}

// Cutting at both brackets in turn leaves the text before whichever comes first: "A(b)（c）" becomes
// "A(b)", then "A". A name that starts with a bracket becomes empty. As name_ is also the primary
// key, calling this before a record is stored decides under which key it goes in.
const std::string& VantorProduct::name() {
  static const std::string kFullWidthParen = "\xEF\xBC\x88";  // "（"
  if (auto at = name_.find(kFullWidthParen); at != std::string::npos) name_.resize(at);
  if (auto at = name_.find('('); at != std::string::npos) name_.resize(at);
  return name_;
}

std::string VantorProduct::description() const { return "VantorProduct name : " + name_; }

// The keys must stay the same as those read in initWithCoder. The name is written as it stands,
// cut only if name() has run before.
void VantorProduct::encodeWithCoder(NSCoder& coder) const {
  coder.encodeObject(Value(name_), "name");
  coder.encodeObject(Value(ids_), "ids");
  coder.encodeObject(Value(other_requirement_), "other_requirement");
  coder.encodeObjects(std::vector<std::shared_ptr<const NSCoding>>(backdrops_.begin(), backdrops_.end()), "backdrops");
  coder.encodeInt64(max_bytes_, "max_bytes");
  coder.encodeInt64(min_bytes_, "min_bytes");
  coder.encodeInt64(width_mm_, "width_mm");
  coder.encodeInt64(width_px_, "width_px");
  coder.encodeInt64(height_mm_, "height_mm");
  coder.encodeInt64(height_px_, "height_px");
  coder.encodeInt64(density_ppi_, "density_ppi");
}

std::shared_ptr<VantorProduct> VantorProduct::initWithCoder(const NSCoder& coder) {
  auto p = std::make_shared<VantorProduct>();
  p->name_ = textOf(coder, "name");
  p->ids_ = textOf(coder, "ids");  // absent reads as ""
  p->other_requirement_ = textOf(coder, "other_requirement");
  // An element that is not a backdrop is left out, so backdrops_ holds no null pointers from a
  // failed cast.
  for (auto& o : coder.decodeObjectsForKey("backdrops"))
    if (auto b = std::dynamic_pointer_cast<VantorProductBackdrops>(o)) p->backdrops_.push_back(b);
  p->max_bytes_ = coder.decodeInt64ForKey("max_bytes");
  p->min_bytes_ = coder.decodeInt64ForKey("min_bytes");
  p->width_mm_ = coder.decodeInt64ForKey("width_mm");
  p->width_px_ = coder.decodeInt64ForKey("width_px");
  p->height_mm_ = coder.decodeInt64ForKey("height_mm");
  p->height_px_ = coder.decodeInt64ForKey("height_px");
  p->density_ppi_ = coder.decodeInt64ForKey("density_ppi");
  return p;
}
