/*
 * Turns one entry of a vertex format into a record and later hands that record to GL. Parsing
 * fills in the name, component count and type, leaving stride and offset at zero for the caller to
 * set once the whole layout is known. Enabling picks the location by name on first use and
 * remembers it.
 */
#include "editsdk/makeuplab/vertex-attribute.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editsdk/makeuplab/MakeUpCommon.h"

namespace QVMakeUpLab {

namespace {
constexpr const char* kSource = "vertex-attribute";
}

// Copies the name, so the caller keeps its own text; vertex_attribute_delete frees the copy.
vertex_attribute_t* vertex_attribute_new(const char* name, int size, unsigned int type, bool normalized, int stride,
                                         char* offset) {
  MU_ASSERT(size > 0, kSource);
  auto* attr = static_cast<vertex_attribute_t*>(std::malloc(sizeof(vertex_attribute_t)));
  attr->name = strdup(name);
  // -1 marks a location not chosen yet; vertex_attribute_enable looks for it.
  attr->location = -1;
  attr->size = size;
  attr->type = type;
  attr->normalized = normalized;
  attr->stride = stride;
  attr->offset = offset;
  return attr;
}

void vertex_attribute_delete(vertex_attribute_t* self) {
  MU_ASSERT(self, kSource);
  std::free(self->name);
  std::free(self);
}

unsigned int vertex_attribute_type_of(char letter) {
  switch (letter) {
    case 'b': return GL_BYTE;
    case 'B': return GL_UNSIGNED_BYTE;
    case 's': return GL_SHORT;
    case 'S': return GL_UNSIGNED_SHORT;
    case 'i': return GL_INT;
    case 'I': return GL_UNSIGNED_INT;
    case 'f': return GL_FLOAT;
    default: return 0;
  }
}

int vertex_attribute_type_bytes(unsigned int type) {
  switch (type) {
    case GL_BOOL:
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
      return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
      return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// Reads a name, a colon, one digit, a type letter and an optional 'n'. For "vTexCoord0:2f" that
// gives 2 components of GL_FLOAT, not normalized. The caller owns the result.
vertex_attribute_t* vertex_attribute_parse(const char* format) {
  const char* colon = std::strchr(format, ':');
  if (!colon) {
    std::fprintf(stderr, "Vertex attribute format not understood ('%s')\n", format);
    return nullptr;
  }
  std::string name(format, colon);
  const char* p = colon + 1;
  if (*p == '\0') {
    std::fprintf(stderr, "No size specified for '%s' attribute\n", name.c_str());
    return nullptr;
  }
  // Any character passes here, for example 'x' gives 72; the range check further down rejects it.
  int size = *p - '0';
  ++p;
  if (*p == '\0') {
    std::fprintf(stderr, "No format specified for '%s' attribute\n", name.c_str());
    return nullptr;
  }
  // An unknown letter gives type 0, which counts as zero bytes in the stride.
  unsigned int type = vertex_attribute_type_of(*p);
  ++p;
  // Reading one past the letter is fine at the end of the text, where it finds the terminator.
  bool normalized = *p == 'n';
  if (size <= 0 || size > 9) {
    // Not a digit: the size would break the stride arithmetic.
    std::fprintf(stderr, "No size specified for '%s' attribute\n", name.c_str());
    return nullptr;
  }
  return vertex_attribute_new(name.c_str(), size, type, normalized, 0, nullptr);
}

// Needs the vertex buffer bound to GL_ARRAY_BUFFER, because GL ties the pointer to the buffer
// bound at the time of the call.
void vertex_attribute_enable(vertex_attribute_t* attr) {
  if (attr->location == -1) {
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    // With no program in use the location stays -1, so the next call tries again.
    if (program == 0) return;
    if (std::strcmp(attr->name, "vVertex") == 0) attr->location = 0;
    else if (std::strcmp(attr->name, "vTexCoord0") == 0) attr->location = 1;
    else if (std::strcmp(attr->name, "vTexCoord1") == 0) attr->location = 2;
    else if (std::strcmp(attr->name, "vNormal") == 0) attr->location = 3;
  }
  // A name outside the fixed four has no location and stays off.
  if (attr->location < 0) return;
  glEnableVertexAttribArray(static_cast<GLuint>(attr->location));
  // With a buffer bound, GL takes the offset as a byte distance into it, not as an address.
  glVertexAttribPointer(static_cast<GLuint>(attr->location), attr->size, attr->type, attr->normalized, attr->stride,
                        attr->offset);
}

}  // namespace QVMakeUpLab
