#ifndef QVDNN_CORE_NET_FUSION_H_
#define QVDNN_CORE_NET_FUSION_H_

#include "qvdnn/core/net_def.h"

namespace qvd {

// Fuses, in the operator list the engine will run, the element-wise chains
// that finish a layer into the layer's store: a hard-swish after a float
// Conv2D or DepthwiseConv2d,
//   m = x * k (Eltwise MUL, scalar); a = x + s (Eltwise SUM, scalar);
//   r = min(max(a, 0), L) (Activation RELUX); y = m * r (Eltwise MUL),
// becomes the layer's "fused_hard_swish" with its scale k, shift s and cap L,
// writing y; the four operators go. Only when x, a, m and r are read by
// nothing else and are no outputs of the net. Then
//   m = x * s (Eltwise MUL, s of shape 1 x C x 1 x 1) read only by a 1 x 1
//   stride-1 Conv2D becomes its "fused_input_scale" s, applied to x as it
//   is read (the squeeze-excite multiply), and m read only by u = m + r
//   (Eltwise SUM of one shape) read only by such a Conv2D likewise, with
//   r its "fused_input_addend";
//   y = x + r (Eltwise SUM of one shape) where x is a layer's output read
//   by the sum alone and r exists before the layer runs becomes the
//   layer's "fused_residual" r, added after its epilogue;
//   y = prelu(x, alpha) (Activation PRELU) after a layer without an
//   activation of its own, x read by it alone, becomes the layer's
//   "fused_prelu" alpha, applied after everything else.
//   y = sigmoid(x) (Activation SIGMOID) after a float Deconv2D without an
//   activation, x read by it alone, becomes the deconvolution's
//   "activation" SIGMOID.
// The fused inputs are appended to the layer's inputs, the arguments give
// their places. The layer computes the same operations in the same order,
// so the results are the same bits. Returns the number of chains fused.
int fuse_layer_chains(NetDef* net);

}  // namespace qvd

#endif  // QVDNN_CORE_NET_FUSION_H_
