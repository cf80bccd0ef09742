// The writers of the requests sent to local-settings scripts.
#include "Common/NSArrayJSONExtensions.h"
#include "Model/GetProfilesRequest.h"
#include "Model/IsLoginDoneRequest.h"
#include "Model/ValidateLoginRequest.h"
#include "Model/ValidateProfileRequest.h"

namespace ztk::detail {

namespace {

Json writeCookies(const std::optional<std::vector<std::shared_ptr<CookieDTO>>>& cookies) {
  return cookies ? toJSONObjectForCookieDTO(*cookies) : Json(nullptr);
}

}  // namespace

Json IsLoginDoneRequest::toDictionary() const {
  return Json{{"url", record::write(Url)}, {"cookies", writeCookies(Cookies)}, {"fields", record::write(Fields)}};
}

Json ValidateLoginRequest::toDictionary() const {
  return Json{{"navigated_urls", record::write(NavigatedUrls)},
              {"cookies", writeCookies(Cookies)},
              {"fields", record::write(Fields)},
              {"extra", record::write(Extra)}};
}

Json GetProfilesRequest::toDictionary() const { return Json{{"credentials", record::write(Credentials)}}; }

Json ValidateProfileRequest::toDictionary() const { return Json{{"credentials", record::write(Credentials)}}; }

}  // namespace ztk::detail
