// A small desktop-side probe for the end-to-end tests. The tests are written in Node, which has no
// D-Bus or X11 client of its own; this program speaks both for them and answers in JSON.
//
//   e2e-probe watch                     own org.kde.StatusNotifierWatcher on the session bus and print,
//                                       one JSON object a line, every item that registers and every
//                                       launcher-entry Update signal (the badge); runs until stdin closes
//   e2e-probe notifications [body-markup]
//                                       own org.freedesktop.Notifications on the session bus (a stand-in
//                                       desktop notification service) and print each Notify call as a JSON
//                                       line; a line "click ID" on stdin invokes the notification's default
//                                       action (ActionInvoked, then NotificationClosed, as desktops do);
//                                       with body-markup its capabilities say it reads markup in bodies;
//                                       runs until stdin closes
//   e2e-probe props BUS PATH IFACE      all properties of an object's interface, as JSON
//   e2e-probe menu BUS PATH             a dbusmenu layout (GetLayout from the root, all levels), as JSON
//   e2e-probe click BUS PATH ID         send a dbusmenu "clicked" event to the item with that id
//   e2e-probe windows TITLE             the top-level X11 windows whose name is TITLE, with map state and
//                                       root-relative geometry of their client area, as a JSON array
//   e2e-probe close XID                 send the window a WM_DELETE_WINDOW request, as a window manager's
//                                       close button does (xdotool's windowclose destroys it instead)
//
// Exit status 0 on success, 1 on a failed call (message on stderr), 2 on bad usage.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Appends text as a quoted JSON string, so a"b comes out as "a\"b". The text must not be NULL.
// Bytes from 0x80 up are copied as they are, so UTF-8 input stays UTF-8.
static void json_string(GString* out, const char* text)
{
    g_string_append_c(out, '"');
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        switch (*p) {
        case '"':
            g_string_append(out, "\\\"");
            break;
        case '\\':
            g_string_append(out, "\\\\");
            break;
        case '\n':
            g_string_append(out, "\\n");
            break;
        case '\r':
            g_string_append(out, "\\r");
            break;
        case '\t':
            g_string_append(out, "\\t");
            break;
        default:
            if (*p < 0x20)
                g_string_append_printf(out, "\\u%04x", *p);
            else
                g_string_append_c(out, (char)*p);
        }
    }
    g_string_append_c(out, '"');
}

// Writes any GVariant as JSON. Byte arrays (icon pixmaps) are summarised by their length, so that a
// 32 x 32 icon does not print 4096 numbers; dictionaries with string keys become objects, tuples and
// other arrays become arrays.
static void json_variant(GString* out, GVariant* value)
{
    // Works by recursion: containers write their brackets and commas and call this function for
    // each child. The caller keeps its reference to the value.
    const GVariantType* type = g_variant_get_type(value);
    // A boxed value is written as its content alone, so a property dictionary of type a{sv} reads
    // as a plain object with no trace of the boxes.
    if (g_variant_type_equal(type, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        json_variant(out, inner);
        g_variant_unref(inner);
        return;
    }
    // Has to come before the switch, where a byte array is classified as an ordinary array and
    // would be printed number by number.
    if (g_variant_type_equal(type, G_VARIANT_TYPE_BYTESTRING)) {
        g_string_append_printf(out, "{\"bytes\":%" G_GSIZE_FORMAT "}", g_variant_n_children(value));
        return;
    }
    switch (g_variant_classify(value)) {
    case G_VARIANT_CLASS_BOOLEAN:
        g_string_append(out, g_variant_get_boolean(value) ? "true" : "false");
        return;
    case G_VARIANT_CLASS_BYTE:
        g_string_append_printf(out, "%u", g_variant_get_byte(value));
        return;
    case G_VARIANT_CLASS_INT16:
        g_string_append_printf(out, "%d", g_variant_get_int16(value));
        return;
    case G_VARIANT_CLASS_UINT16:
        g_string_append_printf(out, "%u", g_variant_get_uint16(value));
        return;
    case G_VARIANT_CLASS_INT32:
        g_string_append_printf(out, "%d", g_variant_get_int32(value));
        return;
    case G_VARIANT_CLASS_UINT32:
        g_string_append_printf(out, "%u", g_variant_get_uint32(value));
        return;
    case G_VARIANT_CLASS_INT64:
        g_string_append_printf(out, "%" G_GINT64_FORMAT, g_variant_get_int64(value));
        return;
    case G_VARIANT_CLASS_UINT64:
        g_string_append_printf(out, "%" G_GUINT64_FORMAT, g_variant_get_uint64(value));
        return;
    case G_VARIANT_CLASS_DOUBLE:
        // Seventeen significant digits are enough to read back the same double. The decimal sign
        // is a point because main leaves the program in the C locale.
        g_string_append_printf(out, "%.17g", g_variant_get_double(value));
        return;
    case G_VARIANT_CLASS_STRING:
    case G_VARIANT_CLASS_OBJECT_PATH:
    case G_VARIANT_CLASS_SIGNATURE:
        json_string(out, g_variant_get_string(value, NULL));
        return;
    case G_VARIANT_CLASS_MAYBE: {
        // Gives NULL for an empty maybe, otherwise a new reference that is released below.
        GVariant* inner = g_variant_get_maybe(value);
        if (!inner) {
            g_string_append(out, "null");
            return;
        }
        json_variant(out, inner);
        g_variant_unref(inner);
        return;
    }
    case G_VARIANT_CLASS_ARRAY:
        // Tests the element type and not the content, so an empty dictionary still prints {} and
        // not [].
        if (g_variant_type_is_dict_entry(g_variant_type_element(type))) {
            g_string_append_c(out, '{');
            gsize count = g_variant_n_children(value);
            for (gsize i = 0; i < count; ++i) {
                // The entry, its key and its value are each a new reference, released at the end
                // of the round.
                GVariant* entry = g_variant_get_child_value(value, i);
                GVariant* key = g_variant_get_child_value(entry, 0);
                GVariant* item = g_variant_get_child_value(entry, 1);
                if (i)
                    g_string_append_c(out, ',');
                if (g_variant_is_of_type(key, G_VARIANT_TYPE_STRING))
                    json_string(out, g_variant_get_string(key, NULL));
                else {
                    // JSON keys must be strings, so a key of another type is printed as text
                    // first: the number 5 becomes "5".
                    gchar* printed = g_variant_print(key, FALSE);
                    json_string(out, printed);
                    g_free(printed);
                }
                g_string_append_c(out, ':');
                json_variant(out, item);
                g_variant_unref(item);
                g_variant_unref(key);
                g_variant_unref(entry);
            }
            g_string_append_c(out, '}');
            return;
        }
        // An array whose elements aren't dictionary entries is written in the same way as a tuple.
        G_GNUC_FALLTHROUGH;
    case G_VARIANT_CLASS_TUPLE:
    case G_VARIANT_CLASS_DICT_ENTRY: {
        // A tuple of the number 1 and the text a gives [1,"a"], and an empty container gives [].
        // The types of the members aren't kept.
        g_string_append_c(out, '[');
        gsize count = g_variant_n_children(value);
        for (gsize i = 0; i < count; ++i) {
            GVariant* item = g_variant_get_child_value(value, i);
            if (i)
                g_string_append_c(out, ',');
            json_variant(out, item);
            g_variant_unref(item);
        }
        g_string_append_c(out, ']');
        return;
    }
    // Variants are unwrapped before the switch, which leaves handles for this case. They are
    // written as a string that includes their type.
    default: {
        gchar* printed = g_variant_print(value, TRUE);
        json_string(out, printed);
        g_free(printed);
        return;
    }
    }
}

// Ends the line, prints it and frees the GString, so the caller must not use it afterwards.
static void print_line(GString* line)
{
    g_string_append_c(line, '\n');
    fputs(line->str, stdout);
    // Output to a pipe is buffered in blocks; without the flush a test waiting for an event would
    // not see it until much later.
    fflush(stdout);
    g_string_free(line, TRUE);
}

// Ends the program with status 1 when there is no bus, so callers use the result without a check.
static GDBusConnection* session_bus(void)
{
    GError* error = NULL;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
    if (!bus) {
        fprintf(stderr, "e2e-probe: failed to connect to the session bus: %s\n", error->message);
        g_error_free(error);
        exit(1);
    }
    return bus;
}

// ---- watch: a minimal StatusNotifierWatcher plus a badge listener --------------------------------

static const char s_watcher_xml[] = "<node>"
                                    " <interface name='org.kde.StatusNotifierWatcher'>"
                                    "  <method name='RegisterStatusNotifierItem'>"
                                    "   <arg name='service' type='s' direction='in'/>"
                                    "  </method>"
                                    "  <method name='RegisterStatusNotifierHost'>"
                                    "   <arg name='service' type='s' direction='in'/>"
                                    "  </method>"
                                    "  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
                                    "  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
                                    "  <property name='ProtocolVersion' type='i' access='read'/>"
                                    "  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
                                    "  <signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
                                    "  <signal name='StatusNotifierHostRegistered'/>"
                                    " </interface>"
                                    "</node>";

// Lives on the stack of run_watch and is handed to the callbacks by address, which works because
// they run while that function is inside its main loop.
typedef struct {
    GDBusConnection* bus;
    GPtrArray* items; // "bus/path" texts, as the property reports them
    GMainLoop* loop;
} Watcher;

// GDBus passes on just the methods declared in the XML, with arguments of the declared types. What
// isn't a host registration is therefore an item registration.
static void watcher_method(GDBusConnection* bus, const gchar* sender, const gchar* object_path,
    const gchar* interface_name, const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation,
    gpointer user_data)
{
    (void)object_path;
    (void)interface_name;
    Watcher* watcher = user_data;
    // Hosts are answered but not remembered; the property below reports a host in any case.
    if (g_strcmp0(method_name, "RegisterStatusNotifierHost") == 0) {
        g_dbus_method_invocation_return_value(invocation, NULL);
        return;
    }
    // Borrows the text from the parameters, so it is valid during this call and must not be freed.
    const gchar* service = NULL;
    g_variant_get(parameters, "(&s)", &service);
    // Items register either with their bus name (the object then sits at the well-known path) or
    // with their object path (the bus name is then the caller's).
    const gchar* item_bus = service[0] == '/' ? sender : service;
    // From the caller :1.5, the text "/tray" gives ":1.5/tray". The text ":1.7" gives
    // ":1.7/StatusNotifierItem", whoever the caller is.
    const gchar* item_path = service[0] == '/' ? service : "/StatusNotifierItem";
    gchar* id = g_strconcat(item_bus, item_path, NULL);
    // The array takes over the string and frees it with g_free. It is still good for the signal
    // below, since entries aren't taken out while the loop runs.
    g_ptr_array_add(watcher->items, id);
    g_dbus_method_invocation_return_value(invocation, NULL);
    g_dbus_connection_emit_signal(bus, NULL, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
        "StatusNotifierItemRegistered", g_variant_new("(s)", id), NULL);

    // Bus name and path are printed apart, in the form the props and menu commands take them. The
    // sender is the connection that made the call, which can differ from the bus name it
    // registered.
    GString* line = g_string_new("{\"event\":\"item\",\"bus\":");
    json_string(line, item_bus);
    g_string_append(line, ",\"path\":");
    json_string(line, item_path);
    g_string_append(line, ",\"sender\":");
    json_string(line, sender);
    g_string_append_c(line, '}');
    print_line(line);
}

static GVariant* watcher_property(GDBusConnection* bus, const gchar* sender, const gchar* object_path,
    const gchar* interface_name, const gchar* property_name, GError** error, gpointer user_data)
{
    (void)bus;
    (void)sender;
    (void)object_path;
    (void)interface_name;
    (void)error;
    Watcher* watcher = user_data;
    // Answers true with no host present, so that an application that asks first takes the tray as
    // available.
    if (g_strcmp0(property_name, "IsStatusNotifierHostRegistered") == 0)
        return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property_name, "ProtocolVersion") == 0)
        return g_variant_new_int32(0);
    // The one declared property left is the list of items. Giving the builder its type lets it end
    // as a valid empty list before the first registration.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < watcher->items->len; ++i)
        g_variant_builder_add(&builder, "s", g_ptr_array_index(watcher->items, i));
    return g_variant_builder_end(&builder);
}

// All declared properties are read-only, so there is no setter.
static const GDBusInterfaceVTable s_watcher_vtable = { watcher_method, watcher_property, NULL, { 0 } };

static void on_badge(GDBusConnection* bus, const gchar* sender, const gchar* object_path, const gchar* interface_name,
    const gchar* signal_name, GVariant* parameters, gpointer user_data)
{
    (void)bus;
    (void)object_path;
    (void)interface_name;
    (void)signal_name;
    (void)user_data;
    // Signals arrive from whichever program sends them, and unpacking below needs exactly this
    // type. Others are ignored.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")))
        return;
    const gchar* uri = NULL;
    GVariant* props = NULL;
    // The uri is borrowed from the parameters, but props is a new reference that must be released
    // after printing.
    g_variant_get(parameters, "(&s@a{sv})", &uri, &props);
    GString* line = g_string_new("{\"event\":\"badge\",\"sender\":");
    json_string(line, sender);
    g_string_append(line, ",\"uri\":");
    json_string(line, uri);
    g_string_append(line, ",\"props\":");
    json_variant(line, props);
    g_string_append_c(line, '}');
    print_line(line);
    g_variant_unref(props);
}

// Tells the reading test that the service can now be reached under its name. Both watch and
// notifications use this callback with different structs as user_data, so it must not look into
// it.
static void on_name_acquired(GDBusConnection* bus, const gchar* name, gpointer user_data)
{
    (void)bus;
    (void)name;
    (void)user_data;
    print_line(g_string_new("{\"event\":\"ready\"}"));
}

// Also called when the name could not be had in the first place, since the request doesn't queue.
// Quitting the loop lets run_watch return.
static void on_name_lost(GDBusConnection* bus, const gchar* name, gpointer user_data)
{
    (void)bus;
    Watcher* watcher = user_data;
    fprintf(stderr, "e2e-probe: could not own %s (another watcher runs on this bus?)\n", name);
    g_main_loop_quit(watcher->loop);
}

// What arrives on stdin is read and thrown away; its end is the signal to stop, so the probe goes
// away with the test that holds the pipe.
static gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer user_data)
{
    Watcher* watcher = user_data;
    if (condition & (G_IO_HUP | G_IO_ERR)) {
        g_main_loop_quit(watcher->loop);
        return G_SOURCE_REMOVE;
    }
    gchar buffer[256];
    gsize got = 0;
    GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, NULL);
    // A read that got nothing for the moment is neither of these and keeps the watch going.
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(watcher->loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

static int run_watch(void)
{
    // The array is given g_free because it owns the id strings that watcher_method adds.
    Watcher watcher = { session_bus(), g_ptr_array_new_with_free_func(g_free), g_main_loop_new(NULL, FALSE) };
    GError* error = NULL;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(s_watcher_xml, &error);
    // The XML is a constant in this program, so a parse error is a programming mistake and aborts.
    g_assert_no_error(error);
    // The object is registered before the name is requested, so a client that sees the name finds
    // the object behind it.
    guint object = g_dbus_connection_register_object(
        watcher.bus, "/StatusNotifierWatcher", info->interfaces[0], &s_watcher_vtable, &watcher, NULL, &error);
    if (!object) {
        fprintf(stderr, "e2e-probe: failed to register the watcher object: %s\n", error->message);
        return 1;
    }
    // Subscribe before owning the name: "ready" then promises that no badge signal sent after it is missed.
    g_dbus_connection_signal_subscribe(watcher.bus, NULL, "com.canonical.Unity.LauncherEntry", "Update", NULL, NULL,
        G_DBUS_SIGNAL_FLAGS_NONE, on_badge, NULL, NULL);
    // Without queueing, a name that is already taken is reported through on_name_lost at once;
    // otherwise the probe would wait silently for it. The callbacks run from the main loop started
    // below.
    g_bus_own_name_on_connection(watcher.bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        on_name_acquired, on_name_lost, &watcher, NULL);
    GIOChannel* in = g_io_channel_unix_new(0);
    // No encoding means raw bytes. The default is UTF-8, where bytes that aren't valid would turn
    // into a read error and end the probe.
    g_io_channel_set_encoding(in, NULL, NULL);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, &watcher);
    // Returns when on_stdin or on_name_lost quits the loop. What is still allocated then goes with
    // the process.
    g_main_loop_run(watcher.loop);
    return 0;
}

// ---- notifications: a stand-in desktop notification service ------------------------------------

static const char s_notifications_xml[] = "<node>"
                                          " <interface name='org.freedesktop.Notifications'>"
                                          "  <method name='Notify'>"
                                          "   <arg name='app_name' type='s' direction='in'/>"
                                          "   <arg name='replaces_id' type='u' direction='in'/>"
                                          "   <arg name='app_icon' type='s' direction='in'/>"
                                          "   <arg name='summary' type='s' direction='in'/>"
                                          "   <arg name='body' type='s' direction='in'/>"
                                          "   <arg name='actions' type='as' direction='in'/>"
                                          "   <arg name='hints' type='a{sv}' direction='in'/>"
                                          "   <arg name='expire_timeout' type='i' direction='in'/>"
                                          "   <arg name='id' type='u' direction='out'/>"
                                          "  </method>"
                                          "  <method name='CloseNotification'>"
                                          "   <arg name='id' type='u' direction='in'/>"
                                          "  </method>"
                                          "  <method name='GetCapabilities'>"
                                          "   <arg name='capabilities' type='as' direction='out'/>"
                                          "  </method>"
                                          "  <method name='GetServerInformation'>"
                                          "   <arg name='name' type='s' direction='out'/>"
                                          "   <arg name='vendor' type='s' direction='out'/>"
                                          "   <arg name='version' type='s' direction='out'/>"
                                          "   <arg name='spec_version' type='s' direction='out'/>"
                                          "  </method>"
                                          "  <signal name='NotificationClosed'>"
                                          "   <arg name='id' type='u'/><arg name='reason' type='u'/>"
                                          "  </signal>"
                                          "  <signal name='ActionInvoked'>"
                                          "   <arg name='id' type='u'/><arg name='action_key' type='s'/>"
                                          "  </signal>"
                                          " </interface>"
                                          "</node>";

// The state of the notification service, kept on the stack of run_notifications while its loop
// runs and shared by the D-Bus and stdin callbacks.
typedef struct {
    GDBusConnection* bus;
    GMainLoop* loop;
    guint32 last_id;
    GString* pending; // stdin text not yet ended by a newline
    gboolean body_markup; // whether GetCapabilities names "body-markup"
} NotificationServer;

// Answers the four declared methods. The first three are picked by name and return early, which
// leaves Notify for the end.
static void notifications_method(GDBusConnection* bus, const gchar* sender, const gchar* object_path,
    const gchar* interface_name, const gchar* method_name, GVariant* parameters, GDBusMethodInvocation* invocation,
    gpointer user_data)
{
    (void)bus;
    (void)object_path;
    (void)interface_name;
    NotificationServer* server = user_data;
    if (g_strcmp0(method_name, "GetCapabilities") == 0) {
        // The list ends at its first NULL, so without body markup it holds just "actions" and
        // "body", and the last NULL isn't reached.
        const gchar* capabilities[] = { "actions", "body", server->body_markup ? "body-markup" : NULL, NULL };
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        // Lets a test see that the application has asked what the service can do.
        GString* line = g_string_new("{\"event\":\"capabilities\"}");
        print_line(line);
        return;
    }
    if (g_strcmp0(method_name, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "corvane-e2e-probe", "corvane", "1", "1.2"));
        return;
    }
    if (g_strcmp0(method_name, "CloseNotification") == 0) {
        // The id is printed as it came, without a check that it was ever handed out.
        guint32 id = 0;
        g_variant_get(parameters, "(u)", &id);
        g_dbus_method_invocation_return_value(invocation, NULL);
        GString* line = g_string_new(NULL);
        g_string_append_printf(line, "{\"event\":\"close\",\"id\":%u}", id);
        print_line(line);
        return;
    }
    // Counts up before use, so the first notification gets 1 and the second 2. Zero isn't given
    // out, as it stands for "no notification" in replaces_id.
    guint32 id = ++server->last_id;
    GString* line = g_string_new(NULL);
    g_string_append_printf(line, "{\"event\":\"notify\",\"id\":%u,\"sender\":", id);
    json_string(line, sender);
    g_string_append(line, ",\"call\":");
    // The whole argument tuple becomes one array in the order of the XML: the summary is at index
    // 3, the body at 4, the actions at 5 and the hints at 6.
    json_variant(line, parameters);
    g_string_append_c(line, '}');
    // Printing before the reply does no harm to a quick click: stdin is handled in a later turn of
    // the same loop, when the reply has already been handed to the connection.
    print_line(line);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
}

static const GDBusInterfaceVTable s_notifications_vtable = { notifications_method, NULL, NULL, { 0 } };

// "click ID": what a desktop does when the user clicks a notification's body.
static void notifications_command(NotificationServer* server, const char* command)
{
    // "click 3" gives the id 3. A line in another form is reported on stderr and the service goes
    // on running.
    guint32 id = 0;
    if (sscanf(command, "click %u", &id) != 1) {
        fprintf(stderr, "e2e-probe: unknown command '%s'\n", command);
        return;
    }
    const char* path = "/org/freedesktop/Notifications";
    const char* iface = "org.freedesktop.Notifications";
    // The action has to go out before the closing, since an application may forget a notification
    // once it hears that it is closed.
    g_dbus_connection_emit_signal(
        server->bus, NULL, path, iface, "ActionInvoked", g_variant_new("(us)", id, "default"), NULL);
    g_dbus_connection_emit_signal(
        server->bus, NULL, path, iface, "NotificationClosed", g_variant_new("(uu)", id, 2u), NULL);
    // Waits until the signals have been written out, so the "clicked" line isn't printed ahead of
    // them.
    g_dbus_connection_flush_sync(server->bus, NULL, NULL);
    GString* line = g_string_new(NULL);
    g_string_append_printf(line, "{\"event\":\"clicked\",\"id\":%u}", id);
    print_line(line);
}

// Collects stdin text and runs each finished line as a command. Bytes come in pieces of any size,
// so the rest of a line waits in pending for the next call.
static gboolean on_notifications_stdin(GIOChannel* channel, GIOCondition condition, gpointer user_data)
{
    NotificationServer* server = user_data;
    gchar buffer[256];
    gsize got = 0;
    // Reads whenever there is input, even if the pipe was hung up at the same time, so commands
    // written just before the close aren't lost. A hang-up without input counts as the end, and
    // got stays 0.
    GIOStatus status
        = (condition & G_IO_IN) ? g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, NULL) : G_IO_STATUS_EOF;
    // The buffer isn't null-terminated, so it is added by length. After "cli" and then "ck 3\n",
    // pending holds one full line.
    g_string_append_len(server->pending, buffer, (gssize)got);
    char* end;
    // The search starts afresh each round because the erase below shifts the text. One read can
    // hold several commands.
    while ((end = strchr(server->pending->str, '\n'))) {
        *end = '\0';
        notifications_command(server, server->pending->str);
        // Removes the line and its newline: for "click 3\n" the offset is 7, so 8 bytes go.
        g_string_erase(server->pending, 0, end - server->pending->str + 1);
    }
    // Checked after the loop, so that complete lines from the last read still run. Text without a
    // newline at the end of input is dropped.
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(server->loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// The counterpart of on_name_lost for this mode; it needs its own callback because user_data is a
// NotificationServer here.
static void on_notifications_lost(GDBusConnection* bus, const gchar* name, gpointer user_data)
{
    (void)bus;
    NotificationServer* server = user_data;
    fprintf(stderr, "e2e-probe: could not own %s (another notification service runs on this bus?)\n", name);
    g_main_loop_quit(server->loop);
}

// Takes the same steps in the same order as run_watch: object first, then name, then stdin, then
// the loop. It shares on_name_acquired, so its first event is "ready" too.
static int run_notifications(gboolean body_markup)
{
    NotificationServer server = { session_bus(), g_main_loop_new(NULL, FALSE), 0, g_string_new(NULL), body_markup };
    GError* error = NULL;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(s_notifications_xml, &error);
    g_assert_no_error(error);
    guint object = g_dbus_connection_register_object(server.bus, "/org/freedesktop/Notifications", info->interfaces[0],
        &s_notifications_vtable, &server, NULL, &error);
    if (!object) {
        fprintf(stderr, "e2e-probe: failed to register the notification service: %s\n", error->message);
        return 1;
    }
    g_bus_own_name_on_connection(server.bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        on_name_acquired, on_notifications_lost, &server, NULL);
    GIOChannel* in = g_io_channel_unix_new(0);
    // Must come before the buffering is switched off, which GLib allows only for a channel without
    // an encoding.
    g_io_channel_set_encoding(in, NULL, NULL);
    // Unbuffered: a buffered read waits for a full buffer, and a command line is short.
    g_io_channel_set_buffered(in, FALSE);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_notifications_stdin, &server);
    g_main_loop_run(server.loop);
    return 0;
}

// ---- one-shot D-Bus calls -----------------------------------------------------------------------

static GVariant* call(const char* bus_name, const char* path, const char* iface, const char* method, GVariant* args,
    const char* reply_type)
{
    // Makes one blocking call and gives the caller a reply it owns. A failure ends the program
    // with status 1, so no caller tests for NULL.
    GDBusConnection* bus = session_bus();
    GError* error = NULL;
    // With a reply type given, GDBus turns an answer of another type into an error, so callers can
    // unpack it without checks. NULL accepts any answer. The wait is limited to 10000 ms.
    GVariant* reply = g_dbus_connection_call_sync(bus, bus_name, path, iface, method, args,
        reply_type ? G_VARIANT_TYPE(reply_type) : NULL, G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
    if (!reply) {
        fprintf(stderr, "e2e-probe: %s.%s on %s%s failed: %s\n", iface, method, bus_name, path, error->message);
        g_error_free(error);
        exit(1);
    }
    return reply;
}

static int run_props(const char* bus_name, const char* path, const char* iface)
{
    // GetAll belongs to the standard Properties interface; the interface whose properties are
    // wanted is its argument.
    GVariant* reply
        = call(bus_name, path, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", iface), "(a{sv})");
    // The reply is a tuple with one member. Taking that out prints the object itself and not an
    // array around it.
    GVariant* props = g_variant_get_child_value(reply, 0);
    GString* line = g_string_new(NULL);
    json_variant(line, props);
    print_line(line);
    return 0;
}

// A dbusmenu layout node is (id, properties, children as variants of nodes).
static void json_menu_node(GString* out, GVariant* node)
{
    gint32 id = 0;
    GVariant* props = NULL;
    GVariant* children = NULL;
    // The "@" parts come back as new references, released at the end. The node must have exactly
    // this type.
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    g_string_append_printf(out, "{\"id\":%d,\"props\":", id);
    json_variant(out, props);
    g_string_append(out, ",\"children\":[");
    gsize count = g_variant_n_children(children);
    for (gsize i = 0; i < count; ++i) {
        // Each child is a node boxed in a variant, so there are two references to release: the box
        // and what is in it.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        if (i)
            g_string_append_c(out, ',');
        // Goes down the whole tree, so a submenu's items appear under their parent's "children".
        // An item without any gives an empty array.
        json_menu_node(out, child);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_string_append(out, "]}");
    g_variant_unref(props);
    g_variant_unref(children);
}

static int run_menu(const char* bus_name, const char* path)
{
    // Starts at item 0, the root. The depth of -1 means no limit, and the empty list of names asks
    // for all properties.
    GVariant* reply = call(bus_name, path, "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(NULL, 0)), "(u(ia{sv}av))");
    guint32 revision = 0;
    GVariant* root = NULL;
    // The revision is copied out as a number and the root node comes as a reference of its own, in
    // the form json_menu_node expects.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GString* line = g_string_new(NULL);
    g_string_append_printf(line, "{\"revision\":%u,\"root\":", revision);
    json_menu_node(line, root);
    g_string_append_c(line, '}');
    print_line(line);
    return 0;
}

static int run_click(const char* bus_name, const char* path, const char* id_text)
{
    char* end = NULL;
    long id = strtol(id_text, &end, 10);
    // strtol stops at the first character it can't use, so "12x" leaves "x" and is refused. An
    // empty text leaves nothing over either, which is why it has its own test. Both are caught
    // before the bus is contacted.
    if (!*id_text || *end) {
        fprintf(stderr, "e2e-probe: menu item id '%s' is not a number\n", id_text);
        return 2;
    }
    // The casts give the variable arguments the exact widths that the format names. No reply type
    // is set, so any answer counts as success.
    GVariant* reply = call(bus_name, path, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", (gint32)id, "clicked", g_variant_new_int32(0), (guint32)0), NULL);
    g_variant_unref(reply);
    return 0;
}

// ---- X11 -----------------------------------------------------------------------------------------

static Display* open_display(void)
{
    // NULL means the display named by the DISPLAY variable. A failure ends the program, so callers
    // get a usable connection.
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        // The variable may be unset, and NULL must not be passed to %s.
        fprintf(stderr, "e2e-probe: cannot open display '%s'\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        exit(1);
    }
    return display;
}

// Returns a new string to be freed with g_free, or NULL for a window without a name. The UTF-8
// _NET_WM_NAME is tried first, then the older name property.
static char* window_name(Display* display, Window window)
{
    Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = NULL;
    // The length counts units of four bytes, so up to 4096 bytes of a title are read. Success
    // alone isn't enough: a missing property also succeeds, with no data, so the data and its type
    // are tested too.
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && type == utf8) {
        // Copied so that both ways out return GLib memory, while Xlib's own buffer goes back
        // through XFree.
        char* name = g_strndup((const char*)data, count);
        XFree(data);
        return name;
    }
    // A buffer can be there even though the property had another type.
    if (data)
        XFree(data);
    char* legacy = NULL;
    if (XFetchName(display, window, &legacy) && legacy) {
        char* name = g_strdup(legacy);
        XFree(legacy);
        return name;
    }
    return NULL;
}

// Compares the names of the root window's direct children and doesn't go deeper. When none matches
// it prints [] and still returns 0, so a test can use it to wait for a window to appear.
static int run_windows(const char* title)
{
    Display* display = open_display();
    Window root = DefaultRootWindow(display);
    Window root_out = 0;
    Window parent = 0;
    Window* children = NULL;
    unsigned int count = 0;
    GString* line = g_string_new("[");
    gboolean first = TRUE;
    if (XQueryTree(display, root, &root_out, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            char* name = window_name(display, children[i]);
            // The whole title must match, including case, and a window without a name doesn't. The
            // result is worked out before the name is freed.
            gboolean match = name && strcmp(name, title) == 0;
            g_free(name);
            if (!match)
                continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes))
                continue;
            int x = 0;
            int y = 0;
            Window unused = 0;
            // The position in the attributes is relative to the parent and counts the border.
            // Translating the window's own origin gives where its content starts on the root.
            XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &unused);
            // IsViewable requires the window and its ancestors to be mapped; a mapped window
            // inside an unmapped one is reported as false.
            g_string_append_printf(line, "%s{\"id\":%lu,\"mapped\":%s,\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}",
                first ? "" : ",", (unsigned long)children[i], attributes.map_state == IsViewable ? "true" : "false", x,
                y, attributes.width, attributes.height);
            // Cleared only once an object has been written, so skipped windows don't leave a comma
            // at the front.
            first = FALSE;
        }
        if (children)
            XFree(children);
    }
    g_string_append_c(line, ']');
    print_line(line);
    XCloseDisplay(display);
    return 0;
}

static int run_close(const char* xid_text)
{
    char* end = NULL;
    // Base 0 takes decimal ids, as the windows command prints them, as well as hexadecimal ones
    // such as 0x1400003.
    unsigned long xid = strtoul(xid_text, &end, 0);
    if (!*xid_text || *end) {
        fprintf(stderr, "e2e-probe: window id '%s' is not a number\n", xid_text);
        return 2;
    }
    Display* display = open_display();
    XEvent event;
    // Clears the data fields that aren't set below, so no stray stack contents are sent.
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)xid;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // The data is a list of 32-bit items, which Xlib takes from the longs in data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which then decides itself whether to close.
    Status sent = XSendEvent(display, (Window)xid, False, NoEventMask, &event);
    // Sends the buffered request and waits for the server to process it before the connection
    // closes.
    XSync(display, False);
    XCloseDisplay(display);
    // Zero means the event couldn't be put into the form that is sent. Success therefore doesn't
    // say that the window has closed.
    if (!sent) {
        fprintf(stderr, "e2e-probe: failed to send the close request to window %lu\n", xid);
        return 1;
    }
    return 0;
}

// Returns the status for bad usage, so main can pass it straight on.
static int usage(void)
{
    fputs("usage: e2e-probe watch | notifications [body-markup] | props BUS PATH IFACE | menu BUS PATH | click BUS "
          "PATH ID | windows TITLE | close "
          "XID\n",
        stderr);
    return 2;
}

// Each command needs its exact number of arguments; one too many or too few falls through to the
// usage text. What the chosen function returns is the exit status.
int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const char* command = argv[1];
    if (strcmp(command, "watch") == 0 && argc == 2)
        return run_watch();
    if (strcmp(command, "notifications") == 0 && argc == 2)
        return run_notifications(FALSE);
    // A second word other than "body-markup" is refused, not ignored, so a misspelt option can't
    // silently run without markup.
    if (strcmp(command, "notifications") == 0 && argc == 3 && strcmp(argv[2], "body-markup") == 0)
        return run_notifications(TRUE);
    if (strcmp(command, "props") == 0 && argc == 5)
        return run_props(argv[2], argv[3], argv[4]);
    if (strcmp(command, "menu") == 0 && argc == 4)
        return run_menu(argv[2], argv[3]);
    if (strcmp(command, "click") == 0 && argc == 5)
        return run_click(argv[2], argv[3], argv[4]);
    if (strcmp(command, "windows") == 0 && argc == 3)
        return run_windows(argv[2]);
    if (strcmp(command, "close") == 0 && argc == 3)
        return run_close(argv[2]);
    return usage();
}
