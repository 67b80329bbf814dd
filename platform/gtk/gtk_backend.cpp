#include "platform/gtk/gtk_backend.h"

#include "platform/gtk/gobject_ptr.h"

#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::platform::gtk {

namespace {

// Held for the whole run: the lock goes with the descriptor when the process ends, however
// it ends, so a crash never leaves the profile locked.
class ProfileLock {
public:
    ProfileLock() = default;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    Result<> acquire(const std::filesystem::path& folder)
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return fail("failed to create '" + folder.string() + "': " + ec.message());
        auto path = folder / "instance.lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return fail("failed to open '" + path.string() + "': " + std::strerror(errno));
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(m_fd);
            m_fd = -1;
            if (error == EWOULDBLOCK)
                return fail("another Corvane is running with the profile in '" + folder.string() + "'");
            return fail("failed to lock '" + path.string() + "': " + std::strerror(error));
        }
        return {};
    }

private:
    int m_fd = -1;
};

struct RunState {
    const AppDescription* description = nullptr;
    SetupStep setup;
    CallHandler on_call;
    AssetServer serve_asset;
    Automation automation = Automation::Off;
    std::unique_ptr<GtkPlatform> platform;
    std::optional<std::string> error;
    int exit_code = 0;
};

void on_activate(GtkApplication* application, gpointer data)
{
    auto& run = *static_cast<RunState*>(data);
    if (run.platform) {
        // Another start of the program in this session: bring the main window forward.
        if (auto* window = run.platform->main_window())
            gtk_window_present(window);
        return;
    }
    if (run.error)
        return;

    const auto& description = *run.description;
    if (description.windows.empty()) {
        run.error = "the application description has no window";
        g_application_quit(G_APPLICATION(application));
        return;
    }
    GtkPlatformOptions options;
    options.product_name = description.product_name;
    options.version = description.version;
    options.identifier = description.identifier;
    options.window = description.windows.front();
    options.assets = description.assets;
    options.serve_asset = run.serve_asset;
    options.default_window_icon = description.default_window_icon;
    options.automation = run.automation;
    options.on_call = run.on_call;
    auto created = GtkPlatform::create(application, std::move(options));
    if (!created) {
        run.error = "failed to create the main window: " + created.error();
        g_application_quit(G_APPLICATION(application));
        return;
    }
    run.platform = std::move(*created);
    run.platform->set_exit_handler([&run](int code) { run.exit_code = code; });
    if (run.setup) {
        if (auto done = run.setup(*run.platform); !done) {
            run.error = done.error();
            g_application_quit(G_APPLICATION(application));
        }
    }
}

} // namespace

GtkBackend::GtkBackend(int argc, char** argv, AssetServer serve_asset)
    : m_serve_asset(std::move(serve_asset))
{
    if (argc > 0 && argv && argv[0])
        m_program = argv[0];
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && std::string_view(argv[i]) == "--automation")
            m_automation = Automation::Allowed;
        else if (argv[i] && std::string_view(argv[i]) == "--hidden")
            m_start_hidden = true;
    }
}

Result<int> GtkBackend::run(const AppDescription& description, SetupStep setup, CallHandler on_call)
{
    if (description.identifier.empty() || !g_application_id_is_valid(description.identifier.c_str()))
        return fail("invalid application identifier '" + description.identifier + "'");
    g_set_application_name(description.product_name.c_str());
    // WebKit names the shell page's default data folder after the program name.
    g_set_prgname(description.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr))
        return fail("failed to open the display");
    // The window's class names the desktop entry (StartupWMClass), so docks match the two. Set
    // after GTK's start-up, which derives a capitalised class from the program name.
    gdk_set_program_class(description.identifier.c_str());

    auto application = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(description.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application.get()), nullptr, &error)) {
        std::string message = error && error->message ? error->message : "unknown error";
        g_clear_error(&error);
        return fail("failed to register the application: " + message);
    }
    if (g_application_get_is_remote(G_APPLICATION(application.get()))) {
        // The host of this session is already running: ask it to come forward and stop here. A
        // hidden start (at login) leaves it where it is.
        if (m_start_hidden)
            return 0;
        g_application_activate(G_APPLICATION(application.get()));
        if (auto* connection = g_application_get_dbus_connection(G_APPLICATION(application.get())))
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        return 0;
    }

    XdgPathResolver paths(description.identifier);
    auto data_dir = paths.app_data_dir();
    if (!data_dir)
        return fail("failed to resolve app data directory: " + data_dir.error());
    ProfileLock lock;
    if (auto locked = lock.acquire(*data_dir); !locked)
        return std::unexpected(locked.error());

    // A hidden start makes the main window as usual, loads its page and leaves it unshown; the
    // tray's "Show Corvane" brings it up.
    AppDescription started = description;
    if (m_start_hidden && !started.windows.empty())
        started.windows.front().visible = false;
    RunState state;
    state.description = &started;
    state.setup = std::move(setup);
    state.on_call = std::move(on_call);
    state.serve_asset = m_serve_asset;
    state.automation = m_automation;
    g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &state);

    // The program takes no arguments of its own: GApplication sees only the program name, so
    // --automation and whatever a driver adds never reach its option parser.
    char* args[] = { m_program.empty() ? const_cast<char*>("corvane") : m_program.data(), nullptr };
    int status = g_application_run(G_APPLICATION(application.get()), 1, args);

    g_signal_handlers_disconnect_by_data(application.get(), &state);
    state.platform.reset();
    if (state.error)
        return std::unexpected(*state.error);
    return status != 0 ? status : state.exit_code;
}

} // namespace corvane::platform::gtk
