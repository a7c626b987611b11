// The engine facade, the renderer's module gates and lists, and the
// pipelines' frame.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "editsdk/makeuplab/MakeUpPipelineParts.h"
#include "editsdk/makeuplab/MakeUpPreProcessor.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"
#include "editsdk/makeuplab/ZipWrapper.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;
using Faces = std::vector<std::vector<cv::Point_<float>>>;

namespace {

// Creates the folder on each call, which does nothing when it already exists, so any helper or
// test can write below the returned path without a setup step.
std::string outDir() {
  const std::string d = kalmora::gltest::outputPath("makeup_engine");
  std::filesystem::create_directories(d);
  return d;
}

// An archive written with minizip's writer: entries in the given order.
std::string writeArchive(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
  const std::string path = outDir() + "/" + name;
  zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [entry, content] : entries) {
    // The writer takes entry names as given: a folder prefix stays part of the name, and the same
    // name may be added twice. The folder.zip and twice.zip cases depend on that.
    zipOpenNewFileInZip(z, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    // Empty content skips the write but still opens and closes the entry, so the archive lists a
    // zero-length entry rather than lacking one.
    if (!content.empty()) zipWriteInFileInZip(z, content.data(), static_cast<unsigned>(content.size()));
    zipCloseFileInZip(z);
  }
  // Closing writes the central directory at the end of the file. A reader starts from there, so
  // the path is of use only after this call.
  zipClose(z, nullptr);
  return path;
}

// Everything but the strength keeps its constructed value. A test that needs another field, such
// as perform_style, has to fill in its own param.
MakeUpActionParam strength(float s) {
  MakeUpActionParam p;
  p.strength = s;
  return p;
}

// Helpers for the tests that need a GL context. The fixture holds no engine: each test makes its
// own, so strengths, materials and faces do not carry over from one test to the next.
class EngineTest : public kalmora::gltest::GLTest {
 protected:
  // Applies strengths in ascending action number, since a map is sorted, whatever order the caller
  // wrote. Actions missing from the map keep the strength they had, so switching one off takes an
  // explicit 0.
  void set(QuvanaMakeUpAPI& api, std::map<int, float> strengths) {
    for (auto [type, s] : strengths) {
      MakeUpActionParam p = strength(s);
      api.SetActionParam(static_cast<MakeUpActionType>(type), &p);
    }
  }
  // The GL's largest texture side.
  static GLint maxTextureSize() {
    // Starts at 0 because a failed query writes nothing. The callers assert a value above 0 before
    // they compute sizes from it.
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    return most;
  }
  // The caller owns the result and should hold it for as long as its GL name is in use, because
  // the engine calls are handed only that name.
  std::unique_ptr<GLTexture> texture(const RGBAImage& image) {
    auto t = std::make_unique<GLTexture>();
    mt::upload(*t, image);
    return t;
  }
};

// Each archive is written, opened and read into three slots that depend on the entry's name and
// not on its position: a.json goes to slot 0, b.bin to 1 and c.bin to 2. In order.zip b.bin comes
// first and still lands in slot 1.
TEST(ZipWrapper, ReadsTheThreeKnownEntries) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
    bool read;
    // A null slot stands both for an entry that was not found and for one without bytes:
    // "model/a.json" does not match a.json, and the b.bin of empty-b.zip is present but empty.
    // When a name occurs twice, the later entry wins.
    std::vector<std::string> slots;  // contents of slots 0..2, "" = null
  } cases[] = {
      {"order.zip", {{"b.bin", "BB"}, {"a.json", "{}"}, {"c.bin", "CCC"}}, true, {"{}", "BB", "CCC"}},
      {"folder.zip", {{"model/a.json", "{}"}, {"b.bin", "B"}, {"c.bin", "C"}}, true, {"", "B", "C"}},
      {"extra.zip", {{"a.json", "A"}, {"readme.txt", "hello"}, {"b.bin", "B"}, {"c.bin", "C"}}, true, {"A", "B", "C"}},
      {"empty-b.zip", {{"a.json", "A"}, {"b.bin", ""}, {"c.bin", "C"}}, true, {"A", "", "C"}},
      {"twice.zip", {{"a.json", "first"}, {"a.json", "second"}, {"b.bin", "B"}, {"c.bin", "C"}}, true,
       {"second", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeArchive(c.name, c.entries);
    ZipWrapper zip;
    // A capture has to be ended before the next one starts, as gtest allows one stdout capturer at
    // a time. That is why each capture in these tests is paired with a GetCaptured call even where
    // the text is dropped.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(zip.UnzipOpenFile(path.c_str()));
    // The count covers every entry in the archive, not just the known ones: extra.zip reports 4
    // because of readme.txt, and twice.zip reports 4 as well.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::to_string(c.entries.size()) + " entries in the zip file\n");
    std::vector<cv::Mat*> slots;
    // The read answers true even when a slot stays null, so a caller has to test each slot.
    // Initialize is stricter: the same contents as empty-b.zip are refused there as a model.
    EXPECT_EQ(zip.UnzipFileTo(false, slots), c.read);
    ASSERT_EQ(slots.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      if (c.slots[i].empty()) {
        EXPECT_EQ(slots[i], nullptr) << i;
      } else {
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_EQ(slots[i]->type(), CV_8UC1);
        EXPECT_EQ(slots[i]->cols, 1);
        // The matrix is one column of bytes, so total() is the entry's length: "CCC" arrives as 3
        // rows by 1 column.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(slots[i]->data), slots[i]->total()), c.slots[i]);
      }
      // The slots belong to the caller, who has to delete them. Deleting a null slot does nothing.
      delete slots[i];
    }
    EXPECT_TRUE(zip.UnzipCloseFile());
  }
  // Something that is not an archive does not open, and says nothing.
  const std::string text = outDir() + "/not-a-zip.zip";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // open below.
  std::ofstream(text) << "this is plain text, not an archive";
  ZipWrapper zip;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(zip.UnzipOpenFile(text.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The failed open left no archive behind, so reading an entry by name answers false too.
  EXPECT_FALSE(zip.UnzipFileTo("x", false));
  // Destroyed with an archive still open: it is closed then.
  ZipWrapper open;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(open.UnzipOpenFile(writeArchive("left-open.zip", {{"a.json", "A"}}).c_str()));
  // Ends the capture and drops the entry-count line. The wrapper itself goes out of scope right
  // after, with no UnzipCloseFile call.
  testing::internal::GetCapturedStdout();
}

// Nothing is claimed about which damaged input opens or reads, because that depends on the byte
// hit. What is checked for each input that opens is the shape of the result: three slots, each
// null or a byte matrix.
TEST(ZipWrapper, DamagedArchivesFailOrReadWithoutHarm) {
  // Every truncation of a good archive and every byte of it inverted: each
  // either fails to open, fails to read, or reads byte matrices.
  const std::string good = writeArchive("good.zip", {{"a.json", "{\"k\": 1}"}, {"b.bin", "BBBB"}, {"c.bin", "CC"}});
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Guards against a good archive that was not written or read back, which would leave the loops
  // below with next to nothing to damage. The headers of three entries alone take more than 100
  // bytes.
  ASSERT_GT(bytes.size(), 100u);
  const std::string path = outDir() + "/damaged.zip";
  int opened = 0, read = 0;
  auto tryArchive = [&](const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ZipWrapper zip;
    testing::internal::CaptureStdout();
    if (zip.UnzipOpenFile(path.c_str())) {
      ++opened;
      std::vector<cv::Mat*> slots;
      if (zip.UnzipFileTo(false, slots)) ++read;
      // Holds whether or not the read succeeded: the list has its three slots after a failure too,
      // so the loop below can free whatever was filled before the damage was met.
      EXPECT_EQ(slots.size(), 3u);
      for (cv::Mat* m : slots) {
        if (m) {
          EXPECT_EQ(m->type(), CV_8UC1);
        }
        delete m;
      }
    }
    testing::internal::GetCapturedStdout();
  };
  // Runs from the empty file up to one byte short of the whole, so the intact archive is not among
  // the truncations.
  for (size_t n = 0; n < bytes.size(); ++n) tryArchive(bytes.substr(0, n));
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string flipped = bytes;
    // Inverts all eight bits of one byte, for example 'P', 0x50, becomes 0xAF. The operator works
    // on an int, hence the cast back to char.
    flipped[i] = static_cast<char>(~flipped[i]);
    tryArchive(flipped);
  }
  // Most inverted bytes leave the directory readable; the reads still end.
  EXPECT_GT(opened, 0);
  // Without these two counts the test would also pass if every damaged archive were turned away at
  // the open and the reading code never ran.
  EXPECT_GT(read, 0);
}

TEST(MakeUpTypes, ConstructedValues) {
  MakeUpActionParam p;
  p.strength = 5;
  p.color[2] = 9;
  p.lighting_pos[0] = 1;
  p.Clear();
  const MakeUpActionParam fresh;
  // The byte comparison can reveal a field that Clear forgets only if the field was changed first,
  // as strength, color[2] and lighting_pos[0] are above. When a field is added to the struct,
  // change it there too.
  EXPECT_EQ(std::memcmp(&p, &fresh, sizeof p), 0);
  // One default is not zero, so Clear cannot be replaced by filling the struct with zeros.
  EXPECT_EQ(fresh.lighting_pos[2], 120);
  EXPECT_EQ(fresh.strength, 0);
  _MaterialUnits units;
  for (auto& type : units.materials)
    for (auto& u : type) {
      EXPECT_EQ(u.texture.getValue(), MU_GL_INVALID_VALUE);
      EXPECT_EQ(u.left_top, cv::Point_<float>(-1, -1));
    }
  _ActionModulePair pair;
  EXPECT_FALSE(pair.is_first || pair.is_last);
  EXPECT_TRUE(pair.params.empty());
  _MakeUpAction action;
  EXPECT_EQ(action.param, nullptr);
  EXPECT_EQ(action.asset_unit3.texture, nullptr);
  EXPECT_EQ(action.asset_unit2.left_top, cv::Point_<float>(-1, -1));
}

// A second Initialize is refused and leaves the first renderer in place, so pointers taken from
// GetRender stay good. The table then shows that a model which cannot be loaded makes Initialize
// answer false without making the engine unusable.
TEST_F(EngineTest, InitializeOnceWithOrWithoutAModel) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  MakeUpRender* first = api.GetRender();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(api.Initialize(nullptr, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "QVMakeUpLab::Initialize - Initialize - error happens\n");
  EXPECT_EQ(api.GetRender(), first);

  struct Case {
    std::string path;
    // A model is accepted when all three entries are there and have content, in any order. A
    // missing entry, an empty one, a file that is not an archive and a path that does not exist
    // are each refused.
    bool ok;
  } cases[] = {
      {writeArchive("model.zip", {{"b.bin", "BB"}, {"a.json", "{}"}, {"c.bin", "CCC"}}), true},
      {writeArchive("two.zip", {{"a.json", "{}"}, {"b.bin", "BB"}}), false},
      {writeArchive("empty-b-model.zip", {{"a.json", "A"}, {"b.bin", ""}, {"c.bin", "C"}}), false},
      {outDir() + "/not-a-zip.zip", false},
      {outDir() + "/missing.zip", false},
  };
  // The table above holds only paths, so this file has to be written before the loop hands its
  // path to an engine. Nothing here creates missing.zip.
  std::ofstream(outDir() + "/not-a-zip.zip") << "plain text";
  // A truncated archive: the first half of a good one.
  {
    std::ifstream in(cases[0].path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half an archive has lost the directory record at its end, which is where a reader begins.
    std::ofstream(outDir() + "/truncated.zip", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({outDir() + "/truncated.zip", false});
  for (const Case& c : all) {
    SCOPED_TRACE(c.path);
    QuvanaMakeUpAPI engine;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(engine.Initialize(c.path.c_str(), nullptr), c.ok);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Checks both directions: the failure line must appear when the model is refused and must be
    // absent when it is accepted.
    EXPECT_EQ(err.find("QVMakeUpLab::Initialize - Initialize - unzip makeup model failed") != std::string::npos, !c.ok);
    // A failed model leaves a working engine.
    auto in = texture(RGBAImage::noise(16, 16, 3));
    GLTexture out;
    out.setSize(16, 16);
    set(engine, {{ACTION_BASIC_CONTRAST, 40}});
    EXPECT_TRUE(engine.RunRealTimeMakeUp(in->getValue(), out.getValue(), 16, 16, false));
    EXPECT_NE(mt::readBack(out).pixels, RGBAImage(16, 16).pixels);
  }
}

// With no renderer yet, each call answers with the failure value of its type: false, a null
// pointer or an empty list. The names 1 and 2 are not real textures, so the refusal has to come
// before any drawing.
TEST_F(EngineTest, CallsBeforeInitializeAnswerAnError) {
  QuvanaMakeUpAPI api;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(api.RunRealTimeMakeUp(1, 2, 4, 4, false));
  EXPECT_EQ(api.GetTextureMemory(1, 4, 4), nullptr);
  EXPECT_TRUE(api.GetWarpedFeatures().empty());
  MakeUpActionParam p;
  api.SetActionParam(ACTION_BASIC_CONTRAST, &p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("QVMakeUpLab::RunRealTimeMakeUp - RunRealTimeMakeUp - m_pMURender != nullptr\n"),
            std::string::npos);
  EXPECT_NE(err.find("QVMakeUpLab::SetActionParam - SetActionParam - m_pMURender != nullptr\n"), std::string::npos);
}

// Compares the planned module list for given strengths, without drawing. A module has its own
// gate: some strengths count when negative, some only above a small threshold, and some actions
// only ride along with another.
TEST_F(EngineTest, ModuleGates) {
  // The first number is the module, the rest are its actions: module 0 with actions 0 to 5. The
  // whole row is expected even when one of the actions is set, as with lightness at 0.001.
  const std::vector<int> colour{0, 0, 1, 2, 3, 4, 5};
  // Module 1 with actions 6 to 17, expected whole for a single action at either end, for a
  // strength of 0.5 and for a negative one.
  const std::vector<int> warp{1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
  struct Case {
    const char* name;
    std::map<int, float> strengths;
    bool realTime, faces;
    // Order matters. In real time colour comes first and the warp last, and blush and shadow share
    // one step, {9, 30, 31}, even with 30 alone. The still road lists them as separate steps, 31
    // before 30, and only those that are on. In the last case actions 33 and 34 are set but get no
    // step, as Initialize was given no face model.
    std::vector<std::vector<int>> plan;  // module id, then its actions
  } cases[] = {
      {"sharpen below zero runs nothing", {{5, -10}}, true, true, {}},
      {"skin colour below zero runs nothing", {{0, -5}}, true, true, {}},
      {"saturation below zero runs colour", {{1, -10}}, true, true, {colour}},
      {"lightness", {{3, 0.001f}}, true, false, {colour}},
      {"highlight alone", {{28, 50}}, true, true, {}},
      {"lips without highlight", {{26, 50}, {28, 0.005f}}, true, true, {{7, 26}}},
      {"lips with highlight", {{26, 50}, {28, 30}}, true, true, {{7, 26, 28}}},
      {"blush in real time", {{30, 40}}, true, true, {{9, 30, 31}}},
      {"blush in the still road", {{30, 40}}, false, true, {{9, 30}}},
      {"blush and shadow in real time", {{30, 40}, {31, 20}}, true, true, {{9, 30, 31}}},
      {"blush and shadow still", {{30, 40}, {31, 20}}, false, true, {{9, 31}, {9, 30}}},
      {"eye shadow without faces", {{24, 80}, {1, 5}}, true, false, {colour}},
      {"a tiny warp still counts", {{7, 0.5f}}, true, true, {warp}},
      {"the last warp action alone", {{17, 5}}, true, true, {warp}},
      {"negative warp", {{11, -20}}, true, true, {warp}},
      {"defects at 0.01 stay off", {{18, 0.01f}, {21, 0.02f}}, true, true, {{2, 18, 19, 20, 21}}},
      {"real-time order", {{29, 1}, {27, 1}, {26, 1}, {25, 1}, {22, 1}, {23, 1}, {24, 1}, {31, 1}, {18, 1}, {3, 1},
                           {6, 1}},
       true, true,
       {colour, {2, 18, 19, 20, 21}, {9, 30, 31}, {3, 24}, {4, 23}, {5, 22}, {6, 25}, {7, 26}, {8, 27}, {10, 29},
        warp}},
      {"still order without a face model", {{32, 1}, {33, 1}, {34, 1}, {30, 1}, {24, 1}}, false, true,
       {{12, 32}, {9, 30}, {3, 24}}},
  };
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  // The faces flag of PlanModules has an effect only once the engine holds a face, so this has to
  // come before the cases.
  Faces faces{templateFace()};
  api.SetFeatures(faces);
  for (const Case& c : cases) {
    // One engine serves all cases, and set leaves unnamed actions alone, so every strength goes
    // back to 0 before the case applies its own.
    for (int n = 0; n < MAKEUP_ACTION_COUNT; ++n) set(api, {{n, 0}});
    set(api, c.strengths);
    EXPECT_EQ(api.GetRender()->PlanModules(c.realTime, c.faces), c.plan) << c.name;
  }
}

// With nothing to do, both roads still answer true and copy the input to the output, as a caller
// will show the output in any case.
TEST_F(EngineTest, EmptyListsCopyAndSaySo) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  const RGBAImage image = RGBAImage::noise(24, 20, 4);
  auto in = texture(image);
  GLTexture out;
  out.setSize(24, 20);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), 24, 20, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The real-time road reports an empty list on standard output and leaves standard error quiet.
  // The still road below does the reverse, so the two checks cannot be merged.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "QVMakeUpLab::RunRealTimePart - RunRealTimePart - action list is empty\n");
  EXPECT_EQ(mt::readBack(out).pixels, image.pixels);

  GLTexture still;
  still.setSize(24, 20);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(api.RunStaticMakeUp(in->getValue(), still.getValue(), 24, 20, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "QVMakeUpLab::RunStaticPart - RunStaticPart - action list is empty\n");
  EXPECT_EQ(mt::readBack(still).pixels, image.pixels);
  // The run leaves face culling off and the front face clockwise, which is not GL's initial
  // setting of counter-clockwise. A host that culls has to set its own values again afterwards.
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CW);
}

TEST_F(EngineTest, AFailedStepIsCopiedAndTheNextContinues) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  Faces faces{templateFace(0.1f)};
  api.SetFeatures(faces);
  const RGBAImage image = photo(128, 128);
  // Stops here if the photo could not be loaded, since an empty picture would make the comparison
  // below pointless.
  ASSERT_GT(image.width, 0);
  auto in = texture(image);
  GLTexture out;
  out.setSize(128, 128);
  // Colour, then blush (which has no region mask here), then a warp of 0.5
  // that the warper skips.
  set(api, {{ACTION_BASIC_CONTRAST, 50}, {ACTION_FACE_BLUSH, 60}, {ACTION_WARP_THIN_FACE, 0.5f}});
  testing::internal::CaptureStderr();
  // The run answers true though two of its three steps fail: a failed step is reported on standard
  // error and its input is carried on to the next, so the return value does not tell whether every
  // effect was drawn.
  EXPECT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), 128, 128, true));
  // The number after "action:" is a module: 9 holds blush and shadow, 1 the warp. A warp of 0.5 is
  // enough for the plan to list module 1, so its step runs, draws nothing and is reported like any
  // other failure.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::RunDefectMask - RunDefectMask - "
            "m_pMaterials->materials[MATERIAL_DEFECT_REGION_MASK][0].texture.getWidth() > 0\n"
            "QVMakeUpLab::Runpipeline - RunPipeline - error, action:9 run error\n"
            "QVMakeUpLab::Runpipeline - RunPipeline - error, action:1 run error\n");
  // What came out is the colour pass alone.
  mt::ProgramInputs pin;
  const FImage f = FImage::fromRGBA(image);
  // Both units point to the same image, and pin keeps only the address, so f has to outlive the
  // reference pass.
  pin.unit[0] = &f;
  pin.unit[1] = &f;
  // The 50 is the contrast strength set above. The last two values of params1 are the width and
  // height of the target.
  pin.params = {0, 50, 0, 0};
  pin.params1 = {0, 0, 128, 128};
  const FImage ref = mt::fullScreenPass(128, 128, [&](glm::vec2 uv) { return mt::referenceFragment(14, pin, uv, uv); });
  // A difference of 2 is allowed because the reference is computed on the CPU, and its rounding
  // need not match the GL's to the last step.
  EXPECT_TRUE(mt::nearImage(mt::readBack(out), ref.toRGBA(), 2));
  // The work textures are gone after a real-time render.
  auto* part = api.GetRender()->GetRealTimePart();
  EXPECT_EQ(part->SourceTexture()->getValue(), MU_GL_INVALID_VALUE);
  EXPECT_EQ(part->TargetTexture()->getValue(), MU_GL_INVALID_VALUE);
}

TEST_F(EngineTest, AProgramThatDidNotBuildFailsItsStep) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  ShaderEntity* colour = api.GetRender()->GetRender()->GetFilter()->GetShader(MAKEUP_SHADER_COLOR_ADJUST);
  // The program is deleted while its name is still known; overwriting the field first would lose
  // the name.
  glDeleteProgram(colour->program);
  colour->program = MU_GL_INVALID_VALUE;  // as a program that failed to compile
  const RGBAImage image = RGBAImage::noise(20, 16, 9);
  auto in = texture(image);
  GLTexture out;
  out.setSize(20, 16);
  set(api, {{ACTION_BASIC_SATURATION, 40}});
  testing::internal::CaptureStderr();
  EXPECT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), 20, 16, false));
  // The only step fails, yet the run answers true and the output is the unchanged input. The 0 is
  // the colour module's number, not that of the saturation action.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "QVMakeUpLab::Runpipeline - RunPipeline - error, action:0 run error\n");
  EXPECT_EQ(mt::readBack(out).pixels, image.pixels);
}

TEST_F(EngineTest, ClosedMouthTeethPassThrough) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  std::vector<cv::Point_<float>> closed = templateFace(0.1f);
  for (int l : {97, 98, 99, 101, 102, 103}) closed[l].y = (closed[98].y + closed[102].y) / 2;
  Faces faces{closed};
  api.SetFeatures(faces);
  const RGBAImage image = RGBAImage::noise(128, 160, 5);
  auto in = texture(image);
  GLTexture out;
  out.setSize(128, 160);
  const GLuint inName = in->getValue(), outName = out.getValue();
  set(api, {{ACTION_MOUTH_TOOTH_WHITEN, 50}});
  testing::internal::CaptureStderr();
  // A closed mouth is not an error: the step has no teeth to paint, so it succeeds, writes nothing
  // to standard error and passes the picture on.
  EXPECT_TRUE(api.RunStaticMakeUp(inName, outName, 128, 160, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(mt::readBack(out).pixels, image.pixels);
  EXPECT_EQ(mt::readBack(*in).pixels, image.pixels);
  // No work texture keeps a caller's name.
  auto* part = api.GetRender()->GetStaticPart();
  // The engine releases and redraws its work textures. If one still carried a caller's name, a
  // later render could draw over or delete a picture the engine does not own.
  for (GLTexture* t : {part->SourceTexture(), part->TargetTexture()}) {
    EXPECT_NE(t->getValue(), inName);
    EXPECT_NE(t->getValue(), outName);
  }
  // An open mouth takes the painter, which has no table here: one
  // condition line, and the image passes through.
  Faces open{templateFace(0.1f)};
  api.SetFeatures(open);
  testing::internal::CaptureStderr();
  api.RunStaticMakeUp(inName, outName, 128, 160, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::ToothWhiten - ToothWhiten - "
            "m_pMaterials->materials[MATERIAL_MOUTH_TOOTH_WHITEN_LUT][0].texture.getWidth() >0\n");
  EXPECT_EQ(mt::readBack(out).pixels, image.pixels);
}

TEST_F(EngineTest, FacesAreCheckedAsAList) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  MakeUpRender* r = api.GetRender();
  // The fourth face has 3 points and would be refused if it were read. The list is accepted, which
  // shows that the faces past the third are neither kept nor checked.
  Faces four{templateFace(0.1f), templateFace(0.1f, 100), templateFace(0.1f, 200), std::vector<cv::Point_<float>>(3)};
  // SetFeatures writes into the caller's list, so the points are copied beforehand to tell which
  // of them moved.
  const auto given = four[0];
  api.SetFeatures(four);
  ASSERT_EQ(r->GetFaces().size(), 3u);
  EXPECT_NE(four[0][98], given[98]);  // the caller's inner lips moved
  EXPECT_EQ(four[0][50], given[50]);
  EXPECT_EQ(r->GetFaces()[1].features[0], four[1][0]);
  const auto warped = api.GetWarpedFeatures();
  ASSERT_EQ(warped.size(), 3u);
  EXPECT_EQ(warped[2].size(), 106u);
  // Before any warp the warped landmarks equal the given ones as they stand after SetFeatures,
  // with the inner lips already moved.
  EXPECT_EQ(warped[2][98], four[2][98]);

  // The third face is read as well, so it is checked as well.
  Faces badThird{templateFace(0.2f), templateFace(0.2f, 50), std::vector<cv::Point_<float>>(105)};
  testing::internal::CaptureStderr();
  api.SetFeatures(badThird);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::SetImageFeaturesFPP106 - SetImageFeaturesFPP106 - features size invalid\n");
  // One face with 105 points instead of 106 refuses the whole list, including the two good faces
  // before it. The engine still holds the first face of the earlier list.
  EXPECT_EQ(r->GetFaces()[0].features[0], four[0][0]);

  Faces bad{templateFace(0.2f), std::vector<cv::Point_<float>>(105)};
  const auto before = bad[0];
  testing::internal::CaptureStderr();
  api.SetFeatures(bad);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QVMakeUpLab::SetImageFeaturesFPP106 - SetImageFeaturesFPP106 - features size invalid\n");
  EXPECT_EQ(r->GetFaces().size(), 3u);           // the earlier faces stay
  EXPECT_EQ(bad[0][98], before[98]);            // and the refused list is untouched
  // So is a list with a point that is not a number, in any face of the three.
  const float inf = std::numeric_limits<float>::infinity();
  for (cv::Point_<float> odd : {cv::Point_<float>(std::nanf(""), 5), cv::Point_<float>(5, inf),
                                cv::Point_<float>(-inf, -inf)}) {
    SCOPED_TRACE(testing::Message() << odd);
    Faces list{templateFace(0.2f), templateFace(0.2f, 50)};
    // The bad point sits in the second face, so the first one is fine on its own. That it still
    // comes back unchanged shows that all faces are checked before any lips are moved.
    list[1][40] = odd;
    const auto first = list[0];
    testing::internal::CaptureStderr();
    api.SetFeatures(list);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "QVMakeUpLab::SetImageFeaturesFPP106 - SetImageFeaturesFPP106 - features not finite\n");
    EXPECT_EQ(r->GetFaces().size(), 3u);
    EXPECT_EQ(r->GetFaces()[0].features[0], four[0][0]);
    EXPECT_EQ(list[0][98], first[98]);
  }
  Faces none;
  testing::internal::CaptureStderr();
  api.SetFeatures(none);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("facials.size() != 0"), std::string::npos);
  // An empty list does not clear the engine either: it is refused with a condition line and the
  // three earlier faces remain.
  EXPECT_EQ(r->GetFaces().size(), 3u);
}

TEST_F(EngineTest, TheFacesFlagWithoutFacesActsAsFalse) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  set(api, {{ACTION_EYES_SHADOW, 80}, {ACTION_BASIC_SATURATION, 30}});
  // No faces were ever set, so the flag is true but the eye shadow is dropped and the colour
  // module stays, the same plan as with the flag false.
  EXPECT_EQ(api.GetRender()->PlanModules(true, true), (std::vector<std::vector<int>>{{0, 0, 1, 2, 3, 4, 5}}));
  auto in = texture(RGBAImage::noise(8, 8, 6));
  GLTexture out;
  out.setSize(8, 8);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), 8, 8, true));
  // The render goes ahead without the face effects and answers true. The condition line is the
  // only sign that the flag was not followed.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("m_vFaces.size() >=1"), std::string::npos);
}

TEST_F(EngineTest, MaterialsKeepTheirPlacement) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  _MaterialUnits& m = api.GetRender()->GetMaterials();
  RGBAImage img = RGBAImage::noise(10, 6, 7);
  cv::Point_<float> at(551, 539);
  api.SetMaterial(MATERIAL_EYE_LINE, img.pixels.data(), 10, 6, 1, &at);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].left_top, at);
  const GLuint name = m.materials[MATERIAL_EYE_LINE][1].texture.getValue();
  api.SetMaterial(MATERIAL_EYE_LINE, img.pixels.data(), 10, 6, 1, nullptr);
  // A null position means keep the old one, not reset it. The check below shows that a second
  // upload of the same size keeps the GL texture name.
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].left_top, at);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].texture.getValue(), name);
  api.SetMaterial(MATERIAL_EYE_LINE, nullptr, 0, 0, 1, nullptr);
  // Null pixels release the texture, but the placement outlives it. Setting new pixels with a null
  // position later would therefore use the old place.
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].texture.getValue(), MU_GL_INVALID_VALUE);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].left_top, at);
  api.SetMaterial(MATERIAL_EYE_SHADOW, img.pixels.data(), 10, 6, 0, &at);
  api.SetMaterial(MATERIAL_EYE_LASH, img.pixels.data(), 10, 6, 3, &at);
  api.ClearMaterial(MATERIAL_EYE_SHADOW);
  // Clearing by type empties that type only: the lash texture in unit 3 keeps its width of 10.
  EXPECT_EQ(m.materials[MATERIAL_EYE_SHADOW][0].texture.getWidth(), 0);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LASH][3].texture.getWidth(), 10);
  // Types, units and actions outside the tables are refused, not used.
  testing::internal::CaptureStderr();
  // The values lie outside the tables: type 14, unit 4, type -1 and action 35. Used as indexes
  // they would reach past the arrays, so each has to be refused first.
  api.SetMaterial(static_cast<MakeUpMaterialType>(14), img.pixels.data(), 10, 6, 0, &at);
  api.SetMaterial(MATERIAL_EYE_LINE, img.pixels.data(), 10, 6, 4, &at);
  api.ClearMaterial(static_cast<MakeUpMaterialType>(-1));
  MakeUpActionParam p;
  api.SetActionParam(static_cast<MakeUpActionType>(35), &p);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unit < MAKEUP_MATERIAL_UNIT_COUNT"), std::string::npos);
  // Without an argument every type is cleared, yet as the last check shows, the placements are
  // kept here too.
  api.ClearMaterial();
  EXPECT_EQ(m.materials[MATERIAL_EYE_LASH][3].texture.getWidth(), 0);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LASH][3].left_top, at);
}

// GL keeps a texture name without storage for a size past its limit: the
// engine must refuse such a material or photo rather than draw black.
TEST_F(EngineTest, ImagesWiderThanGLHoldsAreRefused) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  const GLint most = maxTextureSize();
  ASSERT_GT(most, 0);
  _MaterialUnits& m = api.GetRender()->GetMaterials();
  RGBAImage small = RGBAImage::noise(10, 6, 7);
  cv::Point_<float> at(5, 6), elsewhere(70, 80);
  ASSERT_TRUE(api.SetMaterial(MATERIAL_EYE_LINE, small.pixels.data(), 10, 6, 1, &at));
  const GLuint name = m.materials[MATERIAL_EYE_LINE][1].texture.getValue();
  // One row, a single pixel wider than GL allows, at 4 bytes a pixel: a limit of 16384 gives 16385
  // pixels or 65540 bytes. A real buffer is passed so that the size is the only thing wrong with
  // the call.
  std::vector<unsigned char> wide(static_cast<size_t>(most + 1) * 4, 200);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(api.SetMaterial(MATERIAL_EYE_LINE, wide.data(), most + 1, 1, 1, &elsewhere));
  EXPECT_FALSE(api.SetMaterial(MATERIAL_EYE_LINE, wide.data(), -3, 1, 1, &elsewhere));
  testing::internal::GetCapturedStderr();
  // A refused call must leave the unit as it was: same name, size, pixels and placement. The size
  // has to be checked before anything is stored, or the new placement would end up with the old
  // picture.
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].texture.getValue(), name);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].texture.getWidth(), 10);
  EXPECT_EQ(m.materials[MATERIAL_EYE_LINE][1].left_top, at);
  EXPECT_EQ(mt::readBack(m.materials[MATERIAL_EYE_LINE][1].texture).pixels, small.pixels);

  // Filled with 7 so that a single byte written by a refused run would show in the comparison
  // below.
  std::vector<unsigned char> out(wide.size(), 7);
  set(api, {{ACTION_BASIC_LIGHTNESS, 30}});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(api.RunStaticMakeUp(wide.data(), out.data(), most + 1, 1, false));
  // A buffer of no pixels is refused as well.
  for (auto [w, h] : {std::pair{0, 1}, {1, 0}}) EXPECT_FALSE(api.RunStaticMakeUp(wide.data(), out.data(), w, h, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::vector<unsigned char>(wide.size(), 7));
  // An oversized texture passed on to GL would leave an error pending, so a clear flag means the
  // size was refused before the GL call.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  GLTexture t;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(t.createTexture(most + 1, 1, nullptr));
  EXPECT_FALSE(t.setSize(1, most + 1));
  testing::internal::GetCapturedStderr();
  // After both refusals the object is still in its unset state, with no width and no texture name
  // that could be bound by mistake.
  EXPECT_EQ(t.getWidth(), 0);
  EXPECT_EQ(t.getValue(), MU_GL_INVALID_VALUE);
}

TEST_F(EngineTest, TextureSizesGLCannotDrawAtAreRefused) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  const GLint most = maxTextureSize();
  ASSERT_GT(most, 0);
  set(api, {{ACTION_BASIC_CONTRAST, 40}});
  const RGBAImage image = RGBAImage::noise(16, 16, 9), kept = RGBAImage::filled(16, 16, 1, 2, 3, 4);
  auto in = texture(image);
  // Each row fails for its own reason: a negative width, a negative height, no pixels at all, and
  // one pixel past the GL limit.
  const std::pair<int, int> sizes[] = {{-4, 16}, {16, -1}, {0, 0}, {most + 1, 16}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    // A fresh target with known pixels for each size, so that any drawing or clearing by a refused
    // run is noticed.
    auto out = texture(kept);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(api.RunRealTimeMakeUp(in->getValue(), out->getValue(), w, h, false));
    EXPECT_FALSE(api.RunStaticMakeUp(in->getValue(), out->getValue(), w, h, false));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mt::readBack(*out).pixels, kept.pixels);
    EXPECT_EQ(mt::readBack(*in).pixels, image.pixels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // A negative side once asked for most of the address space.
  testing::internal::CaptureStderr();
  EXPECT_EQ(api.GetTextureMemory(in->getValue(), -1, 16), nullptr);
  EXPECT_EQ(api.GetTextureMemory(in->getValue(), most + 1, 1), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The skin colour strength may reach the shader only together with its table. The test reads the
// uniform back from the program after a render, once without the table and once with it.
TEST_F(EngineTest, ColourStepWithoutItsTableSendsNoSkinColour) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  const RGBAImage image = RGBAImage::noise(32, 24, 8);
  auto in = texture(image);
  GLTexture out;
  out.setSize(32, 24);
  set(api, {{ACTION_BASIC_SKIN_COLOR, 60}});
  ASSERT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), 32, 24, false));
  const ShaderEntity* e = api.GetRender()->GetRender()->GetFilter()->GetShader(MAKEUP_SHADER_COLOR_ADJUST);
  float params[4];
  glGetUniformfv(e->program, static_cast<GLint>(e->params[SHADER_PARAM_CUSTOM_VEC4_0]), params);
  // The strength was set to 60, but without the table the fourth component is sent as 0, so the
  // shader does not blend in colours from a texture that is not there.
  EXPECT_EQ(params[3], 0.0f);
  EXPECT_EQ(mt::readBack(out).pixels, image.pixels);  // all other strengths 0: unchanged

  // With its table the strength goes through.
  RGBAImage table(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = table.at(x, y);
      // One opaque grey everywhere. Its colour does not matter, as the check below reads only the
      // strength that was sent.
      p[0] = p[1] = p[2] = 100;
      p[3] = 255;
    }
  api.SetMaterial(MATERIAL_SKIN_COLOR_LUT, table.pixels.data(), 64, 64, 0, nullptr);
  ASSERT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), 32, 24, false));
  glGetUniformfv(e->program, static_cast<GLint>(e->params[SHADER_PARAM_CUSTOM_VEC4_0]), params);
  EXPECT_EQ(params[3], 60.0f);
}

TEST_F(EngineTest, BufferAndTextureStillRoadsAgree) {
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  RGBAImage image = photo(96, 96);
  ASSERT_GT(image.width, 0);
  set(api, {{ACTION_BASIC_LIGHTNESS, 30}, {ACTION_BASIC_SHARPEN, 40}});
  std::vector<unsigned char> bytes(96 * 96 * 4);
  ASSERT_TRUE(api.RunStaticMakeUp(image.pixels.data(), bytes.data(), 96, 96, false));
  auto in = texture(image);
  GLTexture out;
  out.setSize(96, 96);
  ASSERT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), 96, 96, false));
  EXPECT_EQ(mt::readBack(out).pixels, bytes);
  // Two roads that both merely copied the input would agree as well, so the result has to differ
  // from the photo.
  EXPECT_NE(bytes, image.pixels);
  unsigned char* read = api.GetTextureMemory(out.getValue(), 96, 96);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), read));
  // GetTextureMemory hands over an array that the caller frees, and it has to be delete[] rather
  // than delete.
  delete[] read;
  GLTexture copy;
  copy.setSize(96, 96);
  api.CopyTexture(out.getValue(), copy.getValue(), 96, 96);
  EXPECT_EQ(mt::readBack(copy).pixels, bytes);
}

}  // namespace

// Each case runs a new engine once and compares the mask's size and the exact lines on standard
// error. A missing region material gives one condition line even when two modules need the mask,
// followed by one failure line for each module.
TEST_F(EngineTest, TheRegionMaskIsBuiltOncePerRunOnlyWhenAModuleNeedsIt) {
  const std::string noWidth =
      "QVMakeUpLab::RunDefectMask - RunDefectMask - "
      "m_pMaterials->materials[MATERIAL_DEFECT_REGION_MASK][0].texture.getWidth() > 0\n";
  const std::string noBlush =
      "QVMakeUpLab::RunBlushFaceShadow - RunBlushFaceShadow - "
      "blushAction->asset_unit0.texture != nullptr || shadowAction->asset_unit0.texture != nullptr\n";
  struct Case {
    const char* name;
    bool realTime, regionMaterial;
    std::map<int, float> strengths;
    // The mask is half the target's size, whatever the size of the material: a 64 by 48 target
    // gives 32 by 24, though the region image is 40 by 30. It stays 0 when no module asks for a
    // mask or the material is missing.
    int maskWidth;         // of the part's mask after the run (0: never sized)
    std::string failures;  // the lines on standard error
  } cases[] = {
      // The defect step draws; blush and shadow without their materials fail.
      {"real time, defects and blush", true, true, {{18, 40}, {30, 50}}, 32,
       noBlush + "QVMakeUpLab::Runpipeline - RunPipeline - error, action:9 run error\n"},
      {"real time, no region material: one condition line for two modules", true, false, {{18, 40}, {30, 50}}, 0,
       noWidth + "QVMakeUpLab::Runpipeline - RunPipeline - error, action:2 run error\n"
                 "QVMakeUpLab::Runpipeline - RunPipeline - error, action:9 run error\n"},
      {"real time, colour and lips need no mask", true, false, {{3, 20}, {26, 50}}, 0, ""},
      {"still, blush", false, true, {{30, 50}}, 32,
       noBlush + "QVMakeUpLab::Runpipeline - RunPipeline - error, action:9 run error\n"},
      {"still, no region material", false, false, {{30, 50}}, 0,
       noWidth + "QVMakeUpLab::Runpipeline - RunPipeline - error, action:9 run error\n"},
      {"still, colour alone", false, true, {{3, 20}}, 0, ""},
  };
  const int W = 64, H = 48;
  const RGBAImage image = RGBAImage::noise(W, H, 12);
  RGBAImage region = RGBAImage::noise(40, 30, 13);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each case, as a mask sized by an earlier case would hide that this one
    // never built any.
    QuvanaMakeUpAPI api;
    ASSERT_TRUE(api.Initialize(nullptr, nullptr));
    Faces faces{templateFace(0.1f)};
    api.SetFeatures(faces);
    if (c.regionMaterial) api.SetMaterial(MATERIAL_DEFECT_REGION_MASK, region.pixels.data(), 40, 30, 0, nullptr);
    set(api, c.strengths);
    auto in = texture(image);
    GLTexture out;
    out.setSize(W, H);
    testing::internal::CaptureStderr();
    if (c.realTime) {
      ASSERT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), W, H, true));
    } else {
      ASSERT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), W, H, true));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.failures);
    GLTexture* mask = c.realTime ? api.GetRender()->GetRealTimePart()->FaceRegionMask()
                                 : api.GetRender()->GetStaticPart()->FaceRegionMask();
    EXPECT_EQ(mask->getWidth(), c.maskWidth);
    // The target is 4 to 3, so the height follows from the width: 32 * 3 / 4 is 24, and 0 stays 0
    // for a mask that was never sized.
    EXPECT_EQ(mask->getHeight(), c.maskWidth * 3 / 4);
  }
}

// The warp runs last and moves the landmarks; the next render must not start
// from the moved ones, or the same values give another picture each time.
TEST_F(EngineTest, EveryRenderStartsFromTheGivenLandmarks) {
  const RGBAImage image = photo();
  const std::vector<cv::Point_<float>> face = testFaceLandmarks("astronaut");
  if (!image.width || face.size() != 106) GTEST_SKIP() << "astronaut.png is installed by scripts/setup";
  QuvanaMakeUpAPI api;
  ASSERT_TRUE(api.Initialize(nullptr, nullptr));
  Faces faces{face};
  api.SetFeatures(faces);
  // Points into the engine's own face record, so it follows whatever the engine does to these
  // points. SetFeatures is not called again, so the expected values stay the ones given here.
  const cv::Point_<float>* given = api.GetRender()->GetFaces()[0].origin_features;
  auto in = texture(image);
  // Renders once into a new target and returns the pixels together with the landmarks as the warp
  // left them, so that a repeat can be compared in both.
  auto render = [&](bool realTime) {
    GLTexture out;
    out.setSize(image.width, image.height);
    if (realTime) EXPECT_TRUE(api.RunRealTimeMakeUp(in->getValue(), out.getValue(), image.width, image.height, true));
    else EXPECT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), image.width, image.height, true));
    return std::make_pair(mt::readBack(out).pixels, api.GetWarpedFeatures().at(0));
  };
  for (bool realTime : {true, false}) {
    SCOPED_TRACE(realTime ? "real time" : "still");
    set(api, {{ACTION_WARP_THIN_FACE, 40}, {ACTION_WARP_BIG_EYE, 30}, {ACTION_WARP_HEAD_STRECH, 30}});
    const auto first = render(realTime);
    // Makes sure the warp did something. If no landmark moved, the repeats below would agree even
    // in an engine that started from the moved points.
    EXPECT_NE(first.second[8], given[8]);  // the chin moved
    for (int again = 0; again < 2; ++again) {
      const auto next = render(realTime);
      EXPECT_EQ(next.first, first.first);
      EXPECT_EQ(next.second, first.second);
    }
    // No warp now: the landmarks read are the given ones, not the last warp's.
    set(api, {{ACTION_WARP_THIN_FACE, 0}, {ACTION_WARP_BIG_EYE, 0}, {ACTION_WARP_HEAD_STRECH, 0},
              {ACTION_BASIC_LIGHTNESS, 30}});
    const auto plain = render(realTime);
    EXPECT_EQ(plain.second, std::vector<cv::Point_<float>>(given, given + 106));
    set(api, {{ACTION_BASIC_LIGHTNESS, 0}});
  }
}

// The pre-pass after a warped render measures the eyes and the mouth where
// the given landmarks put them, as a fresh engine does, not where the warp
// left them.
TEST_F(EngineTest, ThePrePassAfterAWarpReadsTheGivenLandmarks) {
  const RGBAImage image = photo();
  const std::vector<cv::Point_<float>> face = testFaceLandmarks("astronaut");
  if (!image.width || face.size() != 106) GTEST_SKIP() << "astronaut.png is installed by scripts/setup";
  std::vector<MakeUpActionType> actions{ACTION_EYES_PUP, ACTION_MOUTH_LIPS_PAINT};
  // Runs the pre-pass on a copy of the photo, so both engines measure the same pixels even if the
  // call writes to its buffer, and returns the data of face 0 by value.
  auto measure = [&](QuvanaMakeUpAPI& api) {
    std::vector<unsigned char> pixels = image.pixels;
    EXPECT_TRUE(api.RunMakeUpCPUPart(PIXEL_MODE_RGBA, pixels.data(), image.width, image.height, image.width * 4,
                                     actions, false));
    return *api.GetRender()->GetPreProcessor()->GetPreStaticData(0);
  };
  // Sets up both engines alike, so the warped render in between is the only difference. An ASSERT
  // in here leaves only this lambda, which is why it returns nothing.
  auto prepare = [&](QuvanaMakeUpAPI& api) {
    ASSERT_TRUE(api.Initialize(nullptr, nullptr));
    Faces faces{face};
    api.SetFeatures(faces);
    // The lips need perform_style as well as a strength, and set can give only a strength, so this
    // param is filled in by hand.
    MakeUpActionParam lips = strength(50);
    lips.perform_style = 2;
    api.SetActionParam(ACTION_MOUTH_LIPS_PAINT, &lips);
    set(api, {{ACTION_EYES_PUP, 50}});
  };
  QuvanaMakeUpAPI fresh;
  prepare(fresh);
  const PreProcessorData want = measure(fresh);
  // The reference has to hold a real radius and a real mask, or two engines that both measured
  // nothing would count as equal.
  ASSERT_GT(want.pups.left_radius, 0);
  ASSERT_FALSE(want.mouth.fog_mask.empty());

  QuvanaMakeUpAPI api;
  prepare(api);
  set(api, {{ACTION_WARP_THIN_FACE, 40}, {ACTION_WARP_BIG_EYE, 30}, {ACTION_WARP_HEAD_STRECH, 30}});
  auto in = texture(image);
  GLTexture out;
  out.setSize(image.width, image.height);
  testing::internal::CaptureStderr();
  // This render moves the landmarks. The measurement after it has to go back to the given ones to
  // match the engine that never warped.
  ASSERT_TRUE(api.RunStaticMakeUp(in->getValue(), out.getValue(), image.width, image.height, true));
  testing::internal::GetCapturedStderr();
  const PreProcessorData got = measure(api);
  EXPECT_EQ(got.pups.left_center, want.pups.left_center);
  EXPECT_EQ(got.pups.right_center, want.pups.right_center);
  EXPECT_EQ(got.pups.left_radius, want.pups.left_radius);
  EXPECT_EQ(got.pups.right_radius, want.pups.right_radius);
  // The sizes are compared first because cv::norm throws on matrices of different size. A largest
  // difference of 0 then means that every mask pixel is equal.
  ASSERT_EQ(got.mouth.fog_mask.size(), want.mouth.fog_mask.size());
  EXPECT_EQ(cv::norm(got.mouth.fog_mask, want.mouth.fog_mask, cv::NORM_INF), 0);
}
