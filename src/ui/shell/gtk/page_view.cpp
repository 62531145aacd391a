// The web view of a window: the program's page served from memory under
// velkaro://app/, the policy that keeps the view on that page, and the
// bridge's message handler, obeyed only for that page.

#include <fmt/format.h>
#include <string>

#include "ui/app/app_log.hpp"
#include "ui/shell/gtk/bridge_message.hpp"
#include "ui/shell/gtk/shell_state.hpp"

namespace velkaro::ui::shell::gtk {

namespace {

using app::app_log;

constexpr const char* kScheme = "velkaro";
constexpr const char* kHandlerName = "velkaro";

void finish_not_found(WebKitURISchemeRequest* request, const char* path) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves exact keys of the page's table and nothing else: the path is never
// decoded, joined or looked up on disk, so "/../x" or "%2e%2e" is simply a
// key the table does not hold.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<GtkShell::State*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !path || !is_page_address(uri)) {
    finish_not_found(request, uri ? uri : "");
    return;
  }
  auto file = state.options.page_files(path);
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_FAILED, "%s", file.error().text().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  if (!*file) {
    finish_not_found(request, path);
    return;
  }
  auto* bytes = new std::string(std::move((*file)->bytes));
  GBytes* owned = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(owned);
  const std::string content_type((*file)->content_type);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(owned)),
                                   content_type.c_str());
  g_object_unref(stream);
  g_bytes_unref(owned);
}

// The view goes only to the page's own addresses, in the main frame and in
// frames alike; it opens no new windows.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& page = *static_cast<PageWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show would be saved as a download: nothing of
    // the page goes to the disk.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
    webkit_policy_decision_ignore(decision);
    const char* uri =
        webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
    report_refused(*page.shell, uri ? uri : "");
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_address(address)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  report_refused(*page.shell, address);
  return TRUE;
}

gboolean on_button_press(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& page = *static_cast<PageWindow*>(data);
  if (page.last_press) gdk_event_free(page.last_press);
  page.last_press = gdk_event_copy(event);
  return FALSE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& page = *static_cast<PageWindow*>(data);
  const char* uri = webkit_web_view_get_uri(page.view);
  if (!uri || !is_page_address(uri)) {
    // Not the program's page: nothing runs and nothing is answered.
    app_log()->warn("Ignored a bridge message from {}", uri ? uri : "a page without address");
    return TRUE;
  }
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    answer->send(error_reply("The message is not a JSON text"));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  const std::string message = text ? text : "";
  g_free(text);
  handle_page_message(page, message, std::move(answer));
  return TRUE;
}

}  // namespace

PageReply::PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))) {}

PageReply::~PageReply() {
  if (g_main_context_is_owner(g_main_context_default())) {
    if (reply_) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
    return;
  }
  // Dropped on another thread: the references go back on the main thread.
  post_to_main([reply = reply_, context = context_] {
    if (reply) webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

void PageReply::send(const std::string& text) {
  if (!reply_) return;
  JSCValue* value = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

void register_page_scheme(GtkShell::State& state) {
  webkit_web_context_register_uri_scheme(state.context, kScheme, serve_page_file, &state, nullptr);
  auto* security = webkit_web_context_get_security_manager(state.context);
  // A module script loads only from a secure origin that answers CORS.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void attach_page_view(GtkShell::State& state, PageWindow& page) {
  page.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(page.content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(page.content, "script-message-with-reply-received::velkaro",
                   G_CALLBACK(on_script_message), &page);
  page.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "user-content-manager", page.content,
      "is-controlled-by-automation", static_cast<gboolean>(state.automation), nullptr));
  g_signal_connect(page.view, "decide-policy", G_CALLBACK(on_decide_policy), &page);
  g_signal_connect(page.view, "button-press-event", G_CALLBACK(on_button_press), &page);
}

void report_refused(GtkShell::State& state, std::string_view address) {
  app_log()->warn("Refused to open {} in the window", address);
  if (state.options.on_refused_navigation) state.options.on_refused_navigation(address);
}

}  // namespace velkaro::ui::shell::gtk
