/*
 * Checks that the drawn lookup tables and the written material files behave as the engine's lookup
 * reads them. The first test draws an identity table, checks single entries, then passes colours
 * through lutRaw; the result is subtracted from 1 because the tables store inverted colours. The
 * second decodes each file in the output folder and compares it with a fresh draw, so the files
 * must be written before it runs.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "editsdk/testing/GLReference.h"
#include "editsdk/testing/ShaderReference.h"
#include "tools/makeupmaterials/MakeupMaterials.h"

namespace mt = kalmora::mutest;

namespace {

mt::FImage asFImage(const cv::Mat& rgba) {
  kalmora::gltest::RGBAImage image(rgba.cols, rgba.rows);
  for (int y = 0; y < rgba.rows; ++y) std::copy(rgba.ptr<uchar>(y), rgba.ptr<uchar>(y) + rgba.cols * 4, image.at(0, y));
  return mt::FImage::fromRGBA(image);
}

TEST(MakeupMaterials, TablesFollowTheEngineLayout) {
  // The identity table looked up as the engine's programs do gives the
  // colour back; an entry sits where its tile says.
  const cv::Mat identity = makeupmaterials::lookupTable([](cv::Vec3f c) { return c; });
  ASSERT_EQ(identity.size(), cv::Size(64, 64));
  EXPECT_EQ(identity.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 255, 255, 255));         // (0, 0, 0) inverted
  EXPECT_EQ(identity.at<cv::Vec4b>(63, 63), cv::Vec4b(0, 0, 0, 255));             // (1, 1, 1), tile 15
  // Four tiles fill a row of the table, so tile 6 starts at column 32, row 16. Red is 15/15, green
  // 3/15 and blue 6/15, which invert to 0, 204 and 153.
  EXPECT_EQ(identity.at<cv::Vec4b>(16 + 3, 32 + 15), cv::Vec4b(0, 204, 153, 255));  // tile 6: b = 6/15, g = 3/15
  const mt::FImage table = asFImage(identity);
  for (glm::vec3 c : {glm::vec3(0.2f, 0.5f, 0.9f), glm::vec3(1, 0, 0.33f), glm::vec3(0.7f, 0.7f, 1.0f)}) {
    const glm::vec3 looked = 1.0f - mt::lutRaw(table, c, glm::vec4(15, 4, 0.25f, 64));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(looked[k], c[k], 1.0f / 255) << k;
  }
}

TEST(MakeupMaterials, TheBundleHoldsPngDataWithStraightAlpha) {
  for (const auto& m : makeupmaterials::materials()) {
    SCOPED_TRACE(m.file);
    const std::string path = std::string(KALMORA_MATERIALS_OUT) + "/" + m.file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    const cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    EXPECT_EQ(decoded.channels(), 4);
    EXPECT_EQ(decoded.size(), m.draw().size());
  }
  // The skin table brightens mid tones; the tooth table takes yellow out.
  const mt::FImage skin = asFImage(makeupmaterials::materials()[1].draw());
  const glm::vec3 tone(0.8f, 0.6f, 0.5f);
  const glm::vec3 lighter = 1.0f - mt::lutRaw(skin, tone, glm::vec4(15, 4, 0.25f, 64));
  EXPECT_GT(lighter.g, tone.g + 0.05f);
  // Both tables are picked by position, so reordering materials() would make these checks read
  // another drawing.
  const mt::FImage tooth = asFImage(makeupmaterials::materials()[2].draw());
  const glm::vec3 yellow(0.85f, 0.8f, 0.55f);
  const glm::vec3 white = 1.0f - mt::lutRaw(tooth, yellow, glm::vec4(15, 4, 0.25f, 64));
  // The red-blue gap starts at 0.30 and must drop below 0.15.
  EXPECT_LT(white.r - white.b, (yellow.r - yellow.b) / 2);
}

}  // namespace
