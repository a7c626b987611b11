// Internal: decoding and encoding on Qt's image readers and writers.
#pragma once

#include "platform/graphics/CGImage.h"
#include "platform/graphics/CodecUse.h"

#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <string>

namespace gfx {
struct Decoded {
  bool ok = false;
  CGImageRef image;  // stored pixels
  int exifOrientation = 1;
  int width = 0, height = 0;
  bool hasAlpha = false, gray = false;
  std::string type;
  int frameCount = 1;
  int delayMs = -1;  // of this frame, for animated images
};
// With pixels false only the header is read. frame picks an animation frame.
Decoded decode(const NSData& data, bool pixels, int frame = 0);
QImageIOHandler::Transformations qtFromExif(int exif);
// An uncompressed BMP whose `total` bytes are fewer than its rows need; `head`
// holds its first bytes (64 are enough).
bool bmpCutShort(const NSData& head, uint64_t total);
// A JPEG that stops before its end marker or a GIF that ends inside a block
// (the reader fills in what is missing and reports the picture read). Bytes
// after a JPEG's end marker and a GIF lacking only its closing byte pass.
bool pictureCutShort(const uint8_t* p, size_t n);
// A PNG, JPEG, GIF or lossy WebP whose data is too short for the pixels its
// header declares, by the most its coding packs into a byte: the reader would
// make the whole picture before finding out (and fill a JPEG's missing part
// with grey). `head` holds the first bytes (the whole file, best: a JPEG's
// frame header or a GIF or WebP frame beyond them goes unjudged), `total` is
// the file's size. Run-length BMPs, arithmetic-coded JPEGs and lossless WebPs
// have no such floor: a picture of one colour fits in a few bytes at any size.
bool bodyTooShort(const uint8_t* head, size_t n, uint64_t total);
// The reader's next picture; a run-length BMP's (`head` its first bytes) with
// the pixels its runs leave unset cleared, not left as the memory held, and
// null when its pixels at four bytes each pass the readers' limit.
QImage readClearingUnsetPixels(QImageReader& reader, const uint8_t* head, size_t n);
// Each scan of a progressive JPEG costs the reader a pass over the whole
// picture and nothing else bounds how many a file holds: a few hundred KB of
// empty scans keep it for seconds, a few MB at a large size for minutes.
// Encoders write about ten (eighteen for four channels); at 100 the largest
// photo still decodes in under a second.
inline constexpr size_t kMaxJpegScans = 100;
// A JPEG holding more scans than kMaxJpegScans before its end marker, or an
// arithmetic-coded one a scan of which codes bits of a coefficient that an
// earlier scan coded (or refines bits not yet coded); says so on stderr.
// Arithmetic coding makes a scan nearly free in bytes, yet each costs the
// reader a pass: a few hundred bytes of repeated scans keep it for seconds.
// An encoder codes each bit once, as the format asks. Anything else passes.
bool pictureHasTooManyScans(const uint8_t* p, size_t n);
// Straight-alpha RGBA8888, RGB888 (opaque) or Grayscale8 pixels for encoding.
QImage straightRGBA(const CGImageRef& image);
}  // namespace gfx
