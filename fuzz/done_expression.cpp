// Done expressions as a back-end may send them, evaluated over the variables a sign-in hands
// over: "Url" (the page address), "Cookies" and "Fields". Input: the page address, a line
// break, the expression. Every failure must be a standard exception; nothing may crash, hang
// or change the variables.
#include <exception>
#include <memory>
#include <string>

#include "Done/CookieCollectionObject.h"
#include "Done/DoneEvaluator.h"
#include "Done/GenericCookie.h"
#include "Done/GenericUri.h"
#include "Done/StringStringDictionaryObject.h"
#include "Done/UriObject.h"
#include "FuzzInput.h"

using namespace ztk::done;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [address, expression] = ztk::fuzz::firstLine(ztk::fuzz::text(data, size));
  auto cookies = std::make_shared<CookieCollectionObject::Cookies>();
  cookies->push_back(std::make_shared<GenericCookie>("sid", "abc", ".example.test", "/", "", "Lax", true, true, false,
                                                     ICookie::kMaxAgeNotSet));
  cookies->push_back(std::make_shared<GenericCookie>("theme", "dark", "", "", "Wed, 01 May 2024 10:20:30 GMT", "",
                                                     false, false, false, 60));
  auto fields = std::make_shared<StringStringDictionaryObject::Entries>();
  fields->emplace("user", "me");
  fields->emplace("password", "");
  Variables variables;
  std::shared_ptr<GenericUri> uri;
  try {
    uri = std::make_shared<GenericUri>(std::string(address));
  } catch (const std::exception&) {  // an address the sign-in could not hand over
    uri = std::make_shared<GenericUri>("https://login.example.test/signin?next=%2Fhome#done");
  }
  variables["Url"] = std::make_shared<UriObject>(uri);
  variables["Cookies"] = std::make_shared<CookieCollectionObject>(cookies);
  variables["Fields"] = std::make_shared<StringStringDictionaryObject>(fields);
  const Variables before = variables;

  const std::string text(expression);
  try {
    (void)DoneEvaluator::EvalAny(text, variables);
  } catch (const std::exception&) {
  }
  try {
    (void)DoneEvaluator::EvalBool(text, variables);
  } catch (const std::exception&) {
  }
  ztk::fuzz::require(variables == before && cookies->size() == 2 && fields->size() == 2);
  return 0;
}
