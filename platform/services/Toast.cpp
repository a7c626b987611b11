/*
 * Runs toasts through two process-wide lists, the waiting requests and the toasts on screen.
 * makeToast queues a request, showNext starts the oldest one for a view that has no toast, present
 * fades it in and out on a timer, and finish removes it and calls showNext again. The lists hold
 * views weakly, and entries of views that are gone are dropped when the lists are next pruned.
 * Nothing here locks, so calls belong on the main thread, where the timer also fires.
 */
#include "platform/services/Toast.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

struct Request {
  std::weak_ptr<UIView> view;
  std::string message, title;
  double duration = 0;
  // Wins over position when set.
  std::optional<CGPoint> center;
  ToastPosition position = ToastPositionCenter;
  ToastStyle style;
  ToastCompletion completion;
};

struct Showing {
  std::weak_ptr<UIView> view;
  std::shared_ptr<ToastView> toast;
};

std::vector<Request>& waiting() {
  static std::vector<Request> q;
  return q;
}
std::vector<Showing>& showing() {
  static std::vector<Showing> s;
  return s;
}

// Makes NaN, infinity and negatives 0, meaning no wait or no fade; present casts the duration to
// an integer, which a NaN must not reach.
double sane(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

std::shared_ptr<UILabel> makeLabel(const std::string& text, UIFont::Ref font, UIColor::Ref color,
                                   NSTextAlignment alignment, NSInteger lines) {
  auto l = std::make_shared<UILabel>();
  l->setText(text);
  l->setFont(font ? font : UIFont::systemFontOfSize(16));
  l->setTextColor(color ? color : UIColor::whiteColor());
  l->setTextAlignment(alignment);
  l->setNumberOfLines(std::max<NSInteger>(0, lines));
  l->setLineBreakMode(NSLineBreakByWordWrapping);
  l->setBackgroundColor(UIColor::clearColor());
  l->setOpaque(false);
  return l;
}

// A missing label counts as zero size, so the box arithmetic needs no separate case for it. The
// result is cut to max even if the label asks for more.
CGSize fit(const std::shared_ptr<UILabel>& l, CGSize max) {
  if (!l) return CGSizeZero;
  CGSize s = l->sizeThatFits(max);
  return {std::min(s.width, max.width), std::min(s.height, max.height)};
}

// Gives the centre of the box, hence the half heights. In a view 800 high with a top safe area of
// 40, padding 10 and a box 60 high, the top position gives y = 40 + 10 + 30 = 80. The bounds
// origin is added so that the place follows a scrolled view.
CGPoint placeAt(const UIView::Ref& view, const Request& r, CGSize box) {
  if (r.center) return *r.center;
  const CGRect b = view->bounds();
  const UIEdgeInsets safe = view->safeAreaInsets();
  const CGFloat x = b.origin.x + b.size.width / 2;
  switch (r.position) {
    case ToastPositionTop: return {x, b.origin.y + safe.top + r.style.verticalPadding + box.height / 2};
    case ToastPositionBottom:
      return {x, b.origin.y + b.size.height - safe.bottom - r.style.verticalPadding - box.height / 2};
    case ToastPositionCenter: break;
  }
  return {x, b.origin.y + b.size.height / 2};
}

void showNext(UIView* view);

// The entry and the box go before the completion runs, so a completion that asks for another toast
// finds the view free. No iterator is used after that point, since the completion may change both
// lists. The host is locked only afterwards, because the completion may also have released it.
void finish(const std::shared_ptr<ToastView>& toast, const ToastCompletion& completion) {
  auto& s = showing();
  std::weak_ptr<UIView> host;
  for (auto it = s.begin(); it != s.end(); ++it)
    if (it->toast == toast) {
      host = it->view;
      s.erase(it);
      break;
    }
  toast->removeFromSuperview();
  if (completion) completion(false);
  if (auto v = host.lock()) showNext(v.get());
}

// The view is measured now, not when the toast was asked for, so a queued toast fits the size the
// view has when its turn comes. A request whose view has gone is dropped without its completion.
void present(Request r) {
  auto view = r.view.lock();
  if (!view) return;
  const CGSize within = view->bounds().size;
  auto toast = std::make_shared<ToastView>(r.message, r.title, r.style, within);
  toast->setCenter(placeAt(view, r, toast->bounds().size));
  toast->setAlpha(0);
  view->addSubview(toast);
  // Listed after addSubview because busy discards entries whose toast has no superview.
  showing().push_back({view, toast});
  const double fade = sane(r.style.fadeDuration), duration = sane(r.duration);
  auto completion = r.completion;
  std::weak_ptr<ToastView> weak = toast;
  UIView::animateWithDuration(
      fade, 0, UIViewAnimationOptionCurveEaseOut | UIViewAnimationOptionAllowUserInteraction,
      [toast] { toast->setAlpha(1); },
      [weak, fade, duration, completion](bool) {
        if (!weak.lock()) return;
        // The wait starts when the fade-in ends: a duration of 3 with fades of 0.2 takes about 3.4
        // seconds in all. The timer holds the toast weakly, so a hidden toast need not live until
        // it fires.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, int64_t(duration * NSEC_PER_SEC)), dispatch_get_main_queue(),
                       [weak, fade, completion] {
                         auto t = weak.lock();
                         // Removed during the wait: stops here without calling the completion.
                         if (!t || !t->superviewPtr()) return;
                         UIView::animateWithDuration(
                             fade, 0, UIViewAnimationOptionCurveEaseIn | UIViewAnimationOptionAllowUserInteraction,
                             [t] { t->setAlpha(0); },
                             // Hidden during the fade: gone already, and told nothing.
                             [t, completion](bool) {
                               if (t->superviewPtr()) finish(t, completion);
                             });
                       });
      });
}

// Prunes before it answers, for all views and not just this one, so a toast taken off its view by
// other means does not block the next.
bool busy(UIView* view) {
  auto& s = showing();
  s.erase(std::remove_if(s.begin(), s.end(), [](const Showing& e) { return e.view.expired() || !e.toast->superviewPtr(); }),
          s.end());
  return std::any_of(s.begin(), s.end(), [view](const Showing& e) { return e.view.lock().get() == view; });
}

// Requests of other views are passed over and keep their order: with A1, B1, A2 waiting and A
// free, A1 starts.
void showNext(UIView* view) {
  auto& q = waiting();
  q.erase(std::remove_if(q.begin(), q.end(), [](const Request& r) { return r.view.expired(); }), q.end());
  if (busy(view)) return;
  for (auto it = q.begin(); it != q.end(); ++it)
    if (it->view.lock().get() == view) {
      // Taken out of the queue before present runs, so nothing done there can meet the same
      // request again or invalidate an iterator still in use.
      Request r = std::move(*it);
      q.erase(it);
      present(std::move(r));
      return;
    }
}

// A null or expired view, or a request with neither title nor message, is dropped without its
// completion. The local view pointer keeps the view alive while showNext works on the raw one.
void enqueue(Request r) {
  auto view = r.view.lock();
  if (!view || (r.message.empty() && r.title.empty())) return;
  waiting().push_back(std::move(r));
  showNext(view.get());
}

}  // namespace

ToastManager& ToastManager::shared() {
  static ToastManager m;
  return m;
}

// Measures the title first and gives the message the height left over, then sizes the box around
// both. Only the bounds are set; present places the centre.
ToastView::ToastView(const std::string& message, const std::string& title, const ToastStyle& style, CGSize within) {
  setAccessibilityIdentifier("toast");
  setUserInteractionEnabled(false);
  setOpaque(false);
  setBackgroundColor(style.backgroundColor ? style.backgroundColor : UIColor::colorWithWhite(0, 0.8));
  layer()->setCornerRadius(std::max(0.0, style.cornerRadius));
  setClipsToBounds(true);
  const CGFloat hp = std::max(0.0, style.horizontalPadding), vp = std::max(0.0, style.verticalPadding);
  const CGFloat wPct = std::clamp(std::isfinite(style.maxWidthPercentage) ? style.maxWidthPercentage : 0.8, 0.0, 1.0);
  const CGFloat hPct = std::clamp(std::isfinite(style.maxHeightPercentage) ? style.maxHeightPercentage : 0.8, 0.0, 1.0);
  // A view 300 by 500 at 0.8 with padding 10 leaves 220 by 380 for text. The floor at 0 covers
  // views smaller than the padding.
  const CGSize maxText{std::max(0.0, within.width * wPct - 2 * hp), std::max(0.0, within.height * hPct - 2 * vp)};
  if (!title.empty()) {
    title_ = makeLabel(title, style.titleFont, style.titleColor, style.titleAlignment, style.titleNumberOfLines);
    addSubview(title_);
  }
  if (!message.empty()) {
    message_ = makeLabel(message, style.messageFont, style.messageColor, style.messageAlignment, style.messageNumberOfLines);
    addSubview(message_);
  }
  const CGSize t = fit(title_, maxText);
  const CGSize m = fit(message_, {maxText.width, std::max(0.0, maxText.height - t.height)});
  // Both labels get the wider width, so their alignments work against the same edges.
  const CGFloat textW = std::max(t.width, m.width);
  const CGFloat gap = title_ && message_ ? vp : 0;
  if (title_) title_->setFrame({{hp, vp}, {textW, t.height}});
  if (message_) message_->setFrame({{hp, vp + t.height + gap}, {textW, m.height}});
  // A title 20 high and a message 40 high with padding 10 make a box 20 + 10 + 40 + 20 = 90 high.
  setBounds({{0, 0}, {textW + 2 * hp, t.height + gap + m.height + 2 * vp}});
}

void makeToast(const UIView::Ref& view, const std::string& message) {
  // The defaults are read at the call and the style is copied into the request, so later changes
  // to them leave queued toasts as they were.
  const ToastManager& m = ToastManager::shared();
  makeToast(view, message, m.duration, m.position, "", m.style);
}

void makeToast(const UIView::Ref& view, const std::string& message, double duration, CGPoint center,
               const std::string& title, const ToastStyle& style, ToastCompletion completion) {
  Request r{view, message, title, duration, center, ToastPositionCenter, style, std::move(completion)};
  // A point with a NaN or infinite coordinate falls back to the middle of the view.
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) r.center.reset();
  enqueue(std::move(r));
}

void makeToast(const UIView::Ref& view, const std::string& message, double duration, ToastPosition position,
               const std::string& title, const ToastStyle& style, ToastCompletion completion) {
  enqueue({view, message, title, duration, std::nullopt, position, style, std::move(completion)});
}

std::shared_ptr<ToastView> activeToast(const UIView::Ref& view) {
  // busy prunes the list first, so a toast already off its view is not returned.
  if (!view || !busy(view.get())) return nullptr;
  for (auto& e : showing())
    if (e.view.lock() == view) return e.toast;
  return nullptr;
}

// Pending timers and fades are not cancelled: they find the toast without a superview and end
// there.
void hideAllToasts(const UIView::Ref& view) {
  if (!view) return;
  auto& q = waiting();
  q.erase(std::remove_if(q.begin(), q.end(), [&](const Request& r) { return r.view.expired() || r.view.lock() == view; }),
          q.end());
  auto& s = showing();
  for (auto it = s.begin(); it != s.end();) {
    if (it->view.lock() == view) {
      it->toast->removeFromSuperview();
      it = s.erase(it);
    } else {
      ++it;
    }
  }
}
