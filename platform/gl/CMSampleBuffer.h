// Core Media sample buffers, as far as the camera paths use them: a sample
// buffer holds one reference to its image buffer.
#pragma once

#include "platform/foundation/Value.h"
#include "platform/gl/CVPixelBuffer.h"

#include <map>
#include <string>

enum : OSStatus {
  kCMSampleBufferError_RequiredParameterMissing = -12731,
};

struct opaqueCMSampleBuffer : __CFType {
  CVImageBufferRef imageBuffer = nullptr;  // retained
  std::map<std::string, Value> attachments;
  ~opaqueCMSampleBuffer() override;
};
typedef opaqueCMSampleBuffer* CMSampleBufferRef;

OSStatus CMSampleBufferCreateForImageBuffer(CFAllocatorRef allocator, CVImageBufferRef imageBuffer,
                                            CMSampleBufferRef* sampleBufferOut);
// The image buffer, not retained for the caller; null for a null buffer.
CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sampleBuffer);
// Attachments by key (such as "Orientation", an EXIF value); a
// missing key or a null buffer gives nullptr.
const Value* CMGetAttachment(CMSampleBufferRef target, const std::string& key);
void CMSetAttachment(CMSampleBufferRef target, const std::string& key, const Value& value);
