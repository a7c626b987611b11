/*
 * Reads and edits a view's geometry, keeps user values beside the view as associated objects, and
 * empties a view of its subviews. Frame setters go through editFrame, which reads the whole frame,
 * changes part of it and writes it back; the centre setters do the same with the centre. The h_
 * functions forward to the plain ones, except that each family keeps its user value under its own
 * key. The view is not checked for null, so callers must pass an existing one.
 */
#include "app/foundation/UIView+Kalmora.h"

namespace {

// Only the addresses of these two serve as keys; the equal contents do not matter. They must stay
// separate objects, or the two families would share one value.
const char kUserInfoKey = 0;
const char kHUserInfoKey = 0;

// The change gets the frame by reference and edits it in place. setFrame is called once per edit,
// even when the new value equals the old.
template <class F>
void editFrame(const UIView::Ref& view, F change) {
  CGRect f = view->frame();
  change(f);
  view->setFrame(f);
}

const Value* userValue(const UIView::Ref& view, const void* key) {
  return objc_getAssociatedObject<Value>(view.get(), key);
}

void setUserValue(const UIView::Ref& view, const void* key, const Value& value) {
  // Removing instead of storing a null value lets readers test for nullptr alone.
  if (value.isNull())
    objc_removeAssociatedObject(view.get(), key);
  else
    objc_setAssociatedObject(view.get(), key, value);
}

}  // namespace

CGFloat x(const UIView::Ref& view) { return view->frame().origin.x; }
// Capturing by reference works because editFrame runs the change before it returns.
void setX(const UIView::Ref& view, CGFloat value) { editFrame(view, [&](CGRect& f) { f.origin.x = value; }); }
CGFloat y(const UIView::Ref& view) { return view->frame().origin.y; }
void setY(const UIView::Ref& view, CGFloat value) { editFrame(view, [&](CGRect& f) { f.origin.y = value; }); }
CGFloat width(const UIView::Ref& view) { return view->frame().size.width; }
// The origin stays, so the right edge moves: at x 10, going from width 50 to 80 takes xmax from 60
// to 90.
void setWidth(const UIView::Ref& view, CGFloat value) { editFrame(view, [&](CGRect& f) { f.size.width = value; }); }
CGFloat height(const UIView::Ref& view) { return view->frame().size.height; }
void setHeight(const UIView::Ref& view, CGFloat value) { editFrame(view, [&](CGRect& f) { f.size.height = value; }); }
CGFloat xmax(const UIView::Ref& view) { return view->frame().origin.x + view->frame().size.width; }
void setXmax(const UIView::Ref& view, CGFloat value) {
  // Moves the view without resizing it: width 50 and value 200 give x 150. Set the width first,
  // since a later width change shifts the right edge again.
  editFrame(view, [&](CGRect& f) { f.origin.x = value - f.size.width; });
}
CGFloat ymax(const UIView::Ref& view) { return view->frame().origin.y + view->frame().size.height; }
void setYmax(const UIView::Ref& view, CGFloat value) {
  // The vertical counterpart: height 30 and value 100 give y 70, so the height must be settled
  // first.
  editFrame(view, [&](CGRect& f) { f.origin.y = value - f.size.height; });
}
CGPoint origin(const UIView::Ref& view) { return view->frame().origin; }
void setOrigin(const UIView::Ref& view, CGPoint value) { editFrame(view, [&](CGRect& f) { f.origin = value; }); }
CGSize size(const UIView::Ref& view) { return view->frame().size; }
// Keeps the frame's origin, so the centre shifts; set the size before centring the view.
void setSize(const UIView::Ref& view, CGSize value) { editFrame(view, [&](CGRect& f) { f.size = value; }); }
CGFloat centerX(const UIView::Ref& view) { return view->center().x; }
// The other coordinate is read back and passed on unchanged, as setCenter takes both.
void setCenterX(const UIView::Ref& view, CGFloat value) { view->setCenter({value, view->center().y}); }
CGFloat centerY(const UIView::Ref& view) { return view->center().y; }
void setCenterY(const UIView::Ref& view, CGFloat value) { view->setCenter({view->center().x, value}); }
// Measured in the view's own coordinates, so a bounds origin y of 100 with height 600 gives 700,
// where height would not count the 100.
CGFloat innerHeight(const UIView::Ref& view) { return view->bounds().origin.y + view->bounds().size.height; }
CGFloat innerWidth(const UIView::Ref& view) { return view->bounds().origin.x + view->bounds().size.width; }
const Value* userInfo(const UIView::Ref& view) { return userValue(view, &kUserInfoKey); }
void setUserInfo(const UIView::Ref& view, const Value& value) { setUserValue(view, &kUserInfoKey, value); }
// Detaches direct children only; their own subviews stay attached to them.
void removeAllSubViews(const UIView::Ref& view) {
  // A copy: each removal edits the list.
  auto subviews = view->subviews();
  for (const auto& s : subviews) s->removeFromSuperview();
}

// From here on the h_ family forwards, so a change to a plain function changes its h_ twin too.
CGFloat h_x(const UIView::Ref& view) { return x(view); }
void setH_x(const UIView::Ref& view, CGFloat value) { setX(view, value); }
CGFloat h_y(const UIView::Ref& view) { return y(view); }
void setH_y(const UIView::Ref& view, CGFloat value) { setY(view, value); }
CGFloat h_width(const UIView::Ref& view) { return width(view); }
void setH_width(const UIView::Ref& view, CGFloat value) { setWidth(view, value); }
CGFloat h_height(const UIView::Ref& view) { return height(view); }
void setH_height(const UIView::Ref& view, CGFloat value) { setHeight(view, value); }
CGFloat h_xmax(const UIView::Ref& view) { return xmax(view); }
void setH_xmax(const UIView::Ref& view, CGFloat value) { setXmax(view, value); }
CGFloat h_ymax(const UIView::Ref& view) { return ymax(view); }
void setH_ymax(const UIView::Ref& view, CGFloat value) { setYmax(view, value); }
CGPoint h_origin(const UIView::Ref& view) { return origin(view); }
void setH_origin(const UIView::Ref& view, CGPoint value) { setOrigin(view, value); }
CGSize h_size(const UIView::Ref& view) { return size(view); }
void setH_size(const UIView::Ref& view, CGSize value) { setSize(view, value); }
CGFloat h_centerX(const UIView::Ref& view) { return centerX(view); }
void setH_centerX(const UIView::Ref& view, CGFloat value) { setCenterX(view, value); }
CGFloat h_centerY(const UIView::Ref& view) { return centerY(view); }
void setH_centerY(const UIView::Ref& view, CGFloat value) { setCenterY(view, value); }
CGFloat h_innerHeight(const UIView::Ref& view) { return innerHeight(view); }
CGFloat h_innerWidth(const UIView::Ref& view) { return innerWidth(view); }
// Goes to userValue with its own key rather than through userInfo, so a value set with setUserInfo
// is not seen here.
const Value* h_userInfo(const UIView::Ref& view) { return userValue(view, &kHUserInfoKey); }
// A null value removes this family's entry and leaves the plain one in place.
void setH_userInfo(const UIView::Ref& view, const Value& value) { setUserValue(view, &kHUserInfoKey, value); }
void h_removeAllSubViews(const UIView::Ref& view) { removeAllSubViews(view); }
