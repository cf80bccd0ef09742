#include <algorithm>
#include <cctype>

#include "Platform/Web/WebView.h"

namespace ztk::platform {

namespace {

// Handler names become script property names and signal details, so they are kept to
// plain identifiers.
bool isIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  auto first = static_cast<unsigned char>(name.front());
  if (!std::isalpha(first) && first != '_') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u == '_';
  });
}

}  // namespace

bool UserContentController::addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name, Exposure exposure) {
  if (!isIdentifier(name) || handlers_.count(name)) return false;
  handlers_.emplace(name, Registration{std::move(handler), exposure});
  return true;
}

void UserContentController::removeScriptMessageHandler(const std::string& name) { handlers_.erase(name); }

void UserContentController::addUserScript(UserScript script) { userScripts_.push_back(std::move(script)); }

}  // namespace ztk::platform
