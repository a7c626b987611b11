// The one entry point of the makeup render engine. Texture arguments are GL
// names with their size; nothing the caller passes is deleted.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpTypes.h"

namespace QVMakeUpLab {

class MakeUpRender;

class QuvanaMakeUpAPI {
 public:
  QuvanaMakeUpAPI() = default;
  ~QuvanaMakeUpAPI();
  QuvanaMakeUpAPI(const QuvanaMakeUpAPI&) = delete;
  QuvanaMakeUpAPI& operator=(const QuvanaMakeUpAPI&) = delete;

  // Creates the engine; with a path also loads the face-shape model archive
  // (false, with the engine still usable, when that fails).
  bool Initialize(const char* modelPath, cv::Point_<float>* leftTop);
  void SetFeatures(std::vector<std::vector<cv::Point_<float>>>& faces);
  // False when the engine refuses it (see MakeUpRender::SetMaterial).
  bool SetMaterial(MakeUpMaterialType type, unsigned char* data, int width, int height, int unit,
                   cv::Point_<float>* leftTop);
  void ClearMaterial();
  void ClearMaterial(MakeUpMaterialType type);
  void SetActionParam(MakeUpActionType type, MakeUpActionParam* param);
  bool IsExecuteCPUPart(std::vector<MakeUpActionType>& actions, bool cameraBuffer);
  bool RunMakeUpCPUPart(MakeUpImagePixelMode mode, unsigned char* pixels, int width, int height, int rowStep,
                        std::vector<MakeUpActionType>& actions, bool cameraBuffer);
  // The texture forms answer false for a side not positive or beyond
  // GL_MAX_TEXTURE_SIZE.
  bool RunRealTimeMakeUp(unsigned int in, unsigned int out, int width, int height, bool faces);
  bool RunStaticMakeUp(unsigned char* in, unsigned char* out, int width, int height, bool faces);
  bool RunStaticMakeUp(unsigned int in, unsigned int out, int width, int height, bool faces);
  std::vector<std::vector<cv::Point_<float>>> GetWarpedFeatures();
  // width × height × 4 RGBA bytes (delete[]), or null before Initialize or
  // for a size GL cannot hold.
  unsigned char* GetTextureMemory(unsigned int texture, int width, int height);
  void RenderStaticResult2View() {}
  void CopyTexture(unsigned int src, unsigned int dst, int width, int height);

  MakeUpRender* GetRender() { return m_pMURender; }

 private:
  bool Ready(const char* operation);
  template <class Run>
  bool RenderTextures(const char* operation, const char* label, unsigned int in, unsigned int out, int width,
                      int height, Run run);

  MakeUpRender* m_pMURender = nullptr;
};

}  // namespace QVMakeUpLab
