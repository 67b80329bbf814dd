// The program's entry point: the desktop backend of this platform, the host's life, nothing else.

#include "host/app.h"
#include "host/assets.h"
#include "host/embedded.h"
#include "platform/gtk/gtk_backend.h"

namespace {

corvane::Result<corvane::platform::gtk::ServedFile> serve(
    std::span<const corvane::platform::Asset> assets, std::string_view path)
{
    auto served = corvane::host::serve_asset(assets, path);
    if (!served)
        return std::unexpected(std::move(served.error()));
    return corvane::platform::gtk::ServedFile { std::move(served->content_type), std::move(served->body),
        std::move(served->content_security_policy) };
}

} // namespace

int main(int argc, char** argv)
{
    corvane::platform::gtk::GtkBackend backend(argc, argv, serve);
    return corvane::host::run(backend, corvane::host::embedded_assets(), corvane::host::default_window_icon_rgba());
}
