/*
 * Exercises a growable array, the parser for attribute formats and the vertex buffer that combines
 * them, first in memory and then by drawing into a small texture. A format string fixes the layout
 * of one vertex; pushes then append vertices and indices and record each push as an item holding
 * its vertex start and count and its index start and count. A render looks up attribute locations
 * in the current program, uploads what has changed and draws. The buffer's state links the two
 * halves: it is dirty after creation and after pushes, and clean once a render with a program has
 * uploaded. The objects are plain C structures, so the tests free them by hand.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editsdk/makeuplab/vector.h"
#include "editsdk/makeuplab/vertex-buffer.h"
#include "platform/gl/testing/GLTestHarness.h"

using namespace QVMakeUpLab;

namespace {

// Copies the indices, so a later erase or clear cannot change what was read. The braces pick the
// vector's range constructor, since pointers cannot turn into index values.
std::vector<unsigned short> indicesOf(const vertex_buffer_t* b) {
  const auto* p = static_cast<const unsigned short*>(b->indices->items);
  return {p, p + b->indices->size};
}

// Returned by value: the test below erases an item and must not see its earlier readings shift.
ivec4 item(const vertex_buffer_t* b, size_t i) { return *static_cast<const ivec4*>(vector_get(b->items, i)); }

TEST(Vector, SingleInsertsDoubleAndBulkAppendsGrowExactly) {
  vector_t* v = vector_new(sizeof(int));
  EXPECT_EQ(vector_capacity(v), 1u);
  for (int i = 0; i < 4; ++i) vector_push_back(v, &i);
  // Capacity went 1, 2, 4, so the block is exactly full and the next insert has to grow it as well
  // as shift the tail.
  EXPECT_EQ(vector_capacity(v), 4u);
  const int x = 9;
  vector_insert(v, 1, &x);
  EXPECT_EQ(vector_capacity(v), 8u);
  EXPECT_EQ(*static_cast<const int*>(vector_get(v, 1)), 9);
  EXPECT_EQ(*static_cast<const int*>(vector_get(v, 2)), 1);
  // Before the last element: that one moves up a place.
  const int y = 7;
  // The array is 0 9 1 2 3 here, so position 4 holds the 3, which has to move to position 5.
  vector_insert(v, 4, &y);
  std::vector<int> all;
  for (size_t i = 0; i < vector_size(v); ++i) all.push_back(*static_cast<const int*>(vector_get(v, i)));
  EXPECT_EQ(all, (std::vector<int>{0, 9, 1, 2, 7, 3}));
  vector_delete(v);

  vector_t* w = vector_new(sizeof(int));
  const int four[4] = {1, 2, 3, 4}, three[3] = {5, 6, 7};
  vector_push_back_data(w, four, 4);
  EXPECT_EQ(vector_capacity(w), 4u);
  vector_push_back_data(w, three, 3);
  // A bulk append takes just what it needs, 4 + 3 = 7, where doubling would give 8.
  EXPECT_EQ(vector_capacity(w), 7u);
  // The end of the range is exclusive: 2 and 3 go, and 1 4 5 6 7 stay.
  vector_erase_range(w, 1, 3);
  EXPECT_EQ(vector_size(w), 5u);
  EXPECT_EQ(*static_cast<const int*>(vector_get(w, 1)), 4);
  vector_shrink(w);
  EXPECT_EQ(vector_capacity(w), 5u);
  vector_clear(w);
  vector_shrink(w);
  vector_push_back(w, &x);  // a shrunk-to-nothing block must still take an element
  EXPECT_EQ(*static_cast<const int*>(vector_back(w)), 9);
  vector_delete(w);
}

TEST(VertexBuffer, FormatsGiveOffsetsAndStride) {
  // Offsets add up the sizes of the attributes before, with no padding. In "a:1b,b:2S,c:1i" the
  // byte puts b at 1, two shorts of 2 bytes put c at 5, and its 4 bytes make a stride of 9.
  struct Case {
    const char* format;
    std::vector<size_t> offsets;
    int stride;
  } cases[] = {
      {"vVertex:3f,vTexCoord0:2f", {0, 12}, 20},
      {"vVertex:3f,vTexCoord0:2f,vTexCoord1:2f", {0, 12, 20}, 28},
      {"vVertex:4f,vNormal:3f", {0, 16}, 28},
      {"a:1b,b:2S,c:1i", {0, 1, 5}, 9},
      // six entries: the sixth is dropped and not counted
      {"a:1f,b:1f,c:1f,d:1f,e:1f,f:1f", {0, 4, 8, 12, 16}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    vertex_buffer_t* b = vertex_buffer_new(c.format);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(vertex_buffer_format(b), c.format);
    // Looks at every slot, since the unused ones must be null.
    for (size_t i = 0; i < MAX_VERTEX_ATTRIBUTE; ++i) {
      if (i < c.offsets.size()) {
        ASSERT_NE(b->attributes[i], nullptr);
        // The offset is stored as a pointer, the form glVertexAttribPointer takes, hence the cast
        // back to a number.
        EXPECT_EQ(reinterpret_cast<size_t>(b->attributes[i]->offset), c.offsets[i]);
        EXPECT_EQ(b->attributes[i]->stride, c.stride);
      } else {
        EXPECT_EQ(b->attributes[i], nullptr);
      }
    }
    EXPECT_EQ(b->vertices->item_size, static_cast<size_t>(c.stride));
    EXPECT_EQ(b->mode, static_cast<unsigned int>(GL_TRIANGLES));
    EXPECT_EQ(b->state, VB_DIRTY);
    vertex_buffer_delete(b);
  }
}

// The format letters GL reads the attribute as, and their sizes.
TEST(VertexBuffer, TypeLetters) {
  // The last row is a letter that stands for no type: it gives type 0, and type 0 has size 0.
  struct Case {
    char letter;
    unsigned int type;
    int bytes;
  } cases[] = {
      {'b', GL_BYTE, 1},  {'B', GL_UNSIGNED_BYTE, 1}, {'s', GL_SHORT, 2}, {'S', GL_UNSIGNED_SHORT, 2},
      {'i', GL_INT, 4},   {'I', GL_UNSIGNED_INT, 4},  {'f', GL_FLOAT, 4}, {'x', 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vertex_attribute_type_of(c.letter), c.type) << c.letter;
    EXPECT_EQ(vertex_attribute_type_bytes(c.type), c.bytes) << c.letter;
  }
}

TEST(VertexBuffer, AttributeParsing) {
  // The trailing n asks for normalized values. The location stays -1 because parsing knows no
  // program.
  vertex_attribute_t* n = vertex_attribute_parse("vTexCoord0:2fn");
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->normalized);
  EXPECT_EQ(n->size, 2);
  EXPECT_EQ(n->type, static_cast<unsigned int>(GL_FLOAT));
  EXPECT_EQ(n->location, -1);
  vertex_attribute_delete(n);

  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"vTexCoord0:2", "No format specified for 'vTexCoord0' attribute\n"},
      {"vTexCoord0:", "No size specified for 'vTexCoord0' attribute\n"},
      {"vTexCoord0:0f", "No size specified for 'vTexCoord0' attribute\n"},
      {"vTexCoord0", "Vertex attribute format not understood ('vTexCoord0')\n"},
  };
  // A failed parse returns null and prints one message. A size of 0 is reported just like a size
  // left out.
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(vertex_attribute_parse(c.text), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
  // A buffer whose format does not parse is refused rather than left with
  // a hole in its attribute list.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vertex_buffer_new("vVertex:3f,vTexCoord0"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vertex attribute format not understood ('vTexCoord0')\n");
}

TEST(VertexBuffer, PushBackOffsetsIndicesAndEraseShiftsThemBack) {
  vertex_buffer_t* b = vertex_buffer_new("vVertex:3f,vTexCoord0:2f");
  // The quad is all zeros and the triangle counts 0 to 14, so the bytes compared after the erase
  // show which vertices survived.
  float quad[4 * 5] = {}, tri[3 * 5] = {};
  for (int i = 0; i < 15; ++i) tri[i] = static_cast<float>(i);
  const unsigned short qi[] = {0, 1, 2, 2, 1, 3}, ti[] = {0, 1, 2};
  EXPECT_EQ(vertex_buffer_push_back(b, quad, 4, qi, 6), 0u);
  EXPECT_EQ(vertex_buffer_push_back(b, tri, 3, ti, 3), 1u);
  // The push returned the item's index. The triangle's own indices 0 1 2 became 4 5 6, because
  // four vertices were already in the buffer.
  EXPECT_EQ(indicesOf(b), (std::vector<unsigned short>{0, 1, 2, 2, 1, 3, 4, 5, 6}));
  const ivec4 first = item(b, 0), second = item(b, 1);
  EXPECT_EQ(std::vector<int>({first.vstart, first.vcount, first.istart, first.icount}), std::vector<int>({0, 4, 0, 6}));
  EXPECT_EQ(std::vector<int>({second.vstart, second.vcount, second.istart, second.icount}),
            std::vector<int>({4, 3, 6, 3}));
  EXPECT_EQ(b->state, VB_DIRTY);

  // Takes out 4 vertices and 6 indices and moves the later item down by as many: {4, 3, 6, 3}
  // becomes {0, 3, 0, 3}, and indices 4 5 6 become 0 1 2 again.
  vertex_buffer_erase(b, 0);
  EXPECT_EQ(vertex_buffer_size(b), 1u);
  const ivec4 moved = item(b, 0);
  EXPECT_EQ(std::vector<int>({moved.vstart, moved.vcount, moved.istart, moved.icount}), std::vector<int>({0, 3, 0, 3}));
  EXPECT_EQ(indicesOf(b), (std::vector<unsigned short>{0, 1, 2}));
  EXPECT_EQ(0, std::memcmp(b->vertices->items, tri, sizeof tri));

  vertex_buffer_clear(b);
  EXPECT_EQ(b->vertices->size, 0u);
  EXPECT_EQ(vertex_buffer_size(b), 0u);
  EXPECT_EQ(vertex_buffer_push_back(b, tri, 3, ti, 3), 0u);
  EXPECT_EQ(indicesOf(b), (std::vector<unsigned short>{0, 1, 2}));  // offset 0 again after a clear
  vertex_buffer_delete(b);
}

class VertexBufferGL : public kalmora::gltest::GLTest {};

TEST_F(VertexBufferGL, RendersFromItsOwnBuffersAndUploadsOnlyWhenChanged) {
  const char* vs = "attribute vec4 vVertex; attribute vec2 vTexCoord0; varying vec2 t;"
                   "void main() { t = vTexCoord0; gl_Position = vVertex; }";
  const char* fs = "precision mediump float; varying vec2 t; void main() { gl_FragColor = vec4(t, 0.0, 1.0); }";
  GLuint program = glCreateProgram();
  for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    glAttachShader(program, s);
    // An attached shader lives on until the program lets go of it, so it can be deleted right
    // away.
    glDeleteShader(s);
  }
  // Bound locations take effect only at the next link, so both calls must come before it; the
  // location check below relies on vTexCoord0 being at 1.
  glBindAttribLocation(program, 0, "vVertex");
  glBindAttribLocation(program, 1, "vTexCoord0");
  glLinkProgram(program);

  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, 4, 4);

  vertex_buffer_t* b = vertex_buffer_new("vVertex:3f,vTexCoord0:2f");
  // Whole-target quad with texture coordinate (1, 0.5) everywhere.
  const float v[] = {-1, -1, 0, 1, 0.5f, 1, -1, 0, 1, 0.5f, -1, 1, 0, 1, 0.5f, 1, 1, 0, 1, 0.5f};
  const unsigned short ix[] = {0, 1, 2, 2, 1, 3};
  vertex_buffer_push_back(b, v, 4, ix, 6);
  // No program yet: the attributes stay unresolved, nothing breaks.
  glUseProgram(0);
  vertex_buffer_render(b, GL_TRIANGLES);
  EXPECT_EQ(b->attributes[0]->location, -1);

  glUseProgram(program);
  kalmora::gltest::GLCallCounter firstCalls;
  vertex_buffer_render(b, GL_TRIANGLES);
  // Read before the second render, so that the first figure covers one draw only.
  const auto first = firstCalls.calls();
  EXPECT_EQ(b->state, VB_CLEAN);
  EXPECT_EQ(b->attributes[1]->location, 1);
  kalmora::gltest::GLCallCounter secondCalls;
  vertex_buffer_render(b, GL_TRIANGLES);
  EXPECT_LT(secondCalls.calls(), first);  // nothing to upload the second time
  const auto pixels = kalmora::gltest::readFramebuffer(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(pixels.at(x, y)[0], 255);
      // 0.5 × 255 is 127.5, which may round either way.
      EXPECT_NEAR(pixels.at(x, y)[1], 128, 1);
    }
  const size_t bytes = b->GPU_vsize;
  vertex_buffer_clear(b);
  vertex_buffer_push_back(b, v, 4, ix, 6);
  vertex_buffer_render(b, GL_TRIANGLES);
  EXPECT_EQ(b->GPU_vsize, bytes);  // refilled in place

  // Without indices every vertex is drawn as an array, whatever the items.
  glClearColor(0, 0, 0, 0);
  // Wipes the first picture, so that the colours read below must come from the draw without
  // indices.
  glClear(GL_COLOR_BUFFER_BIT);
  vertex_buffer_clear(b);
  const float strip[] = {-1, -1, 0, 0.5f, 0.25f, 1, -1, 0, 0.5f, 0.25f, -1, 1, 0, 0.5f, 0.25f, 1, 1, 0, 0.5f, 0.25f};
  vertex_buffer_push_back_vertices(b, strip, 4);
  vertex_buffer_render(b, GL_TRIANGLE_STRIP);
  EXPECT_EQ(b->mode, static_cast<unsigned int>(GL_TRIANGLE_STRIP));
  const auto arrays = kalmora::gltest::readFramebuffer(4, 4);
  EXPECT_NEAR(arrays.at(0, 0)[0], 128, 1);
  EXPECT_NEAR(arrays.at(3, 3)[1], 64, 1);
  vertex_buffer_delete(b);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
}

}  // namespace
