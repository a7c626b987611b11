// Mosaic and brush tools of the accessor, with the bounded undo step list.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "editsdk/retouch/PixelAccessor.h"

namespace MKX {

// The accessor owns both the list and the textures in it. m_pMosaicTexture points at an entry of
// that list, so it has to be cleared along with it.
void PixelAccessor::FreeTextures() {
  if (!m_pTextures) return;
  for (PixelAccessor* t : *m_pTextures) delete t;
  delete m_pTextures;
  m_pTextures = nullptr;
  m_pMosaicTexture = nullptr;
}

void PixelAccessor::FreeBrushCache() {
  if (!m_pBrushCache) return;
  for (auto& [key, brush] : *m_pBrushCache) delete brush;
  delete m_pBrushCache;
  m_pBrushCache = nullptr;
}

// Switches the tool and its textures. Call SetBrushThickness afterwards, since the brushes cached
// for the previous textures are dropped here and drawing does not rebuild them.
bool PixelAccessor::SetMosaicType(EMosaicType type, AccessorList* list) {
  // A list refused here stays with the caller.
  if (!list || list->empty() || !(*list)[0]) return false;
  delete m_pOilPaintImage;
  m_pOilPaintImage = nullptr;
  // Passing the current list again must not free it, as it is about to be used.
  if (list != m_pTextures) FreeTextures();
  FreeBrushCache();
  // From here on the accessor owns the list, also when one of the pastose checks below returns
  // false.
  m_pTextures = list;
  m_eMosaicType = type;
  m_pMosaicTexture = (*list)[0];
  const uint32_t W = GetWidth(), H = GetHeight();
  if (type == MOSAIC_OIL_PAINT || type == MOSAIC_PASTOSE || type == MOSAIC_RANDOM_OIL_PAINT) {
    m_pOilPaintImage = new PixelAccessor(W / 3, H / 3, 32, nullptr, true);
    ScaleTo(m_pOilPaintImage);
    // The 16.16 factor from image to small-copy coordinates: a width of 900 with a copy of 300
    // gives 21845, about a third.
    m_nScaleX = static_cast<int32_t>(65536.0 / W * m_pOilPaintImage->GetWidth());
    m_nScaleY = static_cast<int32_t>(65536.0 / H * m_pOilPaintImage->GetHeight());
    // Pastose takes its textures as two brush and mask pairs, 0 with 1 and 2 with 3. Sizes must
    // agree within a pair, because the mask is read at the brush's coordinates.
    if (type == MOSAIC_PASTOSE) {
      if (list->size() < 4) {
        std::printf(">> Mosaic Error: Pastose Brush and Mask is too less\n");
        return false;
      }
      auto same = [](const PixelAccessor* a, const PixelAccessor* b) {
        return a && b && a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
      };
      if (!same((*list)[0], (*list)[1]) || !same((*list)[2], (*list)[3])) {
        std::printf(">> Mosaic Error: Pastose Brush and Mask is Not Match.\n");
        return false;
      }
    }
  }
  if (type == MOSAIC_NORMAL) {
    // Stretches the texture over the whole image: a 512 wide texture on a 1024 wide image gives
    // 32768, half a texel per pixel.
    m_nScaleX = static_cast<int32_t>(65536.0 / W * m_pMosaicTexture->GetWidth());
    m_nScaleY = static_cast<int32_t>(65536.0 / H * m_pMosaicTexture->GetHeight());
  }
  if (type == MOSAIC_ERASER &&
      (m_pMosaicTexture->GetWidth() != W || m_pMosaicTexture->GetHeight() != H))
    std::printf(">> Mosaic Error: Mosaic Texture Size and Image Size is Not Match.\n");
  return true;
}

bool PixelAccessor::SetMosaicImage(const PixelAccessor* src) {
  return src && UpdatePixelsFromRGBA(src->GetPixels(), src->GetWidth(), src->GetHeight());
}

namespace {

// Sizes are truncated, so a small scale can bring a side down to 0. The caller owns the copy.
PixelAccessor* scaledCopy(const PixelAccessor* src, float scale) {
  auto* out = new PixelAccessor(uint32_t(src->GetWidth() * scale), uint32_t(src->GetHeight() * scale), 32, nullptr, true);
  src->ScaleTo(out);
  return out;
}

}  // namespace

bool PixelAccessor::SetBrushThickness(uint32_t t) {
  // The tools draw with an int radius; past INT32_MAX it would turn negative,
  // which switches clipping off.
  if (t == 0 || t > uint32_t(INT32_MAX)) return false;
  // Forgets the last dab, so that the repeat test does not swallow the first one made with the new
  // size.
  m_nLastX = m_nLastY = -1;
  if (m_eMosaicType == MOSAIC_OIL_PAINT && m_pMosaicTexture) {
    const PixelAccessor* tex = m_pMosaicTexture;
    // t is a radius, so the brush is scaled to a height of 2 * t: t = 16 with a 64 high texture
    // gives 0.5.
    const float scale = float(t * 2.0 / tex->GetHeight());
    if (uint32_t(tex->GetWidth() * scale) == 0 || uint32_t(tex->GetHeight() * scale) == 0) return false;
    std::unique_ptr<PixelAccessor> base(scaledCopy(tex, scale));
    FreeBrushCache();
    m_pBrushCache = new std::map<int32_t, PixelAccessor*>;
    // Stores 20 copies turned in steps of 18 degrees. The key is the angle divided by 18, which is
    // how DrawMosaicAtPoints looks them up.
    for (int32_t k = 0; k < 20; ++k) (*m_pBrushCache)[k] = Rotating(base.get(), 18 * k, 0, 0, 0, 0);
  } else if ((m_eMosaicType == MOSAIC_RANDOM_OIL_PAINT || m_eMosaicType == MOSAIC_DIRECT_BRUSH ||
              m_eMosaicType == MOSAIC_PASTOSE) && m_pTextures) {
    FreeBrushCache();
    m_pBrushCache = new std::map<int32_t, PixelAccessor*>;
    for (size_t k = 0; k < m_pTextures->size(); ++k) {
      const PixelAccessor* img = (*m_pTextures)[k];
      // A skipped texture leaves a gap in the keys; the lookups use find, so a gap yields null and
      // no dab.
      if (!img || !img->GetWidth() || !img->GetHeight()) continue;
      // Pastose fits the shorter side to the diameter, the other tools the height. The pastose
      // keys 0 to 3 then serve as sources for GetPastoseBrushFromCache.
      const uint32_t side = m_eMosaicType == MOSAIC_PASTOSE ? std::min(img->GetWidth(), img->GetHeight()) : img->GetHeight();
      (*m_pBrushCache)[int32_t(k)] = scaledCopy(img, float(t * 2.0 / side));
    }
  }
  m_nPenRadius = t;
  return true;
}

// Turns the scaled pastose brushes on demand and keeps the results. The cache goes on owning both
// returned pointers, so they last until FreeBrushCache.
bool PixelAccessor::GetPastoseBrushFromCache(uint32_t angle, uint32_t length, PixelAccessor*& brush,
                                             PixelAccessor*& mask) {
  if (!m_pBrushCache) return false;
  const double W = GetWidth(), H = GetHeight();
  const uint32_t cut = static_cast<uint32_t>(std::sqrt(W * W + H * H) / 15);
  // Segments longer than a fifteenth of the image diagonal use textures 0 and 1, shorter ones 2
  // and 3. A 1200 x 900 image has a diagonal of 1500 and so a limit of 100.
  const int32_t c = cut < length ? 1 : 2;
  const int32_t bucket = int32_t(angle / 18);
  // The offsets keep turned entries apart from the source keys 0 to 3: c = 1 at 90 degrees falls
  // in bucket 5 and uses keys 1105 and 1205.
  const int32_t brushKey = c * 1000 + 100 + bucket, maskKey = c * 1000 + 200 + bucket;
  auto& cache = *m_pBrushCache;
  if (cache.count(brushKey) && cache.count(maskKey)) {
    brush = cache[brushKey];
    mask = cache[maskKey];
    return true;
  }
  const int32_t srcBrush = c == 1 ? 0 : 2, srcMask = srcBrush + 1;
  if (!cache.count(srcBrush) || !cache.count(srcMask)) return false;
  // Indexing creates a null entry where the key is absent, and deleting null does nothing.
  delete cache[brushKey];
  delete cache[maskKey];
  brush = cache[brushKey] = Rotating(cache[srcBrush], 18 * bucket, 0, 0, 0, 129);
  mask = cache[maskKey] = Rotating(cache[srcMask], 18 * bucket, 0, 0, 0, 0);
  return true;
}

PixelAccessor* PixelAccessor::RandBrush() {
  if (!m_pBrushCache || m_pBrushCache->empty()) return nullptr;
  // Draws from 0 to size - 1, so a key missing from the cache returns null and the dab is left
  // out.
  const int32_t key = int32_t(uint32_t(std::rand()) % m_pBrushCache->size());
  auto it = m_pBrushCache->find(key);
  return it == m_pBrushCache->end() ? nullptr : it->second;
}

PixelAccessor* PixelAccessor::NextBrush() {
  if (!m_pBrushCache || m_pBrushCache->empty()) return nullptr;
  const int32_t n = int32_t(m_pBrushCache->size());
  // -1 marks a new stroke, which starts at a random brush; later calls go round in order. With 3
  // brushes and a draw of 2, the sequence is 0, 1, 2, 0.
  if (m_nBrushIndex == -1) m_nBrushIndex = int32_t(uint32_t(std::rand()) % uint32_t(n));
  m_nBrushIndex = (m_nBrushIndex + 1) % n;
  auto it = m_pBrushCache->find(m_nBrushIndex);
  return it == m_pBrushCache->end() ? nullptr : it->second;
}

void PixelAccessor::RandomOffset(int32_t& x, int32_t& y, int32_t range) {
  const int b = std::rand(), c = std::rand(), d = std::rand(), e = std::rand();
  // A range of at least 1 keeps the modulo from dividing by zero. Offsets stay below range either
  // way: b = 23 with range 10 and an even d moves x by -3.
  range = std::max(range, 1);
  x += (d % 2 ? 1 : -1) * (b % range);
  y += (e % 2 ? 1 : -1) * (c % range);
}

// Centres the brush on (x, y) and hands blend the target pixel with the brush's column and row.
// m_bClip has to suit this brush and position, so the painters run SetClip first.
template <typename Blend>
void PixelAccessor::StampBrush(const PixelAccessor* brush, int32_t x, int32_t y, Blend blend) {
  const int32_t bw = int32_t(brush->GetWidth()), bh = int32_t(brush->GetHeight());
  const int32_t left = x - bw / 2, top = y - bh / 2;
  for (int32_t i = 0; i < bh; ++i)
    for (int32_t j = 0; j < bw; ++j) {
      const int32_t tx = left + j, ty = top + i;
      _rgba_pixel* target = m_bClip ? GetPixelByPosition(uint32_t(tx), uint32_t(ty))
                                    : GetPixelByPositionDirect(uint32_t(tx), uint32_t(ty));
      if (target) blend(target, uint32_t(j), uint32_t(i));
    }
}

// The start of an oil or pastose dab: jitter, the clip flag from the brush,
// the repeat test and the colour from the one-third image. False: no dab.
bool PixelAccessor::PrepareDab(const PixelAccessor* brush, int32_t& x, int32_t& y, _rgba_pixel& colour) {
  // x and y are references, so the caller stamps at the jittered position, and the repeat test
  // compares jittered positions too.
  RandomOffset(x, y, int32_t(m_nPenRadius));
  SetClip(x, y, int32_t(brush->GetWidth() / 2), int32_t(brush->GetHeight() / 2));
  if (x == m_nLastX && y == m_nLastY) return false;
  m_nLastX = x, m_nLastY = y;
  const _rgba_pixel* c = GetOilPaintMosaicColor(x, y);
  if (!c) return false;
  colour = *c;
  return true;
}

void PixelAccessor::OilPainting(PixelAccessor* brush, int32_t x, int32_t y) {
  _rgba_pixel colour;
  if (!brush || !PrepareDab(brush, x, y, colour)) return;
  // The whole dab has one colour; channel 0 of the brush sets how much of it each pixel takes.
  StampBrush(brush, x, y, [&](_rgba_pixel* t, uint32_t j, uint32_t i) {
    PixelMix(t, &colour, brush->GetColorByPositionDirect(j, i, 0));
  });
}

void PixelAccessor::PastosePainting(PixelAccessor* brush, PixelAccessor* mask, int32_t x, int32_t y) {
  if (!brush || !mask || brush->GetWidth() != mask->GetWidth() || brush->GetHeight() != mask->GetHeight()) return;
  _rgba_pixel colour;
  if (!PrepareDab(brush, x, y, colour)) return;
  // The colour goes in first, weighted by the mask, and the brush's relief is then overlaid on
  // that mixed pixel, so the two calls cannot trade places.
  StampBrush(brush, x, y, [&](_rgba_pixel* t, uint32_t j, uint32_t i) {
    PixelMix(t, &colour, mask->GetColorByPositionDirect(j, i, 0));
    PixelOverlay(t, brush->GetPixelByPositionDirect(j, i));
  });
}

void PixelAccessor::DirectBrushPainting(int32_t x, int32_t y) {
  // Dabs keep at least 1.5 radii apart, 30 pixels for radius 20. Testing before NextBrush means a
  // skipped point does not use up a brush.
  if (float(CalcLineLength(x, y, m_nLastX, m_nLastY)) / float(m_nPenRadius) < 1.5f) return;
  PixelAccessor* brush = NextBrush();
  if (!brush) return;
  SetClip(x, y, int32_t(brush->GetWidth() / 2), int32_t(brush->GetHeight() / 2));
  m_nLastX = x, m_nLastY = y;
  StampBrush(brush, x, y, [&](_rgba_pixel* t, uint32_t j, uint32_t i) {
    const _rgba_pixel* b = brush->GetPixelByPositionDirect(j, i);
    PixelMixIOS(t, b, b->a);
  });
}

// Picks the painter by tool. True means there were points to handle, not that a dab was made.
bool PixelAccessor::DrawMosaicAtPoints(std::vector<MosaicPoint>& p) {
  const size_t n = p.size();
  if (n == 0) return false;
  auto cached = [this](int32_t key) -> PixelAccessor* {
    if (!m_pBrushCache) return nullptr;
    auto it = m_pBrushCache->find(key);
    return it == m_pBrushCache->end() ? nullptr : it->second;
  };
  auto angle = [&](size_t a, size_t b) { return static_cast<int32_t>(CalcLineAngle(p[a].x, p[a].y, p[b].x, p[b].y)); };
  PixelAccessor *brush = nullptr, *mask = nullptr;
  switch (m_eMosaicType) {
    case MOSAIC_OIL_PAINT:
      if (n == 1) {
        OilPainting(RandBrush(), p[0].x, p[0].y);
        break;
      }
      for (size_t i = 0; i + 1 < n; ++i) {
        // Each point takes the brush turned to the segment that starts there; the last point
        // starts none and reuses the brush before it.
        brush = cached(angle(i, i + 1) / 18);
        OilPainting(brush, p[i].x, p[i].y);
      }
      OilPainting(brush, p[n - 1].x, p[n - 1].y);
      break;
    case MOSAIC_RANDOM_OIL_PAINT:
      for (const auto& q : p) OilPainting(RandBrush(), q.x, q.y);
      break;
    case MOSAIC_DIRECT_BRUSH:
      for (const auto& q : p) DirectBrushPainting(q.x, q.y);
      break;
    case MOSAIC_PASTOSE:
      if (n == 1) {
        // Length 0 is never above the limit, so a single tap uses the short-stroke pair, textures
        // 2 and 3.
        if (GetPastoseBrushFromCache(0, 0, brush, mask)) PastosePainting(brush, mask, p[0].x, p[0].y);
        break;
      }
      for (size_t i = 0; i + 1 < n; ++i) {
        const uint32_t len = CalcLineLength(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
        // Clearing both pointers makes PastosePainting return at once instead of stamping the
        // previous segment's pair.
        if (!GetPastoseBrushFromCache(uint32_t(angle(i, i + 1)), len, brush, mask)) brush = mask = nullptr;
        PastosePainting(brush, mask, p[i].x, p[i].y);
      }
      PastosePainting(brush, mask, p[n - 1].x, p[n - 1].y);
      break;
    default:
      if (n == 1) {
        DrawCircle(p[0].x, p[0].y);
        break;
      }
      for (size_t i = 0; i + 1 < n; ++i) {
        const int32_t a = angle(i, i + 1);
        if (a == 0) {
          DrawCircle(p[i].x, p[i].y);
          continue;
        }
        // A segment is built from a cap at its far end, a rectangle between the points and a cap
        // at its near end facing the other way.
        DrawCircleWhithAngle(p[i + 1].x, p[i + 1].y, a);
        DrawRect(p[i].x, p[i].y, p[i + 1].x, p[i + 1].y);
        DrawCircleWhithAngle(p[i].x, p[i].y, angle(i + 1, i));
      }
      break;
  }
  return true;
}

bool PixelAccessor::DrawMosaicStart() {
  // Makes NextBrush choose a new random start for the coming stroke.
  m_nBrushIndex = -1;
  return false;
}

bool PixelAccessor::DrawMosaicStop() { return false; }
bool PixelAccessor::SyncMosaicResult() { return false; }
bool PixelAccessor::GetMosaicPreview(PixelAccessor*) { return false; }

PixelAccessor* PixelAccessor::GetMosaicDetailsRect(int32_t width, int32_t height, int32_t left, int32_t top,
                                                   int32_t right, int32_t bottom) {
  auto fit = [](int32_t span, int32_t size) {
    // An empty span would divide by zero, so it falls back to the requested size.
    if (span == 0) return size;
    return static_cast<int32_t>(std::round(float(span) * (float(size) / float(span))));
  };
  const int32_t w = fit(right - left, width), h = fit(bottom - top, height);
  if (w < 0 || h < 0) return nullptr;
  return new PixelAccessor(uint32_t(w), uint32_t(h), 32, nullptr, true);
}

// m_nCurrentStep counts the steps up to and including the current one, whose index is therefore
// one less. The list takes over record.pBuffer and frees it when the step is dropped.
bool PixelAccessor::SaveMosaicImageToStepList(_mosaic_step_record& record) {
  // When full, the oldest step after the first is dropped, so entry 0 survives as the base. With a
  // maximum of 5 and step 5 current, index 1 goes and the new record becomes step 5 again.
  if (uint32_t(m_nCurrentStep) == m_nMaxMosaicStep && m_steps.size() > 1) {
    delete[] m_steps[1].pBuffer;
    m_steps.erase(m_steps.begin() + 1);
    --m_nCurrentStep;
  }
  if (size_t(m_nCurrentStep) < m_steps.size()) {
    // Saving after an undo discards the steps that could have been redone: at step 2 of 5, indices
    // 2 to 4 are freed.
    for (size_t i = size_t(m_nCurrentStep); i < m_steps.size(); ++i) delete[] m_steps[i].pBuffer;
    m_steps.erase(m_steps.begin() + m_nCurrentStep, m_steps.end());
  }
  m_steps.push_back(record);
  ++m_nCurrentStep;
  return true;
}

bool PixelAccessor::SetMaxMosaicStep(int32_t n) {
  if (n < 2) return false;
  if (size_t(n) < m_steps.size()) {
    // Entry 0 and the newest n - 1 are kept: 10 steps cut to 4 erase indices 1 to 6. The current
    // step then becomes the newest.
    const size_t end = m_steps.size() - size_t(n) + 1;
    for (size_t i = 1; i < end; ++i) delete[] m_steps[i].pBuffer;
    m_steps.erase(m_steps.begin() + 1, m_steps.begin() + long(end));
    m_nCurrentStep = n;
  }
  m_nMaxMosaicStep = uint32_t(n);
  return true;
}

_mosaic_step_record* PixelAccessor::BackwardMosaicStep() {
  if (m_nCurrentStep == 0) return nullptr;
  // Stops at step 1, so further calls return the first record again. The caller owns the returned
  // record.
  if (m_nCurrentStep > 1) --m_nCurrentStep;
  return new _mosaic_step_record(m_steps[size_t(m_nCurrentStep - 1)]);
}

_mosaic_step_record* PixelAccessor::ForwardMosaicStep() {
  if (m_nCurrentStep == 0) return nullptr;
  // At the newest step the count stays put and that record is returned once more.
  if (size_t(m_nCurrentStep) < m_steps.size()) ++m_nCurrentStep;
  return new _mosaic_step_record(m_steps[size_t(m_nCurrentStep - 1)]);
}

// Relies on the four magic wand values being consecutive in the enum.
bool PixelAccessor::IsMagicWand() const { return m_eMosaicType >= MOSAIC_MAGIC_WAND_0 && m_eMosaicType <= MOSAIC_MAGIC_WAND_3; }

}  // namespace MKX
