#pragma once

#include <optional>
#include <string>

namespace ztk::detail {

// What a failed back-end answer's body says: its title and message. Only logged, never
// shown and never raised.
class RestException {
 public:
  std::optional<std::string> title;
  std::optional<std::string> message;

  // From a JSON object body ("Title", "Message", each kept only when it is a text) when the
  // media type is exactly "application/json"; otherwise, and for a body that is empty, not
  // JSON or not an object, no title and the whole body as the message.
  static RestException createFromContent(const std::string& mimeType, const std::string& contentBody);
};

}  // namespace ztk::detail
