/*
 * Pins down who owns memory and when it may move, from raw buffers and slices up to tensors and
 * scratch space. A tensor that allocates for itself gets a zeroed, aligned block with a pad behind
 * the data, and keeps it until a larger shape arrives. Slices are fixed windows into a parent
 * block and cannot grow. Breaking these rules ends the process, so the tests match the fatal
 * message; a shape that is too large is instead reported by status.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qvdnn/core/buffer.h"
#include "qvdnn/core/tensor.h"

namespace qvd {
namespace {

bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % 64 == 0; }

TEST(TensorTest, FirstResizeAllocatesPaddedAlignedZeroedBlock) {
  Tensor t(get_cpu_allocator(), DT_FLOAT, false, "t");
  // An empty shape is a scalar with one element, so it needs 4 bytes and not 0.
  ASSERT_EQ(t.resize({}), Status::SUCCESS);
  EXPECT_EQ(t.size(), 1);
  EXPECT_EQ(t.raw_size(), 4);
  EXPECT_EQ(t.buffer()->size(), 4 + QVD_EXTRA_BUFFER_PAD_SIZE);

  Tensor u(get_cpu_allocator(), DT_UINT8, false, "u");
  ASSERT_EQ(u.resize({3, 5}), Status::SUCCESS);
  EXPECT_EQ(u.buffer()->size(), 15 + 64);
  EXPECT_TRUE(aligned(u.raw_data()));
  const uint8_t* d = u.data<uint8_t>();
  // Reads past the 15 data bytes on purpose: the pad belongs to the block and must be zeroed as
  // well.
  for (int i = 0; i < 15 + 64; ++i) ASSERT_EQ(d[i], 0);
}

// Operators size their outputs from a model's data: a shape past the 32-bit
// element limit (its int32 product would overflow) or with a negative
// dimension is refused and leaves the tensor as it was.
TEST(TensorTest, ResizePastTheElementLimitIsRefused) {
  // The refused shapes are ones whose product would look harmless after wrapping. 1610612760 * 8
  // wraps to 192 in 32 bits, 2^16 * 2^16 wraps to 0, and 2^62 * 4 wraps to 0 even in 64 bits. A
  // zero dimension makes the tensor empty, however large the other one is.
  const struct {
    std::vector<index_t> shape;
    bool ok;
  } cases[] = {
      {{2, 3}, true},
      {{0, int64_t{1} << 40}, true},  // empty
      {{1610612760, 8}, false},
      {{int64_t{1} << 16, int64_t{1} << 16}, false},
      {{46341, 46341}, false},  // 2^31 + 4633
      {{int64_t{1} << 62, 4}, false},
      {{-1, 4}, false},
  };
  for (const auto& c : cases) {
    Tensor t(get_cpu_allocator(), DT_FLOAT, false, "t");
    // Gives the tensor a known shape first, so a refused resize can be seen to leave it alone.
    ASSERT_EQ(t.resize({1, 2}), Status::SUCCESS);
    const Status status = t.resize(c.shape);
    EXPECT_EQ(status == Status::SUCCESS, c.ok) << make_string(c.shape);
    if (!c.ok) {
      EXPECT_EQ(t.shape(), (std::vector<index_t>{1, 2})) << make_string(c.shape);
    }
  }
  // 46340 is the largest number whose square still fits in an int32; one more and the count is
  // reported as -1.
  EXPECT_EQ(checked_element_count({46340, 46340}), int64_t{46340} * 46340);
  EXPECT_EQ(checked_element_count({46341, 46341}), -1);
}

TEST(TensorTest, BuffersOnlyGrow) {
  Tensor t(get_cpu_allocator(), DT_FLOAT, false, "grow");
  ASSERT_EQ(t.resize({2, 8}), Status::SUCCESS);
  BufferInterface* first = t.buffer();
  t.mutable_data<float>()[0] = 7.f;
  ::testing::internal::CaptureStdout();
  // Shrinking and growing back stays within the first block, so nothing is logged, the buffer
  // object is the same and the 7 written earlier survives.
  ASSERT_EQ(t.resize({2, 2}), Status::SUCCESS);
  ASSERT_EQ(t.resize({2, 8}), Status::SUCCESS);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(t.buffer(), first);
  EXPECT_EQ(t.data<float>()[0], 7.f);

  ::testing::internal::CaptureStdout();
  // 32 floats take 128 bytes, plus 64 of pad makes 192, more than the 64 + 64 bytes at hand, so a
  // new zeroed block replaces the old one.
  ASSERT_EQ(t.resize({4, 8}), Status::SUCCESS);
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("grow: resize buffer from size 128 to 192"), std::string::npos) << log;
  EXPECT_EQ(t.buffer()->size(), 192);
  EXPECT_EQ(t.data<float>()[0], 0.f);  // the old contents are gone
}

TEST(TensorTest, ClearZeroesDataButNotThePad) {
  Tensor t(get_cpu_allocator(), DT_INT32, false, "c");
  ASSERT_EQ(t.resize({3}), Status::SUCCESS);
  uint8_t* bytes = static_cast<uint8_t*>(t.raw_mutable_data());
  // Fills the 12 data bytes and the whole pad, so the checks below can tell how far clear()
  // reaches.
  std::memset(bytes, 0xAB, 12 + 64);
  t.clear();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(bytes[i], 0);
  EXPECT_EQ(bytes[12], 0xAB);
  EXPECT_EQ(bytes[12 + 63], 0xAB);
}

TEST(TensorTest, WeightSliceResizesWithinItsWindowWithoutPad) {
  Buffer block(get_cpu_allocator());
  ASSERT_EQ(block.allocate(64), Status::SUCCESS);
  // The window covers bytes 16 to 39 of the block. Six floats fill its 24 bytes exactly, so no pad
  // is asked for on a slice; eight floats need 32 bytes and are fatal.
  Tensor w(BufferSlice(&block, 16, 24), DT_FLOAT, true, "w");
  EXPECT_TRUE(w.is_weight());
  ASSERT_EQ(w.resize({2, 3}), Status::SUCCESS);
  EXPECT_EQ(w.raw_data(), static_cast<const char*>(block.data()) + 16);
  EXPECT_DEATH(w.resize({2, 4}), "Check failed: buffer_ != &buffer_slice_ w: Cannot resize tensor with buffer slice");
}

TEST(TensorTest, ReshapeAndReuse) {
  Tensor a(get_cpu_allocator(), DT_FLOAT, false, "a");
  ASSERT_EQ(a.resize({4, 4}), Status::SUCCESS);
  // reshape() changes the shape alone and never allocates. Its limit is the buffer size with the
  // pad included: 64 + 64 = 128 bytes here, while 40 floats need 160.
  a.reshape({16});
  EXPECT_EQ(a.dim_size(), 1);
  EXPECT_DEATH(a.reshape({40}), "Check failed: raw_size\\(\\) <= buffer_->size\\(\\) Must satisfy: 160 <= 128");

  Tensor b(get_cpu_allocator(), DT_UINT8, false, "b");
  b.set_data_format(NCHW);
  b.set_scale(0.5f);
  b.set_zero_point(3);
  // Buffer, element type and shape come from the other tensor. Name, data format, scale and zero
  // point stay b's own, and b does not become the owner of the memory.
  b.reuse_buffer(&a);
  EXPECT_EQ(b.buffer(), a.buffer());
  EXPECT_EQ(b.dtype(), DT_FLOAT);
  EXPECT_EQ(b.shape(), a.shape());
  EXPECT_EQ(b.name(), "b");
  EXPECT_EQ(b.data_format(), NCHW);
  EXPECT_EQ(b.scale(), 0.5f);
  EXPECT_EQ(b.zero_point(), 3);
  EXPECT_FALSE(b.is_buffer_owner());
}

TEST(TensorDeathTest, Misuse) {
  Tensor t(get_cpu_allocator(), DT_FLOAT, false, "m");
  ASSERT_EQ(t.resize({2, 3}), Status::SUCCESS);
  EXPECT_EQ(t.dim(1), 3);
  EXPECT_DEATH(t.dim(2), "Check failed: index < shape_.size\\(\\) m: Dim out of range: 2 >= 2");
  // A tensor that was never resized has no buffer, so each access to its data is fatal.
  Tensor empty(get_cpu_allocator(), DT_FLOAT, false, "e");
  EXPECT_DEATH(empty.raw_data(), "Check failed: buffer_ != nullptr buffer is null");
  EXPECT_DEATH(empty.data<float>(), "'buffer_' Must not be NULL");
  EXPECT_DEATH(empty.clear(), "'buffer_' Must not be NULL");
  EXPECT_DEATH(TensorMapGuard guard(&empty), "'tensor_->buffer_' Must not be NULL");
  Tensor half(get_cpu_allocator(), DT_HALF, false, "h");
  // Fatal here even though data_type_size() gives 2 for the same type.
  EXPECT_DEATH(half.size_of_type(), "Unknown type: 3");
  Tensor invalid(get_cpu_allocator(), DT_INVALID, false, "i");
  EXPECT_DEATH(invalid.size_of_type(), "Invalid type");
  // Wraps the 24 bytes of t without owning them. 100 floats would need a new block, which a
  // borrowing buffer cannot obtain.
  Buffer borrowed(get_cpu_allocator(), t.raw_mutable_data(), 24);
  Tensor on_borrowed(&borrowed, DT_FLOAT, false, "o");
  EXPECT_DEATH(on_borrowed.resize({100}), "data is not owned by this buffer, cannot resize");
}

TEST(TensorTest, MapGuardOnAbsentTensorDoesNothing) {
  TensorMapGuard guard(nullptr);
}

TEST(BufferTest, AllocateResizeAndMap) {
  Buffer b(get_cpu_allocator());
  ASSERT_EQ(b.allocate(0), Status::SUCCESS);
  // Unlike a tensor's, a buffer's empty shape means no bytes, not one element.
  ASSERT_EQ(b.allocate(std::vector<size_t>{}, DT_FLOAT), Status::SUCCESS);
  EXPECT_EQ(b.size(), 0);
  ASSERT_EQ(b.allocate(std::vector<size_t>{2, 3}, DT_FLOAT), Status::SUCCESS);
  EXPECT_EQ(b.size(), 24);
  b.mutable_data<float>()[1] = 5.f;
  // The current size is no change and keeps the contents. Growing to 32 bytes brings a fresh
  // zeroed block, and the 5 is lost.
  ASSERT_EQ(b.resize(24), Status::SUCCESS);
  EXPECT_EQ(b.data<float>()[1], 5.f);
  ASSERT_EQ(b.resize(32), Status::SUCCESS);
  EXPECT_EQ(b.data<float>()[1], 0.f);

  b.map(nullptr);
  EXPECT_DEATH(b.map(nullptr), "Check failed: mapped_buf_ == nullptr buf has been already mapped");
  const float src[2] = {1.f, 2.f};
  // The offset counts bytes into the source: skipping 4 bytes copies src[1] to the start of the
  // buffer.
  b.copy_from(src, 4, 4);
  EXPECT_EQ(b.data<float>()[0], 2.f);
  EXPECT_DEATH(b.copy_from(src, 0, 33), "Check failed: length <= size_ out of buffer");
  b.unmap();
  EXPECT_DEATH(b.unmap(), "'mapped_ptr' Must not be NULL");
}

TEST(BufferSliceTest, WindowChecks) {
  Buffer parent(get_cpu_allocator());
  ASSERT_EQ(parent.allocate(100), Status::SUCCESS);
  BufferSlice whole(&parent, 0, 100);
  EXPECT_EQ(whole.size(), 100);
  BufferSlice mid(&parent, 10, 20);
  EXPECT_EQ(mid.data(), static_cast<const char*>(parent.data()) + 10);
  EXPECT_EQ(mid.offset(), 10);
  // Resizing a slice to its own length is accepted; one byte more would run past the window and is
  // fatal.
  EXPECT_EQ(mid.resize(20), Status::SUCCESS);
  EXPECT_DEATH(BufferSlice(&parent, 0, 101), "buffer slice offset \\+ length \\(0 \\+ 101\\) should <= 100");
  EXPECT_DEATH(BufferSlice(&parent, -1, 1), "Check failed: offset >= 0 buffer slice offset should >= 0");
  EXPECT_DEATH(mid.resize(21), "resize buffer slice from 20 to 21 is illegal");
  EXPECT_DEATH(mid.allocate(5), "BufferSlice should not call allocate function");
  // A default slice has no parent, so there is nothing to map.
  BufferSlice none;
  EXPECT_DEATH(none.map(nullptr), "'buffer_' Must not be NULL");
  // Map and unmap must come in pairs: a second map or a second unmap in a row is fatal.
  mid.map(nullptr);
  EXPECT_DEATH(mid.map(nullptr), "Check failed: mapped_buf_ == nullptr mapped buf is not null");
  mid.unmap();
  EXPECT_DEATH(mid.unmap(), "'mapped_buf_' Must not be NULL");
}

TEST(ImageTest, CpuRefusesImages) {
  Image image(get_cpu_allocator());
  EXPECT_DEATH(image.allocate(16), "Image should not call this allocate function");
  EXPECT_DEATH(image.allocate(std::vector<size_t>{2, 2}, DT_FLOAT), "allocate CPU image");
}

TEST(ScratchBufferTest, GrowAndSlice) {
  ScratchBuffer s(get_cpu_allocator());
  EXPECT_EQ(s.size(), 0);
  EXPECT_EQ(s.offset(), 0);
  ASSERT_EQ(s.grow_size(256), Status::SUCCESS);
  EXPECT_EQ(s.size(), 256);
  // Slices are handed out back to back with no alignment between them, so the second one starts at
  // byte 100.
  BufferSlice a = s.scratch(100);
  BufferSlice b = s.scratch(100);
  EXPECT_EQ(b.offset(), 100);
  EXPECT_EQ(s.offset(), 200);
  // Fits after the offset: no change even while slices are out.
  ASSERT_EQ(s.grow_size(56), Status::SUCCESS);
  BufferSlice c = s.scratch(56);
  BufferSlice empty = s.scratch(0);
  EXPECT_EQ(empty.size(), 0);
  // Growing could move the block while slices still point into it, so it is refused until rewind()
  // puts the offset back to 0.
  EXPECT_DEATH(s.grow_size(57), "Check failed: offset_ == 0 scratch is being used, cannot grow size");
  EXPECT_DEATH(s.scratch(1), "Check failed: offset_ \\+ size <= size_ scratch size not enough: 256 \\+ 1 > 256");
  s.rewind();
  ASSERT_EQ(s.grow_size(1000), Status::SUCCESS);
  EXPECT_EQ(s.size(), 1000);
  EXPECT_TRUE(aligned(s.data()));

  // A float tensor on a slice, as kernels make them.
  s.rewind();
  Tensor tmp(s.scratch(64), DT_FLOAT);
  // 64 bytes hold exactly 4 x 4 floats. reshape() is enough because the memory is already there.
  tmp.reshape({4, 4});
  EXPECT_EQ(tmp.data<float>(), s.data<float>());
}

}  // namespace
}  // namespace qvd
