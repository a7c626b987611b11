/*
 * Measures from a picture's pixels and landmarks what the painters cannot get from landmarks
 * alone, and fills a blurred face mask from the fitted head. A caller can ask IsExecuteCPUPart
 * whether a list of actions needs measuring, then run CPUPartProcess, which empties the per-face
 * records and refills them action by action; the painters read them until MarkSpent or the next
 * measurement. The 3D fit depends on a face-shape model loaded beforehand, and without a valid one
 * it is skipped. The skin map is a single texture beside the records, measured on the first face
 * only.
 */
#include "editsdk/makeuplab/MakeUpPreProcessor.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "editsdk/makeuplab/GPUGaussBlur.h"
#include "editsdk/makeuplab/GPURender.h"
#include "editsdk/makeuplab/InterFaceMask.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/PortraitUtility.h"

namespace QVMakeUpLab {

namespace {

// The landmarks of the second eye start at 18, so the distance runs between points 1 and 5 or
// between 19 and 23.
float eyeWidth(FaceFeatureAdapter& face, bool left) {
  const int base = left ? 0 : 18;
  const cv::Point_<float> d = face.point(base + 1) - face.point(base + 5);
  return std::sqrt(d.x * d.x + d.y * d.y);
}

}  // namespace

void UploadMask(const cv::Mat& mask, GLTexture* texture) {
  cv::Mat rgba;
  const cv::Mat channels[4] = {mask, mask, mask, mask};
  // merge allocates rgba afresh, so its rows lie without gaps and the whole block can be uploaded
  // from one pointer.
  cv::merge(channels, 4, rgba);
  texture->deleteTexture();
  texture->createTexture(rgba.cols, rgba.rows, rgba.data);
}

void BlurFaceMask(const cv::Mat& m, GPURender* render, GLTexture* mask, GLTexture* work, float sigma, int maxSide) {
  UploadMask(m, mask);
  // The upload gives mask its size, so work can only be sized after it. Work serves as scratch:
  // once the blurred picture is read back, the result lives in mask.
  work->setSize(mask->getWidth(), mask->getHeight());
  GPUGaussBlur blur;
  blur.SetParam(sigma);
  blur.Render(render, mask, work, maxSide);
  // The read-back delivers four bytes per pixel, so the buffer must be four-channel even though
  // one channel is kept.
  cv::Mat back(work->getHeight(), work->getWidth(), CV_8UC4);
  render->GetTextureMemory(*work, back.data);
  cv::Mat first;
  cv::extractChannel(back, first, 0);
  UploadMask(first, mask);
}

MakeUpPreProcessor::MakeUpPreProcessor(GPURender* render) : m_pRender(render) {}

MakeUpPreProcessor::~MakeUpPreProcessor() {
  delete m_pMorphing;
  m_skinMap.deleteTexture();
}

bool MakeUpPreProcessor::LoadFaceShapeModel(cv::Mat* a, cv::Mat* b, cv::Mat* c) {
  delete m_pMorphing;
  // The object stays in place even when initialisation fails, so a non-null GetMorphing() does not
  // prove a usable model; FaceModelValid() does. A second load deletes the first object, and
  // pointers fetched earlier then dangle.
  m_pMorphing = new FaceMorphing();
  m_modelValid = m_pMorphing->InitialMorphing(a, b, c);
  return m_modelValid;
}

PreProcessorData* MakeUpPreProcessor::GetPreStaticData(int i) { return i >= 0 && i < 3 ? &m_data[i] : nullptr; }

void MakeUpPreProcessor::MarkSpent() {
  for (PreProcessorData& d : m_data) d = PreProcessorData();
}

bool MakeUpPreProcessor::IsExecuteCPUPart(MakeUpActionParam* params, std::vector<MakeUpActionType>& actions,
                                          bool cameraBuffer) {
  for (MakeUpActionType a : actions) {
    // The action is used as an index into params, so values outside the table are skipped before
    // the read.
    if (a < 0 || a >= MAKEUP_ACTION_COUNT) continue;
    const MakeUpActionParam& p = params[a];
    if (a == ACTION_MOUTH_LIPS_PAINT && p.strength > 1.0f && p.perform_style >= 1 && p.perform_style <= 3) return true;
    // On camera buffers only lip paint can ask for the CPU pass; pupils, relighting and the 3D
    // effects are measured for stills alone.
    if (!cameraBuffer && (a == ACTION_ENHANCE_RELIGHTING || a == ACTION_EYES_PUP)) return true;
    if (!cameraBuffer && (a == ACTION_FACE_BLUSH_3D || a == ACTION_EYES_SHADOW_3D) && m_modelValid) return true;
  }
  return false;
}

bool MakeUpPreProcessor::CPUPartProcess(MakeUpImagePixelMode mode, unsigned char* pixels, int W, int H, int rowStep,
                                        std::vector<FaceFeatureAdapter>& faces, MakeUpActionParam* params,
                                        std::vector<MakeUpActionType>& actions, bool cameraBuffer) {
  // Every run measures afresh: nothing of an earlier image survives.
  MarkSpent();
  // No picture is not an error: the answer is true and the records stay empty.
  if (!pixels || W <= 0 || H <= 0) return true;
  const int bpp = mode == PIXEL_MODE_GRAY ? 1 : 4;
  // A row step shorter than a row (or negative) would read before or past
  // the caller's pixels.
  if (rowStep < W * bpp) {
    MULog("MakeUpPreProcessor", "CPUPartProcess", "row step shorter than a row");
    return false;
  }
  // The skin map and the pupil finder read packed RGBA rows: other layouts
  // go through a packed copy, made once.
  cv::Mat packed;
  auto rgba = [&]() -> unsigned char* {
    // Pixels already packed as RGBA are used in place. For a width of 100 that means a row step of
    // exactly 400; with 416 the copy drops the 16 padding bytes of each row. The copy waits for
    // the first request, so a run that only measures lips makes none.
    if (mode != PIXEL_MODE_GRAY && mode != PIXEL_MODE_BGRA && rowStep == W * 4) return pixels;
    if (packed.empty()) {
      const cv::Mat in(H, W, bpp == 1 ? CV_8UC1 : CV_8UC4, pixels, static_cast<size_t>(rowStep));
      if (mode == PIXEL_MODE_GRAY) cv::cvtColor(in, packed, cv::COLOR_GRAY2RGBA);
      else if (mode == PIXEL_MODE_BGRA) cv::cvtColor(in, packed, cv::COLOR_BGRA2RGBA);
      else packed = in.clone();
    }
    return packed.data;
  };
  // There are three records, so with five faces only the first three are measured.
  const size_t n = std::min<size_t>(faces.size(), 3);
  const cv::Rect image(0, 0, W, H);
  for (MakeUpActionType a : actions) {
    if (a < 0 || a >= MAKEUP_ACTION_COUNT) continue;
    const MakeUpActionParam& p = params[a];
    if (a == ACTION_MOUTH_LIPS_PAINT) {
      const int style = p.perform_style;
      const cv::Vec<unsigned char, 4> colour(p.color[0], p.color[1], p.color[2], p.color[3]);
      for (size_t i = 0; i < n; ++i) {
        cv::Rect r = InterFaceMask::GetMouthROI(&faces[i]);
        // A mouth wholly off the image has nothing to measure.
        if ((r & image).empty()) continue;
        // Style 1 needs the fog mask alone, and only above strength 1. Styles 2 and 3 need it at
        // any strength, plus the moisten or the luster mask. The lip functions take the layout and
        // row step, so they read the caller's pixels directly.
        MouthMaskInfo& m = m_data[i].mouth;
        if ((style == 1 && p.strength > 1.0f) || style == 2 || style == 3)
          InterFaceMask::GetMouthFogMask(mode, pixels, W, H, rowStep, r, colour, m.fog_mask);
        if (style == 2) InterFaceMask::GetMouthMoistenMask(mode, pixels, W, H, rowStep, r, m.moisten_mask);
        if (style == 3) InterFaceMask::GetMouthLusterMask(mode, pixels, W, H, rowStep, r, m.luster_mask);
      }
    }
    if (cameraBuffer) continue;
    if (a == ACTION_ENHANCE_RELIGHTING && p.strength > 1.0f && n > 0 && m_pRender) {
      TTimer::start();
      PortraitUtility().SkinMapGPU(&faces[0], rgba(), W, H, m_pRender, &m_skinMap, 1.0f);
      TTimer::stop("肤色概率图耗时");
    }
    if (a == ACTION_EYES_PUP && p.strength > 1.0f) {
      for (size_t i = 0; i < n; ++i) {
        TTimer::start();
        FaceFeatureAdapter& face = faces[i];
        PupsEstLocation& pups = m_data[i].pups;
        for (bool left : {true, false}) {
          // A closed eye keeps the zero centre and radius of its empty record.
          if (!InterFaceMask::IsEyeOpen(&face, left)) continue;
          const bool ok = PortraitUtility().PupRelocation(&face, rgba(), W, H, pups, left);
          const float width = eyeWidth(face, left);
          float& radius = left ? pups.left_radius : pups.right_radius;
          // A failed search or an implausibly large iris falls back to the landmarks. For an eye
          // 40 pixels wide the limit is 16, so a radius of 17 is replaced by 10 and the centre by
          // the eye's centre landmark. radius refers into the record, so the assignment stores it.
          if (!ok || radius > 0.4f * width) {
            const cv::Point_<float> c = face.point(left ? 0 : 18);
            (left ? pups.left_center : pups.right_center) = cv::Point_<int>(cvRound(c.x), cvRound(c.y));
            radius = 0.25f * width;
          }
        }
        TTimer::stop("虹膜二次定位耗时");
      }
    }
    if ((a == ACTION_FACE_BLUSH_3D || a == ACTION_EYES_SHADOW_3D || a == ACTION_ENHANCE_RELIGHTING) &&
        p.strength > 1.0f && m_modelValid && m_pMorphing) {
      for (size_t i = 0; i < n; ++i) {
        TTimer::start();
        m_data[i].fitted = m_pMorphing->FaceShapeFit(&faces[i], W, H);
        TTimer::stop("面部3D重建耗时");
      }
    }
  }
  return true;
}

bool MakeUpPreProcessor::FillFaceMask(FaceFeatureAdapter* face, FittedFace& fitted, GPURender* render,
                                      GLTexture* work, GLTexture* mask, int W, int H, bool erode, float,
                                      float blurScale) {
  if (!face || !render || !work || !mask || W <= 0 || H <= 0 || !m_pMorphing) return false;
  const std::vector<cv::Point_<int>> head = m_pMorphing->GetEstimateHeadPos(W, H, fitted);
  // The head outline comes from the fitted face; without it there is no mask.
  if (head.size() < 16) {
    MULog("MakeUpPreProcessor", "FillFaceMask", "head points missing");
    return false;
  }
  // Rounded up, so the last column of an odd width still fits: for 1081 the mask is 541 wide, and
  // x = 1080 halves to 540.
  const int hw = (W + 1) / 2, hh = (H + 1) / 2;
  std::vector<cv::Point> polygon;
  for (int i = 0; i < 33; ++i)
    polygon.emplace_back(cvRound(face->face_contour[i].x / 2), cvRound(face->face_contour[i].y / 2));
  for (int i = 0; i < 16; ++i) polygon.emplace_back(head[i].x / 2, head[i].y / 2);
  cv::Mat m = cv::Mat::zeros(hh, hw, CV_8UC1);
  cv::fillConvexPoly(m, polygon, cv::Scalar(255));
  const cv::Point_<float> d = face->face_contour[1] - face->face_contour[31];
  // The blur grows with the face: contour points 400 pixels apart give 400 / 500 * 0.5 = 0.4,
  // which erode doubles to 0.8 before blurScale is applied.
  float sigma = std::sqrt(d.x * d.x + d.y * d.y) / 500.0f * 0.5f;
  if (erode) {
    cv::erode(m, m, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 1)));
    sigma *= 2;
  }
  BlurFaceMask(m, render, mask, work, sigma * blurScale, 250);
  return true;
}

}  // namespace QVMakeUpLab
