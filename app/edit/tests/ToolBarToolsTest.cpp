// What the paint panel's two tools set on the edit screen: the brush type
// in the record, the canvas's paint mode and the colour the brush lays on
// the matte (clear erases the person, black brings it back).
#include "app/edit/tests/EditScreenFixture.h"

namespace {

class ToolBarTools : public EditScreenTest {};

TEST_F(ToolBarTools, EachPaintToolSetsTheRecordTheModeAndTheBrush) {
  settle();
  auto b = bar();
  open(b->mainBar->paintBtn);
  struct Step {
    const char* tool;
    std::shared_ptr<UIButton> button;
    BrushType type;
    bool paintMode;
    UIColor::Ref brush;
  } steps[] = {{"restore", b->paintBar->eraserbtn, BrushType::eraser, false, UIColor::blackColor()},
               {"erase", b->paintBar->paintBtn, BrushType::paint, true, UIColor::clearColor()},
               {"restore again", b->paintBar->eraserbtn, BrushType::eraser, false, UIColor::blackColor()},
               {"erase again", b->paintBar->paintBtn, BrushType::paint, true, UIColor::clearColor()}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.tool);
    driver.tap(s.button);
    EXPECT_EQ(param().brush.brushType, s.type);
    EXPECT_EQ(canvas()->isPaintMode, s.paintMode);
    EXPECT_TRUE(canvas()->brushView->painterView()->paintColor->isEqual(s.brush));
  }
}

}  // namespace
