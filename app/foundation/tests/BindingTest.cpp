/*
 * Tests of tying an object's properties, or a callback, to the current skin. Each test starts from
 * two skins written to disk, binds labels or buttons, switches skins through the shared
 * ZSkinManager and checks what reached the target. ZBinderManager lists key-path binders under
 * "self.skinManager.skin." plus the path, and callbacks under "self.normal". A binder is
 * identified by its target and the source line of the call, so joining or splitting lines here can
 * change the counts a test expects.
 */
#include "app/foundation/tests/SkinFixture.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

#include <cmath>

namespace {

// Light has to be listed first, since the tests take it as current without choosing it. Night
// leaves txt2 out on purpose: it stands for a skin that lacks a role.
class BindingTest : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    // Both folders must exist before the manager is made, because it reads the skin list once.
    makeSkin(builtIn(), "Light.bundle", {{"txt1", "0x111111"}, {"txt2", "0x222222"}});
    makeSkin(builtIn(), "Night.bundle", {{"txt1", "0xEEEEEE"}});
  }
  // Reads the red component alone, which is enough to tell the skins' greys apart. A nil colour
  // gives -1, which no real component (0 to 255) can equal. Rounding matters: 0x11 is stored as
  // 17/255, and multiplying back may land just under 17.
  static int grey(const UIColor::Ref& c) {
    CGFloat r, g, b, a;
    return c && c->getRed(&r, &g, &b, &a) ? int(std::lround(r * 255)) : -1;
  }
};

TEST_F(BindingTest, CallbacksRunAtOnceAndOnEveryChangeUntilTheTargetGoes) {
  std::vector<std::string> seen;
  auto callback = [&](const std::shared_ptr<NSObject>& target, const std::shared_ptr<ZSkin>& skin) {
    // "gone" would show up in the list if a callback were ever run for a released target.
    seen.push_back(target ? target->className() + ":" + (skin ? skin->name() : "nil") : "gone");
  };
  auto label = std::make_shared<UILabel>();
  bindBlock(label, callback);
  EXPECT_EQ(seen, (std::vector<std::string>{"UILabel:Light"}));
  ZSkinManager::instance()->setSkinNamed("Night");
  EXPECT_EQ(seen.back(), "UILabel:Night");
  // No skin has this name, so nil becomes current; that counts as a change and the callback still
  // runs.
  ZSkinManager::instance()->setSkinNamed("None");
  EXPECT_EQ(seen.back(), "UILabel:nil");
  label.reset();
  seen.clear();
  ZSkinManager::instance()->setSkinNamed("Light");
  EXPECT_TRUE(seen.empty()) << "a released target is cleared away, its callback not run";
  EXPECT_TRUE(ZBinderManager::instance()->binderListWithKey("self.normal").empty());
}

TEST_F(BindingTest, OneBinderPerSite) {
  int runs = 0;
  auto label = std::make_shared<UILabel>();
  // The lambda keeps the call on one source line, so running it twice repeats the same site. Two
  // written-out calls would be two sites.
  auto bindHere = [&] { bindBlock(label, [&](auto&, auto&) { ++runs; }); };
  bindHere();
  bindHere();
  EXPECT_EQ(runs, 1) << "the same object from the same line binds once";
  bindBlock(label, [&](auto&, auto&) { ++runs; });
  EXPECT_EQ(runs, 2) << "another line binds again";
  auto other = std::make_shared<UILabel>();
  // The label already has binders from two other lines, but this line is new to it, so both calls
  // bind: 2 runs become 4.
  auto bindOther = [&](const std::shared_ptr<UILabel>& l) { bindBlock(l, [&](auto&, auto&) { ++runs; }); };
  bindOther(other);
  bindOther(label);
  EXPECT_EQ(runs, 4) << "another object from the same line binds too";
  EXPECT_EQ(ZBinderManager::instance()->binderListWithKey("self.normal").size(), 4u);
  auto bindColourHere = [&] { bindTo(label, "textColor", "color.txt1"); };
  bindColourHere();
  bindColourHere();
  EXPECT_EQ(ZBinderManager::instance()->binderListWithKey("self.skinManager.skin.color.txt1").size(), 1u)
      << "a key-path binding from one line binds once too";
  EXPECT_NE(collectIdentifier(label, std::source_location::current()),
            collectIdentifier(other, std::source_location::current()));
}

TEST_F(BindingTest, KeyPathBindingsSetTheTargetNowAndAfterEachChange) {
  auto label = std::make_shared<UILabel>();
  bindTo(label, "textColor", "color.txt1");
  EXPECT_EQ(grey(label->textColor()), 0x11);
  EXPECT_EQ(bindInfo(label, "textColor"), "color.txt1");
  EXPECT_EQ(bindInfo(label, "font"), std::nullopt);
  ZSkinManager::instance()->setSkinNamed("Night");
  EXPECT_EQ(grey(label->textColor()), 0xEE) << "the dotted path follows the new skin";

  // A role the new skin does not name, and no skin at all: the target stays as it was.
  bindTo(label, "backgroundColor", "color.txt2");
  // Night is current and has no txt2, so binding sets nothing and the label keeps its initial nil.
  EXPECT_EQ(label->backgroundColor(), nullptr);
  ZSkinManager::instance()->setSkinNamed("Light");
  EXPECT_EQ(grey(label->backgroundColor()), 0x22);
  ZSkinManager::instance()->setSkinNamed("Night");
  EXPECT_EQ(grey(label->backgroundColor()), 0x22);
  ZSkinManager::instance()->setSkinNamed("None");
  EXPECT_EQ(grey(label->textColor()), 0xEE);

  // A role changed in place reaches the binding too.
  ZSkinManager::instance()->setSkinNamed("Light");
  // The skin object stays the same here; only the last step of the observed path changes.
  ZSkinManager::instance()->skin()->color()->setColor(ZColorSkin::Role_txt1, UIColor::colorWithRed(0x33 / 255.0, 0, 0, 1));
  EXPECT_EQ(grey(label->textColor()), 0x33);
}

TEST_F(BindingTest, CallbacksHearOfANewSkinBeforeKeyPathBindings) {
  auto shown = std::make_shared<UILabel>();
  auto watcher = std::make_shared<UILabel>();
  // The key path is bound before the callback, so the order checked below does not come from the
  // order of binding.
  bindTo(shown, "textColor", "color.txt1");
  std::vector<int> seen;
  bindBlock(watcher, [&](auto&, auto&) { seen.push_back(grey(shown->textColor())); });
  ZSkinManager::instance()->setSkinNamed("Night");
  // The first 0x11 is from the run at binding, the second from the switch to Night.
  EXPECT_EQ(seen, (std::vector<int>{0x11, 0x11})) << "the callback ran while the key path still held the old skin";
  EXPECT_EQ(grey(shown->textColor()), 0xEE);
}

TEST_F(BindingTest, BinderDescriptions) {
  auto label = std::make_shared<UILabel>();
  bindTo(label, "textColor", "color.txt1");
  bindBlock(label, [](auto&, auto&) {});
  auto m = ZBinderManager::instance();
  auto kvo = std::dynamic_pointer_cast<ZKVOBinder>(m->binderListWithKey("self.skinManager.skin.color.txt1").at(0));
  auto block = std::dynamic_pointer_cast<ZBlockBinder>(m->binderListWithKey("self.normal").at(0));
  ASSERT_TRUE(kvo && block);
  // Fields are separated by a carriage return and ten spaces. Addresses differ from run to run, so
  // only the fixed text around them is compared.
  const std::string pad(10, ' ');
  const std::string kvoText = kvo->description();
  EXPECT_EQ(kvoText.rfind("#<ZKVOBinder : id = 0x", 0), 0u) << kvoText;
  for (const std::string& line : {">\r" + pad + "target : ", "\r" + pad + "identifier : " + kvo->identifier() + "\r",
                                  "\r" + pad + "tKeyPath : textColor\r", "\r" + pad + "oKeyPath : color.txt1\r",
                                  "\r" + pad + "parameter : "})
    EXPECT_NE(kvoText.find(line), std::string::npos) << line;
  EXPECT_EQ(kvoText.back(), '\r');
  const std::string blockText = block->description();
  EXPECT_EQ(blockText.rfind("#<ZBlockBinder : id = 0x", 0), 0u) << blockText;
  for (const std::string& line : {">\r" + pad + "target : ", "\r" + pad + "identifier : " + block->identifier() + "\r",
                                  "\r" + pad + "block : "})
    EXPECT_NE(blockText.find(line), std::string::npos) << line;
  const std::string managerText = m->description();
  EXPECT_EQ(managerText.rfind("<ZBinderManager: ", 0), 0u) << managerText;
  EXPECT_EQ(managerText.back(), '>');
}

TEST_F(BindingTest, ATargetWithoutTheSetterIsPassedOver) {
  auto plain = std::make_shared<NSObject>();
  bindTo(plain, "textColor", "color.txt1");
  ZSkinManager::instance()->setSkinNamed("Night");
  // The binder stays registered although it can set nothing.
  EXPECT_EQ(bindInfo(plain, "textColor"), "color.txt1");
}

TEST_F(BindingTest, AButtonsTitleColourGoesToTheNormalState) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  bindTo(button, "titleColor", "color.txt1");
  EXPECT_EQ(grey(button->titleColorForState(UIControlStateNormal)), 0x11);
  // The parameter names the control state to set; without one, the colour goes to the normal
  // state.
  bindToWithParam(button, "titleColor", "color.txt2", Value(UIControlStateSelected));
  EXPECT_EQ(grey(button->titleColorForState(UIControlStateSelected)), 0x22);
  EXPECT_EQ(grey(button->titleColorForState(UIControlStateNormal)), 0x11);
}

TEST_F(BindingTest, UnbindRemovesOnlyTheLatestMatch) {
  auto label = std::make_shared<UILabel>();
  bindTo(label, "textColor", "color.txt1");
  // Same text as the line above but another site, hence a second binder.
  bindTo(label, "textColor", "color.txt1");
  const std::string key = "self.skinManager.skin.color.txt1";
  ASSERT_EQ(ZBinderManager::instance()->binderListWithKey(key).size(), 2u);
  const std::string first = ZBinderManager::instance()->binderListWithKey(key)[0]->identifier();
  unBind(label, "textColor", "color.txt1");
  auto left = ZBinderManager::instance()->binderListWithKey(key);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->identifier(), first);
  // Target, property and skin path must all match; one differing path removes nothing.
  unBind(label, "textColor", "color.txt2");
  unBind(label, "font", "color.txt1");
  EXPECT_EQ(ZBinderManager::instance()->binderListWithKey(key).size(), 1u);
  unBind(label, "textColor", "color.txt1");
  // Blue is set by hand, so a leftover binding would show by turning the text to Night's 0xEE.
  label->setTextColor(UIColor::blueColor());
  ZSkinManager::instance()->setSkinNamed("Night");
  EXPECT_TRUE(label->textColor()->isEqual(UIColor::blueColor())) << "no binding left";
}

TEST_F(BindingTest, AssistantSubscriptsBindLikeBindTo) {
  auto label = std::make_shared<UILabel>();
  EXPECT_EQ(ZBindingAssistant::initWithTarget(nullptr), nullptr);
  auto assistant = ZBindingAssistant::initWithTarget(label);
  (*assistant)["textColor"] = "color.txt1";
  EXPECT_EQ(grey(label->textColor()), 0x11);
  EXPECT_EQ(bindInfo(label, "textColor"), "color.txt1");
}

TEST_F(BindingTest, ReleasedKeyPathTargetsStopObserving) {
  auto label = std::make_shared<UILabel>();
  std::weak_ptr<UILabel> watch = label;
  bindTo(label, "textColor", "color.txt1");
  label.reset();
  EXPECT_TRUE(watch.expired()) << "the binding holds its target weakly";
  // The dead binder may still be listed at this point, and the switch must cope with its missing
  // target.
  ZSkinManager::instance()->setSkinNamed("Night");
  auto other = std::make_shared<UILabel>();
  // Bound to txt2 so that the new binder goes under another key and the txt1 list can be empty.
  bindTo(other, "textColor", "color.txt2");  // a binding call clears the dead ones
  EXPECT_TRUE(ZBinderManager::instance()->binderListWithKey("self.skinManager.skin.color.txt1").empty());
}

}  // namespace
