/*
 * Runs each frame through up to three passes, dark adjust, one tone pass and skin smoothing, with
 * each pass reading the texture the one before it drew. The setters and CPU measurements run ahead
 * of a frame and leave their results in the step objects and in two flags, levelReady and
 * lumReady. Run reads those flags, not the enable switches for level and luminance, to choose the
 * tone pass. Both ProcessSkinTxt overloads prepare the input and then share Run, where a null
 * pixel output marks the texture path. Two canvases swap roles after each tone pass so that a pass
 * does not draw into the texture it samples.
 */
#include "editsdk/sdk/skin/MKXRenderMgr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editsdk/makeuplab/GLTools.h"
#include "platform/gl/gl.h"

namespace zq_realtime_skin {

MKXRenderMgr::MKXRenderMgr() {
  skinOutput = new MKXTexture2D;
  inputTexture = new MKXTexture2D;
  quad = FullTargetQuad();
  quadBuffer = new MKXGPUBuffer;
  // The quad is handed over as a flat run of floats that starts at the first vertex's x.
  quadBuffer->InitVBOVAO(&quad.v[0].position.x);
  frameBuffer = new MKXFramebuffer;
  blurStep = new CBlurStep;
  blurTexture = new MKXTexture2D;
  maxSide = 1000;
  // No accepted frame is 0 × 0, so the first skin pass finds a different size and gives the blur
  // texture its storage.
  lastWidth = 0;
  lastHeight = 0;
  gaussBlurStep = new CGaussBlurStep;
  useAlgorithm = 1;
  // Both pointers must be null before InitAllAlgorithm, which tests them to decide whether to
  // create the objects. The two blur steps must already exist too, because it builds them without
  // a test.
  fuAlgorithm = nullptr;
  gaussAlgorithm = nullptr;
  InitAllAlgorithm();
  autoLevelStep = new CAutoLevelStep;
  toneOutput = new MKXTexture2D;
  autoLuminanceStep = new CAutoLuminanceStep;
  writeCanvas = new MKXTexture2D;
  otherCanvas = new MKXTexture2D;
  autoLevelAutoLumStep = new CAutoLevelAutoLumStep;
  levelReady = lumReady = autoLevelOn = autoLumOn = autoSaturationOn = darkAdjustOn = false;
  darkAdjust = new CDarkAdjust;
  darkAdjust->Build();
}

MKXRenderMgr::~MKXRenderMgr() {
  delete quadBuffer;
  delete inputTexture;
  delete skinOutput;
  delete blurTexture;
  delete toneOutput;
  delete writeCanvas;
  delete otherCanvas;
  delete frameBuffer;
  delete blurStep;
  delete gaussBlurStep;
  delete fuAlgorithm;
  delete gaussAlgorithm;
  delete autoLevelStep;
  delete autoLuminanceStep;
  delete autoLevelAutoLumStep;
  delete darkAdjust;
}

// May be called again: the algorithm objects are kept and only the Build calls repeat. The result
// says that both objects exist; it does not carry the outcome of the builds.
bool MKXRenderMgr::InitAllAlgorithm() {
  blurStep->Build();
  gaussBlurStep->Build();
  if (!fuAlgorithm) fuAlgorithm = new CFUSkinAlgorithm;
  if (!gaussAlgorithm) gaussAlgorithm = new CSkinGaussAlgorithm;
  fuAlgorithm->Build();
  gaussAlgorithm->Build();
  return fuAlgorithm && gaussAlgorithm;
}

// ---- settings ----------------------------------------------------------------

bool MKXRenderMgr::SetUseAlgorithm(int algorithm) {
  useAlgorithm = algorithm;
  return true;
}

// The two algorithms take different scales: a strength of 60 reaches the Gauss one as 60 and the
// other as 0.6. Both are set, so switching the algorithm later needs no new call.
bool MKXRenderMgr::SetSkinStrength(float strength) {
  gaussAlgorithm->SetSkinStrength(strength);
  fuAlgorithm->SetSkinStrength(strength / 100.0f);
  return true;
}

// The check uses a side × side square because the longer side of the blur may be its width or its
// height. A refused side leaves the blur step's setting unchanged as well; a side of 0 or less
// keeps the current maxSide and sets only the step.
bool MKXRenderMgr::SetSkinParam(float step, int side) {
  // A blur GL cannot hold would have no storage, and the skin pass would draw without it.
  if (side > 0 && !QVMakeUpLab::gltSizeFits(side, side)) return false;
  if (side > 0) maxSide = side;
  blurStep->SetStep(step);
  return true;
}

bool MKXRenderMgr::SetHPSkinTypeSmoothLevel(float level) { return fuAlgorithm->SetSmoothLevel(level / 100.0f); }

bool MKXRenderMgr::SetSkinSoftTypeWhiteLevel(float level) { return gaussAlgorithm->SetWhiteLevel(level / 100.0f); }

// Switching on also marks the level as ready, so Run includes the level pass even before a
// measurement. A measurement with null data later clears levelReady but leaves autoLevelOn set, so
// the next ExecAutoCalc measures again.
bool MKXRenderMgr::EnableAutoLeve(bool on) {
  autoLevelOn = levelReady = on;
  return true;
}

bool MKXRenderMgr::EnableAutoLum(bool on) {
  autoLumOn = lumReady = on;
  if (!on) autoLuminanceStep->Reset();
  return true;
}

// The switch is kept twice: the step is told about its table, while the flag here lets Run choose
// a tone pass even when no luminance is ready.
bool MKXRenderMgr::EnableAutoSaturation(bool on) {
  autoLuminanceStep->EnableSaLut(on);
  autoSaturationOn = on;
  return true;
}

bool MKXRenderMgr::EnableDarkAdjust(bool on) {
  darkAdjustOn = on;
  return true;
}

bool MKXRenderMgr::SetDarkAdjustParam(float screen, float soft, float alpha) {
  return darkAdjust->SetParam(screen, soft, alpha);
}

namespace {
// Tables under the code 0 hold red in byte 0; the upload reads blue there.
std::vector<unsigned char> SwappedRedBlue(const unsigned char* data, int width, int height) {
  // Works on a copy so the caller's table stays as it was. Rows must be packed, width × 4 bytes
  // each.
  std::vector<unsigned char> copy(data, data + static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < copy.size(); i += 4) std::swap(copy[i], copy[i + 2]);
  return copy;
}
}  // namespace

bool MKXRenderMgr::SetDarkAdjustLut(unsigned char* data, int width, int height, _intput_data_format_type format) {
  // A null or empty table is the way to remove the current one; it answers false although the
  // removal was carried out.
  if (!data || width <= 0 || height <= 0) {
    darkAdjust->ClearLutData();
    return false;
  }
  if (format != 0) return darkAdjust->SetLut(data, width, height);
  std::vector<unsigned char> copy = SwappedRedBlue(data, width, height);
  // The copy ends with this call, so SetLut must be done with the pointer when it returns.
  return darkAdjust->SetLut(copy.data(), width, height);
}

bool MKXRenderMgr::SetSaturationLutData(unsigned char* data, int width, int height,
                                        _intput_data_format_type format) {
  if (!data || width <= 0 || height <= 0) {
    autoLuminanceStep->ClearLutData();
    return false;
  }
  if (format != 0) return autoLuminanceStep->SetSaturationLutData(data, width, height);
  std::vector<unsigned char> copy = SwappedRedBlue(data, width, height);
  return autoLuminanceStep->SetSaturationLutData(copy.data(), width, height);
}

// ---- CPU measurements --------------------------------------------------------

bool MKXRenderMgr::ExecAutoLevelCalc(unsigned char* data, int width, int height, int stride,
                                     _intput_data_format_type format) {
  if (!data) {
    levelReady = false;
    return false;
  }
  levelReady = true;
  autoLevelStep->ExecAutoLevelCalc(data, width, height, stride, format);
  return true;
}

bool MKXRenderMgr::ExecAutoLevelCalc(unsigned char* data, int width, int height) {
  return ExecAutoLevelCalc(data, width, height, width * 4, 0);
}

bool MKXRenderMgr::ExecAutoLevelCalcMax(unsigned char* data, int width, int height, int side) {
  if (!data) {
    levelReady = false;
    return false;
  }
  levelReady = true;
  autoLevelStep->ExecAutoLevelCalcMax(data, width, height, side);
  return true;
}

bool MKXRenderMgr::ExecAutoLevelCalcYUVForAndroid(unsigned char* data, int width, int height) {
  if (!data || width <= 0 || height <= 0) {
    levelReady = false;
    return false;
  }
  levelReady = true;
  int sw = 0, sh = 0;
  unsigned char* sample = autoLevelStep->ExecAutoLevelCalcYUV(data, width, height, sw, sh);
  autoLevelStep->ExecAutoLevelCalc(sample, sw, sh, sw * 4, 0);
  return true;
}

// Level is measured before luminance because ExecAutoLumCalc takes its colours through the level
// correction when levelReady is set. The result is true even if a measurement was refused; the
// ready flags tell the outcome.
bool MKXRenderMgr::ExecAutoCalc(unsigned char* data, int width, int height, int stride, _rect_type& face, int spare,
                                int& mean, int& max, int& min, float& gamma, _intput_data_format_type format) {
  if (autoLevelOn) ExecAutoLevelCalc(data, width, height, stride, format);
  if (!autoLumOn) return true;
  // Clips the caller's rectangle in place. In a frame 100 wide, x = -20 with width 80 becomes x =
  // 0 with width 60, and x = 90 with width 30 keeps width 10. A face wholly outside ends with a
  // size of 0 or less, which ExecAutoLumCalc rejects.
  if (face.origin.x < 0) {
    face.size.x += face.origin.x;
    face.origin.x = 0;
  }
  if (face.origin.y < 0) {
    face.size.y += face.origin.y;
    face.origin.y = 0;
  }
  if (face.origin.x + face.size.x > static_cast<float>(width)) face.size.x = static_cast<float>(width) - face.origin.x;
  if (face.origin.y + face.size.y > static_cast<float>(height))
    face.size.y = static_cast<float>(height) - face.origin.y;
  ExecAutoLumCalc(data, width, height, stride, face, spare, mean, max, min, gamma, format);
  return true;
}

bool MKXRenderMgr::ExecAutoCalc(unsigned char* data, int width, int height, int stride, _rect_type& face,
                                _intput_data_format_type format) {
  int mean = 0, max = 0, min = 0;
  float gamma = 0;
  return ExecAutoCalc(data, width, height, stride, face, 0, mean, max, min, gamma, format);
}

bool MKXRenderMgr::ExecAutoCalcYUVForAndroid(unsigned char* data, int width, int height, _rect_type& face) {
  // Passes null on instead of returning at once, so the ready flag of each enabled measurement is
  // dropped.
  if (!data || width <= 0 || height <= 0) return ExecAutoCalc(nullptr, width, height, width * 4, face, 0);
  int sw = 0, sh = 0;
  unsigned char* sample = autoLevelStep->ExecAutoLevelCalcYUV(data, width, height, sw, sh);
  // The statistics run on the sample: the face goes into its pixels.
  const float fx = static_cast<float>(sw) / static_cast<float>(width);
  const float fy = static_cast<float>(sh) / static_cast<float>(height);
  // If a frame 1280 wide gives a sample 320 wide, fx is 0.25 and a face at x = 400 lands at 100.
  // Clipping then changes this local rectangle, not the caller's.
  _rect_type onSample(face.origin.x * fx, face.origin.y * fy, face.size.x * fx, face.size.y * fy);
  return ExecAutoCalc(sample, sw, sh, sw * 4, onSample, 0);
}

bool MKXRenderMgr::ExecAutoLumCalc(unsigned char* data, int width, int height, int stride, const _rect_type& face,
                                   int, int& mean, int& max, int& min, float& gamma,
                                   _intput_data_format_type format) {
  // Without a usable face the old statistics are dropped, so the next frame is not toned for an
  // earlier face. The four result references keep the caller's values.
  if (!data || face.size.x <= 0 || face.size.y <= 0 || width <= 0 || height <= 0) {
    autoLuminanceStep->Reset();
    lumReady = false;
    return false;
  }
  lumReady = true;
  int gw, gh;
  CAutoLuminanceStep::GridSize(static_cast<int>(face.size.x), static_cast<int>(face.size.y), 50, gw, gh);
  // The skin map has half the grid's size, rounded up: 37 columns give 19 and 36 give 18.
  const int hw = static_cast<int>((gw + 1) * 0.5), hh = static_cast<int>((gh + 1) * 0.5);
  std::vector<unsigned char> skin(static_cast<size_t>(hw) * hh);
  CAutoLuminanceStep* lum = autoLuminanceStep;
  // Samples one grid cell from the face area on demand, so the face is not copied out first. The
  // swap puts red in byte 0 for the other formats too, the order format 0 already has.
  auto gridPixel = [&](int x, int y) {
    _pix_type p = lum->AreaFast(data, width, height, stride, face, false, gw, gh, x, y);
    if (format != 0) std::swap(p.c[0], p.c[2]);
    return p;
  };
  // Declared outside the branch because colour may point into it until the statistics are
  // finished.
  std::vector<unsigned char> own;
  const unsigned char* colour;
  if (levelReady) {
    colour = autoLevelStep->DrawAutoLeveCPU(gw, gh, gridPixel);
  } else {
    own.resize(static_cast<size_t>(gw) * gh * 4);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) std::memcpy(&own[(static_cast<size_t>(y) * gw + x) * 4], gridPixel(x, y).c, 4);
    colour = own.data();
  }
  lum->SkinMap(colour, gw, gh, skin.data());
  const _rect_type colourRect(0, 0, static_cast<float>(gw), static_cast<float>(gh));
  const _rect_type skinRect(0, 0, static_cast<float>(hw), static_cast<float>(hh));
  // Both sources are read on the same gw × gh grid, which stretches the half-size skin map back
  // over the colours. The skin map has one byte per pixel, hence its row length of hw.
  lum->ExecAutoLuminanceCalc(
      [&](int x, int y) { return lum->AreaFast(colour, gw, gh, gw * 4, colourRect, false, gw, gh, x, y); },
      [&](int x, int y) { return lum->AreaFast(skin.data(), hw, hh, hw, skinRect, true, gw, gh, x, y); }, gw, gh, 0,
      mean, max, min, gamma);
  return true;
}

bool MKXRenderMgr::ExecAutoLumCalcOld(unsigned char* data, int width, int height, const _rect_type& face, int,
                                      _intput_data_format_type format) {
  if (!data) {
    lumReady = false;
    return false;
  }
  lumReady = true;
  CAutoLuminanceStep* lum = autoLuminanceStep;
  int aw = 0, ah = 0;
  unsigned char* area = lum->Area(data, width, height, face, 50, aw, ah, format);
  if (!area) return true;
  const int sw = static_cast<int>((aw + 1) * 0.5), sh = static_cast<int>((ah + 1) * 0.5);
  std::vector<unsigned char> skin(static_cast<size_t>(sw) * sh);
  // Without level correction colour is the area buffer itself, so area must not be freed before
  // the last read of colour.
  const unsigned char* colour = levelReady ? autoLevelStep->DrawAutoLeveCPU(area, aw, ah) : area;
  lum->SkinMap(colour, aw, ah, skin.data());
  int cw = 0, ch = 0;
  unsigned char* scaled = lum->ScaleTo(skin.data(), sw, sh, 50, cw, ch);
  if (scaled) {
    // Both grids are read with the colour grid's row length.
    const int gw = std::min(aw, cw), gh = std::min(ah, ch);
    // The sources have different row lengths, so pixels are copied one at a time. With aw = 50 and
    // cw = 48 the grids keep 48 columns, and row 1 starts at byte 200 of colour but at byte 48 of
    // scaled.
    std::vector<unsigned char> colourGrid(static_cast<size_t>(gw) * gh * 4), skinGrid(static_cast<size_t>(gw) * gh);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        std::memcpy(&colourGrid[(static_cast<size_t>(y) * gw + x) * 4], colour + (static_cast<size_t>(y) * aw + x) * 4,
                    4);
        skinGrid[static_cast<size_t>(y) * gw + x] = scaled[static_cast<size_t>(y) * cw + x];
      }
    lum->ExecAutoLuminanceCalc(colourGrid.data(), skinGrid.data(), gw, gh, 0);
  }
  // Both buffers belong to this method; scaled may be null here, which delete[] accepts.
  delete[] area;
  delete[] scaled;
  return true;
}

// ---- drawing -----------------------------------------------------------------

bool MKXRenderMgr::SkinPassDraws() {
  // Run uses this answer both to run the skin pass and to decide whether a tone pass is the last
  // one, so the two always agree within a frame.
  if (useAlgorithm == 0) return fuAlgorithm->GetSkinStrength() > 0 || fuAlgorithm->GetSmoothLevel();
  if (useAlgorithm == 1) return gaussAlgorithm->GetSkinStrength() > 127.0f;
  return false;
}

// Fits the frame's shape into maxSide: 1920 × 1080 with 1000 gives 1000 × 562, the fraction being
// cut. A very long frame such as 5000 × 2 would cut the shorter side to 0, so it is raised to 1.
// Storage is rebuilt only when the frame size changes; w and h must be positive because the
// smaller one divides.
void MKXRenderMgr::UpdateBlurTexture(int w, int h) {
  if (w == lastWidth && h == lastHeight) return;
  lastWidth = w;
  lastHeight = h;
  const float r = static_cast<float>(std::max(w, h)) / static_cast<float>(std::min(w, h));
  const int shorter = static_cast<int>(static_cast<float>(maxSide) / r);
  const int bw = w > h ? maxSide : shorter, bh = w > h ? shorter : maxSide;
  blurTexture->CreateTexture(nullptr, std::max(bw, 1), std::max(bh, 1));
}

// Exchanges the pointers only; no pixels move.
bool MKXRenderMgr::ChangeCanv(MKXTexture2D*& a, MKXTexture2D*& b) {
  std::swap(a, b);
  return true;
}

bool MKXRenderMgr::ProcessSkinTxt(int in, int w, int h, int out) {
  if (w <= 0 || h <= 0) return false;
  // Storage a pixel-path frame left here would be lost by the wrapping.
  if (inputTexture->OwnsTexture()) inputTexture->DeleteTexutre();
  inputTexture->CreateTexture(static_cast<unsigned>(in), w, h, false);
  // The null output selects the texture path in Run.
  return Run(inputTexture, w, h, out, nullptr, 0);
}

bool MKXRenderMgr::ProcessSkinTxt(unsigned char* input, int w, int h, unsigned char* output, int outputBGRA) {
  if (!input || !output || w <= 0 || h <= 0) return false;
  // Never upload into a caller's texture the texture path wrapped.
  if (!inputTexture->OwnsTexture()) inputTexture->CreateTexture(kNoTexture, 0, 0, true);
  // Both canvases get their storage here because Run allocates none on the pixel path. If one
  // fails, the method returns before anything is drawn or written to output.
  if (inputTexture->CreateTexture(input, w, h) == kNoTexture || writeCanvas->CreateTexture(nullptr, w, h) == kNoTexture ||
      otherCanvas->CreateTexture(nullptr, w, h) == kNoTexture)
    return false;
  return Run(inputTexture, w, h, 0, output, outputBGRA);
}

bool MKXRenderMgr::Run(MKXTexture2D* source, int w, int h, int out, unsigned char* output, int outputBGRA) {
  const bool pixels = output != nullptr;
  const bool skin = SkinPassDraws();
  // At most one of these three is true. Level with luminance or saturation takes the combined
  // pass, level alone takes pass3, and luminance or saturation without level takes pass4.
  const bool pass2 = levelReady && (lumReady || autoSaturationOn);
  const bool pass3 = !pass2 && levelReady;
  const bool pass4 = !pass2 && (lumReady || autoSaturationOn);
  bool drawn = false;

  // later says that another pass follows. On the texture path a pass with a follower draws into a
  // canvas, while the last one draws straight into the caller's texture, so no final copy is
  // needed. On the pixel path the target is a canvas either way.
  auto setUpTarget = [&](bool later) {
    MKXTexture2D* target = writeCanvas;
    if (!pixels) {
      if (later) {
        writeCanvas->CreateTexture(nullptr, w, h);
      } else {
        toneOutput->CreateTexture(static_cast<unsigned>(out), w, h, false);
        target = toneOutput;
      }
    }
    frameBuffer->SetBackingBufferWidth(w, h, static_cast<int>(target->TextureId()));
    frameBuffer->BindFBO();
    return target;
  };
  // The order matters: pixels are read while the target is still attached, and the detach acts on
  // the bound frame buffer, so it must come before UnBindFBO.
  auto finishTone = [&](MKXTexture2D* target, bool later, bool detach) {
    if (pixels && !later) frameBuffer->ReadBackingPixels(output, outputBGRA);
    MKXGPUBuffer::Unbind();
    if (pixels && detach) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    frameBuffer->UnBindFBO();
    // The target just drawn becomes the next source and the other canvas the next target. When the
    // target was the caller's texture the swap has no effect on source, which is set from target.
    ChangeCanv(writeCanvas, otherCanvas);
    source = target;
    drawn = true;
  };

  if (darkAdjustOn) {
    // Dark adjust runs first, so every later pass that may read its result has to be counted here.
    // Missing one would send this pass to the caller's texture, or read the pixels back too early.
    const bool later = levelReady || lumReady || autoSaturationOn || skin;
    MKXTexture2D* target = setUpTarget(later);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    quadBuffer->Bind();
    darkAdjust->Draw(source);
    finishTone(target, later, false);
  }
  if (pass2) {
    MKXTexture2D* target = setUpTarget(skin);
    quadBuffer->Bind();
    autoLevelAutoLumStep->Draw(source, autoLevelStep->LevelRecord(), autoLuminanceStep);
    finishTone(target, skin, true);
  }
  if (pass3) {
    // Runs before setUpTarget so that the frame buffer and the quad are bound last, right before
    // Draw.
    autoLevelStep->DrawScale(source);
    MKXTexture2D* target = setUpTarget(skin);
    quadBuffer->Bind();
    autoLevelStep->Draw(source);
    finishTone(target, skin, true);
  }
  if (pass4) {
    MKXTexture2D* target = setUpTarget(skin);
    quadBuffer->Bind();
    autoLuminanceStep->Draw(source);
    finishTone(target, skin, true);
  }
  if (skin) {
    // The blur is made from the toned source, not the raw input, and before the output is
    // attached, so the frame buffer set up below is the one in use for the final draw.
    UpdateBlurTexture(w, h);
    CSkinAlgorithmInterface* algorithm = fuAlgorithm;
    // The other branch can only mean 1, since SkinPassDraws answers false for any other value.
    if (useAlgorithm == 0) {
      blurStep->Draw(source, blurTexture);
    } else {
      gaussBlurStep->Draw(source, blurTexture);
      algorithm = gaussAlgorithm;
    }
    MKXTexture2D* target = writeCanvas;
    if (!pixels) {
      // This cannot be the texture being sampled through a tone pass, because those passes drew
      // into a canvas when skin was true.
      skinOutput->CreateTexture(static_cast<unsigned>(out), w, h, false);
      target = skinOutput;
    }
    frameBuffer->SetBackingBufferWidth(w, h, static_cast<int>(target->TextureId()));
    frameBuffer->BindFBO();
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    quadBuffer->Bind();
    algorithm->Draw(source, blurTexture, true);
    DrawQuadStrip();
    if (pixels) frameBuffer->ReadBackingPixels(output, outputBGRA);
    MKXGPUBuffer::Unbind();
    frameBuffer->UnBindFBO();
    drawn = true;
  }
  return drawn;
}

unsigned char* MKXRenderMgr::ReadBuffer() { return frameBuffer->ReadBackingPixels(); }

// Settings, ready flags and built algorithms stay. The stored size must return to 0, or the next
// frame of the same size would skip UpdateBlurTexture's rebuild and blur into a texture without
// storage.
bool MKXRenderMgr::Clear() {
  for (MKXTexture2D* t : {inputTexture, skinOutput, blurTexture, toneOutput, writeCanvas, otherCanvas})
    t->DeleteTexutre();
  gaussBlurStep->Clear();
  lastWidth = lastHeight = 0;
  return true;
}

}  // namespace zq_realtime_skin
