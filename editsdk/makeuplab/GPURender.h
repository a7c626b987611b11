// The one object through which the makeup engine draws: a frame buffer, a
// scratch texture and the shader store. Every pass attaches its target to
// the frame buffer; results move between textures by exchanging names.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "editsdk/makeuplab/FilterShaderStore.h"
#include "editsdk/makeuplab/GLTexture.h"
#include "editsdk/makeuplab/MakeUpTypes.h"
#include "editsdk/makeuplab/vertex-buffer.h"

namespace QVMakeUpLab {

// One material drawn through one mesh by BlendMeshRender. The mesh has the
// format "vVertex:3f,vTexCoord0:2f,vTexCoord1:2f".
struct MapUnit {
  vertex_buffer_t* mesh = nullptr;
  GLTexture* material = nullptr;
  // Samples the material with u mirrored, so one image serves both sides.
  bool mirror = false;
};

// The rectangle scaled by (1 + s) about its centre.
cv::Rect_<int> GetScaleROI(cv::Rect_<int>& rect, float s);

class GPURender {
 public:
  GPURender();
  ~GPURender();
  GPURender(const GPURender&) = delete;
  GPURender& operator=(const GPURender&) = delete;

  unsigned int GetFBO() const { return m_fbo; }
  GLTexture* GetTempTexture() { return &m_tempTexture; }
  FilterShaderStore* GetFilter() { return m_pFilter; }

  void BindFBO(GLTexture* target);
  void ClearFBO(float r, float g, float b, float a);
  // The destination keeps its size: callers size it first.
  void CopyTexture(GLTexture* src, GLTexture* dst);
  // Copies the mesh's bounding box, enlarged by 20 %, from src into dst.
  void ROICopyTexture(GLTexture* src, GLTexture* dst, vertex_buffer_t* mesh);

  // A full-screen pass. Without output the result replaces input's content.
  // False, with nothing drawn, when the program did not build.
  bool RunShader(GLTexture* input, GLTexture* output, ShaderEntity* shader, std::vector<ShaderParam>& params,
                 GLTexture* tex1 = nullptr, GLTexture* tex2 = nullptr, GLTexture* tex3 = nullptr,
                 GLTexture* tex4 = nullptr);
  // Draws the mesh over input; outside the mesh the image is unchanged.
  bool RunShaderMesh(GLTexture* input, GLTexture* output, vertex_buffer_t* mesh, ShaderEntity* shader,
                     std::vector<ShaderParam>& params, GLTexture* tex1 = nullptr, GLTexture* tex2 = nullptr,
                     GLTexture* tex3 = nullptr, GLTexture* tex4 = nullptr);
  bool RunShaderMeshOld(GLTexture* input, GLTexture* output, vertex_buffer_t* mesh, ShaderEntity* shader,
                        std::vector<ShaderParam>& params, GLTexture* tex1 = nullptr, GLTexture* tex2 = nullptr,
                        GLTexture* tex3 = nullptr, GLTexture* tex4 = nullptr);
  // Blends each unit's material over input through its mesh.
  bool BlendMeshRender(GLTexture* input, GLTexture* output, GLTexture* mask, std::vector<MapUnit> units,
                       MakeUpBlendType type, float strength, unsigned char* color);
  void SetGlBlendState(MakeUpBlendType type);
  bool RunAffine(GLTexture* target, cv::Point_<int> offset, float* affine3x3, MakeUpBlendType type,
                 ShaderEntity* shader, std::vector<ShaderParam>& params, GLTexture* source);

  // RGBA, texture row 0 first. The first form answers a new buffer
  // (delete[]), null for a size GL cannot hold; the second fills
  // width × height × 4 bytes.
  unsigned char* GetTextureMemory(GLTexture* texture);
  void GetTextureMemory(GLTexture& texture, unsigned char* buffer);

 private:
  bool UseProgram(ShaderEntity* shader, GLTexture* const units[5], std::vector<ShaderParam>& params);
  void DrawQuad(const float* positions, int positionSize, const float* texcoords);

  unsigned int m_fbo = MU_GL_INVALID_VALUE;
  GLTexture m_tempTexture;
  FilterShaderStore* m_pFilter = nullptr;
};

}  // namespace QVMakeUpLab
