#pragma once

#include <memory>
#include <vector>

#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/FetchContentCategoryServiceResult.h"
#include "ZandrelTetherKit/StreamingCategory.h"
#include "ZandrelTetherKit/StreamingContent.h"
#include "ZandrelTetherKit/StreamingService.h"

namespace ztk {

// The content of one category: one service result per requested service, in request order.
class ZTK_EXPORT FetchContentCategoryResult {
 public:
  using ServiceResults = std::vector<std::shared_ptr<FetchContentCategoryServiceResult>>;
  using ServiceList = std::vector<std::shared_ptr<StreamingService>>;

  FetchContentCategoryResult(std::shared_ptr<StreamingCategory> category, const ServiceList& services);
  ~FetchContentCategoryResult();
  FetchContentCategoryResult(const FetchContentCategoryResult& other);
  FetchContentCategoryResult& operator=(const FetchContentCategoryResult& other);

  const std::shared_ptr<StreamingCategory>& category() const;
  void setCategory(std::shared_ptr<StreamingCategory> category);
  const ServiceResults& services() const;
  void setServices(ServiceResults services);

  // The first service result whose service has the same name as `service`, or null.
  std::shared_ptr<FetchContentCategoryServiceResult> getServiceResult(const StreamingService& service) const;
  // Appends the content to that result; does nothing when there is none.
  void addStreamingServiceResult(const StreamingService& service,
                                 const std::vector<std::shared_ptr<StreamingContent>>& content);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
