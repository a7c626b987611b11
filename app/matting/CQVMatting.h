#pragma once
// The app's face of the matting engine: one wrapper per photo.
//
//   auto m = std::make_shared<CQVMatting>();
//   if (m->initMattingSDK()) {                       // reads the model from the main bundle
//     std::shared_ptr<UIImage> matte = m->mattingPicture(photo);   // R = G = B = A = alpha, or nullptr
//     m->destroyMattingSDK();
//   }
//
// The model is "person_segmentation_mbnnet_512x512_qvps_128.fb" in
// "KVRModel.bundle". The engine prints its timing lines when
// "QVDM_CPP_MIN_VLOG_LEVEL" is set; the program sets it at start-up, since
// changing the environment while other threads run is unsafe.
#include <cstdint>
#include <memory>
#include <string>

#include "app/matting/DeepMaskEngine.h"
#include "app/matting/SharedBuffer.h"
#include "platform/foundation/NSObject.h"

class UIImage;

// The whole file, or an empty buffer when it cannot be opened or read whole,
// its size is unknown or does not fit 32 bits; size is set only on success.
qvdm::ByteBuffer LoadModelBuffer(const std::string& path, int32_t& size);

class CQVMatting : public NSObject {
 public:
  static constexpr uint32_t kThreads = 3;

  bool bEnginInitSuccess() const { return bEnginInitSuccess_; }
  void setBEnginInitSuccess(bool v) { bEnginInitSuccess_ = v; }
  void* p_deepMaskEngin() const { return engine_.get(); }

  bool initMattingSDK();
  std::shared_ptr<UIImage> mattingPicture(const std::shared_ptr<UIImage>& image);
  bool destroyMattingSDK();

  // malloc'd width * height * 3 bytes (R, G, B) of the image drawn at its
  // point size; nullptr for nil or an empty image. The caller frees it.
  static uint8_t* convertImageToRgbArray(const std::shared_ptr<UIImage>& image);
  static std::shared_ptr<UIImage> convertRgbaToImage(const uint8_t* rgba, int32_t width, int32_t height);
  // The matte image of width * height alpha bytes: R = G = B = A = alpha.
  static std::shared_ptr<UIImage> convertAlphaToImage(const uint8_t* alpha, int32_t width, int32_t height);

  // The model file's path in the main bundle; "" when missing.
  static std::string modelPath();
  // The two records initMattingSDK hands the engine.
  static qvdm::NetConfig netConfig(qvdm::ByteBuffer model, int32_t size);
  static qvdm::MattingOptions mattingOptions();

 private:
  bool bEnginInitSuccess_ = false;
  std::unique_ptr<qvdm::DeepMaskEngine> engine_;
};
