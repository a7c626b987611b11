/*
 * Compiles and links GL programs from strings or files, and answers questions about the GL
 * version, extensions and size limits. The loaders gather their texts and attribute pairs, then
 * pass them to build, which does the compiling, binding, linking and cleanup. File texts pass
 * through one static buffer and are copied out before the next file is read. Failure values
 * differ: the two source-pair loaders return MU_GL_INVALID_VALUE, while the triplet and file
 * loaders return 0. A current GL context is needed throughout.
 */
#include "editsdk/makeuplab/GLTools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {

// Shared by every file load, as the loaders have always worked.
char s_shaderText[MAX_SHADER_LENGTH];

bool compiled(GLuint shader) {
  // Starts at 0 so that a query GL rejects, such as one on shader name 0, counts as a failed
  // compile.
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  return ok != 0;
}

bool linked(GLuint program) {
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  return ok != 0;
}

// The caller must pass exactly count pairs of int and const char*, in that order. Only the name
// pointers are kept, so the strings must outlive the build call that uses them.
std::vector<std::pair<int, const char*>> readPairs(int count, va_list args) {
  std::vector<std::pair<int, const char*>> pairs;
  for (int i = 0; i < count; ++i) {
    // Read in separate statements because the evaluation order of function arguments is
    // unspecified; two va_arg calls inside emplace_back could swap location and name.
    int location = va_arg(args, int);
    const char* name = va_arg(args, const char*);
    pairs.emplace_back(location, name);
  }
  return pairs;
}

// Compiles the texts (a null fragment text makes a vertex-only program),
// binds the attributes and links; 0 on any failure, with everything made
// deleted. report (when set) hears of a failure: the vertex shader, the
// fragment shader or the program, with its GL object still alive.
enum class Failed { Vertex, Fragment, Link };
using Report = std::function<void(Failed, GLuint)>;

// Both shaders are compiled before either is checked, and the vertex shader is judged first, so
// when both fail the report hears only of the vertex one.
GLuint build(const char* vertexText, const char* fragmentText,
             const std::vector<std::pair<int, const char*>>& attributes, const Report& report = nullptr) {
  GLuint vs = glCreateShader(GL_VERTEX_SHADER);
  GLuint fs = fragmentText ? glCreateShader(GL_FRAGMENT_SHADER) : 0;
  gltLoadShaderSrc(vertexText, vs);
  glCompileShader(vs);
  if (fs) {
    gltLoadShaderSrc(fragmentText, fs);
    glCompileShader(fs);
  }
  const bool vertexOk = compiled(vs);
  if (!vertexOk || (fs && !compiled(fs))) {
    // Reported before the deletes, because the info log goes away with the shader object.
    if (report) report(vertexOk ? Failed::Fragment : Failed::Vertex, vertexOk ? fs : vs);
    glDeleteShader(vs);
    // For a vertex-only program fs is 0, which glDeleteShader ignores.
    glDeleteShader(fs);
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  if (fs) glAttachShader(program, fs);
  // Attribute bindings take effect at the next link, so they must come before glLinkProgram.
  // Binding a name the shader does not declare is allowed, which lets one fixed list serve many
  // programs.
  for (const auto& [location, name] : attributes) glBindAttribLocation(program, static_cast<GLuint>(location), name);
  glLinkProgram(program);
  // An attached shader is only marked for deletion and lives until the program is deleted, so the
  // shaders need no further tracking.
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!linked(program)) {
    if (report) report(Failed::Link, program);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// The info log of a shader or program, at most size - 1 characters.
std::string infoLog(GLuint object, bool program, GLsizei size) {
  std::vector<char> log(static_cast<size_t>(size), '\0');
  GLsizei length = 0;
  if (program) glGetProgramInfoLog(object, size, &length, log.data());
  else glGetShaderInfoLog(object, size, &length, log.data());
  // The reported length leaves out the terminator, so a 256-byte buffer gives at most 255
  // characters.
  return std::string(log.data(), static_cast<size_t>(std::min<GLsizei>(length, size - 1)));
}

// Returns the text with its terminating zero included, so data() can be used as a C string. An
// empty file succeeds with a single zero byte; a null path, a file that cannot be opened or one
// that is too long leaves ok false.
std::vector<char> readFileText(const char* path, bool* ok) {
  *ok = false;
  std::vector<char> text;
  if (!path) return text;
  std::FILE* f = std::fopen(path, "r");
  if (!f) return text;
  int length = 0;
  while (std::fgetc(f) != EOF) ++length;
  // The length must stay below the limit to leave room for the terminator: a file of
  // MAX_SHADER_LENGTH - 1 bytes just fits.
  if (length >= MAX_SHADER_LENGTH) {
    std::fprintf(stderr, "GLTools: Assertion `shaderLength < MAX_SHADER_LENGTH' failed.\n");
    std::fclose(f);
    return text;
  }
  std::rewind(f);
  size_t got = std::fread(s_shaderText, 1, static_cast<size_t>(length), f);
  // Uses the count actually read, since text mode may deliver fewer bytes than the file holds.
  s_shaderText[got] = '\0';
  std::fclose(f);
  // Copied out because the next load overwrites the static buffer; a pair loader holds the vertex
  // text while it reads the fragment file. Loads must not run on two threads at once.
  text.assign(s_shaderText, s_shaderText + got + 1);
  *ok = true;
  return text;
}

}  // namespace

// Both numbers stay 0 when GL gives no version string. For 4.6.0 the result is 4 and 6, as atoi
// stops at the second dot.
void gltGetOpenGLVersion(int& major, int& minor) {
  major = 0;
  minor = 0;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (!version) return;
  major = std::atoi(version);
  const char* dot = std::strchr(version, '.');
  if (dot) minor = std::atoi(dot + 1);
}

// Matches whole names only, since one extension's name can be the start of another's. Searching
// for GL_EXT_a in a list holding GL_EXT_ab finds the text, sees b after it and searches on. A name
// containing a space is refused because it could span two entries.
bool gltIsExtSupported(const char* name) {
  if (!name || !*name || std::strchr(name, ' ')) return false;
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  const size_t n = std::strlen(name);
  const char* start = all;
  while (const char* where = std::strstr(start, name)) {
    const char* end = where + n;
    // where[-1] is read only when the match is not at the start of the list, so it never reaches
    // before the string.
    if ((where == all || where[-1] == ' ') && (*end == ' ' || *end == '\0')) return true;
    start = end;
  }
  return false;
}

// The null length array makes GL read up to the terminating zero, so text must have one. GL copies
// the source, so the caller's buffer can be released after the call.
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

// Every program built here has the same four attribute locations, so one vertex layout works with
// all of them. A failure prints up to 255 characters of the log and turns build's 0 into
// MU_GL_INVALID_VALUE, the value Initialize tests for.
unsigned int gltLoadShaderPairSrc(const char* vertexText, const char* fragmentText) {
  static const std::vector<std::pair<int, const char*>> kFixed = {
      {0, "vVertex"}, {1, "vTexCoord0"}, {2, "vTexCoord1"}, {3, "vNormal"}};
  const GLuint program = build(vertexText, fragmentText, kFixed, [](Failed what, GLuint object) {
    std::fprintf(stderr, "%s\n", infoLog(object, what == Failed::Link, 256).c_str());
  });
  return program ? program : MU_GL_INVALID_VALUE;
}

// Works like gltLoadShaderPairSrc, but with the caller's own attribute locations and no printed
// log on failure.
unsigned int gltLoadShaderPairSrcWithAttributes(const char* vertexText, const char* fragmentText, int count, ...) {
  va_list args;
  va_start(args, count);
  auto pairs = readPairs(count, args);
  va_end(args);
  GLuint program = build(vertexText, fragmentText, pairs);
  return program ? program : MU_GL_INVALID_VALUE;
}

// No attributes are bound, so the linker picks the locations and the caller has to query them. A
// null fragment text gives a vertex-only program.
unsigned int gltLoadShaderTripletSrc(const char* vertexText, const char*, const char* fragmentText) {
  return build(vertexText, fragmentText, {});
}

unsigned int gltLoadShaderPair(const char* vertexPath, const char* fragmentPath) {
  bool okV = false, okF = false;
  std::vector<char> v = readFileText(vertexPath, &okV);
  if (!okV) return 0;
  std::vector<char> f = readFileText(fragmentPath, &okF);
  if (!okF) return 0;
  return build(v.data(), f.data(), {});
}

// The pairs are read before the files, so va_end runs on the early returns too.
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
  // Both files have been read by now, so neither path is null when printed. Capturing by reference
  // works because build calls the report before it returns.
  return build(v.data(), f.data(), pairs, [&](Failed what, GLuint object) {
    if (what == Failed::Link) {
      std::fprintf(stderr, "The programs %s and %s failed to link with the following errors:\n%s\n", vertexPath,
                   fragmentPath, infoLog(object, true, 1024).c_str());
    } else {
      std::fprintf(stderr, "The shader at %s failed to compile with the following error:\n%s\n",
                   what == Failed::Vertex ? vertexPath : fragmentPath, infoLog(object, false, 1024).c_str());
    }
  });
}

// A null fragmentPath asks for a vertex-only program, whereas a fragment path that cannot be read
// is a failure. Only link errors are printed; a compile error just gives 0.
unsigned int gltLoadShaderTripletWithAttributes(const char* vertexPath, const char*, const char* fragmentPath,
                                                int count, ...) {
  va_list args;
  va_start(args, count);
  auto pairs = readPairs(count, args);
  va_end(args);
  bool okV = false;
  std::vector<char> v = readFileText(vertexPath, &okV);
  if (!okV) return 0;
  std::vector<char> f;
  if (fragmentPath) {
    bool okF = false;
    f = readFileText(fragmentPath, &okF);
    if (!okF) return 0;
  }
  return build(v.data(), fragmentPath ? f.data() : nullptr, pairs, [](Failed what, GLuint object) {
    if (what == Failed::Link) std::fprintf(stderr, "%s", infoLog(object, true, 1024).c_str());
  });
}

// limit is the GL name to query, not the maximum itself. If GL answers 4096, then 4096 x 10 fits
// and 4097 x 10 does not. Zero sizes pass and negative ones fail.
bool gltSizeFits(int width, int height, unsigned int limit) {
  GLint most = 0;
  glGetIntegerv(limit, &most);
  // No answer (no context) leaves the judgement to GL itself.
  return width >= 0 && height >= 0 && (most <= 0 || (width <= most && height <= most));
}

bool glCheckErrors(const char*, unsigned int) { return true; }

}  // namespace QVMakeUpLab
