// The responder chain: who may take and give up first responder, and where
// unhandled touches go.
#include "platform/ui/UIEventInjection.h"
#include "platform/ui/UIView.h"
#include "platform/ui/testing/UITestFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A view that may be asked to refuse focus or to keep it, and logs the
// touches that reach it.
class Focusable : public UIView {
 public:
  Focusable(std::string name, Log* log, CGRect f) : UIView(f), name_(std::move(name)), log_(log) {}
  bool takes = true, gives = true;
  bool canBecomeFirstResponder() const override { return takes; }
  bool canResignFirstResponder() const override { return gives; }
  void touchesBegan(const UITouchSet& t, UIEvent* e) override {
    log_->push_back(name_ + " began");
    UIView::touchesBegan(t, e);
  }
  void touchesEnded(const UITouchSet& t, UIEvent* e) override {
    log_->push_back(name_ + " ended");
    UIView::touchesEnded(t, e);
  }

 private:
  std::string name_;
  Log* log_;
};

class ResponderChainTest : public UITest {
 protected:
  Log log;
};

// A responder takes focus only when it may and the one holding it lets go.
TEST_F(ResponderChainTest, FirstResponderChangesOnlyWhenBothSidesAgree) {
  auto a = std::make_shared<Focusable>("a", &log, CGRect{{0, 0}, {10, 10}});
  auto b = std::make_shared<Focusable>("b", &log, CGRect{{0, 0}, {10, 10}});
  rootView->addSubview(a);
  rootView->addSubview(b);
  struct Step {
    const char* what;
    std::function<bool()> act;
    bool answer;
    UIView* first;
  } steps[] = {
      {"a refuses",
       [&] {
         a->takes = false;
         return a->becomeFirstResponder();
       },
       false, nullptr},
      {"a takes it",
       [&] {
         a->takes = true;
         return a->becomeFirstResponder();
       },
       true, a.get()},
      {"b, while a keeps it",
       [&] {
         a->gives = false;
         return b->becomeFirstResponder();
       },
       false, a.get()},
      {"a asked to resign, keeping it", [&] { return a->resignFirstResponder(); }, false, a.get()},
      {"b, once a lets go",
       [&] {
         a->gives = true;
         return b->becomeFirstResponder();
       },
       true, b.get()},
      {"a resigns, not holding it", [&] { return a->resignFirstResponder(); }, true, b.get()},
      {"b resigns", [&] { return b->resignFirstResponder(); }, true, nullptr},
  };
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(st.act(), st.answer);
    EXPECT_EQ(UIResponder::currentFirstResponder().get(), static_cast<UIResponder*>(st.first));
    EXPECT_EQ(a->isFirstResponder(), st.first == a.get());
    EXPECT_EQ(b->isFirstResponder(), st.first == b.get());
  }
}

// Touches a view does not handle go up to its superview.
TEST_F(ResponderChainTest, UnhandledTouchesGoUpToTheSuperview) {
  auto outer = std::make_shared<Focusable>("outer", &log, CGRect{{0, 100}, {200, 200}});
  auto inner = std::make_shared<Focusable>("inner", &log, CGRect{{50, 50}, {100, 100}});
  rootView->addSubview(outer);
  outer->addSubview(inner);
  driver.runUntilIdle();
  UIEventInjector finger;
  finger.begin({{100, 200}});
  finger.end();
  EXPECT_EQ(log, (Log{"inner began", "outer began", "inner ended", "outer ended"}));
}

}  // namespace
