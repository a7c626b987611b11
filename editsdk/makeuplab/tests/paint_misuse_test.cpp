// Calls out of order or against a precondition: the painters' and the vertex
// buffers' answers when a caller gets it wrong.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/MakeUpEyes.h"
#include "editsdk/makeuplab/MakeUpLipstick.h"
#include "editsdk/makeuplab/vector.h"
#include "editsdk/makeuplab/vertex-buffer.h"
#include "editsdk/makeuplab/tests/EngineTestSupport.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// A broken precondition stops the program and names the source, the
// function and the condition; it never reads or writes past the data.
TEST(BufferPreconditions, AreFatalAndNameTheirCondition) {
  // The GL harness runs threads; a forked child must not inherit them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"zero item size", [] { vector_new(0); }, "vector:[0-9]+: vector_new: Assertion `item_size' failed"},
      {"get past the end",
       [] {
         vector_t* v = vector_new(sizeof(int));
         const int x = 1;
         vector_push_back(v, &x);
         vector_get(v, 1);
       },
       "vector:[0-9]+: vector_get: Assertion `index < self->size' failed"},
      {"get from empty", [] { vector_get(vector_new(sizeof(int)), 0); }, "vector_get: Assertion `self->size' failed"},
      {"empty range",
       [] {
         vector_t* v = vector_new(sizeof(int));
         const int xs[3] = {1, 2, 3};
         vector_push_back_data(v, xs, 3);
         vector_erase_range(v, 2, 2);
       },
       "vector_erase_range: Assertion `first < last' failed"},
      {"insert past the end",
       [] {
         const int x = 1;
         vector_insert(vector_new(sizeof(int)), 1, &x);
       },
       "vector_insert: Assertion `index <= self->size' failed"},
      {"no data", [] { vector_push_back_data(vector_new(sizeof(int)), nullptr, 2); },
       "vector_push_back_data: Assertion `data' failed"},
      {"no buffer", [] { vertex_buffer_size(nullptr); }, "vertex-buffer:[0-9]+: vertex_buffer_size: Assertion `self'"},
      {"erase a missing item",
       [] {
         vertex_buffer_t* b = vertex_buffer_new("vVertex:3f");
         const float v[3] = {0, 0, 0};
         const unsigned short i[1] = {0};
         vertex_buffer_push_back(b, v, 1, i, 1);
         vertex_buffer_erase(b, 1);
       },
       "vertex-buffer:[0-9]+: vertex_buffer_erase: Assertion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.call(), c.message);
  }
}

// The lip painter draws through RunAll only; its single-action entry is a
// programming error.
TEST(LipPainter, SingleActionRunIsRefusedLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MakeUpLipstick lips;
  EXPECT_DEATH(lips.Run(nullptr, nullptr, nullptr, nullptr, nullptr),
               "MakeUpLipstick:[0-9]+: Run: Assertion `false' failed");
}

class EyeMeshOrder : public EngineGLTest {};

// Drawing the kept eye meshes before any were built draws nothing: the
// output is the input, and the call still succeeds.
TEST_F(EyeMeshOrder, DrawBeforeAnyBuildPassesTheImageThrough) {
  const RGBAImage image = RGBAImage::noise(40, 30, 5);
  auto in = texture(image);
  auto material = texture(RGBAImage::noise(16, 8, 9));
  MakeUpActionParam param;
  param.strength = 100;
  _MakeUpAction action;
  action.param = &param;
  action.asset_unit0 = {{0, 0}, material.get()};
  action.asset_unit1 = {{0, 0}, material.get()};
  GLTexture out;
  out.setSize(40, 30);
  out.clearTextureBuffer();
  MakeUpEyes eyes;
  EXPECT_TRUE(eyes.RunEyeMesh(nullptr, in.get(), &out, &action, render.get()));
  EXPECT_TRUE(eyes.EyeUnits().empty());
  EXPECT_EQ(mt::readBack(out).pixels, image.pixels);

  // A build refused for a missing material leaves no units either.
  action.asset_unit1.texture = nullptr;
  FaceFeatureAdapter face;
  EXPECT_TRUE(eyes.BuildEyeMesh(&face, in.get(), &action, false));
  EXPECT_EQ(eyes.MeshedEyes(), std::make_pair(false, false));
  action.asset_unit1.texture = material.get();
  // The result is handed on by exchanging names, so start from fresh textures.
  auto again = texture(image);
  GLTexture out2;
  out2.setSize(40, 30);
  out2.clearTextureBuffer();
  EXPECT_TRUE(eyes.RunEyeMesh(nullptr, again.get(), &out2, &action, render.get()));
  EXPECT_EQ(mt::readBack(out2).pixels, image.pixels);
}

}  // namespace
