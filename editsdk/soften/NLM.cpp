/*
 * Smooths an 8-bit plane by replacing each pixel with a weighted mean of its surroundings, where
 * the weight depends on how alike the small patches around two pixels are. This takes two passes
 * in a fixed order: newNlmCalcSad fills the caller's list with one difference map per
 * displacement, then newNlmDenoise turns the maps into weights and writes the result. Both run a
 * task per displacement on the pool, and the tasks borrow scratch buffers from a shared locked
 * list. Separately, a guided filter computes its coefficients on a reduced picture and applies
 * them at full size.
 */
#include "editsdk/soften/NLM.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <memory>

#include "editsdk/vix/VixAlg.h"

// The list holds bare pointers and owns nothing; whoever adds a buffer keeps it alive until it has
// been taken out again.
void bufList::addBuff(uint32_t* b) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_single.push_back(b);
}

// Both halves are queued under one lock, so the fronts of the two lists always belong together.
void bufList::addBuff(uint32_t* b32, uint16_t* b16) {
  std::lock_guard<std::mutex> lk(m_lock);
  m_pair32.push_back(b32);
  m_pair16.push_back(b16);
}

// There is no waiting for a buffer: the list must not be empty, as front() on an empty list is
// undefined. The passes therefore queue one buffer more than there are workers.
void bufList::retrieveBuff(uint32_t** out) {
  std::lock_guard<std::mutex> lk(m_lock);
  *out = m_single.front();
  m_single.pop_front();
}

void bufList::retrieveBuff(uint32_t** out32, uint16_t** out16) {
  std::lock_guard<std::mutex> lk(m_lock);
  *out32 = m_pair32.front();
  *out16 = m_pair16.front();
  m_pair32.pop_front();
  m_pair16.pop_front();
}

// Turns the division by a weight sum w into a multiplication and a shift by 23. Entries below 128
// stay 0, since a pixel's own weight already makes the sum 128. For w = 128 the entry is 65536,
// and 128 · v · 65536 >> 23 gives back v.
std::vector<uint32_t> nlmInverseWeightTable() {
  std::vector<uint32_t> t(28801, 0);
  for (uint32_t w = 128; w <= 28800; ++w) t[w] = (1u << 23) / w;
  return t;
}

// Source, target, mask and tables are kept as pointers, so they must outlive both passes. On an
// early return no padded plane is made, and both passes then do nothing.
newNlm::newNlm(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t a,
               int32_t b, std::vector<uint8_t*>* diffMaps, const uint32_t* invTable,
               const uint32_t* weightTable, int64_t halfMask, const uint8_t* mask,
               const uint32_t* scaleTable)
    : m_src(src), m_dst(dst), m_a(a), m_b(b), m_border(a + b), m_search(2 * a + 1),
      m_patch(2 * b + 1), m_w(width), m_h(height), m_pw(width + 2 * (a + b)),
      m_ph(height + 2 * (a + b)), m_rw(width + 2 * b), m_rh(height + 2 * b), m_diffMaps(diffMaps),
      m_inv(invTable), m_weights(weightTable), m_halfMask(halfMask), m_mask(mask),
      m_scale(scaleTable) {
  // The mirrored border must fit inside the plane.
  if (a < 1 || b < 0 || m_border >= width || m_border >= height) return;
  // The weight sum of a pixel (128 per displacement and mirror, plus its own)
  // must stay inside the inverse table's 28800 entries: radius 7 at most.
  if (a > 7) return;
  m_padded = static_cast<uint8_t*>(VixMalloc(static_cast<uint32_t>(m_pw * m_ph)));
  if (m_padded) VixCopyMakeBorderU8(src, width, height, width, m_padded, m_pw, m_ph, m_pw);
}

newNlm::~newNlm() { VixFree(m_padded); }

// Lists half of the search window, with dy never negative; the other half is covered by using each
// pair in both directions. For a = 2 that is 2 + 2 · 5 = 12 entries, which doubled and with the
// centre make the 25 of a 5 × 5 window. The order ties each map to its displacement.
std::vector<cv::Point> newNlm::displacements(int32_t a) {
  std::vector<cv::Point> d;
  for (int dx = 1; dx <= a; ++dx) d.emplace_back(dx, 0);
  for (int dy = 1; dy <= a; ++dy)
    for (int dx = -a; dx <= a; ++dx) d.emplace_back(dx, dy);
  return d;
}

namespace {

// Arguments of one task, passed to the pool as void*. The pool gets pointers into the vector, so
// the vector must not change until all the waits are over.
struct NlmTask {
  int32_t dx, dy;
  uint8_t* plane;
  newNlm* nlm;
};

void newNlmCalcSadTask(void* p) {
  auto* t = static_cast<NlmTask*>(p);
  t->nlm->newNlmCalcSadDXDY(t->dx, t->dy, t->plane);
}

void newNlmDenoiseTask(void* p) {
  auto* t = static_cast<NlmTask*>(p);
  t->nlm->newNlmDenoiseDXDY(t->dx, t->dy, t->plane);
}

// Queues every task and waits for them in queueing order; false when the pool
// could not take them.
bool runTasks(VixMTEngine* pool, std::vector<NlmTask>& tasks, void (*fn)(void*)) {
  std::vector<int32_t> ids;
  bool ok = true;
  for (auto& t : tasks) {
    const int32_t id = VixMTEnqueueTask(pool, fn, &t);
    if (id < 0) {
      fn(&t);  // the pool is full or absent: run it here
      continue;
    }
    ids.push_back(id);
  }
  // &= does not short-circuit, so each task is waited for even after a failed one; the tasks use
  // buffers that the caller frees next. Tasks run on this thread do not affect the result.
  for (int32_t id : ids) ok &= VixMTWaitTask(pool, id) == 0;
  return ok;
}

int workerCount(VixMTEngine* pool) {
  const int n = VixMTThreadNum(pool);
  return n > 0 ? n : 1;
}

}  // namespace

void newNlm::newNlmCalcSad(VixMTEngine* pool) {
  if (!m_padded || !m_diffMaps) return;
  std::vector<NlmTask> tasks;
  for (const auto& d : displacements(m_a)) {
    auto* plane = static_cast<uint8_t*>(VixMalloc(static_cast<uint32_t>(m_w * m_h)));
    if (!plane) {
      // The weighting pass needs every map: add none, so the level is left
      // unsmoothed instead of a task writing through a null plane.
      for (auto& t : tasks) VixFree(t.plane);
      return;
    }
    tasks.push_back({d.x, d.y, plane, this});
  }
  // One integral buffer per worker, plus one for a task run on this thread.
  const int T = workerCount(pool) + 1;
  // One extra row and column, so that a patch sum is a difference of four corners even at the
  // edge.
  const size_t isz = static_cast<size_t>(m_rw + 1) * (m_rh + 1);
  std::vector<std::unique_ptr<uint32_t[]>> integrals;
  for (int i = 0; i < T; ++i) {
    integrals.emplace_back(new uint32_t[isz]);
    m_bufs.addBuff(integrals.back().get());
  }
  // Added only once all planes exist, in displacement order. newNlmDenoise reads the list from
  // index 0, so it should be empty on entry; neither pass frees the maps.
  for (auto& t : tasks) m_diffMaps->push_back(t.plane);
  runTasks(pool, tasks, newNlmCalcSadTask);
  // Empties the list before the integrals are freed, so the next pass finds no stale pointers.
  for (int i = 0; i < T; ++i) {
    uint32_t* b;
    m_bufs.retrieveBuff(&b);
  }
}

void newNlm::newNlmCalcSadDXDY(int32_t dx, int32_t dy, uint8_t* plane) {
  uint32_t* integ;
  m_bufs.retrieveBuff(&integ);
  // The padding is a + b wide, so (a, a) in the padded plane is (-b, -b) in the picture: the
  // corner of the first pixel's patch.
  const uint8_t* a = m_padded + static_cast<size_t>(m_a) * m_pw + m_a;
  const uint8_t* b = m_padded + static_cast<size_t>(m_a + dy) * m_pw + (m_a + dx);
  IntegralADSumC1<uint32_t>(a, b, integ, m_rw, m_rh, m_pw);
  const int is = m_rw + 1, p = m_patch;
  // Divides by the patch side, not its area: with p = 3 and nine differences of 10, S = 90 becomes
  // 29.
  const uint32_t norm = 65536u / static_cast<uint32_t>(p);
  const int maskW = (m_w + 1) / 2;
  for (int y = 0; y < m_h; ++y) {
    const uint32_t* r0 = integ + static_cast<size_t>(y) * is;
    const uint32_t* r1 = integ + static_cast<size_t>(y + p) * is;
    uint8_t* o = plane + static_cast<size_t>(y) * m_w;
    for (int x = 0; x < m_w; ++x) {
      const uint8_t m = m_halfMask ? m_mask[static_cast<size_t>(y / 2) * maskW + x / 2]
                                   : m_mask[static_cast<size_t>(y) * m_w + x];
      // Outside the mask the pair gets the largest difference; the weight table decides what 255
      // still counts for.
      if (m == 0) {
        o[x] = 255;
        continue;
      }
      const uint32_t S = r1[x + p] - r0[x + p] - r1[x] + r0[x];
      uint32_t d = (S * norm) >> 16;
      // The factor chosen by the mask value is in 1/65536: an entry of 32768 would turn 40 into
      // 20.
      d = (d * m_scale[m]) >> 16;
      o[x] = static_cast<uint8_t>(d > 255 ? 255 : d);
    }
  }
  m_bufs.addBuff(integ);
}

void newNlm::newNlmDenoise(VixMTEngine* pool) {
  if (!m_padded || !m_diffMaps || !m_dst) return;
  const auto disp = displacements(m_a);
  if (m_diffMaps->size() < disp.size()) return;
  const int T = workerCount(pool) + 1;
  // Room for displaced writes: a columns on either side and a rows below. None are needed above,
  // as dy is never negative.
  const size_t asz = static_cast<size_t>(m_w + 2 * m_a) * (m_h + m_a);
  std::vector<std::unique_ptr<uint32_t[]>> sums;
  std::vector<std::unique_ptr<uint16_t[]>> weights;
  for (int i = 0; i < T; ++i) {
    // The zeroing matters: tasks only add to these, and one pair may serve several tasks in turn.
    sums.emplace_back(new uint32_t[asz]());
    weights.emplace_back(new uint16_t[asz]());
    m_bufs.addBuff(sums.back().get(), weights.back().get());
  }
  std::vector<NlmTask> tasks;
  for (size_t i = 0; i < disp.size(); ++i) tasks.push_back({disp[i].x, disp[i].y, (*m_diffMaps)[i], this});
  runTasks(pool, tasks, newNlmDenoiseTask);
  for (int i = 0; i < T; ++i) {
    uint32_t* s;
    uint16_t* w;
    m_bufs.retrieveBuff(&s, &w);
  }
  const int aw = m_w + 2 * m_a;
  for (int y = 0; y < m_h; ++y)
    for (int x = 0; x < m_w; ++x) {
      const size_t ai = static_cast<size_t>(y) * aw + x + m_a;
      const uint32_t v = m_src[static_cast<size_t>(y) * m_w + x];
      uint32_t S = 128 * v, W = 128;
      for (int i = 0; i < T; ++i) {
        S += sums[i][ai];
        W += weights[i][ai];
      }
      // Example: v = 100 and one neighbour of 120 with weight 64 give S = 20480, W = 192 and the
      // entry 43690, so the result is 106.
      m_dst[static_cast<size_t>(y) * m_w + x] = static_cast<uint8_t>((S * m_inv[W]) >> 23);
    }
}

void newNlm::newNlmDenoiseDXDY(int32_t dx, int32_t dy, const uint8_t* D) {
  uint32_t* sums;
  uint16_t* weights;
  m_bufs.retrieveBuff(&sums, &weights);
  const int aw = m_w + 2 * m_a, B = m_border;
  for (int y = 0; y < m_h; ++y) {
    const uint8_t* drow = D + static_cast<size_t>(y) * m_w;
    const uint8_t* I = m_padded + static_cast<size_t>(y + B) * m_pw + B;
    const uint8_t* In = m_padded + static_cast<size_t>(y + dy + B) * m_pw + B + dx;
    uint32_t* s0 = sums + static_cast<size_t>(y) * aw + m_a;
    uint16_t* w0 = weights + static_cast<size_t>(y) * aw + m_a;
    // The same weight serves both ways: the pixel takes in its displaced partner, and the partner
    // takes in the pixel. Writes outside the picture land in the margins, which the merge skips.
    uint32_t* s1 = sums + static_cast<size_t>(y + dy) * aw + m_a + dx;
    uint16_t* w1 = weights + static_cast<size_t>(y + dy) * aw + m_a + dx;
    for (int x = 0; x < m_w; ++x) {
      const uint32_t om = m_weights[drow[x]];
      if (!om) continue;
      s0[x] += om * In[x];
      w0[x] = static_cast<uint16_t>(w0[x] + om);
      s1[x] += om * I[x];
      w1[x] = static_cast<uint16_t>(w1[x] + om);
    }
  }
  m_bufs.addBuff(sums, weights);
}

namespace {

// Small-size guide and its box means of I and I^2.
void guidedStats(const cv::Mat& src, int w, int h, int r, cv::Mat& mu, cv::Mat& nu) {
  cv::Mat small, I;
  cv::resize(src, small, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  small.convertTo(I, CV_32F);
  const cv::Size k(2 * r + 1, 2 * r + 1);
  cv::blur(I, mu, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::blur(I.mul(I), nu, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
}

}  // namespace

// Both smooth forms ask this first and leave dst untouched when it fails. r >= 0 keeps the box
// size 2r + 1 positive.
bool myFastGuidedFilter::fits(const cv::Mat& src) const {
  return W > 0 && H > 0 && w > 0 && h > 0 && r >= 0 && src.type() == CV_8UC1 && src.cols == W && src.rows == H;
}

// Fixed-point form. epsArray, when given, holds one epsilon per cell of the reduced w × h grid,
// row by row; without it eps applies everywhere.
void myFastGuidedFilter::smooth(const cv::Mat& src, cv::Mat& dst, const float* epsArray) const {
  if (!fits(src)) return;  // sizes that do not describe src: nothing is written
  cv::Mat mu, nu;
  guidedStats(src, w, h, r, mu, nu);
  const cv::Size k(2 * r + 1, 2 * r + 1);
  cv::Mat a16(h, w, CV_16U), b16(h, w, CV_16U);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float m = mu.at<float>(y, x);
      // Rounding can push the difference slightly below 0, which a variance cannot be.
      const float var = std::max(0.f, nu.at<float>(y, x) - m * m);
      // A negative epsilon counts as 0, and a flat patch without one keeps a = 0.
      const float e = std::max(0.f, epsArray ? epsArray[static_cast<size_t>(y) * w + x] : eps);
      const float a = var + e > 0 ? var / (var + e) : 0.f;
      const float b = m * (1 - a);
      // a is stored in 1/65536 and b in 1/256. a = 1 would need 65536, one more than 16 bits hold,
      // hence the cap.
      a16.at<uint16_t>(y, x) = static_cast<uint16_t>(std::min(a * 65536.f, 65535.f));
      b16.at<uint16_t>(y, x) = static_cast<uint16_t>(std::min(b * 256.f, 65535.f));
    }
  cv::Mat am, bm, A, Bf;
  cv::blur(a16, am, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::blur(b16, bm, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::resize(am, A, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  cv::resize(bm, Bf, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  dst.create(H, W, CV_8U);
  for (int y = 0; y < H; ++y) {
    const uint8_t* p = src.ptr<uint8_t>(y);
    const uint16_t* ar = A.ptr<uint16_t>(y);
    const uint16_t* br = Bf.ptr<uint16_t>(y);
    uint8_t* o = dst.ptr<uint8_t>(y);
    for (int x = 0; x < W; ++x) {
      // Example: variance 300, epsilon 100 and mean 100 give a = 0.75 and b = 25, stored as 49152
      // and 6400. A pixel of 120 becomes (5898240 + 1638400) >> 16 = 115.
      const uint32_t v = (static_cast<uint32_t>(ar[x]) * p[x] + static_cast<uint32_t>(br[x]) * 256u) >> 16;
      o[x] = static_cast<uint8_t>(std::min<uint32_t>(v, 255u));
    }
  }
}

// The same filter with float coefficients and the single eps throughout; the conversion to int
// drops the fraction before the clamp.
void myFastGuidedFilter::smooth(const cv::Mat& src, cv::Mat& dst) const {
  if (!fits(src)) return;
  cv::Mat mu, nu;
  guidedStats(src, w, h, r, mu, nu);
  const cv::Size k(2 * r + 1, 2 * r + 1);
  cv::Mat a(h, w, CV_32F), b(h, w, CV_32F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float m = mu.at<float>(y, x);
      const float var = nu.at<float>(y, x) - m * m;
      const float e = std::max(0.f, eps);
      a.at<float>(y, x) = var + e > 0 ? var / (var + e) : 0.f;
      b.at<float>(y, x) = m * (1 - a.at<float>(y, x));
    }
  cv::Mat am, bm, A, B;
  cv::blur(a, am, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::blur(b, bm, k, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  cv::resize(am, A, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  cv::resize(bm, B, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  dst.create(H, W, CV_8U);
  for (int y = 0; y < H; ++y) {
    const uint8_t* p = src.ptr<uint8_t>(y);
    uint8_t* o = dst.ptr<uint8_t>(y);
    for (int x = 0; x < W; ++x) {
      const int v = static_cast<int>(A.at<float>(y, x) * p[x] + B.at<float>(y, x));
      o[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}
