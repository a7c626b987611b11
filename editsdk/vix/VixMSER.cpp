/*
 * Finds image regions whose size barely changes while a threshold rises. One-channel images are
 * flooded by pass, once as they are and once inverted; components grow on a stack and leave size
 * snapshots in a tree of CompHistory nodes, from which updateTree and checkAndCapture pick the
 * regions. Colour images go to extractColour, which merges pixels along sorted neighbour distances
 * and captures sets while they grow slowly. Each region is appended together with its box, so both
 * outputs share indices. The scratch buffers are members reused between calls, so concurrent calls
 * on one object would collide.
 */
#include "editsdk/vix/VixMSER.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <deque>

namespace {

// A Pixel packs two things into 32 bits: the top three hold its state, the low 29 the index of the
// next pixel in its component.
constexpr int kDirShift = 29;
constexpr int32_t kNextMask = (1 << kDirShift) - 1;

// The gray path reads delta, maxVariation and pass2Only, the colour path minDiversity and the
// fields from maxEvolution on; both use minArea and maxArea.
struct Params {
  int delta, minArea, maxArea;
  double maxVariation, minDiversity;
  bool pass2Only;
  int maxEvolution;
  double areaThreshold, minMargin;
  int edgeBlurSize;
};

}  // namespace

class MSER_Implzt {
 public:
  // State 0 means untouched, 1 to 4 is the next neighbour to try, 5 is finished or border. Indices
  // must stay below 2^29, since setNext ors them in unmasked.
  struct Pixel {
    int32_t val;
    int next() const { return val & kNextMask; }
    void setNext(int n) { val = (val & ~kNextMask) | n; }
    int dir() const { return (val >> kDirShift) & 7; }
    bool visited() const { return (val & ~kNextMask) != 0; }
  };

  struct WParams;

  // A snapshot of a component at one level. Its pixels are the first size entries of the list that
  // starts at head, which stays true because lists are extended at their tail. child_ leads to the
  // previous snapshot, parent_ to the next larger one, and next_ to a sibling joined in the same
  // merge.
  struct CompHistory {
    CompHistory* child_ = nullptr;
    CompHistory* parent_ = nullptr;
    CompHistory* next_ = nullptr;
    int val = 0;
    int size = 0;
    // Negative until the variation is known. FLT_MAX marks a snapshot below minArea, which counts
    // as settled.
    float var = -1.f;
    int head = 0;
    bool checked = false;

    void updateTree(WParams& wp, CompHistory** _h0, CompHistory** _h1, bool final);
    void checkAndCapture(WParams& wp);
  };

  struct WParams {
    Params p;
    std::vector<std::vector<cv::Point>>* msers;
    std::vector<cv::Rect>* boxes;
    Pixel* pix0;
    int step;
    std::deque<CompHistory>* hist;
    CompHistory* newHistory() {
      hist->emplace_back();
      return &hist->back();
    }
  };

  // A component the flood is still growing. Pixel index 0 lies on the border and can't belong to a
  // component, so head and tail use 0 for an empty list.
  struct ConnectedComp {
    int head = 0, tail = 0;
    CompHistory* history = nullptr;
    int gray_level = 0;
    int size = 0;

    void init(int gray) {
      head = tail = 0;
      history = nullptr;
      size = 0;
      gray_level = gray;
    }

    // Records the current size as a snapshot, then moves the component to newLevel; a negative
    // newLevel keeps the level. A node is added if there is none yet, or if the size has changed
    // and the level differs from the last node's. force drops the level condition, so that a merge
    // at an unchanged level still gets its own node.
    void growHistory(WParams& wp, int newLevel, bool final, bool force = false) {
      bool update = final;
      if (newLevel < 0) newLevel = gray_level;
      if (!history || (history->size != size && size > 0 && (gray_level != history->val || force))) {
        CompHistory* h = wp.newHistory();
        h->child_ = history;
        if (history) history->parent_ = h;
        h->val = gray_level;
        h->size = size;
        h->head = head;
        history = h;
        // Below minArea the node is closed at once: updateTree returns on var >= 0 and
        // checkAndCapture on checked, so it is not reported.
        h->var = FLT_MAX;
        h->checked = true;
        if (h->size >= wp.p.minArea) {
          h->var = -1.f;
          h->checked = false;
          update = true;
        }
      }
      gray_level = newLevel;
      if (update && history) history->updateTree(wp, nullptr, nullptr, final);
    }

    // Joins two components into this one. As pass calls it with this equal to c1, the values are
    // read out before the fields are overwritten. Both sides take a snapshot first, so h1 and h2
    // exist below.
    void merge(ConnectedComp* c1, ConnectedComp* c2, WParams& wp) {
      c1->growHistory(wp, -1, false);
      c2->growHistory(wp, -1, false);
      if (c1->size < c2->size) std::swap(c1, c2);
      // A component is still empty if the flood moved to a lower neighbour before finishing its
      // first pixel. The other side's level is taken over here, and pass raises it afterwards.
      if (c2->size == 0) {
        const ConnectedComp keep = *c1;
        gray_level = keep.gray_level;
        head = keep.head;
        tail = keep.tail;
        size = keep.size;
        history = keep.history;
        return;
      }
      CompHistory* h1 = c1->history;
      CompHistory* h2 = c2->history;
      const int level = std::max(c1->gray_level, c2->gray_level);
      const int head1 = c1->head, tail2 = c2->tail, total = c1->size + c2->size;
      // The smaller list goes behind the larger one, so older snapshots of the larger still begin
      // at the same head.
      wp.pix0[c1->tail].setNext(c2->head);
      gray_level = level;
      history = h1;
      head = head1;
      tail = tail2;
      size = total;
      // A second branch larger than minArea gets a common parent node, so both stay in the tree. A
      // smaller one is left out of the tree, though its pixels count in the total.
      const bool keep2nd = h2->size > wp.p.minArea;
      growHistory(wp, -1, false, keep2nd);
      if (keep2nd) {
        h1->next_ = h2;
        h2->parent_ = history;
      }
    }
  };

  explicit MSER_Implzt(const Params& p) : params(p) {}

  void detectRegions(const cv::Mat& src, std::vector<std::vector<cv::Point>>& msers,
                     std::vector<cv::Rect>& boxes);

  cv::Mat tempsrc;
  std::vector<Pixel> pixbuf;
  std::vector<int> heapbuf;
  // A deque, because the nodes point at each other and adding one at the end must not move the
  // rest.
  std::deque<CompHistory> histbuf;
  Params params;

 private:
  void preprocess1(const cv::Mat& img, int* levelSize);
  void preprocess2(const cv::Mat& img, int* levelSize);
  void pass(const cv::Mat& img, std::vector<std::vector<cv::Point>>& msers,
            std::vector<cv::Rect>& boxes, const int* levelSize, int mask);
  void extractColour(const cv::Mat& src, std::vector<std::vector<cv::Point>>& msers,
                     std::vector<cv::Rect>& boxes);
};

// Sets var to the relative growth between the levels val - delta and val + delta. Unsettled
// children go first, and the first child hands its h0 and h1 back through _h0 and _h1 as starting
// points for this search. If var is still negative on return, a higher level is missing, and a
// later snapshot or the final call tries again.
void MSER_Implzt::CompHistory::updateTree(WParams& wp, CompHistory** _h0, CompHistory** _h1, bool final) {
  if (var >= 0.f) return;
  const int delta = wp.p.delta;
  CompHistory *h0_ = nullptr, *h1_ = nullptr;
  if (size >= wp.p.minArea) {
    for (CompHistory* c = child_; c; c = c->next_) {
      if (c->var < 0.f) c->updateTree(wp, c == child_ ? &h0_ : nullptr, c == child_ ? &h1_ : nullptr, final);
      if (c->var < 0.f) return;
    }
  }
  CompHistory* h0 = this;
  CompHistory* h1 = h1_ && h1_->size > size ? h1_ : this;
  // Starting from the child's h0, the search climbs until the level is within delta below val.
  // Without that start it descends along child_ to the lowest such snapshot.
  if (h0_) {
    for (h0 = h0_; h0 != this && h0->val < val - delta; h0 = h0->parent_) {
    }
  } else {
    for (; h0->child_ && h0->child_->val >= val - delta; h0 = h0->child_) {
    }
  }
  for (; h1->parent_ && h1->parent_->val <= val + delta; h1 = h1->parent_) {
  }
  if (_h0) *_h0 = h0;
  if (_h1) *_h1 = h1;
  // the region at level + delta is not known yet
  if (!final && !h1->parent_ && h1->val < val + delta) return;
  // With delta 5 and 180 pixels at level 95, 200 at 100 and 230 at 105, var is (230 - 180) / 200 =
  // 0.25.
  var = static_cast<float>(h1->size - h0->size) / size;
  // A child can be judged once its parent's var is known, so checks run one generation behind. A
  // root has no parent and is checked in the final call.
  for (CompHistory* c = child_; c; c = c->next_) c->checkAndCapture(wp);
  if (final && !parent_) checkAndCapture(wp);
}

// Reports a snapshot whose var is a local minimum: not above that of a settled child, and below
// that of a settled parent. When child and parent tie, the child steps back and the parent may
// remain.
void MSER_Implzt::CompHistory::checkAndCapture(WParams& wp) {
  if (checked) return;
  checked = true;
  if (size < wp.p.minArea || size > wp.p.maxArea || var < 0.f || var > wp.p.maxVariation) return;
  for (CompHistory* c = child_; c; c = c->next_)
    if (c->var >= 0.f && var > c->var) return;
  if (parent_ && parent_->var >= 0.f && var >= parent_->var) return;
  int xmin = INT_MAX, ymin = INT_MAX, xmax = INT_MIN, ymax = INT_MIN;
  wp.msers->emplace_back(size);
  auto& region = wp.msers->back();
  int pix = head;
  for (int j = 0; j < size; ++j, pix = wp.pix0[pix].next()) {
    // With step 640, index 1285 is y 2 and x 5.
    const int y = pix / wp.step, x = pix - y * wp.step;
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
    region[j] = cv::Point(x, y);
  }
  wp.boxes->emplace_back(xmin, ymin, xmax - xmin + 1, ymax - ymin + 1);
}

// Marks the outer frame as visited, which keeps the flood inside the image without bounds tests,
// and counts the inner pixels per gray value to size the stacks in pass.
void MSER_Implzt::preprocess1(const cv::Mat& img, int* levelSize) {
  std::fill(levelSize, levelSize + 256, 0);
  const int cols = img.cols, rows = img.rows;
  pixbuf.resize(static_cast<size_t>(cols) * rows);
  // One slot per pixel plus one empty-marker for each of the 256 levels.
  heapbuf.resize(static_cast<size_t>(cols) * rows + 256);
  const Pixel border{5 << kDirShift};
  for (int j = 0; j < cols; ++j) pixbuf[j] = pixbuf[j + static_cast<size_t>(rows - 1) * cols] = border;
  for (int i = 1; i < rows - 1; ++i) {
    const uint8_t* row = img.ptr<uint8_t>(i);
    Pixel* p = &pixbuf[static_cast<size_t>(i) * cols];
    p[0] = p[cols - 1] = border;
    for (int j = 1; j < cols - 1; ++j) {
      ++levelSize[row[j]];
      p[j].val = 0;
    }
  }
}

// The second pass reads gray ^ 255, so the counts are mirrored: those of value 10 move to 245. The
// states left by the first pass are then cleared; without a first pass they are still 0 from
// preprocess1.
void MSER_Implzt::preprocess2(const cv::Mat& img, int* levelSize) {
  for (int i = 0; i < 128; ++i) std::swap(levelSize[i], levelSize[255 - i]);
  if (params.pass2Only) return;
  for (int i = 1; i < img.rows - 1; ++i) {
    Pixel* p = &pixbuf[static_cast<size_t>(i) * img.cols];
    for (int j = 1; j < img.cols - 1; ++j) p[j].val = 0;
  }
}

// Floods from the first inner pixel and moves to a lower neighbour as soon as it sees one, so
// basins fill from the bottom up. Mask 0 gives dark regions, 255 bright ones. comp is a stack
// whose gray_level falls towards the top, and heap holds the pixels seen but not finished, by
// level.
void MSER_Implzt::pass(const cv::Mat& img, std::vector<std::vector<cv::Point>>& msers,
                       std::vector<cv::Rect>& boxes, const int* levelSize, int mask) {
  const int step = img.cols;
  Pixel* pix0 = pixbuf.data();
  const uint8_t* im = img.ptr<uint8_t>();
  histbuf.clear();
  WParams wp{params, &msers, &boxes, pix0, step, &histbuf};
  // one stack per level; slot 0 of each is an empty-marker
  int* heap[256];
  heap[0] = heapbuf.data();
  heap[0][0] = 0;
  for (int i = 1; i < 256; ++i) {
    // Room for all pixels of the level is enough, since a pixel waits on a stack at most once at a
    // time.
    heap[i] = heap[i - 1] + levelSize[i - 1] + 1;
    heap[i][0] = 0;
  }
  std::vector<ConnectedComp> comp(257);
  ConnectedComp* c = comp.data();
  // A sentinel above any pixel value: comparisons with c[-1] and the closing loop stop at it.
  c->gray_level = 256;
  ++c;
  int cur = step + 1;
  auto gray = [&](int idx) { return im[idx] ^ mask; };
  c->init(gray(cur));
  pix0[cur].val = 1 << kDirShift;
  const int dirs[5] = {0, 1, step, -1, -step};
  for (;;) {
    int level = gray(cur);
    int n = pix0[cur].dir();
    for (; n <= 4; ++n) {
      const int nb = cur + dirs[n];
      if (pix0[nb].visited()) continue;
      pix0[nb].val = 1 << kDirShift;
      const int nbLevel = gray(nb);
      if (nbLevel < level) {
        *(++heap[level]) = cur;
        // cur was pushed back and resumes at neighbour n + 1 once popped. The n = 0 below turns
        // into 1 in the loop step, so the lower pixel starts at its first neighbour.
        pix0[cur].val = (n + 1) << kDirShift;
        cur = nb;
        ++c;
        c->init(nbLevel);
        level = nbLevel;
        n = 0;
        continue;
      }
      *(++heap[nbLevel]) = nb;
    }
    // n is 5 here, which marks the pixel finished. Its next index becomes 0 and is filled in when
    // another pixel joins the list.
    pix0[cur].val = n << kDirShift;
    CV_Assert(cur != 0 && "ptrofs != 0");
    if (c->tail)
      pix0[c->tail].setNext(cur);
    else
      c->head = cur;
    c->tail = cur;
    ++c->size;
    // Pixels waiting at the same level come first; otherwise the search climbs to the next level
    // that has one. When none is left, the flood is over.
    if (*heap[level]) {
      cur = *heap[level];
      --heap[level];
    } else {
      for (++level; level < 256; ++level)
        if (*heap[level]) break;
      if (level >= 256) break;
      cur = *heap[level];
      --heap[level];
      // With components at 90 and 40, a next pixel at 60 just lifts the upper one from 40 to 60,
      // while a next pixel at 90 merges the two.
      if (level < c[-1].gray_level) {
        c->growHistory(wp, level, false);
      } else {
        for (;;) {
          --c;
          c->merge(c, c + 1, wp);
          if (level <= c[0].gray_level) break;
          if (level < c[-1].gray_level) {
            c->growHistory(wp, level, false);
            break;
          }
        }
      }
    }
  }
  // Closes what remains with final set, so snapshots near the top are judged without waiting for
  // val + delta.
  for (; c->gray_level != 256; --c) c->growHistory(wp, 256, true, true);
}

void MSER_Implzt::detectRegions(const cv::Mat& srcIn, std::vector<std::vector<cv::Point>>& msers,
                                std::vector<cv::Rect>& boxes) {
  if (srcIn.type() == CV_8UC3 || srcIn.type() == CV_8UC4) {
    extractColour(srcIn, msers, boxes);
    return;
  }
  CV_Assert(srcIn.type() == CV_8UC1);
  // the flood needs an inner pixel to start from
  if (srcIn.rows < 3 || srcIn.cols < 3) return;
  // pass addresses pixels as row * cols + column, so a source with padded rows is packed into
  // tempsrc first.
  const cv::Mat* src = &srcIn;
  if (!srcIn.isContinuous()) {
    srcIn.copyTo(tempsrc);
    src = &tempsrc;
  }
  int levelSize[256];
  preprocess1(*src, levelSize);
  if (!params.pass2Only) pass(*src, msers, boxes, levelSize, 0);
  preprocess2(*src, levelSize);
  pass(*src, msers, boxes, levelSize, 255);
}

namespace {

// Per-degree chi-square quantiles with 3 degrees of freedom at i / 399; the
// last entry stands for infinity.
const float chitab3[400] = {
    0.0f, 0.0150057f, 0.0239478f, 0.0315227f, 0.0383427f, 0.0446605f, 0.0506115f, 0.0562786f,
    0.0617174f, 0.0669672f, 0.0720573f, 0.0770099f, 0.081843f, 0.0865705f, 0.0912043f, 0.0957541f,
    0.100228f, 0.104633f, 0.108976f, 0.113261f, 0.117493f, 0.121676f, 0.125814f, 0.12991f,
    0.133967f, 0.137987f, 0.141974f, 0.145929f, 0.149853f, 0.15375f, 0.15762f, 0.161466f,
    0.165287f, 0.169087f, 0.172866f, 0.176625f, 0.180365f, 0.184088f, 0.187794f, 0.191483f,
    0.195158f, 0.198819f, 0.202466f, 0.2061f, 0.209722f, 0.213332f, 0.216932f, 0.220521f,
    0.2241f, 0.22767f, 0.231231f, 0.234783f, 0.238328f, 0.241865f, 0.245395f, 0.248918f,
    0.252435f, 0.255947f, 0.259452f, 0.262952f, 0.266448f, 0.269939f, 0.273425f, 0.276908f,
    0.280386f, 0.283862f, 0.287334f, 0.290803f, 0.29427f, 0.297734f, 0.301197f, 0.304657f,
    0.308115f, 0.311573f, 0.315028f, 0.318483f, 0.321937f, 0.32539f, 0.328843f, 0.332296f,
    0.335749f, 0.339201f, 0.342654f, 0.346108f, 0.349562f, 0.353017f, 0.356473f, 0.35993f,
    0.363389f, 0.366849f, 0.37031f, 0.373774f, 0.377239f, 0.380706f, 0.384176f, 0.387648f,
    0.391123f, 0.3946f, 0.39808f, 0.401563f, 0.405049f, 0.408539f, 0.412032f, 0.415528f,
    0.419028f, 0.422531f, 0.426039f, 0.429551f, 0.433066f, 0.436586f, 0.440111f, 0.44364f,
    0.447173f, 0.450712f, 0.454255f, 0.457803f, 0.461356f, 0.464915f, 0.468479f, 0.472049f,
    0.475624f, 0.479205f, 0.482792f, 0.486384f, 0.489983f, 0.493588f, 0.4972f, 0.500818f,
    0.504442f, 0.508073f, 0.511711f, 0.515356f, 0.519008f, 0.522667f, 0.526334f, 0.530008f,
    0.533689f, 0.537378f, 0.541075f, 0.54478f, 0.548492f, 0.552213f, 0.555942f, 0.55968f,
    0.563425f, 0.56718f, 0.570943f, 0.574715f, 0.578497f, 0.582287f, 0.586086f, 0.589895f,
    0.593713f, 0.597541f, 0.601379f, 0.605227f, 0.609084f, 0.612952f, 0.61683f, 0.620718f,
    0.624617f, 0.628526f, 0.632447f, 0.636378f, 0.64032f, 0.644274f, 0.648239f, 0.652215f,
    0.656203f, 0.660203f, 0.664215f, 0.668238f, 0.672274f, 0.676323f, 0.680384f, 0.684457f,
    0.688543f, 0.692643f, 0.696755f, 0.700881f, 0.70502f, 0.709172f, 0.713339f, 0.717519f,
    0.721714f, 0.725922f, 0.730145f, 0.734383f, 0.738636f, 0.742903f, 0.747185f, 0.751483f,
    0.755796f, 0.760125f, 0.76447f, 0.768831f, 0.773208f, 0.777601f, 0.782011f, 0.786438f,
    0.790882f, 0.795343f, 0.799821f, 0.804318f, 0.808831f, 0.813363f, 0.817913f, 0.822482f,
    0.827069f, 0.831676f, 0.836301f, 0.840946f, 0.84561f, 0.850295f, 0.854999f, 0.859724f,
    0.864469f, 0.869235f, 0.874022f, 0.878831f, 0.883661f, 0.888513f, 0.893387f, 0.898284f,
    0.903204f, 0.908146f, 0.913112f, 0.918101f, 0.923114f, 0.928152f, 0.933214f, 0.938301f,
    0.943413f, 0.94855f, 0.953713f, 0.958903f, 0.964119f, 0.969361f, 0.974631f, 0.979929f,
    0.985254f, 0.990608f, 0.99599f, 1.0014f, 1.00684f, 1.01231f, 1.01781f, 1.02335f,
    1.02891f, 1.0345f, 1.04013f, 1.04579f, 1.05148f, 1.05721f, 1.06296f, 1.06876f,
    1.07459f, 1.08045f, 1.08635f, 1.09228f, 1.09826f, 1.10427f, 1.11032f, 1.1164f,
    1.12253f, 1.1287f, 1.1349f, 1.14115f, 1.14744f, 1.15377f, 1.16015f, 1.16656f,
    1.17303f, 1.17954f, 1.18609f, 1.19269f, 1.19934f, 1.20603f, 1.21278f, 1.21958f,
    1.22642f, 1.23332f, 1.24027f, 1.24727f, 1.25433f, 1.26144f, 1.26861f, 1.27584f,
    1.28312f, 1.29047f, 1.29787f, 1.30534f, 1.31287f, 1.32046f, 1.32812f, 1.33585f,
    1.34364f, 1.3515f, 1.35943f, 1.36744f, 1.37551f, 1.38367f, 1.39189f, 1.4002f,
    1.40859f, 1.41705f, 1.42561f, 1.43424f, 1.44296f, 1.45177f, 1.46068f, 1.46967f,
    1.47876f, 1.48795f, 1.49723f, 1.50662f, 1.51611f, 1.52571f, 1.53541f, 1.54523f,
    1.55517f, 1.56522f, 1.57539f, 1.58568f, 1.59611f, 1.60666f, 1.61735f, 1.62817f,
    1.63914f, 1.65025f, 1.66152f, 1.67293f, 1.68451f, 1.69625f, 1.70815f, 1.72023f,
    1.73249f, 1.74494f, 1.75757f, 1.77041f, 1.78344f, 1.79669f, 1.81016f, 1.82385f,
    1.83777f, 1.85194f, 1.86635f, 1.88103f, 1.89598f, 1.91121f, 1.92674f, 1.94257f,
    1.95871f, 1.97519f, 1.99201f, 2.0092f, 2.02676f, 2.04471f, 2.06309f, 2.08189f,
    2.10115f, 2.12089f, 2.14114f, 2.16192f, 2.18326f, 2.2052f, 2.22777f, 2.25101f,
    2.27496f, 2.29966f, 2.32518f, 2.35156f, 2.37886f, 2.40717f, 2.43655f, 2.46709f,
    2.49889f, 2.53206f, 2.56673f, 2.60305f, 2.64117f, 2.6813f, 2.72367f, 2.76854f,
    2.81623f, 2.86714f, 2.92173f, 2.98059f, 3.04446f, 3.1143f, 3.19135f, 3.27731f,
    3.37455f, 3.48653f, 3.61862f, 3.77982f, 3.98692f, 4.2776f, 4.77167f, 133.333f,
};

struct MSCRNode;
// A candidate of the colour path: size nodes, counted from head along next.
struct TempMSCR {
  MSCRNode* head;
  MSCRNode* tail;
  double m;  // margin
  int size;
};

// Stands for one pixel and doubles as a union-find element. shortcut leads towards the root, which
// points to itself, and prev and next form a ring through the pixels of the set. Sizes, rank and
// growth values are kept up to date in the root.
struct MSCRNode {
  MSCRNode* shortcut;
  MSCRNode* prev;
  MSCRNode* next;
  TempMSCR* tmsr;  // open capture
  TempMSCR* gmsr;  // last capture
  int index;
  int rank;
  int reinit;
  int size, sizei;
  // di is the distance at which the current period of slow growth began, with sizei the size at
  // that moment; dt is the distance of the latest merge.
  double dt, di;
  // Lowest growth rate seen in the current period; 1e10 makes the first measured rate count as
  // lower.
  double s;
};

struct MSCREdge {
  double chi;
  MSCRNode* left;
  MSCRNode* right;
};

struct LessThanEdge {
  bool operator()(const MSCREdge& a, const MSCREdge& b) const { return a.chi < b.chi; }
};

MSCRNode* findMSCR(MSCRNode* x) {
  MSCRNode* r = x;
  while (r->shortcut != r) r = r->shortcut;
  while (x->shortcut != r) {  // path compression
    MSCRNode* n = x->shortcut;
    x->shortcut = r;
    x = n;
  }
  return r;
}

// Both area limits are exclusive. A set captured before must also have grown enough: from 100 to
// 130 pixels gives 30 / 130 = 0.23, which passes a minDiversity of 0.2.
bool stableCheck(const MSCRNode* x, const Params& p) {
  if (x->size <= p.minArea || x->size >= p.maxArea) return false;
  if (!x->gmsr) return true;
  return static_cast<double>(x->size - x->gmsr->size) / x->size > p.minDiversity;
}

// Reads three channels, so alpha has no part. Values 10 and 20 in one channel add 100 / 30 = 3.33,
// and the tiny addend avoids 0 / 0 when both are 0.
double chiDistance(const uint8_t* a, const uint8_t* b) {
  double d = 0;
  for (int c = 0; c < 3; ++c) {
    const double u = a[c], v = b[c];
    d += (u - v) * (u - v) / (u + v + 1e-10);
  }
  return d;
}

}  // namespace

void MSER_Implzt::extractColour(const cv::Mat& src, std::vector<std::vector<cv::Point>>& msers,
                                std::vector<cv::Rect>& boxes) {
  const int rows = src.rows, cols = src.cols, cn = src.channels();
  // A single pixel has no edges, and the mean below divides by their number.
  if (rows < 1 || cols < 1 || (rows < 2 && cols < 2)) return;
  cv::Mat dx(rows, std::max(cols - 1, 1), CV_64F, cv::Scalar(0)), dy(std::max(rows - 1, 1), cols, CV_64F, cv::Scalar(0));
  for (int i = 0; i < rows; ++i) {
    const uint8_t* r = src.ptr<uint8_t>(i);
    for (int j = 0; j + 1 < cols; ++j) dx.at<double>(i, j) = chiDistance(r + j * cn, r + (j + 1) * cn);
    if (i + 1 < rows) {
      const uint8_t* r2 = src.ptr<uint8_t>(i + 1);
      for (int j = 0; j < cols; ++j) dy.at<double>(i, j) = chiDistance(r + j * cn, r2 + j * cn);
    }
  }
  if (params.edgeBlurSize >= 1) {
    cv::GaussianBlur(dx, dx, cv::Size(params.edgeBlurSize, params.edgeBlurSize), 0);
    cv::GaussianBlur(dy, dy, cv::Size(params.edgeBlurSize, params.edgeBlurSize), 0);
  }
  std::vector<MSCRNode> map(static_cast<size_t>(rows) * cols);
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      MSCRNode& n = map[static_cast<size_t>(i) * cols + j];
      n.shortcut = n.prev = n.next = &n;
      n.tmsr = n.gmsr = nullptr;
      // Row in the upper 16 bits, column in the lower: row 2, column 5 is 131077. The capture loop
      // at the end unpacks it the same way.
      n.index = (i << 16) | j;
      n.rank = 0;
      // Holds i > reinit false for steps up to 65535, until a merge starts the first period.
      n.reinit = 0xffff;
      n.size = n.sizei = 1;
      n.dt = n.di = 0;
      n.s = 1e10;
    }
  std::vector<MSCREdge> edges;
  edges.reserve(2 * static_cast<size_t>(rows) * cols);
  double total = 0;
  auto node = [&](int i, int j) { return &map[static_cast<size_t>(i) * cols + j]; };
  for (int i = 0; i + 1 < rows; ++i) {
    // Right and down edges are added here, then the down edge of the last column and, after the
    // loop, the right edges of the last row, so a neighbour pair appears once.
    for (int j = 0; j + 1 < cols; ++j) {
      edges.push_back({dx.at<double>(i, j), node(i, j), node(i, j + 1)});
      edges.push_back({dy.at<double>(i, j), node(i, j), node(i + 1, j)});
    }
    edges.push_back({dy.at<double>(i, cols - 1), node(i, cols - 1), node(i + 1, cols - 1)});
  }
  for (int j = 0; j + 1 < cols; ++j) edges.push_back({dx.at<double>(rows - 1, j), node(rows - 1, j), node(rows - 1, j + 1)});
  for (const auto& e : edges) total += e.chi;
  const double mean = total / static_cast<double>(edges.size());
  std::sort(edges.begin(), edges.end(), LessThanEdge());
  std::deque<TempMSCR> captures;  // stable addresses
  size_t e = 0;
  for (int i = 0; i < params.maxEvolution && e < edges.size(); ++i) {
    // Since i < maxEvolution, k stays below 399 and ti + 1 within the table. With maxEvolution 200
    // and i 100, k is 199.5 and the threshold is the mean times 0.78866, halfway between entries
    // 199 and 200. Step 0 gives 0 and merges nothing.
    const double k = static_cast<double>(i) / params.maxEvolution * 399;
    const int ti = static_cast<int>(std::floor(k));
    const double rem = k - ti;
    const double thres = mean * (chitab3[ti] * (1 - rem) + chitab3[ti + 1] * rem);
    // e carries over between steps, so an edge is handled once, at the first threshold above its
    // distance.
    for (; e < edges.size() && edges[e].chi < thres; ++e) {
      MSCRNode* lr = findMSCR(edges[e].left);
      MSCRNode* rr = findMSCR(edges[e].right);
      if (lr == rr) continue;
      // The set of lower rank goes under the other, and a tie raises the new root's rank. After
      // this, lr is the root and rr the set being absorbed.
      if (rr->rank > lr->rank) {
        std::swap(lr, rr);
      } else if (lr->rank == rr->rank) {
        if (lr->size > rr->size) std::swap(lr, rr);
        ++lr->rank;
      }
      rr->shortcut = lr;
      lr->size += rr->size;
      // Joins the rings end to end, lr's pixels followed by rr's. Nothing is inserted inside a
      // set, so the head and size of an earlier capture still describe the same pixels.
      lr->prev->next = rr;
      MSCRNode* tmp = lr->prev;
      lr->prev = rr->prev;
      rr->prev->next = lr;
      rr->prev = tmp;
      // A jump beyond areaThreshold starts a new period: at 1.01, going from 200 to 205 pixels
      // does (205 > 202), going to 201 does not. An open capture is closed, with the distance
      // range its period lasted as margin.
      if (lr->size > (lr->size - rr->size) * params.areaThreshold) {
        lr->sizei = lr->size;
        lr->reinit = i;
        if (lr->tmsr) {
          lr->tmsr->m = lr->dt - lr->di;
          lr->tmsr = nullptr;
        }
        lr->di = edges[e].chi;
        lr->s = 1e10;
      }
      lr->dt = edges[e].chi;
      if (i > lr->reinit) {
        // Edges of a later step lie at or above the threshold that the edge behind di was below,
        // so the divisor is positive.
        const double s = static_cast<double>(lr->size - lr->sizei) / (lr->dt - lr->di);
        if (s < lr->s) {
          // A new lowest growth rate moves the open capture to the present set, or opens one. The
          // step right after a restart is passed over.
          if (i > lr->reinit + 1 && stableCheck(lr, params)) {
            if (!lr->tmsr) {
              captures.push_back({});
              lr->gmsr = lr->tmsr = &captures.back();
            }
            lr->tmsr->size = lr->size;
            lr->tmsr->head = lr;
            lr->tmsr->tail = lr->prev;
            lr->tmsr->m = 0;
          }
          lr->s = s;
        }
      }
    }
  }
  for (const auto& c : captures) {
    // A capture whose period has not ended still has margin 0, so it drops out unless minMargin is
    // negative.
    if (!(c.m > params.minMargin)) continue;
    int xmin = INT_MAX, ymin = INT_MAX, xmax = INT_MIN, ymax = INT_MIN;
    msers.emplace_back();
    auto& region = msers.back();
    const MSCRNode* n = c.head;
    for (int i = 0; i < c.size; ++i, n = n->next) {
      const cv::Point pt(n->index & 0xffff, n->index >> 16);
      xmin = std::min(xmin, pt.x);
      xmax = std::max(xmax, pt.x);
      ymin = std::min(ymin, pt.y);
      ymax = std::max(ymax, pt.y);
      region.push_back(pt);
    }
    boxes.emplace_back(xmin, ymin, xmax - xmin + 1, ymax - ymin + 1);
  }
}

namespace VixZT {

MSER::MSER(int32_t delta, int32_t minArea, int32_t maxArea, double maxVariation, double minDiversity,
           int32_t maxEvolution, double areaThreshold, double minMargin, int32_t edgeBlurSize)
    : m_impl(new MSER_Implzt(Params{delta, minArea, maxArea, maxVariation, minDiversity, false,
                                    maxEvolution, areaThreshold, minMargin, edgeBlurSize})) {}

MSER::~MSER() { delete m_impl; }

void MSER::detectRegions(const cv::_InputArray& image, std::vector<std::vector<cv::Point>>& regions,
                         std::vector<cv::Rect>& boxes) {
  regions.clear();
  boxes.clear();
  const cv::Mat src = image.getMat();
  if (src.empty()) return;
  if (src.type() != CV_8UC1 && src.type() != CV_8UC3 && src.type() != CV_8UC4)
    CV_Error_(cv::Error::StsAssert, ("src.type() == CV_8UC3 || src.type() == CV_8UC4 in detectRegions"));
  m_impl->detectRegions(src, regions, boxes);
}

// Places a keypoint at the centre of the ellipse fitted to a region, sized by the geometric mean
// of the axes: 9 by 4 gives 6. The centre must lie in the region's box and, if a mask is given, on
// a nonzero pixel of it. The mask must be 8-bit and cover the image.
void MSER::detect(const cv::_InputArray& image, std::vector<cv::KeyPoint>& keypoints,
                  const cv::_InputArray& maskArr) {
  std::vector<std::vector<cv::Point>> regions;
  std::vector<cv::Rect> boxes;
  detectRegions(image, regions, boxes);
  const cv::Mat mask = maskArr.getMat();
  keypoints.clear();
  for (size_t i = 0; i < regions.size(); ++i) {
    if (regions[i].size() < 5) continue;  // an ellipse needs five points
    const cv::RotatedRect r = cv::fitEllipse(regions[i]);
    const float diam = std::sqrt(r.size.width * r.size.height);
    const cv::Point c(cvRound(r.center.x), cvRound(r.center.y));
    if (diam > 1.1920929e-7f && boxes[i].contains(c) && (mask.empty() || mask.at<uint8_t>(c) != 0))
      keypoints.emplace_back(r.center, diam);
  }
}

}  // namespace VixZT
