// The makeup materials, drawn from code: each is an RGBA image with straight
// alpha, written as PNG data under its catalogue file name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace makeupmaterials {

// A colour look-up table in the engine's layout: 64 × 64 RGBA, 16 tiles of
// 16 × 16 for the blue levels 0..15 (tile n at column n % 4, row n / 4),
// red along x and green along y inside a tile, each entry holding
// 1 - target(r, g, b) (the table stores inverted colours).
using ColourMap = std::function<cv::Vec3f(cv::Vec3f rgb)>;
cv::Mat lookupTable(const ColourMap& target);

// What the bundle holds: file name and how to draw it.
struct Material {
  std::string file;
  std::function<cv::Mat()> draw;  // CV_8UC4, bytes R, G, B, A
};
const std::vector<Material>& materials();
// Drawings kept in files of their own; materials() appends each list.
std::vector<Material> eyeMaterials();
std::vector<Material> faceMaterials();

// Appends the drawings of more files; a file drawn earlier keeps its drawing.
void addMaterials(std::vector<Material>& all, std::vector<Material> more);
// The rest of the files the app's material catalogue names (thumbnails and
// the materials no painter draws), in catalogue_materials.cpp.
std::vector<Material> catalogueMaterials();

// Weights (CV_32F, 0..1) for a face image placed at leftTop on the template
// canvas: 0 over the sides of the nose and a margin around them, rising
// softly to 1 on the cheeks. Blush and contour are drawn through the face
// mesh, whose thin nose-side triangles fold or flatten on real faces (the
// side points sit off the line from the eye to the nostril wing); ink there
// lands as a hard-edged band, so these images keep none there.
cv::Mat noseSidesFree(cv::Point2f leftTop, cv::Size size);

// PNG bytes of an RGBA image, whatever the file name's extension.
std::vector<unsigned char> encodePNG(const cv::Mat& rgba);
// Writes every material into folder; false with a message on failure.
bool writeBundle(const std::string& folder, std::string* error);

}  // namespace makeupmaterials
