#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Export.h"

namespace ztk {

// A content category, known by its name. Two categories are equal when they are the same
// object or when both have a name and the names are equal; the hash is the name's.
class ZTK_EXPORT StreamingCategory {
 public:
  StreamingCategory();
  ~StreamingCategory();
  StreamingCategory(const StreamingCategory& other);
  StreamingCategory& operator=(const StreamingCategory& other);

  static std::shared_ptr<StreamingCategory> createFromName(std::optional<std::string> name);

  const std::optional<std::string>& name() const;
  void setName(std::optional<std::string> name);

  bool isEqual(const StreamingCategory& other) const;
  bool operator==(const StreamingCategory& other) const { return isEqual(other); }
  std::size_t hash() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
