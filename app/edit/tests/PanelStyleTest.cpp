// The look every function panel shares: the card's grey edge and shadow,
// the translucent mark over the chosen button and the centred captions.
#include "app/edit/KVRBeautySelectPannel.h"
#include "app/edit/KVRColorSelectPannel.h"
#include "app/edit/KVRStickerSelectPannel.h"
#include "app/edit/KVREditPannelStyle.h"
#include "app/edit/KVREditToolBar.h"
#include "app/edit/KVRPaintFuncPannel.h"
#include "app/edit/tests/EditFixture.h"
#include "app/foundation/AppColors.h"

#include <gtest/gtest.h>

namespace {

// Builds bars, panels, the mark and a swatch directly and reads back their colours, fonts and
// layer values. Nothing here is added to a window or driven by taps, so the tests depend only on
// what construction and the setters leave behind. Expected values stand in small tables walked by
// a loop, and the theme and text colours come from AppColors, so a palette change moves both sides
// together. The fixture adds nothing to EditTest but a suite name.
class PanelStyle : public EditTest {};

TEST_F(PanelStyle, CardsAreEdgedAndShadowedInTheGreyText) {
  // Layers hold a CGColor and views a UIColor, hence the two ways of comparing in this test.
  const auto grey = AppColors::appGrayTextColor()->CGColor();
  struct Case {
    const char* name;
    std::shared_ptr<UIView> card;
  } cases[] = {{"main", KVREditMainBar::initWithFrame(CGRectZero)},
               {"beauty", KVRBeautySelectPannel::initWithFrame(CGRectZero)},
               {"paint", KVRPaintFuncPannel::initWithFrame(CGRectZero)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CGColorEqualToColor(c.card->layer()->shadowColor(), grey));
    EXPECT_TRUE(CGColorEqualToColor(c.card->layer()->borderColor(), grey));
    EXPECT_TRUE(c.card->backgroundColor()->isEqual(UIColor::whiteColor()));
  }
}

// The mark tints the chosen button with the theme at 0.35 and lets its taps
// through to the button under it.
TEST_F(PanelStyle, TheMarkIsTheThemeAtAThirdAndLetsTapsThrough) {
  struct Case {
    bool visible;
  } cases[] = {{true}, {false}};
  for (const auto& c : cases) {
    // The argument means visible while the view stores hidden, so both values are tried to catch a
    // lost negation.
    auto mask = KVREditPannel_makeSelectedMask(c.visible);
    EXPECT_EQ(mask->isHidden(), !c.visible);
    EXPECT_FALSE(mask->isUserInteractionEnabled());
    EXPECT_TRUE(mask->backgroundColor()->isEqual(AppColors::themeColor()->colorWithAlphaComponent(0.35)));
    EXPECT_EQ(mask->layer()->cornerRadius(), 12);
  }
}

TEST_F(PanelStyle, CaptionsAreCentredUnderTheirButtons) {
  auto main = KVREditMainBar::initWithFrame(CGRectZero);
  auto beauty = KVRBeautySelectPannel::initWithFrame(CGRectZero);
  auto paint = KVRPaintFuncPannel::initWithFrame(CGRectZero);
  struct Case {
    std::shared_ptr<UILabel> label;
    CGFloat size;
    UIFontWeight weight;
  } cases[] = {{main->beautyL, 13, UIFontWeightSemibold},
               {main->paintL, 13, UIFontWeightSemibold},
               {beauty->whiteL, 12, UIFontWeightMedium},
               {beauty->thinL, 12, UIFontWeightMedium},
               {paint->eraserL, 13, UIFontWeightMedium},
               {paint->paintL, 13, UIFontWeightMedium},
               {std::make_shared<KVRStickerSelectHeader>(CGRectZero)->nameLabel, 12, UIFontWeightLight}};
  for (const auto& c : cases) {
    // The caption's own text names the failing row, since the rows carry no name.
    SCOPED_TRACE(c.label->text());
    EXPECT_EQ(c.label->textAlignment(), NSTextAlignmentCenter);
    EXPECT_EQ(c.label->font()->pointSize(), c.size);
    EXPECT_EQ(c.label->font()->weight(), c.weight);
    EXPECT_TRUE(c.label->textColor()->isEqual(AppColors::appDarkTextColor()));
  }
}

// A swatch's ring: light grey until chosen, the theme once chosen, and back.
TEST_F(PanelStyle, TheSwatchRingIsGreyUnlessChosen) {
  auto cell = std::make_shared<KVRColorPannelCell>(CGRectMake(0, 0, 40, 40));
  const auto grey = UIColor::colorWithWhite(0.8, 1)->CGColor(), theme = AppColors::themeColor()->CGColor();
  struct Step {
    bool chosen;
    CGColorRef ring;
  } steps[] = {{false, grey}, {true, theme}, {false, grey}};
  // Checked before the first setColorSelected, so the grey here can only come from the cell's
  // construction.
  EXPECT_TRUE(CGColorEqualToColor(cell->imgV()->layer()->borderColor(), grey)) << "as made";
  // The steps share one cell and depend on their order: the last one starts from a theme ring, so
  // it fails if deselecting leaves the ring alone.
  for (const auto& s : steps) {
    cell->setColorSelected(s.chosen);
    EXPECT_TRUE(CGColorEqualToColor(cell->imgV()->layer()->borderColor(), s.ring)) << s.chosen;
  }
}

}  // namespace
