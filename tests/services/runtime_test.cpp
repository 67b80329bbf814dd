/*
 * Checks how service ids become webview labels, how paths and times are made fit for output, and
 * how the runtime snapshot is written and the launch record read as JSON. Labels and refused
 * launch records are tables of cases, each run as a test of its own; the rest are single tests
 * with literal values. The snapshot takes its time from a clock passed in, so one test can fix the
 * time and another can leave the default and bracket it.
 */
#include "services/runtime.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::services {
namespace {

using namespace std::chrono_literals;

struct LabelCase {
    const char* name;
    std::string id;
    std::string label;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure.
void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

class ServiceLabel : public ::testing::TestWithParam<LabelCase> { };

TEST_P(ServiceLabel, ReplacesEachUnsafeCharacterByOneUnderscore)
{
    EXPECT_EQ(service_label(GetParam().id), GetParam().label);
    // The label is the prefix plus safe_service_id, so the two functions must replace the same
    // characters.
    EXPECT_EQ("svc_" + safe_service_id(GetParam().id), GetParam().label);
}

// One underscore stands for one character, not one byte: the four bytes F0 9F 98 80 between x and
// y give "svc_x_y". In "../etc" two dots and a slash give three underscores, which after "svc_"
// make four in a row.
INSTANTIATE_TEST_SUITE_P(Ids, ServiceLabel,
    ::testing::Values(LabelCase { "valid_id_unchanged", "gmail-work", "svc_gmail-work" },
        LabelCase { "underscore_kept_as_underscore", "Work_1", "svc_Work_1" },
        LabelCase { "blank_replaced_case_kept", "Gmail Work", "svc_Gmail_Work" },
        LabelCase { "dot_collides_with_underscore", "a.b", "svc_a_b" },
        LabelCase { "two_byte_letter_is_one_underscore", "\xC3\xA9", "svc__" },
        LabelCase { "four_byte_character_is_one_underscore", "x\xF0\x9F\x98\x80y", "svc_x_y" },
        LabelCase { "slash_and_dots", "../etc", "svc____etc" }),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return std::string(param.param.name); });

TEST(ServiceLabelTest, OnlySvcPrefixedLabelsAreServices)
{
    EXPECT_TRUE(is_service_label("svc_a"));
    // The prefix alone is enough, even with no id behind it.
    EXPECT_TRUE(is_service_label("svc_"));
    EXPECT_FALSE(is_service_label("main"));
    EXPECT_FALSE(is_service_label("svc"));
    EXPECT_FALSE(is_service_label("SVC_a"));
    EXPECT_FALSE(is_service_label(""));
}

TEST(PathText, ReplacesInvalidUtf8)
{
    // Valid UTF-8 must pass unchanged. The literals below are split before "b" because it is a hex
    // digit and would be read as part of the \x80 escape.
    EXPECT_EQ(path_text("/home/z\xC3\xBC/webviews"), "/home/z\xC3\xBC/webviews");
    // A lone continuation byte, a truncated sequence, and an overlong form each become U+FFFD.
    EXPECT_EQ(path_text("/a\x80"
                        "b"),
        "/a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(path_text("/a\xE2\x82"), "/a\xEF\xBF\xBD");
    // C0 can't start a valid sequence, so both bytes are replaced one by one, while the cut-off E2
    // 82 above gives a single U+FFFD.
    EXPECT_EQ(path_text("/\xC0\xAF"), "/\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(EpochMilliseconds, DropsFractionsAndClampsBeforeTheEpoch)
{
    using std::chrono::system_clock;
    auto epoch = system_clock::time_point {};
    EXPECT_EQ(epoch_milliseconds(epoch), 0u);
    // The extra 999,999 ns are one short of a millisecond and must not round it up to 124.
    EXPECT_EQ(epoch_milliseconds(epoch + 1'700'000'000'123ms + 999'999ns), 1'700'000'000'123u);
    EXPECT_EQ(epoch_milliseconds(epoch + 999us), 0u);
    // A time before the epoch gives 0; as an unsigned number a negative count would wrap to a huge
    // one.
    EXPECT_EQ(epoch_milliseconds(epoch - 1ns), 0u);
    EXPECT_EQ(epoch_milliseconds(epoch - 86'400s), 0u);
}

TEST(RuntimeSnapshot, WritesCompactJsonInKeyOrder)
{
    // The 700 microseconds are dropped, which leaves the timestampMs of 1712000000456 expected
    // below.
    auto clock = [] { return std::chrono::system_clock::time_point {} + 1'712'000'000'456ms + 700us; };
    auto service = ServiceIdentity::from_id("gmail-work");
    ASSERT_TRUE(service) << service.error();
    auto snapshot = runtime_snapshot(
        *service, status::active_cold, true, "/home/a/.local/share/app.corvane.Corvane/webviews/gmail-work", clock);

    EXPECT_EQ(json::write_compact(snapshot),
        R"({"id":"gmail-work","label":"svc_gmail-work","status":"active-cold","coldStart":true,)"
        R"("dataDir":"/home/a/.local/share/app.corvane.Corvane/webviews/gmail-work","timestampMs":1712000000456})");
}

TEST(RuntimeSnapshot, ReadsTheWallClockByDefault)
{
    auto before = epoch_milliseconds(std::chrono::system_clock::now());
    auto service = ServiceIdentity::from_id("a");
    ASSERT_TRUE(service) << service.error();
    auto snapshot = runtime_snapshot(*service, status::cold, false, "/x");
    auto after = epoch_milliseconds(std::chrono::system_clock::now());
    // The snapshot's time must lie between two readings taken around the call, which holds as long
    // as the system clock isn't set back meanwhile.
    EXPECT_GE(snapshot.timestampMs, before);
    EXPECT_LE(snapshot.timestampMs, after);
    EXPECT_EQ(snapshot.status, "cold");
    EXPECT_FALSE(snapshot.coldStart);
}

TEST(ServiceLaunchReader, ReadsInAnyOrderAndSkipsUnknownKeys)
{
    auto launch = json::read<ServiceLaunch>(
        R"({"bounds":{"height":1e2,"width":-3.5,"y":0,"x":7,"extra":null},"url":"https://a.example","name":"A","id":"a","z":[1]})");
    ASSERT_TRUE(launch) << launch.error();
    // The bounds are in the order x, y, width, height here, though the JSON gives height first,
    // and 1e2 is read as 100.
    EXPECT_EQ(*launch, (ServiceLaunch { "a", "A", "https://a.example", { 7, 0, -3.5, 100 } }));
}

struct ReaderFailure {
    const char* name;
    const char* json;
    const char* message;
};

void PrintTo(const ReaderFailure& c, std::ostream* out) { *out << c.name; }

class ServiceLaunchRefused : public ::testing::TestWithParam<ReaderFailure> { };

TEST_P(ServiceLaunchRefused, WithTheReadersMessage)
{
    auto value = json::parse(GetParam().json);
    // Malformed JSON in a case stops the test here, so it can't pass for the refusal under test.
    ASSERT_TRUE(value) << value.error();
    auto launch = json::read<ServiceLaunch>(*value);
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error(), GetParam().message);
}

// A missing nested field is reported by its bare name, `height`, with no mention of the bounds
// around it.
INSTANTIATE_TEST_SUITE_P(Records, ServiceLaunchRefused,
    ::testing::Values(
        ReaderFailure { "missing_name", R"({"id":"a","url":"https://a","bounds":{"x":0,"y":0,"width":1,"height":1}})",
            "missing field `name`" },
        ReaderFailure { "missing_nested_height",
            R"({"id":"a","name":"A","url":"https://a","bounds":{"x":0,"y":0,"width":1}})", "missing field `height`" },
        ReaderFailure { "string_coordinate",
            R"({"id":"a","name":"A","url":"u","bounds":{"x":"1","y":0,"width":1,"height":1}})",
            "invalid type: string \"1\", expected f64" },
        ReaderFailure { "number_id", R"({"id":7,"name":"A","url":"u","bounds":{"x":1,"y":0,"width":1,"height":1}})",
            "invalid type: integer `7`, expected a string" },
        ReaderFailure { "bounds_not_object", R"({"id":"a","name":"A","url":"u","bounds":true})",
            "invalid type: boolean `true`, expected struct ServiceBounds" },
        ReaderFailure { "launch_not_object", R"("a")", "invalid type: string \"a\", expected struct ServiceLaunch" }),
    [](const ::testing::TestParamInfo<ReaderFailure>& param) { return std::string(param.param.name); });

} // namespace
} // namespace corvane::services
