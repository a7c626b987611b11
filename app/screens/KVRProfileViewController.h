// The profile tab ("我的"): the app's icon and version over a yellow
// gradient and six rows: album, shooting tips, feedback page, share the app,
// rate it in the store, about page. Every row logs its click first.
#pragma once
#include "app/screens/KVRBaseViewController.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KVRProfileTableViewCell : public UITableViewCell {
 public:
  KVRProfileTableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);
  const std::shared_ptr<UIImageView>& imgV() const { return imgV_; }
  const std::shared_ptr<UILabel>& nameL() const { return nameL_; }
  const std::shared_ptr<UIImageView>& moreV() const { return moreV_; }

 private:
  std::shared_ptr<UIImageView> imgV_, moreV_;
  std::shared_ptr<UILabel> nameL_;
};

class KVRProfileViewController : public KVRBaseViewController,
                                 public UITableViewDataSource,
                                 public UITableViewDelegate {
 public:
  void viewDidLoad() override;
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }

  NSInteger tableViewNumberOfRowsInSection(UITableView*, NSInteger) override;
  std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView* tv, NSIndexPath ip) override;
  void tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath ip) override;

  void openFeedbackPage();
  void shareApp();
  void openExternalPage(const std::string& event, const std::string& address);

  // The rows' records ("name", "icon"), rebuilt on every call.
  static std::vector<std::map<std::string, std::string>> rows();
  // "Kalmorina v" + CFBundleShortVersionString, or v1.0.0 without one.
  static std::string versionText();

 private:
  std::shared_ptr<UITableView> tableView_;
};
