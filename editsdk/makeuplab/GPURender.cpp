/*
 * Runs the drawing passes of the engine on textures: full-screen shaders, meshes, blends, affine
 * overlays and read-back. A pass attaches its target with BindFBO, then UseProgram binds textures
 * and uniforms, then a quad or mesh is drawn. A texture cannot be read while it is the target, so
 * in-place passes go through m_tempTexture or the caller's output and exchange textures
 * afterwards. All passes share one frame buffer and leave it bound, along with the viewport and
 * program, so a caller that needs its own GL state must restore it.
 */
#include "editsdk/makeuplab/GPURender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "editsdk/makeuplab/GLTools.h"
#include "platform/gl/gl.h"

namespace QVMakeUpLab {

namespace {

// Full-screen strip; texture coordinate (0, 0) is texture row 0 at clip y -1.
const float kQuadPositions[] = {1, 1, 0, 1, -1, 0, -1, 1, 0, -1, -1, 0};
// Runs corner by corner with the positions: right top, right bottom, left top, left bottom in clip
// space. ROICopyTexture and RunAffine list their own corners in this order too.
const float kQuadTexcoords[] = {1, 1, 1, 0, 0, 1, 0, 0};

// The program must already be current, because glUniform calls act on it. A location of -1 stored
// as unsigned turns back into -1 in the cast, and GL ignores it. Matrices are passed without
// transposing, so their values run column by column.
void uploadParams(const std::vector<ShaderParam>& params) {
  for (const ShaderParam& p : params) {
    const GLint loc = static_cast<GLint>(p.uLoc);
    switch (p.type) {
      case SHADER_PARAM_TYPE_FLOAT: glUniform1f(loc, p.values[0]); break;
      case SHADER_PARAM_TYPE_VEC2: glUniform2f(loc, p.values[0], p.values[1]); break;
      case SHADER_PARAM_TYPE_VEC3: glUniform3f(loc, p.values[0], p.values[1], p.values[2]); break;
      case SHADER_PARAM_TYPE_VEC4: glUniform4f(loc, p.values[0], p.values[1], p.values[2], p.values[3]); break;
      case SHADER_PARAM_TYPE_MAT3: glUniformMatrix3fv(loc, 1, GL_FALSE, p.values); break;
      case SHADER_PARAM_TYPE_MAT4: glUniformMatrix4fv(loc, 1, GL_FALSE, p.values); break;
      default: break;
    }
  }
}

// Byte offset of texture coordinate 0 in a mesh vertex, from its format.
size_t texcoord0Offset(const vertex_buffer_t* mesh) {
  for (const auto* attr : mesh->attributes)
    if (attr && std::strcmp(attr->name, "vTexCoord0") == 0) return reinterpret_cast<size_t>(attr->offset);
  // Three floats of position come first in the usual mesh format, 3 × 4 = 12 bytes.
  return 12;
}

}  // namespace

// The centre and the result are cut to whole pixels, so the box can come out slightly off centre.
// For (10, 20, 100 × 50) and s = 0.2 the centre is (60, 45) and the result (0, 15, 120 × 60).
cv::Rect_<int> GetScaleROI(cv::Rect_<int>& rect, float s) {
  const int cx = static_cast<int>(rect.x + rect.width / 2.0);
  const int cy = static_cast<int>(rect.y + rect.height / 2.0);
  const float w = static_cast<float>(rect.width * (1.0 + s));
  const float h = static_cast<float>(rect.height * (1.0 + s));
  return {static_cast<int>(cx - w / 2), static_cast<int>(cy - h / 2), static_cast<int>(w), static_cast<int>(h)};
}

// Needs a current GL context, as does the destructor; the store's shaders are set up here, before
// any pass can ask for one.
GPURender::GPURender() {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  m_fbo = fbo;
  m_pFilter = new FilterShaderStore();
  m_pFilter->Initialize();
}

GPURender::~GPURender() {
  if (m_fbo != MU_GL_INVALID_VALUE) {
    GLuint fbo = m_fbo;
    glDeleteFramebuffers(1, &fbo);
    m_fbo = MU_GL_INVALID_VALUE;
  }
  delete m_pFilter;
  m_pFilter = nullptr;
}

// Replaces the previous attachment, so one target is active at a time. The viewport follows the
// target's size, which lets full-screen quads cover it whatever its dimensions; the target must
// have been sized before.
void GPURender::BindFBO(GLTexture* target) {
  glViewport(0, 0, target->getWidth(), target->getHeight());
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->getValue(), 0);
}

// Clears whatever texture BindFBO attached last, so BindFBO has to come first.
void GPURender::ClearFBO(float r, float g, float b, float a) {
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}

// On an unusable shader it returns before touching GL and the former program stays current. A null
// unit is skipped and keeps its old binding, so a program that declares that sampler needs another
// way to know it is absent, as the mask flag in BlendMeshRender provides.
bool GPURender::UseProgram(ShaderEntity* shader, GLTexture* const units[5], std::vector<ShaderParam>& params) {
  if (!shader || !shader->valid()) return false;
  glUseProgram(shader->program);
  for (int k = 0; k < 5; ++k) {
    if (!units[k]) continue;
    if (shader->params[SHADER_PARAM_TEXTURE0 + k] == MU_GL_INVALID_VALUE) {
      // The program has no sampler for this unit: an engine set-up fault.
      const std::string cond = "shader->params[SHADER_PARAM_TEXTURE" + std::to_string(k) + "] != MU_GL_INVALID_VALUE";
      MULog("GPURender", "UseProgram", cond.c_str());
      continue;
    }
    glActiveTexture(GL_TEXTURE0 + k);
    glBindTexture(GL_TEXTURE_2D, units[k]->getValue());
    // The sampler gets the unit number k, not the texture name; this needs glUseProgram to have
    // run first.
    glUniform1i(static_cast<GLint>(shader->params[SHADER_PARAM_TEXTURE0 + k]), k);
  }
  uploadParams(params);
  return true;
}

void GPURender::DrawQuad(const float* positions, int positionSize, const float* texcoords) {
  // The arrays lie in client memory. With a buffer still bound, GL would take these pointers as
  // offsets into that buffer.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, positionSize, GL_FLOAT, GL_FALSE, 0, positions);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The quad covers all of dst, so a dst of another size receives a scaled image. src and dst must
// be different textures.
void GPURender::CopyTexture(GLTexture* src, GLTexture* dst) {
  ShaderEntity* shader = m_pFilter->GetShader(MAKEUP_SHADER_NORMAL);
  BindFBO(dst);
  std::vector<ShaderParam> none;
  GLTexture* units[5] = {src, nullptr, nullptr, nullptr, nullptr};
  if (!UseProgram(shader, units, none)) return;
  DrawQuad(kQuadPositions, 3, kQuadTexcoords);
}

void GPURender::ROICopyTexture(GLTexture* src, GLTexture* dst, vertex_buffer_t* mesh) {
  const int W = src->getWidth();
  const int H = src->getHeight();
  const size_t n = mesh->vertices->size;
  // Nothing covered, nothing to copy.
  if (n == 0 || W <= 0 || H <= 0) return;
  const size_t stride = mesh->vertices->item_size;
  const size_t offset = texcoord0Offset(mesh);
  // These starting values can only widen the box: its low ends never exceed 10000 and its high
  // ends never fall below 0, so the mesh stays covered.
  float minX = 10000, minY = 10000, maxX = 0, maxY = 0;
  const auto* bytes = static_cast<const unsigned char*>(mesh->vertices->items);
  for (size_t i = 0; i < n; ++i) {
    float uv[2];
    // Copying the bytes works for any stride and offset, even where the floats are not aligned.
    std::memcpy(uv, bytes + i * stride + offset, sizeof uv);
    // Held within four sides of the texture, so the box's ends stay inside
    // int; the part of the mesh on the texture is covered all the same.
    const float px = std::clamp(uv[0] * W, -4.0f * W, 5.0f * W);
    const float py = std::clamp(uv[1] * H, -4.0f * H, 5.0f * H);
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  // The box is rounded outwards and the enlarged region always holds it:
  // truncating a small mesh's box could leave its last row uncopied, and
  // the pass would then read whatever the scratch held there.
  const int x0 = static_cast<int>(std::floor(minX)), y0 = static_cast<int>(std::floor(minY));
  const int x1 = static_cast<int>(std::ceil(maxX)), y1 = static_cast<int>(std::ceil(maxY));
  cv::Rect_<int> rect(x0, y0, x1 - x0, y1 - y0);
  // A box one pixel wide at 10..11 shows why the union is needed: scaling gives 9..10 after
  // truncation and misses it, while the one-pixel border brings the region to 9..12.
  const cv::Rect_<int> roi = GetScaleROI(rect, 0.2f) | cv::Rect_<int>(x0 - 1, y0 - 1, x1 - x0 + 2, y1 - y0 + 2);
  const float corners[4][2] = {{static_cast<float>(roi.x + roi.width), static_cast<float>(roi.y + roi.height)},
                               {static_cast<float>(roi.x + roi.width), static_cast<float>(roi.y)},
                               {static_cast<float>(roi.x), static_cast<float>(roi.y + roi.height)},
                               {static_cast<float>(roi.x), static_cast<float>(roi.y)}};
  float positions[12];
  float texcoords[8];
  for (int i = 0; i < 4; ++i) {
    // Position and texture coordinate come from the same corner, so with equal sizes each texel
    // lands on its own place. On a side of 100, corner 52 gives clip 0.04 and coordinate 0.52. GL
    // clips whatever lies off the texture.
    positions[3 * i] = 2 * corners[i][0] / W - 1;
    positions[3 * i + 1] = 2 * corners[i][1] / H - 1;
    positions[3 * i + 2] = 0;
    texcoords[2 * i] = corners[i][0] / W;
    texcoords[2 * i + 1] = corners[i][1] / H;
  }
  BindFBO(dst);
  std::vector<ShaderParam> none;
  GLTexture* units[5] = {src, nullptr, nullptr, nullptr, nullptr};
  if (!UseProgram(m_pFilter->GetShader(MAKEUP_SHADER_NORMAL), units, none)) return;
  DrawQuad(positions, 3, texcoords);
}

bool GPURender::RunShader(GLTexture* input, GLTexture* output, ShaderEntity* shader, std::vector<ShaderParam>& params,
                          GLTexture* tex1, GLTexture* tex2, GLTexture* tex3, GLTexture* tex4) {
  // Input may be null when there is an output, for programs that read no image; without an output
  // it is needed for the size and to receive the result.
  if (!shader || !shader->valid() || (!output && !input)) return false;
  if (output) {
    BindFBO(output);
  } else {
    m_tempTexture.setSize(input->getWidth(), input->getHeight());
    BindFBO(&m_tempTexture);
  }
  GLTexture* units[5] = {input, tex1, tex2, tex3, tex4};
  UseProgram(shader, units, params);
  DrawQuad(kQuadPositions, 3, kQuadTexcoords);
  // The result sits in the scratch, so the exchange hands it to input and leaves the old image in
  // m_tempTexture until the next use.
  if (!output) m_tempTexture.swap(input);
  return true;
}

bool GPURender::RunShaderMesh(GLTexture* input, GLTexture* output, vertex_buffer_t* mesh, ShaderEntity* shader,
                              std::vector<ShaderParam>& params, GLTexture* tex1, GLTexture* tex2, GLTexture* tex3,
                              GLTexture* tex4) {
  if (!input) {
    MULog("GPURender", "RunShaderMesh", "input != nullptr");
    return false;
  }
  if (!shader || !shader->valid() || !mesh) return false;
  // The roles are reversed here: the scratch gets a copy of the image around the mesh and the mesh
  // is drawn onto input itself. This avoids copying the whole image. The program should read unit
  // 0 only inside the copied region, since the rest of the scratch holds whatever was there
  // before.
  GLTexture* scratch = output ? output : &m_tempTexture;
  scratch->setSize(input->getWidth(), input->getHeight());
  ROICopyTexture(input, scratch, mesh);
  BindFBO(input);
  GLTexture* units[5] = {scratch, tex1, tex2, tex3, tex4};
  UseProgram(shader, units, params);
  vertex_buffer_render(mesh, GL_TRIANGLES);
  // Output takes over the finished image. Input is left with the scratch, of which only the region
  // around the mesh was filled, so the caller must not go on using it as the original.
  if (output) input->swap(output);
  return true;
}

bool GPURender::RunShaderMeshOld(GLTexture* input, GLTexture* output, vertex_buffer_t* mesh, ShaderEntity* shader,
                                 std::vector<ShaderParam>& params, GLTexture* tex1, GLTexture* tex2, GLTexture* tex3,
                                 GLTexture* tex4) {
  if (!input || !shader || !shader->valid() || !mesh) return false;
  // Unlike RunShaderMesh, this copies the whole image and draws onto the copy, so input stays
  // intact when an output is given. That output must have been sized by the caller, because
  // CopyTexture does not do it.
  if (output) {
    CopyTexture(input, output);
    BindFBO(output);
  } else {
    m_tempTexture.setSize(input->getWidth(), input->getHeight());
    CopyTexture(input, &m_tempTexture);
    BindFBO(&m_tempTexture);
  }
  GLTexture* units[5] = {input, tex1, tex2, tex3, tex4};
  UseProgram(shader, units, params);
  vertex_buffer_render(mesh, GL_TRIANGLES);
  if (!output) m_tempTexture.swap(input);
  return true;
}

bool GPURender::BlendMeshRender(GLTexture* input, GLTexture* output, GLTexture* mask, std::vector<MapUnit> units,
                                MakeUpBlendType type, float strength, unsigned char* color) {
  if (!input) {
    MULog("GPURender", "BlendMeshRender", "input != nullptr");
    return false;
  }
  MAKEUP_INTERNAL_SHADER id;
  switch (type) {
    case MU_BLEND_NORMAL: id = MAKEUP_SHADER_BLEND_ALPHA; break;
    case MU_BLEND_SOFT_LIGHT: id = MAKEUP_SHADER_BLEND_SOFTLIGHT; break;
    case MU_BLEND_MULTIPLY: id = MAKEUP_SHADER_BLEND_MUL; break;
    case MU_BLEND_LIGHTEN: id = MAKEUP_SHADER_BLEND_LIGHTEN; break;
    case MU_BLEND_HARD_LIGHT: id = MAKEUP_SHADER_BLEND_HARD_LIGHT; break;
    case MU_BLEND_OVERLAY: id = MAKEUP_SHADER_BLEND_OVERLAY; break;
    default: {
      // The SDK accepts blend type 6 from callers, but no program draws it:
      // the image passes through unchanged.
      char message[64];
      std::snprintf(message, sizeof message, "blend type %d has no program, nothing drawn", static_cast<int>(type));
      MULog("GPURender", "BlendMeshRender", message);
      if (output) {
        output->setSize(input->getWidth(), input->getHeight());
        CopyTexture(input, output);
      }
      return true;
    }
  }
  GLTexture* scratch = output ? output : &m_tempTexture;
  scratch->setSize(input->getWidth(), input->getHeight());
  // All regions are copied before the first draw changes input. Where meshes overlap, each unit
  // therefore blends with the original image and not with the result of the unit before.
  for (const MapUnit& unit : units) ROICopyTexture(input, scratch, unit.mesh);

  BindFBO(input);
  // The programs read the image from the scratch and do the mixing themselves; fixed-function
  // blending on top would apply it twice.
  glDisable(GL_BLEND);
  ShaderEntity* shader = m_pFilter->GetShader(id);
  for (const MapUnit& unit : units) {
    std::vector<ShaderParam> params;
    if (shader->valid()) {
      const float maskAvailable = mask ? 1.0f : 0.0f;
      // The fourth component tells the program whether a colour was given: 1 with one, -1 without.
      // Three bytes are read, so 255, 128, 0 becomes 1, 0.502, 0.
      if (color) {
        params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], static_cast<float>(color[0] / 255.0),
                            static_cast<float>(color[1] / 255.0), static_cast<float>(color[2] / 255.0), 1.0f);
      } else {
        params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_0], 0.0f, 0.0f, 0.0f, -1.0f);
      }
      params.emplace_back(shader->params[SHADER_PARAM_CUSTOM_VEC4_1], strength, maskAvailable,
                          unit.mirror ? 1.0f : 0.0f, 0.0f);
    }
    GLTexture* bound[5] = {scratch, unit.material, mask, nullptr, nullptr};
    // A program that did not build ends the loop with input unchanged; the exchange below still
    // gives output the image, and the call answers true.
    if (!UseProgram(shader, bound, params)) break;
    vertex_buffer_render(unit.mesh, GL_TRIANGLES);
  }
  if (output) input->swap(output);
  return true;
}

// Sets equation and factors but does not enable GL_BLEND, which is up to the caller.
// MU_BLEND_UNMAPPED keeps the current factors and types without a case keep everything.
void GPURender::SetGlBlendState(MakeUpBlendType type) {
  switch (type) {
    case MU_BLEND_NORMAL:
      glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case MU_BLEND_MULTIPLY:
      glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      // Gives src × dst + dst × (1 - alpha): a plain product where the source is opaque, and an
      // unchanged target where it is fully zero.
      glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case MU_BLEND_UNMAPPED:
      glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      break;
    default:
      break;
  }
}

bool GPURender::RunAffine(GLTexture* target, cv::Point_<int> offset, float* affine3x3, MakeUpBlendType type,
                          ShaderEntity* shader, std::vector<ShaderParam>& params, GLTexture* source) {
  if (!target || !source || !affine3x3 || !shader || !shader->valid()) return false;
  // Checked before any GL state changes, so a refusal leaves target and blend state as they were.
  if (shader->params[SHADER_PARAM_CUSTOM_MAT4x4] == MU_GL_INVALID_VALUE) {
    MULog("GPURender", "RunAffine", "shader->params[SHADER_PARAM_CUSTOM_MAT4x4] != MU_GL_INVALID_VALUE");
    return false;
  }
  if (type != MU_BLEND_NORMAL) {
    // Only alpha blending is defined for affine draws: draw nothing.
    MULog("GPURender", "RunAffine", "blend type not supported, nothing drawn");
    return false;
  }
  const float W = static_cast<float>(target->getWidth());
  const float H = static_cast<float>(target->getHeight());
  const float w = static_cast<float>(source->getWidth());
  const float h = static_cast<float>(source->getHeight());
  // The nine floats are read column by column, so entries 6 and 7 hold the translation.
  const glm::mat3 m3 = glm::make_mat3(affine3x3);
  glm::mat4 model(1.0f);
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) model[c][r] = m3[c][r];
  glm::mat4 flipY(1.0f);
  flipY[1][1] = -1.0f;
  // The projection puts y 0 at clip +1, and the flip moves it to -1, where texture row 0 lies.
  // With H = 200, y = 50 goes to 0.5 and then to -0.5.
  const glm::mat4 mvp = flipY * glm::ortho(0.0f, W, H, 0.0f, 1.0f, 1000.0f) * model;

  const float ox = static_cast<float>(offset.x), oy = static_cast<float>(offset.y);
  // The source keeps its own pixel size, placed at offset before the matrix applies. A z of 1
  // makes the third matrix column act as the translation.
  const float positions[] = {ox + w, oy + h, 1, 1, ox + w, oy, 1, 1, ox, oy + h, 1, 1, ox, oy, 1, 1};

  glEnable(GL_BLEND);
  BindFBO(target);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  GLTexture* units[5] = {source, nullptr, nullptr, nullptr, nullptr};
  UseProgram(shader, units, params);
  // Set after UseProgram, since the uniform belongs to the current program.
  glUniformMatrix4fv(static_cast<GLint>(shader->params[SHADER_PARAM_CUSTOM_MAT4x4]), 1, GL_FALSE,
                     glm::value_ptr(mvp));
  DrawQuad(positions, 4, kQuadTexcoords);
  glDisable(GL_BLEND);
  return true;
}

unsigned char* GPURender::GetTextureMemory(GLTexture* texture) {
  // A negative side would turn into a request for most of the address space.
  if (!gltSizeFits(texture->getWidth(), texture->getHeight())) {
    MULog("GPURender", "GetTextureMemory", "texture size GL cannot read");
    return nullptr;
  }
  // The width is widened to size_t first, so the whole product is computed in that type; 100 × 50
  // gives 20000 bytes.
  auto* buffer = new unsigned char[static_cast<size_t>(texture->getWidth()) * texture->getHeight() * 4];
  GetTextureMemory(*texture, buffer);
  return buffer;
}

// Reads through the frame buffer, so texture replaces the attached target and any pass drawn next
// must bind its own again.
void GPURender::GetTextureMemory(GLTexture& texture, unsigned char* buffer) {
  BindFBO(&texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture.getValue());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, texture.getWidth(), texture.getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, buffer);
}

}  // namespace QVMakeUpLab
