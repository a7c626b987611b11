// The OpenGL ES 2 wrappers every pass of the skin chain is drawn with: a
// program, a 2D texture that owns its storage or only names a caller's
// texture, a frame buffer with one colour attachment, and the vertex array
// of the full-target quad. Use them on the GL context's thread only.
#pragma once

#include "editsdk/sdk/skin/SkinTypes.h"

namespace zq_realtime_skin {

constexpr unsigned kNoProgram = 0xAAAAA;
constexpr unsigned kNoTexture = 0xAAAAAA;
constexpr unsigned kNoFramebuffer = 0xAAAA;

// The pass-through vertex program of the full-target quad.
extern const char* const kSkinPassThroughVert;
// Fragment precision of the chain's programs: full floats where the GPU has
// them (half floats lose a level after a few of the chain's steps).
#define ZQ_GLSL_PRECISION \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n" \
  "precision highp float;\n" \
  "#else\n" \
  "precision mediump float;\n" \
  "#endif\n"

// The colour look-up of a 64 × 64 table of 4 × 4 tiles (blue picks and
// blends two tiles, red and green address the tile; entries are inverted).
#define ZQ_GLSL_LUT \
  "vec2 lutTile(float t) {\n" \
  "  float row = clamp(floor(t / 4.0), 0.0, 4.0);\n" \
  "  return vec2(clamp(t - 4.0 * row, 0.0, 4.0), row);\n" \
  "}\n" \
  "vec3 lookUp(sampler2D table, vec3 c) {\n" \
  "  float b = c.b * 15.0;\n" \
  "  vec2 inTile = vec2(0.5 / 64.0) + (0.25 - 1.0 / 64.0) * c.rg;\n" \
  "  vec3 lo = texture2D(table, lutTile(floor(b)) * 0.25 + inTile).rgb;\n" \
  "  vec3 hi = texture2D(table, lutTile(ceil(b)) * 0.25 + inTile).rgb;\n" \
  "  return 1.0 - mix(lo, hi, fract(b));\n" \
  "}\n"

class MKXTexture2D;

class MKXShaderProgram {
 public:
  MKXShaderProgram();
  ~MKXShaderProgram();
  MKXShaderProgram(const MKXShaderProgram&) = delete;
  MKXShaderProgram& operator=(const MKXShaderProgram&) = delete;

  void Clear();
  unsigned BuildShader(const char* text, unsigned type) const;
  unsigned BuildProgram(const char* vertex, const char* fragment);
  unsigned BuildProgram(const char* vertex, const char* fragment, int count, const char** names,
                        const int* locations);
  void UseProgram();
  int UniformLocation(const char* name);
  void SetTextureUniform1i(MKXTexture2D*& texture, int location, int unit);
  void SetTextureUniform1i(MKXTexture2D*& texture, int index);
  void SetUniform1f(int location, float v);
  void SetUniform1i(int location, int v);
  void SetUniform2f(int location, float a, float b);
  void SetUniform1f(const char* name, float v);
  void SetUniform1i(const char* name, int v);
  unsigned ProgramId() const { return program_; }

 private:
  unsigned program_;
};

class MKXTexture2D {
 public:
  MKXTexture2D();
  ~MKXTexture2D();
  MKXTexture2D(const MKXTexture2D&) = delete;
  MKXTexture2D& operator=(const MKXTexture2D&) = delete;

  void DeleteTexutre();
  // Names the caller's texture; no GL call, nothing freed or kept.
  void CreateTexture(unsigned id, int w, int h, bool own);
  // kNoTexture, the object left empty, for a size GL cannot hold.
  unsigned CreateTexture(unsigned char* data, int w, int h, unsigned internalFormat, unsigned format);
  // RGBA storage from a blue-green-red-alpha buffer.
  unsigned CreateTexture(unsigned char* data, int w, int h);
  void UpdateTexture(unsigned char* data, int w, int h, unsigned internalFormat, unsigned format);
  void UpdateTexture(unsigned char* data, int w, int h);
  void UpdateTexture(unsigned char* data);

  unsigned TextureId() const { return name_; }
  int TextureWidth() const { return width_; }
  int TextureHeight() const { return height_; }
  bool OwnsTexture() const { return own_; }

 private:
  int width_ = 0;
  int height_ = 0;
  unsigned name_;
  bool own_ = true;
};

class MKXFramebuffer {
 public:
  explicit MKXFramebuffer(void* context = nullptr);
  ~MKXFramebuffer();
  MKXFramebuffer(const MKXFramebuffer&) = delete;
  MKXFramebuffer& operator=(const MKXFramebuffer&) = delete;

  bool DestroyBackingBuffer();
  // Attaches the texture and leaves the frame buffer bound.
  bool SetBackingBufferWidth(int w, int h, int texture);
  // Binds, attaches and clears; the stored size stays.
  bool AttachTxt(unsigned texture);
  bool BindFBO();
  bool UnBindFBO();
  bool SetContext();
  unsigned char* ReadBackingPixels();
  void ReadBackingPixels(unsigned char* out, int bgra);

  unsigned FramebufferId() const { return name_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  void CheckStatus() const;

  int width_ = 0;
  int height_ = 0;
  unsigned name_;
  void* context_ = nullptr;
};

class MKXGPUBuffer {
 public:
  MKXGPUBuffer() = default;
  ~MKXGPUBuffer();
  MKXGPUBuffer(const MKXGPUBuffer&) = delete;
  MKXGPUBuffer& operator=(const MKXGPUBuffer&) = delete;

  void InitVBOVAO(const float* quad);
  void InitVBOEBOTBOVAO(const _point_type* a, int aCount, const _point_type* b, int bCount, const _point_type* c,
                        int cCount, const unsigned short* indices, unsigned short indexBytes);
  void UpdateVBOEBOTBOVAO_VBO(const _point_type* a, int aCount, const _point_type* b, int bCount);
  unsigned VertexArray() const { return vao_; }
  // Binds this vertex array.
  void Bind() const;
  // Array buffer 0 and vertex array 0, as every pass leaves them.
  static void Unbind();

 private:
  unsigned vao_ = 0;
  unsigned vbo_[3] = {0, 0, 0};
  unsigned ebo_ = 0;
};

// Draws the bound vertex array as the quad's triangle strip.
void DrawQuadStrip();

}  // namespace zq_realtime_skin
