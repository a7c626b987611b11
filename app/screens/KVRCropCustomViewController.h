// The custom pixel size sheet of the crop tool: a width and a height in
// pixels, both checked (width first) before they go back to the tool.
#pragma once

#include "app/screens/KVRBaseViewController.h"
#include "platform/services/BottomSheet.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KVRCropCustomViewController : public KVRBaseViewController,
                                    public UITextFieldDelegate,
                                    public BottomSheetContent {
 public:
  std::shared_ptr<UITextField> widthPXText;
  std::shared_ptr<UITextField> heightPXText;
  std::shared_ptr<UIButton> confirmBtn;
  std::function<void(int64_t width, int64_t height)> handle;
  std::optional<int64_t> width;
  std::optional<int64_t> height;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void setupUI();
  void confirm();
  void confirmBtnActionWithSender(UIButton*) { confirm(); }
  void textFieldDidEndEditing(UITextField* field) override;
  CGFloat bottomSheetHeight() const override { return 420; }
  // The sheet's presenter settings: 420 pt, a tap outside dismisses.
  static BottomSheetOptions sheetOptions();
};
