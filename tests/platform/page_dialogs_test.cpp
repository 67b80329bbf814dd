#include "platform/page_dialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// One moment of a page's life: the user's press, a cancelled dialog, or a request for a dialog
// with whether the page is in view.
struct Moment {
    int at_ms;
    enum { press, cancel, ask } what;
    PageDialog kind = PageDialog::print;
    bool in_view = true;
};

struct GateCase {
    const char* name;
    std::vector<Moment> moments;
    std::vector<bool> shown; // the answers to the requests, in order
};

void PrintTo(const GateCase& c, std::ostream* out) { *out << c.name; }

class Gate : public ::testing::TestWithParam<GateCase> { };

TEST_P(Gate, AnswersEachRequest)
{
    DialogGate gate;
    const auto start = DialogGate::Clock::time_point {} + 1h;
    std::vector<bool> shown;
    for (const auto& moment : GetParam().moments) {
        auto now = start + std::chrono::milliseconds(moment.at_ms);
        if (moment.what == Moment::press)
            gate.user_input(now);
        else if (moment.what == Moment::cancel)
            gate.cancelled(now);
        else
            shown.push_back(gate.admit(moment.kind, moment.in_view, now));
    }
    EXPECT_EQ(shown, GetParam().shown);
}

constexpr auto press = Moment::press;
constexpr auto cancel = Moment::cancel;
constexpr auto ask = Moment::ask;
constexpr auto print = PageDialog::print;
constexpr auto files = PageDialog::file_chooser;
constexpr auto colour = PageDialog::color_chooser;
constexpr auto script = PageDialog::script;
constexpr auto password = PageDialog::authentication;

INSTANTIATE_TEST_SUITE_P(PageDialogs, Gate,
    ::testing::Values(
        // window.print() every half second with nobody touching the page: never shown.
        GateCase { "print_loop_without_a_press",
            { { 0, ask, print }, { 500, ask, print }, { 1000, ask, print }, { 1500, ask, print } },
            { false, false, false, false } },
        GateCase { "print_right_after_a_press", { { 0, press }, { 20, ask, print } }, { true } },
        GateCase { "a_press_too_long_ago", { { 0, press }, { 3001, ask, print } }, { false } },
        // One press, one dialog: the loop after it needs another press each time.
        GateCase { "a_press_is_used_up", { { 0, press }, { 10, ask, print }, { 500, ask, print } }, { true, false } },
        // Cancelled: not again for a few seconds, even after a press.
        GateCase { "quiet_after_a_cancel",
            { { 0, press }, { 10, ask, print }, { 2000, cancel }, { 2500, press }, { 2510, ask, print },
                { 7100, press }, { 7110, ask, print } },
            { true, false, true } },
        GateCase { "never_for_a_page_out_of_view",
            { { 0, press }, { 10, ask, print, false }, { 20, ask, script, false } }, { false, false } },
        GateCase { "file_and_colour_choosers_need_a_press",
            { { 0, ask, files }, { 10, press }, { 20, ask, files }, { 30, ask, colour }, { 40, press },
                { 50, ask, colour } },
            { false, true, false, true } },
        // alert() in a loop: a few, then none until the window has passed.
        GateCase { "script_dialog_loop",
            { { 0, ask, script }, { 100, ask, script }, { 200, ask, script }, { 300, ask, script },
                { 9999, ask, script }, { 10000, ask, script } },
            { true, true, true, false, false, true } },
        GateCase { "authentication_without_a_press", { { 0, ask, password }, { 50, ask, password, false } },
            { true, false } }),
    [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace corvane::platform
