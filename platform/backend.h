#pragma once

// How the host hands the program to a desktop backend: the fixed application description,
// the setup step and the command handler. Only host/main.cpp picks the backend.

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// One file of the shell page, stored Brotli-compressed in the program.
struct Asset {
    std::string_view path; // from the site root, beginning with "/"
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0; // bytes once decompressed
};

struct WindowDescription {
    std::string label;
    std::string title;
    std::string page; // entry document of the embedded assets, e.g. "index.html"
    LogicalSize inner_size;
    LogicalSize min_inner_size;
    bool centered = true;
    bool resizable = true;
    bool visible = true;
    bool focused = true;
};

// Fixed when the program is built; assembled once at start.
struct AppDescription {
    std::string product_name;
    std::string version;
    std::string identifier; // reverse-domain application identifier
    std::vector<WindowDescription> windows;
    std::span<const Asset> assets;
    std::optional<Icon> default_window_icon;
};

// A call from a page to the host over the command bridge.
struct Call {
    std::string command;
    std::string args_json; // one JSON object, as the page sent it
    std::string webview_label; // the webview that sent the call
    std::string window_label; // that webview's window
    bool from_app_origin = false; // the webview was showing the embedded page when it called
};

// Answers a call: the result as JSON text, or the error message the page receives.
using CallHandler = std::function<Result<std::string>(Platform&, const Call&)>;

// Runs once on the UI thread when the event loop is ready and the windows exist. An error
// ends start-up.
using SetupStep = std::function<Result<>(Platform&)>;

class Backend {
public:
    virtual ~Backend() = default;
    // Builds the application, runs the event loop on the calling (main) thread and returns
    // the process's exit code when the loop ends. Errors before the loop runs are returned.
    virtual Result<int> run(const AppDescription& description, SetupStep setup, CallHandler on_call) = 0;
};

} // namespace corvane::platform
