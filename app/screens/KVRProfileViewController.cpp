/*
 * Shows a fixed list of rows over a gradient header and turns a tap into a push, a sheet or an
 * opened address. rows() feeds both the row count and the cells, while the tap handler knows the
 * rows by position alone. The cell's constructor builds its views once, and the data source fills
 * in icon and name each time a cell is handed out. Taps that find no navigation controller, or an
 * address that makes no URL, are still logged but open nothing.
 */
#include "app/screens/KVRProfileViewController.h"

#include "app/foundation/AppColors.h"
#include "app/screens/KVRAlbumViewController.h"
#include "app/screens/KVRAppLinks.h"
#include "app/screens/KVRRoutes.h"
#include "app/screens/KVRWebViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURL.h"
#include "platform/services/ProgressHUD.h"
#include "platform/services/UIActivityViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIView+Masonry.h"
#include "uikit/veloxa/Veloxa.h"

namespace {
const char* const kCellId = "KVRProfileTableViewCell";
}

KVRProfileTableViewCell::KVRProfileTableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
    : UITableViewCell(style, reuseIdentifier) {
  setBackgroundColor(UIColor::clearColor());
  auto content = contentView();
  content->setBackgroundColor(UIColor::clearColor());
  setSelectionStyle(UITableViewCellSelectionStyleNone);

  imgV_ = std::make_shared<UIImageView>();
  // The tint shows only on template images, which is why tableViewCellForRowAtIndexPath converts
  // each icon before setting it.
  imgV_->setTintColor(AppColors::themeColor());
  imgV_->setContentMode(UIViewContentModeScaleToFill);
  content->addSubview(imgV_);
  mas_makeConstraints(imgV_, [&](MASConstraintMaker& make) {
    make.top().equalTo(content).offset(12);
    make.leading().equalTo(content).offset(24);
    make.bottom().equalTo(content).offset(-12);
    // Top, bottom and size are all fixed, so these constraints agree only in a content view
    // exactly 48 high, the row height set in viewDidLoad.
    make.size().equalTo(CGSizeMake(24, 24));
  });

  nameL_ = std::make_shared<UILabel>();
  nameL_->setTextColor(AppColors::appDarkTextColor());
  nameL_->setFont(UIFont::systemFontOfSize(15, UIFontWeightSemibold));
  content->addSubview(nameL_);
  mas_makeConstraints(nameL_, [&](MASConstraintMaker& make) {
    make.leading().equalTo(mas_trailing(imgV_)).offset(24);
    // The arrow image covers the strip from 12 to 30 points off the trailing edge, so a long name
    // stops 60 points short of it.
    make.trailing().equalTo(content).offset(-90);
    make.centerY().equalTo(content);
  });

  moreV_ = std::make_shared<UIImageView>(UIImage::imageNamed("更多"));
  content->addSubview(moreV_);
  mas_makeConstraints(moreV_, [&](MASConstraintMaker& make) {
    make.trailing().equalTo(content).offset(-12);
    make.size().equalTo(CGSizeMake(18, 18));
    make.centerY().equalTo(content);
  });

  auto line = std::make_shared<UIView>();
  line->setBackgroundColor(AppColors::appGrayTextColor()->colorWithAlphaComponent(0.3));
  content->addSubview(line);
  mas_makeConstraints(line, [&](MASConstraintMaker& make) {
    make.bottom().equalTo(content);
    // The line starts under the name, 24 + 24 + 24 = 72 points in. It stands in for the table's
    // own separators, which viewDidLoad turns off.
    make.leading().equalTo(mas_leading(nameL_));
    make.trailing().equalTo(content).offset(-32);
    make.height().equalTo(0.5);
  });
}

// The order is a contract with the switch in tableViewDidSelectRowAtIndexPath: moving or inserting
// a record here without renumbering the cases there makes a row open the wrong target.
std::vector<std::map<std::string, std::string>> KVRProfileViewController::rows() {
  return {
      {{"name", "我的证件照"}, {"icon", "订单"}}, {{"name", "拍摄教程"}, {"icon", "教程"}},
      {{"name", "吐槽建议"}, {"icon", "吐槽"}},   {{"name", "分享App"}, {"icon", "分享"}},
      {{"name", "鼓励好评"}, {"icon", "点赞"}},   {{"name", "关于我们"}, {"icon", "关于我们"}},
  };
}

std::string KVRProfileViewController::versionText() {
  const Value& v = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleShortVersionString");
  return "Kalmorina v" + (v.isString() ? v.stringValue() : std::string("1.0.0"));
}

void KVRProfileViewController::viewDidLoad() {
  KVRBaseViewController::viewDidLoad();
  hideFakeNavBar();
  auto root = view();
  const CGFloat w = Veloxa::w(), bar = Veloxa::statusWithNavBarHeight();

  auto gradient = std::make_shared<CAGradientLayer>();
  // On a 375-point screen this is 300 points plus the bars. The theme colour stays solid down to
  // 55% of that height and has faded into the page colour by 85%, so the layer's lower edge does
  // not show.
  gradient->setFrame({0, 0, w, w * 0.8 + bar});
  gradient->setColors({AppColors::themeColor()->CGColor(), AppColors::themeColor()->CGColor(),
                       AppColors::appVCBGColor()->CGColor()});
  gradient->setLocations({0.25, 0.55, 0.85});
  gradient->setStartPoint({0.5, 0});
  gradient->setEndPoint({0.5, 1});
  // Index 0 keeps the gradient beneath the layers of the subviews added after it.
  root->layer()->insertSublayerAtIndex(gradient, 0);

  auto icon = std::make_shared<UIImageView>(UIImage::imageNamed("launchIcon"));
  root->addSubview(icon);
  mas_makeConstraints(icon, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(root);
    make.size().equalTo(CGSizeMake(128, 128));
    make.top().equalTo(root).offset(bar);
  });

  auto version = std::make_shared<UILabel>();
  version->setTextColor(AppColors::appDarkTextColor());
  version->setFont(UIFont::systemFontOfSize(17, UIFontWeightSemibold));
  version->setText(versionText());
  root->addSubview(version);
  mas_makeConstraints(version, [&](MASConstraintMaker& make) {
    make.centerX().equalTo(root);
    make.top().equalTo(mas_bottom(icon)).offset(18);
  });

  tableView_ = std::make_shared<UITableView>(CGRectZero, UITableViewStylePlain);
  // The table does not size rows by their cells: 12 + 24 + 12 around the icon.
  tableView_->setRowHeight(48);
  tableView_->setSeparatorStyle(UITableViewCellSeparatorStyleNone);
  tableView_->setBackgroundColor(UIColor::clearColor());
  tableView_->setShowsVerticalScrollIndicator(false);
  tableView_->setShowsHorizontalScrollIndicator(false);
  tableView_->registerClass<KVRProfileTableViewCell>(kCellId);
  tableView_->setDataSource(self<KVRProfileViewController>());
  tableView_->setDelegate(self<KVRProfileViewController>());
  root->addSubview(tableView_);
  mas_makeConstraints(tableView_, [&](MASConstraintMaker& make) {
    make.leading().trailing().equalTo(root);
    // The table's top follows the screen width alone, 312.5 at 375 points, and is not tied to the
    // version label. That label starts at bar + 128 + 18, so a larger icon or gap can run into the
    // first row.
    make.top().equalTo(root).offset(w / 6 * 5);
    make.bottom().equalTo(root).offset(-Veloxa::safeBottomHeight());
  });
}

NSInteger KVRProfileViewController::tableViewNumberOfRowsInSection(UITableView*, NSInteger) {
  return NSInteger(rows().size());
}

std::shared_ptr<UITableViewCell> KVRProfileViewController::tableViewCellForRowAtIndexPath(UITableView* tv,
                                                                                        NSIndexPath ip) {
  auto cell = tv->dequeueReusableCell<KVRProfileTableViewCell>(kCellId, ip);
  if (!cell) cell = std::make_shared<KVRProfileTableViewCell>(UITableViewCellStyleDefault, kCellId);
  // rows() returns by value, so the copy must be kept in a local: a reference taken straight from
  // the temporary would dangle on the next line.
  const auto all = rows();
  const auto& row = all.at(size_t(ip.row()));
  auto icon = UIImage::imageNamed(row.at("icon"));
  // A missing image sets null, so a reused cell does not keep the icon of its former row.
  cell->imgV()->setImage(icon ? icon->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate) : nullptr);
  cell->nameL()->setText(row.at("name"));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  return cell;
}

void KVRProfileViewController::tableViewDidSelectRowAtIndexPath(UITableView*, NSIndexPath ip) {
  // The first two cases log here; the other four leave it to the method they call, so a log added
  // here for those would count the tap twice.
  switch (ip.row()) {
    case 0:
      logClickEvent("图库");
      if (auto nav = navigationController()) nav->pushViewController(std::make_shared<KVRAlbumViewController>(), true);
      return;
    case 1:
      logClickEvent("拍摄教程");
      KVRRoutes::presentShootingTips(self<UIViewController>());
      return;
    case 2: return openFeedbackPage();
    case 3: return shareApp();
    case 4: return openExternalPage("点赞", KVRAppLinks::writeReviewURL());
    case 5: return openExternalPage("关于我们", KVRAppLinks::aboutURL());
    default: return;
  }
}

void KVRProfileViewController::openFeedbackPage() {
  logClickEvent("吐槽建议");
  auto web = std::make_shared<KVRWebViewController>();
  // Feedback off (no address set): the bundled page that says so; nothing is sent.
  const std::string address = KVRAppLinks::feedbackURL();
  // Address and title are set before the push, so the web screen has both by the time it is shown.
  web->setUrlStr(address.empty() ? KVRAppLinks::feedbackOffPageURL() : address);
  web->setTitle("吐槽建议");
  if (auto nav = navigationController()) nav->pushViewController(web, true);
}

void KVRProfileViewController::shareApp() {
  // The spinner has two ways down: the completion once the share sheet is up, or the direct
  // dismiss when presenting is refused. Any new early return between here and there must dismiss
  // it too.
  ProgressHUD::show();
  logClickEvent("分享App");
  std::vector<UIActivityItem> items;
  // The icon and the store link are left out when they cannot be made. The text is always added,
  // so the sheet gets one to three items.
  if (auto icon = UIImage::imageNamed("AppIcon_Grey")) items.emplace_back(icon);
  items.emplace_back(std::string("我发现了一个免费制作证件照的宝藏App【Kalmorina】"));
  if (auto store = NSURL::URLWithString(KVRAppLinks::storePageURL())) items.emplace_back(*store);
  auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
  if (!presentViewController(sheet, true, [] { ProgressHUD::dismiss(); })) ProgressHUD::dismiss();
}

void KVRProfileViewController::openExternalPage(const std::string& event, const std::string& address) {
  // Logged before the address is checked, so a tap counts even when nothing can be opened.
  logClickEvent(event);
  if (!NSURL::URLWithString(address)) return;
  UIApplication::sharedApplication()->openURL(address);
}
