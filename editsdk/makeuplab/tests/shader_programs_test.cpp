// Every program of the shader store against the CPU reference of its maths,
// on noise and on the photo.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

// A smooth 64 × 64 colour table in the engine's layout: 16 blue tiles of
// 16 × 16, four to a row, holding 1 - the target colour. The target turns
// the colour warmer, so a lookup visibly changes the image.
RGBAImage colourTable() {
  // Every texel is written by the three loops. Tile 5 with g = 2 and r = 3 lands at x = 1 · 16 + 3
  // = 19, y = 1 · 16 + 2 = 18.
  RGBAImage t(64, 64);
  for (int tile = 0; tile < 16; ++tile)
    for (int g = 0; g < 16; ++g)
      for (int r = 0; r < 16; ++r) {
        const float R = r / 15.f, G = g / 15.f, B = tile / 15.f;
        // Full red would give 1.15, and 1 - 1.15 is negative, which an unsigned byte can't hold,
        // so the red target is capped at 1. Green and blue can't exceed 1 here.
        const float tr = std::min(1.f, R * 1.1f + 0.05f), tg = G, tb = B * 0.8f;
        uint8_t* p = t.at((tile % 4) * 16 + r, (tile / 4) * 16 + g);
        // The inverse of the target is stored: for white the target is (1, 1, 0.8), so the texel
        // holds (0, 0, 51).
        p[0] = static_cast<uint8_t>(std::lround((1 - tr) * 255));
        p[1] = static_cast<uint8_t>(std::lround((1 - tg) * 255));
        p[2] = static_cast<uint8_t>(std::lround((1 - tb) * 255));
        p[3] = 255;
      }
  return t;
}

// A 256 × 1 curve that lifts the darks.
RGBAImage darkCurve() {
  RGBAImage t(256, 1);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) t.at(i, 0)[k] = static_cast<uint8_t>(std::lround(std::sqrt(i / 255.0) * 255));
  return t;
}

// Region mask with the channel combinations of defect removal in bands.
RGBAImage regionMask(int w, int h) {
  RGBAImage m(w, h);
  // The first five rows hold only 0 and 255; the last one, 180 and 90, adds a band of partial
  // strengths.
  const uint8_t combos[6][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 0, 255}, {0, 0, 0}, {180, 90, 0}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Integer division cuts the width into six vertical bands, 16 columns each for a 96-pixel
      // image. The largest x is w - 1, so the index never passes 5.
      const uint8_t* c = combos[(x * 6) / w];
      uint8_t* p = m.at(x, y);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  return m;
}

// The pictures for the four texture units of one case. Unit 0 holds the image under test; check()
// makes both a GL texture and a CPU image from each entry.
struct Images {
  RGBAImage unit[4];
};

// Selects the drawing branch in check(): one pass over the whole target with a single coordinate,
// or a grid with two coordinate sets that leaves the image's border undrawn.
enum class Path { FullScreen, Mesh };

// One run of one program. The number picks the shader, its uniform slots in glParams() and its CPU
// formula, so the three must agree on it. Several cases may share a number to reach different
// branches.
struct ProgramCase {
  const char* name;
  int program;
  Path path;
  // Fills the CPU inputs' uniforms; the GL uniforms are made from them.
  std::function<void(mt::ProgramInputs&, int W, int H)> uniforms;
  // Gets the image under test because some inputs, such as the region mask, must have its size.
  std::function<Images(const RGBAImage& image)> images;
};

// A mouth mask whose red and alpha add up to at most 1, as the lip
// painters' masks do (the programs read m = red + alpha).
RGBAImage lipMask(int w, int h, uint32_t seed) {
  RGBAImage m = RGBAImage::noise(w, h, seed);
  // Alpha becomes half of what red leaves free: red 100 gives alpha 77 and a sum of 177, red 255
  // gives alpha 0. The sum never passes 255.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at(x, y)[3] = static_cast<uint8_t>((255 - m.at(x, y)[0]) / 2);
  return m;
}

Images lipUnits(const RGBAImage& image);

// The default inputs. The three extra textures differ in size and seed from one another, so a
// program that reads the wrong unit gets visibly different values.
Images noiseUnits(const RGBAImage& image) {
  Images i;
  i.unit[0] = image;
  i.unit[1] = RGBAImage::noise(24, 20, 31);
  i.unit[2] = RGBAImage::noise(20, 24, 32);
  i.unit[3] = RGBAImage::noise(16, 16, 33);
  return i;
}

// As noiseUnits(), with unit 1 replaced by a mask that keeps red + alpha within 1. Plain noise
// would break that rule for the lip programs.
Images lipUnits(const RGBAImage& image) {
  Images i = noiseUnits(image);
  i.unit[1] = lipMask(24, 20, 31);
  return i;
}

// Turns the CPU inputs into GL uniforms, so both sides work from the same numbers. Each case must
// fill the slots its program reads; a uniform left out here would reach the CPU reference but not
// the shader.
std::vector<ShaderParam> glParams(int id, const ShaderEntity* e, const mt::ProgramInputs& in) {
  std::vector<ShaderParam> p;
  auto v4 = [&](int slot, glm::vec4 v) { p.emplace_back(e->params[slot], v.x, v.y, v.z, v.w); };
  auto f1 = [&](int slot, float v) { p.emplace_back(e->params[slot], v); };
  auto v2 = [&](int slot, glm::vec2 v) { p.emplace_back(e->params[slot], v.x, v.y); };
  // The matrix is taken by reference, so the pointer leads to the storage inside the inputs and
  // not to a copy that dies with the lambda. It gives nine floats, column by column.
  auto m3 = [&](int slot, const glm::mat3& m) { p.emplace_back(e->params[slot], glm::value_ptr(m)); };
  switch (id) {
    // The seven blend programs take the same two vectors and differ only in their formula.
    case 3: case 4: case 5: case 6: case 7: case 8: case 9:
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.blendColor);
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.attParam);
      break;
    case 10:
    case 11:
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.opacity);
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.lutParam);
      break;
    case 12:
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.params);
      v2(SHADER_PARAM_CUSTOM_VEC2_0, in.imgSize);
      break;
    case 13:
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.men_cb_cr_cg_r);
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.mean_g);
      break;
    case 14:
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.params);
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.params1);
      break;
    case 16:
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.color);
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.params);
      break;
    case 17:
      m3(SHADER_PARAM_CUSTOM_MAT3x3, in.MapMat);
      v2(SHADER_PARAM_CUSTOM_VEC2_0, in.ImageSize);
      break;
    case 19:
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.opacity);
      break;
    case 20:
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.blushColor);
      m3(SHADER_PARAM_CUSTOM_MAT3x3, in.affineMat);
      v2(SHADER_PARAM_CUSTOM_VEC2_0, in.ImageSize);
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.opacity);
      break;
    case 21:
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.opacity);
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.color);
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.lips_color);
      f1(SHADER_PARAM_CUSTOM_FLOAT1, in.lut_available_f);
      break;
    case 22:
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.param);
      v4(SHADER_PARAM_CUSTOM_VEC4_1, in.param1);
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.blend_type);
      break;
    case 23:
    case 24:
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.opacity);
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.color);
      v2(SHADER_PARAM_CUSTOM_VEC2_1, in.lut_available);
      // This pair goes into the second vec2 slot, unlike the sizes above, which use the first.
      break;
    case 25:
      f1(SHADER_PARAM_CUSTOM_FLOAT0, in.opacity);
      v4(SHADER_PARAM_CUSTOM_VEC4_0, in.color);
      break;
    // Programs 0, 2 and 15 come here: their cases set no uniforms, so the list stays empty.
    default:
      break;
  }
  return p;
}

// The table both image tests walk through. To cover a new program, add a case here and, if it has
// uniforms, a branch in glParams().
std::vector<ProgramCase> cases() {
  auto none = [](mt::ProgramInputs&, int, int) {};
  auto blend = [](glm::vec4 colour, glm::vec4 att) {
    // Captures by value, since the returned function runs long after this call's arguments are
    // gone.
    return [=](mt::ProgramInputs& in, int, int) {
      in.blendColor = colour;
      in.attParam = att;
    };
  };
  auto withTable = [](int unit) {
    return [=](const RGBAImage& image) {
      // A table on unit 3 belongs to a lip program, which still needs a valid mouth mask on unit
      // 1. With the table on unit 1 the mask would be overwritten anyway, so plain noise does for
      // the rest.
      Images i = unit == 3 ? lipUnits(image) : noiseUnits(image);
      i.unit[unit] = colourTable();
      return i;
    };
  };
  // The two blend colours differ in the sign of their fourth component. Program 3 runs with both,
  // the other six blend programs with one each.
  const glm::vec4 tint(1.0f, 0.5f, 0.2f, 1.0f), own(0, 0, 0, -1);
  std::vector<ProgramCase> c = {
      {"copy", 0, Path::FullScreen, none, noiseUnits},
      {"copy two coordinates", 2, Path::Mesh, none, noiseUnits},
      {"alpha", 3, Path::Mesh, blend(own, {0.7f, 0, 0, 0}), noiseUnits},
      {"alpha tinted masked mirrored", 3, Path::Mesh, blend(tint, {0.9f, 1, 1, 0}), noiseUnits},
      {"soft light", 4, Path::Mesh, blend(own, {0.8f, 1, 0, 0}), noiseUnits},
      {"multiply", 5, Path::Mesh, blend(tint, {0.6f, 0, 0, 0}), noiseUnits},
      {"overlay", 6, Path::Mesh, blend(own, {1.0f, 0, 1, 0}), noiseUnits},
      {"screen", 7, Path::Mesh, blend(own, {0.5f, 1, 0, 0}), noiseUnits},
      {"lighten", 8, Path::Mesh, blend(tint, {0.75f, 0, 0, 0}), noiseUnits},
      {"hard light", 9, Path::Mesh, blend(own, {0.85f, 0, 0, 0}), noiseUnits},
      {"table", 10, Path::FullScreen,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.8f;
         // These numbers agree with the layout of colourTable(): 15 as the last tile, 4 tiles to a
         // row, each a quarter of the width, 64 pixels a side. A change to the table must be
         // repeated here and in the masked case.
         in.lutParam = {15, 4, 0.25f, 64};
       },
       withTable(1)},
      {"table masked", 11, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 1.0f;
         in.lutParam = {15, 4, 0.25f, 64};
       },
       withTable(1)},
      {"defect removal", 12, Path::FullScreen,
       [](mt::ProgramInputs& in, int W, int H) {
         in.params = {0.8f, 0.7f, 0.6f, 0.9f};
         in.imgSize = {static_cast<float>(W), static_cast<float>(H)};
       },
       [](const RGBAImage& image) {
         Images i = noiseUnits(image);
         // Made at the image's own size, so the six bands lie side by side across the whole
         // picture.
         i.unit[1] = regionMask(image.width, image.height);
         i.unit[2] = darkCurve();
         return i;
       }},
      {"skin map", 13, Path::FullScreen,
       [](mt::ProgramInputs& in, int, int) {
         in.men_cb_cr_cg_r = {0.75f, 0.55f, 0.42f, 0.62f};
         in.mean_g = 0.47f;
       },
       noiseUnits},
      {"colour adjustment", 14, Path::FullScreen,
       [](mt::ProgramInputs& in, int W, int H) {
         in.params = {40, 30, -40, 70};
         in.params1 = {10, 60, static_cast<float>(W), static_cast<float>(H)};
       },
       withTable(1)},
      {"colour adjustment darker", 14, Path::FullScreen,
       [](mt::ProgramInputs& in, int W, int H) {
         // The first three values have the opposite signs to the case before (40, 30, -40), so
         // both directions of each are run.
         in.params = {-50, -60, 80, 0.1f};
         in.params1 = {0, 0, static_cast<float>(W), static_cast<float>(H)};
       },
       withTable(1)},
      {"mask blend", 15, Path::FullScreen, none, noiseUnits},
      {"blush and face light", 16, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.color = {0.9f, 0.3f, 0.4f, 0};
         in.params = {0.8f, 0.6f, 0, 2};
       },
       noiseUnits},
      {"blush own colours multiply", 16, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.color = {0.9f, 0.3f, 0.4f, 1};
         in.params = {0.7f, 0.0f, 0, 1};
       },
       noiseUnits},
      {"thin face stretch", 17, Path::FullScreen,
       [](mt::ProgramInputs& in, int W, int H) {
         // All lengths scale with the image, so the same warp suits the noise and the photo. On 96
         // × 80 the columns of the matrix are (48, 32, 0.2), (0, 24, 48) and (20, 1.5, 0).
         in.ImageSize = {static_cast<float>(W), static_cast<float>(H)};
         in.MapMat = glm::mat3(glm::vec3(W * 0.5f, H * 0.4f, 0.2f), glm::vec3(0, H * 0.3f, W * 0.5f),
                               glm::vec3(H * 0.25f, 1.5f, 0.0f));
       },
       noiseUnits},
      {"thin face lift", 17, Path::FullScreen,
       [](mt::ProgramInputs& in, int W, int H) {
         in.ImageSize = {static_cast<float>(W), static_cast<float>(H)};
         // Besides the moved centre, this differs from the stretch case in the negative strength
         // in the first column and in the last element, 1 instead of 0.
         in.MapMat = glm::mat3(glm::vec3(W * 0.5f, H * 0.5f, -0.1f), glm::vec3(0, H * 0.45f, W * 0.5f),
                               glm::vec3(H * 0.2f, 0.5f, 1.0f));
       },
       noiseUnits},
      {"relighting", 19, Path::FullScreen, [](mt::ProgramInputs& in, int, int) { in.opacity = 0.7f; }, noiseUnits},
      {"affine blush", 20, Path::Mesh,
       [](mt::ProgramInputs& in, int W, int H) {
         in.ImageSize = {static_cast<float>(W), static_cast<float>(H)};
         in.blushColor = {0.9f, 0.2f, 0.3f, 1};
         // Each glm column below holds one row of the map, to be multiplied with (x, y, 1). Pixel
         // (48, 40) gives 0.9 · 48 - 5.3 = 37.9 and 4.8 + 28 - 3.3 = 29.5, still inside the 40 ×
         // 30 material.
         in.opacity = 0.8f;
         // Image pixel (x, y) -> material pixel (0.9 x - 5.3, 0.1 x + 0.7 y - 3.3) of a 40 × 30 material, overlay.
         in.affineMat = glm::mat3(glm::vec3(0.9f, 0, -5.3f), glm::vec3(0.1f, 0.7f, -3.3f), glm::vec3(40, 30, 2));
       },
       noiseUnits},
      {"affine blush edges inside the mesh", 20, Path::Mesh,
       [](mt::ProgramInputs& in, int W, int H) {
         // On the noise the grid spans columns 9.6 to 86.4. The material's left edge falls at 27.1
         // / 0.9 = 30.1 and its right edge at 67.1 / 0.9 = 74.6, so both sides of each edge are
         // drawn.
         in.ImageSize = {static_cast<float>(W), static_cast<float>(H)};
         in.blushColor = {0.9f, 0.2f, 0.3f, 1};
         in.opacity = 0.9f;
         // The material's four edges all cross the drawn grid, normal blend.
         in.affineMat = glm::mat3(glm::vec3(0.9f, 0, -27.1f), glm::vec3(0.1f, 0.7f, -24.13f), glm::vec3(40, 30, 0));
       },
       noiseUnits},
      {"lips with highlight mask", 21, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.8f;
         in.color = {0.8f, 0.2f, 0.3f, 1};
         in.lips_color = {0.9f, 0.4f, 0.5f, 0.6f};
       },
       lipUnits},
      {"lips with highlight mask multiply", 21, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.5f;
         in.color = {0.6f, 0.1f, 0.2f, 2};
         in.lips_color = {0.7f, 0.3f, 0.3f, 0.9f};
       },
       lipUnits},
      {"lip highlight soft light alpha mask", 22, Path::Mesh,
       [](mt::ProgramInputs& in, int W, int H) {
         // Given in pixels of the current image: 19.2, 20, 57.6 and 40 on the 96 × 80 noise.
         in.param = {W * 0.2f, H * 0.25f, W * 0.6f, H * 0.5f};
         in.param1 = {static_cast<float>(W), static_cast<float>(H), 0.8f, 1};
         in.blend_type = 1;
       },
       noiseUnits},
      {"lip highlight multiply", 22, Path::Mesh,
       [](mt::ProgramInputs& in, int W, int H) {
         in.param = {W * 0.1f, H * 0.1f, W * 0.8f, H * 0.8f};
         in.param1 = {static_cast<float>(W), static_cast<float>(H), 0.6f, 0};
         in.blend_type = 2;
       },
       noiseUnits},
      {"lip colour", 23, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.8f;
         in.color = {0.8f, 0.1f, 0.2f, 1};
         in.lut_available = {0, 1};
       },
       lipUnits},
      {"lip colour red mask", 23, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.9f;
         in.color = {0.7f, 0.2f, 0.2f, 0};
         in.lut_available = {0, 0};
       },
       lipUnits},
      {"lip colour multiply", 23, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.9f;
         in.color = {0.7f, 0.2f, 0.3f, 2};
         in.lut_available = {0, 1};
       },
       lipUnits},
      {"matte lips with table", 24, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.85f;
         in.color = {0.8f, 0.2f, 0.3f, 1};
         // The first component is 1 only in this case, the one whose unit 3 holds the colour
         // table; the other cases of programs 23 and 24 have noise there.
         in.lut_available = {1, 0};
       },
       withTable(3)},
      {"matte lips multiply", 24, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.85f;
         in.color = {0.8f, 0.3f, 0.2f, 2};
         in.lut_available = {0, 1};
       },
       lipUnits},
      {"moist lips", 25, Path::Mesh,
       [](mt::ProgramInputs& in, int, int) {
         in.opacity = 0.75f;
         in.color = {0.8f, 0.25f, 0.3f, 0};
       },
       lipUnits},
  };
  return c;
}

// Runs each case twice from one set of inputs, once through the GL renderer and once through the
// CPU formulas, and compares the two pictures.
class ShaderPrograms : public EngineGLTest {
 protected:
  // A fatal assertion in here leaves only this function, so the calling loop goes on with the next
  // case. The trace line tells which case and image failed.
  void check(const ProgramCase& c, const RGBAImage& image, const std::string& label) {
    SCOPED_TRACE(std::string(c.name) + " on " + label);
    const int W = image.width, H = image.height;
    const Images imgs = c.images(image);
    // The inputs keep pointers to these images, so the array has to live until the last reference
    // pixel is computed.
    FImage f[4];
    std::unique_ptr<GLTexture> t[4];
    mt::ProgramInputs in;
    for (int k = 0; k < 4; ++k) {
      f[k] = FImage::fromRGBA(imgs.unit[k]);
      t[k] = texture(imgs.unit[k]);
      in.unit[k] = &f[k];
    }
    // Must come before glParams(), which copies from the inputs what this call puts there.
    c.uniforms(in, W, H);
    ShaderEntity* e = shader(c.program);
    ASSERT_TRUE(e->valid());
    std::vector<ShaderParam> params = glParams(c.program, e, in);
    // A sampler the program lacks has the invalid marker as its location, and its texture is then
    // passed as null. Unit 0 is taken as present in every program.
    const bool has[4] = {true, e->params[1] != MU_GL_INVALID_VALUE, e->params[2] != MU_GL_INVALID_VALUE,
                         e->params[3] != MU_GL_INVALID_VALUE};
    GLTexture* u1 = has[1] ? t[1].get() : nullptr;
    GLTexture* u2 = has[2] ? t[2].get() : nullptr;
    GLTexture* u3 = has[3] ? t[3].get() : nullptr;

    RGBAImage gl;
    FImage ref;
    std::vector<uint8_t> edge;
    if (c.path == Path::FullScreen) {
      GLTexture out;
      out.setSize(W, H);
      ASSERT_TRUE(render->RunShader(t[0].get(), &out, e, params, u1, u2, u3));
      gl = mt::readBack(out);
      // This path has a single coordinate, so the reference gets it for both of its arguments.
      ref = mt::fullScreenPass(W, H, [&](glm::vec2 uv) { return mt::referenceFragment(c.program, in, uv, uv); });
    } else {
      // A 4 × 3 grid over the middle of the image whose material coordinates
      // are bent, so both coordinates are interpolated per triangle.
      vertex_buffer_t* mesh = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
      // Seven floats per vertex, in the order of the format string: three for position, two for
      // each coordinate set.
      std::vector<float> v;
      std::vector<unsigned short> ix;
      const int cols = 4, rows = 3;
      for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
          // Pixel positions from 10 % to 90 % of each side, so a border of untouched image remains
          // around the grid.
          const float x = W * (0.1f + 0.8f * i / cols), y = H * (0.1f + 0.8f * j / rows);
          const float mu = static_cast<float>(i) / cols, mv = static_cast<float>(j) / rows;
          // Position maps pixels to clip space, here -0.8 to 0.8. The first coordinates follow the
          // image; the second are bent but stay within 0 and 1, as u ends at 1 on the right side
          // and v runs from 0.05 to 0.95.
          v.insert(v.end(), {2 * x / W - 1, 2 * y / H - 1, 0, x / W, y / H, mu + 0.08f * mv * (1 - mu),
                             mv * mv * 0.9f + 0.05f});
        }
      for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
          const unsigned short o = static_cast<unsigned short>(j * (cols + 1) + i);
          // Two triangles per cell that share a diagonal: the first cell gives 0, 1, 5 and 5, 1,
          // 6. The bent coordinates depend on which diagonal is used.
          ix.insert(ix.end(), {o, static_cast<unsigned short>(o + 1), static_cast<unsigned short>(o + cols + 1),
                               static_cast<unsigned short>(o + cols + 1), static_cast<unsigned short>(o + 1),
                               static_cast<unsigned short>(o + cols + 2)});
        }
      // 140 floats make 20 vertices, and 12 cells make 72 indices.
      vertex_buffer_push_back(mesh, v.data(), v.size() / 7, ix.data(), ix.size());
      // The scratch starts as the image, so reads around the copied region
      // see the image too.
      GLTexture out;
      out.setSize(W, H);
      render->CopyTexture(t[0].get(), &out);
      ASSERT_TRUE(render->RunShaderMesh(t[0].get(), &out, mesh, e, params, u1, u2, u3));
      gl = mt::readBack(out);
      // The reference also starts as the image, so pixels outside the grid have to match as well.
      ref = f[0];
      // Vertices and indices are read back from the same mesh the GL pass drew, so both sides
      // share one geometry. The mesh may be deleted only after this.
      mt::meshPass(ref, mt::meshVertices(mesh), mt::meshIndices(mesh),
                   [&](const mt::Varyings& var) { return mt::referenceFragment(c.program, in, var.tex0, var.tex1); },
                   &edge);
      vertex_buffer_delete(mesh);
    }
    const RGBAImage expected = ref.toRGBA();
    // Both pictures are compared as bytes with a tolerance of 2. The edge marks exist only for the
    // mesh path; a full-screen pass hands over null.
    EXPECT_TRUE(mt::nearImage(gl, expected, 2, edge.empty() ? nullptr : &edge));
    // The program must change something: a pass-through would hide a
    // reference that is wrong in the same way.
    if (c.program != 0 && c.program != 2) {
      EXPECT_NE(gl.pixels, image.pixels) << "the program left the image as it was";
    }
    // The checks above are non-fatal, so the picture is written for a mismatch too and can be
    // looked at.
    kalmora::mutest::saveImage(gl, kalmora::gltest::outputPath("makeup_engine/program_" + std::to_string(c.program) +
                                                                "_" + label + ".png"));
  }
};

// The sides differ, 96 and 80, so swapping width and height in a shader or a uniform changes the
// result.
TEST_F(ShaderPrograms, MatchTheirReferencesOnNoise) {
  const RGBAImage noise = RGBAImage::noise(96, 80, 21);
  for (const ProgramCase& c : cases()) check(c, noise, "noise");
}

TEST_F(ShaderPrograms, MatchTheirReferencesOnThePhoto) {
  const RGBAImage image = photo(192, 192);
  // Without the photo the test fails here, before its zero size reaches the divisions in check().
  ASSERT_GT(image.width, 0) << "run scripts/setup for the test photos";
  for (const ProgramCase& c : cases()) check(c, image, "photo");
}

// Draws a square whose corners have different normals with direct GL calls, then repeats the
// interpolation and lighting on the CPU. RunShaderMesh() is bypassed, as the cached uniform slots
// don't cover this program.
TEST_F(ShaderPrograms, PhongLightsAMeshOfNormals) {
  // Program 18 takes positions and normals; its uniforms are not cached.
  const int W = 48, H = 40;
  ShaderEntity* e = shader(MAKEUP_SHADER_PHONG);
  ASSERT_TRUE(e->valid());
  GLTexture out;
  out.setSize(W, H);
  render->BindFBO(&out);
  render->ClearFBO(0, 0, 0, 1);
  // Has to precede the uniform calls, because glUniform writes to the program in use.
  glUseProgram(e->program);
  const glm::mat4 identity(1.0f);
  const glm::mat3 nm(1.0f);
  const glm::vec3 light(0.3f, 0.5f, 1.0f);
  const glm::vec4 diffuse(0.6f, 0.5f, 0.4f, 1), ambient(0.1f, 0.1f, 0.2f, 1);
  // GL ignores a location of -1 without an error, so a name that doesn't match the shader leaves
  // that uniform unset and shows up only in the comparison.
  glUniformMatrix4fv(glGetUniformLocation(e->program, "mvpMatrix"), 1, GL_FALSE, glm::value_ptr(identity));
  glUniformMatrix3fv(glGetUniformLocation(e->program, "normalMatrix"), 1, GL_FALSE, glm::value_ptr(nm));
  glUniform3fv(glGetUniformLocation(e->program, "vLightPosition"), 1, glm::value_ptr(light));
  glUniform4fv(glGetUniformLocation(e->program, "diffuseColor"), 1, glm::value_ptr(diffuse));
  glUniform4fv(glGetUniformLocation(e->program, "ambientColor"), 1, glm::value_ptr(ambient));
  vertex_buffer_t* mesh = vertex_buffer_new("vVertex:4f,vNormal:3f");
  // The lengths lie between about 0.99 and 1.02, and interpolation shortens the normals further
  // between corners, so normalising per pixel matters.
  const glm::vec3 normals[4] = {{-0.8f, -0.3f, 0.5f}, {0.9f, -0.2f, 0.4f}, {-0.1f, 0.9f, 0.4f}, {0.2f, 0.1f, 1.0f}};
  const float pos[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  std::vector<float> v;
  for (int i = 0; i < 4; ++i) v.insert(v.end(), {pos[i][0], pos[i][1], 0, 1, normals[i].x, normals[i].y, normals[i].z});
  // Splits the square along the diagonal from corner 1 to corner 2. The reference below needs the
  // same split, since four unrelated normals interpolate differently along the other diagonal.
  const unsigned short ix[] = {0, 1, 2, 2, 1, 3};
  vertex_buffer_push_back(mesh, v.data(), 4, ix, 6);
  vertex_buffer_render(mesh, GL_TRIANGLES);
  vertex_buffer_delete(mesh);
  const RGBAImage gl = mt::readBack(out);

  // Reference: the normal interpolated per triangle at the pixel centres.
  FImage ref(W, H);
  std::vector<mt::MeshVertex> verts(4);
  // A reference vertex has no normal, so x and y travel in the first coordinate pair and z in the
  // second; the last value is padding.
  for (int i = 0; i < 4; ++i) verts[i] = {{pos[i][0], pos[i][1], 0}, {normals[i].x, normals[i].y}, {normals[i].z, 0}};
  std::vector<uint8_t> edge;
  mt::meshPass(ref, verts, {0, 1, 2, 2, 1, 3},
               [&](const mt::Varyings& var) {
                 // Puts the normal back together from the two pairs. No matrix is applied, which
                 // is right only while the shader is given identity matrices.
                 return mt::referencePhong(glm::vec3(var.tex0, var.tex1.x), light, diffuse, ambient);
               },
               &edge);
  EXPECT_TRUE(mt::nearImage(gl, ref.toRGBA(), 2, &edge));
}

}  // namespace
