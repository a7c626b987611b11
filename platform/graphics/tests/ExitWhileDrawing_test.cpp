#include "platform/graphics/NSAttributedString.h"
#include "platform/graphics/UIGraphics.h"
#include "platform/graphics/UIImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

}  // namespace
