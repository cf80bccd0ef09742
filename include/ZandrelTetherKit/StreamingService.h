#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZandrelTetherKit/Export.h"
#include "ZandrelTetherKit/StreamingServiceLink.h"

namespace ztk {

// A streaming service as the SDK lists it, with the user's link to it when there is one.
// The SDK finds a service the host hands back by its name.
class ZTK_EXPORT StreamingService {
 public:
  StreamingService();
  ~StreamingService();
  StreamingService(const StreamingService& other);
  StreamingService& operator=(const StreamingService& other);

  const std::optional<std::string>& id() const;
  void setId(std::optional<std::string> id);
  const std::optional<std::string>& name() const;
  void setName(std::optional<std::string> name);
  const std::optional<std::string>& smallThumbnailUrl() const;
  void setSmallThumbnailUrl(std::optional<std::string> url);
  const std::optional<std::string>& largeThumbnailUrl() const;
  void setLargeThumbnailUrl(std::optional<std::string> url);
  const std::optional<std::string>& overlayThumbnailUrl() const;
  void setOverlayThumbnailUrl(std::optional<std::string> url);
  bool isAvailable() const;
  void setIsAvailable(bool isAvailable);
  // The user's link to the service: none when the user has not linked it (or has unlinked
  // it). A link whose sign-in has to be done again is still given, with isBroken() true:
  // check it before using the service (fetchLinkedServices leaves such services out,
  // fetchBrokenServices lists them).
  const std::shared_ptr<StreamingServiceLink>& link() const;
  void setLink(std::shared_ptr<StreamingServiceLink> link);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ztk
