#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/HttpCookie.h"
#include "Platform/Net/HttpHeaders.h"
#include "Platform/Web/MainFrameDecoration.h"
#include "ZandrelTetherKit/Error.h"
#include "ZandrelTetherKit/Json.h"

namespace ztk::platform {

// The web port: a web view of the platform's web engine and what the SDK's screens ask of
// it. The real back end is WebKitGTK (Web/WebKit/); tests use the scripted double of
// tests/support/ScriptedWebView.h.
//
// Threads: everything here is made, called and answers on the main queue. Every completion
// runs exactly once, on the main queue, never synchronously inside the call that started it
// (so a caller may finish its own bookkeeping first), also when the view is destroyed
// before the engine answered (then with an error, or with an empty answer where the
// completion takes no error).
//
// Ownership: the screen owns its WebView (a std::shared_ptr, because the UI port's view
// tree holds it too). The view keeps its delegates and message handlers as std::weak_ptr:
// a screen that goes away stops receiving callbacks without unregistering, and the
// handler-holds-view-holds-handler cycle of the engine cannot keep a screen alive.

// Errors of the web port keep the engine's domain and code ("WebKitNetworkError",
// "WebKitPolicyError", "WebKitJavascriptError", ...) and its message as the localized
// description.
namespace WebErrorDomain {
inline constexpr const char* Network = "WebKitNetworkError";
inline constexpr const char* Policy = "WebKitPolicyError";
inline constexpr const char* JavaScript = "WebKitJavascriptError";
// The port's own failures: the view went away (code 1), a load that timed out (code 2), and
// for screens that report it, a page whose web process ended (code 3).
inline constexpr const char* Port = "ztk.platform.web";
}  // namespace WebErrorDomain
inline constexpr std::int64_t kWebLoadTimedOut = 2;
inline constexpr std::int64_t kWebProcessTerminated = 3;
// The engine's code (WebErrorDomain::Policy) for a navigation ended because a navigation
// decision cancelled it, as a cancelled server redirect ends the navigation it redirects.
// A page's own interruption of a load can give it too.
inline constexpr std::int64_t kWebFrameLoadInterruptedByPolicyChange = 102;
ErrorPtr makeWebError(const std::string& domain, std::int64_t code, const std::string& message);
// The failure of a script evaluation whose view went away before it answered (the view was
// closed or destroyed): nobody is left to hear its result, so callers need not report it.
ErrorPtr makeWebViewGoneError();
bool isWebViewGone(const ErrorPtr& error);

// Script worlds: the page's own scripts run in the page world. The SDK has a world of its
// own: its scripts there share the page's document (DOM) but not the page's script
// globals, and the page cannot call into it. See UserContentController for what a message
// handler of each exposure accepts.
enum class ScriptWorld { Page, Sdk };

// Cache policy of a request (the values of the URL-loading system).
enum class RequestCachePolicy {
  UseProtocolCachePolicy = 0,
  ReloadIgnoringLocalCacheData = 1,
  ReturnCacheDataElseLoad = 2,
  ReturnCacheDataDontLoad = 3,
  ReloadRevalidatingCacheData = 5,
};

// A request to load in a web view. Properties never leave the device: they travel with the
// request to the navigation-action decision of the load it starts (the way a screen marks a
// request it has already decorated). The time-out bounds the wait for the document: a load
// that has not committed by then is stopped and reported as a failed provisional
// navigation (WebErrorDomain::Port, kWebLoadTimedOut); zero or less waits without bound.
struct WebRequest {
  std::string url;
  std::string method = "GET";
  HttpHeaderFields headers{};
  RequestCachePolicy cachePolicy = RequestCachePolicy::UseProtocolCachePolicy;
  std::chrono::milliseconds timeout{60000};
  std::map<std::string, std::string> properties{};
};

// One navigation of the top frame as the view tells them apart: a load from its provisional
// start, through its server redirects, to its commit and end (or failure). Each view numbers
// its navigations from 1, in the order they start; 0 names none.
using NavigationId = std::uint64_t;

// Navigation types, numbered as the engine's navigation action reports them to screens.
enum class NavigationType {
  LinkActivated = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = -1,
};

// The frame a navigation, a dialog or a message comes from.
struct FrameInfo {
  bool isMainFrame = true;
  // The frame's document URL when the engine tells it; empty otherwise. For a message or a
  // prompt, the URL of the document that posted or raised it, read at that moment in the
  // page's process (see UserContentController).
  std::string url;
  // For a message or a prompt: the script world it came from.
  ScriptWorld world = ScriptWorld::Page;
};

// WebKitGTK's navigation action does not name the frame it targets. Its back end reports
// the top frame only where the engine tells it for sure: the loads this view started with
// load() (their request then carries its properties), and the actions whose request the
// engine has already marked as the top-level document's ("Sec-Fetch-Dest: document", as on
// every redirect of the top frame; a subframe's say "iframe"). Every other navigation (a
// link the user follows, a script's location change or reload, a history move, a subframe's
// load, redirect, reload or history move) is reported as a subframe's, with mainDocumentUrl
// the top frame's current URL (which, while the top frame moves through its history or
// reloads, already is the request's). Requests of the top frame that a screen therefore
// cannot or does not re-issue get its headers from setMainFrameDecoration() instead.
struct NavigationAction {
  // url, method, headers and, for a load the SDK started, its properties, cache policy and
  // time-out
  WebRequest request;
  NavigationType type = NavigationType::Other;
  // The frame the navigation will load in: none for a new window (window.open, a target
  // that names no existing frame).
  std::optional<FrameInfo> targetFrame;
  // The document URL of the main frame the request belongs to: equal to request.url for a
  // main-frame document request.
  std::string mainDocumentUrl;
  bool isRedirect = false;
  bool isUserGesture = false;
  // For a server redirect of the top frame: the navigation it redirects. Cancelling such a
  // redirect ends that navigation, which the engine then tells as that navigation's failed
  // provisional navigation (WebErrorDomain::Policy, kWebFrameLoadInterruptedByPolicyChange).
  // 0 for every other action: a new navigation (it has not started yet), a subframe's.
  NavigationId navigation = 0;
};

struct NavigationResponse {
  std::string url;
  int statusCode = 0;
  // Every header field in arrival order, repeated names kept apart; empty for a response
  // that is not HTTP. WebKitGTK leaves out Set-Cookie fields: its network layer has already
  // stored those cookies in the view's own website data store.
  std::vector<std::pair<std::string, std::string>> headerFields;
  std::string mimeType;
  bool isForMainFrame = true;
};

// Navigation policy values as the screens name them: cancel 0, allow 1, and 3 for allowing
// without handing the URL to an application that claims it (on this platform, the same as
// allow).
enum class NavigationPolicy { Cancel = 0, Allow = 1, AllowWithoutTryingAppLink = 3 };

class WebView;

// Navigation callbacks, in the order the engine reports a load: action decision, provisional
// start, redirects, response decision, commit, finish (or a failure). A decision handler
// must be called exactly once; one that is dropped uncalled decides Cancel. A failure names
// the navigation it ends: the top frame's navigation under way, the one that started last
// (0 when none has started).
class NavigationDelegate {
 public:
  using Decision = std::function<void(NavigationPolicy)>;
  virtual ~NavigationDelegate() = default;
  virtual void decidePolicyForNavigationAction(WebView&, const NavigationAction&, Decision decision) {
    decision(NavigationPolicy::Allow);
  }
  virtual void decidePolicyForNavigationResponse(WebView&, const NavigationResponse&, Decision decision) {
    decision(NavigationPolicy::Allow);
  }
  virtual void didStartProvisionalNavigation(WebView&) {}
  virtual void didReceiveServerRedirectForProvisionalNavigation(WebView&) {}
  virtual void didCommitNavigation(WebView&) {}
  virtual void didFinishNavigation(WebView&) {}
  virtual void didFailProvisionalNavigation(WebView&, NavigationId, const Error&) {}
  virtual void didFailNavigation(WebView&, NavigationId, const Error&) {}
  // The engine's process that showed the page has died (crashed, was killed or ran out of
  // memory): the view shows nothing until it loads again, and no callback of the lost
  // navigation follows.
  virtual void webContentProcessDidTerminate(WebView&) {}
};

// Page panels and windows. The engine waits for each completion (the page's alert, confirm
// and prompt calls block until then); one dropped uncalled answers as a dismissed panel.
// The engine gives no frame for panels: FrameInfo::isMainFrame is true only for a prompt of
// the top frame (see UserContentController), false for every alert, confirm and other
// prompt.
class UIDelegate {
 public:
  virtual ~UIDelegate() = default;
  // The page asks for a new window. No second view is ever made: the delegate may load the
  // action's URL in this view instead.
  virtual void createWebViewForNavigationAction(WebView&, const NavigationAction&) {}
  virtual void runJavaScriptAlertPanel(WebView&, const std::string& /*message*/, const FrameInfo&,
                                       std::function<void()> completion) {
    completion();
  }
  virtual void runJavaScriptConfirmPanel(WebView&, const std::string& /*message*/, const FrameInfo&,
                                         std::function<void(bool)> completion) {
    completion(false);
  }
  // The answer is the prompt's return value; none returns null to the page.
  virtual void runJavaScriptTextInputPanel(WebView&, const std::string& /*prompt*/, const std::string& /*defaultText*/,
                                           const FrameInfo&,
                                           std::function<void(std::optional<std::string>)> completion) {
    completion(std::nullopt);
  }
  virtual void webViewDidClose(WebView&) {}
};

// A message a page posted to a named handler. The body is the posted value as JSON (bounded
// in size and depth by the port; a larger one is dropped before it is decoded).
struct ScriptMessage {
  std::string name;
  Json body;
  ScriptWorld world = ScriptWorld::Sdk;
  // The frame whose window posted the message, and its document's URL then (its world is
  // `world`). Messages of the SDK's world come from the top frame (the SDK runs scripts
  // nowhere else); a page-world message names the frame it came from, a subframe's included
  // (see UserContentController).
  FrameInfo frame;
};

class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void didReceiveScriptMessage(WebView&, const ScriptMessage& message) = 0;
};

// A script the view runs in every document of its top frame (never in subframes).
struct UserScript {
  enum class InjectionTime { AtDocumentStart, AtDocumentEnd };
  std::string source;
  InjectionTime injectionTime = InjectionTime::AtDocumentEnd;
  ScriptWorld world = ScriptWorld::Sdk;
};

// The scripts and message handlers of a web view; made before the view and handed to its
// configuration.
//
// Message handlers of exposure Sdk can be posted to only from the SDK's world of the top
// frame, as window.webkit.messageHandlers.NAME.postMessage(value): the SDK's own scripts
// (evaluated or user scripts in ScriptWorld::Sdk) reach it; the page's scripts and every
// subframe cannot. Handlers of exposure Page can also be posted to by the page's own scripts
// in the top frame, as window.ztkMessageHandlers.NAME.postMessage(value) (the port defines
// that object in the top frame's page world). Each frame's window posts through a sender of
// its own that the engine's web process binds to that frame, so a page-world message is
// tagged with the frame it really came from: a subframe that finds its own sender posts as
// the subframe it is, and nothing a subframe does to the top document (its events, its DOM)
// posts for the top frame. What no engine can tell apart is a same-origin subframe calling
// the top window's own functions: it then runs as the top frame (the web's own rule); a
// cross-origin one cannot reach the top window at all.
//
// Which document: a page-world message carries the URL that the posting window's own
// Location gives while the page posts (in the page's process, where no page script can
// replace it). So a post names the document that made it, also when it arrives after
// another document has taken the top frame, and while the top frame is loading another
// document (the engine's own frame URL then already names that load, and the view's URL may
// name it too, with the old document still shown). The URL of an SDK-world message is the
// view's URL when the message arrives (the engine tells nothing more of it; only the SDK's
// scripts post there).
//
// Prompts: the engine does not tell which frame raised a prompt, so the port marks the top
// frame's. In the page world the engine's web-process extension gives the top frame's
// window a prompt() that marks its prompts (put there before the document's own scripts
// run); scripts in the SDK world, which runs in the top frame only, call
// window.ztkPrompt(text) instead of prompt(text). Each mark also carries the URL that the
// raising window's own location gives at that moment (a property no page script can
// replace), and the world it came from. The UI delegate then sees FrameInfo with isMainFrame
// true, that URL and world, and the default text the script gave. A subframe's prompt (its
// own window's, page world) reaches the delegate with isMainFrame false and no URL; as with
// messages, a same-origin subframe that calls the top window's prompt() acts as the top
// frame. Without the web-process extension no page-world prompt is marked.
//
// Trust: the port tells the frame, the world and the document; the handler and the UI
// delegate decide. A screen that trusts the pages of some site in its top frame (the
// sign-in screen trusts the service's own pages) registers Exposure::Page handlers and
// hears the page world only in messages and prompts whose FrameInfo::isMainFrame is set and
// whose URL is of that site (the SDK's world, where only the SDK's scripts run, it may hear
// on every page); a subframe is never the page. evaluateJavaScript() is tied to no document: a
// script evaluated there runs in whatever document the top frame shows when it arrives. A
// script meant for the page world of one site's documents goes through
// evaluateJavaScriptInDocument() instead, which checks the document and runs the script as
// one step.
class UserContentController {
 public:
  enum class Exposure { Sdk, Page };

  // Registers `handler` under `name`; false when the name is taken or not an identifier
  // ([A-Za-z_][A-Za-z0-9_]*). Must be called before the configuration makes a view.
  bool addScriptMessageHandler(std::weak_ptr<ScriptMessageHandler> handler, const std::string& name,
                               Exposure exposure = Exposure::Sdk);
  void removeScriptMessageHandler(const std::string& name);
  void addUserScript(UserScript script);

  struct Registration {
    std::weak_ptr<ScriptMessageHandler> handler;
    Exposure exposure;
  };
  const std::map<std::string, Registration>& handlers() const { return handlers_; }
  const std::vector<UserScript>& userScripts() const { return userScripts_; }

 private:
  std::map<std::string, Registration> handlers_;
  std::vector<UserScript> userScripts_;
};

// A colour of a web view's own background, each component 0 to 1.
struct WebColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const WebColor&) const = default;
};

// Website data of a store: one record per site (its display name, usually the host).
struct WebsiteDataRecord {
  std::string displayName;
  // The kinds of data the record holds (cookies, caches, storage), as the engine's bits.
  unsigned types = 0;
};

// The cookies and website data of one web view's private store. The store lives in memory
// only and dies with its last view; nothing of it reaches another view or the disk.
class WebsiteDataStore {
 public:
  virtual ~WebsiteDataStore() = default;
  virtual void getAllCookies(std::function<void(std::vector<HttpCookiePtr>)> completion) = 0;
  virtual void setCookie(HttpCookiePtr cookie, std::function<void()> completion) = 0;
  virtual void deleteCookie(HttpCookiePtr cookie, std::function<void()> completion) = 0;
  // Every record holding data of any kind.
  virtual void fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> completion) = 0;
  // Removes, for each record, that record's own kinds of data, and nothing else.
  virtual void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void()> completion) = 0;
};

// What a script evaluated for one document did (WebView::evaluateJavaScriptInDocument).
struct DocumentEvaluation {
  enum class Outcome {
    // The script ran to its end.
    Ran,
    // The script did not run: the top frame showed a document of another origin, or the
    // page went away (its process ended, the view was closed) before it answered; the
    // script may then have run in part. Also the answer of a page whose reply cannot be
    // read (an extension of another build, which may have run it).
    NotRun,
    // The script ran and threw.
    Threw,
    // Nothing in the page's process takes a script for a document (with WebKitGTK: the SDK's
    // web-process extension did not load there, or is of a build that does not know such
    // scripts): the script did not run. The view's evaluatesInDocuments() is false from then
    // on, so that its caller can run this script, and later ones, as it runs them without
    // the extension.
    Unhandled,
  };
  Outcome outcome = Outcome::NotRun;
  // For Threw: the text of what the script threw, at most kMaxExceptionBytes of it (cut at
  // a character boundary). It is the page's: bound it again before quoting it.
  std::string exception;
  static constexpr std::size_t kMaxExceptionBytes = 4096;
  bool operator==(const DocumentEvaluation&) const = default;
};

// A web view. Made by WebEngine::makeWebView() from a configuration.
class WebView {
 public:
  using EvaluationCompletion = std::function<void(std::optional<Json> value, ErrorPtr error)>;
  using DocumentEvaluationCompletion = std::function<void(DocumentEvaluation result)>;

  virtual ~WebView() = default;

  // The user agent the engine sends by default, known without loading a page; none when
  // the engine does not tell it that way.
  virtual std::optional<std::string> userAgent() const = 0;
  // Replaces the user agent of every later request; none (or empty) restores the default.
  virtual void setCustomUserAgent(std::optional<std::string> userAgent) = 0;
  virtual std::optional<std::string> customUserAgent() const = 0;

  // Runs the script in the top frame's document, in the given world. The completion gets
  // the script's value as JSON (none for undefined and for values JSON cannot hold, such as
  // a promise or a function) or the engine's error: a script that throws, a view that has
  // gone away. The value is bounded in size like script messages.
  virtual void evaluateJavaScript(const std::string& script, EvaluationCompletion completion) {
    evaluateJavaScript(script, ScriptWorld::Page, std::move(completion));
  }
  virtual void evaluateJavaScript(const std::string& script, ScriptWorld world, EvaluationCompletion completion) = 0;

  // Whether evaluateJavaScriptInDocument() can run scripts here; with WebKitGTK, whether
  // the SDK's web-process extension is installed and the view's page has not answered one
  // of them Unhandled (the view learns that for itself: another view keeps its own answer).
  // Without the extension every such evaluation answers NotRun.
  virtual bool evaluatesInDocuments() const { return false; }
  // Runs `script` in the top frame's page world, as it is and as a program of its own (as
  // a <script> element of the page would: its top-level let, const and class stay in the
  // page's global scope, and a leading "use strict" applies), when the top frame then shows
  // a document of `origin` (as that document's location.origin gives it, which no page
  // script can replace); answers NotRun without running it otherwise. The check and the
  // run are one step in the page's process, so no other document can take the top frame
  // between them. The script's value is not handed back.
  virtual void evaluateJavaScriptInDocument(const std::string& origin, const std::string& script,
                                            DocumentEvaluationCompletion completion);

  // Loads the request in the top frame by GET (a document load has no other method here),
  // with its headers and its time-out (WebRequest); its cache policy is the engine's.
  virtual void load(const WebRequest& request) = 0;
  // From now on the engine sets `decoration`'s headers on every top-frame document request
  // whose URL it covers (the page's own link clicks, reloads, history moves, and every
  // redirect), and takes them off every other top-frame document request (a redirect from a
  // covered site to another keeps none of them; a configured "User-Agent" goes back to the
  // view's own). A form's own submission, and its resubmission by a reload or a history
  // move, goes without them, but with a configured "User-Agent" where its site is covered;
  // the redirect after it is decorated as every redirect is. Subframes and subresources are
  // left alone.
  virtual void setMainFrameDecoration(MainFrameDecoration decoration) = 0;
  virtual void stopLoading() = 0;
  // The top frame's current URL; empty before the first load.
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual bool isLoading() const = 0;
  // Progress of the current load, 0 to 1.
  virtual double estimatedProgress() const = 0;

  virtual void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) = 0;
  virtual void setUIDelegate(std::weak_ptr<UIDelegate> delegate) = 0;
  // Told, on the main queue, whenever the title, URL, loading state or progress changes.
  virtual void setObserver(std::function<void()> onChange) = 0;

  virtual WebsiteDataStore& websiteDataStore() = 0;

  // Looks. Horizontal swipes over the view move back and forward in its history when
  // allowed; they are not until this is set.
  virtual void setAllowsBackForwardNavigationGestures(bool allows) = 0;
  // What the view shows where no page has painted: before a document's first paint and
  // under a page's transparent background. An opaque view (the default) shows the engine's
  // white there; one that is not opaque shows its background colour instead.
  virtual void setOpaque(bool opaque) = 0;
  virtual void setBackgroundColor(WebColor color) = 0;

  // The engine's widget for the UI port (a GtkWidget* with the WebKitGTK back end; null for
  // a view that draws nothing, such as the scripted double).
  virtual void* nativeWidget() { return nullptr; }
};

}  // namespace ztk::platform
