#pragma once

// When a service page may make the engine show a dialog. A page can ask for one at any time
// (window.print() every half second, alert() in a loop, input.click() on a file or colour field,
// a resource that wants a password), and some of them lie modal over the hub's own window: the
// user could no longer reach the sidebar. Portable and pure, so that a backend's handlers and
// the tests share one answer; the backend tells the gate what the user did and when.
//
// Decided per kind:
// - print, file chooser, colour chooser: dialogs of the toolkit, modal over the main window.
//   Shown only for a page in view, only right after the user pressed a button or key in it
//   (each such dialog uses that press up, so the next one needs another), and not again within
//   a few seconds after the user cancelled one. Otherwise the request is answered as cancelled.
// - script dialogs (alert, confirm, prompt, leaving the page) and HTTP authentication: the
//   engine draws them inside the page's own webview, never over the hub, and a page may need
//   them without a press (a sign-in on load). Shown only for a page in view, and at most a few
//   within a short time, so that a loop of them cannot keep the page covered; a refused one is
//   answered as dismissed (alert closed, confirm and prompt cancelled, leaving allowed,
//   authentication cancelled).
// A page that is not in view (hidden behind another service, or the window hidden or
// minimised) never gets one.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace corvane::platform {

enum class PageDialog { print, file_chooser, color_chooser, authentication, script };

class DialogGate {
public:
    using Clock = std::chrono::steady_clock;

    // How long after a press in the page a modal dialog may follow it.
    static constexpr std::chrono::milliseconds gesture_window { 3000 };
    // How long after a cancelled dialog the page may not raise another of the modal kinds.
    static constexpr std::chrono::milliseconds cancel_quiet { 5000 };
    // At most this many in-page dialogs within in_page_window.
    static constexpr std::size_t in_page_limit = 3;
    static constexpr std::chrono::milliseconds in_page_window { 10000 };

    // The user pressed a mouse button or a key in the page.
    void user_input(Clock::time_point now) { m_last_input = now; }

    // The user cancelled a dialog of the page.
    void cancelled(Clock::time_point now) { m_last_cancel = now; }

    // Whether the dialog may be shown now; when it may, the gate counts it as shown.
    bool admit(PageDialog kind, bool in_view, Clock::time_point now)
    {
        if (!in_view)
            return false;
        if (kind == PageDialog::authentication || kind == PageDialog::script) {
            while (!m_in_page.empty() && now - m_in_page.front() >= in_page_window)
                m_in_page.pop_front();
            if (m_in_page.size() >= in_page_limit)
                return false;
            m_in_page.push_back(now);
            return true;
        }
        if (!m_last_input || now - *m_last_input > gesture_window || now < *m_last_input)
            return false;
        if (m_last_cancel && now - *m_last_cancel < cancel_quiet)
            return false;
        m_last_input.reset();
        return true;
    }

private:
    std::optional<Clock::time_point> m_last_input;
    std::optional<Clock::time_point> m_last_cancel;
    std::deque<Clock::time_point> m_in_page;
};

} // namespace corvane::platform
