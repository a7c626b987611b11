/*
 * Manages one record's pixel block: allocating, freeing, swapping and copying. A stored row step
 * of 0 stands for packed rows of width × 4 bytes. After a release or a failed resize the pixels
 * are null and the sizes 0.
 */
#include "editsdk/sdk/MKXRAW.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <algorithm>

namespace MKX {

void MKXRAW::fRelease() {
  if (mOwns) delete[] mRaw;
  mRaw = nullptr;
  mWidth = mHeight = mRowStep = 0;
  mOwns = false;
}

// With height 50, width 100 and step 0 this gives 20,000; with step 512 it gives 25,600.
long MKXRAW::fGetSize() const {
  if (mRowStep > 0) return static_cast<long>(mHeight) * mRowStep;
  return static_cast<long>(mHeight) * mWidth * 4;
}

bool MKXRAW::fUpdateSize(int width, int height, int rowStep) {
  // The stored steps are compared, so 0 and width × 4 count as different and cause a new block.
  if (width == mWidth && height == mHeight && rowStep == mRowStep && mRaw) return true;
  fRelease();
  mWidth = width;
  mHeight = height;
  mRowStep = rowStep;
  const long size = fGetSize();
  if (width < 1 || height < 1 || size <= 0) {
    std::fprintf(stderr, "MKXRAW: no block for %d x %d\n", width, height);
    mWidth = mHeight = mRowStep = 0;
    return false;
  }
  mRaw = new (std::nothrow) unsigned char[static_cast<std::size_t>(size)];
  mOwns = mRaw != nullptr;
  if (!mRaw) {
    std::fprintf(stderr, "MKXRAW: cannot allocate %ld bytes\n", size);
    mWidth = mHeight = mRowStep = 0;
  }
  return mRaw != nullptr;
}

bool MKXRAW::fExchange(MKXRAW* other) {
  if (!other || other->mWidth != mWidth || other->mHeight != mHeight || !mRaw || !other->mRaw) {
    std::fprintf(stderr, "MKXRAW::fExchange: the sizes differ\n");
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(mWidth) * mHeight * 4;
  // Bytes move, not pointers, so addresses taken from either record stay valid.
  std::swap_ranges(mRaw, mRaw + n, other->mRaw);
  return true;
}

bool MKXRAW::fCopyData(MKXRAW* other) {
  if (!other || other->fGetSize() != fGetSize() || !mRaw || !other->mRaw) {
    std::fprintf(stderr, "MKXRAW::fCopyData: the sizes differ\n");
    return false;
  }
  std::memcpy(mRaw, other->mRaw, static_cast<std::size_t>(fGetSize()));
  return true;
}

}  // namespace MKX
