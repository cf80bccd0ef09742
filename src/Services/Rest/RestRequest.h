#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Net/UrlSession.h"
#include "Services/Rest/UserTokens.h"

namespace ztk::detail {

// The statuses after which a request is sent once more, at once: time-out, too early, too
// many requests and the server errors other than 501. Shared by both HTTP clients.
inline bool isRetriedStatusCode(std::int64_t status) {
  switch (status) {
    case 408:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

// One call of the REST transport: the URL request and what its attempts have learnt. The
// same object serves every attempt of the call (retries and re-sends after a renewal).
// Attempts follow one another, never overlap, so the fields need no lock.
class RestRequest {
 public:
  explicit RestRequest(platform::Url url) : request(std::move(url)) {}

  platform::UrlRequest request;
  // Retries already made.
  std::uint64_t retryCount = 0;
  // The HTTP status of the latest answer.
  std::int64_t lastStatusCode = 0;
  // The tokens whose access token the request carries; none when it carries none.
  UserTokensPtr userTokens;
  // Whether the request carries the SDK's headers (an https URL of a controlled host).
  bool sendsCredentials = false;

  // Once, right away, after a time-out, too-early, too-many-requests or server answer
  // other than 501.
  bool shouldRetry() const;
};

using RestRequestPtr = std::shared_ptr<RestRequest>;

// One request waiting for the token renewal: called with the renewed tokens, or none.
struct RestRequestContinuer {
  std::function<void(UserTokensPtr tokens)> continuation;
};

}  // namespace ztk::detail
