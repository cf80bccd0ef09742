#include "Done/GenericCookie.h"

#include <utility>

namespace ztk::done {

GenericCookie::GenericCookie(std::string name, std::string value, std::string domain, std::string path,
                             std::string expires, std::string sameSite, bool httpOnly, bool secure, bool partitioned,
                             std::int32_t maxAge)
    : name_(std::move(name)),
      value_(std::move(value)),
      domain_(std::move(domain)),
      path_(std::move(path)),
      expires_(std::move(expires)),
      sameSite_(std::move(sameSite)),
      httpOnly_(httpOnly),
      secure_(secure),
      partitioned_(partitioned),
      maxAge_(maxAge) {}

std::string GenericCookie::toString() const {
  std::string text = name_ + "=" + value_;
  if (!domain_.empty()) text += "; Domain=" + domain_;
  if (!path_.empty()) text += "; Path=" + path_;
  if (!expires_.empty()) text += "; Expires=" + expires_;
  if (maxAge_ != kMaxAgeNotSet) text += "; Max-Age=" + std::to_string(maxAge_);
  if (!sameSite_.empty()) text += "; SameSite=" + sameSite_;
  if (httpOnly_) text += "; HttpOnly";
  if (secure_) text += "; Secure";
  if (partitioned_) text += "; Partitioned";
  return text;
}

}  // namespace ztk::done
