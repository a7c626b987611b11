// Non-owning views of float matrices stored row- or column-major.
#pragma once

#include <cstdint>

#include "qvdnn/core/types.h"
#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {

// Names the index that the stride multiplies: the row for RowMajor, the column for ColMajor.
enum MajorOrder : int32_t {
  RowMajor = 0,
  ColMajor = 1,
};

// Copies of a view alias the same memory, and the owner of that memory must outlive them. A const
// view still hands out a mutable T*.
template <typename T>
class MatrixMap {
 public:
  MatrixMap() : data_(nullptr), major_order_(RowMajor), rows_(0), cols_(0), stride_(0) {}
  // Without a stride the matrix is taken as densely packed.
  MatrixMap(T* data, MajorOrder major_order, index_t rows, index_t cols)
      : MatrixMap(data, major_order, rows, cols,
                  static_cast<int32_t>(major_order == RowMajor ? cols : rows)) {}
  MatrixMap(T* data, MajorOrder major_order, index_t rows, index_t cols, int32_t stride)
      : data_(data), major_order_(major_order), rows_(rows), cols_(cols), stride_(stride) {}

  // The block shares the parent's memory and keeps its stride. In a dense row-major 4 x 6 matrix,
  // block(1, 2, 2, 3) starts at offset 1 * 6 + 2 = 8 and still steps 6 per row.
  MatrixMap block(index_t start_row, index_t start_col, index_t block_rows,
                  index_t block_cols) const {
    CHECK(start_row >= 0);
    CHECK(start_row + block_rows <= rows_);
    CHECK(start_col >= 0);
    CHECK(start_col + block_cols <= cols_);
    return MatrixMap(data(start_row, start_col), major_order_, block_rows, block_cols, stride_);
  }

  T* data() const { return data_; }
  T* data(index_t row, index_t col) const { return data_ + offset(row, col); }
  // Does no bounds check; row and col are the caller's responsibility.
  index_t offset(index_t row, index_t col) const {
    return major_order_ == RowMajor ? row * stride_ + col : col * stride_ + row;
  }
  MajorOrder major_order() const { return major_order_; }
  index_t rows() const { return rows_; }
  index_t cols() const { return cols_; }
  int32_t stride() const { return stride_; }

 private:
  T* data_;
  MajorOrder major_order_;
  index_t rows_;
  index_t cols_;
  int32_t stride_;
};

}  // namespace ops
}  // namespace qvd
