// One attribute of a vertex format ("vTexCoord0:2f") and how it is enabled.
#pragma once

#include <cstddef>

#include "platform/gl/gl.h"

namespace QVMakeUpLab {

struct vertex_attribute_t {
  char* name;
  int location;
  int size;
  unsigned int type;
  bool normalized;
  int stride;
  char* offset;
};

vertex_attribute_t* vertex_attribute_new(const char* name, int size, unsigned int type, bool normalized, int stride,
                                         char* offset);
void vertex_attribute_delete(vertex_attribute_t* self);
// Null, after one line on standard error, when the text does not parse.
vertex_attribute_t* vertex_attribute_parse(const char* format);
void vertex_attribute_enable(vertex_attribute_t* attr);

// Bytes of one component of the type letter's GL type (0 for an unknown one).
unsigned int vertex_attribute_type_of(char letter);
int vertex_attribute_type_bytes(unsigned int type);

}  // namespace QVMakeUpLab
