// The placement screen with a portrait, a square and a wide photo size, on a
// small and a tall phone: the frame has the size's shape inside the board,
// and the prepared photo (of that shape) fills it without a gap.
#include "app/screens/KVRPreEditViewController.h"
#include "app/screens/tests/CaptureFixture.h"

#include <gtest/gtest.h>

namespace {

class PlacementShapes : public CaptureTest {};

std::shared_ptr<UIImage> photoOf(CGSize size) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  UIColor::colorWithRed(0.8, 0.7, 0.6, 1)->setFill();
  UIRectFill({0, 0, size.width, size.height});
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

TEST_F(PlacementShapes, TheFrameHasTheShapeAndThePhotoFillsIt) {
  struct Phone {
    CGSize size;
    UIEdgeInsets safe;
  } phones[] = {{{320, 568}, {20, 0, 0, 0}}, {{375, 812}, {44, 0, 34, 0}}};
  struct Shape {
    const char* name;
    CGSize px;
  } shapes[] = {{"一寸", {295, 413}}, {"美国签证", {600, 600}}, {"结婚登记照", {626, 413}}};
  for (const auto& phone : phones)
    for (const auto& shape : shapes) {
      SCOPED_TRACE(std::string(shape.name) + " on " + std::to_string(int(phone.size.width)));
      useScreen(phone.size, phone.safe);
      auto s = std::make_shared<KVRPreEditViewController>();
      s->product = VantorProduct::productWithWidth(int64_t(shape.px.width), int64_t(shape.px.height));
      s->product->setName(shape.name);
      // As the preparation hands it over: the size's shape, the whole of it the crop.
      const CGSize photo = shape.px;
      s->originalImage = photoOf(photo);
      s->mattingImage = photoOf(photo);
      s->defaultCropRect = CGRectMake(0, 0, photo.width, photo.height);
      push(s);
      driver.advance(0.5);
      const CGRect board = s->editCtView->bounds(), F = s->coverView->frame(), P = s->imgCtView->frame();
      EXPECT_TRUE(CGRectContainsRect(board, F)) << "the frame leaves the board";
      EXPECT_NEAR(F.size.width / F.size.height, shape.px.width / shape.px.height, 1e-9);
      EXPECT_NEAR(CGRectGetMidX(F), CGRectGetMidX(board), 1e-9);
      EXPECT_NEAR(CGRectGetMidY(F), CGRectGetMidY(board), 1e-9);
      expectRect(P, F, "the photo on the frame");
      EXPECT_NEAR(s->currentScale, 1, 1e-9);
      const CGRect next = s->exportBtn->convertRectToView(s->exportBtn->bounds(), nullptr);
      EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, phone.size.width, Veloxa::statusWithNavBarHeight()), next));
      EXPECT_EQ(s->fakeNav()->titleLabel()->text(), shape.name);
    }
}

}  // namespace
