/*
 * Wraps the GL objects of a render pass: shader programs, textures, frame buffers and vertex
 * buffers. A pass binds a target with BindFBO, selects a program, sets textures and uniforms,
 * binds a vertex array and calls DrawQuadStrip. Attribute locations 0 (position) and 1 (texture
 * coordinate) tie the shaders to the quad's vertex array, so the two sides must change together.
 * Binding calls leave their state in the context for later calls to build on, and a GL context has
 * to be current even for constructing a texture or destroying an object that holds a name.
 */
#include "editsdk/sdk/skin/MKXGLObjects.h"

#include <cstdio>
#include <cstring>

#include "editsdk/makeuplab/GLTools.h"
#include "platform/gl/gl.h"

namespace zq_realtime_skin {

const char* const kSkinPassThroughVert =
    "attribute vec4 aPosition;\n"
    "attribute vec2 aTextureCoord;\n"
    "varying vec2 vDestinationTextureCoord;\n"
    "void main() {\n"
    "  gl_Position = aPosition;\n"
    "  vDestinationTextureCoord = aTextureCoord;\n"
    "}\n";

_quad_type FullTargetQuad() {
  _quad_type q;
  // Strip order: top left, bottom left, top right, bottom right. Texture v is 1 at the top, so a
  // picture drawn from one texture into another keeps its row order.
  const float v[4][5] = {{-1, 1, 0, 0, 1}, {-1, -1, 0, 0, 0}, {1, 1, 0, 1, 1}, {1, -1, 0, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    q.v[i].position = {v[i][0], v[i][1], v[i][2]};
    q.v[i].texCoord = {v[i][3], v[i][4]};
  }
  return q;
}

void DrawQuadStrip() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

// ---- MKXShaderProgram ------------------------------------------------------

namespace {
// One name buffer for every program, as the uniform arrays are looked up.
char g_uniformName[32];
}  // namespace

MKXShaderProgram::MKXShaderProgram() : program_(kNoProgram) {}
MKXShaderProgram::~MKXShaderProgram() { Clear(); }

void MKXShaderProgram::Clear() {
  if (program_ == kNoProgram) return;
  glDeleteProgram(program_);
  program_ = kNoProgram;
}

unsigned MKXShaderProgram::BuildShader(const char* text, unsigned type) const {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[256] = {0};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("%s\n", log);
  }
  return shader;
}

unsigned MKXShaderProgram::BuildProgram(const char* vertex, const char* fragment) {
  const char* names[2] = {"aPosition", "aTextureCoord"};
  const int locations[2] = {0, 1};
  return BuildProgram(vertex, fragment, 2, names, locations);
}

unsigned MKXShaderProgram::BuildProgram(const char* vertex, const char* fragment, int count, const char** names,
                                        const int* locations) {
  const GLuint vs = BuildShader(vertex, GL_VERTEX_SHADER);
  const GLuint fs = BuildShader(fragment, GL_FRAGMENT_SHADER);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  // Locations take effect at the next link, so they are bound before glLinkProgram; empty names
  // are left out.
  for (int i = 0; i < count; ++i)
    if (names[i] && names[i][0]) glBindAttribLocation(program, static_cast<GLuint>(locations[i]), names[i]);
  glLinkProgram(program);
  // An attached shader is only marked here; GL frees it together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[256] = {0};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    std::printf("%s\n", log);
  }
  program_ = program;
  return program_;
}

void MKXShaderProgram::UseProgram() { glUseProgram(program_); }

int MKXShaderProgram::UniformLocation(const char* name) {
  // Leaves the program in use, which lets the setters by name work without a UseProgram before
  // them; the setters by location rely on the program already being current.
  UseProgram();
  return glGetUniformLocation(program_, name);
}

void MKXShaderProgram::SetTextureUniform1i(MKXTexture2D*& texture, int location, int unit) {
  if (!texture) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture->TextureId());
  glUniform1i(location, unit);
}

void MKXShaderProgram::SetTextureUniform1i(MKXTexture2D*& texture, int index) {
  UseProgram();
  std::snprintf(g_uniformName, sizeof g_uniformName, "%s[%d]", "uInputTextureArray", index);
  const GLint location = glGetUniformLocation(program_, g_uniformName);
  glActiveTexture(GL_TEXTURE0 + index);
  glBindTexture(GL_TEXTURE_2D, texture->TextureId());
  glUniform1i(location, index);
}

void MKXShaderProgram::SetUniform1f(int location, float v) { glUniform1f(location, v); }
void MKXShaderProgram::SetUniform1i(int location, int v) { glUniform1i(location, v); }
void MKXShaderProgram::SetUniform2f(int location, float a, float b) { glUniform2f(location, a, b); }
void MKXShaderProgram::SetUniform1f(const char* name, float v) { glUniform1f(UniformLocation(name), v); }
void MKXShaderProgram::SetUniform1i(const char* name, int v) { glUniform1i(UniformLocation(name), v); }

// ---- MKXTexture2D ----------------------------------------------------------

MKXTexture2D::MKXTexture2D() : name_(kNoTexture) {
  // Rows of any width are tightly packed in every later upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

MKXTexture2D::~MKXTexture2D() {
  if (own_) DeleteTexutre();
}

void MKXTexture2D::DeleteTexutre() {
  if (!own_ || name_ == kNoTexture) return;
  glDeleteTextures(1, &name_);
  name_ = kNoTexture;
  width_ = height_ = 0;
}

// Adopts an existing texture without any GL call; own decides whether this object deletes it
// later.
void MKXTexture2D::CreateTexture(unsigned id, int w, int h, bool own) {
  name_ = id;
  width_ = w;
  height_ = h;
  own_ = own;
}

// Size alone decides: with the same width and height the storage is reused, and null data leaves
// the pixels as they are; otherwise new storage is made.
unsigned MKXTexture2D::CreateTexture(unsigned char* data, int w, int h, unsigned internalFormat, unsigned format) {
  if (name_ != kNoTexture && w == width_ && h == height_) {
    if (data) {
      glBindTexture(GL_TEXTURE_2D, name_);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
    }
    return name_;
  }
  // The old own_ must decide this deletion. Setting own_ first would delete a borrowed texture
  // that belongs to someone else.
  DeleteTexutre();
  own_ = true;
  if (!QVMakeUpLab::gltSizeFits(w, h)) {
    std::fprintf(stderr, "MKXTexture2D: %dx%d beyond GL_MAX_TEXTURE_SIZE\n", w, h);
    name_ = kNoTexture;
    width_ = height_ = 0;
    return kNoTexture;
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // The GL default minifying filter wants mipmaps; without this the texture would be incomplete
  // and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // OpenGL ES 2 needs clamping for sizes that are not powers of two.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, format, GL_UNSIGNED_BYTE, data);
  name_ = t;
  width_ = w;
  height_ = h;
  return name_;
}

unsigned MKXTexture2D::CreateTexture(unsigned char* data, int w, int h) {
  return CreateTexture(data, w, h, GL_RGBA, GL_BGRA);
}

void MKXTexture2D::UpdateTexture(unsigned char* data, int w, int h, unsigned internalFormat, unsigned format) {
  if (name_ == kNoTexture) return;
  if (w != width_ || h != height_) {
    DeleteTexutre();
    // A borrowed texture survives DeleteTexutre, so the name is dropped by hand and CreateTexture
    // then makes one this object owns.
    name_ = kNoTexture;
    CreateTexture(data, w, h, internalFormat, format);
    return;
  }
  if (!data) return;
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
}

void MKXTexture2D::UpdateTexture(unsigned char* data, int w, int h) {
  own_ = true;
  UpdateTexture(data, w, h, GL_RGBA, GL_BGRA);
}

// Uses the recorded size, so data must hold width_ * height_ * 4 bytes in BGRA order.
void MKXTexture2D::UpdateTexture(unsigned char* data) {
  if (name_ == kNoTexture || !data) return;
  glBindTexture(GL_TEXTURE_2D, name_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, data);
}

// ---- MKXFramebuffer --------------------------------------------------------

MKXFramebuffer::MKXFramebuffer(void*) : name_(kNoFramebuffer) {}
MKXFramebuffer::~MKXFramebuffer() { DestroyBackingBuffer(); }

bool MKXFramebuffer::DestroyBackingBuffer() {
  if (name_ != kNoFramebuffer) {
    glDeleteFramebuffers(1, &name_);
    name_ = kNoFramebuffer;
  }
  return true;
}

// Looks at the frame buffer bound at the moment, so callers bind first; an incomplete one is
// printed, not returned as an error.
void MKXFramebuffer::CheckStatus() const {
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) std::printf("FB %x\n", status);
}

// Records the size that BindFBO and the read-backs use; the pixels live in the given texture,
// which has to be made at that size beforehand.
bool MKXFramebuffer::SetBackingBufferWidth(int w, int h, int texture) {
  width_ = w;
  height_ = h;
  if (name_ == kNoFramebuffer) glGenFramebuffers(1, &name_);
  glBindFramebuffer(GL_FRAMEBUFFER, name_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(texture), 0);
  CheckStatus();
  return true;
}

bool MKXFramebuffer::AttachTxt(unsigned texture) {
  if (name_ == kNoFramebuffer) glGenFramebuffers(1, &name_);
  glBindFramebuffer(GL_FRAMEBUFFER, name_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  CheckStatus();
  return true;
}

bool MKXFramebuffer::BindFBO() {
  glBindFramebuffer(GL_FRAMEBUFFER, name_);
  CheckStatus();
  // The viewport belongs to the context, not to the frame buffer, and UnBindFBO does not restore
  // the old one.
  glViewport(0, 0, width_, height_);
  return true;
}

bool MKXFramebuffer::UnBindFBO() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

bool MKXFramebuffer::SetContext() { return true; }

unsigned char* MKXFramebuffer::ReadBackingPixels() {
  BindFBO();
  // The caller frees this with delete[]. The cast comes first so the product is computed in
  // size_t; 640 × 480 gives 1,228,800 bytes.
  auto* out = new unsigned char[static_cast<size_t>(width_) * height_ * 4];
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out);
  return out;
}

void MKXFramebuffer::ReadBackingPixels(unsigned char* out, int bgra) {
  BindFBO();
  glReadPixels(0, 0, width_, height_, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, out);
}

// ---- MKXGPUBuffer ----------------------------------------------------------

void MKXGPUBuffer::InitVBOVAO(const float* quad) {
  glGenVertexArraysOES(1, &vao_);
  glBindVertexArrayOES(vao_);
  glGenBuffers(1, &vbo_[0]);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_[0]);
  glBufferData(GL_ARRAY_BUFFER, 20 * sizeof(float), quad, GL_STATIC_DRAW);
  // Five floats a vertex make the stride of 20 bytes: three for position, then two for texture
  // coordinates from byte 12.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
  glEnableVertexAttribArray(1);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArrayOES(0);
}

// Counts are points of two floats, 8 bytes each, while indexBytes is a size in bytes. The contents
// of a are ignored: its buffer only gets storage, and UpdateVBOEBOTBOVAO_VBO has to fill it before
// the first draw.
void MKXGPUBuffer::InitVBOEBOTBOVAO(const _point_type* a, int aCount, const _point_type* b, int bCount,
                                    const _point_type* c, int cCount, const unsigned short* indices,
                                    unsigned short indexBytes) {
  glGenVertexArraysOES(1, &vao_);
  glBindVertexArrayOES(vao_);
  const _point_type* data[3] = {nullptr, b, c};
  const int counts[3] = {aCount, bCount, cCount};
  const GLenum usage[3] = {GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, GL_STATIC_DRAW};
  (void)a;
  for (int i = 0; i < 3; ++i) {
    glGenBuffers(1, &vbo_[i]);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_[i]);
    glBufferData(GL_ARRAY_BUFFER, counts[i] * 8, data[i], usage[i]);
    glVertexAttribPointer(static_cast<GLuint>(i), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(i));
  }
  glGenBuffers(1, &ebo_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, indices, GL_STATIC_DRAW);
  // The index buffer binding is part of the vertex array, so the array is released first; the
  // other way round it would lose its indices.
  glBindVertexArrayOES(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Neither count may exceed the one given at creation, since glBufferSubData cannot grow a buffer.
// The third buffer and the indices stay as they were.
void MKXGPUBuffer::UpdateVBOEBOTBOVAO_VBO(const _point_type* a, int aCount, const _point_type* b, int bCount) {
  glBindVertexArrayOES(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_[0]);
  glBufferSubData(GL_ARRAY_BUFFER, 0, aCount * 8, a);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_[1]);
  glBufferSubData(GL_ARRAY_BUFFER, 0, bCount * 8, b);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArrayOES(0);
}

void MKXGPUBuffer::Bind() const { glBindVertexArrayOES(vao_); }

void MKXGPUBuffer::Unbind() {
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArrayOES(0);
}

// A name of 0 counts as never created, so an object set up without an index buffer skips that
// step.
MKXGPUBuffer::~MKXGPUBuffer() {
  if (vao_) {
    glBindVertexArrayOES(vao_);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
  }
  for (unsigned& b : vbo_) {
    if (!b) continue;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &b);
    b = 0;
  }
  if (ebo_) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &ebo_);
    ebo_ = 0;
  }
  if (vao_) {
    glBindVertexArrayOES(0);
    glDeleteVertexArraysOES(1, &vao_);
    vao_ = 0;
  }
}

}  // namespace zq_realtime_skin
