/*
 * Draws through the render object of the engine fixture and compares the pixels with references
 * computed on the CPU. Small noise images go through full-screen passes, mesh passes, region
 * copies and affine draws, and the results are read back and matched exactly or within a few
 * levels. Several passes draw into one texture and then exchange GL names between the GLTexture
 * objects, so the tests save names before a call to see where the result went. Other cases check
 * the shader store's uniform slots and the calls that must refuse to draw or draw nothing.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/tests/EngineTestSupport.h"
#include "editsdk/testing/ShaderReference.h"

using namespace QVMakeUpLab;
using namespace makeuptest;
namespace mt = kalmora::mutest;

namespace {

class GPURenderTest : public EngineGLTest {};

// A mesh of two triangles over the image box (x0, y0)-(x1, y1), in pixels of
// a W × H image, with the material coordinate running over (m0..m1).
vertex_buffer_t* boxMesh(float x0, float y0, float x1, float y1, int W, int H, float m0 = 0, float m1 = 1) {
  // Each vertex has 3 + 2 + 2 = 7 floats, the stride used to fill the array below. The caller
  // releases the mesh with vertex_buffer_delete.
  vertex_buffer_t* mesh = vertex_buffer_new("vVertex:3f,vTexCoord0:2f,vTexCoord1:2f");
  const float xs[2] = {x0, x1}, ys[2] = {y0, y1}, ms[2] = {m0, m1};
  float v[4 * 7];
  // Bit 0 of the index picks the x side and bit 1 the y side, which gives the order (x0, y0), (x1,
  // y0), (x0, y1), (x1, y1).
  for (int i = 0; i < 4; ++i) {
    const float x = xs[i & 1], y = ys[i >> 1];
    float* p = v + 7 * i;
    // Pixels 0..W map to -1..1 for the position and to 0..1 for the image coordinate: x = 250 in a
    // width of 1000 gives -0.5 and 0.25.
    p[0] = 2 * x / W - 1;
    p[1] = 2 * y / H - 1;
    p[2] = 0;
    p[3] = x / W;
    p[4] = y / H;
    p[5] = ms[i & 1];
    p[6] = ms[i >> 1];
  }
  // The triangles share the diagonal between vertices 1 and 2 and have the same winding.
  const unsigned short ix[] = {0, 1, 2, 2, 1, 3};
  vertex_buffer_push_back(mesh, v, 4, ix, 6);
  return mesh;
}

TEST_F(GPURenderTest, StoreEntitiesHoldTheirUniformSlots) {
  FilterShaderStore* store = render->GetFilter();
  for (int id = 0; id < MAKEUP_SHADER_COUNT; ++id)
    EXPECT_TRUE(store->GetShader(static_cast<MAKEUP_INTERNAL_SHADER>(id))->valid()) << "program " << id;
  EXPECT_EQ(store->GetShader(static_cast<MAKEUP_INTERNAL_SHADER>(26)), nullptr);
  EXPECT_EQ(store->GetShader(static_cast<MAKEUP_INTERNAL_SHADER>(-1)), nullptr);

  const ShaderEntity* copy = store->GetShader(MAKEUP_SHADER_NORMAL);
  EXPECT_NE(copy->params[SHADER_PARAM_TEXTURE0], MU_GL_INVALID_VALUE);
  // The loop starts after slot 0, the texture unit checked above. A slot the program does not use
  // holds the invalid value, which ShaderParam relies on to make a parameter inert.
  for (int slot = 1; slot < SHADER_PARAM_COUNT; ++slot) EXPECT_EQ(copy->params[slot], MU_GL_INVALID_VALUE) << slot;

  struct Slot {
    int program;
    int slot;
    const char* name;
  } slots[] = {
      {12, SHADER_PARAM_CUSTOM_VEC4_0, "params"},     {12, SHADER_PARAM_CUSTOM_VEC2_0, "imgSize"},
      {13, SHADER_PARAM_CUSTOM_VEC4_1, "men_cb_cr_cg_r"}, {13, SHADER_PARAM_CUSTOM_FLOAT0, "mean_g"},
      {1, SHADER_PARAM_CUSTOM_MAT4x4, "mvpMatrix"},   {21, SHADER_PARAM_CUSTOM_FLOAT1, "lut_available"},
      {23, SHADER_PARAM_CUSTOM_VEC2_1, "lut_available"}, {22, SHADER_PARAM_CUSTOM_VEC4_1, "param1"},
      {20, SHADER_PARAM_CUSTOM_MAT3x3, "affineMat"},  {17, SHADER_PARAM_CUSTOM_MAT3x3, "MapMat"},
      {16, SHADER_PARAM_TEXTURE3, "textureUnit3"},
  };
  for (const Slot& s : slots) {
    const ShaderEntity* e = store->GetShader(static_cast<MAKEUP_INTERNAL_SHADER>(s.program));
    // A uniform that is not active has the location -1 on both sides, so equality alone would
    // accept a misspelt name. The check against -1 below closes that gap.
    EXPECT_EQ(static_cast<GLint>(e->params[s.slot]), glGetUniformLocation(e->program, s.name)) << s.name;
    // Program 21 declares lut_available but its maths never reads it.
    if (s.program != 21) {
      EXPECT_NE(static_cast<GLint>(e->params[s.slot]), -1) << s.program << " " << s.name;
    }
  }
  // The entity is valid, as the loop over the programs showed, yet has no uniform recorded in its
  // slots.
  const ShaderEntity* phong = store->GetShader(MAKEUP_SHADER_PHONG);
  for (unsigned int p : phong->params) EXPECT_EQ(p, MU_GL_INVALID_VALUE);
}

TEST_F(GPURenderTest, RunShaderWithoutOutputSwapsTheResultIntoTheInput) {
  const RGBAImage image = RGBAImage::noise(40, 30, 5);
  auto input = texture(image);
  const GLuint original = input->getValue();
  std::vector<ShaderParam> none;
  // With a null output the result is drawn into the render object's temporary texture, which then
  // trades names with the input. A GL name saved before the call therefore refers to the temporary
  // texture afterwards.
  ASSERT_TRUE(render->RunShader(input.get(), nullptr, shader(0), none));
  EXPECT_NE(input->getValue(), original);
  EXPECT_EQ(render->GetTempTexture()->getValue(), original);
  EXPECT_EQ(input->getWidth(), 40);
  // Source and target have the same size, so each pixel centre falls on a texel centre and the
  // copy can be compared byte for byte.
  EXPECT_EQ(mt::readBack(*input).pixels, image.pixels);
}

TEST_F(GPURenderTest, RunShaderWithAnOutputFollowsItsSize) {
  const RGBAImage image = RGBAImage::noise(20, 10, 6);
  auto input = texture(image);
  GLTexture output;
  // The scale is 2.5 across and 3 down, so the result depends on linear filtering. The reference
  // filters on the CPU, and one level of rounding difference is allowed.
  output.setSize(50, 30);
  std::vector<ShaderParam> none;
  ASSERT_TRUE(render->RunShader(input.get(), &output, shader(0), none));
  const FImage ref = mt::fullScreenPass(50, 30, [&](glm::vec2 uv) { return mt::sampleLinear(FImage::fromRGBA(image), uv); });
  EXPECT_TRUE(mt::nearImage(mt::readBack(output), ref.toRGBA(), 1));
}

TEST_F(GPURenderTest, RunShaderRefusesAProgramThatDidNotBuild) {
  auto input = texture(RGBAImage::noise(8, 8, 1));
  ShaderEntity broken;
  std::vector<ShaderParam> params;
  params.emplace_back(broken.params[SHADER_PARAM_CUSTOM_FLOAT0], 1.0f);  // inert, not an abort
  EXPECT_EQ(params[0].type, SHADER_PARAM_TYPE_NONE);
  // A refusal must come before the swap of names, so the input still has its own texture after the
  // call.
  const GLuint before = input->getValue();
  EXPECT_FALSE(render->RunShader(input.get(), nullptr, &broken, params));
  EXPECT_EQ(input->getValue(), before);
  EXPECT_FALSE(render->RunShader(input.get(), nullptr, nullptr, params));
}

TEST_F(GPURenderTest, ScaleRoiAndTheMeshRegionCopy) {
  // The centre is (500, 500) and the enlarged side 500 * 1.2 = 600, so the corner is 500 - 300 =
  // 200.
  cv::Rect_<int> r(250, 250, 500, 500);
  EXPECT_EQ(GetScaleROI(r, 0.2f), cv::Rect_<int>(200, 200, 600, 600));
  cv::Rect_<int> odd(3, 5, 7, 9);
  EXPECT_EQ(GetScaleROI(odd, 0.2f), cv::Rect_<int>(1, 3, 8, 10));  // centre (6, 9), 8.4 × 10.8
  cv::Rect_<int> left(-4, 0, 3, 2);  // centre -2.5 truncates to -2, the corner -3.8 to -3
  // In y the centre is 1 and the height 2.4, so the corner at -0.2 truncates to 0 and the height
  // to 2.
  EXPECT_EQ(GetScaleROI(left, 0.2f), cv::Rect_<int>(-3, 0, 3, 2));

  const int W = 1000, H = 1000;
  const RGBAImage src = RGBAImage::noise(W, H, 7);
  auto s = texture(src);
  GLTexture dst;
  dst.setSize(W, H);
  // Clearing before the copy makes untouched pixels read as zero, which is how the probes below
  // tell copied from uncopied.
  render->BindFBO(&dst);
  render->ClearFBO(0, 0, 0, 0);
  vertex_buffer_t* mesh = boxMesh(250, 250, 750, 750, W, H);
  render->ROICopyTexture(s.get(), &dst, mesh);
  const RGBAImage out = mt::readBack(dst);
  EXPECT_EQ(mt::meshCopyRect(mt::meshVertices(mesh), W, H), cv::Rect_<int>(200, 200, 600, 600));
  // The copied rectangle starts at 200 and ends before 200 + 600 = 800, so 799 is the last copied
  // index and 199 and 800 are the nearest ones outside.
  for (auto [x, y, inside] : {std::tuple{200, 200, true}, {799, 799, true}, {199, 500, false}, {500, 800, false},
                              {800, 800, false}, {500, 199, false}}) {
    const uint8_t* got = out.at(x, y);
    if (inside) EXPECT_TRUE(std::equal(got, got + 4, src.at(x, y))) << x << "," << y;
    else EXPECT_EQ(got[0] | got[1] | got[2] | got[3], 0) << x << "," << y;
  }
  vertex_buffer_delete(mesh);

  // A small mesh whose box ends just past a pixel centre: the copy still
  // reaches that row (truncating the box would stop one row short).
  vertex_buffer_t* small = boxMesh(10.3f, 20.6f, 19.9f, 44.58f, W, H);
  const cv::Rect_<int> r2 = mt::meshCopyRect(mt::meshVertices(small), W, H);
  // Row 44 has its centre at 44.5, just inside the mesh's end at 44.58, so a mesh pass draws it.
  // The bounds ask for rows 20 to 45 at least, one row more than is drawn.
  EXPECT_LE(r2.y, 20);
  EXPECT_GE(r2.y + r2.height, 46);
  render->BindFBO(&dst);
  render->ClearFBO(0, 0, 0, 0);
  render->ROICopyTexture(s.get(), &dst, small);
  const RGBAImage copied = mt::readBack(dst);
  EXPECT_TRUE(std::equal(copied.at(15, 44), copied.at(15, 44) + 4, src.at(15, 44)));
  vertex_buffer_delete(small);

  // A mesh over pixels 5..7 has the box (5, 5, 3, 3); enlarged by a fifth it
  // truncates to (4, 4, 3, 3) and would miss its own last column and row: a
  // pixel's margin keeps them.
  vertex_buffer_t* tiny = boxMesh(5.2f, 5.2f, 7.8f, 7.8f, W, H);
  render->BindFBO(&dst);
  render->ClearFBO(0, 0, 0, 0);
  render->ROICopyTexture(s.get(), &dst, tiny);
  const RGBAImage three = mt::readBack(dst);
  for (auto [x, y] : {std::pair{5, 5}, {7, 7}, {7, 5}, {5, 7}})
    EXPECT_TRUE(std::equal(three.at(x, y), three.at(x, y) + 4, src.at(x, y))) << x << "," << y;
  vertex_buffer_delete(tiny);

  // A mesh reaching billions of pixels off the texture still has its part on
  // the texture copied.
  for (float far : {-3e9f, 3e30f}) {
    SCOPED_TRACE(far);
    // The sign decides which side runs away: the left edge for -3e9, the right edge for 3e30. Both
    // values are beyond a 32-bit int, so the box has to be limited before it is converted. Columns
    // 250 to 749 lie under both meshes.
    vertex_buffer_t* wide = far < 0 ? boxMesh(far, 250, 750, 750, W, H) : boxMesh(250, 250, far, 750, W, H);
    render->BindFBO(&dst);
    render->ClearFBO(0, 0, 0, 0);
    render->ROICopyTexture(s.get(), &dst, wide);
    const RGBAImage got = mt::readBack(dst);
    for (auto [x, y] : {std::pair{250, 250}, {500, 500}, {749, 749}})
      EXPECT_TRUE(std::equal(got.at(x, y), got.at(x, y) + 4, src.at(x, y))) << x << "," << y;
    vertex_buffer_delete(wide);
  }
}

TEST_F(GPURenderTest, ReadBackSizesAndCopies) {
  GLTexture t;
  t.setSize(640, 480);
  // This overload allocates the buffer and leaves it to the caller to free with delete[]. The one
  // used below fills a buffer the caller provides, which needs width * height * 4 bytes, here
  // 12288.
  unsigned char* bytes = render->GetTextureMemory(&t);
  EXPECT_EQ(sizeof(unsigned char) * 640 * 480 * 4, 1228800u);
  delete[] bytes;
  const RGBAImage image = RGBAImage::noise(64, 48, 8);
  auto src = texture(image);
  GLTexture dst;
  dst.setSize(64, 48);
  render->CopyTexture(src.get(), &dst);
  std::vector<unsigned char> buffer(64 * 48 * 4);
  render->GetTextureMemory(dst, buffer.data());
  EXPECT_EQ(buffer, image.pixels);
}

TEST_F(GPURenderTest, MeshPassDrawsOnlyUnderTheMesh) {
  const int W = 120, H = 90;
  const RGBAImage image = RGBAImage::noise(W, H, 9);
  auto input = texture(image);
  GLTexture output;
  output.setSize(W, H);
  vertex_buffer_t* mesh = boxMesh(30, 20, 90, 70, W, H);
  std::vector<ShaderParam> params;
  ShaderEntity* mul = shader(MAKEUP_SHADER_BLEND_MUL);
  auto material = texture(RGBAImage::noise(16, 16, 10));
  // These are the values BlendMeshRender sends for a null colour; the 0.8 after them is the
  // strength.
  params.emplace_back(mul->params[SHADER_PARAM_CUSTOM_VEC4_0], 0.0f, 0.0f, 0.0f, -1.0f);
  params.emplace_back(mul->params[SHADER_PARAM_CUSTOM_VEC4_1], 0.8f, 0.0f, 0.0f, 0.0f);
  // The names are saved first because the pass draws into the input's texture and then exchanges
  // the two names.
  const GLuint inName = input->getValue(), outName = output.getValue();
  ASSERT_TRUE(render->RunShaderMesh(input.get(), &output, mesh, mul, params, material.get()));
  EXPECT_EQ(output.getValue(), inName);  // drawn in place, then handed over
  EXPECT_EQ(input->getValue(), outName);

  mt::ProgramInputs in;
  // The same seed and size give the reference the same material texels as the texture on the GPU.
  const FImage img = FImage::fromRGBA(image), mat = FImage::fromRGBA(RGBAImage::noise(16, 16, 10));
  in.unit[0] = &img;
  in.unit[1] = &mat;
  in.blendColor = {0, 0, 0, -1};
  in.attParam = {0.8f, 0, 0, 0};
  // The reference starts as a copy of the input and is changed just where the mesh pass draws, so
  // a stray pixel outside the mesh shows up as a difference.
  FImage ref = img;
  std::vector<uint8_t> edge;
  mt::meshPass(ref, mt::meshVertices(mesh), mt::meshIndices(mesh),
               [&](const mt::Varyings& v) { return mt::referenceFragment(5, in, v.tex0, v.tex1); }, &edge);
  EXPECT_TRUE(mt::nearImage(mt::readBack(output), ref.toRGBA(), 2, &edge));

  // The earlier form copies the whole input first and draws into the copy.
  auto again = texture(image);
  GLTexture copy;
  copy.setSize(W, H);
  ASSERT_TRUE(render->RunShaderMeshOld(again.get(), &copy, mesh, mul, params, material.get()));
  EXPECT_TRUE(mt::nearImage(mt::readBack(copy), ref.toRGBA(), 2, &edge));
  // Unlike RunShaderMesh, this form leaves the caller's input as it was.
  EXPECT_EQ(mt::readBack(*again).pixels, image.pixels);
  vertex_buffer_delete(mesh);
}

TEST_F(GPURenderTest, BlendMeshRenderPicksProgramsAndSendsItsUniforms) {
  const int W = 64, H = 64;
  auto input = texture(RGBAImage::noise(W, H, 11));
  auto material = texture(RGBAImage::noise(8, 8, 12));
  vertex_buffer_t* mesh = boxMesh(8, 8, 56, 56, W, H);
  struct Case {
    MakeUpBlendType type;
    int program;
  } cases[] = {{MU_BLEND_NORMAL, 3}, {MU_BLEND_SOFT_LIGHT, 4}, {MU_BLEND_MULTIPLY, 5},
               {MU_BLEND_LIGHTEN, 8}, {MU_BLEND_HARD_LIGHT, 9}, {MU_BLEND_OVERLAY, 6}};
  for (const Case& c : cases) {
    MapUnit unit;
    unit.mesh = mesh;
    unit.material = material.get();
    unit.mirror = c.type == MU_BLEND_LIGHTEN;
    unsigned char colour[4] = {255, 128, 0, 9};
    // With no output the result stays in the input, so each case draws over the one before. That
    // does no harm, since the loop checks the program and its uniforms and not the pixels.
    ASSERT_TRUE(render->BlendMeshRender(input.get(), nullptr, nullptr, {unit}, c.type, 0.6f,
                                        c.type == MU_BLEND_MULTIPLY ? nullptr : colour));
    // The call leaves its program current, and GL keeps uniform values in the program object, so
    // both can be read after the draw.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    const ShaderEntity* e = shader(c.program);
    EXPECT_EQ(static_cast<unsigned int>(current), e->program) << c.program;
    float blendColor[4], att[4];
    glGetUniformfv(e->program, static_cast<GLint>(e->params[SHADER_PARAM_CUSTOM_VEC4_0]), blendColor);
    glGetUniformfv(e->program, static_cast<GLint>(e->params[SHADER_PARAM_CUSTOM_VEC4_1]), att);
    if (c.type == MU_BLEND_MULTIPLY) {
      // A null colour is sent as (0, 0, 0, -1), so the negative fourth component sets it apart
      // from a real colour.
      EXPECT_EQ(std::vector<float>(blendColor, blendColor + 4), (std::vector<float>{0, 0, 0, -1}));
    } else {
      // The colour bytes are divided by 255: 128 becomes 0.50196. The fourth byte, 9, is not
      // passed on; a given colour has 1 there.
      EXPECT_FLOAT_EQ(blendColor[0], 1.0f);
      EXPECT_NEAR(blendColor[1], 0.50196f, 1e-5);
      EXPECT_FLOAT_EQ(blendColor[2], 0.0f);
      EXPECT_FLOAT_EQ(blendColor[3], 1.0f);
    }
    // The vector holds the strength, a zero, and then 1 or 0 for the unit's mirror flag.
    EXPECT_FLOAT_EQ(att[0], 0.6f);
    EXPECT_FLOAT_EQ(att[1], 0.0f);
    EXPECT_FLOAT_EQ(att[2], unit.mirror ? 1.0f : 0.0f);
  }
  // An empty list still binds the input and, with an output, hands it over.
  GLTexture output;
  const GLuint inName = input->getValue();
  ASSERT_TRUE(render->BlendMeshRender(input.get(), &output, nullptr, {}, MU_BLEND_NORMAL, 1, nullptr));
  EXPECT_EQ(output.getValue(), inName);
  vertex_buffer_delete(mesh);
}

TEST_F(GPURenderTest, BlendTypeSixDrawsNothing) {
  const RGBAImage image = RGBAImage::noise(32, 32, 13);
  auto input = texture(image);
  // Opaque red over the whole image would make a draw that did happen easy to see.
  auto material = texture(RGBAImage::filled(4, 4, 255, 0, 0, 255));
  vertex_buffer_t* mesh = boxMesh(0, 0, 32, 32, 32, 32);
  MapUnit unit;
  unit.mesh = mesh;
  unit.material = material.get();
  GLTexture output;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(render->BlendMeshRender(input.get(), &output, nullptr, {unit}, MU_BLEND_UNMAPPED, 1, nullptr));
  const std::string log = testing::internal::GetCapturedStderr();
  // An unmapped type is no error: the call returns true, logs exactly this one line, and the image
  // arrives in the output while the input still shows it.
  EXPECT_EQ(log, "QVMakeUpLab::GPURender - BlendMeshRender - blend type 6 has no program, nothing drawn\n");
  EXPECT_EQ(mt::readBack(output).pixels, image.pixels);
  EXPECT_EQ(mt::readBack(*input).pixels, image.pixels);
  vertex_buffer_delete(mesh);
}

TEST_F(GPURenderTest, AffineDrawThroughTheMvpProgram) {
  // Program 1 draws a 20 × 10 source at (5, 7) scaled by 2 in x, blended
  // over an opaque target.
  GLTexture target;
  target.setSize(60, 40);
  render->BindFBO(&target);
  render->ClearFBO(0, 0, 1, 1);
  const RGBAImage srcImage = RGBAImage::filled(20, 10, 255, 0, 0, 128);
  auto source = texture(srcImage);
  float affine[9] = {2, 0, 0, 0, 1, 0, 0, 0, 1};  // columns
  std::vector<ShaderParam> none;
  ASSERT_TRUE(render->RunAffine(&target, {5, 7}, affine, MU_BLEND_NORMAL, shader(MAKEUP_SHADER_NORMAL_MVP), none,
                                source.get()));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  const RGBAImage out = mt::readBack(target);
  // x in 10..50 (the vertices are scaled too), y in 7..17 (top-down).
  const uint8_t* inside = out.at(30, 12);
  // The source alpha is 128 / 255, so red is 255 * 128 / 255 = 128 and the blue of the target
  // keeps the rest, 127.
  EXPECT_NEAR(inside[0], 128, 1);
  EXPECT_NEAR(inside[2], 127, 1);
  // One probe lies a little outside each side of the drawn box. The target has no red of its own,
  // so a red of 0 means nothing was drawn there.
  for (auto [x, y] : {std::pair{8, 12}, {52, 12}, {30, 5}, {30, 19}}) EXPECT_EQ(out.at(x, y)[0], 0) << x << "," << y;
  // Multiply blending is refused even with the right program, and so is program 0 with normal
  // blending.
  EXPECT_FALSE(render->RunAffine(&target, {0, 0}, affine, MU_BLEND_MULTIPLY, shader(1), none, source.get()));
  EXPECT_FALSE(render->RunAffine(&target, {0, 0}, affine, MU_BLEND_NORMAL, shader(0), none, source.get()));
}

TEST_F(GPURenderTest, MvpProgramMatchesTheReferenceOnNoiseAndThePhoto) {
  // Program 1 samples its source (noise with its own alpha, the opaque
  // photo) through a scaled, sheared and moved quad;
  // the draw blends the result over the target with the source's alpha.
  const RGBAImage photoImage = photo(40, 30);
  ASSERT_GT(photoImage.width, 0) << "run scripts/setup for the test photos";
  struct Case {
    const char* name;
    RGBAImage source;
    cv::Point_<int> offset;
    float affine[9];  // columns: x' = a0 x + a3 y + a6, y' = a1 x + a4 y + a7
  } cases[] = {
      {"noise", RGBAImage::noise(30, 24, 51), {6, 4}, {1.7f, 0.3f, 0, -0.4f, 1.3f, 0, 9, 2, 1}},
      {"photo", photoImage, {3, 5}, {1.3f, -0.2f, 0, 0.25f, 1.6f, 0, 4, 12, 1}},
  };
  const int W = 96, H = 80;
  const RGBAImage background = RGBAImage::noise(W, H, 52);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = texture(background);
    auto source = texture(c.source);
    float affine[9];
    // The case is const, so the call gets a copy of the matrix that can be changed.
    std::copy(std::begin(c.affine), std::end(c.affine), affine);
    std::vector<ShaderParam> none;
    ASSERT_TRUE(render->RunAffine(target.get(), c.offset, affine, MU_BLEND_NORMAL, shader(MAKEUP_SHADER_NORMAL_MVP),
                                  none, source.get()));
    const RGBAImage gl = mt::readBack(*target);

    // Reference: each pixel centre taken back through the affine map into
    // the quad, sampled there and blended over the target.
    const glm::mat2 lin(c.affine[0], c.affine[1], c.affine[3], c.affine[4]);
    const glm::mat2 inv = glm::inverse(lin);
    const glm::vec2 shift(c.affine[6], c.affine[7]);
    const FImage src = FImage::fromRGBA(c.source);
    FImage ref = FImage::fromRGBA(background);
    std::vector<uint8_t> edge(static_cast<size_t>(W) * H, 0);
    const float w = static_cast<float>(c.source.width), h = static_cast<float>(c.source.height);
    int drawn = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // The draw adds the offset first, then applies the matrix, then the shift, so the way back
        // runs in reverse. In the noise case the source corner (0, 0) becomes (6, 4) and lands at
        // x = 1.7 * 6 - 0.4 * 4 + 9 = 17.6 and y = 0.3 * 6 + 1.3 * 4 + 2 = 9.
        const glm::vec2 q = inv * (glm::vec2(x + 0.5f, y + 0.5f) - shift);
        const glm::vec2 uv((q.x - c.offset.x) / w, (q.y - c.offset.y) / h);
        // The margin is 1.5 source pixels along the shorter side, as a fraction of it: 1.5 / 24 =
        // 0.0625 for the noise. It marks a band on both sides of the quad's border, where coverage
        // and filtering may differ from the reference.
        const float margin = 1.5f / std::min(w, h);
        const bool inside = uv.x > 0 && uv.x < 1 && uv.y > 0 && uv.y < 1;
        const bool nearBorder = uv.x > -margin && uv.x < 1 + margin && uv.y > -margin && uv.y < 1 + margin &&
                                (uv.x < margin || uv.x > 1 - margin || uv.y < margin || uv.y > 1 - margin);
        // The mark is set before pixels outside the quad are skipped, or the outer half of the
        // band would stay unmarked.
        if (nearBorder) edge[static_cast<size_t>(y) * W + x] = 1;
        if (!inside) continue;
        const glm::vec4 s = mt::sampleLinear(src, uv);
        glm::vec4& d = ref.at(x, y);
        // The weights apply to all four channels, alpha included. The reference to d writes the
        // result straight into the reference image.
        d = s * s.a + d * (1 - s.a);
        ++drawn;
      }
    // Guards against a comparison of two untouched backgrounds. The noise quad covers about 30 *
    // 24 * 2.33, or 1680 pixels, 2.33 being the determinant of its matrix.
    EXPECT_GT(drawn, 600);
    EXPECT_TRUE(mt::nearImage(gl, ref.toRGBA(), 2, &edge));
    mt::saveImage(gl, kalmora::gltest::outputPath(std::string("makeup_engine/program_1_") + c.name + ".png"));
  }
}

}  // namespace
