// The SDK's web-process extension. WebKitGTK loads it into every web process of the SDK's
// web context (WebKitEngine points the context at its folder), where it does what the
// view's process cannot:
// - each frame's page-world window gets a sender of its own, bound to that frame, so a
//   page-world post reaches the view tagged with the frame it really came from and the URL
//   of the document that posted (the view's user scripts put window.ztkMessageHandlers over
//   the top frame's sender);
// - the top frame's page-world prompt marks its default text with the view's prompt tag and
//   the URL of the document that raised it, so that the view can tell a prompt of the top
//   frame from a subframe's, and knows whose it is;
// - a script the view sends for the top frame's page world runs there, as a program of its
//   own, only when the top frame's document is of the origin the view names: the check and
//   the run are one step on the page's main thread, where no navigation can come between;
// - every top-frame document request (the engine marks it "Sec-Fetch-Dest: document": link
//   clicks, form submissions, reloads, history moves and every redirect) gets the view's
//   configured headers when its site is covered, and loses them when it is not; a form's
//   own submission loses them too, but keeps the configured user agent of its site.
// It runs in the web process, which runs no SDK code: it builds only on WebKitGTK's
// extension API and the two plain headers it shares with the view's side.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "Platform/Web/MainFrameDecoration.h"
#include "Platform/Web/WebKit/WebProcessProtocol.h"

namespace {

using ztk::platform::DecoratedOrigin;
using ztk::platform::MainFrameDecoration;
namespace protocol = ztk::platform::web_process;

constexpr const char* kDecorationKey = "ztk-decoration";
constexpr const char* kFormSubmissionKey = "ztk-form-submission";
constexpr const char* kMainFrameKey = "ztk-main-frame";

// Where each frame's sender sits on its window (from the initialization data).
std::string& posterName() {
  static std::string name;
  return name;
}

// What the top frame's prompt puts before its default text (from the initialization data).
std::string& promptTag() {
  static std::string tag;
  return tag;
}

// What a view told its page.
struct PageDecoration {
  MainFrameDecoration decoration;
  std::string userAgent;  // the view's own
};

// Runs a GLib callback's body so that no exception goes back into WebKit.
template <class F>
void guarded(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    g_warning("ZandrelTetherKit web-process extension: %s", e.what());
  } catch (...) {
    g_warning("ZandrelTetherKit web-process extension failed");
  }
}

int effectivePort(const char* scheme, int port) {
  if (port > 0) return port;
  if (scheme && g_ascii_strcasecmp(scheme, "http") == 0) return 80;
  if (scheme && g_ascii_strcasecmp(scheme, "https") == 0) return 443;
  return 0;
}

// A member of the Location of `context`'s window, as text: the Location's own members,
// which no page script can replace or shadow. Empty when there is none.
std::string locationMember(JSCContext* context, const char* member) {
  std::string text;
  JSCValue* window = jsc_context_get_global_object(context);
  JSCValue* location = window ? jsc_value_object_get_property(window, "location") : nullptr;
  JSCValue* value =
      location && jsc_value_is_object(location) ? jsc_value_object_get_property(location, member) : nullptr;
  if (value && jsc_value_is_string(value)) {
    char* copy = jsc_value_to_string(value);
    if (copy) text = copy;
    g_free(copy);
  }
  for (JSCValue* held : {value, location, window}) {
    if (held) g_object_unref(held);
  }
  return text;
}

// At most `limit` bytes of a page's text, as valid UTF-8 (what a GVariant text must be), cut
// at a character boundary.
std::string boundedText(const char* text, unsigned long limit) {
  if (!text) return {};
  // Three bytes more than kept, so that the character across the limit is whole when valid.
  const gssize length = static_cast<gssize>(strnlen(text, limit + 3));
  char* valid = g_utf8_make_valid(text, length);
  std::string out(valid ? valid : "");
  g_free(valid);
  if (out.size() > limit) {
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
    out.resize(end);
  }
  return out;
}

// The page's top frame in this process, as the last of its documents' windows told it
// (none before its first, or when the top frame is not in this process); a new reference.
gpointer mainFrameOf(WebKitWebPage* page) {
  auto* held = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(page), kMainFrameKey));
  return held ? g_weak_ref_get(held) : nullptr;
}

void rememberMainFrame(WebKitWebPage* page, WebKitFrame* frame) {
  auto* held = new GWeakRef;
  g_weak_ref_init(held, frame);
  g_object_set_data_full(G_OBJECT(page), kMainFrameKey, held, [](gpointer data) {
    auto* dropped = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(dropped);
    delete dropped;
  });
}

// A script the view sends for the top frame's page world: run, as a program of its own, only
// when the top frame's document is of the origin the view names. Both happen here, on the
// page's main thread, where no other document can take the frame in between. Always replied
// to, once.
gboolean onEvaluate(WebKitWebPage* page, WebKitUserMessage* message) {
  int outcome = protocol::kEvaluationNotRun;
  std::string thrown;
  guarded([&] {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kEvaluateType))) return;
    const char* origin = nullptr;
    GVariant* bytes = nullptr;
    g_variant_get(parameters, "(&s@ay)", &origin, &bytes);
    gsize length = 0;
    const auto* code = static_cast<const char*>(g_variant_get_fixed_array(bytes, &length, 1));
    auto* frame = static_cast<WebKitFrame*>(mainFrameOf(page));
    JSCContext* context =
        frame ? webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default()) : nullptr;
    if (frame) g_object_unref(frame);
    if (context && origin && *origin && locationMember(context, "origin") == origin) {
      jsc_context_clear_exception(context);
      // No source URI, as the engine's own evaluations have none.
      JSCValue* value =
          jsc_context_evaluate_with_source_uri(context, length ? code : "", static_cast<gssize>(length), "", 1);
      if (value) g_object_unref(value);
      outcome = protocol::kEvaluationRan;
      if (JSCException* exception = jsc_context_get_exception(context)) {
        outcome = protocol::kEvaluationThrew;
        char* text = jsc_exception_to_string(exception);
        thrown = boundedText(text, protocol::kMaxExceptionBytes);
        g_free(text);
      }
    }
    if (context) {
      jsc_context_clear_exception(context);
      g_object_unref(context);
    }
    g_variant_unref(bytes);
  });
  webkit_user_message_send_reply(
      message, webkit_user_message_new(protocol::kEvaluate,
                                       g_variant_new(protocol::kEvaluateReplyType, outcome, thrown.c_str())));
  return TRUE;
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (name && std::strcmp(name, protocol::kEvaluate) == 0) return onEvaluate(page, message);
  if (!name || std::strcmp(name, protocol::kDecoration) != 0) return FALSE;
  guarded([&] {
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kDecorationType))) return;
    GVariantIter* origins = nullptr;
    GVariantIter* headers = nullptr;
    const char* agent = nullptr;
    g_variant_get(parameters, "(a(ssib)a(ss)&s)", &origins, &headers, &agent);
    auto* told = new PageDecoration;
    told->userAgent = agent ? agent : "";
    const char* scheme = nullptr;
    const char* host = nullptr;
    gint32 port = -1;
    gboolean subdomains = FALSE;
    while (g_variant_iter_next(origins, "(&s&sib)", &scheme, &host, &port, &subdomains)) {
      told->decoration.origins.push_back(DecoratedOrigin{MainFrameDecoration::lowered(scheme),
                                                         MainFrameDecoration::lowered(host), port, subdomains == TRUE});
    }
    const char* header = nullptr;
    const char* value = nullptr;
    while (g_variant_iter_next(headers, "(&s&s)", &header, &value)) {
      told->decoration.headers.emplace_back(header, value);
    }
    g_variant_iter_free(origins);
    g_variant_iter_free(headers);
    g_object_set_data_full(G_OBJECT(page), kDecorationKey, told,
                           [](gpointer data) { delete static_cast<PageDecoration*>(data); });
  });
  return TRUE;
}

// The top frame is about to load a form's submission (from the page's form manager): its
// next document request is that submission's when it goes where the form sends (its action,
// the query aside). A submission that sends no request (a mailto: or custom-scheme action, a
// form-action the page's policy refuses) must not take the flag to another request, such as
// the next link. The action is on the page, and the next document request takes it off. A
// form whose action does not read as a text (an input named "action" shadows it) announces
// nothing, and its submission is decorated as any other request.
void onWillSubmitForm(WebKitWebFormManager*, JSCValue* form, WebKitFrame*, WebKitFrame* target, gpointer page) {
  guarded([&] {
    if (!target || !webkit_frame_is_main_frame(target) || !form || !jsc_value_is_object(form)) return;
    JSCValue* action = jsc_value_object_get_property(form, "action");
    if (action && jsc_value_is_string(action)) {
      char* text = jsc_value_to_string(action);
      if (GUri* uri = g_uri_parse(text, G_URI_FLAGS_NONE, nullptr)) {
        g_object_set_data_full(G_OBJECT(page), kFormSubmissionKey, uri, reinterpret_cast<GDestroyNotify>(g_uri_unref));
      }
      g_free(text);
    }
    if (action) g_object_unref(action);
  });
}

// Whether two URLs name one resource but for their query: scheme, host, effective port and
// path. None names nothing.
bool sameTarget(GUri* a, GUri* b) {
  if (!a || !b) return false;
  const char* scheme = g_uri_get_scheme(a);
  const char* hostA = g_uri_get_host(a);
  const char* hostB = g_uri_get_host(b);
  return g_ascii_strcasecmp(scheme, g_uri_get_scheme(b)) == 0 && hostA && hostB &&
         g_ascii_strcasecmp(hostA, hostB) == 0 &&
         effectivePort(scheme, g_uri_get_port(a)) == effectivePort(scheme, g_uri_get_port(b)) &&
         std::strcmp(g_uri_get_path(a), g_uri_get_path(b)) == 0;
}

// Whether a top-frame document request (to `uri`, when it parses) is a form's own submission,
// which goes without the configured headers: a POST that is no redirect (a page posts a
// document in no other way: a form's submission, or its resubmission by a reload or a history
// step), or the first request after the top frame announced a form's submission, when it goes
// where that form sends (a GET form). A redirect after a submission is a request of its own,
// and is decorated as every redirect is.
bool isFormSubmission(WebKitWebPage* page, WebKitURIRequest* request, GUri* uri, bool redirect) {
  if (redirect) return false;
  const bool announced = sameTarget(static_cast<GUri*>(g_object_get_data(G_OBJECT(page), kFormSubmissionKey)), uri);
  g_object_set_data(G_OBJECT(page), kFormSubmissionKey, nullptr);
  const char* method = webkit_uri_request_get_http_method(request);
  return announced || (method && g_ascii_strcasecmp(method, "POST") == 0);
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  guarded([&] {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (!headers) return;
    const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
    if (!destination || g_ascii_strcasecmp(destination, "document") != 0) return;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(webkit_uri_request_get_uri(request), G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
    const bool formSubmission = isFormSubmission(page, request, uri.get(), redirected != nullptr);
    const auto* told = static_cast<PageDecoration*>(g_object_get_data(G_OBJECT(page), kDecorationKey));
    if (!told || told->decoration.headers.empty()) return;
    bool covered = false;
    if (uri) {
      const char* scheme = g_uri_get_scheme(uri.get());
      const char* host = g_uri_get_host(uri.get());
      covered =
          scheme && host && told->decoration.covers(scheme, host, effectivePort(scheme, g_uri_get_port(uri.get())));
    }
    // A configured "User-Agent" is the user agent of the covered sites, form submissions
    // included; another site gets the view's own.
    for (const auto& [name, value] : told->decoration.headers) {
      if (g_ascii_strcasecmp(name.c_str(), "User-Agent") == 0) {
        soup_message_headers_replace(headers, "User-Agent", covered ? value.c_str() : told->userAgent.c_str());
      } else if (covered && !formSubmission) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
      } else {
        soup_message_headers_remove(headers, name.c_str());
      }
    }
  });
  return FALSE;  // never cancels a request
}

// A frame's sender: posts (handler name, value) to the view, tagged with its frame and the
// URL of the document that posts.
struct Sender {
  GWeakRef page;
  GWeakRef frame;
};

// The URL of the posting window's document, read from the window's own Location (which no
// page script can replace) while it posts. Not the frame's URI: while the frame loads
// another document, that is already the new load's, with the old document still shown.
std::string postingDocumentUrl() {
  JSCContext* context = jsc_context_get_current();
  return context ? locationMember(context, "href") : std::string();
}

void send(GPtrArray* arguments, gpointer data) {
  guarded([&] {
    auto* sender = static_cast<Sender*>(data);
    if (!arguments || arguments->len < 2) return;
    auto* name = static_cast<JSCValue*>(g_ptr_array_index(arguments, 0));
    auto* body = static_cast<JSCValue*>(g_ptr_array_index(arguments, 1));
    if (!jsc_value_is_string(name)) return;
    auto* page = static_cast<WebKitWebPage*>(g_weak_ref_get(&sender->page));
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame));
    char* handler = jsc_value_to_string(name);
    char* json = jsc_value_is_undefined(body) ? nullptr : jsc_value_to_json(body, 0);
    const bool fits = !json || std::strlen(json) <= protocol::kMaxPostBytes;
    if (page && frame && handler && fits) {
      const std::string uri = postingDocumentUrl();
      GVariant* parameters = g_variant_new(protocol::kPostMessageType, handler, json ? json : "null",
                                           webkit_frame_is_main_frame(frame), uri.c_str());
      webkit_web_page_send_message_to_view(page, webkit_user_message_new(protocol::kPostMessage, parameters), nullptr,
                                           nullptr, nullptr);
    }
    g_free(handler);
    g_free(json);
    if (frame) g_object_unref(frame);
    if (page) g_object_unref(page);
  });
}

// The top frame's window.prompt: the engine's own prompt of that window, called with the
// tag, the document's URL and a line break before the default text, so that the view knows
// the prompt came from the top frame and from which document (the engine tells the view
// nothing of the frame that raised a prompt). Put on the window before any of the
// document's own scripts run; the engine's own prompt, the tag and the window's Location
// stay in the wrapper's closure, where no script can read or replace them. The URL is read
// when the prompt is raised, from the Location's own href, which no page script can
// redefine; a serialized URL holds no line break. Subframes keep the engine's prompt,
// untagged.
void tagTopFramePrompt(JSCContext* context) {
  const std::string source =
      "(function(n,k,l){if(typeof n!=='function')return;Object.defineProperty(window,'prompt',{value:"
      "function prompt(m,d){return n(m===undefined?'':m,k+l.href+'\\n'+(d===undefined?'':d));},"
      "writable:true,enumerable:true,configurable:true});})(window.prompt,'" +
      promptTag() + "',window.location);";
  JSCValue* result = jsc_context_evaluate(context, source.c_str(), static_cast<gssize>(source.size()));
  if (result) g_object_unref(result);
  jsc_context_clear_exception(context);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  guarded([&] {
    if (webkit_frame_is_main_frame(frame)) rememberMainFrame(page, frame);
    if (webkit_frame_is_main_frame(frame) && !promptTag().empty()) {
      JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
      tagTopFramePrompt(context);
      g_object_unref(context);
    }
    if (posterName().empty()) return;
    auto* sender = new Sender;
    g_weak_ref_init(&sender->page, page);
    g_weak_ref_init(&sender->frame, frame);
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* function = jsc_value_new_function_variadic(
        context, nullptr, G_CALLBACK(send), sender,
        [](gpointer data) {
          auto* dropped = static_cast<Sender*>(data);
          g_weak_ref_clear(&dropped->page);
          g_weak_ref_clear(&dropped->frame);
          delete dropped;
        },
        G_TYPE_NONE);
    JSCValue* window = jsc_context_get_global_object(context);
    // Not enumerable and not writable; configurable, so that the top frame's script can take
    // it off the window before the page's own scripts run.
    jsc_value_object_define_property_data(window, posterName().c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(window);
    g_object_unref(function);
    g_object_unref(context);
  });
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
  // The form manager belongs to the page, and goes with it.
  g_signal_connect(webkit_web_page_get_form_manager(page, webkit_script_world_get_default()), "will-submit-form",
                   G_CALLBACK(onWillSubmitForm), page);
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  guarded([&] {
    if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::kInitializationType))) {
      const char* name = nullptr;
      const char* tag = nullptr;
      g_variant_get(data, "(&s&s)", &name, &tag);
      posterName() = name ? name : "";
      // Kept to the hexadecimal token the view makes: it is written into a script.
      promptTag() = tag && std::strspn(tag, "0123456789abcdef") == std::strlen(tag) ? tag : "";
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
    // Also where the extension learns each page's top frame.
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                     nullptr);
  });
}
