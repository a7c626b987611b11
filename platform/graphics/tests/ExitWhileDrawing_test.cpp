#include "platform/graphics/CGColor.h"
#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"
#include "platform/graphics/tests/GfxTestUtil.h"
#include "platform/foundation/NSBundle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

#include <unistd.h>

namespace {

// Workers drawing and scaling pictures as the process exits (the app
// closed while a sheet counts its sizes or a photo is placed) end cleanly:
// the exit waits for the draws under way and lets no new one start, before
// the painter's statics go.
TEST(ExitWhileDrawing, WorkersStillDrawingAsTheProcessEndsEndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int round = 0; round < 6; ++round) {
    EXPECT_EXIT(
        {
          // The application and its font exist before the workers start, as in the app.
          UIGraphicsBeginImageContextWithOptions({8, 8}, false, 1);
          NSAttributedString("x", {}).drawAtPoint({0, 0});
          UIGraphicsEndImageContext();
          for (int w = 0; w < 4; ++w)
            std::thread([] {
              for (;;) {
                UIGraphicsBeginImageContextWithOptions({120, 90}, false, 1);
                UIRectFill({{10, 10}, {50, 40}});
                auto picture = UIGraphicsGetImageFromCurrentImageContext();
                UIGraphicsEndImageContext();
                UIGraphicsBeginImageContextWithOptions({60, 45}, false, 1);
                if (picture) picture->drawInRect({0, 0, 60, 45});
                UIGraphicsEndImageContext();
              }
            }).detach();
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << "round " << round;
  }
}

// What a worker still drawing after the exit's statics have gone reaches
// outside the drawing gate: the device colour spaces (every new context and
// colour) and the named pictures. An exit handler registered before they are
// first made runs after those statics would be destroyed; there they must
// still be whole (AddressSanitizer reports the freed block otherwise).
TEST(ExitWhileDrawing, ColourSpacesAndNamedPicturesOutliveTheExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::string folder;
        std::atexit([] {
          const auto rgb = CGColorSpaceCreateDeviceRGB();
          const auto gray = CGColorSpaceCreateDeviceGray();
          const auto named = UIImage::imageNamed("dot", NSBundle::bundleWithPath(folder));
          const bool whole = CGColorSpaceGetModel(rgb) == kCGColorSpaceModelRGB &&
                             CGColorSpaceGetModel(gray) == kCGColorSpaceModelMonochrome && named &&
                             named->size().width == 2;
          std::error_code ignored;
          std::filesystem::remove_all(folder, ignored);
          std::_Exit(whole ? 0 : 3);
        });
        folder = gfxtest::outputPath("exit-bundle-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<uint8_t> px(2 * 2 * 4, 200);
        gfxtest::writeFile(folder + "/dot.png", UIImagePNGRepresentation(UIImage::imageWithCGImage(gfxtest::makeImage(2, 2, px))));
        // Made after the handler and let go, so only the statics hold them.
        (void)CGColorSpaceCreateDeviceRGB();
        (void)CGColorSpaceCreateDeviceGray();
        if (!UIImage::imageNamed("dot", NSBundle::bundleWithPath(folder))) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
