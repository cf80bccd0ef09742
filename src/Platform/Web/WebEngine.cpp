#include "Platform/Web/WebEngine.h"

#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Web/WebKit/WebKitEngine.h"

namespace ztk::platform {

namespace {

std::mutex& engineMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<WebEngine>& installedEngine() {
  static std::shared_ptr<WebEngine> engine;
  return engine;
}

}  // namespace

ErrorPtr makeWebError(const std::string& domain, std::int64_t code, const std::string& message) {
  return Error::make(domain, code, UserInfo{{LocalizedDescriptionKey, message}});
}

ErrorPtr makeWebViewGoneError() { return makeWebError(WebErrorDomain::Port, 1, "the web view has gone away"); }

bool isWebViewGone(const ErrorPtr& error) {
  return error && error->domain() == WebErrorDomain::Port && error->code() == 1;
}

// A view that cannot check a document runs nothing for it.
void WebView::evaluateJavaScriptInDocument(const std::string&, const std::string&,
                                           DocumentEvaluationCompletion completion) {
  MainQueue::shared().post([completion = std::move(completion)] { completion(DocumentEvaluation{}); });
}

std::shared_ptr<WebEngine> WebEngine::shared() {
  {
    std::lock_guard lock(engineMutex());
    if (installedEngine()) return installedEngine();
  }
  return WebKitEngine::shared();
}

void WebEngine::setShared(std::shared_ptr<WebEngine> engine) {
  std::lock_guard lock(engineMutex());
  installedEngine() = std::move(engine);
}

}  // namespace ztk::platform
