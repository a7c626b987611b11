// The library's RGBA buffer record: pixels, size, row step and whether the
// record frees the pixels (array delete) when it lets them go.
#pragma once

#include <cstddef>

namespace MKX {

// Keeps `value` in an owning slot, destroying what the slot held before.
template <class T>
void MKXReplaceOwned(T*& slot, T* value) {
  if (slot == value) return;
  delete slot;
  slot = value;
}

class MKXRAW {
 public:
  MKXRAW() = default;
  MKXRAW(unsigned char* raw, int width, int height, int rowStep, bool owns)
      : mRaw(raw), mWidth(width), mHeight(height), mOwns(owns), mRowStep(rowStep) {}
  ~MKXRAW() { fRelease(); }
  MKXRAW(const MKXRAW&) = delete;
  MKXRAW& operator=(const MKXRAW&) = delete;

  void fRelease();
  // Empties the record without freeing its pixels (another record names them now).
  void fForget() { mRaw = nullptr, mWidth = 0, mHeight = 0, mRowStep = 0, mOwns = false; }
  unsigned char* fGetRAW() const { return mRaw; }
  int fGetWidth() const { return mWidth; }
  int fGetHeight() const { return mHeight; }
  bool fOwns() const { return mOwns; }
  int fGetRowStep() const { return mRowStep > 0 ? mRowStep : mWidth * 4; }
  // Bytes of the block; negative for a negative size.
  long fGetSize() const;
  // Keeps the pixels when nothing changes, else owns a new uninitialised
  // block. False when the size cannot be allocated (the record is empty then).
  bool fUpdateSize(int width, int height, int rowStep);
  // Swaps the first width × height × 4 bytes; false (nothing swapped) when
  // the sizes differ or a block is missing.
  bool fExchange(MKXRAW* other);
  // Copies fGetSize() bytes from the other record; false when they differ.
  bool fCopyData(MKXRAW* other);

 private:
  unsigned char* mRaw = nullptr;
  int mWidth = 0;
  int mHeight = 0;
  bool mOwns = true;
  int mRowStep = 0;
};

}  // namespace MKX
