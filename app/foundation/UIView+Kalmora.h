// Frame shortcuts, a per-view user value and subview removal, in the plain
// family and the h_ family (the two behave alike; their user values are two
// separate values).
//
//   setXmax(view, 200);            // origin x = 200 − width
//   CGFloat w = width(imageView);  // frame width
//   setH_userInfo(cell, Value(order));
//
// Getters read the frame (or centre, or bounds) when called; setters write
// the frame (or centre) back with one part changed.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIView.h"

CGFloat x(const UIView::Ref& view);
void setX(const UIView::Ref& view, CGFloat value);
CGFloat y(const UIView::Ref& view);
void setY(const UIView::Ref& view, CGFloat value);
CGFloat width(const UIView::Ref& view);
void setWidth(const UIView::Ref& view, CGFloat value);
CGFloat height(const UIView::Ref& view);
void setHeight(const UIView::Ref& view, CGFloat value);
CGFloat xmax(const UIView::Ref& view);
void setXmax(const UIView::Ref& view, CGFloat value);
CGFloat ymax(const UIView::Ref& view);
void setYmax(const UIView::Ref& view, CGFloat value);
CGPoint origin(const UIView::Ref& view);
void setOrigin(const UIView::Ref& view, CGPoint value);
CGSize size(const UIView::Ref& view);
void setSize(const UIView::Ref& view, CGSize value);
CGFloat centerX(const UIView::Ref& view);
void setCenterX(const UIView::Ref& view, CGFloat value);
CGFloat centerY(const UIView::Ref& view);
void setCenterY(const UIView::Ref& view, CGFloat value);
// Bounds origin plus bounds size.
CGFloat innerHeight(const UIView::Ref& view);
CGFloat innerWidth(const UIView::Ref& view);
// nullptr when none; setting the null value removes it.
const Value* userInfo(const UIView::Ref& view);
void setUserInfo(const UIView::Ref& view, const Value& value);
// In the order of the subview list.
void removeAllSubViews(const UIView::Ref& view);

CGFloat h_x(const UIView::Ref& view);
void setH_x(const UIView::Ref& view, CGFloat value);
CGFloat h_y(const UIView::Ref& view);
void setH_y(const UIView::Ref& view, CGFloat value);
CGFloat h_width(const UIView::Ref& view);
void setH_width(const UIView::Ref& view, CGFloat value);
CGFloat h_height(const UIView::Ref& view);
void setH_height(const UIView::Ref& view, CGFloat value);
CGFloat h_xmax(const UIView::Ref& view);
void setH_xmax(const UIView::Ref& view, CGFloat value);
CGFloat h_ymax(const UIView::Ref& view);
void setH_ymax(const UIView::Ref& view, CGFloat value);
CGPoint h_origin(const UIView::Ref& view);
void setH_origin(const UIView::Ref& view, CGPoint value);
CGSize h_size(const UIView::Ref& view);
void setH_size(const UIView::Ref& view, CGSize value);
CGFloat h_centerX(const UIView::Ref& view);
void setH_centerX(const UIView::Ref& view, CGFloat value);
CGFloat h_centerY(const UIView::Ref& view);
void setH_centerY(const UIView::Ref& view, CGFloat value);
CGFloat h_innerHeight(const UIView::Ref& view);
CGFloat h_innerWidth(const UIView::Ref& view);
const Value* h_userInfo(const UIView::Ref& view);
void setH_userInfo(const UIView::Ref& view, const Value& value);
void h_removeAllSubViews(const UIView::Ref& view);
