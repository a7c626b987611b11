/*
 * Turns chained layout statements into constraints stored on views, and solves them into bounds
 * and centres. A maker block collects statements, each split into one atom per attribute; install
 * puts the atoms on the view and marks layout. MAS_layoutSubviewsOf later solves a parent's
 * constrained subviews, one axis after the other, solving a sibling first when its frame is read.
 * The passes share three globals: gPass stamps what is already solved, gMeasuring names parents
 * being sized by their children, and gExternal records frames read from other containers, which
 * MAS_externalTargetsMoved checks afterwards.
 */
#include "platform/ui/UIView+Masonry.h"

#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

bool isSize(MASAttribute a) { return a == MASAttributeWidth || a == MASAttributeHeight; }
bool isHorizontal(MASAttribute a) {
  return a == MASAttributeLeft || a == MASAttributeRight || a == MASAttributeLeading || a == MASAttributeTrailing ||
         a == MASAttributeWidth || a == MASAttributeCenterX;
}

// The raw pointer serves for comparing identities, the weak one for telling whether the view still
// exists before it is used.
MASViewAttribute attr(const UIView::Ref& v, MASAttribute a, bool safe = false) {
  MASViewAttribute r;
  r.view = v.get();
  r.weak = v;
  r.attribute = a;
  r.safeArea = safe;
  return r;
}

// Created on first use, so a view that never had constraints holds null; constrained() tests for
// that.
MASViewConstraints& storage(UIView* v) {
  if (!v->masConstraints_) v->masConstraints_ = std::make_unique<MASViewConstraints>();
  return *v->masConstraints_;
}

// The superview's layout is what solves v, while v's own layout places its subviews, so both are
// marked, and then the containers whose size follows v.
void markLayout(UIView* v) {
  if (!v) return;
  if (UIView* s = v->superviewPtr()) s->setNeedsLayout();
  v->setNeedsLayout();
  MAS_markContainersSizedBy(v);
}

// The number of the current solving pass. A view whose stored pass equals it is not solved again;
// raising it makes every earlier result stale.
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

// Left and right related to another view's left become left to left and right to right, while a
// single left related to a right edge keeps that right edge.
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

// A view that no shared pointer owns gets no weak reference; targetRect then accepts it only as
// the superview or the constrained view itself.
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
    // A null view leaves the atom without a target. constraintValue then reads the superview's
    // same attribute, or takes the constant alone for a width or height.
    c->hasTarget = target.view != nullptr;
    c->target = target;
    if (sameAttribute) c->target.attribute = a;
    atoms_.push_back(c);
  }
  return *this;
}

// For a width or height the value is the size itself; for an edge or centre it is the distance
// from the superview's same attribute, so top with 10 lies 10 below the superview's top.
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
  // The atoms have to exist before their constants can be filled in one by one, hence the zero
  // first.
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
  // After installation the view's list holds these same atoms, so changing a constant here moves
  // the view at its next layout, without installing again.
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
      // Far edges are negated so that positive insets point inwards: a bottom inset of 10 in a
      // superview 100 high puts the edge at 90.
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
  // Edges and centres in the same statement keep their constants; only sizes are touched.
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
  // Atoms are matched by pointer, so an equal constraint made by another statement stays
  // installed.
  for (auto& a : atoms_) all.erase(std::remove(all.begin(), all.end(), a), all.end());
  touched();
}

// Each statement lives in its own shared object, so the reference returned stays valid when the
// list grows.
MASConstraint& MASConstraintMaker::fresh() {
  made_.push_back(std::make_shared<MASConstraint>(view_));
  return *made_.back();
}

// ---- installing ----

std::vector<std::shared_ptr<MASLayoutConstraint>>& MAS_atoms(MASConstraint& c) { return c.atoms_; }

namespace {

// Constant and priority are left out on purpose: they are what an update may change on a
// constraint that otherwise matches.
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
  // The old constraints go only after the block has run, so the block can still read them.
  if (mode == Mode::Remake) st.all.clear();
  for (auto& c : maker.constraints()) {
    for (auto& atom : MAS_atoms(*c)) {
      if (mode == Mode::Update) {
        // The search also sees atoms this same update has just added, so two statements of the
        // same shape end as one, with the later constant and priority.
        auto it = std::find_if(st.all.begin(), st.all.end(), [&](auto& e) { return sameRelation(*e, *atom); });
        if (it != st.all.end()) {
          (*it)->constant = atom->constant;
          (*it)->priority = atom->priority;
          // The statement handed back now holds the installed atom instead of its own, so a later
          // offset or uninstall on it reaches the constraint in use.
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

// The list is a copy but the atoms are shared: editing an atom changes the view's constraint,
// while adding to or removing from the list does not.
std::vector<std::shared_ptr<MASLayoutConstraint>> mas_installedConstraints(const UIView* v) {
  if (!v || !v->masConstraints_) return {};
  return v->masConstraints_->all;
}

// Only the view's own constraints are dropped; those of other views that target it stay in their
// lists.
void MAS_viewRemoved(UIView* view) {
  if (view && view->masConstraints_) view->masConstraints_->all.clear();
}

// ---- solving ----

namespace {

// The rectangle layout works with: the untransformed frame.
CGRect layoutRect(const UIView* v) {
  // Built from bounds, centre and anchor point because a transform would distort the frame. Centre
  // (50, 50), size 40 by 20 and an anchor in the middle give the origin (30, 40).
  const CGRect b = v->bounds();
  const CGPoint c = v->center(), a = v->layer()->anchorPoint();
  return CGRectMake(c.x - a.x * b.size.width, c.y - a.y * b.size.height, b.size.width, b.size.height);
}

const UIView* root(const UIView* v) {
  while (v->superviewPtr()) v = v->superviewPtr();
  return v;
}

// Leading and trailing are read as left and right, whatever the text direction.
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

// Both axes map to the same four slots (near edge, far edge, centre, size), so one solver serves
// them both.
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
constexpr int kLo = 0, kHi = 1, kMid = 2, kSize = 3;

bool constrained(const UIView* v) { return v->masConstraints_ && !v->masConstraints_->all.empty(); }

// A parent being measured by its children on one axis: while it is, the
// children's constraints to its far edge, centre or size wait (they are
// what measures it).
struct Measuring {
  const UIView* parent;
  bool horizontal;
};
// A stack, because solving a child may start measuring the child by its own subviews.
std::vector<Measuring> gMeasuring;
bool measuring(const UIView* parent, bool horizontal) {
  for (auto& m : gMeasuring)
    if (m.parent == parent && m.horizontal == horizontal) return true;
  return false;
}

// Views whose constraints read a view in another container, with what they read.
struct External {
  std::weak_ptr<UIView> view, target;
  CGRect seen;
};
std::vector<External> gExternal;

// The superview's rectangle that a constraint to it reads. Inside a scroll
// view the edges are those of the content (origin 0, the content size), so
// the content does not follow the offset; its size is the frame's.
CGRect superRect(const UIView* sup, MASAttribute targetAttribute) {
  if (auto* scroll = dynamic_cast<const UIScrollView*>(sup)) {
    if (slotOf(targetAttribute) == kSize) return {CGPointZero, sup->bounds().size};
    return {CGPointZero, scroll->contentSize()};
  }
  return sup->bounds();
}

void solve(UIView* v);

// The target's rectangle in the superview's coordinates; false when the
// target is gone or in another tree.
bool targetRect(UIView* v, const MASViewAttribute& t, CGRect self, CGRect* out) {
  UIView* sup = v->superviewPtr();
  UIView* tv = t.view;
  // The superview and the view itself are known to exist, so comparing pointers is enough for
  // them. Another target needs a live weak reference, and this must be settled before tv is
  // dereferenced below.
  const bool alive = (tv && !t.weak.expired()) || tv == sup || tv == v;
  if (!alive || !tv || !sup) return false;
  if (tv == v) {
    *out = self;
  } else if (tv == sup) {
    *out = superRect(sup, t.attribute);
  } else {
    if (root(tv) != root(v)) return false;
    // A sibling not yet solved in this pass is solved first, so the order of the subviews does not
    // matter. The solving flag ends a circle: when two siblings read each other, the inner one
    // takes the outer's present rectangle.
    if (tv->superviewPtr() == sup) {
      if (constrained(tv) && tv->masConstraints_->pass != gPass && !tv->masConstraints_->solving) solve(tv);
      *out = layoutRect(tv);
    } else {
      // In another container: its solved frame (lay that container out
      // first), and look again after the pass in case it moves.
      tv->layoutIfNeeded();
      *out = tv->layer()->convertRectToLayer(tv->bounds(), sup->layer().get());
      if (!t.weak.expired() && !v->weak_from_this().expired())
        gExternal.push_back({std::static_pointer_cast<UIView>(v->shared_from_this()), t.weak, *out});
    }
  }
  if (t.safeArea) {
    const UIEdgeInsets in = tv->safeAreaInsets();
    // The guide's insets are in the target's own coordinates; its frame here is unrotated.
    *out = UIEdgeInsetsInsetRect(*out, in);
  }
  return true;
}

// The value a constraint sets its attribute to; false when it has none now.
bool constraintValue(UIView* v, const MASLayoutConstraint& c, CGRect self, double* value) {
  UIView* sup = v->superviewPtr();
  const bool horizontal = isHorizontal(c.attribute);
  // Without a target the constraint is taken to refer to the superview.
  const bool toSuper = !c.hasTarget || c.target.view == sup;
  if (toSuper && measuring(sup, horizontal)) {
    const int from = c.hasTarget ? slotOf(c.target.attribute) : slotOf(c.attribute);
    // While the parent is measured, only its near edge and plain constant sizes count. With left
    // at the parent's left + 10, width 80 and right at the parent's right - 10, the first two are
    // used and the last waits, as the parent's right is what is being sought.
    if (from != kLo && !(isSize(c.attribute) && !c.hasTarget)) return false;
  }
  if (c.hasTarget) {
    CGRect r;
    if (!targetRect(v, c.target, self, &r)) return false;
    *value = c.multiplier * valueOf(r, c.target.attribute) + c.constant;
  } else if (isSize(c.attribute)) {
    *value = c.constant;
  } else {
    *value = c.multiplier * valueOf(superRect(sup, c.attribute), c.attribute) + c.constant;
  }
  return true;
}

// A constraint from the content of a scroll view to the scroll view's far
// edge: it sizes the content instead of placing the view.
bool sizesScrollContent(const UIView* v, const MASLayoutConstraint& c) {
  const UIView* sup = v->superviewPtr();
  // Without a superview the cast gives null, so the answer is false.
  if (!dynamic_cast<const UIScrollView*>(sup) || c.relation != MASRelationEqual) return false;
  const bool toSuper = !c.hasTarget || (c.target.view == sup && !c.target.safeArea);
  return toSuper && slotOf(c.attribute) == kHi && slotOf(c.hasTarget ? c.target.attribute : c.attribute) == kHi;
}

// What the constraints say about one axis: the strongest equality for each slot, with its
// priority, and the inequalities kept apart to be applied afterwards. The priorities start at -1,
// so that a constraint of priority 0 still fills an empty slot.
struct Axis {
  std::optional<double> lo, hi, mid, size;
  double loP = -1, hiP = -1, midP = -1, sizeP = -1;
  struct Bound {
    int which;  // 0 lo, 1 hi, 2 mid, 3 size
    MASRelation rel;
    double value;
  };
  std::vector<Bound> bounds;
  std::vector<const MASLayoutConstraint*> contentEdges;  // far edges to a scroll view
};

void collect(UIView* v, bool horizontal, CGRect self, Axis* ax) {
  for (auto& c : v->masConstraints_->all) {
    if (isHorizontal(c->attribute) != horizontal) continue;
    if (sizesScrollContent(v, *c)) {
      ax->contentEdges.push_back(c.get());
      continue;
    }
    double value;
    // A constraint that has no value now, because its target is gone or its parent is being
    // measured, is passed over for this solve only.
    if (!constraintValue(v, *c, self, &value)) continue;
    const int slot = slotOf(c->attribute);
    if (c->relation != MASRelationEqual) {
      ax->bounds.push_back({slot, c->relation, value});
      continue;
    }
    std::optional<double>* dst[4] = {&ax->lo, &ax->hi, &ax->mid, &ax->size};
    double* pr[4] = {&ax->loP, &ax->hiP, &ax->midP, &ax->sizeP};
    // With equal priorities the later constraint wins.
    if (c->priority >= *pr[slot]) {
      *dst[slot] = value;
      *pr[slot] = c->priority;
    }
  }
  // A far edge alone still places the view, at the end of the content.
  if (!ax->lo && !ax->mid && !ax->contentEdges.empty()) {
    // The cast holds because contentEdges is filled only when the superview is a scroll view.
    const auto* scroll = static_cast<const UIScrollView*>(v->superviewPtr());
    const CGSize cs = scroll->contentSize();
    for (auto* c : ax->contentEdges) ax->hi = c->multiplier * (horizontal ? cs.width : cs.height) + c->constant;
    // Emptied so that solve does not go on to compute the content size from a view that was itself
    // placed by the content size.
    ax->contentEdges.clear();
  }
}

// Asks whether the size follows from the constraints, either directly or from two of the three
// positions. One position alone leaves it open.
bool determined(const Axis& ax) { return ax.size || int(bool(ax.lo)) + int(bool(ax.hi)) + int(bool(ax.mid)) >= 2; }

// Solves one axis: answers origin and size.
void solveAxis(const Axis& ax, double intrinsic, double curOrigin, double curSize, double* origin, double* size) {
  // The size comes from the first source available: an explicit size, two positions, the intrinsic
  // size, the current size. A near edge at 10 with a centre at 60 gives 100. A negative intrinsic
  // size means there is none.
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
  // Size limits come before the origin, which may depend on the size: with a far edge at 200, an
  // intrinsic 150 and a limit of 100, the view starts at 100, not 50.
  for (auto& b : ax.bounds)
    if (b.which == kSize) s = b.rel == MASRelationLessOrEqual ? std::min(s, b.value) : std::max(s, b.value);
  double o;
  if (ax.lo)
    o = *ax.lo;
  else if (ax.hi)
    o = *ax.hi - s;
  else if (ax.mid)
    o = *ax.mid - s / 2;
  else
    o = curOrigin;
  // The limits are applied in the order they were installed, each to the result of those before
  // it.
  for (auto& b : ax.bounds) {
    if (b.which == kLo) {
      const bool breaks = b.rel == MASRelationGreaterOrEqual ? o < b.value : o > b.value;
      if (!breaks) continue;
      // When the far edge is fixed too, the near edge moves alone and the size gives way: from 0
      // to 20, a size of 100 becomes 80. Otherwise the whole view shifts.
      if (ax.hi && sizeFree) s += o - b.value;
      o = b.value;
    } else if (b.which == kHi) {
      const bool breaks = b.rel == MASRelationLessOrEqual ? o + s > b.value : o + s < b.value;
      if (!breaks) continue;
      // A fixed near edge makes the view shrink or grow: at 10 with size 200, a far limit of 150
      // leaves 140. Without one, or with an explicit size, the view shifts.
      if (ax.lo && sizeFree)
        s = b.value - o;
      else
        o = b.value - s;
    } else if (b.which == kMid) {
      const double m = o + s / 2;
      const bool breaks = b.rel == MASRelationLessOrEqual ? m > b.value : m < b.value;
      if (breaks) o = b.value - s / 2;
    }
  }
  *origin = o;
  *size = std::max(0.0, s);
}

// The size a view takes from the subviews tied to both of its edges on one
// axis (a card sized by its content): the subviews are placed from its near
// edge, and its far edge goes where their far-edge constraints put it.
// A child's constraint that ties its far edge to the parent's: with it the
// child decides the parent's size when the parent is measured by its content.
bool closesParent(const UIView* parent, const MASLayoutConstraint& c, bool horizontal) {
  // A far edge that must only stay within the parent does not push it outwards, so it does not
  // count. A zero multiplier is ruled out because fittingSize divides by it.
  if (isHorizontal(c.attribute) != horizontal || c.relation == MASRelationLessOrEqual) return false;
  const bool toParent = !c.hasTarget || (c.target.view == parent && !c.target.safeArea);
  return toParent && slotOf(c.attribute) == kHi && slotOf(c.hasTarget ? c.target.attribute : c.attribute) == kHi &&
         c.multiplier != 0;
}

std::optional<double> fittingSize(UIView* parent, bool horizontal) {
  // A parent already being measured on this axis is not measured again, which would recurse
  // without end.
  if (measuring(parent, horizontal)) return std::nullopt;
  struct Closing {
    UIView* child;
    const MASLayoutConstraint* c;
  };
  std::vector<Closing> closing;
  for (auto& ch : parent->subviews()) {
    // Hidden children do not hold the parent open.
    if (!constrained(ch.get()) || ch->isHidden()) continue;
    for (auto& c : ch->masConstraints_->all)
      if (closesParent(parent, *c, horizontal)) closing.push_back({ch.get(), c.get()});
  }
  // No child closes the parent on this axis, so the caller is left with the size it already has.
  if (closing.empty()) return std::nullopt;
  gMeasuring.push_back({parent, horizontal});
  // A new pass number makes the children solve again under the measuring rule, even if they were
  // solved just before.
  ++gPass;
  // A copy, because solving calls into the views, which may alter the list meanwhile.
  auto subs = parent->subviews();
  for (auto& ch : subs)
    if (constrained(ch.get()) && ch->masConstraints_->pass != gPass) solve(ch.get());
  gMeasuring.pop_back();
  ++gPass;  // the real pass solves them again at the final size
  const CGRect b = parent->bounds();
  const double start = horizontal ? b.origin.x : b.origin.y;
  double extent = 0;
  for (auto& cl : closing) {
    const double edge = valueOf(layoutRect(cl.child), cl.c->attribute);
    // The constraint is turned round to find the parent's far edge: a child ending at 90 with
    // constant -10 asks for (90 + 10) / 1 = 100. The largest demand wins.
    extent = std::max(extent, (edge - cl.c->constant) / cl.c->multiplier - start);
  }
  return extent;
}

// ---- views of equal sizes (solved together) ----

// The siblings whose sizes on an axis are tied to the view's by equalities.
std::vector<UIView*> sizeGroup(UIView* v, bool horizontal) {
  UIView* sup = v->superviewPtr();
  std::vector<UIView*> group{v};
  // Only an equality between the two views' sizes on this same axis links them; a width tied to a
  // sibling's height does not.
  auto links = [&](UIView* a, UIView* b) {
    if (!constrained(a)) return false;
    for (auto& c : a->masConstraints_->all)
      if (isHorizontal(c->attribute) == horizontal && isSize(c->attribute) && c->relation == MASRelationEqual &&
          c->hasTarget && c->target.view == b && isSize(c->target.attribute) &&
          isHorizontal(c->target.attribute) == horizontal)
        return true;
    return false;
  };
  // The group grows while it is walked, so links carry over: with A tied to B and B to C, all
  // three are found from any of them. The link is tried in both directions because only one of the
  // two views holds the constraint.
  for (size_t i = 0; i < group.size(); ++i)
    for (auto& s : sup->subviews()) {
      UIView* o = s.get();
      if (o == group[i] || std::find(group.begin(), group.end(), o) != group.end()) continue;
      if (links(group[i], o) || links(o, group[i])) group.push_back(o);
    }
  return group;
}

// Least squares over the group's origins and sizes: the constraints weigh
// by priority, the current (or intrinsic) sizes and places barely, so what
// the constraints leave open keeps its value.
void solveGroup(const std::vector<UIView*>& group, bool horizontal) {
  // Two unknowns for each view, its origin and its size. ata and atb hold the normal equations, to
  // which every constraint adds its share.
  const size_t n = group.size(), m = 2 * n;  // x = o0, s0, o1, s1, ...
  std::vector<double> ata(m * m, 0), atb(m, 0);
  auto add = [&](const std::vector<std::pair<size_t, double>>& terms, double rhs, double w) {
    for (auto& [i, a] : terms) {
      for (auto& [j, b] : terms) ata[i * m + j] += w * a * b;
      atb[i] += w * a * rhs;
    }
  };
  // Writes a slot in terms of the unknowns: the far edge is origin + size, the centre origin +
  // size / 2.
  auto terms = [&](size_t k, int slot, double f, std::vector<std::pair<size_t, double>>& out) {
    if (slot == kLo) out.push_back({2 * k, f});
    if (slot == kHi) out.push_back({2 * k, f}), out.push_back({2 * k + 1, f});
    if (slot == kMid) out.push_back({2 * k, f}), out.push_back({2 * k + 1, f / 2});
    if (slot == kSize) out.push_back({2 * k + 1, f});
  };
  for (size_t k = 0; k < n; ++k) {
    UIView* v = group[k];
    const CGRect r = layoutRect(v);
    for (auto& c : v->masConstraints_->all) {
      if (isHorizontal(c->attribute) != horizontal || c->relation != MASRelationEqual) continue;
      std::vector<std::pair<size_t, double>> t;
      terms(k, slotOf(c->attribute), 1, t);
      double rhs = 0;
      // A target inside the group is an unknown itself. Any other target, the view's own
      // attributes and safe areas included, is read as a fixed number through constraintValue.
      auto member = std::find(group.begin(), group.end(), c->hasTarget ? c->target.view : nullptr);
      if (member != group.end() && member != group.begin() + long(k) && !c->target.safeArea) {
        // The target's part moves to the left side: width A = 2 * width B + 5 becomes A - 2B = 5.
        terms(size_t(member - group.begin()), slotOf(c->target.attribute), -c->multiplier, t);
        rhs = c->constant;
      } else if (!constraintValue(v, *c, r, &rhs)) {
        continue;
      }
      // Priority is a weight here, so contradicting constraints meet in between; in collect the
      // strongest one wins outright.
      add(t, rhs, c->priority);
    }
    const CGSize in = v->intrinsicContentSize();
    const double intrinsic = horizontal ? in.width : in.height;
    // These faint pulls settle whatever the constraints leave open. The size pulls ten times
    // harder than the origin, so the place gives way first.
    add({{2 * k + 1, 1}}, intrinsic >= 0 ? intrinsic : (horizontal ? r.size.width : r.size.height), 1e-3);
    add({{2 * k, 1}}, horizontal ? r.origin.x : r.origin.y, 1e-4);
  }
  // Gaussian elimination with partial pivoting.
  for (size_t col = 0; col < m; ++col) {
    size_t piv = col;
    for (size_t r = col + 1; r < m; ++r)
      if (std::fabs(ata[r * m + col]) > std::fabs(ata[piv * m + col])) piv = r;
    // A column with nothing left in it belongs to an unknown already fixed by the others or by
    // nothing; dividing by it would blow up the result.
    if (std::fabs(ata[piv * m + col]) < 1e-12) continue;
    if (piv != col) {
      for (size_t j = 0; j < m; ++j) std::swap(ata[col * m + j], ata[piv * m + j]);
      std::swap(atb[col], atb[piv]);
    }
    // Rows above the pivot are cleared as well as those below, so afterwards each unknown is read
    // off its own row without back substitution.
    for (size_t r = 0; r < m; ++r) {
      if (r == col) continue;
      const double f = ata[r * m + col] / ata[col * m + col];
      if (f == 0) continue;
      for (size_t j = col; j < m; ++j) ata[r * m + j] -= f * ata[col * m + j];
      atb[r] -= f * atb[col];
    }
  }
  for (size_t k = 0; k < n; ++k) {
    auto& st = *group[k]->masConstraints_;
    const int a = horizontal ? 0 : 1;
    auto x = [&](size_t i) { return std::fabs(ata[i * m + i]) < 1e-12 ? 0.0 : atb[i] / ata[i * m + i]; };
    // The result is stored on each member under the current pass, so the others pick it up in
    // solveInGroup without solving the group again.
    st.groupPass[a] = gPass;
    st.groupOrigin[a] = x(2 * k);
    st.groupSize[a] = std::max(0.0, x(2 * k + 1));
  }
}

bool solveInGroup(UIView* v, bool horizontal, double* origin, double* size) {
  if (!v->superviewPtr()) return false;
  auto& st = *v->masConstraints_;
  const int a = horizontal ? 0 : 1;
  if (st.groupPass[a] != gPass) {
    auto group = sizeGroup(v, horizontal);
    // A view tied to no sibling goes back to the caller, which solves it alone with solveAxis.
    if (group.size() < 2) return false;
    solveGroup(group, horizontal);
  }
  *origin = st.groupOrigin[a];
  *size = st.groupSize[a];
  return true;
}

bool refersToOwn(UIView* v, bool horizontal) {
  // A horizontal constraint that reads the view's own vertical size (or back).
  for (auto& c : v->masConstraints_->all)
    if (isHorizontal(c->attribute) == horizontal && c->hasTarget && c->target.view == v &&
        isHorizontal(c->target.attribute) != horizontal)
      return true;
  return false;
}

void place(UIView* v, CGRect r) {
  // Only the size is replaced; the bounds origin, which is a scroll view's offset, is kept.
  CGRect b = v->bounds();
  // Bounds and centre are set only when they differ, so a layout that changes nothing does not set
  // off further work.
  if (!(b.size == r.size)) {
    b.size = r.size;
    v->setBounds(b);
  }
  const CGPoint a = v->layer()->anchorPoint();
  const CGPoint c{r.origin.x + a.x * r.size.width, r.origin.y + a.y * r.size.height};
  if (!(c == v->center())) v->setCenter(c);
}

void solve(UIView* v) {
  auto& st = *v->masConstraints_;
  st.solving = true;
  // The view's old records are dropped, since reading its targets below adds them afresh.
  gExternal.erase(std::remove_if(gExternal.begin(), gExternal.end(),
                                 [v](const External& e) { return e.view.expired() || e.view.lock().get() == v; }),
                  gExternal.end());
  CGRect r = layoutRect(v);
  const CGSize intrinsic = v->intrinsicContentSize();
  bool fitted = false;
  // Each axis writes its result back into r, so the second one already sees what the first
  // decided.
  auto axis = [&](bool horizontal) {
    double o, s;
    Axis ax;
    collect(v, horizontal, r, &ax);
    if (!solveInGroup(v, horizontal, &o, &s)) {
      // The height is asked for at the width settled so far, which lets wrapped text grow taller
      // in a narrow view. A negative intrinsic height stays negative and means none.
      double own = horizontal ? intrinsic.width
                              : (intrinsic.height >= 0 ? v->intrinsicHeightForWidth(r.size.width) : intrinsic.height);
      // Subviews are measured only when the view has no size of its own and its constraints leave
      // the size open.
      if (own < 0 && !determined(ax)) {
        place(v, r);  // the children measure it at the size decided so far
        if (auto fit = fittingSize(v, horizontal)) own = *fit, fitted = true;
      }
      solveAxis(ax, own, horizontal ? r.origin.x : r.origin.y, horizontal ? r.size.width : r.size.height, &o, &s);
    }
    if (horizontal)
      r.origin.x = o, r.size.width = s;
    else
      r.origin.y = o, r.size.height = s;
    // Content tied to a scroll view's far edge sizes its content.
    if (!ax.contentEdges.empty()) {
      auto* scroll = static_cast<UIScrollView*>(v->superviewPtr());
      CGSize cs = scroll->contentSize();
      double& dim = horizontal ? cs.width : cs.height;
      // Starts from zero, so the content can shrink as well as grow. A view ending at 580 whose
      // bottom constant is -20 makes the content 600 high.
      dim = 0;
      for (auto* c : ax.contentEdges)
        dim = std::max(dim, (valueOf(r, c->attribute) - c->constant) / (c->multiplier != 0 ? c->multiplier : 1));
      // Set only on a real change, or each layout could ask for the next one.
      if (!(cs == scroll->contentSize())) scroll->setContentSize(cs);
    }
  };
  // The axis that is read has to be settled first: a width taken from the view's own height needs
  // the vertical axis solved before it.
  if (refersToOwn(v, true)) {
    axis(false);
    axis(true);
  } else {
    axis(true);
    axis(false);
  }
  place(v, r);
  // Kept once seen: a view measured while its superview is (edges to a card
  // sized by it) is solved again at the settled size without measuring.
  if (fitted) st.fitsSubviews = true;
  // Stamped at the end, since fittingSize may have raised gPass in the meantime; an earlier stamp
  // would make this view look unsolved.
  st.pass = gPass;
  st.solving = false;
}

}  // namespace

void MAS_layoutSubviewsOf(UIView* parent) {
  // A new pass, so every constrained subview is solved at the present size of its parent.
  ++gPass;
  auto subs = parent->subviews();
  for (auto& s : subs)
    if (constrained(s.get()) && s->masConstraints_->pass != gPass) solve(s.get());
}

// To be called after a layout pass. Records of views that are gone, have no superview or sit in
// different trees are dropped; an unmoved target keeps its record. For a moved one, the reading
// view's superview is marked and the record dropped, as solving the view again writes a new one.
// True means another layout is needed.
bool MAS_externalTargetsMoved() {
  bool moved = false;
  std::vector<External> still;
  for (auto& e : gExternal) {
    auto v = e.view.lock();
    auto t = e.target.lock();
    if (!v || !t || !v->superviewPtr() || root(v.get()) != root(t.get())) continue;
    const CGRect now = t->layer()->convertRectToLayer(t->bounds(), v->superviewPtr()->layer().get());
    if (now == e.seen) {
      still.push_back(e);
      continue;
    }
    v->superviewPtr()->setNeedsLayout();
    moved = true;
  }
  gExternal = std::move(still);
  return moved;
}

// One closing constraint on either axis is enough; views without constraints or without a
// superview answer false.
bool MAS_sizesSuperview(const UIView* view) {
  if (!view || !constrained(view) || !view->superviewPtr()) return false;
  for (auto& c : view->masConstraints_->all)
    if (closesParent(view->superviewPtr(), *c, true) || closesParent(view->superviewPtr(), *c, false)) return true;
  return false;
}

void MAS_markContainersSizedBy(UIView* view) {
  // A view without constraints cannot be tied to its superview's far edge, so no container takes
  // its size from it.
  if (!view || !constrained(view)) return;
  // Up the chain while sizes follow content, and no further: a text that
  // changes every frame lays out only what depends on it.
  for (UIView* v = view->superviewPtr(); v && v->superviewPtr() && constrained(v) && v->masConstraints_->fitsSubviews;
       v = v->superviewPtr())
    v->superviewPtr()->setNeedsLayout();
}
