#pragma once

#include <memory>
#include <vector>

#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/StreamingContent.h"
#include "ZandrelTetherKit/StreamingService.h"

namespace ztk {

// What one service found for a search. content() and mutableContent() are one list: the
// SDK appends to it, the host reads it.
class ZTK_EXPORT SearchContentServiceResult {
 public:
  using ContentList = std::vector<std::shared_ptr<StreamingContent>>;

  // A result for the service with an empty list.
  explicit SearchContentServiceResult(std::shared_ptr<StreamingService> service = nullptr);
  ~SearchContentServiceResult();
  SearchContentServiceResult(const SearchContentServiceResult& other);
  SearchContentServiceResult& operator=(const SearchContentServiceResult& other);

  const std::shared_ptr<StreamingService>& service() const;
  void setService(std::shared_ptr<StreamingService> service);
  const ContentList& content() const;
  ContentList& mutableContent();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
