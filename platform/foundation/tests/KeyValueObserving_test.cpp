/*
 * Tests key-value observing through small observable objects whose setters announce their own
 * changes. Each constructor registers a getter under a key, and each setter passes that key, the
 * field and the new value to setValueNotifying, so a test calls setters and then compares what its
 * block collected. SkinManager also registers a way to reach the object behind its key, which lets
 * a path such as skin.normalColor go on into the Skin. The tests hold the returned token in a
 * local, since the observation ends with it.
 */
#include "platform/foundation/NSKeyValueObserving.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Skin : NSObject, NSKeyValueObservable {
  Skin() { registerObservableKey("normalColor", [this] { return std::any(color_); }); }
  void setNormalColor(std::string c) { setValueNotifying("normalColor", color_, std::move(c)); }
  std::string color_ = "ffffff";
};

struct SkinManager : NSObject, NSKeyValueObservable {
  SkinManager() {
    // The second callback gives the next object on a path. It is null while skin_ is empty, and
    // the path then has no value.
    registerObservableKey("skin", [this] { return std::any(skin_); },
                          [this]() -> NSKeyValueObservable* { return skin_.get(); });
  }
  void setSkin(std::shared_ptr<Skin> s) { setValueNotifying("skin", skin_, std::move(s)); }
  std::shared_ptr<Skin> skin_;
};

struct WebView : NSObject, NSKeyValueObservable {
  WebView() { registerObservableKey("estimatedProgress", [this] { return std::any(progress_); }); }
  void setEstimatedProgress(double p) { setValueNotifying("estimatedProgress", progress_, p); }
  double progress_ = 0;
};

// Keeps three cases apart: a string gives itself, an empty any gives "-" and a value of another
// type gives "?", so a wrong type cannot pass for a missing value.
std::string text(const std::any& a) {
  if (auto* s = std::any_cast<std::string>(&a)) return *s;
  return a.has_value() ? "?" : "-";
}

}  // namespace

TEST(KVO, InitialOldNewAndPrior) {
  auto web = std::make_shared<WebView>();
  std::vector<std::string> log;
  auto token = web->observe("estimatedProgress",
                            NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld | NSKeyValueObservingOptionInitial |
                                NSKeyValueObservingOptionPrior,
                            [&](const std::string& path, NSKeyValueObservable* obj, const NSKeyValueChange& c) {
                              EXPECT_EQ(path, "estimatedProgress");
                              EXPECT_EQ(obj, web.get());
                              std::string e = c.initial ? "initial" : c.prior ? "prior" : "change";
                              // Progress is logged in tenths, so 0.5 gives 5. A value the change
                              // lacks adds no text, so "initial new=0" also shows that no old
                              // value came.
                              if (auto* o = c.oldAs<double>()) e += " old=" + std::to_string(int(*o * 10));
                              if (auto* n = c.newAs<double>()) e += " new=" + std::to_string(int(*n * 10));
                              log.push_back(e);
                            });
  web->setEstimatedProgress(0.5);
  // observe makes the initial report itself, before the setter runs. The setter then causes two:
  // one with the old value alone and one with both.
  EXPECT_EQ(log, (std::vector<std::string>{"initial new=0", "prior old=0", "change old=0 new=5"}));
  token->invalidate();
  web->setEstimatedProgress(1.0);
  EXPECT_EQ(log.size(), 3u);
}

TEST(KVO, KeyPathFollowsReplacedObjects) {
  auto manager = std::make_shared<SkinManager>();
  auto red = std::make_shared<Skin>(), blue = std::make_shared<Skin>();
  // Written straight to the field, without a notice, as a starting value before there is an
  // observer.
  red->color_ = "ff0000";
  blue->color_ = "0000ff";
  manager->setSkin(red);
  std::vector<std::string> seen;
  auto token = manager->observe("skin.normalColor", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial,
                                [&](const std::string& path, NSKeyValueObservable*, const NSKeyValueChange& c) {
                                  EXPECT_EQ(path, "skin.normalColor");
                                  seen.push_back(text(c.newValue));
                                });
  red->setNormalColor("ee0000");
  manager->setSkin(blue);
  red->setNormalColor("dd0000");  // no longer on the path
  blue->setNormalColor("0000ee");
  manager->setSkin(nullptr);
  // In turn: the initial report, a change at the end of the path, the swap to blue, a change of
  // blue, and the null skin as "-". The dd0000 set on red is absent because red had been replaced.
  EXPECT_EQ(seen, (std::vector<std::string>{"ff0000", "ee0000", "0000ff", "0000ee", "-"}));
  EXPECT_EQ(text(manager->valueForKeyPath("skin.normalColor")), "-");
}

TEST(KVO, NoObserverOutlivesItsToken) {
  auto web = std::make_shared<WebView>();
  int calls = 0;
  {
    // The inner scope destroys the token without calling invalidate, so the change to 0.2 must go
    // uncounted.
    auto token = web->observe("estimatedProgress", NSKeyValueObservingOptionNew,
                              [&](const std::string&, NSKeyValueObservable*, const NSKeyValueChange&) { ++calls; });
    web->setEstimatedProgress(0.1);
  }
  web->setEstimatedProgress(0.2);
  EXPECT_EQ(calls, 1);

  // The observed object may go first; the token is then harmless.
  auto token = web->observe("estimatedProgress", NSKeyValueObservingOptionNew,
                            [&](const std::string&, NSKeyValueObservable*, const NSKeyValueChange&) { ++calls; });
  web.reset();
  token->invalidate();
  token.reset();
  EXPECT_EQ(calls, 1);
}

TEST(KVO, UnknownKeysAnswerNothing) {
  auto web = std::make_shared<WebView>();
  EXPECT_FALSE(web->valueForKey("title").has_value());
  // The key exists but was registered without a way to a further object, so the path cannot go
  // past it.
  EXPECT_FALSE(web->valueForKeyPath("estimatedProgress.x").has_value());
  bool initialCalled = false;
  auto token = web->observe("title", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial,
                            [&](const std::string&, NSKeyValueObservable*, const NSKeyValueChange& c) {
                              // An unregistered key still gets its initial report, with an empty
                              // value. The flag starts as false, so a report that never comes
                              // fails the test too.
                              initialCalled = c.initial && !c.newValue.has_value();
                            });
  EXPECT_TRUE(initialCalled);
}
