/*
 * Keeps meshes in CPU arrays of interleaved vertices and 16-bit indices, and copies them to two GL
 * buffers when a draw finds them changed. Each inserted mesh also gets an item recording its
 * vertex and index ranges, so it can be drawn or erased alone. Edits mark the state dirty, and
 * render setup uploads and marks it clean. Drawing single items goes setup, then render_item
 * calls, then finish, while vertex_buffer_render does the whole sequence itself.
 */
#include "editsdk/makeuplab/vertex-buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editsdk/makeuplab/MakeUpCommon.h"
#include "platform/gl/gl.h"

namespace QVMakeUpLab {

namespace {
constexpr const char* kSource = "vertex-buffer";

// The pointer is good only until the index vector grows, so callers fetch it anew for each index.
unsigned short* indexAt(vertex_buffer_t* self, size_t i) {
  return static_cast<unsigned short*>(self->indices->items) + i;
}

// Clears each slot after freeing it, and skips the empty ones, so a partly filled table can be
// released too.
void deleteAttributes(vertex_buffer_t* self) {
  for (auto*& attr : self->attributes) {
    if (attr) vertex_attribute_delete(attr);
    attr = nullptr;
  }
}
}  // namespace

// Lays the attributes out in format order without padding. "vVertex:3f,vTexCoord0:2f" puts them at
// offsets 0 and 12 with a stride of 20. At most MAX_VERTEX_ATTRIBUTE entries are read, and a
// trailing comma leaves an empty entry, which fails to parse.
vertex_buffer_t* vertex_buffer_new(const char* format) {
  auto* self = static_cast<vertex_buffer_t*>(std::malloc(sizeof(vertex_buffer_t)));
  if (!self) return nullptr;
  self->format = strdup(format);
  for (auto*& attr : self->attributes) attr = nullptr;

  size_t stride = 0;
  const char* start = format;
  for (int i = 0; i < MAX_VERTEX_ATTRIBUTE; ++i) {
    // An entry ends at the next ',' looked for from its second character.
    const char* end = *start ? std::strchr(start + 1, ',') : nullptr;
    std::string entry = end ? std::string(start, end) : std::string(start);
    vertex_attribute_t* attr = vertex_attribute_parse(entry.c_str());
    if (!attr) {
      // A buffer with a hole in its format would draw garbage offsets.
      deleteAttributes(self);
      std::free(self->format);
      std::free(self);
      return nullptr;
    }
    // The running stride is the sum of the earlier attributes' bytes, hence this one's offset,
    // stored as a pointer because GL takes it in that form.
    attr->offset = reinterpret_cast<char*>(stride);
    stride += static_cast<size_t>(attr->size) * vertex_attribute_type_bytes(attr->type);
    self->attributes[i] = attr;
    if (!end) break;
    start = end + 1;
  }
  // The stride is complete only after the last entry, so it is written to all attributes in a
  // second pass.
  for (auto* attr : self->attributes)
    if (attr) attr->stride = static_cast<int>(stride);

  // A format of zero bytes a vertex still needs a non-zero element size.
  self->vertices = vector_new(stride ? stride : 1);
  self->vertices_id = 0;
  self->GPU_vsize = 0;
  // The element size matches the GL_UNSIGNED_SHORT used in the draw calls.
  self->indices = vector_new(sizeof(unsigned short));
  self->indices_id = 0;
  self->GPU_isize = 0;
  self->items = vector_new(sizeof(ivec4));
  self->state = VB_DIRTY;
  self->mode = GL_TRIANGLES;
  return self;
}

void vertex_buffer_delete(vertex_buffer_t* self) {
  MU_ASSERT(self, kSource);
  deleteAttributes(self);
  vector_delete(self->vertices);
  self->vertices = nullptr;
  // The id is 0 until the first upload, so a buffer that was never drawn makes no GL call here.
  if (self->vertices_id) glDeleteBuffers(1, &self->vertices_id);
  self->vertices_id = 0;
  vector_delete(self->indices);
  self->indices = nullptr;
  if (self->indices_id) glDeleteBuffers(1, &self->indices_id);
  self->indices_id = 0;
  vector_delete(self->items);
  std::free(self->format);
  std::free(self);
}

const char* vertex_buffer_format(const vertex_buffer_t* self) {
  MU_ASSERT(self, kSource);
  return self->format;
}

// Counts items, that is inserted meshes, not vertices.
size_t vertex_buffer_size(const vertex_buffer_t* self) {
  MU_ASSERT(self, kSource);
  return vector_size(self->items);
}

void vertex_buffer_print(vertex_buffer_t* self) {
  MU_ASSERT(self, kSource);
  static const char* names[] = {"GL_BOOL", "GL_BYTE", "GL_UNSIGNED_BYTE", "GL_SHORT", "GL_UNSIGNED_SHORT",
                                "GL_INT", "GL_UNSIGNED_INT", "GL_FLOAT", "GL_VOID"};
  std::fprintf(stderr, "%ld vertices, %ld indices\n", static_cast<long>(vector_size(self->vertices)),
               static_cast<long>(vector_size(self->indices)));
  for (auto* attr : self->attributes) {
    // Attributes fill the table from the front, so the first null ends the list.
    if (!attr) break;
    // Slot 8, "GL_VOID", stands for a type the switch does not know.
    int t = 8;
    switch (attr->type) {
      case GL_BOOL: t = 0; break;
      case GL_BYTE: t = 1; break;
      case GL_UNSIGNED_BYTE: t = 2; break;
      case GL_SHORT: t = 3; break;
      case GL_UNSIGNED_SHORT: t = 4; break;
      case GL_INT: t = 5; break;
      case GL_UNSIGNED_INT: t = 6; break;
      case GL_FLOAT: t = 7; break;
      default: break;
    }
    std::fprintf(stderr, "%s : %dx%s (+%p)\n", attr->name, attr->size, names[t], static_cast<void*>(attr->offset));
  }
}

// Sends both arrays whole and leaves the state as it is; vertex_buffer_render_setup marks it
// clean. The GL buffers are created on first use, so a GL context must be current.
void vertex_buffer_upload(vertex_buffer_t* self) {
  if (self->state & VB_FROZEN) return;
  if (!self->vertices_id) glGenBuffers(1, &self->vertices_id);
  if (!self->indices_id) glGenBuffers(1, &self->indices_id);

  size_t vsize = self->vertices->size * self->vertices->item_size;
  size_t isize = self->indices->size * self->indices->item_size;

  glBindBuffer(GL_ARRAY_BUFFER, self->vertices_id);
  // A changed byte size needs new GL storage through glBufferData; an equal one lets
  // glBufferSubData overwrite the storage in place.
  if (vsize != self->GPU_vsize) {
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vsize), self->vertices->items, GL_DYNAMIC_DRAW);
    self->GPU_vsize = vsize;
  } else {
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vsize), self->vertices->items);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, self->indices_id);
  if (isize != self->GPU_isize) {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(isize), self->indices->items, GL_DYNAMIC_DRAW);
    self->GPU_isize = isize;
  } else {
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(isize), self->indices->items);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Empties the CPU arrays but keeps their capacity and the GL buffers, which the next upload
// reuses.
void vertex_buffer_clear(vertex_buffer_t* self) {
  MU_ASSERT(self, kSource);
  self->state = VB_FROZEN;
  vector_clear(self->indices);
  vector_clear(self->vertices);
  vector_clear(self->items);
  self->state = VB_DIRTY;
}

// Uploads if needed, then binds the buffers and enables the attributes. Pair it with
// vertex_buffer_render_finish, which undoes the bindings.
void vertex_buffer_render_setup(vertex_buffer_t* self, unsigned int mode) {
  if (self->state != VB_CLEAN) {
    vertex_buffer_upload(self);
    self->state = VB_CLEAN;
  }
  // The upload leaves no buffer bound, and the attribute pointers below need this one.
  glBindBuffer(GL_ARRAY_BUFFER, self->vertices_id);
  for (auto* attr : self->attributes) {
    if (!attr) break;
    vertex_attribute_enable(attr);
  }
  // Without indices the draw uses glDrawArrays, which needs no element buffer.
  if (self->indices->size) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, self->indices_id);
  // Remembered for vertex_buffer_render_item, which takes no mode of its own.
  self->mode = mode;
}

void vertex_buffer_render_finish(vertex_buffer_t* self) {
  for (auto* attr : self->attributes) {
    if (!attr) break;
    // A location below 0 means the attribute was never enabled.
    if (attr->location >= 0) glDisableVertexAttribArray(static_cast<GLuint>(attr->location));
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Call between setup and finish, since it binds nothing itself.
void vertex_buffer_render_item(vertex_buffer_t* self, size_t index) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(index < vector_size(self->items), kSource);
  const auto* item = static_cast<const ivec4*>(vector_get(self->items, index));
  if (self->indices->size) {
    // The offset is in bytes: an istart of 6 becomes 12. No base vertex is needed because the
    // stored indices already count from the start of the whole vertex array.
    glDrawElements(self->mode, item->icount, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<size_t>(item->istart) * sizeof(unsigned short)));
  } else if (self->vertices->size) {
    glDrawArrays(self->mode, item->vstart, item->vcount);
  }
}

// Draws everything in one call, ignoring the items; with no indices the vertices are drawn in
// stored order.
void vertex_buffer_render(vertex_buffer_t* self, unsigned int mode) {
  MU_ASSERT(self, kSource);
  size_t vcount = self->vertices->size;
  size_t icount = self->indices->size;
  vertex_buffer_render_setup(self, mode);
  if (icount) glDrawElements(mode, static_cast<GLsizei>(icount), GL_UNSIGNED_SHORT, nullptr);
  else glDrawArrays(mode, 0, static_cast<GLsizei>(vcount));
  vertex_buffer_render_finish(self);
}

// Appends the values unchanged and records no item; vertex_buffer_insert does the rebasing and the
// record.
void vertex_buffer_push_back_indices(vertex_buffer_t* self, const unsigned short* indices, size_t icount) {
  MU_ASSERT(self, kSource);
  // Or-ing keeps a frozen bit set by a caller: 2 becomes 3, and uploads stay blocked.
  self->state |= VB_DIRTY;
  vector_push_back_data(self->indices, indices, icount);
}

// vcount counts whole vertices, each one stride long, not bytes or floats.
void vertex_buffer_push_back_vertices(vertex_buffer_t* self, const void* vertices, size_t vcount) {
  MU_ASSERT(self, kSource);
  self->state |= VB_DIRTY;
  vector_push_back_data(self->vertices, vertices, vcount);
}

void vertex_buffer_insert_indices(vertex_buffer_t* self, size_t index, const unsigned short* indices, size_t count) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->indices, kSource);
  MU_ASSERT(index < self->indices->size + 1, kSource);
  self->state |= VB_DIRTY;
  vector_insert_data(self->indices, index, indices, count);
}

void vertex_buffer_insert_vertices(vertex_buffer_t* self, size_t index, const void* vertices, size_t vcount) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->vertices, kSource);
  MU_ASSERT(index < self->vertices->size + 1, kSource);
  self->state |= VB_DIRTY;
  for (size_t i = 0; i < self->indices->size; ++i) {
    unsigned short* ix = indexAt(self, i);
    if (*ix > index) *ix = static_cast<unsigned short>(*ix + vcount);
  }
  vector_insert_data(self->vertices, index, vertices, vcount);
}

// Removes indices from first up to but not including last; the items' ranges are left for the
// caller to adjust.
void vertex_buffer_erase_indices(vertex_buffer_t* self, size_t first, size_t last) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->indices, kSource);
  MU_ASSERT(first < self->indices->size, kSource);
  MU_ASSERT((last) <= self->indices->size, kSource);
  self->state |= VB_DIRTY;
  vector_erase_range(self->indices, first, last);
}

// Indices into the erased range must be gone beforehand, as vertex_buffer_erase ensures. Those
// above it are then lowered by the number of vertices removed.
void vertex_buffer_erase_vertices(vertex_buffer_t* self, size_t first, size_t last) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(self->vertices, kSource);
  MU_ASSERT(first < self->vertices->size, kSource);
  MU_ASSERT(last <= self->vertices->size, kSource);
  MU_ASSERT(last > first, kSource);
  self->state |= VB_DIRTY;
  for (size_t i = 0; i < self->indices->size; ++i) {
    unsigned short* ix = indexAt(self, i);
    if (*ix > first) *ix = static_cast<unsigned short>(*ix - (last - first));
  }
  vector_erase_range(self->vertices, first, last);
}

size_t vertex_buffer_push_back(vertex_buffer_t* self, const void* vertices, size_t vcount,
                               const unsigned short* indices, size_t icount) {
  MU_ASSERT(self, kSource);
  return vertex_buffer_insert(self, vector_size(self->items), vertices, vcount, indices, icount);
}

// Only the item record goes to the given index; the vertices and indices are always appended. The
// mesh's indices are passed counting from its own first vertex.
size_t vertex_buffer_insert(vertex_buffer_t* self, size_t index, const void* vertices, size_t vcount,
                            const unsigned short* indices, size_t icount) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(vertices, kSource);
  MU_ASSERT(indices, kSource);
  // vertex_buffer_upload returns at once while this bit is set, so half-updated arrays do not
  // reach GL.
  self->state = VB_FROZEN;

  // Taken before the append, so it is both the first new vertex and the amount to add to each new
  // index.
  size_t vstart = vector_size(self->vertices);
  vertex_buffer_push_back_vertices(self, vertices, vcount);
  size_t istart = vector_size(self->indices);
  vertex_buffer_push_back_indices(self, indices, icount);
  // Rebases the stored copy, not the caller's array: after 4 existing vertices, indices 0, 1, 2
  // become 4, 5, 6. Being 16-bit, they can address vertices up to 65535 only.
  for (size_t i = 0; i < icount; ++i) {
    unsigned short* ix = indexAt(self, istart + i);
    *ix = static_cast<unsigned short>(*ix + vstart);
  }

  ivec4 item = {static_cast<int>(vstart), static_cast<int>(vcount), static_cast<int>(istart),
                static_cast<int>(icount)};
  vector_insert(self->items, index, &item);
  self->state = VB_DIRTY;
  return index;
}

// Erases the item with its vertices and indices. Items after it in the list move down one, so
// indices held for them by callers change.
void vertex_buffer_erase(vertex_buffer_t* self, size_t index) {
  MU_ASSERT(self, kSource);
  MU_ASSERT(index < vector_size(self->items), kSource);
  // Copied by value, because the ranges are still needed while the records are edited.
  const ivec4 item = *static_cast<const ivec4*>(vector_get(self->items, index));
  for (size_t i = 0; i < vector_size(self->items); ++i) {
    auto* other = static_cast<ivec4*>(const_cast<void*>(vector_get(self->items, i)));
    // Meshes are appended to both arrays together, so one with a later vstart has a later istart
    // too. With two meshes of 4 vertices and 6 indices, erasing the first takes the second from
    // vstart 4 and istart 6 to 0 and 0.
    if (other->vstart > item.vstart) {
      other->vstart -= item.vcount;
      other->istart -= item.icount;
    }
  }
  self->state = VB_FROZEN;
  // Indices go first, so none left points into the vertices removed next. In the example the
  // second mesh's indices 4 to 7 then become 0 to 3.
  vertex_buffer_erase_indices(self, static_cast<size_t>(item.istart), static_cast<size_t>(item.istart + item.icount));
  vertex_buffer_erase_vertices(self, static_cast<size_t>(item.vstart), static_cast<size_t>(item.vstart + item.vcount));
  vector_erase(self->items, index);
  self->state = VB_DIRTY;
}

}  // namespace QVMakeUpLab
