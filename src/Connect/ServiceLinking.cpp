// Linking a service through the sign-in and profile screens, choosing another profile of a
// linked one, and unlinking.
#include "Common/Errors.h"
#include "Common/WindowHelper.h"
#include "Connect/Facade.h"
#include "Connect/LogText.h"
#include "Connect/ResultTypeFactory.h"
#include "Model/LinkServiceLoginStatusEnum.h"
#include "Model/ProviderTelemetryActionEnum.h"
#include "Platform/Log/Log.h"
#include "Services/CDS/ChannelStateManager.h"

namespace ztk::detail {

namespace {

constexpr std::int64_t kWebViewModeOptional = 1;
constexpr std::int64_t kWebViewModeRequired = 2;
constexpr std::int64_t kModeLink = 0;
constexpr std::int64_t kModeManage = 1;
constexpr std::int64_t kModeRelink = 2;

using LoginStatus = LinkServiceLoginStatusEnum::Value;

std::string idOf(const Facade::ServicePtr& service) { return service->id().value_or(""); }

Date now() { return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()); }

void setError(const TelemetrySpanPtr& span, const ErrorPtr& error) {
  span->setStatus(kStatusError);
  if (error) span->setError(*error);
}

// The login record of a channel that has none: only its ID.
std::shared_ptr<ChannelLoginInfo> emptyLoginInfo(const Channel& channel) {
  auto info = std::make_shared<ChannelLoginInfo>();
  info->ID = channel.ID;
  return info;
}

// A callback that runs `work` the first time only; screens and services answer once, and
// this keeps a second answer from completing a road twice.
template <class Work>
auto once(Work work) {
  auto called = std::make_shared<bool>(false);
  return [work = std::move(work), called](auto... args) {
    if (*called) return;
    *called = true;
    work(std::move(args)...);
  };
}

}  // namespace

// One link call, from the consent step until the host's handler.
struct Facade::LinkCall {
  ServicePtr service;
  TicketPtr ticket;
  LinkServiceHandler completion;
  TelemetrySpanPtr span;       // "link_service"
  TelemetrySpanPtr loginSpan;  // "login.activity"
  std::shared_ptr<Channel> channel;
  bool wasBroken = false;
  // The screen the sign-in screen is presented on, kept until the sign-in screen reports.
  ViewControllerPtr presenter;
};

void Facade::linkServiceOperation(ServicePtr service, TicketPtr ticket, LinkServiceHandler completionHandler) {
  if (!ticket) ticket = CancellationTicket::none();
  if (!service) {
    ZTK_LOG_ERROR("Link service (null) error - no service");
    if (completionHandler) completionHandler(nullptr, false, Errors::createErrorInvalidArgument("service"));
    return;
  }
  ZTK_LOG_INFO("Link service {}", nameOf(service));
  auto call = std::make_shared<LinkCall>();
  call->service = service;
  call->ticket = ticket;
  call->completion = std::move(completionHandler);
  call->span = services_.telemetry.createSpan("link_service", Json{{"service.id", idOf(service)}});

  requestUserConsentOperation(call->span, ticket, once([this, call](bool accepted, ErrorPtr error) {
                                if (!error && !accepted) error = Errors::createErrorUserConsentRequired();
                                if (error) {
                                  const auto& name = nameOf(call->service);
                                  ZTK_LOG_FAILURE(error, "Link service {} error - {}", name, describe(error));
                                  if (Errors::isError(error, ErrorCodeUserConsentRequired)) {
                                    call->span->addAttribute("user.canceled", true);
                                    call->span->setStatus(kStatusOk);
                                  } else {
                                    setError(call->span, error);
                                  }
                                  ZTK_LOG_INFO("Link service {} complete", name);
                                  call->span->end();
                                  if (call->completion) call->completion(call->service, false, std::move(error));
                                  return;
                                }
                                presentSignIn(call);
                              }));
}

void Facade::presentSignIn(const std::shared_ptr<LinkCall>& call) {
  const auto channel = services_.channelManager.getChannelFromCache(call->service->name().value_or(""));
  if (!channel || !channel->IsAvailable) {
    linkFailure(call, Errors::createErrorServiceTemporarilyUnavailable());
    return;
  }
  if (channel->LoginMetadata && channel->LoginMetadata->WebViewMode != kWebViewModeOptional &&
      channel->LoginMetadata->WebViewMode != kWebViewModeRequired) {
    linkFailure(call, Errors::createErrorServiceUnsupported());
    return;
  }
  call->presenter = WindowHelper::getPresentedViewController();
  if (!call->presenter || !services_.linkScreens) {
    linkFailure(call, Errors::createErrorInvalidViewContext(WindowHelper::noScreenReason()));
    return;
  }
  call->channel = channel;
  call->wasBroken = ChannelStateManager::isBrokenChannel(*channel);
  call->loginSpan = services_.telemetry.createSpan(
      "login.activity", Json{{"service.id", idOf(call->service)}, {"login.broken", call->wasBroken}}, call->span);

  auto screen = services_.linkScreens->makeSignInScreen(
      call->loginSpan, channel, call->wasBroken, call->ticket,
      once([this, call](RemoveSnapshot removeSnapshot, std::shared_ptr<CredentialsValidation> validation, bool canceled,
                        bool closedAfterValidate, std::optional<std::string> script, std::optional<std::string> agent) {
        signInEnded(call, std::move(removeSnapshot), std::move(validation), canceled, closedAfterValidate,
                    std::move(script), std::move(agent));
      }));
  if (!screen) {
    call->presenter.reset();
    setError(call->loginSpan, Errors::createErrorInvalidViewContext());
    call->loginSpan->end();
    linkFailure(call, Errors::createErrorInvalidViewContext());
    return;
  }
  screen->setModalPresentationStyle(platform::ui::ViewController::ModalPresentationStyle::OverFullScreen);
  call->presenter->present(std::move(screen), true, nullptr);
}

void Facade::signInEnded(const std::shared_ptr<LinkCall>& call, RemoveSnapshot removeSnapshot,
                         std::shared_ptr<CredentialsValidation> validation, bool canceled, bool closedAfterValidate,
                         std::optional<std::string> localSettingsScript, std::optional<std::string> userAgent) {
  const bool answered = validation != nullptr;
  if (!validation) validation = std::make_shared<CredentialsValidation>();
  const auto& name = nameOf(call->service);
  const auto& channel = call->channel;
  const std::string channelID = channel->ID.value_or("");
  ZTK_LOG_INFO("Link service {} login result {}", name, boolText(validation->Success));
  call->loginSpan->addAttribute("user.canceled", canceled);

  if (!validation->Success) {
    if (removeSnapshot) removeSnapshot();
    call->presenter.reset();
    call->loginSpan->setStatus(canceled ? kStatusOk : kStatusError);
    call->loginSpan->end();
    const bool backedOut = !answered && canceled && !closedAfterValidate;
    postLoginEvent(channelID, static_cast<std::int64_t>(backedOut ? LoginStatus::Canceled : LoginStatus::Errored),
                   std::nullopt);
    // A cancelled ticket closes the screen without a result and without the user's cancel:
    // the host learns that its own cancellation ended the call.
    if (!canceled && call->ticket->isCancellationRequested()) {
      linkFailure(call, Errors::createErrorOperationCanceled());
      return;
    }
    linkEnding(call, false, canceled, validation->Message, nullptr);
    return;
  }

  auto record = std::make_shared<ChannelLoginInfo>();
  record->ID = channel->ID;
  record->Username = validation->Username;
  record->Password = std::string();
  record->CachedState = validation->CachedState;
  record->CachedStateVersion = validation->CachedStateVersion;
  record->LoginPerformedAt = now();
  record->ValidationSuccessful = true;
  record->RequiresValidation = false;
  record->IsValid = true;
  if (const auto& previous = channel->LoginInfo) {
    record->PreferredProfile = previous->PreferredProfile ? previous->PreferredProfile->copy() : nullptr;
    record->ProfileID = previous->ProfileID;
    record->PIN = previous->PIN;
  }
  ZTK_LOG_INFO("Link service {} has profiles {}", name, boolText(channel->HasProfiles));

  if (channel->HasProfiles) {
    auto presenter = std::move(call->presenter);
    manageLinkedService(
        std::move(presenter), std::move(removeSnapshot), call->loginSpan, call->service, channel, record,
        call->wasBroken ? kModeRelink : kModeLink, std::move(localSettingsScript), std::move(userAgent), call->ticket,
        once([this, call, canceled, channelID](ServicePtr, ErrorPtr error, bool profilesBackPressed) {
          call->loginSpan->setStatus(error ? kStatusError : kStatusOk);
          call->loginSpan->end();
          postLoginEvent(channelID, static_cast<std::int64_t>(error ? LoginStatus::Errored : LoginStatus::Success),
                         std::map<std::string, std::any>{{"login_back_pressed", canceled},
                                                         {"profiles_back_pressed", profilesBackPressed}});
          if (error) {
            linkFailure(call, std::move(error));
            return;
          }
          syncLinkedServicesUp(call->span, call->ticket, [this, call](ErrorPtr pushError) {
            linkEnding(call, true, false, std::nullopt, std::move(pushError));
          });
        }));
    return;
  }

  record->PreferredProfile = nullptr;
  record->ProfileID = std::nullopt;
  record->PIN = std::nullopt;
  channel->LoginInfo = record;
  services_.userStore.setChannelLoginInfo(channelID, channel->Name.value_or(""), true, record, true);
  call->loginSpan->setStatus(kStatusOk);
  call->loginSpan->end();
  postLoginEvent(channelID, static_cast<std::int64_t>(LoginStatus::Success),
                 std::map<std::string, std::any>{{"login_back_pressed", canceled}});
  call->presenter.reset();
  // The snapshot stays over the window until the push has answered.
  syncLinkedServicesUp(call->span, call->ticket, [this, call, removeSnapshot](ErrorPtr pushError) {
    call->service->setLink(StreamingServiceLinkFactory::createFromChannel(*call->channel));
    if (removeSnapshot) removeSnapshot();
    linkEnding(call, true, false, std::nullopt, std::move(pushError));
  });
}

void Facade::linkEnding(const std::shared_ptr<LinkCall>& call, bool successful, bool canceled,
                        std::optional<std::string> serviceMessage, ErrorPtr pushError) {
  const auto& name = nameOf(call->service);
  call->span->addAttribute("user.canceled", canceled);
  ErrorPtr error;
  if (canceled) {
    ZTK_LOG_INFO("Link service {} canceled", name);
    call->span->setStatus(kStatusOk);
  } else if (successful) {
    call->span->setStatus(kStatusOk);
  } else {
    error = Errors::createErrorServiceLinkingFailed(std::move(serviceMessage));
    ZTK_LOG_FAILURE(error, "Link service {} error - {}", name, describe(error));
    setError(call->span, error);
  }
  if (!canceled && pushError) ZTK_LOG_FAILURE(pushError, "Link service {} sync error - {}", name, describe(pushError));
  ZTK_LOG_INFO("Link service {} complete", name);
  call->span->end();
  if (call->completion) call->completion(call->service, successful, std::move(error));
}

void Facade::linkFailure(const std::shared_ptr<LinkCall>& call, ErrorPtr error) {
  const auto& name = nameOf(call->service);
  ZTK_LOG_FAILURE(error, "Link service {} error - {}", name, describe(error));
  setError(call->span, error);
  ZTK_LOG_INFO("Link service {} complete", name);
  call->span->end();
  if (call->completion) call->completion(call->service, false, std::move(error));
}

void Facade::postLoginEvent(const std::string& channelID, std::int64_t status,
                            std::optional<std::map<std::string, std::any>> attributes) {
  auto event = std::make_shared<ProviderTelemetryEvent>();
  event->StreamingServiceID = channelID;
  event->Action = static_cast<std::int64_t>(ProviderTelemetryActionEnum::Value::LinkServiceLogin);
  event->Status = status;
  event->Timestamp = now();
  event->Attributes = std::move(attributes);
  services_.restClient.apiPostProviderTelemetryEvent(event, nullptr, [](ErrorPtr error) {
    if (error) ZTK_LOG_WARN("failed recording telemetry - {}", describe(error));
  });
}

void Facade::manageLinkedService(ViewControllerPtr viewController, RemoveSnapshot removeSnapshot,
                                 const TelemetrySpanPtr& parentSpan, ServicePtr service,
                                 const std::shared_ptr<Channel>& channel, std::shared_ptr<ChannelLoginInfo> loginInfo,
                                 std::int64_t mode, std::optional<std::string> localSettingsScript,
                                 std::optional<std::string> userAgent, TicketPtr ticket,
                                 ProfileStepHandler completionHandler) {
  const auto name = nameOf(service);
  ZTK_LOG_INFO("Manage linked service {}", name);
  if (!viewController) viewController = WindowHelper::getPresentedViewController();
  ViewControllerPtr screen;
  if (viewController && services_.linkScreens) {
    auto onResult = [this, service, channel, mode, name, completionHandler](bool completed, bool hasCredentials,
                                                                            std::shared_ptr<ChannelLoginInfo> info,
                                                                            ErrorPtr error, bool backPressed) {
      if (error) ZTK_LOG_FAILURE(error, "Manage linked service {} error - {}", name, describe(error));
      if (info && !hasCredentials) info = emptyLoginInfo(*channel);
      // The channel's login info and the user store change together or not at all: a screen
      // that hands back no login info leaves both as they were.
      if (info) {
        channel->LoginInfo = info;
        services_.userStore.setChannelLoginInfo(channel->ID.value_or(""), channel->Name.value_or(""), hasCredentials,
                                                info, completed && hasCredentials && mode != kModeManage);
      }
      const bool valid = channel->LoginInfo && channel->LoginInfo->IsValid;
      if (const auto& link = service->link()) {
        if (valid) {
          StreamingServiceLinkFactory::updateFromChannel(*link, *channel);
        } else {
          service->setLink(nullptr);
        }
      } else {
        service->setLink(StreamingServiceLinkFactory::createFromChannel(*channel));
      }
      ZTK_LOG_INFO("Manage linked service {} complete", name);
      if (completionHandler) completionHandler(service, std::move(error), backPressed);
    };
    LinkScreens::ProfilesArguments arguments{parentSpan,
                                             channel->ID.value_or(""),
                                             channel->Name.value_or(""),
                                             channel->CDSUrl.value_or(""),
                                             std::move(loginInfo),
                                             mode,
                                             channel->TelemetryLogLevel,
                                             channel->LocalSettingsFlags,
                                             std::move(localSettingsScript),
                                             std::move(userAgent),
                                             std::move(ticket)};
    screen = services_.linkScreens->makeProfilesScreen(std::move(arguments), once(std::move(onResult)));
  }
  if (!screen) {
    if (removeSnapshot) removeSnapshot();
    auto error = Errors::createErrorInvalidViewContext(WindowHelper::noScreenReason());
    ZTK_LOG_FAILURE(error, "Manage linked service {} error - {}", name, describe(error));
    if (completionHandler) completionHandler(service, std::move(error), false);
    return;
  }
  screen->setModalPresentationStyle(platform::ui::ViewController::ModalPresentationStyle::OverFullScreen);
  WindowHelper::presentViewController(screen, viewController, std::move(removeSnapshot), false, nullptr);
}

void Facade::manageLinkedServiceOperation(ServicePtr service, TicketPtr ticket, ServiceHandler completionHandler) {
  if (!ticket) ticket = CancellationTicket::none();
  if (!service) {
    ZTK_LOG_ERROR("Managed linked service (null) error - no service");
    if (completionHandler) completionHandler(nullptr, Errors::createErrorInvalidArgument("service"));
    return;
  }
  const auto name = nameOf(service);
  ZTK_LOG_INFO("Managed linked service {}", name);
  auto span = services_.telemetry.createSpan("manage_linked_service", Json{{"service.id", idOf(service)}});

  auto finish = [span, service, name, completionHandler](ErrorPtr error) {
    if (error) {
      ZTK_LOG_FAILURE(error, "Manage linked service {} error - {}", name, describe(error));
      setError(span, error);
    } else {
      span->setStatus(kStatusOk);
    }
    ZTK_LOG_INFO("Managed linked service {} complete", name);
    span->end();
    if (completionHandler) completionHandler(service, std::move(error));
  };

  requestUserConsentOperation(
      span, ticket, once([this, span, service, name, ticket, finish, completionHandler](bool accepted, ErrorPtr error) {
        if (!error && !accepted) error = Errors::createErrorUserConsentRequired();
        if (error) {
          ZTK_LOG_FAILURE(error, "Manage linked service {} error - {}", name, describe(error));
          if (Errors::isError(error, ErrorCodeUserConsentRequired)) {
            span->addAttribute("user.canceled", true);
            span->setStatus(kStatusOk);
          } else {
            setError(span, error);
          }
          ZTK_LOG_INFO("Managed linked service {} complete", name);
          span->end();
          if (completionHandler) completionHandler(service, std::move(error));
          return;
        }
        const auto channel = services_.channelManager.getChannelFromCache(service->name().value_or(""));
        if (!channel || !channel->IsAvailable) {
          finish(Errors::createErrorServiceTemporarilyUnavailable());
          return;
        }
        // An unlinked service keeps a login record with only its ID: a service is linked
        // while its login info is valid, as its link says.
        if (!channel->LoginInfo || !channel->LoginInfo->IsValid) {
          finish(Errors::createErrorServiceLoginFailed());
          return;
        }
        if (!channel->HasProfiles) {
          finish(nullptr);
          return;
        }
        auto profilesSpan = services_.telemetry.createSpan(
            "profiles.activity", Json{{"service.id", idOf(service)}, {"profiles.mode", kModeManage}}, span);
        manageLinkedService(
            nullptr, nullptr, profilesSpan, service, channel, channel->LoginInfo->copy(), kModeManage, std::nullopt,
            std::nullopt, ticket,
            once([this, span, profilesSpan, service, name, ticket, completionHandler](ServicePtr, ErrorPtr error,
                                                                                      bool) {
              profilesSpan->setStatus(error ? kStatusError : kStatusOk);
              profilesSpan->end();
              if (error) {
                ZTK_LOG_FAILURE(error, "Managed linked service {} error - {}", name, describe(error));
                setError(span, error);
              } else {
                span->setStatus(kStatusOk);
              }
              syncLinkedServicesUp(span, ticket, [span, service, name, error, completionHandler](ErrorPtr pushError) {
                if (pushError)
                  ZTK_LOG_FAILURE(pushError, "Managed linked service {} sync error - {}", name, describe(pushError));
                ZTK_LOG_INFO("Managed linked service {} complete", name);
                span->end();
                if (completionHandler) completionHandler(service, error);
              });
            }));
      }));
}

void Facade::unlinkServiceOperation(ServicePtr service, TicketPtr ticket, ServiceHandler completionHandler) {
  if (!ticket) ticket = CancellationTicket::none();
  if (!service) {
    ZTK_LOG_ERROR("Unlink service (null) error - no service");
    if (completionHandler) completionHandler(nullptr, Errors::createErrorInvalidArgument("service"));
    return;
  }
  const auto name = nameOf(service);
  ZTK_LOG_INFO("Unlink service {}", name);
  auto span = services_.telemetry.createSpan("unlink_service", Json{{"service.id", idOf(service)}});
  const auto channel = services_.channelManager.getChannelFromCache(service->name().value_or(""));
  if (!channel) {
    auto error = Errors::createErrorServiceTemporarilyUnavailable();
    ZTK_LOG_FAILURE(error, "Unlink service {} error - {}", name, describe(error));
    setError(span, error);
    span->end();
    if (completionHandler) completionHandler(service, std::move(error));
    return;
  }
  const std::string channelID = channel->ID.value_or("");
  auto record = emptyLoginInfo(*channel);
  channel->LoginInfo = record;
  service->setLink(nullptr);
  services_.userStore.setChannelLoginInfo(channelID, channel->Name.value_or(""), false, record, false);
  services_.userStore.setChannelWebViewInputFieldsInfo(channelID, nullptr);
  syncLinkedServicesUp(span, std::move(ticket), [span, service, name, completionHandler](ErrorPtr pushError) {
    if (pushError) ZTK_LOG_FAILURE(pushError, "Unlink service {} error - {}", name, describe(pushError));
    ZTK_LOG_INFO("Unlink service {} complete", name);
    span->setStatus(kStatusOk);
    span->end();
    if (completionHandler) completionHandler(service, nullptr);
  });
}

}  // namespace ztk::detail
