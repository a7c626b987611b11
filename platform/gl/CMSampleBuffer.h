// Core Media sample buffers, as far as the camera paths use them: a sample
// buffer holds one reference to its image buffer.
#pragma once

#include "platform/gl/CVPixelBuffer.h"

enum : OSStatus {
  kCMSampleBufferError_RequiredParameterMissing = -12731,
};

struct opaqueCMSampleBuffer : __CFType {
  CVImageBufferRef imageBuffer = nullptr;  // retained
  ~opaqueCMSampleBuffer() override;
};
typedef opaqueCMSampleBuffer* CMSampleBufferRef;

OSStatus CMSampleBufferCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer,
                                            CMSampleBufferRef* sampleBufferOut);
// The image buffer, not retained for the caller; null for a null buffer.
CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sampleBuffer);
