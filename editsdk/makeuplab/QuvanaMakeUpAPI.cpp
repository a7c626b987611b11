/*
 * Guards one MakeUpRender and forwards calls to it: Initialize creates it, the destructor deletes
 * it, and Ready stands before the uses in between. Until Initialize has run, the guarded calls log
 * and do nothing, or answer false, null or an empty list. The texture runs share RenderTextures,
 * which checks the size, sets GL state, wraps the caller's names and times the work, while the
 * pixel-buffer runs go to the engine directly. The model archive is read through ZipWrapper and
 * handed over as three byte matrices.
 */
#include "editsdk/makeuplab/QuvanaMakeUpAPI.h"

#include "editsdk/makeuplab/GLTools.h"
#include "editsdk/makeuplab/MakeUpCommon.h"
#include "editsdk/makeuplab/MakeUpRender.h"
#include "editsdk/makeuplab/ZipWrapper.h"
#include "platform/gl/gl.h"

namespace QVMakeUpLab {

QuvanaMakeUpAPI::~QuvanaMakeUpAPI() {
  delete m_pMURender;
  m_pMURender = nullptr;
}

// A call before Initialize has no engine to go to: it answers an error.
bool QuvanaMakeUpAPI::Ready(const char* operation) {
  if (m_pMURender) return true;
  MULog(operation, operation, "m_pMURender != nullptr");
  return false;
}

// False has two causes. A second call is refused and leaves the first engine as it is; a model
// that can't be read or loaded also gives false, but the engine is already in place by then, so
// later calls pass Ready. The second argument is ignored.
bool QuvanaMakeUpAPI::Initialize(const char* modelPath, cv::Point_<float>*) {
  if (m_pMURender) {
    MULog("Initialize", "Initialize", "error happens");
    return false;
  }
  m_pMURender = new MakeUpRender();
  m_pMURender->Initialize();
  if (!modelPath) return true;

  ZipWrapper zip;
  std::vector<cv::Mat*> slots;
  bool read = false;
  if (zip.UnzipOpenFile(modelPath)) {
    read = zip.UnzipFileTo(false, slots);
    if (read) zip.UnzipCloseFile();
  }
  bool ok = false;
  // UnzipFileTo can answer true with a slot still null, when the archive lacks that entry or holds
  // it empty, so each slot is checked here.
  if (read && slots.size() == 3 && slots[0] && slots[1] && slots[2]) {
    // The slots hold a.json, b.bin and c.bin in that order, so the arguments are c.bin, a.json,
    // b.bin. Reordering the slots in ZipWrapper means changing this line too.
    ok = m_pMURender->LoadMorhping(slots[2], slots[0], slots[1]);
  } else {
    MULog("Initialize", "Initialize", "unzip makeup model failed");
  }
  // Runs on the failure paths as well, since a read that stopped midway may have filled some
  // slots. Deleting a null slot does nothing.
  for (cv::Mat* m : slots) delete m;
  return ok;
}

void QuvanaMakeUpAPI::SetFeatures(std::vector<std::vector<cv::Point_<float>>>& faces) {
  if (Ready("SetFeatures")) m_pMURender->SetImageFeaturesFPP106(faces);
}

bool QuvanaMakeUpAPI::SetMaterial(MakeUpMaterialType type, unsigned char* data, int width, int height, int unit,
                                  cv::Point_<float>* leftTop) {
  // The short circuit keeps a null engine from being reached: without one, Ready logs and the
  // answer is false.
  return Ready("SetMaterial") && m_pMURender->SetMaterial(type, data, width, height, unit, leftTop);
}

void QuvanaMakeUpAPI::ClearMaterial() {
  if (Ready("ClearMaterial")) m_pMURender->ClearAllMatrial();
}

void QuvanaMakeUpAPI::ClearMaterial(MakeUpMaterialType type) {
  if (Ready("ClearMaterial")) m_pMURender->ClearMatrial(type);
}

void QuvanaMakeUpAPI::SetActionParam(MakeUpActionType type, MakeUpActionParam* param) {
  if (Ready("SetActionParam")) m_pMURender->SetMakeUpParam(type, param);
}

bool QuvanaMakeUpAPI::IsExecuteCPUPart(std::vector<MakeUpActionType>& actions, bool cameraBuffer) {
  return Ready("IsExecuteCPUPart") && m_pMURender->IsExecuteCPUPart(actions, cameraBuffer);
}

bool QuvanaMakeUpAPI::RunMakeUpCPUPart(MakeUpImagePixelMode mode, unsigned char* pixels, int width, int height,
                                       int rowStep, std::vector<MakeUpActionType>& actions, bool cameraBuffer) {
  if (!Ready("RunMakeUpCPUPart")) return false;
  TTimer::start();
  // The result is held rather than returned at once, so that the timer is stopped after a failed
  // run too.
  const bool ok = m_pMURender->RunMakeUpCPUPart(mode, pixels, width, height, rowStep, actions, cameraBuffer);
  TTimer::stop("美妆CPU计算部分");
  return ok;
}

namespace {
// With culling off, triangles of either winding are drawn. Both settings belong to the current GL
// context and are not put back after the run.
void renderState() {
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CW);
}
}  // namespace

// A timed render of caller texture names, wrapped without taking them over.
template <class Run>
bool QuvanaMakeUpAPI::RenderTextures(const char* operation, const char* label, unsigned int in, unsigned int out,
                                     int width, int height, Run run) {
  if (!Ready(operation)) return false;
  // A size GL cannot draw at would run every step into GL errors and still
  // answer done, the output left as it was.
  if (width <= 0 || height <= 0 || !gltSizeFits(width, height)) {
    MULog(operation, operation, "texture size invalid");
    return false;
  }
  renderState();
  // The wrappers live only for this call, so run has to finish with them before it returns.
  GLTexture input, output;
  input.setTextureValue(width, height, in, false);
  output.setTextureValue(width, height, out, false);
  TTimer::start();
  const bool ok = run(input, output);
  TTimer::stop(label);
  return ok;
}

bool QuvanaMakeUpAPI::RunRealTimeMakeUp(unsigned int in, unsigned int out, int width, int height, bool faces) {
  // Capturing by reference is sound because RenderTextures calls the lambda before it returns. The
  // engine pointer is read inside it, after Ready has passed.
  return RenderTextures("RunRealTimeMakeUp", "realtime 耗时", in, out, width, height,
                        [&](GLTexture& i, GLTexture& o) { return m_pMURender->RunRealTimePart(i, o, faces); });
}

// There are no texture names to wrap here, so this form bypasses RenderTextures, and its size
// check with it; width and height reach the engine as given.
bool QuvanaMakeUpAPI::RunStaticMakeUp(unsigned char* in, unsigned char* out, int width, int height, bool faces) {
  if (!Ready("RunStaticMakeUp")) return false;
  renderState();
  TTimer::start();
  const bool ok = m_pMURender->RunStaticPart(in, out, width, height, faces);
  TTimer::stop("static(rgba buffer) 耗时");
  return ok;
}

bool QuvanaMakeUpAPI::RunStaticMakeUp(unsigned int in, unsigned int out, int width, int height, bool faces) {
  return RenderTextures("RunStaticMakeUp", "static(texture id) 耗时", in, out, width, height,
                        [&](GLTexture& i, GLTexture& o) { return m_pMURender->RunStaticPart(i, o, faces); });
}

std::vector<std::vector<cv::Point_<float>>> QuvanaMakeUpAPI::GetWarpedFeatures() {
  if (!Ready("GetWarpedFeatures")) return {};
  return m_pMURender->GetWarpedFeatures();
}

unsigned char* QuvanaMakeUpAPI::GetTextureMemory(unsigned int texture, int width, int height) {
  if (!Ready("GetTextureMemory")) return nullptr;
  GLTexture t;
  // The false flag leaves the texture with the caller, as in RenderTextures.
  t.setTextureValue(width, height, texture, false);
  return m_pMURender->GetTextureMemory(&t);
}

void QuvanaMakeUpAPI::CopyTexture(unsigned int src, unsigned int dst, int width, int height) {
  if (Ready("CopyTexture")) m_pMURender->CopyTexture(src, dst, width, height);
}

}  // namespace QVMakeUpLab
