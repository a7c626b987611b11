/*
 * Lays out and describes pixel buffers and governs the life of their memory. Both create calls
 * check their arguments, then record the place and size of each plane in a table from which the
 * geometry getters answer. The pixels lie either in one zeroed block holding all planes or in the
 * caller's bytes, which the destructor hands back through the release callback. Locking is only a
 * count: the address getters do not ask for it.
 */
#include "platform/gl/CVPixelBuffer.h"

#include <cstdio>
#include <new>

namespace {

constexpr std::size_t kRowAlignment = 64;
// With both sides at most 65536 and at most 4 bytes a pixel, a plane stays within 2^34 bytes, so
// the size sums cannot overflow a 64-bit size_t.
constexpr std::size_t kMaxSide = 1 << 16;

// Rounds up to a multiple of 64 by integer division: 300 gives 363 / 64 = 5, so 320, while 128
// stays 128.
std::size_t aligned(std::size_t n) { return (n + kRowAlignment - 1) / kRowAlignment * kRowAlignment; }

// Bytes per pixel of a packed format, 0 when it is not one.
std::size_t packedBytesPerPixel(OSType format) {
  switch (format) {
    case kCVPixelFormatType_24RGB:
    case kCVPixelFormatType_24BGR:
      return 3;
    case kCVPixelFormatType_32ARGB:
    case kCVPixelFormatType_32BGRA:
    case kCVPixelFormatType_32ABGR:
    case kCVPixelFormatType_32RGBA:
      return 4;
    default:
      return 0;
  }
}

// Video range and full range differ in the meaning of the sample values, not in the layout, so
// both are treated alike.
bool isBiPlanar(OSType f) {
  return f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange || f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}
bool isTriPlanar(OSType f) {
  return f == kCVPixelFormatType_420YpCbCr8Planar || f == kCVPixelFormatType_420YpCbCr8PlanarFullRange;
}

CVReturn checkArguments(const char* call, std::size_t width, std::size_t height, OSType format,
                        CVPixelBufferRef* out) {
  if (!out) {
    std::fprintf(stderr, "%s: no place for the result\n", call);
    return kCVReturnInvalidArgument;
  }
  *out = nullptr;
  // The sizes are unsigned: a negative number from a caller arrives as a huge one and fails the
  // upper limit.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    std::fprintf(stderr, "%s: invalid size %zu x %zu\n", call, width, height);
    return kCVReturnInvalidSize;
  }
  if (!packedBytesPerPixel(format) && !isBiPlanar(format) && !isTriPlanar(format)) {
    std::fprintf(stderr, "%s: unsupported pixel format %u\n", call, format);
    return kCVReturnInvalidPixelFormat;
  }
  return kCVReturnSuccess;
}

// The attributes are copied, so the caller's struct need not outlive the call; with none given,
// all keys stay false. Failed allocation of the object gives null instead of an exception.
__CVBuffer* newBuffer(std::size_t width, std::size_t height, OSType format, const CVPixelBufferAttributes* attrs) {
  auto* b = new (std::nothrow) __CVBuffer;
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->pixelFormat = format;
  if (attrs) b->attributes = *attrs;
  return b;
}

// Only a null buffer is reported. A packed buffer or an index past the last plane quietly gives
// null, which the plane getters turn into 0 or a null address. The pointer leads into the buffer's
// own table and is good only as long as the buffer.
__CVBuffer::Plane* plane(CVPixelBufferRef b, std::size_t index, const char* call) {
  if (!b) {
    std::fprintf(stderr, "%s: null pixel buffer\n", call);
    return nullptr;
  }
  if (!b->planar || index >= b->planes.size()) return nullptr;
  return &b->planes[index];
}

}  // namespace

__CVBuffer::~__CVBuffer() {
  // Only buffers over the caller's bytes can have a callback; storage of the buffer's own is freed
  // by its unique_ptr after this body.
  if (releaseCallback) releaseCallback(releaseRefCon, base);
}

CVReturn CVPixelBufferCreate(CFAllocatorRef, std::size_t width, std::size_t height, OSType format,
                             const CVPixelBufferAttributes* attrs, CVPixelBufferRef* out) {
  if (CVReturn r = checkArguments("CVPixelBufferCreate", width, height, format, out); r != kCVReturnSuccess) return r;
  __CVBuffer* b = newBuffer(width, height, format, attrs);
  if (!b) return kCVReturnAllocationFailed;
  std::size_t offset = 0;
  // offset is the running end of the planes. For 101 x 51 bi-planar, plane 0 has 128-byte rows and
  // ends at 6528; plane 1 is 51 x 26 with 102 bytes padded to 128, adds 3328 and brings the block
  // to 9856.
  auto addPlane = [&](std::size_t w, std::size_t h, std::size_t bpp) {
    __CVBuffer::Plane p{offset, w, h, aligned(w * bpp), bpp};
    offset += p.bytesPerRow * h;
    b->planes.push_back(p);
  };
  if (std::size_t bpp = packedBytesPerPixel(format)) {
    addPlane(width, height, bpp);
  } else {
    b->planar = true;
    // Rounded up, so that the last column or row of an odd-sized image still has its colour
    // samples.
    const std::size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    addPlane(width, height, 1);
    if (isBiPlanar(format)) {
      // Both colour components lie interleaved in one plane, hence 2 bytes a pixel; the tri-planar
      // formats give each a plane of its own.
      addPlane(cw, ch, 2);
    } else {
      addPlane(cw, ch, 1);
      addPlane(cw, ch, 1);
    }
  }
  // The trailing parentheses zero the block, so a new buffer does not show old memory.
  b->storage.reset(new (std::nothrow) std::uint8_t[offset]());
  if (!b->storage) {
    // A plain delete will do, as nobody else has seen the buffer yet.
    delete b;
    return kCVReturnAllocationFailed;
  }
  b->base = b->storage.get();
  b->dataSize = offset;
  b->ioSurfaceBacked = b->attributes.kCVPixelBufferIOSurfacePropertiesKey;
  *out = b;
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferCreateWithBytes(CFAllocatorRef, std::size_t width, std::size_t height, OSType format,
                                      void* baseAddress, std::size_t bytesPerRow,
                                      CVPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      const CVPixelBufferAttributes* attrs, CVPixelBufferRef* out) {
  const char* call = "CVPixelBufferCreateWithBytes";
  if (CVReturn r = checkArguments(call, width, height, format, out); r != kCVReturnSuccess) return r;
  // checkArguments lets planar formats through, but one address and one row length cannot describe
  // several planes.
  const std::size_t bpp = packedBytesPerPixel(format);
  if (!bpp) {
    std::fprintf(stderr, "%s: planar format %u needs planar bytes\n", call, format);
    return kCVReturnInvalidPixelFormat;
  }
  // Longer rows are welcome: 10 BGRA pixels need 40 bytes, so 48 passes and 39 is refused.
  if (!baseAddress || bytesPerRow < width * bpp) {
    std::fprintf(stderr, "%s: %zu bytes per row cannot hold %zu pixels\n", call, bytesPerRow, width);
    return kCVReturnInvalidArgument;
  }
  std::size_t dataSize = 0;
  // Unlike the sides, bytesPerRow has no upper limit, so the product has to be checked.
  if (__builtin_mul_overflow(bytesPerRow, height, &dataSize)) {
    std::fprintf(stderr, "%s: %zu rows of %zu bytes are more than memory holds\n", call, height, bytesPerRow);
    return kCVReturnInvalidArgument;
  }
  // ioSurfaceBacked stays false here whatever the attributes say, so the texture cache refuses
  // buffers over the caller's bytes.
  __CVBuffer* b = newBuffer(width, height, format, attrs);
  if (!b) return kCVReturnAllocationFailed;
  b->planes.push_back({0, width, height, bytesPerRow, bpp});
  b->base = static_cast<std::uint8_t*>(baseAddress);
  b->dataSize = dataSize;
  // From here the buffer has to give the bytes back. On the failures above the callback is not
  // called, and the bytes remain the caller's concern.
  b->releaseCallback = releaseCallback;
  b->releaseRefCon = releaseRefCon;
  *out = b;
  return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef b) {
  if (b) CFRetain(b);
  return b;
}

void CVPixelBufferRelease(CVPixelBufferRef b) {
  if (b) CFRelease(b);
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags) {
  if (!b) {
    std::fprintf(stderr, "CVPixelBufferLockBaseAddress: null pixel buffer\n");
    return kCVReturnInvalidArgument;
  }
  ++b->lockCount;
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef b, CVPixelBufferLockFlags) {
  if (!b) {
    std::fprintf(stderr, "CVPixelBufferUnlockBaseAddress: null pixel buffer\n");
    return kCVReturnInvalidArgument;
  }
  int count = b->lockCount.load();
  // Subtracts only while the count is positive, so two threads unlocking a count of 1 cannot bring
  // it to -1. A failed exchange reloads count, and the test runs again.
  while (count > 0 && !b->lockCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count <= 0) {
    std::fprintf(stderr, "CVPixelBufferUnlockBaseAddress: the buffer is not locked\n");
    return kCVReturnError;
  }
  return kCVReturnSuccess;
}

std::size_t CVPixelBufferGetWidth(CVPixelBufferRef b) { return b ? b->width : 0; }
std::size_t CVPixelBufferGetHeight(CVPixelBufferRef b) { return b ? b->height : 0; }
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef b) { return b ? b->pixelFormat : 0; }
// planes[0] exists for packed buffers too, since both create calls fill the table before handing
// out the buffer.
void* CVPixelBufferGetBaseAddress(CVPixelBufferRef b) { return b ? b->base + b->planes[0].offset : nullptr; }
std::size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef b) { return b ? b->planes[0].bytesPerRow : 0; }
std::size_t CVPixelBufferGetDataSize(CVPixelBufferRef b) { return b ? b->dataSize : 0; }
Boolean CVPixelBufferIsPlanar(CVPixelBufferRef b) { return b && b->planar; }
// A packed buffer has one entry in the table but answers 0, in step with the plane getters, which
// refuse it.
std::size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef b) { return b && b->planar ? b->planes.size() : 0; }

void* CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef b, std::size_t i) {
  auto* p = plane(b, i, "CVPixelBufferGetBaseAddressOfPlane");
  return p ? b->base + p->offset : nullptr;
}
std::size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef b, std::size_t i) {
  auto* p = plane(b, i, "CVPixelBufferGetBytesPerRowOfPlane");
  return p ? p->bytesPerRow : 0;
}
std::size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef b, std::size_t i) {
  auto* p = plane(b, i, "CVPixelBufferGetWidthOfPlane");
  return p ? p->width : 0;
}
std::size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef b, std::size_t i) {
  auto* p = plane(b, i, "CVPixelBufferGetHeightOfPlane");
  return p ? p->height : 0;
}
