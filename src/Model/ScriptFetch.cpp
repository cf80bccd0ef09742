// A page script's fetch request and its answer.
#include "Common/NSDictionaryJSONExtensions.h"
#include "Model/FetchRequest.h"
#include "Model/FetchRequestCacheEnum.h"
#include "Model/FetchRequestMethodEnum.h"
#include "Model/FetchRequestRedirectEnum.h"
#include "Model/FetchResponse.h"
#include "Services/Crypto/StrictBase64.h"

namespace ztk::detail {

std::shared_ptr<FetchRequest> FetchRequest::loadFromDictionary(const Json& d) {
  if (!d.is_object()) return nullptr;
  auto request = std::make_shared<FetchRequest>();
  if (const Json* headers = record::find(d, "headers"))
    request->Headers = fromJSONObjectForNSStringToNSString(*headers);
  request->Cache = record::enumerated<FetchRequestCacheEnum>(d, "cache");
  request->Method = record::enumerated<FetchRequestMethodEnum>(d, "method");
  request->Redirect = record::enumerated<FetchRequestRedirectEnum>(d, "redirect");
  request->Url = record::text(d, "url");
  if (auto body = record::text(d, "body")) request->Body = decodeStrictBase64(*body);
  return request;
}

Json FetchResponse::toDictionary() const {
  return Json{{"body", Body ? Json(encodeBase64(*Body)) : Json(nullptr)},
              {"headers", record::write(Headers)},
              {"redirected", Redirected},
              {"status", Status},
              {"status_text", record::write(StatusText)},
              {"url", record::write(Url)}};
}

}  // namespace ztk::detail
