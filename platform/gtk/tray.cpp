// The tray icon and its menu: a desktop indicator whose icon is written to a private theme
// folder, and menu items with their keyboard accelerators.

#include "platform/gtk/state.h"

#include <algorithm>
#include <unistd.h>

namespace corvane::platform::gtk {

// Each entry is the user data of one item's "activate" handler. The back pointer leads from the
// item to the handler shared by the whole menu.
struct MenuEntry {
    TrayState* tray = nullptr;
    std::string id;
    GtkWidget* widget = nullptr; // owned by the menu
};

// The indicator with its menu and the icon file it shows; made by the first build().
struct TrayState {
    GObjectPtr<AppIndicator> indicator;
    GObjectPtr<GtkWidget> menu;
    // Held by pointer because the signal handlers keep the raw address of an entry: growing the
    // vector moves the pointers, not the entries.
    std::vector<std::unique_ptr<MenuEntry>> entries;
    // Also attached to the main window, so that the menu's accelerators work there.
    GObjectPtr<GtkAccelGroup> accel_group;
    MenuHandler on_menu;
    std::filesystem::path icon_file;
};

// The indicator and the menu are dropped by hand, before the delete. Left to the destructor,
// members would go in reverse order, and the entries would be freed while the menu items whose
// handlers point at them could still exist.
void end_concern(TrayState* tray)
{
    if (tray->indicator)
        app_indicator_set_status(tray->indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
    tray->indicator.reset();
    tray->menu.reset();
    // Empty when the tray was built without an icon of its own. The error_code overload does not
    // throw, so a file that is already gone does not stop the teardown.
    if (!tray->icon_file.empty()) {
        std::error_code ignored;
        std::filesystem::remove(tray->icon_file, ignored);
    }
    delete tray;
}

namespace {

// A key of 0 means that no key has been read yet.
struct Accelerator {
    guint key = 0;
    GdkModifierType modifiers {};
};

// "CmdOrCtrl+Q" style: modifiers and one key joined by "+". Command has no separate key
// here, so every Command form means Control.
Result<Accelerator> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    std::string_view rest = text;
    // A part followed by "+" must be a modifier, and the part with no "+" after it is the key.
    // "CmdOrCtrl+Q" gives "CmdOrCtrl" with "Q" left over, then "Q" with nothing left. In "Ctrl++"
    // the second part is empty, matches no modifier and is refused; the key has to be written by
    // its name, "Ctrl+plus".
    while (!rest.empty()) {
        auto plus = rest.find('+');
        auto part = std::string(rest.substr(0, plus));
        rest = plus == std::string_view::npos ? std::string_view {} : rest.substr(plus + 1);
        auto lower = std::string(part);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
        if (plus != std::string_view::npos) {
            if (lower == "cmdorctrl" || lower == "commandorcontrol" || lower == "ctrl" || lower == "control"
                || lower == "cmd" || lower == "command")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_CONTROL_MASK);
            else if (lower == "shift")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_SHIFT_MASK);
            else if (lower == "alt" || lower == "option")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_MOD1_MASK);
            else if (lower == "super" || lower == "meta")
                accelerator.modifiers = static_cast<GdkModifierType>(accelerator.modifiers | GDK_SUPER_MASK);
            else
                return fail("invalid accelerator '" + std::string(text) + "'");
            continue;
        }
        // Modifiers match in any case, but GDK's key names are case-sensitive. A single letter is
        // lowered, so "Q" means the q key without Shift, while a longer name such as "F5" or
        // "Return" is looked up as written.
        accelerator.key = gdk_keyval_from_name(lower.size() == 1 ? lower.c_str() : part.c_str());
        if (accelerator.key == GDK_KEY_VoidSymbol || accelerator.key == 0)
            return fail("invalid accelerator '" + std::string(text) + "'");
    }
    // Reached with no key when the text is empty or ends in "+", as "Ctrl+" does.
    if (accelerator.key == 0)
        return fail("invalid accelerator '" + std::string(text) + "'");
    return accelerator;
}

void on_menu_item_activate(GtkMenuItem*, gpointer data)
{
    auto& entry = *static_cast<MenuEntry*>(data);
    // Empty until build() has finished, and afterwards too if the host gave no handler.
    if (entry.tray->on_menu)
        entry.tray->on_menu(entry.id);
}

// The indicator takes icons by name from a theme folder, so the pixels go into a private
// folder under the runtime directory for as long as this process runs.
Result<std::filesystem::path> write_tray_icon(const Icon& icon, const std::string& identifier)
{
    auto pixbuf = pixbuf_from_icon(icon);
    if (!pixbuf)
        return fail("the tray icon is not a valid RGBA image");
    auto folder = std::filesystem::path(g_get_user_runtime_dir()) / identifier;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return fail("failed to create '" + folder.string() + "': " + ec.message());
    // The process id keeps two running instances from overwriting each other's icon. Process 4321
    // writes tray-4321.png.
    auto file = folder / ("tray-" + std::to_string(getpid()) + ".png");
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &error, nullptr)) {
        // The message is copied out before the error that holds it is freed.
        auto message = "failed to write the tray icon: " + error_text(error);
        g_clear_error(&error);
        return fail(message);
    }
    return file;
}

} // namespace

Result<> GtkTray::build(const TraySettings& settings)
{
    if (m_state.tray_icon && m_state.tray_icon->indicator)
        return fail("the tray icon exists already");
    // Accelerators are all parsed before anything is made, so a bad one fails the call with no
    // icon file written and no widget created. The item pointers refer into the settings and are
    // used only during this call.
    std::vector<std::pair<const MenuItem*, std::optional<Accelerator>>> items;
    for (const auto& item : settings.menu) {
        std::optional<Accelerator> accelerator;
        if (item.accelerator) {
            auto parsed = parse_accelerator(*item.accelerator);
            if (!parsed)
                return std::unexpected(parsed.error());
            accelerator = *parsed;
        }
        items.emplace_back(&item, accelerator);
    }

    std::optional<std::filesystem::path> icon_file;
    if (settings.icon) {
        auto written = write_tray_icon(*settings.icon, m_state.options.identifier);
        if (!written)
            return std::unexpected(written.error());
        icon_file = *written;
    }

    if (!m_state.tray_icon)
        m_state.tray_icon.reset(new TrayState);
    // The entries keep this address, which stays the same for as long as the state holds the
    // record.
    auto& tray = *m_state.tray_icon;
    auto menu = GObjectPtr<GtkWidget>::sink(gtk_menu_new());
    if (!tray.accel_group) {
        tray.accel_group = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
        if (m_state.window_alive())
            gtk_window_add_accel_group(GTK_WINDOW(m_state.window.get()), tray.accel_group.get());
    }
    gtk_menu_set_accel_group(GTK_MENU(menu.get()), tray.accel_group.get());
    for (auto& [item, accelerator] : items) {
        GtkWidget* widget = nullptr;
        // Whether the value is present decides the kind of item, and the value itself is the first
        // tick: a present false makes an unticked check item. The tick is set before the handler
        // is connected, so the host does not hear of it.
        if (item->checked) {
            widget = gtk_check_menu_item_new_with_label(item->text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item->checked);
        } else {
            widget = gtk_menu_item_new_with_label(item->text.c_str());
        }
        gtk_widget_set_sensitive(widget, item->enabled);
        if (accelerator)
            gtk_widget_add_accelerator(widget, "activate", tray.accel_group.get(), accelerator->key,
                accelerator->modifiers, GTK_ACCEL_VISIBLE);
        auto entry = std::make_unique<MenuEntry>(MenuEntry { &tray, item->id, widget });
        g_signal_connect(widget, "activate", G_CALLBACK(on_menu_item_activate), entry.get());
        tray.entries.push_back(std::move(entry));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), widget);
        gtk_widget_show(widget);
    }

    // The indicator's id names this application to the desktop's tray; the product's own tray
    // id stays a host-side name.
    auto* indicator = app_indicator_new(m_state.options.identifier.c_str(),
        icon_file ? icon_file->stem().c_str() : m_state.options.identifier.c_str(),
        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator)
        return fail("failed to create the tray icon");
    tray.indicator = GObjectPtr<AppIndicator>::adopt(indicator);
    if (icon_file) {
        // The icon is found by folder and name: for tray-4321.png the theme path is its parent
        // folder and the name is "tray-4321".
        app_indicator_set_icon_theme_path(indicator, icon_file->parent_path().c_str());
        app_indicator_set_icon_full(indicator, icon_file->stem().c_str(), settings.tooltip.c_str());
        tray.icon_file = *icon_file;
    }
    app_indicator_set_title(indicator, settings.tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu.get()));
    // A new indicator starts passive, so it is shown only now, with its icon, title and menu in
    // place.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray.menu = std::move(menu);
    tray.on_menu = settings.on_menu;
    return {};
}

Result<> GtkTray::set_checked(std::string_view item_id, bool checked)
{
    if (!m_state.tray_icon)
        return fail("no check item '" + std::string(item_id) + "' in the tray menu");
    for (auto& entry : m_state.tray_icon->entries) {
        // An ordinary item with the same id is passed over, and the first check item that matches
        // is the one changed.
        if (entry->id != item_id || !GTK_IS_CHECK_MENU_ITEM(entry->widget))
            continue;
        // Setting the tick activates the item as a click would: the menu handler must not
        // hear of it.
        g_signal_handlers_block_by_func(entry->widget, reinterpret_cast<gpointer>(on_menu_item_activate), entry.get());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry->widget), checked);
        g_signal_handlers_unblock_by_func(
            entry->widget, reinterpret_cast<gpointer>(on_menu_item_activate), entry.get());
        return {};
    }
    return fail("no check item '" + std::string(item_id) + "' in the tray menu");
}

} // namespace corvane::platform::gtk
