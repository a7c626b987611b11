/*
 * Checks the skin kit on real folders: colour texts, finding and choosing skins, loading their
 * parts, image lookup, and the model objects that the parts are built on. The SkinTest fixture
 * resets the managers, points the main bundle at a temporary folder and counts the change
 * notifications. A test writes its skin folders first and then asks ZSkinManager for its instance,
 * which finds them and picks the first. The later tests use two small model classes to show how
 * dictionaries fill objects, are written back and survive archiving.
 */
#include "app/foundation/tests/SkinFixture.h"
#include "platform/graphics/GraphicsRuntime.h"

#include <cmath>
#include <regex>

namespace {

// A colour as whole channels from 0 to 255, so that tests compare exact integers and not
// floating-point fractions.
struct RGBA {
  int r, g, b, a;
  bool operator==(const RGBA&) const = default;
};
// Lets GoogleTest print the four channels when a comparison fails; without it the message would
// show raw bytes.
std::ostream& operator<<(std::ostream& o, const RGBA& c) { return o << c.r << "," << c.g << "," << c.b << "," << c.a; }
// Needs a non-null colour, so callers check for one first. Channels are rounded, not cut off: an
// alpha of 0.5 is 127.5 and becomes 128.
RGBA rgba(const UIColor::Ref& c) {
  CGFloat r = 0, g = 0, b = 0, a = 0;
  // A colour that cannot give red, green and blue is read as a grey: the white level lands in r
  // and is then copied to the other two.
  if (!c->getRed(&r, &g, &b, &a)) c->getWhite(&r, &a), g = b = r;
  auto k = [](CGFloat v) { return int(std::lround(v * 255)); };
  return {k(r), k(g), k(b), k(a)};
}

TEST_F(SkinTest, ColourTextsOfTheSkinKit) {
  struct Case {
    // A Value and not a string, so that a row can also hold a number.
    Value text;
    // Empty means that the text must give no colour at all. In the eight-digit form alpha is the
    // last pair, so 0xFF000080 is red with alpha 0x80, or 128; the six-digit form is opaque. In
    // the comma form the alpha is a fraction from 0 to 1.
    std::optional<RGBA> color;
  } cases[] = {
      {"0xFF000080", RGBA{255, 0, 0, 128}},
      {"0x11223344", RGBA{0x11, 0x22, 0x33, 0x44}},
      {"0xFF0000", RGBA{255, 0, 0, 255}},
      {"0x00ff7f", RGBA{0, 255, 127, 255}},
      {"255,0,0", RGBA{255, 0, 0, 255}},
      {"255,0,0,0.5", RGBA{255, 0, 0, 128}},
      {"0,128,255, 1", RGBA{0, 128, 255, 255}},
      {"red", RGBA{255, 0, 0, 255}},
      {"clear", RGBA{0, 0, 0, 0}},
      {"#FF0000", std::nullopt},    // seven characters after "#"
      {"#FF000000", std::nullopt},  // "#" texts give no colour at all
      {"#255,0,0", std::nullopt},   // not even as three numbers
      {"0xFF00", std::nullopt},     // a length the "0x" rule does not take
      {"0XFF0000", std::nullopt},   // only a lower-case x marks hexadecimal
      {"0xGGGGGG", std::nullopt},   // characters that are no digits give no colour, not black
      {"0xFF00GG", std::nullopt},
      {"0x-FF000", std::nullopt},
      {"0x FFFFF", std::nullopt},
      {"0xFF0000 ", std::nullopt},
      {"255,0", std::nullopt},
      {"purple-ish", std::nullopt},
      {Value(16711680), std::nullopt},  // not a text
  };
  for (const auto& c : cases) {
    // The text travels the same way as in a skin file: it fills a colour role from a dictionary,
    // and the role's accessor gives the colour.
    auto skin = ZObject::objectFromDictionary<ZColorSkin>(Value::Dictionary{{"rq_beauty_bottom", c.text}});
    ASSERT_NE(skin, nullptr);
    UIColor::Ref got = skin->rq_beauty_bottom();
    // Comparing presence first stops the test before a missing colour is dereferenced, and also
    // catches a colour where none is expected.
    ASSERT_EQ(got != nullptr, c.color.has_value()) << c.text.description();
    if (got) {
      EXPECT_EQ(rgba(got), *c.color) << c.text.description();
    }
  }
  auto red = ZObject::objectFromDictionary<ZColorSkin>(Value::Dictionary{{"txt1", "red"}});
  EXPECT_TRUE(red->txt1()->isEqual(UIColor::redColor())) << "the platform's own red";
}

TEST_F(SkinTest, NoSkinAnywhereGivesNoSkinAndNoNotification) {
  // SetUp creates the bundle folder and this test adds no skin to it, so the manager must cope
  // with nothing to choose.
  auto m = ZSkinManager::instance();
  EXPECT_TRUE(m->skins().empty());
  EXPECT_EQ(m->skin(), nullptr);
  EXPECT_EQ(notifications_, 0);
}

TEST_F(SkinTest, BuiltInSkinsComeFirstAndTheFirstIsAnnounced) {
  // Written first but expected last, which shows that the place a skin is in decides the order,
  // not the time it was made.
  makeSkin(extended(), "Night.bundle", {{"txt1", "0x000000"}});
  makeSkin(builtIn(), "Default.bundle", {{"txt1", "0xFFFFFF"}}, NSPropertyListBinaryFormat_v1_0);
  // "Themes" is no skin itself, so the search has to go down into it.
  makeSkin(builtIn(), "Themes/Dark.bundle", {});
  makeSkin(builtIn(), "Default.bundle/Inner.bundle", {});  // nested inside another skin
  NSFileManager::defaultManager()->createDirectoryAtPath(builtIn() + "/notes.txt", true);
  makeSkin(builtIn(), "Oldbundle", {});  // the name ends so, but it has no extension

  auto m = ZSkinManager::instance();
  std::vector<std::string> names;
  std::vector<bool> builtIns;
  for (auto& s : m->skins()) names.push_back(s->name()), builtIns.push_back(s->builtIn());
  // A skin inside another follows its parent, so "Inner" comes between "Default" and "Dark".
  // "notes.txt" and "Oldbundle" are missing because neither has the extension "bundle".
  EXPECT_EQ(names, (std::vector<std::string>{"Default", "Inner", "Dark", "Night"}));
  EXPECT_EQ(builtIns, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(m->skins()[2]->path(), builtIn() + "/Themes/Dark.bundle");
  // No skin was set by hand: the manager chose the first of the list itself, with a single
  // notification that carries the skin.
  ASSERT_EQ(m->skin(), m->skins()[0]);
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(lastObject_, m->skin());
  EXPECT_EQ(rgba(m->skin()->color()->txt1()), (RGBA{255, 255, 255, 255})) << "a binary list";

  // From here the counter follows real changes of the current skin: it stays at 1 for the same
  // skin, goes to 2 for "Night" and to 3 when an unknown name clears the skin. A bad index, by
  // contrast, leaves the skin as it is.
  m->setSkin(m->skin());
  EXPECT_EQ(notifications_, 1) << "the same skin again posts nothing";
  m->setSkinNamed("Night");
  EXPECT_EQ(m->skin()->name(), "Night");
  EXPECT_EQ(notifications_, 2);
  m->setSkinIndexed(9);
  EXPECT_EQ(m->skin()->name(), "Night") << "an index outside the list is ignored";
  m->setSkinNamed("Nobody");
  EXPECT_EQ(m->skin(), nullptr);
  EXPECT_EQ(notifications_, 3);
  EXPECT_EQ(lastObject_, nullptr) << "announced with no object";
  EXPECT_EQ(m->skinNamed(""), nullptr);
  auto unnamed = std::make_shared<ZSkin>();
  unnamed->setName("");
  // Replaces the whole list, so the skins found on disk are gone until they are loaded again
  // below.
  m->setSkins({unnamed});
  EXPECT_EQ(m->skinNamed(""), nullptr) << "an empty name matches no skin, not even one named so";
  // Reading the folders again restores the same order, which is why index 2 is "Dark" once more.
  m->setSkins(m->skinLoader()->loadSkins());
  m->setSkinIndexed(2);
  EXPECT_EQ(m->skin()->name(), "Dark");
}

TEST_F(SkinTest, ANameGivenBeforeTheFirstReadIsKept) {
  // Without a name of its own a skin takes the last part of its path, less the extension:
  // "/x/Dark.bundle" gives "Dark". The first read fixes that name, so the path has to be set
  // before it.
  ZSkin given, derived;
  given.setPath("/x/Dark.bundle");
  given.setName("Custom");
  EXPECT_EQ(given.name(), "Custom");
  derived.setPath("/x/Dark.bundle");
  EXPECT_EQ(derived.name(), "Dark");
  derived.setPath("/x/Night.bundle");
  EXPECT_EQ(derived.name(), "Dark") << "worked out once and kept";
}

TEST_F(SkinTest, PartsOfASkinLoadOnceAndBrokenListsGiveEmptyParts) {
  const std::string path = makeSkin(builtIn(), "Plain.bundle", {{"rq_line", "0x112233"}});
  // The size "12" is a text on purpose. Filling a font does not convert it, so it is absent just
  // like headerSize, which the list lacks altogether.
  auto font = NSPropertyListSerialization::dataWithPropertyList(
      Value::Dictionary{{"familyName", "Noto Sans CJK SC"}, {"largeSize", 18}, {"smallSize", "12"}},
      NSPropertyListXMLFormat_v1_0);
  ASSERT_TRUE(NSData_writeToFile(*font, path + "/font.plist", true));
  auto skin = ZSkinManager::instance()->skin();
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->font()->familyName(), "Noto Sans CJK SC");
  EXPECT_EQ(skin->font()->largeSize(), 18.0);
  EXPECT_EQ(skin->font()->smallSize(), std::nullopt) << "a text is no number";
  EXPECT_EQ(skin->font()->headerSize(), std::nullopt);
  // The part is read before its file is overwritten with garbage. Getting the same pointer
  // afterwards shows that the file is not read again.
  auto color = skin->color();
  ASSERT_TRUE(NSData_writeToFile(NSData{'x'}, path + "/color.plist", true));
  EXPECT_EQ(skin->color(), color) << "read once and kept";

  // A hundred thousand arrays opened and not closed, so that a parser's handling of depth is
  // tested along with the missing end.
  std::string deep = "<plist><dict><key>rq_line</key>";
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  struct Broken {
    const char* what;
    // Empty means that no file is written. "missing" and "a folder" both leave it empty and differ
    // in the flag below.
    std::optional<NSData> bytes;
    bool folder = false;  // color.plist is a folder
  } broken[] = {{"missing", std::nullopt},
                {"garbage", NSData{'n', 'o', 't'}},
                {"an array", NSPropertyListSerialization::dataWithPropertyList(Value::Array{"0xFFFFFF"},
                                                                              NSPropertyListXMLFormat_v1_0)},
                {"empty", NSData{}},
                {"not UTF-8", NSData{0xff, 0xfe, 0x00, 0x80, '<'}},
                {"cut short", NSData{'<', '?', 'x', 'm', 'l'}},
                {"nested without end", NSData(deep.begin(), deep.end())},
                {"a folder", std::nullopt, true}};
  // Each row gets a folder and a fresh ZSkin of its own, since a skin keeps the parts it has read.
  // The skins are built directly from a path, without the manager.
  for (const auto& b : broken) {
    const std::string dir = home_ + "/broken_" + b.what + ".bundle";
    NSFileManager::defaultManager()->createDirectoryAtPath(dir, true);
    if (b.bytes) NSData_writeToFile(*b.bytes, dir + "/color.plist", true);
    if (b.folder) NSFileManager::defaultManager()->createDirectoryAtPath(dir + "/color.plist", true);
    auto s = std::make_shared<ZSkin>();
    s->setPath(dir);
    // A broken list still gives a part object, so callers can ask for a role without checking the
    // part; the roles themselves are null.
    ASSERT_NE(s->color(), nullptr) << b.what;
    for (size_t i = 0; i < ZColorSkin::RoleCount; ++i)
      EXPECT_EQ(s->color()->color(ZColorSkin::Role(i)), nullptr) << b.what << " " << ZColorSkin::roleNames()[i];
    // No row writes a font.plist, so this covers the missing file for the other kind of part.
    EXPECT_EQ(s->font()->familyName(), std::nullopt) << b.what;
  }
  // Either part of the address being empty gives no content, even when the folder itself exists.
  EXPECT_EQ(ZSkin::loadSkinContent("", "color"), std::nullopt);
  EXPECT_EQ(ZSkin::loadSkinContent(path, ""), std::nullopt);
}

TEST_F(SkinTest, SkinImagesComeFromTheSkinThenTheApp) {
  const std::string path = makeSkin(builtIn(), "Pics.bundle", {});
  // A real picture is needed because imageNamed has to decode it; both copies below use the same
  // bytes.
  auto png = NSData_dataWithContentsOfFile(std::string(KALMORA_BUILD_DIR) + "/resources/post_normal@2x.png");
  ASSERT_TRUE(png) << "the artwork is drawn by the build";
  ASSERT_TRUE(NSData_writeToFile(*png, path + "/image/mine.png", true));
  // Goes to the fixture's main bundle and not into the skin, so finding "shared" proves the
  // fallback. The name is asked for without scale suffix or extension.
  ASSERT_TRUE(NSData_writeToFile(*png, bundle_ + "/shared@2x.png", true));
  auto image = ZSkinManager::instance()->skin()->image();
  EXPECT_EQ(image->imageFilePath("mine.png"), path + "/image/mine.png");
  EXPECT_NE(image->imageNamed("mine.png"), nullptr);
  EXPECT_NE(image->imageNamed("shared"), nullptr) << "from the app's images";
  EXPECT_EQ(image->imageNamed("nowhere"), nullptr);
}

// A small model family to show the filling rules.
class ZShade : public ZObject {
 public:
  static Class objcClass();
  // Optional members tell an absent value from an empty one; absent ones are left out when the
  // object is written to a dictionary.
  std::optional<std::string> tone;
  std::optional<double> depth;
  std::string fixed = "kept";
};
class ZPalette : public ZObject {
 public:
  static Class objcClass();
  std::optional<std::string> title;
  std::shared_ptr<ZShade> main;
  // An array type says nothing about its elements, so the element class comes from a class method
  // named after the property, such as "shades_class". The three arrays cover a model class, a
  // dictionary class and none.
  Value::Array shades;
  Value::Array notes;
  Value::Array loose;
  // Maps a property name to the dictionary key it is read from and written to. It extends the base
  // map instead of replacing it, so the entries of ZObject stay in force.
  std::map<std::string, std::string> map() override {
    auto m = ZObject::map();
    m["title"] = "name";
    return m;
  }
};

Class ZShade::objcClass() {
  // Running the registration inside the static's initializer ties both steps together: no caller
  // receives the class before it is registered for archiving too.
  static Class cls = [] {
    Class c = ClassBuilder<ZShade>("ZShade", ZObject::objcClass())
                  .property("tone", [](ZShade& s) { return s.tone; }, [](ZShade& s, std::optional<std::string> v) { s.tone = v; })
                  .property("depth", [](ZShade& s) { return s.depth; }, [](ZShade& s, std::optional<double> v) { s.depth = v; })
                  .readOnlyProperty("fixed", [](ZShade& s) { return s.fixed; })
                  .registerClass();
    ZObject::registerForArchiving(c);
    return c;
  }();
  return cls;
}

Class ZPalette::objcClass() {
  static Class cls = [] {
    Class c =
        ClassBuilder<ZPalette>("ZPalette", ZObject::objcClass())
            .property("title", [](ZPalette& p) { return p.title; }, [](ZPalette& p, std::optional<std::string> v) { p.title = v; })
            .property("main", [](ZPalette& p) { return p.main; }, [](ZPalette& p, std::shared_ptr<ZShade> v) { p.main = v; })
            .property("shades", [](ZPalette& p) { return p.shades; }, [](ZPalette& p, Value::Array v) { p.shades = v; })
            .property("notes", [](ZPalette& p) { return p.notes; }, [](ZPalette& p, Value::Array v) { p.notes = v; })
            .property("loose", [](ZPalette& p) { return p.loose; }, [](ZPalette& p, Value::Array v) { p.loose = v; })
            .classMethod("shades_class", "#16@0:8", [](const NSArray&) { return Value(ZShade::objcClass()); })
            .classMethod("notes_class", "#16@0:8", [](const NSArray&) { return Value(objc_getClass("NSDictionary")); })
            .registerClass();
    ZObject::registerForArchiving(c);
    return c;
  }();
  return cls;
}

// Known by name from the start, as the kit's own classes are.
const Class kModelClasses[] = {ZShade::objcClass(), ZPalette::objcClass()};

// Holds both "name" and "title" to show that the mapped key wins, a value for the read-only
// "fixed", a bare text among the shades, and an integer depth for a double member.
const Value kPaletteDictionary = Value::Dictionary{
    {"id", 7},
    {"name", "warm"},
    {"title", "ignored: mapped to name"},
    {"main", Value::Dictionary{{"tone", "amber"}, {"depth", 2}, {"fixed", "changed?"}}},
    {"shades", Value::Array{Value::Dictionary{{"tone", "a"}}, "plain", Value::Dictionary{{"tone", "b"}}}},
    {"notes", Value::Array{Value::Dictionary{{"n", 1}}}},
    {"loose", Value::Array{Value::Dictionary{{"n", 1}}, 2}},
};

TEST_F(SkinTest, ModelObjectsFillFromDictionariesAndBack) {
  auto p = ZObject::objectFromDictionary<ZPalette>(kPaletteDictionary);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->objectId(), "7") << "a number id as its text";
  EXPECT_EQ(p->title, "warm");
  ASSERT_NE(p->main, nullptr);
  EXPECT_EQ(p->main->tone, "amber");
  EXPECT_EQ(p->main->depth, 2.0);
  EXPECT_EQ(p->main->fixed, "kept") << "read-only properties are skipped";
  ASSERT_EQ(p->shades.size(), 3u);
  // Dictionaries among the shades became ZShade objects through "shades_class", in their original
  // positions around the plain text.
  EXPECT_EQ(p->shades[0].objectAs<ZShade>()->tone, "a");
  EXPECT_EQ(p->shades[1], Value("plain")) << "elements that are no dictionary are kept";
  EXPECT_EQ(p->notes, (Value::Array{Value::Dictionary{{"n", 1}}})) << "a dictionary element class keeps them";
  EXPECT_EQ(p->loose, (Value::Array{2})) << "no element class: dictionaries are left out";
  // Lists the class's own properties in order of registration; the inherited id is not among them.
  EXPECT_EQ(ZRuntimeUtility::propertyNames(ZPalette::objcClass()),
            (std::vector<std::string>{"title", "main", "shades", "notes", "loose"}));
  EXPECT_TRUE(ZRuntimeUtility::propertyNames(ZObject::objcClass()).empty());
  EXPECT_TRUE(ZRuntimeUtility::isPropertyReadOnly(ZShade::objcClass(), "fixed"));
  EXPECT_FALSE(ZRuntimeUtility::isPropertyReadOnly(ZShade::objcClass(), "tone"));
  // The class comes from the declared property: a model pointer gives its model class, a colour
  // role UIColor, and an optional double the boxed number class. An unknown name gives null.
  EXPECT_EQ(ZRuntimeUtility::propertyClassForPropertyName("main", ZPalette::objcClass()), ZShade::objcClass());
  EXPECT_EQ(ZRuntimeUtility::propertyClassForPropertyName("rq_line", ZColorSkin::objcClass()), UIColor_class());
  EXPECT_EQ(ZRuntimeUtility::propertyClassForPropertyName("depth", ZShade::objcClass()), objc_getClass("NSNumber"));
  EXPECT_EQ(ZRuntimeUtility::propertyClassForPropertyName("none", ZShade::objcClass()), nullptr);

  // Writing back is not a plain copy of the input: the id is now the text "7", the title sits
  // under "name", and "fixed" is written although it cannot be filled. Shades without a depth have
  // no such key.
  Value back(p->toDictionary());
  EXPECT_EQ(back["id"], Value("7"));
  EXPECT_EQ(back["name"], Value("warm"));
  EXPECT_EQ(back["main"], Value(Value::Dictionary{{"tone", "amber"}, {"depth", 2.0}, {"fixed", "kept"}}));
  EXPECT_EQ(back["shades"], Value(Value::Array{Value::Dictionary{{"tone", "a"}, {"fixed", "kept"}}, "plain",
                                               Value::Dictionary{{"tone", "b"}, {"fixed", "kept"}}}));
  EXPECT_EQ(back.objectForKey("title"), nullptr);

  auto data = NSKeyedArchiver::archivedDataWithRootObject(*p);
  // The archive gives a new object of the same class, so the content is compared through the
  // dictionaries and not by pointer.
  auto again = std::dynamic_pointer_cast<ZPalette>(NSKeyedUnarchiver::unarchiveObjectWithData(data));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->objectId(), "7");
  EXPECT_EQ(Value(again->toDictionary()), back);
  EXPECT_TRUE(again->isEqual(p));
  EXPECT_FALSE(std::make_shared<ZShade>()->isEqual(std::make_shared<ZShade>())) << "no ids: never equal";
  // The ten characters compared end just before the object's id, which differs from run to run.
  EXPECT_EQ(p->main->description().substr(0, 10), "#<ZShade: ");
  EXPECT_NE(p->main->description().find("   tone:amber\r\n"), std::string::npos);
}

TEST_F(SkinTest, Descriptions) {
  auto shade = ZObject::objectFromDictionary<ZShade>(Value::Dictionary{{"depth", 2}});
  // A pattern is needed because the id is an address. An unset value prints as (null), a whole
  // double without decimals as 2, and lines end in a carriage return and a line feed.
  EXPECT_TRUE(std::regex_match(shade->description(),
                               std::regex("#<ZShade: id = 0x[0-9a-f]+>\r\n   tone:\\(null\\)\r\n   depth:2\r\n"
                                          "   fixed:kept\r\n")))
      << shade->description();

  const std::string path = makeSkin(builtIn(), "Plain.bundle", {});
  ZSkin skin;
  skin.setPath(path);
  const std::string text = skin.description();
  // Searching backwards from position 0 can match at the very start alone, so this is a test for
  // the prefix.
  EXPECT_EQ(text.rfind("<ZSkin: >\r\ncolor:#<ZColorSkin: id = ", 0), 0u) << text;
  const size_t font = text.find("\r\nfont:#<ZFontSkin: id = ");
  // The search starts at the font's position, so the image is found only if it comes after the
  // font; this checks the order of the parts as well as their presence.
  const size_t image = text.find("\r\nimage:", font);
  EXPECT_NE(font, std::string::npos) << text;
  EXPECT_NE(image, std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
