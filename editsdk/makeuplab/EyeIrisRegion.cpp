// The dark-region stages of the iris finder: threshold, morphology,
// component filter, band search for the blob, hole filling and reflection
// removal.
#include <algorithm>
#include <cstring>
#include <vector>

#include "editsdk/makeuplab/EyeIrisRadiusDetect.h"

namespace QVMakeUpLab {

namespace {

// Structuring elements (255 = member).
struct Element {
  // The side is odd, so n / 2 is the centre cell and also the width of the image border that
  // morphology leaves alone.
  int n;
  std::vector<unsigned char> bytes;
};

// Rows barRows over columns barFrom..barTo, plus column strokeColumn over
// rows strokeFrom..strokeTo.
Element barWithStroke(int n, const std::vector<int>& barRows, int barFrom, int barTo, int strokeColumn,
                      int strokeFrom, int strokeTo) {
  // All cells start at 0 and the bar and stroke only add members, so their overlap needs no care.
  // An empty barRows or a barTo below barFrom leaves just the stroke.
  Element e{n, std::vector<unsigned char>(static_cast<size_t>(n) * n, 0)};
  for (int row : barRows)
    for (int j = barFrom; j <= barTo; ++j) e.bytes[row * n + j] = 255;
  for (int i = strokeFrom; i <= strokeTo; ++i) e.bytes[i * n + strokeColumn] = 255;
  return e;
}

// The pixel and the one above it.
const Element& smallElement() {
  // Built on first use and shared afterwards, so callers may keep the reference. Column 1 over
  // rows 0..1 of a 3 × 3 matrix gives the offsets (−1, 0) and (0, 0).
  static const Element e = barWithStroke(3, {}, 0, -1, 1, 0, 1);
  return e;
}
// A 3 × 7 bar with a vertical stroke of 5.
const Element& largeElement() {
  // Around the centre cell (4, 4) the bar reaches 1 row and 3 columns each way and the stroke 2
  // rows each way. The side of 9 makes morphology skip a border of 4 pixels.
  static const Element e = barWithStroke(9, {3, 4, 5}, 1, 7, 4, 2, 6);
  return e;
}
// A 1 × 7 bar with a vertical stroke of 5.
const Element& crossElement() {
  static const Element e = barWithStroke(9, {4}, 1, 7, 4, 2, 6);
  return e;
}

// Shared by erosion and dilation. Erosion clears a pixel as soon as one member lies on a 0,
// dilation sets it as soon as one member lies on a value above 100, and a pixel where no member
// decides keeps its value. The element is not mirrored for dilation.
void morphology(unsigned char* image, const unsigned char* element, int w, int h, int n, bool dilate) {
  // Neighbours are read from this copy because image is overwritten during the scan; reading image
  // itself would let one change spread on to the following pixels.
  const std::vector<unsigned char> copy(image, image + static_cast<size_t>(w) * h);
  std::vector<int> offsets;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (element[i * n + j] == 255) offsets.push_back((i - n / 2) * w + (j - n / 2));
  const int b = n / 2;
  // Keeping b pixels away from the edges makes every copy[at + o] fall inside the buffer without a
  // test per sample.
  for (int y = b; y < h - b; ++y)
    for (int x = b; x < w - b; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      for (int o : offsets) {
        const unsigned char v = copy[at + o];
        if (dilate ? v > 100 : v == 0) {
          image[at] = dilate ? 255 : 0;
          break;
        }
      }
    }
}

}  // namespace

void MorhpholoErodeIris(unsigned char* image, const unsigned char* element, int w, int h, int n) {
  morphology(image, element, w, h, n, false);
}

void MorhpholoDilateIris(unsigned char* image, const unsigned char* element, int w, int h, int n) {
  morphology(image, element, w, h, n, true);
}

// Otsu's method over the eye pixels only: the chosen T is the level with the largest between-class
// variance. Other pixels stay out of the histogram, so skin does not shift the threshold.
void MySecOtsulib(const unsigned char* grey, const unsigned char* mask, unsigned char* out, int w, int h,
                  int limit) {
  const size_t n = static_cast<size_t>(w) * h;
  long long hist[256] = {};
  long long count = 0;
  for (size_t i = 0; i < n; ++i)
    if (mask[i] == 0) {
      ++hist[grey[i]];
      ++count;
    }
  // T stays 0 when there is no eye pixel or all of them share one grey value, and then no pixel is
  // below the raised threshold.
  int T = 0;
  if (count > 0) {
    double p[256], total = 0;
    for (int t = 0; t < 256; ++t) {
      p[t] = static_cast<double>(hist[t]) / static_cast<double>(count);
      total += t * p[t];
    }
    double omega = 0, mu = 0, best = 0;
    for (int t = 0; t < 256; ++t) {
      omega += p[t];
      mu += t * p[t];
      // While omega is 0 the quotient is 0 / 0, a NaN, which fails the comparison below and so
      // never becomes the best.
      const double between = (total * omega - mu) * (total * omega - mu) / (omega * (1 - omega));
      if (between > best) {
        best = between;
        T = t;
      }
    }
  }
  // Raised so that the iris's shaded rim joins the dark region.
  const int raised = (4 * T) / 3 < (4 * limit) / 5 ? (4 * T) / 3 : (6 * T) / 5;
  // With T = 60 and limit 150, 80 is below 120 and is used; with limit 0 the first branch can't
  // apply and the threshold is 72. Eye pixels that are not dark are not written, so out has to be
  // cleared by the caller.
  for (size_t i = 0; i < n; ++i) {
    if (mask[i] == 255)
      out[i] = 0;
    else if (mask[i] == 0 && grey[i] < raised)
      out[i] = 255;
  }
}

// Measures the box around all set pixels together, not one component. An empty mask gives negative
// extents and so false.
bool bGlassRoughEst(const unsigned char* mask, int w, int h) {
  int left = w, right = 0, top = h, bottom = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (mask[static_cast<size_t>(y) * w + x]) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  if ((7 * w) / 10 < right - left) return true;
  return (7 * h) / 10 < bottom - top;
}

// column[x] carries the sum of column x down to the current row, and left adds these up along the
// row, so each entry takes one pass and two additions.
void fastIntegral(const unsigned char* src, uint64_t* integral, int w, int h) {
  std::vector<uint64_t> column(static_cast<size_t>(w), 0);
  for (int y = 0; y < h; ++y) {
    uint64_t left = 0;
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      column[x] += src[at];
      left += column[x];
      integral[at] = left;
    }
  }
}

// Finds the blob's vertical extent, slides a band of matching width across it for the centre
// column, then measures the radius in the columns nearby. Radius 0 comes out when no column scores
// above 0.
void RoughEstEyeCenterIris(const unsigned char* mask, ::MyPoint_tag* centre, int* radius, int w, int h) {
  std::vector<uint64_t> integral(static_cast<size_t>(w) * h);
  fastIntegral(mask, integral.data(), w, h);
  auto I = [&](int y, int x) { return static_cast<long long>(integral[static_cast<size_t>(y) * w + x]); };
  // Number of set pixels in rows a + 1 to b; the division by 255 works because the mask holds only
  // 0 and 255. Equal rows give 0.
  auto rowsBetween = [&](int a, int b) { return (I(b, w - 1) - I(a, w - 1)) / 255; };

  // Top: three rows in a row that are each a tenth full.
  int top = h / 6;
  for (int y = h / 7; y < 5 * h / 6; ++y) {
    const int y0 = std::max(y - 1, 0), y2 = std::min(y + 1, h - 1), y3 = std::min(y + 2, h - 1);
    if (rowsBetween(y0, y) >= w / 10 && rowsBetween(y, y2) >= w / 10 && rowsBetween(y2, y3) >= w / 10) {
      top = y;
      break;
    }
  }
  // Bottom: the lowest row with dark pixels in the middle three fifths.
  int bottom = h - 1;
  for (int y = h - 1; y >= h / 6; --y) {
    const unsigned char* row = mask + static_cast<size_t>(y) * w;
    if (std::any_of(row + w / 5, row + 4 * w / 5, [](unsigned char v) { return v != 0; })) {
      bottom = y;
      break;
    }
  }
  // Half the blob height serves as the first guess of the radius. The loop shrinks it by a third
  // until the window of 4k columns fits into nine tenths of the width: for w = 100 and a blob of
  // 60 rows, k goes from 30 to 20.
  int k = (bottom - top) / 2;
  while ((9 * w) / 10 < 4 * k) k = 2 * k / 3;
  // The window leaves out the lids when the blob reaches far up or down.
  const int s = bottom - top;
  // The cut fades out as top nears h / 5. With h = 70 and s = 50, top = 10 moves to 20, while top
  // = 13 moves only to 16. The bottom is treated likewise with up to about a quarter of s.
  int winTop = top >= h / 5 ? top : top + (s / 5 - (s * 7 * (top - h / 7)) / (2 * h));
  int winBottom = bottom <= 5 * h / 6 ? bottom : bottom - (s / 4 + (s * 3 * (bottom - h)) / (2 * h));
  // Both rows index the integral in box, so they must stay inside the image.
  winTop = std::clamp(winTop, 0, h - 1);
  winBottom = std::clamp(winBottom, 0, h - 1);
  // Set pixels in columns c0 + 1 to c1 and rows winTop + 1 to winBottom, from four lookups.
  auto box = [&](int c0, int c1) {
    return (I(winBottom, c1) + I(winTop, c0) - I(winTop, c1) - I(winBottom, c0)) / 255;
  };
  // Centre column: a full middle band with empty flanks.
  int cx = 0;
  long long best = 0;
  // A blob whose lowest middle row lies above its top has no band (k < 0): no centre column.
  for (int x = std::max(2 * k, w / 4); k >= 0 && x < std::min(w - 2 * k, 3 * w / 4); ++x) {
    // For k = 20 the band covers 25 columns on each side of x and each flank the next 15. The
    // flanks are subtracted so that a wide dark strip scores less than a blob of iris width. The
    // loop bounds keep x − 2k and x + 2k inside the image.
    const long long score =
        box(x - 5 * k / 4, x + 5 * k / 4) - box(x - 2 * k, x - 5 * k / 4) - box(x + 5 * k / 4, x + 2 * k);
    if (score > best) {
      best = score;
      cx = x;
    }
  }
  // Dark pixels of the centre column inside the window; three fifths of this caps the radius, so a
  // column stretched by lashes can't inflate it.
  const long long m = cx == 0 ? 0 : box(cx - 1, cx);
  int r = 0, cy = 0;
  for (int x = std::max(cx - 2, 0); x <= std::min(cx + 2, w - 1); ++x) {
    int start = 0, end = h - 1;
    bool started = false;
    for (int y = 0; y <= h - 3; ++y) {
      const bool here = mask[static_cast<size_t>(y) * w + x] != 0;
      const bool below = mask[static_cast<size_t>(y + 1) * w + x] != 0;
      // Only the first clear-to-dark step sets start, while end is overwritten at each
      // dark-to-clear step, so the span runs across any holes between them.
      if (!here && below && !started) {
        start = y + 1;
        started = true;
      }
      if (here && !below) end = y - 1;
    }
    const int q = (end - start + 1) / 2;
    if (q > r) {
      // Dark rows 10..40 give start 10, end 39 and q = 15. With m = 30 the cap is 18, so r = 15
      // and cy = 24; with m = 20 the cap is 12, so r = 12 and cy = 27.
      r = static_cast<int>(std::min<long long>(3 * m / 5, q));
      cy = end - r;
    }
  }
  *centre = {cx, cy};
  *radius = r;
}

namespace {

// Gap records of one column: a start row where the start test holds, then
// an end row where the end test holds, at most 15 records.
template <class Starts, class Ends>
std::vector<int> columnGaps(int h, Starts starts, Ends ends) {
  std::vector<int> records;
  // True while a start is being looked for. Starts and ends therefore alternate, with starts at
  // even positions.
  bool inside = true;
  // The scan stops at h − 2 because the tests read row y + 1. The limit of 15 allows seven whole
  // pairs, and callers ignore a start left without an end.
  for (int y = h / 8; y < h - 1 && records.size() < 15; ++y) {
    if (inside && starts(y)) {
      records.push_back(y);
      inside = false;
    }
    // Tested in the same row as the start, so a gap of a single row can give a pair with equal
    // values.
    if (!inside && records.size() < 15 && ends(y)) {
      records.push_back(y);
      inside = true;
    }
  }
  return records;
}

}  // namespace

// Works column by column around the centre, and the second pass sees what the first one filled. A
// radius of 0 leaves the mask unchanged, since no gap is then short enough.
void FiltEyeLipslib(unsigned char* mask, ::MyPoint_tag* centre, int radius, int w, int h) {
  auto px = [&](int y, int x) -> unsigned char& { return mask[static_cast<size_t>(y) * w + x]; };
  const int r = radius;
  // The reach follows the crop height, not the radius. The lower bound of 1 and upper bound of w −
  // 1 keep the columns inside the mask.
  const int x0 = std::max(centre->x - 3 * h / 5, 1), x1 = std::min(centre->x + 3 * h / 5, w - 1);
  auto fillRows = [&](int x, int a, int b) {
    for (int y = a; y <= b; ++y) px(y, x) = 255;
  };
  // First pass: from the last dark row above a gap to the last gap row.
  for (int x = x0; x <= x1; ++x) {
    const std::vector<int> g = columnGaps(
        h, [&](int y) { return px(y, x) == 255 && px(y + 1, x) == 0; },
        [&](int y) { return px(y, x) == 0 && px(y + 1, x) == 255; });
    for (size_t i = 0; i + 1 < g.size(); i += 2) {
      const int a = g[i], b = g[i + 1];
      // Dark down to row 20 and again from row 26 gives a = 20 and b = 25. With radius 10,
      // differences below 15 are filled, provided they are also below four fifths of h.
      if (a <= b && b - a < 4 * h / 5 && b - a < 3 * r / 2) fillRows(x, a, b);
    }
  }
  // Second pass: gaps whose rows are no wider than the iris.
  for (int x = x0; x <= x1; ++x) {
    const std::vector<int> g = columnGaps(
        h, [&](int y) { return px(y - 1, x) == 255 && px(y, x) == 0; },
        [&](int y) { return px(y, x) == 0 && px(y + 1, x) == 255; });
    for (size_t i = 0; i + 1 < g.size(); i += 2) {
      const int a = g[i], b = g[i + 1];
      if (a > b || b - a >= 4 * r / 3) continue;
      long long sum = 0;
      int rows = 0;
      for (int y = a; y <= b; ++y) {
        int p = -1, q = -1;
        // p and q become the outermost clear columns of the gap in this row, each sought within
        // about 2r of x. A row that lacks a dark neighbour on either side is open and does not
        // count towards the mean.
        for (int c = x; c >= std::max(x - 2 * r, 0) + 1; --c)
          if (px(y, c - 1) == 255 && px(y, c) == 0) {
            p = c;
            break;
          }
        for (int c = x; c < std::min(x + 2 * r, w - 1); ++c)
          if (px(y, c) == 0 && px(y, c + 1) == 255) {
            q = c;
            break;
          }
        if (p >= 0 && q >= 0) {
          sum += q - p + 1;
          ++rows;
        }
      }
      // The mean width is rounded to the nearest integer. Filling column x at once matters for
      // column x + 1: its gap now ends at x on the left, so it measures narrower.
      if (rows > 0 && static_cast<int>(static_cast<double>(sum) / rows + 0.5) < 4 * r / 3) fillRows(x, a, b);
    }
  }
}

// The order matters: specks go before the closing can join them to the iris, and the hole filling
// needs the centre and radius estimated just before it. removed is written only on the branch for
// frames.
void EyeRegionEstimate(unsigned char* crop, unsigned char* regionCopy, unsigned char* irisMask,
                       unsigned char* removed, ::MyPoint_tag* centre, int* radius, int w, int h, cv::Mat& eyeMask) {
  // eyeMask.data is read as one run of w × h bytes, so the matrix must have no padding between
  // rows.
  MySecOtsulib(crop, eyeMask.data, irisMask, w, h, 0);
  const Element& small = smallElement();
  // The element holds only the pixel and the one above, so this strips the top row of each
  // vertical run: rows 5..9 become 6..9. Strips one row high vanish, which cuts thin links before
  // labelling.
  MorhpholoErodeIris(irisMask, small.bytes.data(), w, h, small.n);
  // Frames of glasses get the full component filter.
  if (bGlassRoughEst(irisMask, w, h))
    MyTwoPass(irisMask, removed, 300, w, h);
  else
    MyTwoPassEraseSmall(irisMask, 300, w, h);
  MorhpholoDilateIris(irisMask, small.bytes.data(), w, h, small.n);
  // Taken before the closing and the hole filling, so that ReflectionRemoveIris can tell the
  // pixels these steps add from those that were dark by themselves.
  std::memcpy(regionCopy, irisMask, static_cast<size_t>(w) * h);
  // Dilation with the thicker bar followed by erosion with the thinner one closes gaps and leaves
  // the region somewhat larger than before.
  MorhpholoDilateIris(irisMask, largeElement().bytes.data(), w, h, largeElement().n);
  MorhpholoErodeIris(irisMask, crossElement().bytes.data(), w, h, crossElement().n);
  RoughEstEyeCenterIris(irisMask, centre, radius, w, h);
  FiltEyeLipslib(irisMask, centre, *radius, w, h);
}

// ---- component labelling ------------------------------------------------

namespace {

// In pixels: a component of 39 is erased, one of 40 stays.
constexpr int kSmallComponent = 40;

// labels holds a root label per pixel, 0 for none. components maps the numbers 1..K to root labels
// and index maps root labels back, so per-component arrays need only K + 1 slots. Entry 0 is
// unused.
struct Components {
  std::vector<int16_t> labels, components, index;
  int K = 0;
};

// Two-pass 4-connected labelling of the 255 pixels. At most budget − 3
// labels are issued; the scan stops at the last one.
Components label(const unsigned char* image, int budget, int w, int h) {
  Components c;
  const size_t n = static_cast<size_t>(w) * h;
  c.labels.assign(n, 0);
  // At least one slot, so that entry 0 exists even for a budget of 0. Labels are 16-bit, so budget
  // must stay within that range.
  const int size = std::max(budget, 1);
  std::vector<int16_t> link(static_cast<size_t>(size), 0);
  c.components.assign(static_cast<size_t>(size), 0);
  c.index.assign(static_cast<size_t>(size), 0);
  const int maxLabels = budget - 3;
  int next = 1;
  auto fresh = [&] {
    link[next] = static_cast<int16_t>(next);
    return next++;
  };
  // Once the last label is issued the scan ends, and later pixels keep label 0. The filters skip
  // label 0, so those pixels stay set in the image. A budget of 300 allows 297 labels.
  bool full = maxLabels <= 0;
  for (int y = 0; y < h && !full; ++y)
    for (int x = 0; x < w && !full; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      if (image[at] != 255) continue;
      const bool up = y > 0 && image[at - w] == 255;
      const bool left = x > 0 && image[at - 1] == 255;
      int L;
      if (up && left) {
        const int lu = c.labels[at - w], ll = c.labels[at - 1];
        L = std::min(lu, ll);
        // The larger label is pointed at the smaller, so link[k] never exceeds k and following the
        // links must end at a label that points to itself.
        if (lu != ll) link[std::max(lu, ll)] = static_cast<int16_t>(L);
      } else if (up) {
        L = c.labels[at - w];
      } else if (left) {
        L = c.labels[at - 1];
      } else {
        L = fresh();
      }
      c.labels[at] = static_cast<int16_t>(L);
      full = next - 1 >= maxLabels;
    }
  // Label 1 is its own root, so this starts at 2. Going upwards keeps chains short: with 5 → 3 →
  // 1, label 3 already points to 1 when 5 is resolved.
  for (int k = 2; k < next; ++k) {
    int root = link[k];
    while (link[root] != root) root = link[root];
    link[k] = static_cast<int16_t>(root);
  }
  for (int16_t& l : c.labels)
    if (l) l = link[l];
  // Numbers the roots without gaps. If labels 1 and 2 have root 1 and labels 3 and 4 root 3, K is
  // 2, components holds 1 and 3, and index[3] is 2.
  for (int L = 1; L < next; ++L) {
    const int root = link[L];
    if (c.index[root]) continue;
    ++c.K;
    c.components[c.K] = static_cast<int16_t>(root);
    c.index[root] = static_cast<int16_t>(c.K);
  }
  return c;
}

}  // namespace

// Only the box is tested, so different pixels may reach the two edges; the corner itself can be
// empty.
bool BeHair(const int* left, const int* right, const int* top, const int* bottom, int k, int w, int h) {
  const bool nearTop = top[k] < 5, nearBottom = bottom[k] > h - 5;
  const bool nearLeft = left[k] < 5, nearRight = right[k] > w - 5;
  return (nearTop && nearLeft) || (nearTop && nearRight) || (nearBottom && nearLeft) || (nearBottom && nearRight);
}

// Counts first and erases afterwards, because a component's size is known only after the whole
// image has been read. Labels are cleared along with the pixels so that the two stay in step.
void ConnectedComponentProcess2(unsigned char* image, int16_t* labels, const int16_t*, const int16_t* index, int K,
                                int w, int h) {
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<int> count(static_cast<size_t>(K) + 1, 0);
  for (size_t i = 0; i < n; ++i)
    if (labels[i]) ++count[index[labels[i]]];
  for (size_t i = 0; i < n; ++i)
    if (labels[i] && count[index[labels[i]]] < kSmallComponent) {
      image[i] = 0;
      labels[i] = 0;
    }
}

void ConnectedComponentProcessIris(unsigned char* image, unsigned char* removed, int16_t* labels,
                                   const int16_t* components, const int16_t* index, int K, int w, int h) {
  const size_t slots = static_cast<size_t>(K) + 1;
  // Minima start at the image size and maxima at 0, so the first pixel of a component replaces
  // them.
  std::vector<int> top(slots, h), bottom(slots, 0), left(slots, w), right(slots, 0), count(slots, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      if (image[at] != 255 || !labels[at]) continue;
      const int k = index[labels[at]];
      top[k] = std::min(top[k], y), bottom[k] = std::max(bottom[k], y);
      left[k] = std::min(left[k], x), right[k] = std::max(right[k], x);
      ++count[k];
    }
  // Thickness of a wide component over its middle two thirds.
  auto thinBand = [&](int k) {
    const int root = components[k], s = right[k] - left[k];
    int first = h, last = 0, tmax = -100000, tmin = 100000;
    auto own = [&](int y, int x) {
      const size_t at = static_cast<size_t>(y) * w + x;
      return image[at] == 255 && labels[at] == root;
    };
    // The outer sixths are left out because a component tapers there. With left = 20 and s = 60,
    // columns 30 to 69 are measured.
    for (int x = left[k] + s / 6; x < right[k] - s / 6; ++x) {
      int y = 0;
      while (y < h && !own(y, x)) ++y;
      if (y < h) {
        first = y;
        // Needs no lower bound, as the row found from above stops the search at the latest.
        int z = h - 1;
        while (!own(z, x)) --z;
        last = z;
      }
      // Distance from the first to the last own row, holes included. Columns one pixel thick give
      // 0 and are skipped, which also keeps 0 out of the ratio below.
      const int u = last - first;
      if (u <= 0) continue;
      if (u > tmax)
        tmax = u;
      else if (u < tmin)
        tmin = u;
    }
    // With h = 60, thicknesses between 5 and 12 pass as a thin band (7 < 15 and 2.4 < 3.5);
    // between 6 and 30 the difference of 24 shows a bulge such as an iris, and the component
    // stays.
    return (tmax - tmin) < h / 4 && static_cast<double>(tmax) / tmin < 3.5;
  };
  std::vector<char> drop(slots, 0), mark(slots, 0);
  int kept = K;
  for (int k = 1; k <= K; ++k) {
    // One less than the number of rows, hence the + 1 in the ratio: 50 rows by 25 columns give
    // 2.0, a tall stroke.
    const int height = bottom[k] - top[k];
    // Tested first, so tiny components are dropped without being marked in removed.
    if (count[k] < kSmallComponent) {
      drop[k] = 1;
    } else if ((height > 3 * h / 4 && BeHair(left.data(), right.data(), top.data(), bottom.data(), k, w, h)) ||
               static_cast<double>(height + 1) / (right[k] - left[k] + 1) > 1.8 ||
               (right[k] - left[k] >= 4 * w / 5 && thinBand(k))) {
      drop[k] = mark[k] = 1;
    }
    if (drop[k]) --kept;
  }
  // Nothing would be left: keep all but the tiny ones.
  if (kept == 0) {
    // Runs before any pixel has been changed, so the image is still whole and removed stays as it
    // was.
    ConnectedComponentProcess2(image, labels, components, index, K, w, h);
    return;
  }
  const size_t n = static_cast<size_t>(w) * h;
  for (size_t i = 0; i < n; ++i) {
    if (!labels[i]) continue;
    const int k = index[labels[i]];
    if (!drop[k]) continue;
    image[i] = 0;
    labels[i] = 0;
    if (mark[k]) removed[i] = 255;
  }
}

void MyTwoPass(unsigned char* image, unsigned char* removed, int budget, int w, int h) {
  Components c = label(image, budget, w, h);
  // A single component is kept whatever its size or shape, so the filter can't empty a mask that
  // has only one.
  if (c.K <= 1) return;
  ConnectedComponentProcessIris(image, removed, c.labels.data(), c.components.data(), c.index.data(), c.K, w, h);
}

void MyTwoPassEraseSmall(unsigned char* image, int budget, int w, int h) {
  Components c = label(image, budget, w, h);
  if (c.K <= 1) return;
  ConnectedComponentProcess2(image, c.labels.data(), c.components.data(), c.index.data(), c.K, w, h);
}

// ---- reflections --------------------------------------------------------

void ReflectionInterPolation(unsigned char* crop, const unsigned char* mark, const ::MyPoint_tag* points, int count,
                             int w, int h) {
  auto M = [&](int y, int x) { return mark[static_cast<size_t>(y) * w + x]; };
  auto g = [&](int y, int x) -> int { return crop[static_cast<size_t>(y) * w + x]; };
  for (int i = 0; i < count; ++i) {
    // The value comes from four clear pixels, left, right, above and below the marked run. Those
    // found by the searches are unmarked and so not rewritten here, which keeps the result
    // independent of the order of points.
    const int x = points[i].x, y = points[i].y;
    // Each end is the second clear pixel past the marked run.
    int j = x - 2;
    while (j >= 0 && !(M(y, j) == 0 && M(y, j + 1) == 0 && M(y, j + 2) == 255)) --j;
    // No clear pair before the edge: the edge pixel itself serves as the end, as in the other
    // three directions.
    if (j < 0) j = 0;
    int k = x + 2;
    while (k < w && !(M(y, k) == 0 && M(y, k - 1) == 0 && M(y, k - 2) == 255)) ++k;
    if (k >= w) k = w - 1;
    int l = y - 2;
    while (l >= 0 && !(M(l, x) == 0 && M(l + 1, x) == 0 && M(l + 2, x) == 255)) --l;
    if (l < 0) l = 0;
    int m = y + 2;
    while (m < h && !(M(m, x) == 0 && M(m - 1, x) == 0 && M(m - 2, x) == 255)) ++m;
    if (m >= h) m = h - 1;
    // In a crop one pixel wide or high the two ends coincide and the divisions below would be by
    // 0.
    if (k == j || m == l) continue;
    // The nearer end weighs more. For x = 10 between j = 6 (grey 40) and k = 18 (grey 100) this is
    // (40 · 8 + 100 · 4) / 12 = 60.
    const int across = (g(y, j) * (k - x) + g(y, k) * (x - j)) / (k - j);
    const int down = (g(l, x) * (m - y) + g(m, x) * (y - l)) / (m - l);
    // The mean of both directions is darkened by 5 and kept from going below 0: 60 across and 50
    // down give 50.
    crop[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(std::max((across + down) / 2 - 5, 0));
  }
}

void ReflectionRemoveIris(unsigned char* crop, const unsigned char* regionCopy, const unsigned char* irisMask, int w,
                          int h) {
  const size_t n = static_cast<size_t>(w) * h;
  // At most one pixel in 32 is replaced per pass, counted from the top row. Crops below 32 pixels
  // get no change.
  const size_t limit = n / 32;
  std::vector<unsigned char> mark(n);
  std::vector<::MyPoint_tag> points;
  points.reserve(limit);
  // The second pass takes a new histogram from the crop as the first one left it, so its threshold
  // follows the replaced values.
  for (int pass = 0; pass < 2; ++pass) {
    int hist[256] = {};
    int dark = 0;
    for (size_t i = 0; i < n; ++i)
      if (irisMask[i]) {
        ++hist[crop[i]];
        ++dark;
      }
    // The brightest fifth of the dark region.
    int T = 255;
    // With 1000 dark pixels, T is the highest level at which more than 200 of them are that bright
    // or brighter. Without dark pixels T stays 255 and no point is collected.
    const int share = static_cast<int>(0.2 * dark);
    for (int level = 255, sum = 0; level >= 0; --level) {
      sum += hist[level];
      if (sum > share) {
        T = level;
        break;
      }
    }
    std::fill(mark.begin(), mark.end(), 0);
    points.clear();
    // Bright pixels that only the gap closing added to the region.
    for (int y = 0; y < h && points.size() < limit; ++y)
      for (int x = 0; x < w && points.size() < limit; ++x) {
        const size_t at = static_cast<size_t>(y) * w + x;
        if (crop[at] >= T && regionCopy[at] == 0 && irisMask[at] == 255) {
          points.push_back({x, y});
          mark[at] = 255;
        }
      }
    // Called only after all points are marked, because the searches for clear ends must see the
    // whole extent of each bright run.
    ReflectionInterPolation(crop, mark.data(), points.data(), static_cast<int>(points.size()), w, h);
  }
}

}  // namespace QVMakeUpLab
