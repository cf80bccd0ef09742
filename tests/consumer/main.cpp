// A host program built against an installed ZandrelTetherKit, with nothing but the public
// headers and the shared library. It exits with 0 when every check held, and names each
// check that failed.
#include <ZandrelTetherKit/CancellableTask.h>
#include <ZandrelTetherKit/CancellationTicket.h>
#include <ZandrelTetherKit/Connect.h>
#include <ZandrelTetherKit/Errors.h>
#include <ZandrelTetherKit/FetchContentCategoryResult.h>
#include <ZandrelTetherKit/HostInfo.h>
#include <ZandrelTetherKit/Json.h>
#include <ZandrelTetherKit/OperationCanceledException.h>
#include <ZandrelTetherKit/StreamingCategories.h>
#include <ZandrelTetherKit/Version.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

namespace {

int failures = 0;

void check(bool held, const char* what) {
  std::printf("%s: %s\n", held ? "ok" : "FAILED", what);
  if (!held) ++failures;
}

// A host's own task, cancelled by the library through the public interface.
class HostTask : public ztk::CancellableTask {
 public:
  void cancel() override { cancelled_.set_value(); }
  std::future<void> cancelled() { return cancelled_.get_future(); }

 private:
  std::promise<void> cancelled_;
};

}  // namespace

int main() {
  // The error texts come from the strings table that the library finds beside itself.
  const ztk::ErrorPtr error =
      ztk::Errors::createError(ztk::ErrorCodeInvalidArgument, {{ztk::ErrorUserInfoParamNameKey, std::string("limit")}});
  check(ztk::Errors::isError(error, ztk::ErrorCodeInvalidArgument), "an error of the SDK's domain and code");
  check(error && error->domain() == ztk::ErrorDomain, "the exported error domain");
  check(error && error->localizedDescription() == "The value of limit is not valid.",
        "the description from the installed resources, filled with the host's parameter name");
  check(ztk::Errors::descriptionForCode(ztk::ErrorCodeUnknown).has_value(), "the installed strings table is found");

  ztk::CancellationTicket ticket;
  auto task = std::make_shared<HostTask>();
  auto cancelled = task->cancelled();
  ticket.addTask(task);
  ticket.cancel();
  check(cancelled.wait_for(std::chrono::seconds(10)) == std::future_status::ready,
        "the library cancels the host's task");
  bool caught = false;
  try {
    ticket.throwIfCancellationRequested();
  } catch (const ztk::OperationCanceledException& exception) {
    caught = exception.name() == ztk::OperationCanceledException::ExceptionName;
  }
  check(caught, "the library's exception is caught by its public type");
  check(!ztk::CancellationTicket::none()->isCancellationRequested(), "the shared inert ticket");

  const ztk::Json json = {{"linked", true}};
  check(json.dump() == R"({"linked":true})", "ztk::Json is nlohmann-json");

  // The facade's public types, as a host makes and reads them.
  ztk::ConnectOptions options;
  options.setKey(std::string("host-key"));
  const ztk::ConnectOptions copy = options;
  check(copy.key() == "host-key" && copy.logLevel() == ztk::LogLevel::Warning, "the options copy and default");
  auto service = std::make_shared<ztk::StreamingService>();
  service->setName(std::string("Streamflix"));
  ztk::FetchContentCategoryResult result(ztk::StreamingCategories::continueWatching(), {service});
  result.addStreamingServiceResult(*service, {std::make_shared<ztk::StreamingContent>()});
  check(result.services().size() == 1 && result.services()[0]->content().size() == 1,
        "the content results are found by service name");
  check(*ztk::StreamingCategory::createFromName(std::string("Continue Watching")) ==
            *ztk::StreamingCategories::continueWatching(),
        "categories are equal by name");
  ztk::HostInfo::setInfoDictionary({{"CFBundleName", "Consumer"}});
  check(ztk::HostInfo::infoDictionary().value("CFBundleName", "") == "Consumer", "the host's info dictionary");
  ztk::Connect& (*volatile sharedConnect)() = &ztk::Connect::shared;
  check(sharedConnect != nullptr, "the facade is exported");

  // The installed library is the version of the installed headers.
  check(ztk::versionMajor() == ZTK_VERSION_MAJOR && ztk::versionMinor() == ZTK_VERSION_MINOR &&
            ztk::versionPatch() == ZTK_VERSION_PATCH && std::string(ztk::versionString()) == ZTK_VERSION_STRING,
        "the library's version is the headers' version");

  return failures == 0 ? 0 : 1;
}
