/*
 * Loads shader text, builds programs and creates buffers and textures, giving back a GL name or 0
 * for a failed program or texture. createProgramFromFiles reads both files and passes them to
 * linkProgramFromSources, which compiles each through compileShader. The half-built objects of a
 * failed build are deleted before returning, so a caller owns just the name it receives.
 */
#include "app/render/GLHelper.h"

#include "editsdk/makeuplab/GLTools.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int64_t readShaderFile(char* buffer, int64_t capacity, const char* path) {
  if (!buffer || !path) return -1;
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // A length equal to the capacity is refused too, as the closing zero needs a byte: 2047 bytes
  // fit in 2048.
  if (length < 0 || length >= capacity) {
    std::fprintf(stderr, "file is large than the size(%ld) you give\n", static_cast<long>(capacity));
    std::fclose(f);
    return -1;
  }
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(length), f);
  // Ends the text after the bytes really read, which may be fewer than length.
  buffer[got] = '\0';
  std::fclose(f);
  return static_cast<int64_t>(got);
}

GLuint compileShader(const char* source, GLenum kind) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the closing zero, so 1 means an empty log.
  if (length > 1) {
    std::vector<char> log(static_cast<size_t>(length));
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    std::fprintf(stderr, "Error compiling shader: %s\n", log.data());
  }
  glDeleteShader(shader);
  return 0;
}

GLuint linkProgramFromSources(const char* vertexSource, const char* fragmentSource) {
  GLuint program = glCreateProgram();
  GLuint vs = compileShader(vertexSource, GL_VERTEX_SHADER);
  GLuint fs = compileShader(fragmentSource, GL_FRAGMENT_SHADER);
  // Both shaders are compiled before this check, so the errors of both get printed in one go.
  if (vs == 0 || fs == 0) {
    // Not left behind as the callers see no name to delete.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    glDeleteProgram(program);
    return 0;
  }
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) {
    // A deleted shader lives on while it is attached; detaching first lets GL free it now, and the
    // linked program no longer needs it.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
  }
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    std::vector<char> log(static_cast<size_t>(length) + 1, 0);
    glGetProgramInfoLog(program, length, nullptr, log.data());
    std::fprintf(stderr, "%s", log.data());
  }
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
  return 0;
}

// A file that cannot be read or is too long gives 0 before any GL call is made.
GLuint createProgramFromFiles(const char* vertexPath, const char* fragmentPath) {
  char vertex[2048];
  char fragment[2048];
  std::memset(vertex, 0, sizeof vertex);
  std::memset(fragment, 0, sizeof fragment);
  if (readShaderFile(vertex, sizeof vertex, vertexPath) < 0) return 0;
  if (readShaderFile(fragment, sizeof fragment, fragmentPath) < 0) return 0;
  return linkProgramFromSources(vertex, fragment);
}

GLuint createVertexBuffer(GLenum target, GLenum usage, int32_t size, const void* data) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(target, buffer);
  glBufferData(target, size, data, usage);
  return buffer;
}

GLuint createTextureWithPixels(GLenum format, int32_t width, int32_t height, const void* pixels) {
  // Checked before a name is generated, so this exit has nothing to delete.
  if (!QVMakeUpLab::gltSizeFits(width, height)) {
    std::fprintf(stderr, "texture %dx%d beyond GL_MAX_TEXTURE_SIZE\n", static_cast<int>(width), static_cast<int>(height));
    return 0;
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Earlier errors are not this upload's.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
  // The format serves as internal format as well, since GL ES 2 wants the two to match. Null
  // pixels reserve storage with undefined contents, so such a texture must be drawn or cleared
  // before it is sampled.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  // Read straight after the upload, so that a later call's error is not mistaken for this one.
  const GLenum error = glGetError();
  glBindTexture(GL_TEXTURE_2D, 0);
  // A driver out of memory keeps the name without storage: it samples black.
  if (error != GL_NO_ERROR) {
    std::fprintf(stderr, "texture %dx%d not made (GL error 0x%x)\n", static_cast<int>(width), static_cast<int>(height), error);
    glDeleteTextures(1, &texture);
    return 0;
  }
  return texture;
}

GLuint createEmptyTexture(int32_t width, int32_t height) {
  return createTextureWithPixels(GL_RGBA, width, height, nullptr);
}
