/*
 * Ties an image buffer and its keyed attachments into one counted object. Creation takes a
 * reference to the image buffer, and the destructor, run by the last CFRelease, gives it back.
 */
#include "platform/gl/CMSampleBuffer.h"

#include <cstdio>

opaqueCMSampleBuffer::~opaqueCMSampleBuffer() { CVPixelBufferRelease(imageBuffer); }

OSStatus CMSampleBufferCreateForImageBuffer(CFAllocatorRef, CVImageBufferRef imageBuffer,
                                            CMSampleBufferRef* sampleBufferOut) {
  if (!sampleBufferOut || !imageBuffer) {
    std::fprintf(stderr, "CMSampleBufferCreateForImageBuffer: no image buffer or no place for the result\n");
    // A refused call still clears the result, so a stale pointer cannot pass for a new sample
    // buffer.
    if (sampleBufferOut) *sampleBufferOut = nullptr;
    return kCMSampleBufferError_RequiredParameterMissing;
  }
  auto* sample = new opaqueCMSampleBuffer;
  sample->imageBuffer = CVPixelBufferRetain(imageBuffer);
  *sampleBufferOut = sample;
  return 0;
}

CVImageBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sampleBuffer) {
  return sampleBuffer ? sampleBuffer->imageBuffer : nullptr;
}

const Value* CMGetAttachment(CMSampleBufferRef target, const std::string& key) {
  if (!target) return nullptr;
  // find, unlike operator[], does not insert an entry when the key is missing.
  auto it = target->attachments.find(key);
  return it == target->attachments.end() ? nullptr : &it->second;
}

void CMSetAttachment(CMSampleBufferRef target, const std::string& key, const Value& value) {
  if (target) target->attachments[key] = value;
}
