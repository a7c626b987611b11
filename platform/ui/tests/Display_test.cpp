// The display window as Qt feeds it: input-method and key text, and the wheel.
#include "platform/foundation/NSString.h"
#include "platform/ui/UIDisplay.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/testing/UITestFixture.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWindow>

namespace {

class DisplayTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    display = UIDisplay_makeWindow();
  }
  void TearDown() override {
    display.reset();
    UITest::TearDown();
  }
  bool inputEnabled() {
    QInputMethodQueryEvent q(Qt::ImEnabled);
    QCoreApplication::sendEvent(display.get(), &q);
    return q.value(Qt::ImEnabled).toBool();
  }
  void wheel(QPointF at, int angleY, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(at, at, QPoint(), QPoint(0, angleY), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(display.get(), &e);
    driver.runUntilIdle();
  }
  std::unique_ptr<QWindow> display;
};

TEST_F(DisplayTest, InputMethodTextIsTypedIntoTheFirstResponder) {
  auto field = std::make_shared<UITextField>(CGRect{{20, 100}, {335, 40}});
  rootView->addSubview(field);
  EXPECT_FALSE(inputEnabled()) << "nothing to type into yet";
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(inputEnabled());

  QInputMethodEvent composing(QStringLiteral("zheng"), {});
  QCoreApplication::sendEvent(display.get(), &composing);
  EXPECT_EQ(field->text(), "") << "text being composed stays with the input method";
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("证件照"));
  QCoreApplication::sendEvent(display.get(), &commit);
  EXPECT_EQ(field->text(), "证件照");
  // Half an emoji from the input method comes as valid text: the keys after
  // it still type and delete.
  QInputMethodEvent broken;
  broken.setCommitString(QString(QChar(0xD83D)) + QStringLiteral("a"));
  QCoreApplication::sendEvent(display.get(), &broken);
  QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QCoreApplication::sendEvent(display.get(), &b);
  EXPECT_EQ(field->text().substr(field->text().size() - 2), "ab");
  EXPECT_EQ(NSString_fromUTF16(NSString_utf16(field->text())), field->text()) << "not valid UTF-8";

  field->resignFirstResponder();
  EXPECT_FALSE(inputEnabled());
}

// A key press carries its character as UTF-16 text: one outside the Basic
// Multilingual Plane comes as a surrogate pair and must arrive whole.
TEST_F(DisplayTest, KeyTextIsTypedWholeIntoTheFirstResponder) {
  auto field = std::make_shared<UITextField>(CGRect{{20, 100}, {335, 40}});
  rootView->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  struct Case {
    const char* name;
    QString text;
    std::string typed;
  };
  const Case cases[] = {
      {"ascii", QStringLiteral("a"), "a"},
      {"han", QStringLiteral("寸"), "寸"},
      {"emoji", QString::fromUtf8("😀"), "😀"},
      {"astral han", QString::fromUtf8("𠀀"), "𠀀"},
      {"tab", QStringLiteral("\t"), ""},
      {"escape", QString(QChar(0x1b)), ""},
      {"lone high surrogate", QString(QChar(0xD83D)), ""},
      {"lone low surrogate", QString(QChar(0xDE00)), ""},
      {"no text", QString(), ""},
  };
  for (const auto& c : cases) {
    field->setText("");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.text);
    QCoreApplication::sendEvent(display.get(), &press);
    EXPECT_EQ(field->text(), c.typed) << c.name;
  }

  field->setText("6");
  QKeyEvent emoji(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("😀"));
  QCoreApplication::sendEvent(display.get(), &emoji);
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QCoreApplication::sendEvent(display.get(), &back);
  EXPECT_EQ(field->text(), "6") << "backspace takes the emoji in one press";
}

// Ctrl+V (and Shift+Insert) types the clipboard's text where the caret is,
// through the field's delegate as typing does; a one-line field takes line
// breaks and tabs as spaces and drops other control characters.
TEST_F(DisplayTest, PasteTypesTheClipboardTextIntoTheFirstResponder) {
  auto field = std::make_shared<UITextField>(CGRect{{20, 100}, {335, 40}});
  rootView->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  QClipboard* clipboard = QGuiApplication::clipboard();
  struct Case {
    const char* name;
    QString clip;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::string typed;
  };
  const Case cases[] = {
      {"digits", QStringLiteral("1200"), Qt::Key_V, Qt::ControlModifier, "61200"},
      {"shift insert", QStringLiteral("35"), Qt::Key_Insert, Qt::ShiftModifier, "635"},
      {"han and emoji", QString::fromUtf8("二寸😀"), Qt::Key_V, Qt::ControlModifier, "6二寸😀"},
      {"lines", QStringLiteral("12\r\n34\n5\t6\r7"), Qt::Key_V, Qt::ControlModifier, "612 34 5 6 7"},
      {"control characters", QString(QChar(0x1b)) + QStringLiteral("7") + QChar(0x7f), Qt::Key_V,
       Qt::ControlModifier, "67"},
      {"empty clipboard", QString(), Qt::Key_V, Qt::ControlModifier, "6"},
      {"plain v", QStringLiteral("99"), Qt::Key_V, Qt::NoModifier, "6v"},
  };
  for (const auto& c : cases) {
    field->setText("6");
    clipboard->setText(c.clip);
    const QString keyText = c.mods == Qt::NoModifier ? QStringLiteral("v") : QString();
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, keyText);
    QCoreApplication::sendEvent(display.get(), &press);
    EXPECT_EQ(field->text(), c.typed) << c.name;
  }

  field->resignFirstResponder();
  field->setText("6");
  clipboard->setText(QStringLiteral("1"));
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::sendEvent(display.get(), &paste);
  EXPECT_EQ(field->text(), "6") << "nothing is being edited";
}

TEST_F(DisplayTest, WheelScrollsAndCtrlWheelPinches) {
  auto scroll = std::make_shared<UIScrollView>(CGRect{{0, 100}, {375, 600}});
  scroll->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentNever);
  scroll->setContentSize({375, 3000});
  rootView->addSubview(scroll);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  CGFloat scale = 1;
  pinch->addTarget([&](UIGestureRecognizer* g) { scale = static_cast<UIPinchGestureRecognizer*>(g)->scale(); });
  scroll->addGestureRecognizer(pinch);

  wheel({187, 400}, -240);  // two notches towards the user: further down
  EXPECT_EQ(scroll->contentOffset().y, 2 * UIWheelNotchPoints);
  wheel({187, 400}, 120);
  EXPECT_EQ(scroll->contentOffset().y, UIWheelNotchPoints);

  wheel({187, 400}, 120, Qt::ControlModifier);
  EXPECT_GT(scale, 1.05) << "Ctrl + wheel away from the user zooms in";
  EXPECT_EQ(scroll->contentOffset().y, UIWheelNotchPoints);
}

// The window may be resized (by the window manager or the person); the
// screen is drawn stretched to it, and the mouse lands where the screen
// shows under it (and the input method's window by what it types into).
TEST_F(DisplayTest, ClicksLandWhereTheResizedWindowShowsTheScreen) {
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  auto target = std::make_shared<UIView>(CGRectMake(200, 400, 100, 100));
  rootView->addSubview(target);
  auto tap = std::make_shared<UITapGestureRecognizer>();
  std::vector<CGPoint> taps;
  tap->addTarget([&](UIGestureRecognizer* g) { taps.push_back(g->locationInView(rootView)); });
  target->addGestureRecognizer(tap);
  auto field = std::make_shared<UITextField>(CGRect{{20, 100}, {335, 40}});
  rootView->addSubview(field);
  const auto click = [&](QPointF at) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, at, at, Qt::LeftButton, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                    Qt::NoModifier);
      QCoreApplication::sendEvent(display.get(), &e);
    }
    driver.advance(0.5);
  };
  struct Case {
    const char* name;
    double sx, sy;  // window size / screen size
  };
  const Case cases[] = {{"as opened", 0, 0}, {"smaller", 1, 1}, {"larger", 3, 3}, {"wider than tall", 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sx > 0) display->resize(int(screen.width * c.sx), int(screen.height * c.sy));
    const double kx = display->width() / screen.width, ky = display->height() / screen.height;
    taps.clear();
    click({250 * kx, 450 * ky});
    ASSERT_EQ(taps.size(), 1u) << display->width() << "x" << display->height();
    EXPECT_NEAR(taps[0].x, 250, 1);
    EXPECT_NEAR(taps[0].y, 450, 1);
    // The input method's window goes where the text field shows.
    ASSERT_TRUE(field->becomeFirstResponder());
    QInputMethodQueryEvent q(Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(display.get(), &q);
    const QRectF r = q.value(Qt::ImCursorRectangle).toRectF();
    EXPECT_NEAR(r.x(), 20 * kx, 1);
    EXPECT_NEAR(r.y(), 100 * ky, 1);
    EXPECT_NEAR(r.width(), 335 * kx, 1);
    field->resignFirstResponder();
  }
}

// Ctrl + wheel in steps zooms as much as whole notches do; a step back the
// other way starts the count again.
TEST_F(DisplayTest, CtrlWheelInSmallStepsZoomsLikeWholeNotches) {
  auto view = std::make_shared<UIView>(CGRect{{0, 100}, {375, 600}});
  rootView->addSubview(view);
  auto pinch = std::make_shared<UIPinchGestureRecognizer>();
  CGFloat zoom = 1;  // the scales of the pinches one after another
  pinch->addTarget([&](UIGestureRecognizer* g) {
    if (g->state() == UIGestureRecognizerStateEnded) zoom *= static_cast<UIPinchGestureRecognizer*>(g)->scale();
  });
  view->addGestureRecognizer(pinch);
  const CGSize screen = UIScreen::mainScreen()->bounds().size;
  const QPointF at(187 * display->width() / screen.width, 400 * display->height() / screen.height);
  struct Case {
    const char* name;
    std::vector<int> steps;  // angle deltas, one event each
    CGFloat zoom;            // what they add up to
  };
  const Case cases[] = {
      {"whole notches", {120, 120}, 1.1 * 1.1},
      {"eighths of a notch, in", std::vector<int>(16, 15), 1.1 * 1.1},
      {"eighths of a notch, out", std::vector<int>(8, -15), 1 / 1.1},
      {"half a notch", {60}, 1},
      {"half in, then a notch out", {60, -60, -60}, 1 / 1.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    display = UIDisplay_makeWindow();  // nothing left over from the case before
    zoom = 1;
    for (int s : c.steps) wheel(at, s, Qt::ControlModifier);
    EXPECT_NEAR(zoom, c.zoom, 0.01);
  }
}

}  // namespace
