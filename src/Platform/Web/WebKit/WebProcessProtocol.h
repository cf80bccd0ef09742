#pragma once

// What the WebKitGTK back end and the SDK's web-process extension
// (WebKit/Extension/WebProcessExtension.cc) say to each other. Plain constants: the
// extension builds this header too.
namespace ztk::platform::web_process {

// The extension's folder, beside the SDK's resources folder.
inline constexpr const char* kFolder = "WebExtensions";
// The extension's module in that folder (the build's output name of the extension).
inline constexpr const char* kModule = "libZandrelTetherKitWebExtension.so";

// The initialization data of every web process: (name of the sender property that the
// extension puts on each frame's page-world window, the tag that the top frame's page-world
// prompt puts before its default text; both lower-case hexadecimal).
inline constexpr const char* kInitializationType = "(ss)";

// Extension to view: a page-world post, (handler name, the posted value as JSON, whether
// the posting frame is the top frame, the URL of the document that posted, from its
// window's Location while it posted).
inline constexpr const char* kPostMessage = "ztk-post";
inline constexpr const char* kPostMessageType = "(ssbs)";

// View to extension: the decoration of top-frame document requests, (origins as (scheme,
// host, effective port or -1, subdomains too), headers as (name, value), the view's own user
// agent).
inline constexpr const char* kDecoration = "ztk-decoration";
inline constexpr const char* kDecorationType = "(a(ssib)a(ss)s)";

// View to extension: a script for the top frame's page world, (the origin its document must
// have, as its location.origin gives it; the script's UTF-8 text). The extension replies
// with the same name and (one of the outcomes below, the text of what the script threw or
// the empty text).
inline constexpr const char* kEvaluate = "ztk-evaluate";
inline constexpr const char* kEvaluateType = "(say)";
inline constexpr const char* kEvaluateReplyType = "(is)";
inline constexpr int kEvaluationRan = 0;
inline constexpr int kEvaluationNotRun = 1;
inline constexpr int kEvaluationThrew = 2;
// The longest text of a thrown value the extension sends back, in bytes.
inline constexpr unsigned long kMaxExceptionBytes = 4096;

// The largest posted value the extension sends on, as JSON text.
inline constexpr unsigned long kMaxPostBytes = 1024 * 1024;

}  // namespace ztk::platform::web_process
