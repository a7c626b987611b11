// The animated-image view: an image view that plays a GIF's frames by their
// delays, in a loop, on the clock; and its loader for file URLs.
//
//   auto v = std::make_shared<AnimatedImageView>();
//   v->setAutoPlayAnimatedImage(true);
//   v->setImageWithURL(NSURL::fileURLWithPath(path), nullptr, AnimatedImageLoadOptionSynchronous,
//                      [v](const std::shared_ptr<AnimatedImage>& image, const std::string& error, const std::string&) {
//                        if (error.empty()) v->startAnimating();
//                      });
//
// Frames decode once, when the image is made. A delay below 0.02 s (or a
// missing one) counts as 0.1 s, as browsers do. The view plays only while
// it is in a window: leaving the window pauses it, coming back resumes it
// when it was playing; stopAnimating keeps the frame shown. With auto-play
// a new animated image starts as soon as the view is in a window.
// The loader reads file URLs only (the app's pictures ship with it); any
// other URL fails with an error message. Until a load ends the view shows the
// placeholder (nil: nothing), and after a failure it stays so.
#pragma once

#include "platform/foundation/NSURL.h"
#include "platform/ui/UIImageView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AnimatedImage : public NSObject {
 public:
  // Every frame of a GIF (or the one picture of a still image). nullptr and
  // a message in `error` when the data is no image, or too large to keep.
  static std::shared_ptr<AnimatedImage> imageWithData(const NSData& data, std::string* error = nullptr,
                                                      CGFloat scale = 1);
  static std::shared_ptr<AnimatedImage> imageWithContentsOfFile(const std::string& path, std::string* error = nullptr);

  size_t frameCount() const { return frames_.size(); }
  const std::vector<std::shared_ptr<UIImage>>& frames() const { return frames_; }
  // Seconds each frame shows.
  const std::vector<double>& delays() const { return delays_; }
  double totalDuration() const;
  // The first frame (nil without frames).
  std::shared_ptr<UIImage> posterImage() const;
  CGSize size() const;

  AnimatedImage(std::vector<std::shared_ptr<UIImage>> frames, std::vector<double> delays);

 private:
  std::vector<std::shared_ptr<UIImage>> frames_;
  std::vector<double> delays_;
};

using AnimatedImageLoadOptions = unsigned;
inline constexpr AnimatedImageLoadOptions AnimatedImageLoadOptionNone = 0;
// Read and decode before the call returns, completion included. Without it
// the file is read on a worker queue and the completion runs on the main
// queue later.
inline constexpr AnimatedImageLoadOptions AnimatedImageLoadOptionSynchronous = 1 << 0;

// The image (nil on failure), the error message (empty on success) and the
// URL asked for.
using AnimatedImageLoadCompletion =
    std::function<void(const std::shared_ptr<AnimatedImage>& image, const std::string& error, const std::string& url)>;

class AnimatedImageView : public UIImageView {
 public:
  explicit AnimatedImageView(CGRect frame = CGRectZero);
  ~AnimatedImageView() override;

  bool autoPlayAnimatedImage() const { return autoPlay_; }
  void setAutoPlayAnimatedImage(bool a);
  std::shared_ptr<AnimatedImage> animatedImage() const { return animated_; }
  // Shows the first frame; nil clears the view.
  void setAnimatedImage(const std::shared_ptr<AnimatedImage>& image);

  void startAnimating();
  void stopAnimating();
  // Frames are advancing now.
  bool isAnimating() const { return running_; }
  size_t currentFrameIndex() const { return frame_; }

  // On success the animated image becomes the view's, then the completion
  // runs. A later load supersedes an earlier one, whose result and
  // completion are dropped.
  void setImageWithURL(const NSURL& url, const std::shared_ptr<UIImage>& placeholder,
                       AnimatedImageLoadOptions options, AnimatedImageLoadCompletion completed);
  void setImageWithURL(const std::string& url, const std::shared_ptr<UIImage>& placeholder,
                       AnimatedImageLoadOptions options, AnimatedImageLoadCompletion completed);

  void didMoveToWindow() override;

 private:
  void run();
  void pause();
  void scheduleNext();
  void failLoad(uint64_t load, const std::string& why, const std::string& url, AnimatedImageLoadOptions options,
                const AnimatedImageLoadCompletion& completed);
  void finishLoad(uint64_t load, const std::shared_ptr<AnimatedImage>& image, const std::string& error,
                  const std::string& url, const AnimatedImageLoadCompletion& completed);

  std::shared_ptr<AnimatedImage> animated_;
  bool autoPlay_ = false;
  bool wantsToPlay_ = false;  // asked to play; runs while in a window
  bool running_ = false;
  size_t frame_ = 0;
  uint64_t tick_ = 0, load_ = 0;
};
