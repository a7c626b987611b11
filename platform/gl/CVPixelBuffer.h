// Core Video pixel buffers: packed and 4:2:0 planar images in memory of
// their own (rows padded to 64 bytes, as the phone pads them) or in the
// caller's memory.
#pragma once

#include "platform/gl/CFType.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using CVReturn = std::int32_t;
enum : CVReturn {
  kCVReturnSuccess = 0,
  kCVReturnError = -6660,
  kCVReturnInvalidArgument = -6661,
  kCVReturnAllocationFailed = -6662,
  kCVReturnUnsupported = -6663,
  kCVReturnInvalidPixelFormat = -6680,
  kCVReturnInvalidSize = -6681,
  kCVReturnInvalidPixelBufferAttributes = -6682,
  kCVReturnPixelBufferNotOpenGLCompatible = -6683,
};

using CVOptionFlags = std::uint64_t;
using CVPixelBufferLockFlags = std::uint64_t;
inline constexpr CVPixelBufferLockFlags kCVPixelBufferLock_ReadOnly = 1;

enum : OSType {
  kCVPixelFormatType_24RGB = 24,
  kCVPixelFormatType_24BGR = 842285639,   // '24BG'
  kCVPixelFormatType_32ARGB = 32,
  kCVPixelFormatType_32BGRA = 1111970369,  // 'BGRA'
  kCVPixelFormatType_32ABGR = 1094862674,  // 'ABGR'
  kCVPixelFormatType_32RGBA = 1380401729,  // 'RGBA'
  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 875704438,  // '420v'
  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 875704422,   // '420f'
  kCVPixelFormatType_420YpCbCr8Planar = 2033463856,             // 'y420'
  kCVPixelFormatType_420YpCbCr8PlanarFullRange = 1714696752,    // 'f420'
};

// The attribute dictionary of a new buffer, with its fixed keys. The
// I/O-surface key holds an empty dictionary or is absent; only buffers made
// with it can back textures of the texture cache, as on the phone.
struct CVPixelBufferAttributes {
  bool kCVPixelBufferOpenGLESCompatibilityKey = false;
  bool kCVPixelBufferCGImageCompatibilityKey = false;
  bool kCVPixelBufferCGBitmapContextCompatibilityKey = false;
  bool kCVPixelBufferIOSurfacePropertiesKey = false;
};

using CVPixelBufferReleaseBytesCallback = void (*)(void* releaseRefCon, const void* baseAddress);

struct __CVBuffer : __CFType {
  struct Plane {
    std::size_t offset = 0;
    std::size_t width = 0, height = 0, bytesPerRow = 0, bytesPerPixel = 0;
  };
  std::size_t width = 0, height = 0;
  OSType pixelFormat = 0;
  std::vector<Plane> planes;  // one for packed formats
  bool planar = false;
  CVPixelBufferAttributes attributes;
  bool ioSurfaceBacked = false;

  std::unique_ptr<std::uint8_t[]> storage;
  std::uint8_t* base = nullptr;
  std::size_t dataSize = 0;
  CVPixelBufferReleaseBytesCallback releaseCallback = nullptr;
  void* releaseRefCon = nullptr;
  std::atomic<int> lockCount{0};

  ~__CVBuffer() override;
};
typedef __CVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;

CVReturn CVPixelBufferCreate(CFAllocatorRef allocator, std::size_t width, std::size_t height, OSType pixelFormatType,
                             const CVPixelBufferAttributes* pixelBufferAttributes, CVPixelBufferRef* pixelBufferOut);
// Packed formats only; the buffer reads and writes the caller's bytes and
// calls releaseCallback when it goes away.
CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef allocator, std::size_t width, std::size_t height,
                                      OSType pixelFormatType, void* baseAddress, std::size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      const CVPixelBufferAttributes* pixelBufferAttributes,
                                      CVPixelBufferRef* pixelBufferOut);

// Null-safe forms of CFRetain and CFRelease.
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef pixelBuffer);
void CVPixelBufferRelease(CVPixelBufferRef pixelBuffer);

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags unlockFlags);

std::size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer);
std::size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef pixelBuffer);
// For planar buffers these answer for plane 0.
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef pixelBuffer);
std::size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef pixelBuffer);
std::size_t CVPixelBufferGetDataSize(CVPixelBufferRef pixelBuffer);

Boolean CVPixelBufferIsPlanar(CVPixelBufferRef pixelBuffer);
std::size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef pixelBuffer);  // 0 for packed buffers
void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef pixelBuffer, std::size_t planeIndex);
std::size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef pixelBuffer, std::size_t planeIndex);
std::size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef pixelBuffer, std::size_t planeIndex);
std::size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef pixelBuffer, std::size_t planeIndex);
