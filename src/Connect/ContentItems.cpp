// One content item further: a folder's children, an item's details; and images.
#include "Common/Errors.h"
#include "Connect/Facade.h"
#include "Connect/ResultTypeFactory.h"
#include "Platform/Log/Log.h"

namespace ztk::detail {

namespace {

// "step | step | item": the item's path and name. A search folder's name holds the user's
// search phrase, which stays on the device: it is written as "Search results".
std::string browsePath(const StreamingContent& content) {
  auto step = [](const std::string& name) {
    ContentItem item;
    item.Name = name;
    return ChannelManagerService::getSearchTermsFromContentItem(item) != name ? std::string("Search results") : name;
  };
  std::string out;
  for (const auto& name : content.path()) out += (out.empty() ? "" : " | ") + step(name);
  return out + " | " + step(content.name().value_or(""));
}

}  // namespace

void Facade::fetchContentChildrenOperation(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                           Connect::ContentChildrenHandler completionHandler) {
  ZTK_LOG_INFO("Fetch content children");
  auto span = services_.telemetry.createSpan("fetch_content_children");
  if (!ticket) ticket = CancellationTicket::none();
  if (!content) {
    ZTK_LOG_INFO("Fetch content children complete");
    span->setStatus(kStatusOk);
    span->end();
    if (completionHandler) completionHandler(nullptr, {}, nullptr);
    return;
  }
  auto channel =
      content->path().empty() ? nullptr : availableChannel(std::optional<std::string>(content->path().front()));
  if (!channel) {
    auto error = Errors::createErrorServiceTemporarilyUnavailable();
    ZTK_LOG_FAILURE(error, "Fetch content children error - {}", describe(error));
    span->setStatus(kStatusError);
    span->setError(*error);
    span->end();
    if (completionHandler) completionHandler(content, {}, error);
    return;
  }
  span->addAttribute("service.id", channel->ID.value_or(""));
  span->addAttribute("service.content.browse_path", browsePath(*content));

  auto close = [this, span, ticket, content, completionHandler](Connect::ContentList children, ErrorPtr error) {
    syncLinkedServicesUp(span, ticket, [span, content, completionHandler, children, error](ErrorPtr pushError) {
      if (pushError) ZTK_LOG_FAILURE(pushError, "Fetch content children sync error - {}", describe(pushError));
      ZTK_LOG_INFO("Fetch content children complete");
      span->end();
      if (completionHandler) completionHandler(content, children, error);
    });
  };
  services_.channelManager.browseAndHandleExceptions(
      channel, content->path(), content->name().value_or(""), ticket,
      [this, channel, ticket, span, close](ChannelManagerService::ItemPtr item, ErrorPtr error) {
        if (!item && !error) error = Errors::createErrorServiceContentNotFound();
        if (error) {
          ZTK_LOG_FAILURE(error, "Fetch content children error - {}", describe(error));
          span->setStatus(kStatusError);
          span->setError(*error);
          close({}, std::move(error));
          return;
        }
        services_.channelManager.getFolderContentAndHandleExceptions(
            channel, item, ticket, [channel, span, close](std::optional<ItemList> items, ErrorPtr error) {
              if (error) {
                ZTK_LOG_FAILURE(error, "Fetch content children error - {}", describe(error));
                span->setStatus(kStatusError);
                span->setError(*error);
              } else {
                span->setStatus(items ? kStatusOk : kStatusError);
              }
              const std::size_t count = items ? items->size() : 0;
              ZTK_LOG_INFO("Fetched {} content children", count);
              if (!error) span->addAttribute("service.content.children.count", static_cast<std::int64_t>(count));
              Connect::ContentList children;
              for (const auto& child : items.value_or(ItemList{})) {
                if (!child) continue;
                ZTK_LOG_DEBUG("Content {}", child->Title.value_or("(null)"));
                children.push_back(StreamingContentFactory::createFromContentItem(*channel, *child));
              }
              close(std::move(children), std::move(error));
            });
      });
}

void Facade::fetchContentDetailsOperation(std::shared_ptr<StreamingContent> content, TicketPtr ticket,
                                          Connect::ContentDetailsHandler completionHandler) {
  ZTK_LOG_INFO("Fetch content details");
  auto span = services_.telemetry.createSpan("fetch_content_details");
  if (!ticket) ticket = CancellationTicket::none();
  if (!content) {
    ZTK_LOG_INFO("Fetch content details complete");
    span->setStatus(kStatusOk);
    span->end();
    if (completionHandler) completionHandler(nullptr, nullptr, nullptr);
    return;
  }
  auto channel =
      content->path().empty() ? nullptr : availableChannel(std::optional<std::string>(content->path().front()));
  if (!channel) {
    auto error = Errors::createErrorServiceTemporarilyUnavailable();
    ZTK_LOG_FAILURE(error, "Fetch content details error - {}", describe(error));
    span->setStatus(kStatusError);
    span->setError(*error);
    span->end();
    if (completionHandler) completionHandler(content, nullptr, error);
    return;
  }
  span->addAttribute("service.id", channel->ID.value_or(""));
  span->addAttribute("service.content.browse_path", browsePath(*content));

  auto close = [this, span, ticket, content, completionHandler](std::shared_ptr<StreamingContentDetails> details,
                                                                ErrorPtr error) {
    if (error) {
      span->setStatus(kStatusError);
      span->setError(*error);
    } else {
      span->setStatus(details ? kStatusOk : kStatusError);
    }
    syncLinkedServicesUp(span, ticket, [span, content, completionHandler, details, error](ErrorPtr pushError) {
      if (pushError) ZTK_LOG_FAILURE(pushError, "Fetch content details sync error - {}", describe(pushError));
      ZTK_LOG_INFO("Fetch content details complete");
      span->end();
      if (completionHandler) completionHandler(content, details, error);
    });
  };
  services_.channelManager.browseAndHandleExceptions(
      channel, content->path(), content->name().value_or(""), ticket,
      [this, channel, ticket, close](ChannelManagerService::ItemPtr item, ErrorPtr error) {
        if (!item && !error) error = Errors::createErrorServiceContentNotFound();
        if (error) {
          ZTK_LOG_FAILURE(error, "Fetch content details error - {}", describe(error));
          close(nullptr, std::move(error));
          return;
        }
        services_.channelManager.getDetailsAndHandleExceptions(
            channel, item, ticket, [close](ChannelManagerService::ItemPtr details, ErrorPtr error) {
              if (error) ZTK_LOG_FAILURE(error, "Fetch content details error - {}", describe(error));
              close(details ? StreamingContentDetailsFactory::createFromContentItem(*details) : nullptr,
                    std::move(error));
            });
      });
}

void Facade::fetchImageOperation(std::string imageUrl, TicketPtr ticket, Connect::ImageHandler completionHandler) {
  // Image addresses name the user's content: they are not logged.
  ZTK_LOG_INFO("Fetch image");
  if (!ticket) ticket = CancellationTicket::none();
  services_.restService.getRecvData(imageUrl, std::move(ticket),
                                    [completionHandler](std::optional<RestService::Bytes> data, ErrorPtr error) {
                                      if (error) {
                                        ZTK_LOG_FAILURE(error, "Fetch image error - {}", describe(error));
                                        if (Errors::isInternalError(error, InternalErrorCodeSessionExpired))
                                          error = Errors::createErrorUnknown();
                                      }
                                      ZTK_LOG_INFO("Fetch image complete, {} bytes", data ? data->size() : 0);
                                      std::optional<Connect::Bytes> bytes;
                                      if (data) bytes.emplace(data->begin(), data->end());
                                      if (completionHandler) completionHandler(std::move(bytes), std::move(error));
                                    });
}

}  // namespace ztk::detail
