// An order saved as the process is killed leaves its image's temporary file
// in Documents; the next launch removes it and keeps every whole image.
#include "app/foundation/tests/OrderFixture.h"
#include "platform/services/tests/KilledWrite.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using OrderLeftovers = OrderTest;

std::vector<std::string> temporaryIn(const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".tmp-") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

TEST_F(OrderLeftovers, AnImageWriteKilledPartWayIsClearedAtTheNextLaunch) {
  store()->rebaseReaml();
  const auto kept = addOrder(spec("一寸"));
  writeKilledAfter(16, [&] {
    Clock::advance(1);
    store()->addOrder(KVRCameraOrder::createOrderWithProduct(spec("二寸"), blue()));
  });
  ASSERT_FALSE(temporaryIn(documents()).empty()) << "the kill left nothing behind";

  relaunch();
  store()->rebaseReaml();
  EXPECT_TRUE(temporaryIn(documents()).empty());
  EXPECT_EQ(ids(), std::vector<std::string>{kept->orderId()});
  EXPECT_EQ(imageSizeInFile(kept->imageFilePath()), "1x1");
}

}  // namespace
