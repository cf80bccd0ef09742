#pragma once

#include <cstdint>
#include <memory>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// The details of a content item beyond what a listing gives.
class ZTK_EXPORT StreamingContentDetails {
 public:
  StreamingContentDetails();
  ~StreamingContentDetails();
  StreamingContentDetails(const StreamingContentDetails& other);
  StreamingContentDetails& operator=(const StreamingContentDetails& other);

  // In seconds.
  std::int64_t estimatedDuration() const;
  void setEstimatedDuration(std::int64_t duration);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
