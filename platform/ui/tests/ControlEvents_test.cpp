// The events a control sends and how it highlights for each way a finger
// can go: down, drags across its 70-point slop, repeats, cancels.
#include "platform/ui/UIControl.h"
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/testing/UITestFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

class ControlEventsTest : public UITest {};

// Builds a new control for each case, puts the steps through one finger, and compares two strings
// whole. An event that is missing, extra or out of order therefore fails the case, as does a
// highlight that comes one step late.
TEST_F(ControlEventsTest, EachTouchSequenceSendsItsEventsAndHighlights) {
  // The control covers (100, 100)…(180, 140); with the slop a finger still
  // counts as inside up to y = 210.
  enum Op { Down, In, Near, Out, Up, Cancel };
  struct Case {
    const char* name;
    bool enabled;
    std::vector<Op> ops;
    std::string events;
    // One character for each entry of ops, so a mismatch shows at which step the highlight went
    // wrong.
    std::string highlighted;  // after each step: H or -
  };
  // The control's bottom edge is at y = 140 and the slop adds 70, so Near at 200 still counts as
  // inside while Out at 300 does not. Crossing that limit sends two events in one step: exit
  // before drag-outside on the way out, enter before drag-inside on the way back.
  const Case cases[] = {
      {"tap", true, {Down, Up}, "down up-inside primary ", "H-"},
      {"drag within the slop", true, {Down, Near, Up}, "down drag-inside up-inside primary ", "HH-"},
      {"drag out and lift", true, {Down, Near, Out, Up}, "down drag-inside exit drag-outside up-outside ", "HH--"},
      {"out and back in", true, {Down, Out, In, Up},
       "down exit drag-outside enter drag-inside up-inside primary ", "H-H-"},
      {"a second tap at once repeats", true, {Down, Up, Down, Up},
       "down up-inside primary repeat down up-inside primary ", "H-H-"},
      {"cancelled", true, {Down, Cancel}, "down cancel ", "H-"},
      {"disabled", false, {Down, Near, Up}, "", "---"},
  };
  const std::pair<UIControlEvents, const char*> names[] = {
      {UIControlEventTouchDown, "down"},           {UIControlEventTouchDownRepeat, "repeat"},
      {UIControlEventTouchDragInside, "drag-inside"}, {UIControlEventTouchDragOutside, "drag-outside"},
      {UIControlEventTouchDragEnter, "enter"},     {UIControlEventTouchDragExit, "exit"},
      {UIControlEventTouchUpInside, "up-inside"},  {UIControlEventTouchUpOutside, "up-outside"},
      {UIControlEventTouchCancel, "cancel"},       {UIControlEventPrimaryActionTriggered, "primary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    driver.advance(1);  // no earlier tap makes the first touch a repeat
    auto control = std::make_shared<UIControl>(CGRectMake(100, 100, 80, 40));
    rootView->addSubview(control);
    control->setEnabled(c.enabled);
    std::string events, highlighted;
    // One action for each event bit, since the handler is given the control but not the event that
    // fired. The name is copied into the closure because the loop's binding ends with each turn.
    for (const auto& [bit, name] : names)
      control->addAction([&events, name = name](UIControl*) { events += std::string(name) + " "; }, bit);
    UIEventInjector finger;
    CGPoint at{140, 120};
    for (Op op : c.ops) {
      switch (op) {
        case Down: finger.begin({at = {140, 120}}); break;
        case In: finger.move({at = {140, 120}}); break;
        case Near: finger.move({at = {140, 200}}); break;
        case Out: finger.move({at = {140, 300}}); break;
        case Up: finger.end(); break;
        case Cancel: finger.cancel(); break;
      }
      // Read after every step, not once at the end, so that a highlight lost and regained during a
      // drag shows as "H-H-".
      highlighted += control->isHighlighted() ? "H" : "-";
    }
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(highlighted, c.highlighted);
    control->removeFromSuperview();
  }
}

}  // namespace
