/*
 * Computes a 3 x 3 stride-1 convolution in a transform domain, where sliding sums become matrix
 * products. Overlapping input tiles and the filter are transformed, gemm_ multiplies them once per
 * image over the transform positions, and the results are transformed back into t x t output
 * tiles. The stages hand data on through slices of one scratch buffer, so they must run in order
 * and the buffer must not be rewound below those slices. The transformed filter is kept in the
 * object and reused for constant weights while the tile size stays the same.
 */
#include "qvdnn/ops/arm/fp32/conv_2d_3x3_winograd.h"

#include <cmath>

#include "qvdnn/utils/logging.h"

namespace qvd {
namespace ops {
namespace arm {
namespace fp32 {

namespace {

// F(2x2, 3x3).
constexpr float kG2[4][3] = {{1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0, 1}};
constexpr float kBT2[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, -1}};
// In one dimension, inputs 1, 2, 3, 4 with weights 1, 1, 1 show how the three tables fit: kBT2
// gives -2, 5, 1, -2, kG2 gives 1, 1.5, 0.5, 1, and their products are -2, 7.5, 0.5, -2. kAT2
// turns these into 6 and 9, which are 1 + 2 + 3 and 2 + 3 + 4.
constexpr float kAT2[2][4] = {{1, 1, 1, 0}, {0, 1, -1, -1}};

// F(6x6, 3x3) on the points 0, +-1, +-2, +-1/2; the factor 32 of the half
// points sits in AT, its inverse in G.
constexpr float kG6[8][3] = {{1.f, 0.f, 0.f},
                             {-2.f / 9, -2.f / 9, -2.f / 9},
                             {-2.f / 9, 2.f / 9, -2.f / 9},
                             {1.f / 90, 1.f / 45, 2.f / 45},
                             {1.f / 90, -1.f / 45, 2.f / 45},
                             {1.f / 45, 1.f / 90, 1.f / 180},
                             {1.f / 45, -1.f / 90, 1.f / 180},
                             {0.f, 0.f, 1.f}};
// The entries are exact in single precision too; the double type is there so that transform_input6
// computes in double before it rounds.
constexpr double kBT6[8][8] = {{1, 0, -5.25, 0, 5.25, 0, -1, 0},
                               {0, 1, 1, -4.25, -4.25, 1, 1, 0},
                               {0, -1, 1, 4.25, -4.25, -1, 1, 0},
                               {0, 0.5, 0.25, -2.5, -1.25, 2, 1, 0},
                               {0, -0.5, 0.25, 2.5, -1.25, -2, 1, 0},
                               {0, 2, 4, -2.5, -5, 0.5, 1, 0},
                               {0, -2, 4, 2.5, -5, -0.5, 1, 0},
                               {0, -1, 0, 5.25, 0, -5.25, 0, 1}};
// A column holds the powers 0 to 5 of its point: 2 gives 1, 2, 4, 8, 16, 32, and 1/2 times 32
// gives 32, 16, 8, 4, 2, 1. The last column counts only in the last row.
constexpr float kAT6[6][8] = {{1, 1, 1, 1, 1, 32, 32, 0},   {0, 1, -1, 2, -2, 16, -16, 0},
                              {0, 1, 1, 4, 4, 8, 8, 0},     {0, 1, -1, 8, -8, 4, -4, 0},
                              {0, 1, 1, 16, 16, 2, 2, 0},   {0, 1, -1, 32, -32, 1, -1, 1}};

// U = G g G^T, rows of g first; `a` = t + 2.
void transform_filter(const float* g, const float* G, int a, float* u, index_t stride) {
  // Sized for the larger transform, a = 8; with a = 4 only the first four columns are used.
  float tmp[3][8];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < a; ++j) {
      float s = 0.f;
      for (int k = 0; k < 3; ++k) s = std::fma(g[i * 3 + k], G[j * 3 + k], s);
      tmp[i][j] = s;
    }
  }
  for (int i = 0; i < a; ++i) {
    for (int j = 0; j < a; ++j) {
      float s = 0.f;
      for (int k = 0; k < 3; ++k) s = std::fma(G[i * 3 + k], tmp[k][j], s);
      // Positions lie `stride` floats apart, so that one position of many filters ends up
      // contiguous, as the matrix product needs it.
      u[(i * a + j) * stride] = s;
    }
  }
}

// V = B^T d B for the 4 x 4 tile of t = 2, in single precision.
void transform_input2(const float* d, index_t row_stride, float* v, index_t stride) {
  float tmp[4][4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.f;
      for (int k = 0; k < 4; ++k) {
        // Skipping zero entries saves work and also keeps an infinite input out of sums it has no
        // part in, where infinity times 0 would give NaN.
        if (kBT2[j][k] != 0) s = std::fma(d[i * row_stride + k], kBT2[j][k], s);
      }
      tmp[i][j] = s;
    }
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0.f;
      for (int k = 0; k < 4; ++k) {
        if (kBT2[i][k] != 0) s = std::fma(kBT2[i][k], tmp[k][j], s);
      }
      v[(i * 4 + j) * stride] = s;
    }
  }
}

// The 8 x 8 tile of t = 6: each product with a constant in double, rounded
// to single where it meets another single value.
void transform_input6(const float* d, index_t row_stride, float* v, index_t stride) {
  float tmp[8][8];
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      float s = 0.f;
      for (int k = 0; k < 8; ++k) {
        // A float times one of these short constants is exact in double, so rounding happens only
        // in the sum and the cast. Changing the order of the terms or using a float fma can change
        // the last bits of the result.
        if (kBT6[j][k] != 0) s = static_cast<float>(d[i * row_stride + k] * kBT6[j][k] + s);
      }
      tmp[i][j] = s;
    }
  }
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      float s = 0.f;
      for (int k = 0; k < 8; ++k) {
        if (kBT6[i][k] != 0) s = static_cast<float>(kBT6[i][k] * tmp[k][j] + s);
      }
      v[(i * 8 + j) * stride] = s;
    }
  }
}

// Y = A^T M A; m holds the a x a positions with `stride` between them.
void transform_output(const float* m, index_t stride, const float* AT, int t, float* y,
                      index_t row_stride) {
  const int a = t + 2;
  // Up to 8 rows of positions by 6 output columns; t = 2 uses the 4 x 2 corner.
  float tmp[8][6];
  for (int i = 0; i < a; ++i) {
    for (int j = 0; j < t; ++j) {
      float s = 0.f;
      for (int k = 0; k < a; ++k) {
        if (AT[j * a + k] != 0) s = std::fma(m[(i * a + k) * stride], AT[j * a + k], s);
      }
      tmp[i][j] = s;
    }
  }
  for (int i = 0; i < t; ++i) {
    for (int j = 0; j < t; ++j) {
      float s = 0.f;
      for (int k = 0; k < a; ++k) {
        if (AT[i * a + k] != 0) s = std::fma(AT[i * a + k], tmp[k][j], s);
      }
      y[i * row_stride + j] = s;
    }
  }
}

}  // namespace

Status Conv2dK3x3Winograd::compute(const OpContext* context, const Tensor* input,
                                   const Tensor* filter, Tensor* output) {
  const index_t n = input->dim(0), c = input->dim(1), h = input->dim(2), w = input->dim(3);
  const index_t o = filter->dim(0);
  // The choice looks at the input before padding, and both sides must exceed 16: a 16 x 100 plane
  // still gets t = 2.
  const index_t t = tile_size(h, w);
  std::vector<index_t> output_shape;
  std::vector<int> in_pad, out_pad;
  calc_output_shape_and_pad_size(input, filter, static_cast<int>(t), static_cast<int>(t),
                                 &output_shape, &in_pad, &out_pad);
  RETURN_IF_ERROR(output->resize(output_shape));

  Tensor::MappingGuard filter_guard(filter);
  Tensor::MappingGuard input_guard(input);
  Tensor::MappingGuard output_guard(output);

  const index_t hp = h + in_pad[0] + in_pad[1], wp = w + in_pad[2] + in_pad[3];
  const index_t oh = output_shape[2], ow = output_shape[3];
  const index_t hop = oh + out_pad[1], wop = ow + out_pad[3];
  const bool pad_in = hp != h || wp != w;
  const bool pad_out = hop != oh || wop != ow;
  // hop and wop must be multiples of t, and the input loops below need hp = hop + 2 to visit the
  // same number of tiles. For example, an output side of 32 with t = 6 is rounded up to 36, which
  // gives 6 tiles and needs 38 padded input rows.
  const index_t tiles_h = hop / t, tiles_w = wop / t, tiles = tiles_h * tiles_w;
  const index_t a = (t + 2) * (t + 2);
  const index_t f = static_cast<index_t>(sizeof(float));
  const index_t p_in = pad_in ? align64(f * n * c * hp * wp) : 0;
  const index_t p_out = pad_out ? align64(f * n * o * hop * wop) : 0;
  const index_t s_in = align64(f * n * a * tiles * c);
  const index_t s_out = align64(f * n * a * tiles * o);
  const index_t s_f = f * a * o * c;
  // Room left behind the four slices for the matrix product. It is part of the single grow_size
  // below, made before a slice is cut.
  const index_t reserve = std::max(s_in + 2 * s_f, Gemm::packing_size(o, c, tiles));

  ScratchBuffer* scratch = context->device()->scratch_buffer();
  scratch->rewind();
  RETURN_IF_ERROR(scratch->grow_size(p_in + p_out + s_in + s_out + reserve));
  BufferSlice in_slice = scratch->scratch(p_in);
  BufferSlice out_slice = scratch->scratch(p_out);
  BufferSlice tin_slice = scratch->scratch(s_in);
  BufferSlice tout_slice = scratch->scratch(s_out);

  std::unique_ptr<Tensor> padded_in;
  const Tensor* in = input;
  if (pad_in) {
    padded_in = std::make_unique<Tensor>(in_slice, DT_FLOAT);
    RETURN_IF_ERROR(padded_in->resize({n, c, hp, wp}));
    pad_input(thread_pool(context), *input, in_pad[0], in_pad[2], padded_in.get());
    in = padded_in.get();
  }
  std::unique_ptr<Tensor> padded_out;
  Tensor* out = output;
  if (pad_out) {
    padded_out = std::make_unique<Tensor>(out_slice, DT_FLOAT);
    RETURN_IF_ERROR(padded_out->resize({n, o, hop, wop}));
    out = padded_out.get();
  }

  ThreadPool* pool = thread_pool(context);
  const float* G = t == 6 ? &kG6[0][0] : &kG2[0][0];
  const int side = static_cast<int>(t + 2);
  // A filter that is not a constant weight is transformed on every call, since its values may
  // differ each time. A change of t also forces a new transform, because the number of positions
  // goes from 16 to 64 or back.
  if (!(filter->is_weight() && out_tile_size_ == t && transformed_filter_)) {
    transformed_filter_ = std::make_unique<Tensor>(get_cpu_allocator(), DT_FLOAT);
    const Status status = transformed_filter_->resize({a, o, c});
    if (status != Status::SUCCESS) {
      // Both fields are cleared so that a later call does not take the failed tensor for a usable
      // one.
      out_tile_size_ = 0;
      transformed_filter_.reset();
      return status;
    }
    out_tile_size_ = t;
    const float* g = filter->data<float>();
    float* u = transformed_filter_->mutable_data<float>();
    pool->compute_2d(
        [=](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
          for (int64_t oc = s0; oc < e0; oc += st0) {
            for (int64_t ic = s1; ic < e1; ic += st1) {
              // A 3 x 3 kernel takes 9 floats, and its position p goes to u[p * o * c + oc * c +
              // ic], so a position holds one o x c matrix. Tasks write disjoint elements.
              transform_filter(g + (oc * c + ic) * 9, G, side, u + oc * c + ic, o * c);
            }
          }
        },
        0, o, 1, 0, c, 1);
  }

  const float* in_data = in->data<float>();
  float* tin = tin_slice.mutable_data<float>();
  pool->compute_2d(
      [=](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
        for (int64_t b = s0; b < e0; b += st0) {
          for (int64_t ic = s1; ic < e1; ic += st1) {
            const float* plane = in_data + (b * c + ic) * hp * wp;
            // The layout is image, position, channel, tile: neighbouring positions of a tile are c
            // * tiles floats apart.
            float* dst = tin + b * a * c * tiles + ic * tiles;
            index_t k = 0;
            // Windows are t + 2 wide but advance by t, so neighbours share two rows or columns. k
            // numbers the tiles row by row, the order the output loop relies on.
            for (index_t y = 0; y < hp - 2; y += t) {
              for (index_t x = 0; x < wp - 2; x += t, ++k) {
                if (t == 6) {
                  transform_input6(plane + y * wp + x, wp, dst + k, c * tiles);
                } else {
                  transform_input2(plane + y * wp + x, wp, dst + k, c * tiles);
                }
              }
            }
          }
        }
      },
      0, n, 1, 0, c, 1);

  // Marks the end of the slices. Rewinding to this point lets each image reuse the same working
  // room, while rewinding to 0 would let the product overwrite the transformed tiles.
  const index_t gemm_offset = scratch->offset();
  for (index_t b = 0; b < n; ++b) {
    scratch->rewind(gemm_offset);
    Tensor in_view(BufferSlice(scratch, tin_slice.offset() + b * f * a * c * tiles,
                               f * a * c * tiles),
                   DT_FLOAT);
    in_view.reshape({a, c, tiles});
    Tensor out_view(BufferSlice(scratch, tout_slice.offset() + b * f * a * o * tiles,
                                f * a * o * tiles),
                    DT_FLOAT);
    out_view.reshape({a, o, tiles});
    // For each of the a positions, o x c times c x tiles gives o x tiles, which is where the sum
    // over input channels takes place.
    RETURN_IF_ERROR(gemm_.compute(context, transformed_filter_.get(), &in_view, a, o, c, c, tiles,
                                  false, false, false, true, true, &out_view));
  }

  const float* tout = tout_slice.data<float>();
  float* out_data = out->mutable_data<float>();
  const float* AT = t == 6 ? &kAT6[0][0] : &kAT2[0][0];
  pool->compute_2d(
      [=](int64_t s0, int64_t e0, int64_t st0, int64_t s1, int64_t e1, int64_t st1) {
        for (int64_t b = s0; b < e0; b += st0) {
          for (int64_t oc = s1; oc < e1; oc += st1) {
            const float* src = tout + b * a * o * tiles + oc * tiles;
            float* plane = out_data + (b * o + oc) * hop * wop;
            for (index_t k = 0; k < tiles; ++k) {
              // Undoes the row-by-row numbering: with tiles_w = 5 and t = 6, tile 7 starts at row
              // 6, column 12.
              const index_t y = (k / tiles_w) * t, x = (k % tiles_w) * t;
              transform_output(src + k, o * tiles, AT, static_cast<int>(t), plane + y * wop + x,
                               wop);
            }
          }
        }
      },
      0, n, 1, 0, o, 1);

  // The tiles were written to the rounded-up copy, so the part that belongs to the real output
  // still has to be copied over.
  if (pad_out) unpad_output(*out, output);
  return Status::SUCCESS;
}

}  // namespace fp32
}  // namespace arm
}  // namespace ops
}  // namespace qvd
