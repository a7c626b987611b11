#include "platform/ui/UIView+Masonry.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

bool isSize(MASAttribute a) { return a == MASAttributeWidth || a == MASAttributeHeight; }
bool isHorizontal(MASAttribute a) {
  return a == MASAttributeLeft || a == MASAttributeRight || a == MASAttributeLeading || a == MASAttributeTrailing ||
         a == MASAttributeWidth || a == MASAttributeCenterX;
}

MASViewAttribute attr(const UIView::Ref& v, MASAttribute a, bool safe = false) {
  MASViewAttribute r;
  r.view = v.get();
  r.weak = v;
  r.attribute = a;
  r.safeArea = safe;
  return r;
}

MASViewConstraints& storage(UIView* v) {
  if (!v->masConstraints_) v->masConstraints_ = std::make_unique<MASViewConstraints>();
  return *v->masConstraints_;
}

void markLayout(UIView* v) {
  if (!v) return;
  if (UIView* s = v->superviewPtr()) s->setNeedsLayout();
  v->setNeedsLayout();
}

unsigned long gPass = 0;

}  // namespace

MASViewAttribute mas_left(const UIView::Ref& v) { return attr(v, MASAttributeLeft); }
MASViewAttribute mas_right(const UIView::Ref& v) { return attr(v, MASAttributeRight); }
MASViewAttribute mas_top(const UIView::Ref& v) { return attr(v, MASAttributeTop); }
MASViewAttribute mas_bottom(const UIView::Ref& v) { return attr(v, MASAttributeBottom); }
MASViewAttribute mas_leading(const UIView::Ref& v) { return attr(v, MASAttributeLeading); }
MASViewAttribute mas_trailing(const UIView::Ref& v) { return attr(v, MASAttributeTrailing); }
MASViewAttribute mas_width(const UIView::Ref& v) { return attr(v, MASAttributeWidth); }
MASViewAttribute mas_height(const UIView::Ref& v) { return attr(v, MASAttributeHeight); }
MASViewAttribute mas_centerX(const UIView::Ref& v) { return attr(v, MASAttributeCenterX); }
MASViewAttribute mas_centerY(const UIView::Ref& v) { return attr(v, MASAttributeCenterY); }
MASViewAttribute mas_safeAreaLayoutGuideTop(const UIView::Ref& v) { return attr(v, MASAttributeTop, true); }
MASViewAttribute mas_safeAreaLayoutGuideBottom(const UIView::Ref& v) { return attr(v, MASAttributeBottom, true); }
MASViewAttribute mas_safeAreaLayoutGuideLeft(const UIView::Ref& v) { return attr(v, MASAttributeLeft, true); }
MASViewAttribute mas_safeAreaLayoutGuideRight(const UIView::Ref& v) { return attr(v, MASAttributeRight, true); }
MASViewAttribute mas_safeAreaLayoutGuideLeading(const UIView::Ref& v) { return attr(v, MASAttributeLeading, true); }
MASViewAttribute mas_safeAreaLayoutGuideTrailing(const UIView::Ref& v) { return attr(v, MASAttributeTrailing, true); }

// ---- statements ----

MASConstraint& MASConstraint::add(MASAttribute a) {
  if (std::find(attributes_.begin(), attributes_.end(), a) == attributes_.end()) attributes_.push_back(a);
  return *this;
}

void MASConstraint::touched() { markLayout(view_); }

MASConstraint& MASConstraint::relate(MASRelation r, const MASViewAttribute& target) {
  // One target attribute for several attributes (a view's edges) means each
  // attribute's own counterpart.
  return relateEach(r, target, attributes_.size() > 1);
}

MASConstraint& MASConstraint::relate(MASRelation r, const UIView::Ref& v) {
  MASViewAttribute t;
  t.view = v.get();
  t.weak = v;
  return relateEach(r, t, true);
}

MASConstraint& MASConstraint::relate(MASRelation r, UIView* v) {
  if (v && !v->weak_from_this().expired()) return relate(r, std::static_pointer_cast<UIView>(v->shared_from_this()));
  MASViewAttribute t;
  t.view = v;
  return relateEach(r, t, true);
}

MASConstraint& MASConstraint::relateEach(MASRelation r, const MASViewAttribute& target, bool sameAttribute) {
  for (MASAttribute a : attributes_) {
    auto c = std::make_shared<MASLayoutConstraint>();
    c->attribute = a;
    c->relation = r;
    c->hasTarget = target.view != nullptr;
    c->target = target;
    if (sameAttribute) c->target.attribute = a;
    atoms_.push_back(c);
  }
  return *this;
}

MASConstraint& MASConstraint::relate(MASRelation r, double value) {
  for (MASAttribute a : attributes_) {
    auto c = std::make_shared<MASLayoutConstraint>();
    c->attribute = a;
    c->relation = r;
    c->constant = value;
    atoms_.push_back(c);
  }
  return *this;
}

MASConstraint& MASConstraint::equalTo(CGSize s) {
  relate(MASRelationEqual, 0.0);
  for (auto& c : atoms_) c->constant = c->attribute == MASAttributeHeight ? s.height : s.width;
  return *this;
}

MASConstraint& MASConstraint::equalTo(CGPoint p) {
  relate(MASRelationEqual, 0.0);
  for (auto& c : atoms_) c->constant = isHorizontal(c->attribute) ? p.x : p.y;
  return *this;
}

MASConstraint& MASConstraint::equalTo(UIEdgeInsets i) {
  relate(MASRelationEqual, 0.0);
  return insets(i);
}

MASConstraint& MASConstraint::offset(double o) {
  for (auto& c : atoms_) c->constant = o;
  touched();
  return *this;
}

MASConstraint& MASConstraint::insets(UIEdgeInsets i) {
  for (auto& c : atoms_) {
    switch (c->attribute) {
      case MASAttributeTop: c->constant = i.top; break;
      case MASAttributeLeft:
      case MASAttributeLeading: c->constant = i.left; break;
      case MASAttributeBottom: c->constant = -i.bottom; break;
      case MASAttributeRight:
      case MASAttributeTrailing: c->constant = -i.right; break;
      default: break;
    }
  }
  touched();
  return *this;
}

MASConstraint& MASConstraint::sizeOffset(CGSize s) {
  for (auto& c : atoms_)
    if (isSize(c->attribute)) c->constant = c->attribute == MASAttributeWidth ? s.width : s.height;
  touched();
  return *this;
}

MASConstraint& MASConstraint::centerOffset(CGPoint p) {
  for (auto& c : atoms_) {
    if (c->attribute == MASAttributeCenterX) c->constant = p.x;
    if (c->attribute == MASAttributeCenterY) c->constant = p.y;
  }
  touched();
  return *this;
}

MASConstraint& MASConstraint::multipliedBy(double m) {
  for (auto& c : atoms_) c->multiplier = m;
  touched();
  return *this;
}

MASConstraint& MASConstraint::priority(MASLayoutPriority p) {
  for (auto& c : atoms_) c->priority = p;
  touched();
  return *this;
}

void MASConstraint::uninstall() {
  if (!view_ || !view_->masConstraints_) return;
  auto& all = view_->masConstraints_->all;
  for (auto& a : atoms_) all.erase(std::remove(all.begin(), all.end(), a), all.end());
  touched();
}

MASConstraint& MASConstraintMaker::fresh() {
  made_.push_back(std::make_shared<MASConstraint>(view_));
  return *made_.back();
}

// ---- installing ----

std::vector<std::shared_ptr<MASLayoutConstraint>>& MAS_atoms(MASConstraint& c) { return c.atoms_; }

namespace {

bool sameRelation(const MASLayoutConstraint& a, const MASLayoutConstraint& b) {
  return a.attribute == b.attribute && a.relation == b.relation && a.hasTarget == b.hasTarget &&
         a.target.view == b.target.view && a.target.attribute == b.target.attribute &&
         a.target.safeArea == b.target.safeArea && a.multiplier == b.multiplier;
}

enum class Mode { Make, Remake, Update };

std::vector<std::shared_ptr<MASConstraint>> install(UIView* view, const MASMakerBlock& block, Mode mode) {
  if (!view) return {};
  MASConstraintMaker maker(view);
  if (block) block(maker);
  auto& st = storage(view);
  if (mode == Mode::Remake) st.all.clear();
  for (auto& c : maker.constraints()) {
    for (auto& atom : MAS_atoms(*c)) {
      if (mode == Mode::Update) {
        auto it = std::find_if(st.all.begin(), st.all.end(), [&](auto& e) { return sameRelation(*e, *atom); });
        if (it != st.all.end()) {
          (*it)->constant = atom->constant;
          (*it)->priority = atom->priority;
          atom = *it;
          continue;
        }
      }
      st.all.push_back(atom);
    }
  }
  markLayout(view);
  return maker.constraints();
}

}  // namespace

std::vector<std::shared_ptr<MASConstraint>> mas_makeConstraints(UIView* v, const MASMakerBlock& b) {
  return install(v, b, Mode::Make);
}
std::vector<std::shared_ptr<MASConstraint>> mas_makeConstraints(const UIView::Ref& v, const MASMakerBlock& b) {
  return install(v.get(), b, Mode::Make);
}
std::vector<std::shared_ptr<MASConstraint>> mas_remakeConstraints(UIView* v, const MASMakerBlock& b) {
  return install(v, b, Mode::Remake);
}
std::vector<std::shared_ptr<MASConstraint>> mas_remakeConstraints(const UIView::Ref& v, const MASMakerBlock& b) {
  return install(v.get(), b, Mode::Remake);
}
std::vector<std::shared_ptr<MASConstraint>> mas_updateConstraints(UIView* v, const MASMakerBlock& b) {
  return install(v, b, Mode::Update);
}
std::vector<std::shared_ptr<MASConstraint>> mas_updateConstraints(const UIView::Ref& v, const MASMakerBlock& b) {
  return install(v.get(), b, Mode::Update);
}

std::vector<std::shared_ptr<MASLayoutConstraint>> mas_installedConstraints(const UIView* v) {
  if (!v || !v->masConstraints_) return {};
  return v->masConstraints_->all;
}

void MAS_viewRemoved(UIView* view) {
  if (view && view->masConstraints_) view->masConstraints_->all.clear();
}

// ---- solving ----

namespace {

// The rectangle layout works with: the untransformed frame.
CGRect layoutRect(const UIView* v) {
  const CGRect b = v->bounds();
  const CGPoint c = v->center(), a = v->layer()->anchorPoint();
  return CGRectMake(c.x - a.x * b.size.width, c.y - a.y * b.size.height, b.size.width, b.size.height);
}

const UIView* root(const UIView* v) {
  while (v->superviewPtr()) v = v->superviewPtr();
  return v;
}

double valueOf(CGRect r, MASAttribute a) {
  switch (a) {
    case MASAttributeLeft:
    case MASAttributeLeading: return r.origin.x;
    case MASAttributeRight:
    case MASAttributeTrailing: return r.origin.x + r.size.width;
    case MASAttributeTop: return r.origin.y;
    case MASAttributeBottom: return r.origin.y + r.size.height;
    case MASAttributeWidth: return r.size.width;
    case MASAttributeHeight: return r.size.height;
    case MASAttributeCenterX: return r.origin.x + r.size.width / 2;
    case MASAttributeCenterY: return r.origin.y + r.size.height / 2;
  }
  return 0;
}

void solve(UIView* v);

// The target's rectangle in the superview's coordinates; false when the
// target is gone or in another tree.
bool targetRect(UIView* v, const MASViewAttribute& t, CGRect self, CGRect* out) {
  UIView* sup = v->superviewPtr();
  UIView* tv = t.view;
  const bool alive = (tv && !t.weak.expired()) || tv == sup || tv == v;
  if (!alive || !tv || !sup) return false;
  if (tv == v) {
    *out = self;
  } else if (tv == sup) {
    *out = sup->bounds();
  } else {
    if (root(tv) != root(v)) return false;
    if (tv->superviewPtr() == sup) {
      if (tv->masConstraints_ && !tv->masConstraints_->all.empty() && tv->masConstraints_->pass != gPass &&
          !tv->masConstraints_->solving)
        solve(tv);
      *out = layoutRect(tv);
    } else {
      *out = tv->layer()->convertRectToLayer(tv->bounds(), sup->layer().get());
    }
  }
  if (t.safeArea) {
    const UIEdgeInsets in = tv->safeAreaInsets();
    // The guide's insets are in the target's own coordinates; its frame here is unrotated.
    *out = UIEdgeInsetsInsetRect(*out, in);
  }
  return true;
}

struct Axis {
  std::optional<double> lo, hi, mid, size;
  double loP = -1, hiP = -1, midP = -1, sizeP = -1;
  struct Bound {
    int which;  // 0 lo, 1 hi, 2 mid, 3 size
    MASRelation rel;
    double value;
  };
  std::vector<Bound> bounds;
};

int slotOf(MASAttribute a) {
  switch (a) {
    case MASAttributeLeft:
    case MASAttributeLeading:
    case MASAttributeTop: return 0;
    case MASAttributeRight:
    case MASAttributeTrailing:
    case MASAttributeBottom: return 1;
    case MASAttributeCenterX:
    case MASAttributeCenterY: return 2;
    default: return 3;
  }
}

void collect(UIView* v, bool horizontal, CGRect self, Axis* ax) {
  UIView* sup = v->superviewPtr();
  for (auto& c : v->masConstraints_->all) {
    if (isHorizontal(c->attribute) != horizontal) continue;
    double value;
    if (c->hasTarget) {
      CGRect r;
      if (!targetRect(v, c->target, self, &r)) continue;
      value = c->multiplier * valueOf(r, c->target.attribute) + c->constant;
    } else if (isSize(c->attribute)) {
      value = c->constant;
    } else {
      value = c->multiplier * valueOf(sup->bounds(), c->attribute) + c->constant;
    }
    const int slot = slotOf(c->attribute);
    if (c->relation != MASRelationEqual) {
      ax->bounds.push_back({slot, c->relation, value});
      continue;
    }
    std::optional<double>* dst[4] = {&ax->lo, &ax->hi, &ax->mid, &ax->size};
    double* pr[4] = {&ax->loP, &ax->hiP, &ax->midP, &ax->sizeP};
    if (c->priority >= *pr[slot]) {
      *dst[slot] = value;
      *pr[slot] = c->priority;
    }
  }
}

// Solves one axis: answers origin and size.
void solveAxis(const Axis& ax, double intrinsic, double curOrigin, double curSize, double* origin, double* size) {
  double s;
  if (ax.size)
    s = *ax.size;
  else if (ax.lo && ax.hi)
    s = *ax.hi - *ax.lo;
  else if (ax.lo && ax.mid)
    s = 2 * (*ax.mid - *ax.lo);
  else if (ax.hi && ax.mid)
    s = 2 * (*ax.hi - *ax.mid);
  else
    s = intrinsic >= 0 ? intrinsic : curSize;
  const bool sizeFree = !ax.size;
  for (auto& b : ax.bounds)
    if (b.which == 3) s = b.rel == MASRelationLessOrEqual ? std::min(s, b.value) : std::max(s, b.value);
  double o;
  if (ax.lo)
    o = *ax.lo;
  else if (ax.hi)
    o = *ax.hi - s;
  else if (ax.mid)
    o = *ax.mid - s / 2;
  else
    o = curOrigin;
  for (auto& b : ax.bounds) {
    if (b.which == 0) {
      const bool breaks = b.rel == MASRelationGreaterOrEqual ? o < b.value : o > b.value;
      if (!breaks) continue;
      if (ax.hi && sizeFree) s += o - b.value;
      o = b.value;
    } else if (b.which == 1) {
      const bool breaks = b.rel == MASRelationLessOrEqual ? o + s > b.value : o + s < b.value;
      if (!breaks) continue;
      if (ax.lo && sizeFree)
        s = b.value - o;
      else
        o = b.value - s;
    } else if (b.which == 2) {
      const double m = o + s / 2;
      const bool breaks = b.rel == MASRelationLessOrEqual ? m > b.value : m < b.value;
      if (breaks) o = b.value - s / 2;
    }
  }
  *origin = o;
  *size = std::max(0.0, s);
}

bool refersToOwn(UIView* v, bool horizontal) {
  // A horizontal constraint that reads the view's own vertical size (or back).
  for (auto& c : v->masConstraints_->all)
    if (isHorizontal(c->attribute) == horizontal && c->hasTarget && c->target.view == v &&
        isHorizontal(c->target.attribute) != horizontal)
      return true;
  return false;
}

void solve(UIView* v) {
  auto& st = *v->masConstraints_;
  st.solving = true;
  CGRect r = layoutRect(v);
  const CGSize intrinsic = v->intrinsicContentSize();
  auto horizontal = [&] {
    Axis ax;
    collect(v, true, r, &ax);
    double o, s;
    solveAxis(ax, intrinsic.width, r.origin.x, r.size.width, &o, &s);
    r.origin.x = o;
    r.size.width = s;
  };
  auto vertical = [&] {
    Axis ax;
    collect(v, false, r, &ax);
    double o, s;
    const double ih = intrinsic.height >= 0 ? v->intrinsicHeightForWidth(r.size.width) : intrinsic.height;
    solveAxis(ax, ih, r.origin.y, r.size.height, &o, &s);
    r.origin.y = o;
    r.size.height = s;
  };
  if (refersToOwn(v, true)) {
    vertical();
    horizontal();
  } else {
    horizontal();
    vertical();
  }
  st.pass = gPass;
  st.solving = false;
  CGRect b = v->bounds();
  if (!(b.size == r.size)) {
    b.size = r.size;
    v->setBounds(b);
  }
  const CGPoint a = v->layer()->anchorPoint();
  const CGPoint c{r.origin.x + a.x * r.size.width, r.origin.y + a.y * r.size.height};
  if (!(c == v->center())) v->setCenter(c);
}

}  // namespace

void MAS_layoutSubviewsOf(UIView* parent) {
  ++gPass;
  auto subs = parent->subviews();
  for (auto& s : subs)
    if (s->masConstraints_ && !s->masConstraints_->all.empty() && s->masConstraints_->pass != gPass) solve(s.get());
}
