// The compress screen: a JPEG quality slider from 1 to 100, the file size it
// gives, and a save of that JPEG.
#pragma once

#include "app/edit/widgets/SorrelEditUniversalSlider.h"
#include "app/screens/KVRBaseViewController.h"
#include "platform/foundation/NSData.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class KVRCompressViewController : public KVRBaseViewController {
 public:
  // The photo; set before the view loads.
  const std::shared_ptr<UIImage>& sourceImage() const { return sourceImage_; }
  void setSourceImage(std::shared_ptr<UIImage> image) { sourceImage_ = std::move(image); }
  std::shared_ptr<UIImageView> imgView;
  std::shared_ptr<SorrelEditUniversalSlider> slider;
  std::shared_ptr<UILabel> noticeLabel;
  std::shared_ptr<UIButton> doneBtn;
  double currentValue = 1.0;

  // Bytes as "%dB", "%.1fKB" or "%.1fMB" (single-precision division by 1024).
  static std::string sizeText(size_t bytes);

  void viewDidLoad() override;
  void setupViews();
  void recompress(int value);
  void saveCompressed();
  void doneActionWithSender(UIButton*) { saveCompressed(); }

 private:
  void showSize(size_t bytes);
  // Encodes at `quality` on a worker; only the latest request's answer is shown.
  void requestSize(double quality, bool spinner);
  std::shared_ptr<UIImage> sourceImage_;
  // Main-thread state the workers' answers read even once the screen has gone.
  struct Pending {
    uint64_t latestSize = 0;
    // The spinner shown for a size still being counted.
    bool spinning = false;
    // A save under way: a second tap on "保存" until it answers would save a second copy.
    bool saving = false;
  };
  std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
  // The bytes of the size shown, the photo and quality they were made of: a
  // save of the same hands them over instead of encoding again.
  struct Encoded {
    std::shared_ptr<UIImage> image;
    double quality;
    NSData data;
  };
  std::optional<Encoded> shown_;
};
