// The hub's keys inside service pages. A key press in a service webview reaches this handler
// before the page sees it; the hub's own combinations (hub_key.h) are taken here and go up to
// the host as a ShortcutPressed event, which the shell page handles as if they had been pressed
// in it. Every other key goes on to the page unchanged, spell checking loaded for it first.

#include "platform/gtk/state.h"
#include "platform/hub_key.h"

namespace corvane::platform::gtk {

namespace {

// The key's value as the page's key events name it; empty for a key the hub never takes.
std::string key_value(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_F5:
        return "F5";
    case GDK_KEY_F9:
        return "F9";
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return "ArrowLeft";
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return "ArrowRight";
    default:
        break;
    }
    // The character the key produces with the modifiers it was pressed with (keypad digits and
    // signs included), so that the test below reads values, not key positions.
    gunichar character = gdk_keyval_to_unicode(keyval);
    if (character == 0 || character > 0x7f)
        return {};
    return std::string(1, static_cast<char>(character));
}

gboolean on_child_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto& child = *static_cast<ChildView*>(data);
    if (event->is_modifier)
        return FALSE;
    guint modifiers = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    bool ctrl = modifiers & GDK_CONTROL_MASK;
    bool alt = modifiers & GDK_MOD1_MASK;
    bool shift = modifiers & GDK_SHIFT_MASK;
    std::string key = key_value(event->keyval);
    if (key.empty() || !is_hub_key(key, ctrl, alt) || !child.state->on_webview_event) {
        // The key goes on to the page, which may be typing: spell checking is ready before the
        // engine handles it.
        load_spell_checking(child);
        return FALSE;
    }
    // Copied first: the handler may close this very webview (a shortcut that hibernates).
    auto handler = child.state->on_webview_event;
    std::string label = child.label;
    handler(label, ShortcutPressed { std::move(key), ctrl, alt, shift });
    return TRUE;
}

} // namespace

void connect_keys(ChildView& child)
{
    g_signal_connect(child.view.get(), "key-press-event", G_CALLBACK(on_child_key_press), &child);
}

} // namespace corvane::platform::gtk
