// The catalogue's nine family tables, compiled in. Each builder makes its
// whole table and hands back the record under the key.
#include "app/render/catalogue/RQFaceBeautyTables.h"

#include "platform/graphics/CGGeometry.h"

namespace rqcatalogue {

namespace {

// The channels run from 0 to 255 in the tables below; member order matters because the rows fill
// them by position.
struct RGBA {
  int r, g, b, a;
};

// The array carries no labels, so position alone tells the channels apart: {252, 62, 95, 255}
// becomes red 252, green 62, blue 95, alpha 255.
Value colour(RGBA c) { return Value(NSArray{Value(c.r), Value(c.g), Value(c.b), Value(c.a)}); }
// Points are stored as text, so (550, 468) becomes "{550, 468}" and a reader has to parse it back.
Value point(double x, double y) { return Value(NSStringFromCGPoint(CGPointMake(x, y))); }

// The keys skip "D", so a key cannot be turned into a row number. Row order is also the order in
// which the helper's listings show the entries.
Table skinColor() {
  struct Row {
    const char *key, *icon, *file;
  };
  static const Row rows[] = {
      {"A", "skin_dc_ui.pnga", "skin_dc.pnga"},
      {"B", "skin_lc_ui.pnga", "skin_lc.pnga"},
      {"C", "skin_pink_ui.pnga", "skin_pink.pnga"},
      {"E", "skin_red2_ui.pnga", "skin_red2.pnga"},
  };
  Table t;
  for (const Row& r : rows) t.emplace_back(r.key, NSDictionary{{"icon", r.icon}, {"filename", r.file}});
  return t;
}

// The file names are derived from the key, so a new key needs image files that follow the same
// pattern.
Table shadowColor() {
  static const char* const keys[] = {"A", "B", "C", "D", "E"};
  Table t;
  for (const char* k : keys) {
    // Shifts a capital to its small letter: for "C", 'C' - 'A' + 'a' is 'c', giving
    // "shadow_c_ui.pnga" and "shadow_c.pnga". Only the first character counts, so this suits
    // one-letter keys from A to Z.
    std::string lower(1, static_cast<char>(k[0] - 'A' + 'a'));
    t.emplace_back(k, NSDictionary{{"name", k},
                                   {"icon", "shadow_" + lower + "_ui.pnga"},
                                   {"filename", "shadow_" + lower + ".pnga"},
                                   {"type", 1}});
  }
  return t;
}

// A shade is a colour rather than an image, so its record has an icon and "rgba" but no
// "filename". The keys run from "A" to "X" without "J", followed by "A-1" and "A-2".
Table lipGloss() {
  struct Row {
    const char *key, *icon;
    RGBA rgba;
    int type;
  };
  static const Row rows[] = {
      {"A", "lipcolor_a_ui.pnga", {252, 62, 95, 255}, 0},   {"B", "lipcolor_b_ui.pnga", {245, 124, 76, 255}, 0},
      {"C", "lipcolor_c_ui.pnga", {196, 0, 0, 255}, 0},     {"D", "lipcolor_d_ui.pnga", {255, 163, 189, 255}, 0},
      {"E", "lipcolor_e_ui.pnga", {255, 124, 140, 255}, 0}, {"F", "lipcolor_f_ui.pnga", {237, 118, 137, 255}, 0},
      {"G", "lipcolor_g_ui.pnga", {247, 87, 126, 255}, 0},  {"H", "lipcolor_h_ui.pnga", {252, 65, 97, 255}, 0},
      {"I", "lipcolor_i_ui.pnga", {218, 0, 90, 255}, 0},    {"K", "lipcolor_k_ui.pnga", {255, 112, 184, 255}, 0},
      {"L", "lipcolor_l_ui.pnga", {227, 125, 200, 255}, 0}, {"M", "lipcolor_m_ui.pnga", {227, 1, 161, 255}, 0},
      {"N", "lipcolor_n_ui.pnga", {140, 33, 101, 255}, 0},  {"O", "lipcolor_o_ui.pnga", {213, 139, 128, 255}, 0},
      {"P", "lipcolor_p_ui.pnga", {213, 85, 91, 255}, 0},   {"Q", "lipcolor_q_ui.pnga", {178, 87, 84, 255}, 0},
      {"R", "lipcolor_r_ui.pnga", {154, 58, 56, 255}, 0},   {"S", "lipcolor_s_ui.pnga", {255, 74, 41, 255}, 0},
      {"T", "lipcolor_t_ui.pnga", {241, 98, 40, 255}, 0},   {"U", "lipcolor_u_ui.pnga", {236, 36, 36, 255}, 0},
      {"V", "lipcolor_v_ui.pnga", {180, 0, 3, 255}, 0},     {"W", "lipcolor_w_ui.pnga", {168, 0, 38, 255}, 0},
      {"X", "lipcolor_x_ui.pnga", {130, 0, 12, 255}, 0},    {"A-1", "lipcolor_a1_ui.pnga", {224, 79, 96, 255}, 2},
      {"A-2", "lipcolor_a2_ui.pnga", {150, 78, 20, 255}, 1},
  };
  // Makes the nested record of a lip highlight, one image for the top and one for the bottom, each
  // with its own margin. catalogueFileNames reaches these two names through the "material" field.
  auto highlight = [](const char* top, const char* bottom) {
    return Value(NSDictionary{{"filenameT", top},
                              {"filenameB", bottom},
                              {"marginT", point(0, 0)},
                              {"marginB", point(430, 816)},
                              {"materialType", 0}});
  };
  Table t;
  for (const Row& r : rows) {
    NSDictionary d{{"icon", r.icon}, {"rgba", colour(r.rgba)}, {"type", r.type}};
    // The key is wrapped in std::string because == on two char pointers would compare addresses,
    // not text. Only "A-1" and "A-2" get a "material" field, so a reader must check that it is
    // there.
    if (std::string(r.key) == "A-1") d["material"] = highlight("lip_hl_f_xc_up.pnga", "lip_hl_f_xc_d.pnga");
    if (std::string(r.key) == "A-2") d["material"] = highlight("lip_hl_jusezhuti_up.pnga", "lip_hl_jusezhuti_d.pnga");
    t.emplace_back(r.key, std::move(d));
  }
  return t;
}

// A key joins a mask letter and a number: "C-1", "C-2" and "C-3" share one mask image and differ
// in colour, and "name" holds the part before the dash. These records have no "icon".
Table blusher() {
  struct Row {
    const char *key, *name, *colorName;
    RGBA color;
    const char* file;
    // Kept apart from color because the two can differ: in "I-1" color is 252, 215, 198 while rgba
    // is 253, 135, 158. In the other rows they are equal.
    RGBA rgba;
    int type;
  };
  // Declared ahead of rows, which copies these colours when it is first initialised.
  static const RGBA pink{245, 81, 151, 255}, orange{255, 78, 0, 255}, red{253, 77, 77, 255};
  static const Row rows[] = {
      {"C-1", "C", "@245, @81, @151, @255", pink, "blush_mask_fang.pnga", pink, 0},
      {"C-2", "C", "@255, @78, @0, @255", orange, "blush_mask_fang.pnga", orange, 0},
      {"C-3", "C", "@253, @77, @77, @255", red, "blush_mask_fang.pnga", red, 0},
      {"H-1", "H", "@245, @81, @151, @255", pink, "blush_mask_tuoyuan.pnga", pink, 0},
      {"H-2", "H", "@255, @78, @0, @255", orange, "blush_mask_tuoyuan.pnga", orange, 0},
      {"H-3", "H", "@253, @77, @77, @255", red, "blush_mask_tuoyuan.pnga", red, 0},
      {"J-1", "J", "@245, @81, @151, @255", pink, "blush_mask_yuan.pnga", pink, 0},
      {"J-2", "J", "@255, @78, @0, @255", orange, "blush_mask_yuan.pnga", orange, 0},
      {"J-3", "J", "@253, @77, @77, @255", red, "blush_mask_yuan.pnga", red, 0},
      {"F-1", "F", "@245, @81, @151, @255", pink, "blush_mask_saishang.pnga", pink, 0},
      {"G-1", "G", "@245, @81, @151, @255", pink, "blush_mask_suzui.pnga", pink, 0},
      // The label says 205 where the colour says 225; kept as shipped.
      {"H-4", "H", "@229, @72, @205, @255", {229, 72, 225, 255}, "blush_mask_danpinfen.pnga", {229, 72, 225, 255}, 0},
      {"I-1", "I", "@252, @215, @198, @255", {252, 215, 198, 255}, "blush_mask_jusezhuti.pnga", {253, 135, 158, 255}, 2},
  };
  Table t;
  for (const Row& r : rows)
    t.emplace_back(r.key, NSDictionary{{"name", r.name},
                                       {"colorName", r.colorName},
                                       {"color", colour(r.color)},
                                       {"filename", r.file},
                                       {"rgba", colour(r.rgba)},
                                       {"type", r.type}});
  return t;
}

// The nine records share one mask image and one anchor point; only the icon, colour and type vary,
// so a change to the mask file affects every eyebrow.
Table eyebrow() {
  struct Row {
    const char* key;
    RGBA rgba;
    int type;
  };
  static const Row rows[] = {
      {"A", {188, 169, 163, 255}, 2}, {"B", {211, 148, 110, 255}, 1}, {"C", {145, 138, 136, 255}, 2},
      {"D", {131, 99, 85, 255}, 1},   {"E", {190, 190, 190, 255}, 1}, {"F", {49, 49, 49, 255}, 1},
      {"G", {196, 175, 125, 255}, 1}, {"H", {212, 212, 212, 255}, 2}, {"I", {191, 150, 140, 255}, 2},
  };
  Table t;
  for (const Row& r : rows) {
    // The same letter shift as in shadowColor, used here for the icon alone: "F" gives
    // "eyebrow_f_ui.pnga".
    std::string lower(1, static_cast<char>(r.key[0] - 'A' + 'a'));
    t.emplace_back(r.key, NSDictionary{{"icon", "eyebrow_" + lower + "_ui.pnga"},
                                       {"rgba", colour(r.rgba)},
                                       {"type", r.type},
                                       {"filename", "eyebrow_mask.pnga"},
                                       {"point", point(550, 468)}});
  }
  return t;
}

// Eyeliner, eyelash and eye shadow share one layout: a right and a left image
// anchored on the template's two eyes.
struct EyeRow {
  // These pointers are borrowed, so the text behind them must live at least until eyePair has
  // returned. eyelash and eyeShadow point them at strings local to one loop pass.
  const char *key, *icon, *right, *left;
  // One value serves both eyes: eyePair writes it as "typeR" and as "typeL".
  int type;
};
// The row's key does not go into the record; the caller pairs the two in its table. Both anchor
// points are fixed here, so moving one shifts eyeliner, eyelash and eye shadow together.
NSDictionary eyePair(const EyeRow& r) {
  return NSDictionary{{"icon", r.icon},     {"filenameR", r.right},       {"filenameL", r.left},
                      {"typeR", r.type},    {"typeL", r.type},            {"pointR", point(551, 539)},
                      {"pointL", point(274, 538)}};
}

// The keys mix the numbers "1" to "10" with the letters "A" to "G". "G" reuses the icon of "F" but
// has images of its own, and it is the only row whose type is not 0.
Table eyeliner() {
  static const EyeRow rows[] = {
      {"1", "line_01_ui.pnga", "line_01_r.pnga", "line_01_l.pnga", 0},
      {"2", "line_02_ui.pnga", "line_02_r.pnga", "line_02_l.pnga", 0},
      {"3", "line_03_ui.pnga", "line_03_r.pnga", "line_03_l.pnga", 0},
      {"4", "line_04_ui.pnga", "line_04_r.pnga", "line_04_l.pnga", 0},
      {"5", "line_05_ui.pnga", "line_05_r.pnga", "line_05_l.pnga", 0},
      {"6", "line_06_ui.pnga", "line_06_r.pnga", "line_06_l.pnga", 0},
      {"7", "line_07_ui.pnga", "line_07_r.pnga", "line_07_l.pnga", 0},
      {"8", "line_08_ui.pnga", "line_08_r.pnga", "line_08_l.pnga", 0},
      {"9", "line_09_ui.pnga", "line_09_r.pnga", "line_09_l.pnga", 0},
      {"10", "line_10_ui.pnga", "line_10_r.pnga", "line_10_l.pnga", 0},
      {"A", "line_cat_ui.pnga", "line_cat_r.pnga", "line_cat_l.pnga", 0},
      {"B", "line_close_ui.pnga", "line_close_r.pnga", "line_close_l.pnga", 0},
      {"C", "line_deer_ui.pnga", "line_deer_r.pnga", "line_deer_l.pnga", 0},
      {"D", "line_far_ui.pnga", "line_far_r.pnga", "line_far_l.pnga", 0},
      {"E", "line_long_ui.pnga", "line_long_r.pnga", "line_long_l.pnga", 0},
      {"F", "line_puppy_ui.pnga", "line_puppy_r.pnga", "line_puppy_l.pnga", 0},
      {"G", "line_puppy_ui.pnga", "line_jusezhuti_r.pnga", "line_jusezhuti_l.pnga", 2},
  };
  Table t;
  for (const EyeRow& r : rows) t.emplace_back(r.key, eyePair(r));
  return t;
}

// Generates "A" to "Q" from a running number, then adds "R" by hand, because its images break the
// naming pattern. "R" borrows the icon of number 17 and has type 2 where the others have 0.
Table eyelash() {
  Table t;
  for (int i = 1; i <= 17; ++i) {
    // Two digits with a leading zero and the closing null: 7 gives "07" and 17 gives "17". The
    // buffer has no room for a third digit, so the pattern holds up to 99.
    char n[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
    const std::string base = std::string("eyelash_0710_") + n;
    const std::string icon = base + "_ui.pnga", right = base + "_r.pnga", left = base + "_l.pnga";
    // 1 gives "A" and 17 gives "Q", so a longer loop would run into the hand-made "R" below.
    const std::string key(1, static_cast<char>('A' + i - 1));
    t.emplace_back(key, eyePair({key.c_str(), icon.c_str(), right.c_str(), left.c_str(), 0}));
  }
  t.emplace_back("R", eyePair({"R", "eyelash_0710_17_ui.pnga", "eyelash_jusezhuti_r.pnga",
                               "eyelash_jusezhuti_l.pnga", 2}));
  return t;
}

Table eyeShadow() {
  // One type per entry, read at i - 1: "8" takes types[7], which is 0, and "20" takes types[19],
  // which is 5. The length must keep up with the loop's limit, or the read goes past the end.
  static const int types[21] = {2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 2, 5, 0};
  Table t;
  for (int i = 1; i <= 21; ++i) {
    char n[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
    // The key has no leading zero although the file names do: entry 5 has the key "5" and the
    // image "yanying_05_r.pnga".
    const std::string key = std::to_string(i);
    const std::string base = std::string("yanying_") + n;
    // "21" reuses the icon of "20" and has images of its own theme.
    const std::string icon = i == 21 ? "yanying_20_ui.pnga" : base + "_ui.pnga";
    const std::string right = i == 21 ? "yanying_jusezhuti_r.pnga" : base + "_r.pnga";
    const std::string left = i == 21 ? "yanying_jusezhuti_l.pnga" : base + "_l.pnga";
    NSDictionary d = eyePair({key.c_str(), icon.c_str(), right.c_str(), left.c_str(), types[i - 1]});
    // eyePair leaves the name out, so it is added here; eyeliner and eyelash records stay without
    // one.
    d["name"] = key;
    t.emplace_back(key, std::move(d));
  }
  return t;
}

// Joins two groups in one table: lenses "A" to "F", written out by hand, and "1" to "18",
// generated. Each record has only "filenameR" and "typeR", with no left-hand fields, unlike the
// records from eyePair.
Table pupil() {
  struct Row {
    const char *key, *icon, *file;
    int type;
  };
  // These rows carry type 3, or 4 for "A", while the numbered entries below all have type 0.
  static const Row lenses[] = {
      {"A", "brown_h_ui.pnga", "brown_h.pnga", 4},   {"B", "dblue_g_ui.pnga", "dblue_g.pnga", 3},
      {"C", "gray_g_ui.pnga", "gray_g.pnga", 3},     {"D", "green_g_ui.pnga", "green_g.pnga", 3},
      {"E", "lbrown_g_ui.pnga", "lbrown_g.pnga", 3}, {"F", "purple_g_ui.pnga", "purple_g.pnga", 3},
  };
  Table t;
  for (const Row& r : lenses)
    t.emplace_back(r.key, NSDictionary{{"name", r.key},
                                       {"icon", r.icon},
                                       {"filenameR", r.file},
                                       {"typeR", r.type},
                                       {"margin", point(0, 0)}});
  for (int i = 1; i <= 18; ++i) {
    char n[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
    const std::string key = std::to_string(i);
    // "17" and "18" reuse the icon of "16"; only "17" has a margin.
    const std::string icon = std::string("eyepup_") + (i > 16 ? "16" : n) + "_ui.pnga";
    t.emplace_back(key, NSDictionary{{"name", key},
                                     {"icon", icon},
                                     {"filenameR", std::string("eyepup_") + n + ".pnga"},
                                     {"typeR", 0},
                                     {"margin", i == 17 ? point(12, 12) : point(0, 0)}});
  }
  return t;
}

}  // namespace

// Despite their names, these wrappers take no key: each returns its family's whole table, and the
// caller picks the record. They give builderForType functions to point at while the builders stay
// local to this file.
Table p_skinColorDataWithSubFeatureKey() { return skinColor(); }
Table p_lipGlossDataWithSubFeatureKey() { return lipGloss(); }
Table p_blusherDataWithSubFeatureKey() { return blusher(); }
Table p_shadownColorDataWithSubFeatureKey() { return shadowColor(); }
Table p_eyebrowDataWithSubFeatureKey() { return eyebrow(); }
Table p_eyelashDataWithSubFeatureKey() { return eyelash(); }
Table p_eyelinerDataWithSubFeatureKey() { return eyeliner(); }
Table p_eyeShadowDataWithSubFeatureKey() { return eyeShadow(); }
Table p_pupilDataWithSubFeatureKey() { return pupil(); }

// Takes a family number and returns a pointer to a function that has no arguments and returns a
// Table. No table is built until the caller calls that pointer, so choosing a family costs next to
// nothing.
Table (*builderForType(int64_t type))() {
  switch (type) {
    case 3: return p_skinColorDataWithSubFeatureKey;
    case 20: return p_lipGlossDataWithSubFeatureKey;
    case 21: return p_blusherDataWithSubFeatureKey;
    case 22: return p_shadownColorDataWithSubFeatureKey;
    case 23: return p_eyebrowDataWithSubFeatureKey;
    case 24: return p_eyelashDataWithSubFeatureKey;
    case 25: return p_eyelinerDataWithSubFeatureKey;
    case 26: return p_eyeShadowDataWithSubFeatureKey;
    case 27: return p_pupilDataWithSubFeatureKey;
    // An unknown family gives null, which faceBeautyResourceDataWithType checks and turns into
    // nullopt.
    default: return nullptr;
  }
}

// Must match the cases above. The helper's listings call each builder without a null check, so a
// number with no case would call a null pointer; a family left out here could still be looked up
// but would be absent from both lists.
const int64_t kFamilies[9] = {3, 20, 21, 22, 23, 24, 25, 26, 27};

}  // namespace rqcatalogue
