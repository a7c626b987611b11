// The layout-constraint builder, in the manner of Masonry.
//
//   mas_makeConstraints(icon, [&](MASConstraintMaker& make) {
//     make.left().equalTo(card).offset(12);
//     make.centerY().equalTo(card);
//     make.size().equalTo(CGSizeMake(40, 40));
//   });
//   mas_makeConstraints(name, [&](MASConstraintMaker& make) {
//     make.left().equalTo(mas_right(icon)).offset(8);          // a sibling's edge
//     make.top().equalTo(mas_safeAreaLayoutGuideTop(root));    // the safe area
//     make.width().equalTo(root).multipliedBy(0.5);
//     make.height().lessThanOrEqualTo(100);
//   });
//   mas_updateConstraints(name, [&](MASConstraintMaker& make) { make.top().equalTo(...).offset(20); });
//   UIView::animateWithDuration(0.3, [&] { root->layoutIfNeeded(); });   // constraint changes animate
//
// A number given to a position attribute is relative to the superview's
// same attribute (left 10 = superview.left + 10); to a size it is the size.
// insets() gives edges their inner distances (bottom and right negated).
// The superview places its constrained subviews in its layoutSubviews (the
// base UIView::layoutSubviews): per axis an equal width, or two of leading
// edge, trailing edge and centre, decide; what is missing comes from the
// intrinsic content size (the height measured at the decided width), else
// the current frame. Inequalities then clamp: a bound on an edge whose
// opposite edge is fixed and whose size is free resizes, otherwise moves.
// Among equal constraints on one attribute the higher priority wins, then
// the later one. Removing a view from its superview drops its constraints.
#pragma once

#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

enum MASAttribute : unsigned {
  MASAttributeLeft = 1 << 0,
  MASAttributeRight = 1 << 1,
  MASAttributeTop = 1 << 2,
  MASAttributeBottom = 1 << 3,
  MASAttributeLeading = 1 << 4,
  MASAttributeTrailing = 1 << 5,
  MASAttributeWidth = 1 << 6,
  MASAttributeHeight = 1 << 7,
  MASAttributeCenterX = 1 << 8,
  MASAttributeCenterY = 1 << 9,
};

using MASLayoutPriority = double;
inline constexpr MASLayoutPriority MASLayoutPriorityRequired = 1000;
inline constexpr MASLayoutPriority MASLayoutPriorityDefaultHigh = 750;
inline constexpr MASLayoutPriority MASLayoutPriorityDefaultMedium = 500;
inline constexpr MASLayoutPriority MASLayoutPriorityDefaultLow = 250;

// A view's attribute (or one of its safe-area guide's) as a target.
struct MASViewAttribute {
  UIView* view = nullptr;
  std::weak_ptr<UIView> weak;
  MASAttribute attribute = MASAttributeLeft;
  bool safeArea = false;
};
MASViewAttribute mas_left(const UIView::Ref& v);
MASViewAttribute mas_right(const UIView::Ref& v);
MASViewAttribute mas_top(const UIView::Ref& v);
MASViewAttribute mas_bottom(const UIView::Ref& v);
MASViewAttribute mas_leading(const UIView::Ref& v);
MASViewAttribute mas_trailing(const UIView::Ref& v);
MASViewAttribute mas_width(const UIView::Ref& v);
MASViewAttribute mas_height(const UIView::Ref& v);
MASViewAttribute mas_centerX(const UIView::Ref& v);
MASViewAttribute mas_centerY(const UIView::Ref& v);
MASViewAttribute mas_safeAreaLayoutGuideTop(const UIView::Ref& v);
MASViewAttribute mas_safeAreaLayoutGuideBottom(const UIView::Ref& v);
MASViewAttribute mas_safeAreaLayoutGuideLeft(const UIView::Ref& v);
MASViewAttribute mas_safeAreaLayoutGuideRight(const UIView::Ref& v);
MASViewAttribute mas_safeAreaLayoutGuideLeading(const UIView::Ref& v);
MASViewAttribute mas_safeAreaLayoutGuideTrailing(const UIView::Ref& v);

enum MASRelation { MASRelationEqual, MASRelationLessOrEqual, MASRelationGreaterOrEqual };

// One installed relation: first.attribute (relation) multiplier × target + constant.
struct MASLayoutConstraint {
  MASAttribute attribute = MASAttributeLeft;
  MASRelation relation = MASRelationEqual;
  bool hasTarget = false;  // false: constant (sizes) or the superview's same attribute
  MASViewAttribute target;
  double multiplier = 1;
  double constant = 0;
  MASLayoutPriority priority = MASLayoutPriorityRequired;
};

// The attributes of one statement and what they are set to.
class MASConstraint : public std::enable_shared_from_this<MASConstraint> {
 public:
  explicit MASConstraint(UIView* view) : view_(view) {}

  MASConstraint& left() { return add(MASAttributeLeft); }
  MASConstraint& right() { return add(MASAttributeRight); }
  MASConstraint& top() { return add(MASAttributeTop); }
  MASConstraint& bottom() { return add(MASAttributeBottom); }
  MASConstraint& leading() { return add(MASAttributeLeading); }
  MASConstraint& trailing() { return add(MASAttributeTrailing); }
  MASConstraint& width() { return add(MASAttributeWidth); }
  MASConstraint& height() { return add(MASAttributeHeight); }
  MASConstraint& centerX() { return add(MASAttributeCenterX); }
  MASConstraint& centerY() { return add(MASAttributeCenterY); }
  MASConstraint& edges() { return add(MASAttributeTop).add(MASAttributeLeft).add(MASAttributeBottom).add(MASAttributeRight); }
  MASConstraint& size() { return add(MASAttributeWidth).add(MASAttributeHeight); }
  MASConstraint& center() { return add(MASAttributeCenterX).add(MASAttributeCenterY); }
  MASConstraint& with() { return *this; }
  MASConstraint& and_() { return *this; }

  MASConstraint& equalTo(const UIView::Ref& v) { return relate(MASRelationEqual, v); }
  MASConstraint& equalTo(UIView* v) { return relate(MASRelationEqual, v); }
  MASConstraint& equalTo(const MASViewAttribute& a) { return relate(MASRelationEqual, a); }
  template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
  MASConstraint& equalTo(N c) { return relate(MASRelationEqual, double(c)); }
  MASConstraint& equalTo(CGSize s);
  MASConstraint& equalTo(CGPoint p);
  MASConstraint& equalTo(UIEdgeInsets i);
  MASConstraint& lessThanOrEqualTo(const UIView::Ref& v) { return relate(MASRelationLessOrEqual, v); }
  MASConstraint& lessThanOrEqualTo(const MASViewAttribute& a) { return relate(MASRelationLessOrEqual, a); }
  template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
  MASConstraint& lessThanOrEqualTo(N c) { return relate(MASRelationLessOrEqual, double(c)); }
  MASConstraint& greaterThanOrEqualTo(const UIView::Ref& v) { return relate(MASRelationGreaterOrEqual, v); }
  MASConstraint& greaterThanOrEqualTo(const MASViewAttribute& a) { return relate(MASRelationGreaterOrEqual, a); }
  template <class N, std::enable_if_t<std::is_arithmetic_v<N>, int> = 0>
  MASConstraint& greaterThanOrEqualTo(N c) { return relate(MASRelationGreaterOrEqual, double(c)); }
  template <class T>
  MASConstraint& mas_equalTo(const T& t) { return equalTo(t); }

  MASConstraint& offset(double o);
  MASConstraint& inset(double i) { return insets({i, i, i, i}); }
  MASConstraint& insets(UIEdgeInsets i);
  MASConstraint& sizeOffset(CGSize s);
  MASConstraint& centerOffset(CGPoint p);
  MASConstraint& multipliedBy(double m);
  MASConstraint& dividedBy(double d) { return multipliedBy(d != 0 ? 1 / d : 1); }
  MASConstraint& priority(MASLayoutPriority p);
  MASConstraint& priorityLow() { return priority(MASLayoutPriorityDefaultLow); }
  MASConstraint& priorityMedium() { return priority(MASLayoutPriorityDefaultMedium); }
  MASConstraint& priorityHigh() { return priority(MASLayoutPriorityDefaultHigh); }

  // After installation: change the constant, or take the constraint away.
  void setOffset(double o) { offset(o); }
  void setInsets(UIEdgeInsets i) { insets(i); }
  void uninstall();
  const std::vector<std::shared_ptr<MASLayoutConstraint>>& layoutConstraints() const { return atoms_; }

 private:
  friend class MASConstraintMaker;
  friend std::vector<std::shared_ptr<MASLayoutConstraint>>& MAS_atoms(MASConstraint& c);
  MASConstraint& add(MASAttribute a);
  MASConstraint& relate(MASRelation r, const UIView::Ref& v);
  MASConstraint& relate(MASRelation r, UIView* v);
  MASConstraint& relate(MASRelation r, const MASViewAttribute& a);
  MASConstraint& relate(MASRelation r, double c);
  MASConstraint& relateEach(MASRelation r, const MASViewAttribute& target, bool sameAttribute);
  void touched();
  UIView* view_;
  std::vector<MASAttribute> attributes_;
  std::vector<std::shared_ptr<MASLayoutConstraint>> atoms_;
};

class MASConstraintMaker {
 public:
  explicit MASConstraintMaker(UIView* view) : view_(view) {}
  MASConstraint& left() { return fresh().left(); }
  MASConstraint& right() { return fresh().right(); }
  MASConstraint& top() { return fresh().top(); }
  MASConstraint& bottom() { return fresh().bottom(); }
  MASConstraint& leading() { return fresh().leading(); }
  MASConstraint& trailing() { return fresh().trailing(); }
  MASConstraint& width() { return fresh().width(); }
  MASConstraint& height() { return fresh().height(); }
  MASConstraint& centerX() { return fresh().centerX(); }
  MASConstraint& centerY() { return fresh().centerY(); }
  MASConstraint& edges() { return fresh().edges(); }
  MASConstraint& size() { return fresh().size(); }
  MASConstraint& center() { return fresh().center(); }
  const std::vector<std::shared_ptr<MASConstraint>>& constraints() const { return made_; }

 private:
  MASConstraint& fresh();
  UIView* view_;
  std::vector<std::shared_ptr<MASConstraint>> made_;
};

using MASMakerBlock = std::function<void(MASConstraintMaker&)>;
std::vector<std::shared_ptr<MASConstraint>> mas_makeConstraints(const UIView::Ref& view, const MASMakerBlock& block);
std::vector<std::shared_ptr<MASConstraint>> mas_makeConstraints(UIView* view, const MASMakerBlock& block);
// Replaces every constraint of the view.
std::vector<std::shared_ptr<MASConstraint>> mas_remakeConstraints(const UIView::Ref& view, const MASMakerBlock& block);
std::vector<std::shared_ptr<MASConstraint>> mas_remakeConstraints(UIView* view, const MASMakerBlock& block);
// Changes the constant (and priority) of matching constraints, adds the rest.
std::vector<std::shared_ptr<MASConstraint>> mas_updateConstraints(const UIView::Ref& view, const MASMakerBlock& block);
std::vector<std::shared_ptr<MASConstraint>> mas_updateConstraints(UIView* view, const MASMakerBlock& block);
// The constraints a view carries.
std::vector<std::shared_ptr<MASLayoutConstraint>> mas_installedConstraints(const UIView* view);

// Internal: the statement's relations (installing).
std::vector<std::shared_ptr<MASLayoutConstraint>>& MAS_atoms(MASConstraint& c);
// Internal: places the constrained subviews of a view (UIView::layoutSubviews).
void MAS_layoutSubviewsOf(UIView* parent);
// Internal: a view left its superview.
void MAS_viewRemoved(UIView* view);

// Internal: after a layout pass, whether a view in another container that a
// constraint read has moved since (its reader's superview then needs layout).
bool MAS_externalTargetsMoved();
// Internal: a constrained view's size may change; the containers above it
// whose sizes have followed their subviews (a card sized by its content) are
// solved in their own superviews, so those are marked for layout too.
void MAS_markContainersSizedBy(UIView* view);
// Internal: whether a constraint ties the view's far edge to its superview's,
// so that it counts when the superview is measured by its content.
bool MAS_sizesSuperview(const UIView* view);

struct MASViewConstraints {
  std::vector<std::shared_ptr<MASLayoutConstraint>> all;
  unsigned long pass = 0;  // layout pass it was last solved in
  bool solving = false;
  // Sizes tied to siblings' are solved with them: per axis, the pass and the result.
  unsigned long groupPass[2] = {0, 0};
  double groupOrigin[2] = {0, 0}, groupSize[2] = {0, 0};
  bool fitsSubviews = false;  // a solve has measured it by its subviews
};
