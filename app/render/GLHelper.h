// Shader files, programs, vertex buffers and 2D textures for every GL user of
// the app. They work in the current context, keep no state and report
// failures through their results and a message on standard error, where the
// rest of the app's diagnostics go, unbuffered: a buffered standard output
// loses what it holds in a crash and lands out of order with the others.
#pragma once

#include "platform/gl/gl.h"

#include <cstdint>

// Reads the file into buffer and ends it with a zero byte; −1 when it cannot
// be opened or does not leave one byte of the capacity free.
int64_t readShaderFile(char* buffer, int64_t capacity, const char* path);
GLuint compileShader(const char* source, GLenum kind);
GLuint linkProgramFromSources(const char* vertexSource, const char* fragmentSource);
// Each file may hold at most 2047 bytes.
GLuint createProgramFromFiles(const char* vertexPath, const char* fragmentPath);
// The buffer stays bound to target.
GLuint createVertexBuffer(GLenum target, GLenum usage, int32_t size, const void* data);
// Linear filters, clamped to the edge; leaves no texture bound. 0 for a size
// GL cannot hold.
GLuint createTextureWithPixels(GLenum format, int32_t width, int32_t height, const void* pixels);
GLuint createEmptyTexture(int32_t width, int32_t height);
