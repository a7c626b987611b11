// Interleaved vertices described by a format text, 16-bit indices, one item
// per mesh pushed, and the GL buffers they are drawn from.
#pragma once

#include <cstddef>

#include "editsdk/makeuplab/vector.h"
#include "editsdk/makeuplab/vertex-attribute.h"

namespace QVMakeUpLab {

constexpr int MAX_VERTEX_ATTRIBUTE = 5;

struct ivec4 {
  int vstart;
  int vcount;
  int istart;
  int icount;
};

struct vertex_buffer_t {
  char* format;
  vector_t* vertices;
  unsigned int vertices_id;
  vector_t* indices;
  unsigned int indices_id;
  size_t GPU_vsize;
  size_t GPU_isize;
  unsigned int mode;
  char state;
  vector_t* items;
  vertex_attribute_t* attributes[MAX_VERTEX_ATTRIBUTE];
};

enum : char { VB_CLEAN = 0, VB_DIRTY = 1, VB_FROZEN = 2 };

// Null when the record cannot be made or an entry of the format does not
// parse (the parse has then printed its line).
vertex_buffer_t* vertex_buffer_new(const char* format);
void vertex_buffer_delete(vertex_buffer_t* self);
const char* vertex_buffer_format(const vertex_buffer_t* self);
size_t vertex_buffer_size(const vertex_buffer_t* self);
void vertex_buffer_print(vertex_buffer_t* self);

void vertex_buffer_render_setup(vertex_buffer_t* self, unsigned int mode);
void vertex_buffer_render_finish(vertex_buffer_t* self);
void vertex_buffer_render(vertex_buffer_t* self, unsigned int mode);
void vertex_buffer_render_item(vertex_buffer_t* self, size_t index);
void vertex_buffer_upload(vertex_buffer_t* self);
void vertex_buffer_clear(vertex_buffer_t* self);

void vertex_buffer_push_back_indices(vertex_buffer_t* self, const unsigned short* indices, size_t icount);
void vertex_buffer_push_back_vertices(vertex_buffer_t* self, const void* vertices, size_t vcount);
void vertex_buffer_insert_indices(vertex_buffer_t* self, size_t index, const unsigned short* indices, size_t icount);
void vertex_buffer_insert_vertices(vertex_buffer_t* self, size_t index, const void* vertices, size_t vcount);
void vertex_buffer_erase_indices(vertex_buffer_t* self, size_t first, size_t last);
void vertex_buffer_erase_vertices(vertex_buffer_t* self, size_t first, size_t last);
size_t vertex_buffer_push_back(vertex_buffer_t* self, const void* vertices, size_t vcount,
                               const unsigned short* indices, size_t icount);
size_t vertex_buffer_insert(vertex_buffer_t* self, size_t index, const void* vertices, size_t vcount,
                            const unsigned short* indices, size_t icount);
void vertex_buffer_erase(vertex_buffer_t* self, size_t index);

}  // namespace QVMakeUpLab
