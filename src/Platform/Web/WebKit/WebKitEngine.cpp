#include "Platform/Web/WebKit/WebKitEngine.h"

#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <type_traits>
#include <utility>

#include "Platform/Bundle/ResourceBundle.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Timer.h"
#include "Platform/Log/Log.h"
#include "Platform/Store/HostApplication.h"
#include "Platform/UI/Gtk/GtkRuntime.h"
#include "Platform/Web/WebKit/UserAgentProgram.h"
#include "Platform/Web/WebKit/WebProcessProtocol.h"

namespace ztk::platform {

namespace {

constexpr const char* kSdkWorld = "ztk";
// The port's name of the engine's code for a navigation that a navigation decision ended.
static_assert(kWebFrameLoadInterruptedByPolicyChange == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
// How long the user-agent program may take: its start loads the engine and sets up the
// display's rendering, which a loaded machine can slow to seconds.
constexpr std::chrono::milliseconds kUserAgentProgramLimit{6000};

void onMain(std::function<void()> task) { MainQueue::shared().post(std::move(task)); }

std::string randomToken() {
  std::random_device device;
  std::array<unsigned, 4> words{device(), device(), device(), device()};
  char text[40];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
  return text;
}

std::string jsonText(const std::string& text) { return Json(text).dump(); }

// A JSCValue as JSON within the bounds; none for undefined and for what JSON cannot hold.
std::optional<Json> toJson(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;
  std::string json(text);
  g_free(text);
  return decodeScriptValue(json);
}

ErrorPtr fromGError(const GError* error) {
  const char* domain = g_quark_to_string(error->domain);
  std::string name = domain ? domain : "GError";
  if (error->domain == WEBKIT_NETWORK_ERROR) name = WebErrorDomain::Network;
  if (error->domain == WEBKIT_POLICY_ERROR) name = WebErrorDomain::Policy;
  if (error->domain == WEBKIT_JAVASCRIPT_ERROR) name = WebErrorDomain::JavaScript;
  return makeWebError(name, error->code, error->message ? error->message : "");
}

// Wraps a GLib callback so that no exception crosses back into GLib or WebKitGTK; a failed
// callback answers as unhandled.
template <auto Callback>
struct Shield;
template <class R, class... A, R (*Callback)(A...)>
struct Shield<Callback> {
  static R call(A... args) {
    try {
      return Callback(args...);
    } catch (const std::exception& e) {
      ZTK_LOG_ERROR("web view callback failed: {}", e.what());
    } catch (...) {
      ZTK_LOG_ERROR("web view callback failed");
    }
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

HttpCookiePtr fromSoupCookie(SoupCookie* cookie) {
  HttpCookieProperties properties{{HttpCookieName, std::string(soup_cookie_get_name(cookie))},
                                  {HttpCookieValue, std::string(soup_cookie_get_value(cookie))},
                                  {HttpCookieDomain, std::string(soup_cookie_get_domain(cookie))},
                                  {HttpCookiePath, std::string(soup_cookie_get_path(cookie))},
                                  {HttpCookieSecure, static_cast<bool>(soup_cookie_get_secure(cookie))},
                                  {HttpCookieHttpOnly, static_cast<bool>(soup_cookie_get_http_only(cookie))}};
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) {
    properties[HttpCookieExpires] =
        std::chrono::system_clock::time_point(std::chrono::seconds(g_date_time_to_unix(expires)));
  }
  switch (soup_cookie_get_same_site_policy(cookie)) {
    case SOUP_SAME_SITE_POLICY_LAX:
      properties[HttpCookieSameSite] = HttpCookieSameSitePolicy::Lax;
      break;
    case SOUP_SAME_SITE_POLICY_STRICT:
      properties[HttpCookieSameSite] = HttpCookieSameSitePolicy::Strict;
      break;
    default:
      break;
  }
  return HttpCookie::make(properties);
}

SoupCookie* toSoupCookie(const HttpCookie& cookie) {
  SoupCookie* soup = soup_cookie_new(cookie.name().c_str(), cookie.value().c_str(), cookie.domain().c_str(),
                                     cookie.path().c_str(), -1);
  if (cookie.expiresDate()) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(cookie.expiresDate()->time_since_epoch()).count();
    GDateTime* expires = g_date_time_new_from_unix_utc(seconds);
    if (expires) {
      soup_cookie_set_expires(soup, expires);
      g_date_time_unref(expires);
    }
  }
  soup_cookie_set_secure(soup, cookie.isSecure());
  soup_cookie_set_http_only(soup, cookie.isHTTPOnly());
  if (cookie.sameSitePolicy()) {
    soup_cookie_set_same_site_policy(soup, *cookie.sameSitePolicy() == HttpCookieSameSitePolicy::Lax
                                               ? SOUP_SAME_SITE_POLICY_LAX
                                               : SOUP_SAME_SITE_POLICY_STRICT);
  }
  return soup;
}

// A reference of its own to a GObject, given up when the holder goes away.
class ObjectHold {
 public:
  explicit ObjectHold(gpointer object) : object_(g_object_ref(object)) {}
  ObjectHold(const ObjectHold& other) : object_(other.object_ ? g_object_ref(other.object_) : nullptr) {}
  ObjectHold(ObjectHold&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectHold& operator=(const ObjectHold&) = delete;
  ObjectHold& operator=(ObjectHold&&) = delete;
  ~ObjectHold() {
    if (object_) g_object_unref(object_);
  }
  gpointer get() const { return object_; }

 private:
  gpointer object_;
};

// A store operation under way: whom to tell, with what, and the manager it keeps until then.
template <class... Results>
struct StoreCall {
  std::function<void(Results...)> completion;
  ObjectHold manager;
};

// The website data of one view's ephemeral manager.
//
// The engine's cookie manager belongs to the website data manager and does not keep it:
// when the data manager goes before a cookie operation's task has been dropped (the view
// released while one was under way), the cookie manager's own end, inside the engine's
// dispatch of that answer, reaches into the data manager that is gone, and crashes the
// process. So every operation keeps the data manager until its completion has run, on a
// later turn of the main queue, after the engine has dropped its task.
class WebKitDataStore final : public WebsiteDataStore {
 public:
  explicit WebKitDataStore(WebKitWebsiteDataManager* manager)
      : manager_(WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(manager))) {}
  ~WebKitDataStore() override { g_object_unref(manager_); }

  void getAllCookies(std::function<void(std::vector<HttpCookiePtr>)> completion) override {
    using Call = StoreCall<std::vector<HttpCookiePtr>>;
    webkit_cookie_manager_get_all_cookies(
        webkit_website_data_manager_get_cookie_manager(manager_), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          std::vector<HttpCookiePtr> cookies;
          GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
          for (GList* item = list; item; item = item->next) {
            if (auto cookie = fromSoupCookie(static_cast<SoupCookie*>(item->data))) cookies.push_back(cookie);
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          onMain([call = std::move(*call), cookies = std::move(cookies)] { call.completion(cookies); });
        },
        new Call{std::move(completion), ObjectHold(manager_)});
  }

  void setCookie(HttpCookiePtr cookie, std::function<void()> completion) override {
    SoupCookie* soup = toSoupCookie(*cookie);
    webkit_cookie_manager_add_cookie(webkit_website_data_manager_get_cookie_manager(manager_), soup, nullptr,
                                     finishVoid<webkit_cookie_manager_add_cookie_finish>,
                                     new StoreCall<>{std::move(completion), ObjectHold(manager_)});
    soup_cookie_free(soup);
  }

  void deleteCookie(HttpCookiePtr cookie, std::function<void()> completion) override {
    SoupCookie* soup = toSoupCookie(*cookie);
    webkit_cookie_manager_delete_cookie(webkit_website_data_manager_get_cookie_manager(manager_), soup, nullptr,
                                        finishVoid<webkit_cookie_manager_delete_cookie_finish>,
                                        new StoreCall<>{std::move(completion), ObjectHold(manager_)});
    soup_cookie_free(soup);
  }

  void fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> completion) override {
    using Call = StoreCall<std::vector<WebsiteDataRecord>>;
    webkit_website_data_manager_fetch(
        manager_, WEBKIT_WEBSITE_DATA_ALL, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          std::vector<WebsiteDataRecord> records;
          GList* list = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
          for (GList* item = list; item; item = item->next) {
            auto* website = static_cast<WebKitWebsiteData*>(item->data);
            const char* name = webkit_website_data_get_name(website);
            records.push_back({name ? name : "", static_cast<unsigned>(webkit_website_data_get_types(website))});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          onMain([call = std::move(*call), records = std::move(records)] { call.completion(records); });
        },
        new Call{std::move(completion), ObjectHold(manager_)});
  }

  // Removes each record's own kinds for that record alone: records are fetched again so
  // the engine gets its own objects, and each matching one is removed with its types.
  void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void()> completion) override {
    struct Removal {
      StoreCall<> call;
      std::vector<WebsiteDataRecord> wanted;
      int outstanding = 0;
      void finishOne() {
        if (--outstanding == 0) {
          onMain([call = std::move(call)] { call.completion(); });
          delete this;
        }
      }
    };
    auto* removal = new Removal{{std::move(completion), ObjectHold(manager_)}, records};
    webkit_website_data_manager_fetch(
        manager_, WEBKIT_WEBSITE_DATA_ALL, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* removal = static_cast<Removal*>(data);
          GList* list = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
          removal->outstanding = 1;  // held until every removal started
          for (GList* item = list; item; item = item->next) {
            auto* website = static_cast<WebKitWebsiteData*>(item->data);
            const char* name = webkit_website_data_get_name(website);
            for (const auto& record : removal->wanted) {
              if (record.displayName != (name ? name : "")) continue;
              GList one = {website, nullptr, nullptr};
              ++removal->outstanding;
              webkit_website_data_manager_remove(
                  WEBKIT_WEBSITE_DATA_MANAGER(removal->call.manager.get()),
                  static_cast<WebKitWebsiteDataTypes>(webkit_website_data_get_types(website)), &one, nullptr,
                  [](GObject* source, GAsyncResult* result, gpointer data) {
                    webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                    static_cast<Removal*>(data)->finishOne();
                  },
                  removal);
              break;
            }
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          removal->finishOne();
        },
        removal);
  }

 private:
  template <gboolean (*Finish)(WebKitCookieManager*, GAsyncResult*, GError**)>
  static void finishVoid(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<StoreCall<>> call(static_cast<StoreCall<>*>(data));
    Finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
    onMain([call = std::move(*call)] { call.completion(); });
  }

  WebKitWebsiteDataManager* manager_;
};

NavigationType navigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationType::FormResubmitted;
    default:
      return NavigationType::Other;
  }
}

HttpHeaderFields headersOf(SoupMessageHeaders* headers) {
  HttpHeaderFields fields;
  if (!headers) return fields;
  SoupMessageHeadersIter iter;
  const char* name = nullptr;
  const char* value = nullptr;
  soup_message_headers_iter_init(&iter, headers);
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    auto [it, inserted] = fields.emplace(name, value);
    if (!inserted) it->second += std::string(", ") + value;
  }
  return fields;
}

// Closes a page panel exactly once: when the delegate answers, or when every copy of its
// completion went away unanswered (the page then sees a dismissed panel).
struct ScriptDialog {
  WebKitScriptDialog* dialog;
  bool closed = false;
  explicit ScriptDialog(WebKitScriptDialog* d) : dialog(webkit_script_dialog_ref(d)) {}
  ~ScriptDialog() {
    close();
    webkit_script_dialog_unref(dialog);
  }
  void close() {
    if (closed) return;
    closed = true;
    webkit_script_dialog_close(dialog);
  }
};

// Answers a WebKit policy decision exactly once: with the delegate's policy, or with
// "ignore" when every copy of the decision handler went away uncalled.
struct PolicyDecision {
  WebKitPolicyDecision* decision;
  bool decided = false;
  explicit PolicyDecision(WebKitPolicyDecision* d) : decision(WEBKIT_POLICY_DECISION(g_object_ref(d))) {}
  ~PolicyDecision() {
    if (!decided) webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
  }
  void decide(NavigationPolicy policy) {
    if (decided) return;
    decided = true;
    if (policy == NavigationPolicy::Cancel) {
      webkit_policy_decision_ignore(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
  }
};

class WebKitView;

// A script sent to the page for one document: answered exactly once, on the main queue,
// by the page's reply, or as not run when the view or the page's process goes first (or
// when nothing is left to reply). The view hears what the page's answer says of its
// extension.
struct DocumentCall {
  WebView::DocumentEvaluationCompletion completion;
  std::weak_ptr<WebKitView> view;
  bool answered = false;
  DocumentCall(WebView::DocumentEvaluationCompletion c, std::weak_ptr<WebKitView> v)
      : completion(std::move(c)), view(std::move(v)) {}
  DocumentCall(const DocumentCall&) = delete;
  DocumentCall& operator=(const DocumentCall&) = delete;
  ~DocumentCall() { answer(DocumentEvaluation{}); }
  void answer(DocumentEvaluation result) {
    if (std::exchange(answered, true)) return;
    onMain([completion = std::move(completion), result = std::move(result)] { completion(result); });
  }
};

// At most `limit` bytes of a text, cut at a character boundary.
std::string cutText(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

class WebKitView final : public WebView, public std::enable_shared_from_this<WebKitView> {
 public:
  WebKitView(WebKitWebContext* context, const WebViewConfiguration& configuration, std::string posterName,
             std::string pagePromptTag, std::string sdkPromptTag, bool withExtension,
             std::shared_ptr<bool> toldNoScriptTaken)
      : configuration_(configuration),
        pagePromptTag_(std::move(pagePromptTag)),
        sdkPromptTag_(std::move(sdkPromptTag)),
        posterName_(std::move(posterName)),
        withExtension_(withExtension),
        toldNoScriptTaken_(std::move(toldNoScriptTaken)) {
    manager_ = webkit_user_content_manager_new();
    installContent();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager_,
                                         "is-ephemeral", TRUE, nullptr));
    g_object_ref_sink(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_javascript_can_open_windows_automatically(settings,
                                                                  configuration.javaScriptCanOpenWindowsAutomatically);
    webkit_settings_set_enable_javascript_markup(settings, configuration.allowsContentJavaScript);
    defaultUserAgent_ = webkit_settings_get_user_agent(settings);
    store_ = std::make_unique<WebKitDataStore>(webkit_web_view_get_website_data_manager(view_));
    cancellable_ = g_cancellable_new();
  }

  // Connects the signals once the object is owned by a shared_ptr (they hold weak refs).
  void connect() {
    auto* self = new std::weak_ptr<WebKitView>(weak_from_this());
    auto drop = [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WebKitView>*>(data); };
    g_signal_connect_data(view_, "decide-policy", G_CALLBACK(Shield<&onDecidePolicy>::call), self, drop,
                          GConnectFlags(0));
    auto weak = [this] { return new std::weak_ptr<WebKitView>(weak_from_this()); };
    g_signal_connect_data(view_, "load-changed", G_CALLBACK(Shield<&onLoadChanged>::call), weak(), drop,
                          GConnectFlags(0));
    g_signal_connect_data(view_, "load-failed", G_CALLBACK(Shield<&onLoadFailed>::call), weak(), drop,
                          GConnectFlags(0));
    g_signal_connect_data(view_, "script-dialog", G_CALLBACK(Shield<&onScriptDialog>::call), weak(), drop,
                          GConnectFlags(0));
    g_signal_connect_data(view_, "create", G_CALLBACK(Shield<&onCreate>::call), weak(), drop, GConnectFlags(0));
    g_signal_connect_data(view_, "close", G_CALLBACK(Shield<&onClose>::call), weak(), drop, GConnectFlags(0));
    g_signal_connect_data(view_, "user-message-received", G_CALLBACK(Shield<&onUserMessage>::call), weak(), drop,
                          GConnectFlags(0));
    g_signal_connect_data(view_, "web-process-terminated", G_CALLBACK(Shield<&onTerminated>::call), weak(), drop,
                          GConnectFlags(0));
    for (const char* property :
         {"notify::title", "notify::uri", "notify::is-loading", "notify::estimated-load-progress"}) {
      g_signal_connect_data(view_, property, G_CALLBACK(Shield<&onNotify>::call), weak(), drop, GConnectFlags(0));
    }
    for (const auto& [name, registration] : configuration_.userContentController->handlers()) {
      connectHandler(name);
    }
  }

  ~WebKitView() override {
    cancelLoadTimer();
    answerDocumentCalls();
    g_cancellable_cancel(cancellable_);
    g_signal_handlers_disconnect_matched(manager_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(Shield<&onScriptMessage>::call), nullptr);
    webkit_web_view_stop_loading(view_);
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
      gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
    }
    g_object_unref(view_);
    g_object_unref(manager_);
    g_object_unref(cancellable_);
  }

  std::optional<std::string> userAgent() const override {
    return defaultUserAgent_.empty() ? std::nullopt : std::optional(defaultUserAgent_);
  }

  void setCustomUserAgent(std::optional<std::string> userAgent) override {
    customUserAgent_ = userAgent && !userAgent->empty() ? userAgent : std::nullopt;
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_),
                                   customUserAgent_ ? customUserAgent_->c_str() : nullptr);
  }
  std::optional<std::string> customUserAgent() const override { return customUserAgent_; }

  using WebView::evaluateJavaScript;
  void evaluateJavaScript(const std::string& script, ScriptWorld world, EvaluationCompletion completion) override {
    // The SDK world's helpers are also set up by the first evaluation in a document that
    // was never loaded (user scripts run only in loaded documents).
    std::string text = world == ScriptWorld::Sdk ? sdkBootstrap() + script : script;
    auto* box = new EvaluationCompletion(std::move(completion));
    webkit_web_view_evaluate_javascript(
        view_, text.c_str(), static_cast<gssize>(text.size()), world == ScriptWorld::Sdk ? kSdkWorld : nullptr, nullptr,
        cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<EvaluationCompletion> done(static_cast<EvaluationCompletion*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (error) {
            // The view's own cancellable is cancelled only when the view is destroyed.
            auto failure =
                g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ? makeWebViewGoneError() : fromGError(error);
            g_error_free(error);
            onMain([done = std::move(*done), failure] { done(std::nullopt, failure); });
            return;
          }
          auto json = toJson(value);
          g_object_unref(value);
          onMain([done = std::move(*done), json] { done(json, nullptr); });
        },
        box);
  }

  bool evaluatesInDocuments() const override { return withExtension_ && pageTakesScripts_; }

  // Sent to the web-process extension, which checks the top frame's document and runs the
  // script in one step there. Also after the page has answered one Unhandled: the page's
  // reply tells each time (its process may be another by then).
  void evaluateJavaScriptInDocument(const std::string& origin, const std::string& script,
                                    DocumentEvaluationCompletion completion) override {
    auto call = std::make_shared<DocumentCall>(std::move(completion), weak_from_this());
    // A GVariant text must be UTF-8; the script goes as bytes, as the engine's own
    // evaluations take it.
    if (!withExtension_ || !g_utf8_validate(origin.data(), static_cast<gssize>(origin.size()), nullptr) ||
        origin.find('\0') != std::string::npos) {
      return;  // answered as not run when `call` goes
    }
    std::erase_if(documentCalls_, [](const auto& pending) { return pending->answered; });
    documentCalls_.push_back(call);
    GVariant* code = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, script.data(), script.size(), 1);
    GVariant* parameters = g_variant_new("(s@ay)", origin.c_str(), code);
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(web_process::kEvaluate, parameters),
                                         cancellable_, Shield<&onDocumentEvaluated>::call,
                                         new std::shared_ptr<DocumentCall>(std::move(call)));
  }

  void load(const WebRequest& request) override {
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(uriRequest)) {
      for (const auto& [name, value] : request.headers) {
        if (isValidHeaderName(name) && isValidHeaderValue(value)) {
          soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
      }
    }
    // Remembered under the engine's own spelling of the URL, which its navigation actions use.
    WebRequest started = request;
    if (const char* normalized = webkit_uri_request_get_uri(uriRequest)) started.url = normalized;
    startedLoads_.push_back(std::move(started));
    if (startedLoads_.size() > 8) startedLoads_.erase(startedLoads_.begin());
    timedOut_ = false;
    armLoadTimer(request.timeout);
    webkit_web_view_load_request(view_, uriRequest);
    g_object_unref(uriRequest);
    // A page told before its process runs may not hear it; after a load has been asked for,
    // it does, before the load's first request (and a new process after a crash hears it
    // again here).
    sendDecoration();
  }

  void setMainFrameDecoration(MainFrameDecoration decoration) override {
    decoration_ = std::move(decoration);
    sendDecoration();
  }

  void stopLoading() override { webkit_web_view_stop_loading(view_); }
  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }
  std::string title() const override {
    const char* title = webkit_web_view_get_title(view_);
    return title ? title : "";
  }
  bool isLoading() const override { return webkit_web_view_is_loading(view_); }
  double estimatedProgress() const override { return webkit_web_view_get_estimated_load_progress(view_); }
  void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) override {
    navigationDelegate_ = std::move(delegate);
  }
  void setUIDelegate(std::weak_ptr<UIDelegate> delegate) override { uiDelegate_ = std::move(delegate); }
  void setObserver(std::function<void()> onChange) override { observer_ = std::move(onChange); }
  WebsiteDataStore& websiteDataStore() override { return *store_; }
  void setAllowsBackForwardNavigationGestures(bool allows) override {
    webkit_settings_set_enable_back_forward_navigation_gestures(webkit_web_view_get_settings(view_), allows);
  }
  void setOpaque(bool opaque) override {
    opaque_ = opaque;
    applyBackground();
  }
  void setBackgroundColor(WebColor color) override {
    background_ = color;
    applyBackground();
  }
  void* nativeWidget() override { return view_; }

 private:
  // The engine draws its background where the page has not painted: white for an opaque
  // view (the engine's own default), the background colour otherwise.
  void applyBackground() {
    const GdkRGBA rgba = opaque_ ? GdkRGBA{1, 1, 1, 1}
                                 : GdkRGBA{background_.red, background_.green, background_.blue, background_.alpha};
    webkit_web_view_set_background_color(view_, &rgba);
  }

  std::vector<std::string> pageExposedNames() const {
    std::vector<std::string> names;
    for (const auto& [name, registration] : configuration_.userContentController->handlers()) {
      if (registration.exposure == UserContentController::Exposure::Page) names.push_back(name);
    }
    return names;
  }

  // ztkPrompt marks its prompts as the SDK world's, with the document's URL then.
  std::string sdkBootstrap() const {
    return "(function(){if(window.ztkPrompt)return;var s=" + jsonText(sdkPromptTag_) +
           ",l=window.location;window.ztkPrompt=function(t){return prompt(String(t),s+l.href+'\\n');};})();\n";
  }

  // Runs first in every top-frame document of a view with page-exposed handlers: takes the
  // frame's sender (which the web-process extension put on the window under a name the page
  // does not know) off the window and builds window.ztkMessageHandlers over it.
  std::string pageRelay() const {
    Json names = pageExposedNames();
    return "(function(){var k=" + jsonText(posterName_) +
           ",p=window[k];if(typeof p!=='function')return;try{delete window[k];}catch(e){}var n=" + names.dump() +
           ",h={};n.forEach(function(m){h[m]=Object.freeze({postMessage:function(b){p(m,b);}});});"
           "Object.defineProperty(window,'ztkMessageHandlers',{value:Object.freeze(h)});})();";
  }

  void addScript(const std::string& source, WebKitUserScriptInjectionTime time, ScriptWorld world) {
    WebKitUserScript* script =
        world == ScriptWorld::Sdk
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, time, kSdkWorld,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, time, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
  }

  void installContent() {
    addScript(sdkBootstrap(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ScriptWorld::Sdk);
    if (!pageExposedNames().empty()) {
      addScript(pageRelay(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, ScriptWorld::Page);
    }
    for (const auto& script : configuration_.userContentController->userScripts()) {
      addScript(script.source,
                script.injectionTime == UserScript::InjectionTime::AtDocumentStart
                    ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                    : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                script.world);
    }
  }

  void connectHandler(const std::string& name) {
    // Every handler lives in the SDK's world, where only the SDK's top-frame scripts (and
    // the relay for page-exposed names) can reach it.
    const std::string signal = "script-message-received::" + name;
    auto* data = new std::pair<std::weak_ptr<WebKitView>, std::string>(weak_from_this(), name);
    g_signal_connect_data(
        manager_, signal.c_str(), G_CALLBACK(Shield<&onScriptMessage>::call), data,
        [](gpointer d, GClosure*) { delete static_cast<std::pair<std::weak_ptr<WebKitView>, std::string>*>(d); },
        GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, name.c_str(), kSdkWorld);
  }

  // The page's reply to a document evaluation. Whatever else ends the call (another error,
  // a reply that cannot be read, a failure here) answers it as not run.
  static void onDocumentEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<DocumentCall>> call(static_cast<std::shared_ptr<DocumentCall>*>(data));
    try {
      readDocumentReply(source, result, **call);
    } catch (...) {
      (*call)->answer(DocumentEvaluation{});
      throw;
    }
  }
  static void readDocumentReply(GObject* source, GAsyncResult* result, DocumentCall& call) {
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
    DocumentEvaluation answer;
    if (reply) {
      GVariant* parameters = webkit_user_message_get_parameters(reply);
      // A reply this build cannot read (from an extension of another build) may come after
      // the script ran: not run, and so not to be run again.
      if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(web_process::kEvaluateReplyType))) {
        gint32 outcome = web_process::kEvaluationNotRun;
        const char* thrown = nullptr;
        g_variant_get(parameters, "(i&s)", &outcome, &thrown);
        if (outcome == web_process::kEvaluationRan) answer.outcome = DocumentEvaluation::Outcome::Ran;
        if (outcome == web_process::kEvaluationThrew) {
          answer.outcome = DocumentEvaluation::Outcome::Threw;
          answer.exception = cutText(thrown ? thrown : "", DocumentEvaluation::kMaxExceptionBytes);
        }
      }
      g_object_unref(reply);
    } else if (error) {
      // Nothing in the page's process handles the script: its extension did not load there,
      // or knows no such script.
      if (g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
        answer.outcome = DocumentEvaluation::Outcome::Unhandled;
        if (auto view = call.view.lock()) view->pageTookNoScript();
      }
      g_error_free(error);
    }
    call.answer(std::move(answer));
  }

  // From now on this view's scripts for a document take the road without the extension
  // (evaluatesInDocuments()); other views keep their own pages' answers. Said once for the
  // engine.
  void pageTookNoScript() {
    pageTakesScripts_ = false;
    if (!std::exchange(*toldNoScriptTaken_, true)) {
      ZTK_LOG_ERROR(
          "The SDK's web-process extension did not take a script for its page: it is not loaded there, or is of "
          "a build that knows no such script; scripts for a page's own world take the road they take without the "
          "extension");
    }
  }

  // Every document evaluation still under way ends as not run.
  void answerDocumentCalls() {
    for (const auto& call : std::exchange(documentCalls_, {})) call->answer(DocumentEvaluation{});
  }

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* entry = static_cast<std::pair<std::weak_ptr<WebKitView>, std::string>*>(data);
    auto self = entry->first.lock();
    if (!self) return;
    auto body = toJson(webkit_javascript_result_get_js_value(result));
    if (!body) body = Json(nullptr);
    // Only the SDK's own scripts run in its world, and only in the top frame.
    self->deliver(
        ScriptMessage{entry->second, *body, ScriptWorld::Sdk, FrameInfo{true, self->url(), ScriptWorld::Sdk}});
  }

  // A page-world post, sent by the web-process extension with the frame it came from.
  static gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return FALSE;
    const char* name = webkit_user_message_get_name(message);
    if (!name || std::string(name) != web_process::kPostMessage) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(web_process::kPostMessageType))) return TRUE;
    const char* handler = nullptr;
    const char* json = nullptr;
    gboolean mainFrame = FALSE;
    const char* frameUrl = nullptr;
    g_variant_get(parameters, web_process::kPostMessageType, &handler, &json, &mainFrame, &frameUrl);
    std::optional<Json> body = json ? decodeScriptValue(json) : std::nullopt;
    ScriptMessage post{handler ? handler : "", body ? *body : Json(nullptr), ScriptWorld::Page,
                       FrameInfo{mainFrame == TRUE, frameUrl ? frameUrl : "", ScriptWorld::Page}};
    g_free(const_cast<char*>(handler));
    g_free(const_cast<char*>(json));
    g_free(const_cast<char*>(frameUrl));
    if (body) self->deliver(std::move(post));
    return TRUE;
  }

  void deliver(ScriptMessage message) {
    const auto& handlers = configuration_.userContentController->handlers();
    auto it = handlers.find(message.name);
    if (it == handlers.end()) return;
    if (message.world == ScriptWorld::Page && it->second.exposure != UserContentController::Exposure::Page) return;
    onMain([weak = weak_from_this(), handler = it->second.handler, message = std::move(message)] {
      auto self = weak.lock();
      auto target = handler.lock();
      if (self && target) target->didReceiveScriptMessage(*self, message);
    });
  }

  // Whether a navigation of `url` belongs to a load this view started (or its redirects):
  // WebKitGTK does not say which frame a navigation action targets, so only those are known
  // to be the top frame's.
  std::optional<WebRequest> takeStartedLoad(const std::string& url) {
    for (auto it = startedLoads_.begin(); it != startedLoads_.end(); ++it) {
      if (it->url == url) {
        WebRequest request = *it;
        startedLoads_.erase(it);
        return request;
      }
    }
    return std::nullopt;
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return FALSE;
    auto delegate = self->navigationDelegate_.lock();
    if (!delegate) return FALSE;  // WebKit's default answer
    auto holder = std::make_shared<PolicyDecision>(decision);
    NavigationDelegate::Decision decide = [holder](NavigationPolicy policy) { holder->decide(policy); };
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
      NavigationResponse info;
      info.url = webkit_uri_response_get_uri(response) ? webkit_uri_response_get_uri(response) : "";
      info.statusCode = static_cast<int>(webkit_uri_response_get_status_code(response));
      info.mimeType = webkit_uri_response_get_mime_type(response) ? webkit_uri_response_get_mime_type(response) : "";
      info.isForMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
        SoupMessageHeadersIter iter;
        const char* name = nullptr;
        const char* value = nullptr;
        soup_message_headers_iter_init(&iter, headers);
        while (soup_message_headers_iter_next(&iter, &name, &value)) info.headerFields.emplace_back(name, value);
      }
      onMain([weak = self->weak_from_this(), delegate, info = std::move(info), decide] {
        if (auto view = weak.lock()) delegate->decidePolicyForNavigationResponse(*view, info, decide);
      });
      return TRUE;
    }
    auto* navigationDecision = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigationDecision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationAction info;
    info.request.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    info.request.method =
        webkit_uri_request_get_http_method(request) ? webkit_uri_request_get_http_method(request) : "GET";
    info.request.headers = headersOf(webkit_uri_request_get_http_headers(request));
    info.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    info.isRedirect = webkit_navigation_action_is_redirect(action);
    info.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto started = self->takeStartedLoad(info.request.url);
      // The engine's own mark of the top-level document's request (a subframe's reads
      // "iframe"); a page cannot set a Sec- header on a navigation.
      SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
      const char* destination = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
      const bool document = destination && g_ascii_strcasecmp(destination, "document") == 0;
      const bool topFrame = started || document;
      if (started) {
        // What the view was asked to load travels with it (a copy re-issued from it keeps
        // its properties, cache policy and time-out).
        info.request.properties = started->properties;
        info.request.cachePolicy = started->cachePolicy;
        info.request.timeout = started->timeout;
      }
      info.targetFrame = FrameInfo{topFrame, topFrame ? info.request.url : std::string()};
      info.mainDocumentUrl = topFrame ? info.request.url : self->url();
      // A redirect comes while the navigation it redirects is under way.
      if (topFrame && info.isRedirect) info.navigation = self->navigation_;
    } else {
      info.mainDocumentUrl = self->url();  // a new window: no target frame
    }
    onMain([weak = self->weak_from_this(), delegate, info = std::move(info), decide] {
      if (auto view = weak.lock()) delegate->decidePolicyForNavigationAction(*view, info, decide);
    });
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return;
    self->notifyDelegate([event](NavigationDelegate& delegate, WebView& view) {
      switch (event) {
        case WEBKIT_LOAD_STARTED:
          delegate.didStartProvisionalNavigation(view);
          break;
        case WEBKIT_LOAD_REDIRECTED:
          delegate.didReceiveServerRedirectForProvisionalNavigation(view);
          break;
        case WEBKIT_LOAD_COMMITTED:
          delegate.didCommitNavigation(view);
          break;
        case WEBKIT_LOAD_FINISHED:
          break;  // a failed load finishes too: told by onLoadFailed or below
      }
    });
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->committed_ = true;
      self->cancelLoadTimer();
    }
    if (event == WEBKIT_LOAD_STARTED) {
      ++self->navigation_;
      self->committed_ = false;
      self->failed_ = false;
    }
    if (event == WEBKIT_LOAD_FINISHED && !self->failed_) {
      self->notifyDelegate([](NavigationDelegate& delegate, WebView& view) { delegate.didFinishNavigation(view); });
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return FALSE;
    self->failed_ = true;
    self->cancelLoadTimer();
    // The cancellation of a load that timed out: its failure has been told already.
    if (std::exchange(self->timedOut_, false)) return TRUE;
    auto failure = fromGError(error);
    const bool provisional = !self->committed_;
    // The engine tells the failures of the top frame only, each as the end of the navigation
    // under way: one that a new navigation interrupts has ended before the new one starts.
    const NavigationId navigation = self->navigation_;
    self->notifyDelegate([failure, provisional, navigation](NavigationDelegate& delegate, WebView& view) {
      if (provisional) {
        delegate.didFailProvisionalNavigation(view, navigation, *failure);
      } else {
        delegate.didFailNavigation(view, navigation, *failure);
      }
    });
    return TRUE;  // no error page
  }

  template <class F>
  void notifyDelegate(F call) {
    onMain([weak = weak_from_this(), call] {
      auto self = weak.lock();
      if (!self) return;
      if (auto delegate = self->navigationDelegate_.lock()) call(*delegate, *self);
    });
  }

  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return FALSE;
    auto delegate = self->uiDelegate_.lock();
    // Without a delegate nothing is shown: alerts return, confirms and prompts decline.
    if (!delegate) return TRUE;
    auto dialogGuard = std::make_shared<ScriptDialog>(dialog);
    const std::string message =
        webkit_script_dialog_get_message(dialog) ? webkit_script_dialog_get_message(dialog) : "";
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        onMain([weak = self->weak_from_this(), delegate, message, dialogGuard] {
          auto view = weak.lock();
          if (!view) return;
          delegate->runJavaScriptAlertPanel(*view, message, FrameInfo{false, {}},
                                            [dialogGuard] { dialogGuard->close(); });
        });
        break;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        onMain([weak = self->weak_from_this(), delegate, message, dialogGuard] {
          auto view = weak.lock();
          if (!view) return;
          delegate->runJavaScriptConfirmPanel(*view, message, FrameInfo{false, {}}, [dialogGuard](bool yes) {
            if (dialogGuard->closed) return;
            webkit_script_dialog_confirm_set_confirmed(dialogGuard->dialog, yes);
            dialogGuard->close();
          });
        });
        break;
      case WEBKIT_SCRIPT_DIALOG_PROMPT: {
        const char* given = webkit_script_dialog_prompt_get_default_text(dialog);
        std::string defaultText = given ? given : "";
        // The top frame's prompts carry a tag, their document's URL and a line break before
        // their default text: the page world's through the web-process extension's prompt,
        // the SDK world's through ztkPrompt.
        FrameInfo frame{false, {}, ScriptWorld::Page};
        auto marked = [&](const std::string& tag, ScriptWorld world) {
          if (tag.empty() || defaultText.compare(0, tag.size(), tag) != 0) return false;
          const auto end = defaultText.find('\n', tag.size());
          if (end == std::string::npos) return false;
          frame = FrameInfo{true, defaultText.substr(tag.size(), end - tag.size()), world};
          defaultText.erase(0, end + 1);
          return true;
        };
        if (!marked(self->pagePromptTag_, ScriptWorld::Page)) marked(self->sdkPromptTag_, ScriptWorld::Sdk);
        onMain([weak = self->weak_from_this(), delegate, message, defaultText, frame, dialogGuard] {
          auto view = weak.lock();
          if (!view) return;
          delegate->runJavaScriptTextInputPanel(
              *view, message, defaultText, frame, [dialogGuard](std::optional<std::string> text) {
                if (dialogGuard->closed) return;
                if (text) webkit_script_dialog_prompt_set_text(dialogGuard->dialog, text->c_str());
                dialogGuard->close();
              });
        });
        break;
      }
    }
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return nullptr;
    NavigationAction info;
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    info.request.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    info.type = navigationType(webkit_navigation_action_get_navigation_type(action));
    info.isUserGesture = webkit_navigation_action_is_user_gesture(action);
    info.mainDocumentUrl = self->url();
    onMain([weak = self->weak_from_this(), info] {
      auto view = weak.lock();
      if (!view) return;
      if (auto delegate = view->uiDelegate_.lock()) delegate->createWebViewForNavigationAction(*view, info);
    });
    return nullptr;  // no second web view is ever made
  }

  static void onTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return;
    ZTK_LOG_WARN("the web process of a view ended ({})", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                                         : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                             ? "out of memory"
                                                             : "terminated");
    self->cancelLoadTimer();
    self->timedOut_ = false;
    // Scripts sent to the page that died get no reply from it.
    self->answerDocumentCalls();
    self->notifyDelegate(
        [](NavigationDelegate& delegate, WebView& view) { delegate.webContentProcessDidTerminate(view); });
  }

  // The time-out of a load this view started: a load that has not committed by then is
  // stopped and told as a failed provisional navigation; the engine's own report of the
  // stop is not told again.
  void armLoadTimer(std::chrono::milliseconds timeout) {
    cancelLoadTimer();
    if (timeout <= std::chrono::milliseconds::zero()) return;
    loadTimer_ = Timer::scheduleOnce(timeout, [weak = weak_from_this()](Timer&) {
      auto self = weak.lock();
      if (!self || self->committed_) return;
      self->loadTimer_.reset();
      self->timedOut_ = webkit_web_view_is_loading(self->view_);
      self->failed_ = true;
      auto failure = makeWebError(WebErrorDomain::Port, kWebLoadTimedOut, "the load timed out");
      self->notifyDelegate([failure, navigation = self->navigation_](NavigationDelegate& delegate, WebView& view) {
        delegate.didFailProvisionalNavigation(view, navigation, *failure);
      });
      webkit_web_view_stop_loading(self->view_);
    });
  }
  void cancelLoadTimer() {
    if (loadTimer_) loadTimer_->invalidate();
    loadTimer_.reset();
  }

  // Tells the view's page (the web-process extension) the decoration of top-frame document
  // requests.
  void sendDecoration() {
    GVariantBuilder origins;
    g_variant_builder_init(&origins, G_VARIANT_TYPE("a(ssib)"));
    for (const auto& origin : decoration_.origins) {
      g_variant_builder_add(&origins, "(ssib)", origin.scheme.c_str(), origin.host.c_str(),
                            static_cast<gint32>(origin.port), origin.includeSubdomains);
    }
    GVariantBuilder headers;
    g_variant_builder_init(&headers, G_VARIANT_TYPE("a(ss)"));
    for (const auto& [name, value] : decoration_.headers) {
      if (isValidHeaderName(name) && isValidHeaderValue(value)) {
        g_variant_builder_add(&headers, "(ss)", name.c_str(), value.c_str());
      }
    }
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    GVariant* parameters = g_variant_new(web_process::kDecorationType, &origins, &headers, agent ? agent : "");
    webkit_web_view_send_message_to_page(view_, webkit_user_message_new(web_process::kDecoration, parameters), nullptr,
                                         nullptr, nullptr);
  }

  static void onClose(WebKitWebView*, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self) return;
    onMain([weak = self->weak_from_this()] {
      auto view = weak.lock();
      if (!view) return;
      if (auto delegate = view->uiDelegate_.lock()) delegate->webViewDidClose(*view);
    });
  }

  static void onNotify(WebKitWebView*, GParamSpec*, gpointer data) {
    auto self = static_cast<std::weak_ptr<WebKitView>*>(data)->lock();
    if (!self || !self->observer_) return;
    onMain([weak = self->weak_from_this()] {
      if (auto view = weak.lock(); view && view->observer_) view->observer_();
    });
  }

  WebViewConfiguration configuration_;
  std::string pagePromptTag_;
  std::string sdkPromptTag_;
  std::string posterName_;
  bool withExtension_ = false;
  // Until the page answers a script for a document Unhandled.
  bool pageTakesScripts_ = true;
  std::shared_ptr<bool> toldNoScriptTaken_;
  std::vector<std::shared_ptr<DocumentCall>> documentCalls_;  // sent to the page, maybe unanswered
  MainFrameDecoration decoration_;
  std::shared_ptr<Timer> loadTimer_;
  bool timedOut_ = false;
  WebKitUserContentManager* manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  std::unique_ptr<WebKitDataStore> store_;
  std::string defaultUserAgent_;
  std::optional<std::string> customUserAgent_;
  bool opaque_ = true;
  WebColor background_{1, 1, 1, 1};
  std::weak_ptr<NavigationDelegate> navigationDelegate_;
  std::weak_ptr<UIDelegate> uiDelegate_;
  std::function<void()> observer_;
  std::vector<WebRequest> startedLoads_;
  // The top frame's navigation under way (or the last one): they are numbered as they start.
  NavigationId navigation_ = 0;
  bool committed_ = false;
  bool failed_ = false;
};

}  // namespace

std::optional<Json> decodeScriptValue(const std::string& json) {
  if (json.size() > kMaxScriptValueBytes) return std::nullopt;
  bool tooDeep = false;
  Json value = Json::parse(
      json,
      [&](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxScriptValueDepth) tooDeep = true;
        return !tooDeep;
      },
      false);
  if (tooDeep || value.is_discarded()) return std::nullopt;
  return value;
}

WebKitEngine::WebKitEngine(std::optional<std::filesystem::path> extensionsFolder)
    : extensionsFolder_(std::move(extensionsFolder)) {}

// The shared engine lives for the process; another one goes after its views.
WebKitEngine::~WebKitEngine() {
  if (context_) g_object_unref(context_);
}

std::shared_ptr<WebKitEngine> WebKitEngine::shared() {
  static auto* engine = new std::shared_ptr<WebKitEngine>(std::make_shared<WebKitEngine>());
  return *engine;
}

std::filesystem::path WebKitEngine::websiteDataDirectory() {
  // By the stores' rule, not GLib's (which takes a relative XDG_CACHE_HOME as it is, under
  // whatever the current directory is).
  const auto caches = applicationCacheDirectory();
  return caches.empty() ? caches : caches / "ztk_webkit";
}

void* WebKitEngine::context() {
  if (tried_) return context_;
  tried_ = true;
  if (!GtkRuntime::available()) return nullptr;
  // Without a caches folder (no HOME) the unused data manager keeps nothing on disk.
  const auto base = websiteDataDirectory();
  WebKitWebsiteDataManager* manager =
      base.empty() ? webkit_website_data_manager_new_ephemeral()
                   : webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                                     "base-cache-directory", (base / "cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // The SDK's web-process extension, beside its resources: it binds each frame's page-world
  // sender to its frame and decorates top-frame document requests.
  posterName_ = "ztk" + randomToken();
  pagePromptTag_ = randomToken();
  sdkPromptTag_ = randomToken();
  std::filesystem::path extensions;
  if (extensionsFolder_) {
    extensions = *extensionsFolder_;
  } else if (const ResourceBundle* bundle = ResourceBundle::sdk()) {
    extensions = bundle->directory().parent_path() / web_process::kFolder;
  }
  // A folder without the module (a broken install) loads nothing into the web processes: the
  // view then takes the roads it takes without the extension, rather than sending scripts
  // that nothing would run.
  std::error_code ec;
  const bool folder = !extensions.empty() && std::filesystem::is_directory(extensions, ec);
  withExtension_ = folder && std::filesystem::is_regular_file(extensions / web_process::kModule, ec);
  if (withExtension_) {
    webkit_web_context_set_web_extensions_directory(static_cast<WebKitWebContext*>(context_), extensions.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        static_cast<WebKitWebContext*>(context_),
        g_variant_new(web_process::kInitializationType, posterName_.c_str(), pagePromptTag_.c_str()));
  } else {
    ZTK_LOG_ERROR(
        "The SDK's web-process extension is missing (no {} beside its resources): pages cannot "
        "post to page-world handlers, the page world's prompt form is refused (its prompts are not known "
        "as the top frame's), and top-frame requests the pages start, history moves and reloads keep no "
        "configured headers",
        folder ? std::string(web_process::kModule) + " in its " + web_process::kFolder + " folder"
               : std::string(web_process::kFolder) + " folder");
  }
  webkit_web_context_set_cache_model(static_cast<WebKitWebContext*>(context_), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context_;
}

std::shared_ptr<WebView> WebKitEngine::makeWebView(const WebViewConfiguration& configuration) {
  auto* context = static_cast<WebKitWebContext*>(this->context());
  if (!context) return nullptr;
  auto view = std::make_shared<WebKitView>(context, configuration, posterName_, pagePromptTag_, sdkPromptTag_,
                                           withExtension_, toldNoScriptTaken_);
  view->connect();
  return view;
}

std::optional<std::string> WebKitEngine::defaultUserAgent() {
  if (!GtkRuntime::available()) return std::nullopt;
  WebKitSettings* settings = webkit_settings_new();
  const char* agent = webkit_settings_get_user_agent(settings);
  std::optional<std::string> result = agent && *agent ? std::optional<std::string>(agent) : std::nullopt;
  g_object_unref(settings);
  return result;
}

WebEngine::UserAgentLookup WebKitEngine::defaultUserAgentLookup() {
  if (!GtkRuntime::available()) return {};
  auto program = UserAgentProgram::locate();
  if (!program) return {};
  return [program = *program] { return UserAgentProgram::ask(program, kUserAgentProgramLimit); };
}

}  // namespace ztk::platform
