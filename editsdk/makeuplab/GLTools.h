// Shader loading and small GL queries of the makeup engine. Every program of
// the engine is linked with the attribute locations its vertex buffers use:
// 0 "vVertex", 1 "vTexCoord0", 2 "vTexCoord1", 3 "vNormal".
#pragma once

#include "platform/gl/gl.h"

namespace QVMakeUpLab {

constexpr int MAX_SHADER_LENGTH = 8192;

void gltGetOpenGLVersion(int& major, int& minor);
bool gltIsExtSupported(const char* name);

void gltLoadShaderSrc(const char* text, unsigned int shader);
bool gltLoadShaderFile(const char* path, unsigned int shader);

// Program name, or MU_GL_INVALID_VALUE with the GL log on standard error.
unsigned int gltLoadShaderPairSrc(const char* vertexText, const char* fragmentText);
// Binds count (int location, const char* name) pairs instead; prints nothing.
unsigned int gltLoadShaderPairSrcWithAttributes(const char* vertexText, const char* fragmentText, int count, ...);
// The middle text is not used; 0 on failure.
unsigned int gltLoadShaderTripletSrc(const char* vertexText, const char* middleText, const char* fragmentText);
unsigned int gltLoadShaderPair(const char* vertexPath, const char* fragmentPath);
unsigned int gltLoadShaderPairWithAttributes(const char* vertexPath, const char* fragmentPath, int count, ...);
unsigned int gltLoadShaderTripletWithAttributes(const char* vertexPath, const char* middlePath,
                                                const char* fragmentPath, int count, ...);

// Whether GL gives storage of width x height under the limit named
// (GL_MAX_TEXTURE_SIZE or GL_MAX_RENDERBUFFER_SIZE): a refused size keeps
// its name without storage, which would then pass for a usable texture.
bool gltSizeFits(int width, int height, unsigned int limit = GL_MAX_TEXTURE_SIZE);

// Timing and error hook: checks nothing.
bool glCheckErrors(const char* label, unsigned int = 0);

}  // namespace QVMakeUpLab
