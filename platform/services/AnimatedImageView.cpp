/*
 * Decodes an image file into a list of frames with one delay each, and plays that list in a view
 * by a chain of one-shot timers on the main queue. Loading either finishes within the call or
 * decodes on a worker queue and returns to the main queue, where the result is installed. Two
 * counters guard against late arrivals: `tick_` marks the one timer that may still advance a
 * frame, `load_` the one load that may still deliver. What the caller wants (`wantsToPlay_`) is
 * kept apart from what is happening (`running_`), so playback can pause and resume with the
 * window.
 */
#include "platform/services/AnimatedImageView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CodecPrivate.h"
#include "platform/graphics/CodecUse.h"
#include "platform/services/QtImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

// All frames together; a GIF beyond this would hold gigabytes once decoded.
constexpr size_t kMaxTotalPixels = size_t(1) << 26;
constexpr int kMaxSide = 16384;
constexpr double kMinDelay = 0.02, kDefaultDelay = 0.1;

}  // namespace

// ---- image ----

// One delay per frame, whoever made the lists (the player reads one for
// every frame it shows); a missing, tiny or non-number delay plays at 0.1 s.
AnimatedImage::AnimatedImage(std::vector<std::shared_ptr<UIImage>> frames, std::vector<double> delays)
    : frames_(std::move(frames)), delays_(std::move(delays)) {
  // Pads a short list and cuts a long one. For three frames, delays {0.05, 0.01} become {0.05,
  // 0.01, 0.1} here and {0.05, 0.1, 0.1} after the loop.
  delays_.resize(frames_.size(), kDefaultDelay);
  for (double& d : delays_)
    if (!(std::isfinite(d) && d >= kMinDelay)) d = kDefaultDelay;
}

std::shared_ptr<UIImage> AnimatedImage::posterImage() const { return frames_.empty() ? nullptr : frames_.front(); }

CGSize AnimatedImage::size() const {
  auto poster = posterImage();
  return poster ? poster->size() : CGSizeZero;
}

double AnimatedImage::totalDuration() const {
  double t = 0;
  for (double d : delays_) t += d;
  return t;
}

std::shared_ptr<AnimatedImage> AnimatedImage::imageWithData(const NSData& data, std::string* error, CGFloat scale) {
  auto fail = [error](const std::string& why) -> std::shared_ptr<AnimatedImage> {
    if (error) *error = why;
    return nullptr;
  };
  if (error) error->clear();
  if (data.empty()) return fail("the image data is empty");
  // Zero, negative and non-finite scales fall back to 1.
  if (!(std::isfinite(scale) && scale > 0)) scale = 1;
  const gfx::CodecUse use;
  if (!use) return fail("the process is exiting");
  if (gfx::pictureHasTooManyScans(data.data(), data.size())) return fail("the image holds too many scans to decode");
  // Wraps the caller's bytes without copying them, so `data` must stay unchanged until the reader
  // is done, which is before this call returns.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // Frames keep their stored orientation; the reader applies no EXIF rotation.
  reader.setAutoTransform(false);
  if (reader.format().isEmpty()) return fail("the data is not an image");
  std::vector<std::shared_ptr<UIImage>> frames;
  std::vector<double> delays;
  size_t pixels = 0;
  // Why a frame of this size cannot join the others, or nullptr.
  auto excess = [&](const QSize& size) -> const char* {
    if (size.width() > kMaxSide || size.height() > kMaxSide) return "the image is too large";
    // The sum runs over all frames: with 1000 x 1000 frames, 67 fit under 67,108,864 pixels and
    // the 68th fails the whole image. One 16384 x 16384 picture passes the side check but fails
    // here.
    if (pixels + size_t(size.width()) * size_t(size.height()) > kMaxTotalPixels)
      return "the animation is too large to keep in memory";
    return nullptr;
  };
  // Frames are read in order until the data ends; a file cut short keeps the
  // frames before the cut.
  for (;;) {
    const QSize size = reader.size();
    // The size may be unknown before decoding; the check then waits for the decoded frame below.
    if (const char* why = size.isValid() ? excess(size) : nullptr) return fail(why);
    // Before the reader makes a frame that the data could never fill.
    if (frames.empty() && gfx::bodyTooShort(data.data(), data.size(), data.size()))
      return fail("the image declares more pixels than its data can hold");
    QImage frame = gfx::readClearingUnsetPixels(reader, data.data(), data.size());
    if (frame.isNull()) break;
    // A GIF's frames come out at the size of its logical screen, of which
    // the reader's size may report only the frame's part: what is kept is
    // counted as it was decoded.
    if (const char* why = excess(frame.size())) return fail(why);
    pixels += size_t(frame.width()) * size_t(frame.height());
    auto image = UIImage_fromQImage(frame, scale);
    if (!image) break;
    frames.push_back(std::move(image));
    // Milliseconds to seconds: 40 becomes 0.04, while 0 or 10 ends up as 0.1 in the constructor.
    delays.push_back(reader.nextImageDelay() / 1000.0);  // the image's rule applies it
    // A still image stops here with its single frame.
    if (!reader.supportsAnimation() || !reader.canRead()) break;
  }
  if (frames.empty()) return fail("the image data cannot be decoded (" + reader.errorString().toStdString() + ")");
  return std::make_shared<AnimatedImage>(std::move(frames), std::move(delays));
}

std::shared_ptr<AnimatedImage> AnimatedImage::imageWithContentsOfFile(const std::string& path, std::string* error) {
  std::optional<NSData> data = path.empty() ? std::nullopt : NSData_dataWithContentsOfFile(path);
  if (!data) {
    if (error) *error = "cannot read the file \"" + path + "\"";
    return nullptr;
  }
  return imageWithData(*data, error, UIImage_scaleOfFileName(path));
}

// ---- view ----

AnimatedImageView::AnimatedImageView(CGRect frame) : UIImageView(frame) {}

AnimatedImageView::~AnimatedImageView() = default;

// Turning this off does not stop an animation already playing; turning it on starts the current
// image unless play was already asked for.
void AnimatedImageView::setAutoPlayAnimatedImage(bool a) {
  autoPlay_ = a;
  if (a && animated_ && !wantsToPlay_) startAnimating();
}

void AnimatedImageView::setAnimatedImage(const std::shared_ptr<AnimatedImage>& image) {
  // Must come first: it drops the old image's pending timer and clears `running_`, without which
  // run() would return early and the new image would never start.
  pause();
  animated_ = image;
  frame_ = 0;
  setImage(image ? image->posterImage() : nullptr);
  wantsToPlay_ = false;
  if (image && autoPlay_) startAnimating();
}

void AnimatedImageView::startAnimating() {
  wantsToPlay_ = true;
  run();
}

void AnimatedImageView::stopAnimating() {
  wantsToPlay_ = false;
  pause();
}

void AnimatedImageView::didMoveToWindow() {
  UIImageView::didMoveToWindow();
  // pause() leaves `wantsToPlay_` set, which is how run() knows to resume on return to a window.
  if (windowPtr())
    run();
  else
    pause();
}

void AnimatedImageView::run() {
  // Safe to call at any time: it does nothing unless every condition for playing holds, and a
  // single frame never counts as running.
  if (running_ || !wantsToPlay_ || !windowPtr() || !animated_ || animated_->frameCount() < 2) return;
  // scheduleNext() calls shared_from_this(), which throws when no shared_ptr owns the view.
  if (weak_from_this().expired()) return;
  running_ = true;
  scheduleNext();
}

void AnimatedImageView::pause() {
  running_ = false;
  // Makes any queued timer stale. If timer 5 is pending, a pause gives 6 and a restart 7; timer 5
  // then finds a mismatch and quits, so two chains never run side by side.
  ++tick_;
}

void AnimatedImageView::scheduleNext() {
  const uint64_t tick = ++tick_;
  std::weak_ptr<AnimatedImageView> weak = std::static_pointer_cast<AnimatedImageView>(shared_from_this());
  // The index is valid because `frame_` stays below the frame count and the image holds one delay
  // per frame.
  const double delay = animated_->delays()[frame_];
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(std::llround(delay * NSEC_PER_SEC))),
                 dispatch_get_main_queue(), [weak, tick] {
                   // The weak pointer lets the view die while a timer is pending.
                   auto self = weak.lock();
                   if (!self || self->tick_ != tick || !self->running_ || !self->animated_) return;
                   // Wraps to loop: with three frames, 2 is followed by 0.
                   self->frame_ = (self->frame_ + 1) % self->animated_->frameCount();
                   self->setImage(self->animated_->frames()[self->frame_]);
                   self->scheduleNext();
                 });
}

void AnimatedImageView::setImageWithURL(const std::string& url, const std::shared_ptr<UIImage>& placeholder,
                                        AnimatedImageLoadOptions options, AnimatedImageLoadCompletion completed) {
  std::optional<NSURL> u = NSURL::URLWithString(url);
  if (u) return setImageWithURL(*u, placeholder, options, std::move(completed));
  // Taken before anything else changes, so results of earlier loads no longer match. A URL that
  // parses skips this, as the other overload takes its own number.
  const uint64_t load = ++load_;
  stopAnimating();
  animated_ = nullptr;
  frame_ = 0;
  setImage(placeholder);
  failLoad(load, url.empty() ? "no file to load" : "\"" + url + "\" is not a URL", url, options, completed);
}

void AnimatedImageView::setImageWithURL(const NSURL& url, const std::shared_ptr<UIImage>& placeholder,
                                        AnimatedImageLoadOptions options, AnimatedImageLoadCompletion completed) {
  const uint64_t load = ++load_;
  const std::string text = url.absoluteString();
  stopAnimating();
  // With no animated image, run() cannot start, so nothing replaces the placeholder during the
  // load.
  animated_ = nullptr;
  frame_ = 0;
  setImage(placeholder);
  if (!url.isFileURL() || url.path().empty()) {
    return failLoad(load,
                    url.isFileURL() || text.empty() ? "no file to load" : "only file URLs are loaded, not \"" + text + "\"",
                    text, options, completed);
  }
  const std::string path = url.path();
  if (options & AnimatedImageLoadOptionSynchronous) {
    std::string error;
    auto image = AnimatedImage::imageWithContentsOfFile(path, &error);
    return finishLoad(load, image, error, text, completed);
  }
  std::weak_ptr<AnimatedImageView> weak = std::static_pointer_cast<AnimatedImageView>(shared_from_this());
  // The worker uses only its copies and never touches the view. If the view is gone by the time
  // the main queue runs, the completion is not called.
  dispatch_async(dispatch_get_global_queue(QOS_CLASS_USER_INITIATED, 0), [weak, load, path, text, completed] {
    auto error = std::make_shared<std::string>();
    std::shared_ptr<AnimatedImage> image = AnimatedImage::imageWithContentsOfFile(path, error.get());
    dispatch_async(dispatch_get_main_queue(), [weak, load, image, error, text, completed] {
      if (auto self = weak.lock()) self->finishLoad(load, image, *error, text, completed);
    });
  });
}

// Failures are told as successes are: at once when synchronous, else later.
void AnimatedImageView::failLoad(uint64_t load, const std::string& why, const std::string& url,
                                 AnimatedImageLoadOptions options, const AnimatedImageLoadCompletion& completed) {
  if (options & AnimatedImageLoadOptionSynchronous) return finishLoad(load, nullptr, why, url, completed);
  std::weak_ptr<AnimatedImageView> weak = std::static_pointer_cast<AnimatedImageView>(shared_from_this());
  dispatch_async(dispatch_get_main_queue(), [weak, load, why, url, completed] {
    if (auto self = weak.lock()) self->finishLoad(load, nullptr, why, url, completed);
  });
}

void AnimatedImageView::finishLoad(uint64_t load, const std::shared_ptr<AnimatedImage>& image, const std::string& error,
                                   const std::string& url, const AnimatedImageLoadCompletion& completed) {
  // If load 2 began while load 1 was decoding, `load_` is 2 and load 1 ends here without a
  // callback.
  if (load != load_) return;
  // Installed before the completion, so that the callback can call startAnimating() on the new
  // image. A failure leaves the placeholder in place.
  if (image) setAnimatedImage(image);
  if (completed) completed(image, image ? std::string() : (error.empty() ? "the image cannot be loaded" : error), url);
}
