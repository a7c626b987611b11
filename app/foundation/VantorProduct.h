#pragma once
// Photo specs and their background choices: records of the object database,
// built from the catalogue's JSON files by the class operations below.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/KeyedArchiver.h"
#include "platform/services/RealmLite.h"

class VantorProductBackdrops : public RLMObject, public NSCoding {
 public:
  static const RLMObjectSchema& sharedSchema();
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
  static std::string primaryKey() { return "name"; }

  // Colours are kept as the catalogue's decimal text; the getters answer
  // upper-case hexadecimal without leading zeros ("FFFFFF", "FF00", "0").
  std::string begin_color() const;
  std::string end_color() const;
  void setBegin_color(std::string decimalText) { begin_color_ = std::move(decimalText); }
  void setEnd_color(std::string decimalText) { end_color_ = std::move(decimalText); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  static std::string getHexByDecimal(int64_t value);
  std::string description() const;

  std::string archiveClassName() const override { return "VantorProductBackdrops"; }
  void encodeWithCoder(NSCoder& coder) const override;
  static std::shared_ptr<VantorProductBackdrops> initWithCoder(const NSCoder& coder);

 private:
  std::string begin_color_;
  std::string end_color_;
  std::string name_;
};

class VantorProduct : public RLMObject, public NSCoding {
 public:
  static const RLMObjectSchema& sharedSchema();
  const RLMObjectSchema& objectSchema() const override { return sharedSchema(); }
  static std::string primaryKey() { return "name"; }

  // Cuts the stored name before its first "（", then before its first "(",
  // and keeps the cut.
  const std::string& name();
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& ids() const { return ids_; }
  void setIds(std::string ids) { ids_ = std::move(ids); }
  int64_t width_mm() const { return width_mm_; }
  void setWidth_mm(int64_t v) { width_mm_ = v; }
  int64_t height_mm() const { return height_mm_; }
  void setHeight_mm(int64_t v) { height_mm_ = v; }
  int64_t width_px() const { return width_px_; }
  void setWidth_px(int64_t v) { width_px_ = v; }
  int64_t height_px() const { return height_px_; }
  void setHeight_px(int64_t v) { height_px_ = v; }
  int64_t density_ppi() const { return density_ppi_; }
  void setDensity_ppi(int64_t v) { density_ppi_ = v; }
  int64_t max_bytes() const { return max_bytes_; }
  void setMax_bytes(int64_t v) { max_bytes_ = v; }
  int64_t min_bytes() const { return min_bytes_; }
  void setMin_bytes(int64_t v) { min_bytes_ = v; }
  const std::string& other_requirement() const { return other_requirement_; }
  void setOther_requirement(std::string v) { other_requirement_ = std::move(v); }
  const std::vector<std::shared_ptr<VantorProductBackdrops>>& backdrops() const { return backdrops_; }
  void setBackdrops(std::vector<std::shared_ptr<VantorProductBackdrops>> v) { backdrops_ = std::move(v); }

  // The stored name as it is (not cut).
  std::string description() const;

  std::string archiveClassName() const override { return "VantorProduct"; }
  void encodeWithCoder(NSCoder& coder) const override;
  static std::shared_ptr<VantorProduct> initWithCoder(const NSCoder& coder);

  // ---- the catalogue (files of "VTRJson" in "Resource.bundle"); read anew on every call.
  using Products = std::vector<std::shared_ptr<VantorProduct>>;
  // The group names of "index.json" / "Recommend.json"; empty when the file
  // is missing or does not parse.
  static std::vector<std::string> getAllProductsName();
  static std::vector<std::string> getRecommendProductsName();
  // A group's specs for one face, each cut name once (the first wins).
  static Products getProductsWithName(const std::string& group);
  static std::vector<Products> getAllProducts();
  static std::map<std::string, Products> getAllProductsMap();
  static std::map<std::string, Products> getRecommendProductsMap();
  static Products getHotProducts();
  static std::shared_ptr<VantorProduct> findProductByName(const std::string& name);
  static Products getProductsWithSearchWord(const std::string& word);
  // The custom spec "自定义": millimetres = pixels / 11.8, backdrops of "一寸".
  static std::shared_ptr<VantorProduct> productWithWidth(int64_t width, int64_t height);

 private:
  std::string name_;
  std::string ids_;
  int64_t width_mm_ = 0;
  int64_t height_mm_ = 0;
  int64_t width_px_ = 0;
  int64_t height_px_ = 0;
  int64_t density_ppi_ = 0;
  int64_t max_bytes_ = 0;
  int64_t min_bytes_ = 0;
  std::string other_requirement_;
  std::vector<std::shared_ptr<VantorProductBackdrops>> backdrops_;
};
