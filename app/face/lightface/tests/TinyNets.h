// Tiny engine nets that meet a face model's contract, packed and scrambled
// as the build stores the real ones, put in place of a compiled-in model for
// the life of the object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/face/lightface/ModelLoader.h"
#include "app/face/lightface/nn/ModelPack.h"
#include "qvdnn/testing/net_builder.h"

namespace facetest {

// A net whose outputs are constants whatever its input {1, 3, h, w}:
// output name → values (shape {1, n, 1, 1}). Pooled, the input is averaged
// to {1, 3, 1, 1} first, so that long outputs on a large input stay small.
inline std::vector<uint8_t> ConstantNet(int h, int w, const std::vector<std::pair<std::string, std::vector<float>>>& outputs,
                                        qvlf::nn::PackedNet* info, bool pooled = false) {
  qvd::testing::NetBuilder net;
  net.input("input.1", {1, 3, h, w}, qvd::NCHW);
  if (pooled) {
    net.op("Reduce", "pool")
        .inputs({"input.1"})
        .output("pooled", {1, 3, 1, 1})
        .arg("axis", std::vector<int64_t>{2, 3})
        .arg("keepdims", true);
  }
  const std::string source = pooled ? "pooled" : "input.1";
  const int64_t fh = pooled ? 1 : h, fw = pooled ? 1 : w;
  info->name = "tiny";
  info->inputs = {{"input.1", {1, 3, h, w}}};
  info->outputs.clear();
  int k = 0;
  for (const auto& [name, values] : outputs) {
    const int64_t n = static_cast<int64_t>(values.size());
    const std::string wname = "w" + std::to_string(k), bname = "b" + std::to_string(k);
    net.weight(wname, {n, 3, fh, fw}, std::vector<float>(static_cast<size_t>(n * 3 * fh * fw), 0.f));
    net.weight(bname, {n}, values);
    net.op("FullyConnected", "fc" + std::to_string(k)).inputs({source, wname, bname}).output(name, {1, n, 1, 1});
    net.output(name, {1, n, 1, 1}, qvd::NCHW);
    info->outputs.push_back({name, {1, n, 1, 1}});
    ++k;
  }
  return net.build();
}

inline std::vector<uint8_t> PooledConstantNet(int h, int w,
                                              const std::vector<std::pair<std::string, std::vector<float>>>& outputs,
                                              qvlf::nn::PackedNet* info) {
  return ConstantNet(h, w, outputs, info, true);
}

// The scrambled blob of a plain pack, or of any bytes given as they are.
struct Blob {
  std::vector<uint8_t> bytes;
};

inline std::shared_ptr<Blob> PlainBlob(const std::vector<uint8_t>& model, qvlf::nn::PackedNet info) {
  info.model = model.data();
  info.size = model.size();
  auto b = std::make_shared<Blob>();
  b->bytes = qvlf::ScrambleModel(qvlf::nn::WriteModelPack(qvlf::nn::HeadKind::kPlain, {info}));
  return b;
}

// Puts a blob in place of a compiled-in model until destroyed.
class ModelSwap {
 public:
  ModelSwap(qvlf::EmbeddedModelKind kind, std::shared_ptr<Blob> blob) : kind_(kind), blob_(std::move(blob)) {
    old_ = qvlf::ReplaceEmbeddedModel(kind_, {blob_->bytes.data(), static_cast<uint32_t>(blob_->bytes.size())});
  }
  ~ModelSwap() { qvlf::ReplaceEmbeddedModel(kind_, old_); }

 private:
  qvlf::EmbeddedModelKind kind_;
  std::shared_ptr<Blob> blob_;
  qvlf::EmbeddedModel old_;
};

}  // namespace facetest
