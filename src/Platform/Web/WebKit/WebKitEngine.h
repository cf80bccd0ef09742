#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Web/WebEngine.h"

namespace ztk::platform {

// The WebKitGTK 4.1 engine. Its one WebKitWebContext is the process pool of every SDK web
// view; each view is ephemeral (its own website data in memory, nothing written to disk)
// and answers through the main queue. Main thread only; it needs a display (GTK).
class WebKitEngine final : public WebEngine {
 public:
  // `extensionsFolder`: where the SDK's web-process extension is; none: beside the SDK's
  // resources, where it is installed. shared() is the engine of the installed extension.
  explicit WebKitEngine(std::optional<std::filesystem::path> extensionsFolder = std::nullopt);
  ~WebKitEngine() override;
  WebKitEngine(const WebKitEngine&) = delete;
  WebKitEngine& operator=(const WebKitEngine&) = delete;
  static std::shared_ptr<WebKitEngine> shared();

  std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration) override;
  std::optional<std::string> defaultUserAgent() override;
  // The SDK's user-agent program, with a display and when it is installed.
  UserAgentLookup defaultUserAgentLookup() override;

  // The WebKitWebContext* of the engine, made on first use; null without a display.
  void* context();

  // The folder of the context's own data manager: "ztk_webkit" in the host application's
  // caches folder (HostApplication.h), so that applications never share it. No view uses it
  // (every view is ephemeral and gets a data manager of its own).
  static std::filesystem::path websiteDataDirectory();

 private:
  void* context_ = nullptr;
  bool tried_ = false;
  // Where the web-process extension puts each frame's page-world sender on its window.
  std::string posterName_;
  std::optional<std::filesystem::path> extensionsFolder_;
  bool withExtension_ = false;  // the folder was there
  // Whether the engine has said that a view's page took no script for a document (it says
  // so once).
  std::shared_ptr<bool> toldNoScriptTaken_ = std::make_shared<bool>(false);
  // What the top frame's prompts put before their default text: the page world's (the
  // web-process extension's prompt) and the SDK world's (ztkPrompt).
  std::string pagePromptTag_;
  std::string sdkPromptTag_;
};

// Bounds on what a page hands the SDK (messages, script values): larger ones are dropped
// before they are decoded.
inline constexpr std::size_t kMaxScriptValueBytes = 1024 * 1024;
inline constexpr int kMaxScriptValueDepth = 64;

// The JSON text of a page value decoded within those bounds; none when it is larger,
// deeper or not JSON.
std::optional<Json> decodeScriptValue(const std::string& json);

}  // namespace ztk::platform
