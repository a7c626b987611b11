/*
 * Finds test photos on disk and turns them into the pixel layouts and images the face tests feed
 * to the detector, then helps inspect the results. A missing photo comes back as an empty matrix
 * or a null pointer, so a test can skip. On the output side, a face's fractional points are scaled
 * to pixels, drawn with their indices over an enlarged crop, and written as PNG under the build
 * folder.
 */
#include "app/face/tests/FaceTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/face/lightface/ModelLoader.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/CGImage.h"
#include "platform/graphics/CGContext.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIGraphics.h"

namespace facetest {

std::string photoPath(const std::string& name) { return std::string(KALMORA_CACHE_DIR) + "/photos/" + name; }

cv::Mat bgraPhoto(const std::string& name) {
  const cv::Mat bgr = cv::imread(photoPath(name), cv::IMREAD_COLOR);
  cv::Mat bgra;
  // cvtColor throws on an empty matrix, so an unreadable photo skips it and bgra stays empty.
  if (!bgr.empty()) cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

std::shared_ptr<UIImage> imageOfMat(const cv::Mat& bgr) {
  cv::Mat rgba;
  // The input must be non-empty with three channels. Rows are later described by rgba.step, and
  // the fourth byte is skipped as alpha.
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  CGImageRef cg = CGImageCreate(static_cast<size_t>(rgba.cols), static_cast<size_t>(rgba.rows), 8, 32,
                                static_cast<size_t>(rgba.step), CGColorSpaceCreateDeviceRGB(),
                                kCGImageAlphaNoneSkipLast | kCGBitmapByteOrder32Big,
                                CGDataProviderCreateWithData(rgba.data, rgba.total() * 4));
  return UIImage::imageWithCGImage(cg);
}

std::shared_ptr<UIImage> photo(const std::string& name) {
  if (!std::filesystem::exists(photoPath(name))) return nullptr;
  return UIImage::imageWithContentsOfFile(photoPath(name));
}

// Only the landmark network is looked up; its presence stands for the whole set.
bool haveModels() { return qvlf::GetEmbeddedModel(qvlf::EmbeddedModelKind::kLandmark).size > 0; }

std::string outputDir() {
  const std::string dir = std::string(KALMORA_BUILD_DIR) + "/test-output/face";
  std::filesystem::create_directories(dir);
  return dir;
}

void writePNG(const std::shared_ptr<UIImage>& image, const std::string& path) {
  NSData_writeToFile(UIImagePNGRepresentation(image), path, true);
}

std::shared_ptr<QVUFaceFeature> widest(const std::vector<std::shared_ptr<QVUFaceFeature>>& faces) {
  std::shared_ptr<QVUFaceFeature> best;
  // The comparison is strict, so of equally wide faces the first is kept.
  for (const auto& f : faces)
    if (!best || f->faceRect().size.width > best->faceRect().size.width) best = f;
  return best;
}

std::vector<CGPoint> pixelPoints(const QVUFaceFeature& face) {
  std::vector<CGPoint> out;
  const CGSize s = face.imageSize();
  // Points are fractions of imageSize: (0.0075, 0.02) in a 400 × 300 image gives (3, 6).
  for (const CGPoint& p : *face.allOrgPoints()) out.push_back({p.x * s.width, p.y * s.height});
  return out;
}

std::shared_ptr<UIImage> numberedPoints(const std::shared_ptr<UIImage>& image, const std::vector<CGPoint>& points,
                                        double zoom) {
  // The bounds start inverted so the first point sets all four; at least one point is needed.
  double x1 = 1e9, y1 = 1e9, x2 = -1e9, y2 = -1e9;
  for (const CGPoint& p : points) x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
  // The longer side sets the margin: points spanning 100 × 150 get 12 on each edge, so zoom 2
  // gives a 248 × 348 canvas.
  const double margin = 0.08 * std::max(x2 - x1, y2 - y1);
  x1 -= margin, y1 -= margin, x2 += margin, y2 += margin;
  const CGSize size = CGSizeMake(std::ceil((x2 - x1) * zoom), std::ceil((y2 - y1) * zoom));
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  // The whole image is drawn shifted, putting the crop's corner at the origin; points below use
  // the same mapping.
  image->drawInRect(CGRectMake(-x1 * zoom, -y1 * zoom, image->size().width * zoom, image->size().height * zoom));
  CGContextRef c = UIGraphicsGetCurrentContext();
  NSAttributes text;
  text.font = UIFont::systemFontOfSize(9);
  text.foregroundColor = UIColor::colorWithRed(1, 0.1, 0.1, 1);
  CGContextSetRGBFillColor(c, 0, 1, 0, 1);
  for (size_t i = 0; i < points.size(); ++i) {
    const CGPoint q{(points[i].x - x1) * zoom, (points[i].y - y1) * zoom};
    CGContextFillEllipseInRect(c, CGRectMake(q.x - 2, q.y - 2, 4, 4));
    NSString_drawAtPoint(std::to_string(i), CGPointMake(q.x + 2, q.y - 11), text);
  }
  auto out = UIGraphicsGetImageFromCurrentImageContext();
  // Ends the context only after its image has been taken.
  UIGraphicsEndImageContext();
  return out;
}

}  // namespace facetest
