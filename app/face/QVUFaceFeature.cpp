#include "app/face/QVUFaceFeature.h"

const std::shared_ptr<std::vector<double>>& QVUFaceFeature::allOrgPointNumbers() {
  if (!allOrgPointNumbers_) {
    auto numbers = std::make_shared<std::vector<double>>();
    if (allOrgPoints_)
      for (const CGPoint& p : *allOrgPoints_) {
        numbers->push_back(p.x);
        numbers->push_back(p.y);
      }
    allOrgPointNumbers_ = numbers;
  }
  return allOrgPointNumbers_;
}

QVUPointList QVUFaceFeature::points() const {
  QVUPointList all;
  if (allOrgPoints_) all.insert(all.end(), allOrgPoints_->begin(), allOrgPoints_->end());
  if (allSmoothPoints_) all.insert(all.end(), allSmoothPoints_->begin(), allSmoothPoints_->end());
  return all;
}
