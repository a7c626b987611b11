// Shared pieces of the face tests: the photos that setup copies from Debian
// packages, output folders, and drawing of numbered points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "app/face/QVUFaceFeature.h"
#include "platform/graphics/UIImage.h"

namespace facetest {

std::string photoPath(const std::string& name);
// A UIImage of OpenCV's B, G, R pixels.
std::shared_ptr<UIImage> imageOfMat(const cv::Mat& bgr);
// A photo of photoPath as B, G, R, A pixels; empty when it cannot be read.
cv::Mat bgraPhoto(const std::string& name);
// nullptr (and the test should skip) when setup could not copy the photo.
std::shared_ptr<UIImage> photo(const std::string& name);
bool haveModels();
std::string outputDir();  // build/test-output/face, created
void writePNG(const std::shared_ptr<UIImage>& image, const std::string& path);

// The widest face of a run, or nullptr.
std::shared_ptr<QVUFaceFeature> widest(const std::vector<std::shared_ptr<QVUFaceFeature>>& faces);
// A face's 106 points in pixels of the image.
std::vector<CGPoint> pixelPoints(const QVUFaceFeature& face);
// The photo around `points`, enlarged by `zoom`, with each point's number.
std::shared_ptr<UIImage> numberedPoints(const std::shared_ptr<UIImage>& image, const std::vector<CGPoint>& points,
                                        double zoom);

}  // namespace facetest
