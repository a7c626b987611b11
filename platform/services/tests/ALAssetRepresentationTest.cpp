/*
 * Checks what an asset representation answers when it is read from a file and when it is built
 * directly from its parts. The file tests start from one golden picture: it is read whole first,
 * then cut short and set beside other unusable files, each of which must give nothing. The last
 * test goes round the file reader and hands the constructor a null image, to show that the other
 * answers do not depend on pixels.
 */
#include "platform/services/ALAssetRepresentation.h"

#include "platform/foundation/NSFileManager.h"
#include "platform/graphics/ImageIO.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kPng = std::string(KALMORA_TESTDATA) + "/golden/ui_collection_view.png";

TEST(ALAssetRepresentation, AFileGivesItsPixelsPropertiesAndName) {
  auto rep = ALAssetRepresentation::representationWithContentsOfFile(kPng);
  ASSERT_TRUE(rep);
  ASSERT_TRUE(rep->fullResolutionImage());
  EXPECT_EQ(rep->filename(), "ui_collection_view.png");
  EXPECT_EQ(rep->orientation(), ALAssetOrientationUp);
  ASSERT_TRUE(rep->metadata().objectForKey(kCGImagePropertyPixelWidth));
  // The width in the metadata is held against the decoded image, so the test needs no fixed number
  // and survives a new golden picture.
  EXPECT_EQ(rep->metadata().objectForKey(kCGImagePropertyPixelWidth)->integerValue(),
            int64_t(CGImageGetWidth(rep->fullResolutionImage())));
}

// A file that is gone, no picture, or a picture whose pixels are cut off gives no representation.
TEST(ALAssetRepresentation, FilesWithoutPixelsGiveNil) {
  // The process id keeps runs at the same time apart, and remove_all clears what an earlier run
  // with the same id left.
  const fs::path dir = fs::temp_directory_path() / ("kalmora-asset-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const NSData png = *NSData_dataWithContentsOfFile(kPng);
  // Makes sure that taking the first 100 bytes below really cuts the picture.
  ASSERT_GT(png.size(), 200u);
  struct Case {
    const char* name;
    NSData bytes;
  };
  // The cut file keeps the PNG signature and header chunk, 33 bytes together, so its size can
  // still be read though its pixels are incomplete.
  for (const Case& c : {Case{"empty.png", {}}, Case{"words.png", {'n', 'o', 'p', 'e'}},
                        Case{"cut.png", NSData(png.begin(), png.begin() + 100)}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NSData_writeToFile(c.bytes, (dir / c.name).string(), true));
    EXPECT_FALSE(ALAssetRepresentation::representationWithContentsOfFile((dir / c.name).string()));
  }
  EXPECT_FALSE(ALAssetRepresentation::representationWithContentsOfFile((dir / "gone.png").string()));
  // A folder is refused like a missing file.
  EXPECT_FALSE(ALAssetRepresentation::representationWithContentsOfFile(dir.string()));
  fs::remove_all(dir);
}

// One made in code without pixels answers a nil image, which makes no UIImage.
TEST(ALAssetRepresentation, OneMadeWithoutPixelsGivesANilImage) {
  ALAssetRepresentation rep(nullptr, Value::Dictionary{{"AdjustmentXMP", "<x/>"}}, ALAssetOrientationRight);
  EXPECT_FALSE(rep.fullResolutionImage());
  EXPECT_FALSE(UIImage::imageWithCGImage(rep.fullResolutionImage(), 1, UIImageOrientationUp));
  EXPECT_EQ(rep.orientation(), ALAssetOrientationRight);
  EXPECT_TRUE(rep.metadata().objectForKey("AdjustmentXMP"));
  EXPECT_EQ(rep.filename(), "");
}

}  // namespace
