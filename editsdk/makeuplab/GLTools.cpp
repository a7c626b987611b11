#include "editsdk/makeuplab/GLTools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

// Shared by every file load, as the loaders have always worked.
char s_shaderText[MAX_SHADER_LENGTH];

bool compiled(GLuint shader) {
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  return ok != 0;
}

bool linked(GLuint program) {
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok != 0;
}

std::vector<std::pair<int, const char*>> readPairs(int count, va_list args) {
  std::vector<std::pair<int, const char*>> pairs;
  for (int i = 0; i < count; ++i) {
    int location = va_arg(args, int);
    const char* name = va_arg(args, const char*);
    pairs.emplace_back(location, name);
  }
  return pairs;
}

// Compiles, binds and links; 0 on any failure, everything made deleted.
GLuint buildQuietly(const char* vertexText, const char* fragmentText,
                    const std::vector<std::pair<int, const char*>>& attributes) {
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  gltLoadShaderSrc(vertexText, vs);
  gltLoadShaderSrc(fragmentText, fs);
  glCompileShader(vs);
  glCompileShader(fs);
  if (!compiled(vs) || !compiled(fs)) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  for (const auto& [location, name] : attributes) glBindAttribLocation(program, static_cast<GLuint>(location), name);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!linked(program)) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

std::vector<char> readFileText(const char* path, bool* ok) {
  *ok = false;
  std::vector<char> text;
  if (!path) return text;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return text;
  int length = 0;
  while (std::fgetc(f) != EOF) ++length;
  if (length >= MAX_SHADER_LENGTH) {
    std::fprintf(stderr, "GLTools: Assertion `shaderLength < MAX_SHADER_LENGTH' failed.\n");
    std::fclose(f);
    return text;
  }
  std::rewind(f);
  size_t got = std::fread(s_shaderText, 1, static_cast<size_t>(length), f);
  s_shaderText[got] = '\0';
  std::fclose(f);
  text.assign(s_shaderText, s_shaderText + got + 1);
  *ok = true;
  return text;
}

}  // namespace

void gltGetOpenGLVersion(int& major, int& minor) {
  major = 0;
  minor = 0;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return;
  major = std::atoi(version);
  const char* dot = std::strchr(version, '.');
  if (dot) minor = std::atoi(dot + 1);
}

bool gltIsExtSupported(const char* name) {
  if (!name || !*name || std::strchr(name, ' ')) return false;
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  const size_t n = std::strlen(name);
  const char* start = all;
  while (const char* where = std::strstr(start, name)) {
    const char* end = where + n;
    if ((where == all || where[-1] == ' ') && (*end == ' ' || *end == '\0')) return true;
    start = end;
  }
  return false;
}

void gltLoadShaderSrc(const char* text, unsigned int shader) {
  const GLchar* source = text;
  glShaderSource(shader, 1, &source, nullptr);
}

bool gltLoadShaderFile(const char* path, unsigned int shader) {
  bool ok = false;
  std::vector<char> text = readFileText(path, &ok);
  if (!ok) return false;
  gltLoadShaderSrc(text.data(), shader);
  return true;
}

unsigned int gltLoadShaderPairSrc(const char* vertexText, const char* fragmentText) {
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  gltLoadShaderSrc(vertexText, vs);
  gltLoadShaderSrc(fragmentText, fs);
  glCompileShader(vs);
  glCompileShader(fs);
  char log[256];
  for (GLuint shader : {vs, fs}) {
    if (!compiled(shader)) {
      GLsizei length = 0;
      glGetShaderInfoLog(shader, sizeof log, &length, log);
      log[std::min<GLsizei>(length, sizeof log - 1)] = '\0';
      std::fprintf(stderr, "%s\n", log);
      glDeleteShader(vs);
      glDeleteShader(fs);
      return MU_GL_INVALID_VALUE;
    }
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glBindAttribLocation(program, 0, "vVertex");
  glBindAttribLocation(program, 1, "vTexCoord0");
  glBindAttribLocation(program, 2, "vTexCoord1");
  glBindAttribLocation(program, 3, "vNormal");
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!linked(program)) {
    GLsizei length = 0;
    glGetProgramInfoLog(program, sizeof log, &length, log);
    log[std::min<GLsizei>(length, sizeof log - 1)] = '\0';
    std::fprintf(stderr, "%s\n", log);
    glDeleteProgram(program);
    return MU_GL_INVALID_VALUE;
  }
  return program;
}

unsigned int gltLoadShaderPairSrcWithAttributes(const char* vertexText, const char* fragmentText, int count, ...) {
  va_list args;
  va_start(args, count);
  auto pairs = readPairs(count, args);
  va_end(args);
  GLuint program = buildQuietly(vertexText, fragmentText, pairs);
  return program ? program : MU_GL_INVALID_VALUE;
}

unsigned int gltLoadShaderTripletSrc(const char* vertexText, const char*, const char* fragmentText) {
  return buildQuietly(vertexText, fragmentText, {});
}

unsigned int gltLoadShaderPair(const char* vertexPath, const char* fragmentPath) {
  bool okV = false, okF = false;
  std::vector<char> v = readFileText(vertexPath, &okV);
  if (!okV) return 0;
  std::vector<char> f = readFileText(fragmentPath, &okF);
  if (!okF) return 0;
  return buildQuietly(v.data(), f.data(), {});
}

unsigned int gltLoadShaderPairWithAttributes(const char* vertexPath, const char* fragmentPath, int count, ...) {
  va_list args;
  va_start(args, count);
  auto pairs = readPairs(count, args);
  va_end(args);
  bool okV = false, okF = false;
  std::vector<char> v = readFileText(vertexPath, &okV);
  if (!okV) {
    std::fprintf(stderr, "The shader at %s could ot be found.\n", vertexPath ? vertexPath : "(null)");
    return 0;
  }
  std::vector<char> f = readFileText(fragmentPath, &okF);
  if (!okF) {
    std::fprintf(stderr, "The shader at %s  could not be found.\n", fragmentPath ? fragmentPath : "(null)");
    return 0;
  }
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
  gltLoadShaderSrc(v.data(), vs);
  gltLoadShaderSrc(f.data(), fs);
  glCompileShader(vs);
  glCompileShader(fs);
  char log[1024];
  const std::pair<GLuint, const char*> shaders[] = {{vs, vertexPath}, {fs, fragmentPath}};
  for (const auto& [shader, path] : shaders) {
    if (!compiled(shader)) {
      GLsizei length = 0;
      glGetShaderInfoLog(shader, sizeof log, &length, log);
      log[std::min<GLsizei>(length, sizeof log - 1)] = '\0';
      std::fprintf(stderr, "The shader at %s failed to compile with the following error:\n%s\n", path, log);
      glDeleteShader(vs);
      glDeleteShader(fs);
      return 0;
    }
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  for (const auto& [location, name] : pairs) glBindAttribLocation(program, static_cast<GLuint>(location), name);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!linked(program)) {
    GLsizei length = 0;
    glGetProgramInfoLog(program, sizeof log, &length, log);
    log[std::min<GLsizei>(length, sizeof log - 1)] = '\0';
    std::fprintf(stderr, "The programs %s and %s failed to link with the following errors:\n%s\n", vertexPath,
                 fragmentPath, log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

unsigned int gltLoadShaderTripletWithAttributes(const char* vertexPath, const char*, const char* fragmentPath,
                                                int count, ...) {
  va_list args;
  va_start(args, count);
  auto pairs = readPairs(count, args);
  va_end(args);
  bool okV = false;
  std::vector<char> v = readFileText(vertexPath, &okV);
  if (!okV) return 0;
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  gltLoadShaderSrc(v.data(), vs);
  glCompileShader(vs);
  GLuint fs = 0;
  if (fragmentPath) {
    bool okF = false;
    std::vector<char> f = readFileText(fragmentPath, &okF);
    if (!okF) {
      glDeleteShader(vs);
      return 0;
    }
    fs = glCreateShader(GL_FRAGMENT_SHADER);
    gltLoadShaderSrc(f.data(), fs);
    glCompileShader(fs);
  }
  if (!compiled(vs) || (fs && !compiled(fs))) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  if (fs) glAttachShader(program, fs);
  for (const auto& [location, name] : pairs) glBindAttribLocation(program, static_cast<GLuint>(location), name);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!linked(program)) {
    char log[1024];
    GLsizei length = 0;
    glGetProgramInfoLog(program, sizeof log, &length, log);
    log[std::min<GLsizei>(length, sizeof log - 1)] = '\0';
    std::fprintf(stderr, "%s", log);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

bool glCheckErrors(const char*, unsigned int) { return true; }

}  // namespace QVMakeUpLab
