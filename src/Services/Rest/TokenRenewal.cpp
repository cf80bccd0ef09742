// The token renewal of the REST transport: one renewal for every request that a controlled
// host refuses with 401, first through the SDK's refresh call, then through the host.

#include <atomic>
#include <exception>
#include <span>

#include "Common/JsonConvert.h"
#include "Model/RecordFields.h"
#include "Platform/Dispatch/Guard.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Timer.h"
#include "Platform/Log/Log.h"
#include "Services/Rest/RestService.h"
#include "ZandrelTetherKit/Exception.h"

namespace ztk::detail {

namespace {

using platform::MainQueue;

void post(RestService::TokensCompletion completion, UserTokensPtr tokens) {
  MainQueue::shared().post([completion = std::move(completion), tokens = std::move(tokens)] {
    if (completion) completion(tokens);
  });
}

class ArgumentNilException : public Exception {
 public:
  explicit ArgumentNilException(std::string reason) : Exception("ArgumentNilException", std::move(reason)) {}
};

// The reason of the exception being handled: what() of a std::exception, else its type.
std::string currentReason() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return platform::describeCurrentException();
  }
}

// The one answer of a host renewal. It comes from the host's completion handler, from the
// time-out, or from the last copy of the handler being released unanswered, whichever is
// first; later ones do nothing. Any thread.
struct HostAnswer {
  RestService::TokensCompletion completion;
  std::atomic<bool> answered{false};
  std::weak_ptr<platform::Timer> timeout;

  // `why` names a failure to log; none for an answer the host gave.
  void give(UserTokensPtr tokens, const char* why) noexcept {
    if (answered.exchange(true)) return;
    if (auto timer = timeout.lock()) timer->invalidate();
    if (why) platform::runGuarded("renewTokensBackend", [&] { ZTK_LOG_ERROR("renewTokensBackend - {}", why); });
    platform::runGuarded("the end of a token renewal", [&] {
      if (completion) completion(std::move(tokens));
    });
  }
};

// Owned by the copies of the completion handler handed to the host alone: once the last
// copy is gone the host can no longer answer, and the renewal ends without tokens.
class DroppedAnswerWatch {
 public:
  explicit DroppedAnswerWatch(std::shared_ptr<HostAnswer> answer) : answer_(std::move(answer)) {}
  DroppedAnswerWatch(const DroppedAnswerWatch&) = delete;
  DroppedAnswerWatch& operator=(const DroppedAnswerWatch&) = delete;
  ~DroppedAnswerWatch() { answer_->give(nullptr, "TokenDelegate released its completion handler unanswered"); }

 private:
  std::shared_ptr<HostAnswer> answer_;
};

// {"data": {"AccessToken": text, "RefreshToken": text}}, both non-empty, else none.
UserTokensPtr tokensFromRefreshAnswer(const std::optional<platform::Bytes>& body) {
  if (!body) return nullptr;
  auto json =
      JsonConvert::deserializeFromData(std::span(reinterpret_cast<const std::uint8_t*>(body->data()), body->size()));
  if (!json || !json->is_object()) return nullptr;
  const Json* data = record::find(*json, "data");
  if (!data || !data->is_object()) return nullptr;
  auto access = record::text(*data, "AccessToken");
  auto refresh = record::text(*data, "RefreshToken");
  if (!access || access->empty() || !refresh || refresh->empty()) return nullptr;
  return std::make_shared<UserTokens>(std::move(access), std::move(refresh));
}

}  // namespace

std::chrono::milliseconds RestService::tokenRenewalTimeout() const {
  return std::chrono::milliseconds(tokenRenewalTimeoutMs_.load());
}

void RestService::setTokenRenewalTimeout(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) timeout = kTokenRenewalTimeout;
  tokenRenewalTimeoutMs_.store(timeout.count());
}

void RestService::renewTokensLimited(const UserTokensPtr& failedTokens, TokensCompletion continuation) {
  std::size_t waiting = 0;
  {
    std::lock_guard lock(renewalMutex_);
    if (lastRenewedUserTokens_ == failedTokens) {
      // These tokens were already replaced (or the request had none while the settings
      // have some): send again at once with the current ones.
      auto current = settings_.userTokens();
      if (current != failedTokens) {
        post(std::move(continuation), std::move(current));
        return;
      }
    }
    pendingRenewal_.push_back(RestRequestContinuer{std::move(continuation)});
    waiting = pendingRenewal_.size();
  }
  if (waiting != 1) return;
  renewTokens(failedTokens, [this, failedTokens](UserTokensPtr newTokens) { finishRenewal(failedTokens, newTokens); });
}

void RestService::finishRenewal(const UserTokensPtr& failedTokens, const UserTokensPtr& newTokens) {
  std::lock_guard lock(renewalMutex_);
  UserTokensPtr resumeWith = newTokens;
  if (newTokens) {
    lastRenewedUserTokens_ = failedTokens;
    auto current = settings_.userTokens();
    if (current == failedTokens || !current) {
      settings_.setUserTokens(newTokens);
    } else {
      // The host set tokens of its own while the renewal ran; they are newer than what the
      // renewal obtained for the tokens it started from, so they stay and are used.
      resumeWith = current;
    }
  }
  for (auto& waiter : pendingRenewal_) {
    if (waiter.continuation) post(std::move(waiter.continuation), resumeWith);
  }
  pendingRenewal_.clear();
}

void RestService::renewTokens(const UserTokensPtr& oldTokens, TokensCompletion completion) {
  renewTokensFrontend(oldTokens, [this, oldTokens, completion](UserTokensPtr fromRefresh) {
    MainQueue::shared().post([this, oldTokens, completion, fromRefresh] {
      auto finish = [this, completion](UserTokensPtr tokens) {
        if (tokens) {
          if (auto delegate = settings_.tokenDelegate()) {
            // What the host does with the news cannot stop the requests that wait for it.
            platform::runGuarded("TokenDelegate::renewedTokens",
                                 [&] { delegate->renewedTokens(tokens->AccessToken(), tokens->RefreshToken()); });
          }
        }
        if (completion) completion(tokens);
      };
      if (fromRefresh) {
        finish(fromRefresh);
      } else {
        renewTokensBackend(oldTokens, finish);
      }
    });
  });
}

void RestService::renewTokensFrontend(const UserTokensPtr& oldTokens, TokensCompletion completion) {
  RestRequestPtr request;
  try {
    auto refreshToken = oldTokens ? oldTokens->RefreshToken() : std::nullopt;
    if (!refreshToken || refreshToken->empty()) throw ArgumentNilException("RefreshToken is nil");
    request = createRequestWithUrl(settings_.wsaRestUrl() + "auth/refresh-token", false);
    // The refresh token goes to the account back-end over TLS, nowhere else.
    if (!request || !request->sendsCredentials)
      throw ArgumentNilException("the account URL is not a controlled https URL");
    request->request.method = "POST";
    request->lastStatusCode = 401;  // a 401 to the refresh itself is not renewed in turn
    request->request.headers["Authorization"] = "Bearer " + *refreshToken;
  } catch (...) {
    ZTK_LOG_ERROR("renewTokensFrontend - {}", currentReason());
    if (completion) completion(nullptr);
    return;
  }
  startRequest(request, CancellationTicket::none(),
               [completion](std::optional<Bytes> data, platform::HttpUrlResponsePtr, ErrorPtr error) {
                 if (completion) completion(error ? nullptr : tokensFromRefreshAnswer(data));
               });
}

void RestService::renewTokensBackend(const UserTokensPtr& oldTokens, TokensCompletion completion) {
  auto answer = std::make_shared<HostAnswer>();
  answer->completion = std::move(completion);
  auto delegate = settings_.tokenDelegate();
  if (!delegate) {
    ZTK_LOG_ERROR("renewTokensBackend - {}", "TokenDelegate is nil");
    answer->give(nullptr, nullptr);
    return;
  }
  // A host that never answers would hold every refused request, and the queue behind
  // them, for good: after the time-out the renewal ends without tokens.
  answer->timeout = platform::Timer::scheduleOnce(tokenRenewalTimeout(), [answer](platform::Timer&) {
    answer->give(nullptr, "TokenDelegate did not answer in time");
  });
  // Held here until the call has returned, so that a handler released while the host
  // throws counts as the throw, not as a handler dropped unanswered.
  auto watch = std::make_shared<DroppedAnswerWatch>(answer);
  TokenDelegate::RenewCompletion handler = [answer, watch](std::optional<std::string> access,
                                                           std::optional<std::string> refresh) {
    UserTokensPtr tokens;
    if (access && !access->empty()) tokens = std::make_shared<UserTokens>(std::move(access), std::move(refresh));
    answer->give(std::move(tokens), nullptr);
  };
  try {
    delegate->renewTokens(oldTokens ? oldTokens->AccessToken() : std::nullopt,
                          oldTokens ? oldTokens->RefreshToken() : std::nullopt, std::move(handler));
  } catch (...) {
    // Whatever the host throws, of any type, counts as no tokens, unless it answered first.
    if (!answer->answered.load()) ZTK_LOG_ERROR("renewTokensBackend - {}", currentReason());
    answer->give(nullptr, nullptr);
  }
  watch.reset();
}

}  // namespace ztk::detail
