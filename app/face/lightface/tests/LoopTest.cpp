// The worker pool, the timing log and the frame loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/face/lightface/LightFace.h"
#include "app/face/lightface/LightThreadPool.h"
#include "app/face/lightface/TimeLogger.h"
#include "app/face/tests/FaceTestSupport.h"
#include "opencv2/imgcodecs.hpp"
#include "opencv2/imgproc.hpp"

namespace qvlf {
namespace {

// Drives the worker pool, the nested timing log and the face loop, and reads the loop's inner
// state where the returned faces alone would not show what was kept. The pool tests read their
// results only after the destructor has returned, since it finishes queued tasks first. The log
// tests go through capture, which sets the level variable, runs a body on a new logger and returns
// the text written. The loop tests share a photo and its ImageInfo from the fixture, but each
// builds its own LightFace, so no faces pass between them.
TEST(LightThreadPoolTest, QueuedTasksRunBeforeTheDestructorReturns) {
  std::atomic<int> ran{0};
  {
    // With one worker, the second task still waits behind the sleeping first one when the
    // destructor starts.
    LightThreadPool pool(1);
    pool.commit([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ran;
    });
    pool.commit([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 2);
}

TEST(LightThreadPoolTest, CommitOnAStoppingPoolThrows) {
  std::string error;
  std::atomic<int> queued_after{0};
  {
    auto* pool = new LightThreadPool(1);
    // The task spins until the delete below marks the pool as stopping, then commits from the
    // worker. The pool still exists at that point because its destructor waits for this task.
    pool->commit([&] {
      while (!pool->stopping()) std::this_thread::yield();
      try {
        pool->commit([&] { ++queued_after; });
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
    });
    delete pool;
  }
  EXPECT_EQ(error, "commit on stopped LightThreadPool");
  EXPECT_EQ(queued_after.load(), 0);
}

// A null env unsets the variable, which differs from an empty value. It is set before the logger
// is built, because the logger takes its level then.
std::string capture(const char* env, void (*body)(TimeLogger&)) {
  if (env)
    setenv("QVLF_CPP_MIN_VLOG_LEVEL", env, 1);
  else
    unsetenv("QVLF_CPP_MIN_VLOG_LEVEL");
  TimeLogger logger;
  FILE* f = std::tmpfile();
  logger.setStream(f);
  body(logger);
  std::rewind(f);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  unsetenv("QVLF_CPP_MIN_VLOG_LEVEL");
  return text;
}

TEST(TimeLoggerTest, NestedLinesInnermostFirst) {
  auto nested = [](TimeLogger& l) {
    l.Start();
    l.Start();
    l.Start();
    // Stop closes the latest open Start, and the arrow has one dash per open level: three here,
    // then two, then one.
    l.Stop("inner %d", 3);
    l.Stop("middle");
    l.Stop("outer");
  };
  const std::string on = capture("1", nested);
  ASSERT_EQ(std::count(on.begin(), on.end(), '\n'), 3);
  EXPECT_EQ(on.rfind("---> inner 3: ", 0), 0u) << on;
  EXPECT_NE(on.find("\n--> middle: "), std::string::npos);
  EXPECT_NE(on.find("\n-> outer: "), std::string::npos);
  EXPECT_NE(on.find(" ms\n"), std::string::npos);
  EXPECT_FALSE(capture("", nested).empty());  // an empty value counts as on
  EXPECT_TRUE(capture(nullptr, nested).empty());
  EXPECT_TRUE(capture("0", nested).empty());
}

class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!facetest::haveModels()) GTEST_SKIP() << "no face networks built in";
    bgra_ = facetest::bgraPhoto("astronaut.png");
    ASSERT_FALSE(bgra_.empty());
    // Only points into bgra_, so the Mat must live as long as info_ is used.
    info_ = {4, 0, static_cast<uint32_t>(bgra_.cols), static_cast<uint32_t>(bgra_.rows),
             static_cast<uint32_t>(bgra_.step), bgra_.data};
  }
  cv::Mat bgra_;
  ImageInfo info_;
};

TEST_F(FrameLoop, RefusalsLeaveTheLastFacesAlone) {
  LightFace face;
  EXPECT_TRUE(face.Detect(info_, 256, 0, 1).empty());  // not initialised
  ASSERT_TRUE(face.Init({0.8f, 0.4f, 60, true, false}, 1));
  ASSERT_EQ(face.Detect(info_, 256, 0, 1).size(), 1u);
  ImageInfo none = info_;
  none.order = 14;
  EXPECT_TRUE(face.Detect(none, 256, 0, 1).empty());
  EXPECT_EQ(face.inner()->previous_faces.size(), 1u);
  // A grey frame holds no face and empties the last faces.
  cv::Mat grey(bgra_.size(), bgra_.type(), cv::Scalar(128, 128, 128, 255));
  // Width, height and stride are kept from the photo, so grey must have its size and type.
  ImageInfo blank = info_;
  blank.pixel = grey.data;
  EXPECT_TRUE(face.Detect(blank, 256, 0, 1).empty());
  EXPECT_TRUE(face.inner()->previous_faces.empty());
}

TEST_F(FrameLoop, DetectionModeKeepsIdsAndFillsEveryField) {
  LightFace face;
  ASSERT_TRUE(face.Init({0.8f, 0.4f, 60, true, false}, 1));
  const auto a = face.Detect(info_, 256, 0, 1);
  const auto b = face.Detect(info_, 256, 0, 1);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].id, b[0].id);
  EXPECT_EQ(a[0].attribute_code, 0u);
  EXPECT_GT(a[0].x2 - a[0].x1, 80);
  // Forgetting makes the next photo a first one again.
  face.ForgetFaces();
  EXPECT_TRUE(face.inner()->previous_faces.empty());
  // The stabiliser's history must go too, or old points would pull on those of the next photo.
  EXPECT_TRUE(face.inner()->landmark->history.empty());
}

TEST_F(FrameLoop, WithoutLandmarksTheBoxesAreTheTrackersAndTheAnglesZero) {
  LightFace face;
  ASSERT_TRUE(face.Init({0.8f, 0.4f, 60, false, false}, 1));
  const auto faces = face.Detect(info_, 256, 0, 1);
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].yaw, 0.f);
  EXPECT_EQ(faces[0].landmarks[50].x, 0.f);
  EXPECT_GT(faces[0].x2, faces[0].x1);
}

TEST_F(FrameLoop, AttributesOnWithoutANetworkFailInit) {
  LightFace face;
  // The last flag asks for attributes; with no such network, Init fails and Detect then gives
  // nothing.
  EXPECT_FALSE(face.Init({0.8f, 0.4f, 60, true, true}, 1));
  EXPECT_TRUE(face.Detect(info_, 256, 0, 1).empty());
}

// Tracking mode: the first call has nothing to track; the worker's
// detection is merged by a later call and the face is followed from then on.
TEST_F(FrameLoop, TrackingPicksUpThePeriodicDetection) {
  LightFace face;
  ASSERT_TRUE(face.Init({0.8f, 0.4f, 60, true, false}, 1));
  // The result is left unchecked: this call only gets a detection queued on the worker.
  face.Track(info_, 256, 0, 1);
  // However long the worker takes (a loaded machine), the call after it has
  // finished merges its face.
  while (face.inner()->detection_pending.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(face.Track(info_, 256, 0, 1).size(), 1u);
  EXPECT_EQ(face.Track(info_, 256, 0, 1).size(), 1u);
  EXPECT_GE(face.inner()->frame_count, 2u);
}

// A detection still queued when the object goes away finishes first.
TEST_F(FrameLoop, DestroyedWhileADetectionIsQueued) {
  for (int i = 0; i < 3; ++i) {
    // Leaves scope right after Track, so its destructor meets a detection that may be queued or
    // running.
    LightFace face;
    ASSERT_TRUE(face.Init({0.8f, 0.4f, 60, true, false}, 1));
    face.Track(info_, 256, 0, 1);
  }
  SUCCEED();
}

}  // namespace
}  // namespace qvlf
