// The dialogs a service page can make the engine show: print, the file and colour choosers,
// script dialogs, HTTP authentication. Each goes through the page's DialogGate
// (platform/page_dialogs.h), which says why each kind is shown or refused; this file tells the
// gate of the user's presses in the page and of cancelled dialogs, and answers a refused request
// as the user's dismissal would. The gate lives on the webview object and goes with it.
//
// TLS certificate errors show the engine's error page inside the webview, and client
// certificate requests come through "authenticate": neither raises a dialog over the hub.

#include "platform/gtk/state.h"

#include "platform/page_dialogs.h"

namespace corvane::platform::gtk {

namespace {

constexpr const char* s_gate_key = "corvane-dialog-gate";

DialogGate& gate_of(WebKitWebView* view)
{
    auto* gate = static_cast<DialogGate*>(g_object_get_data(G_OBJECT(view), s_gate_key));
    if (!gate) {
        gate = new DialogGate;
        g_object_set_data_full(
            G_OBJECT(view), s_gate_key, gate, [](gpointer data) { delete static_cast<DialogGate*>(data); });
    }
    return *gate;
}

DialogGate::Clock::time_point now() { return DialogGate::Clock::now(); }

// Whether the user can see the page: the webview and every widget above it shown, and its
// window neither hidden nor minimised. A parked service's webview is hidden.
bool in_view(WebKitWebView* view)
{
    auto* widget = GTK_WIDGET(view);
    if (!gtk_widget_is_visible(widget))
        return false;
    auto* toplevel = gtk_widget_get_toplevel(widget);
    if (!gtk_widget_is_toplevel(toplevel))
        return false;
    auto* window = gtk_widget_get_window(toplevel);
    return window && !(gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

bool admit(WebKitWebView* view, PageDialog kind) { return gate_of(view).admit(kind, in_view(view), now()); }

gboolean on_press(GtkWidget* widget, GdkEvent*, gpointer)
{
    gate_of(WEBKIT_WEB_VIEW(widget)).user_input(now());
    return FALSE;
}

// The print dialog is run here rather than by the engine, so that a cancel is known.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer)
{
    if (!admit(view, PageDialog::print))
        return TRUE;
    auto* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    auto response = webkit_print_operation_run_dialog(
        operation, gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
        gate_of(view).cancelled(now());
    return TRUE;
}

gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer)
{
    if (admit(view, PageDialog::file_chooser))
        return FALSE;
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean on_color_chooser(WebKitWebView* view, WebKitColorChooserRequest* request, gpointer)
{
    if (admit(view, PageDialog::color_chooser))
        return FALSE;
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer)
{
    if (admit(view, PageDialog::authentication))
        return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
}

// A refused script dialog is answered as dismissed: an alert closed, a confirm or prompt
// cancelled (prompt() then gives null), leaving the page allowed.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer)
{
    if (admit(view, PageDialog::script))
        return FALSE;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
        break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        break;
    default:
        break;
    }
    return TRUE;
}

} // namespace

void connect_page_dialogs(WebKitWebView* view)
{
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), nullptr);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_press), nullptr);
    g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
    g_signal_connect(view, "run-color-chooser", G_CALLBACK(on_color_chooser), nullptr);
    g_signal_connect(view, "authenticate", G_CALLBACK(on_authenticate), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

} // namespace corvane::platform::gtk
