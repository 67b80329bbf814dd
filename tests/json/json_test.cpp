/*
 * Checks the JSON reader, value tree and writer from the outside, comparing exact error texts,
 * positions and output bytes. The tests take two routes into a record: json::read on text, whose
 * errors end in a line and column, and json::parse followed by json::read on a json::Value, whose
 * errors carry no position. Table-driven suites hold one expected message per row, with an enum
 * choosing the record type to decode. Other tests edit a default configuration file through a
 * shared helper, or write a record and read it back. The last test damages that file thousands of
 * times from a fixed seed and checks that each result is a readable record or a one-line message.
 */
#include "config/records.h"
#include "tests/support/file_bytes.h"
#include "json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::json {
namespace {

// The configuration records serve as a realistic set of records to decode and write.
using namespace corvane::config;

std::string fixture(const std::string& name)
{
    return testing::read_bytes(std::filesystem::path(CORVANE_CONFIG_FIXTURES) / name);
}

// The default file with one piece of text swapped for another; the piece must occur once.
std::string default_file_with(const std::string& from, const std::string& to)
{
    std::string text = fixture("default_config.json");
    // A function that returns a value cannot use the ASSERT macros, so these checks record a
    // failure and carry on. If the piece is absent, `at` is npos and the replace below throws
    // std::out_of_range, which ends the test.
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Searching from at + 1 rather than past the match also catches an overlapping second
    // occurrence.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Success becomes a visible placeholder, so a test that expected an error fails with a readable
// comparison instead of calling error() on a result that holds a value.
template <class T> std::string error_of(const Result<T>& result) { return result ? "<no error>" : result.error(); }

// " at line L column C" for the position just after `offset` bytes, counted independently
// of the reader.
std::string position_after(const std::string& text, std::size_t offset)
{
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A record with the scalar kinds that the configuration does not use but other records of
// the command surface do.
struct Scalars {
    std::int64_t count { 0 };
    double ratio { 0 };
    json::uint128 stamp { 0 };
    // The tests leave this key out and still get a record: an absent optional reads as none, where
    // a plain field would give a missing field error.
    std::optional<std::string> note;

    bool operator==(const Scalars&) const = default;

    static constexpr std::string_view json_name = "Scalars";
    static constexpr auto json_fields()
    {
        // Ties each JSON key to a member. The order here is also the order in which the writer
        // emits the keys, which ScalarKindsOfOtherRecords compares exactly.
        return std::tuple { json::field("count", &Scalars::count), json::field("ratio", &Scalars::ratio),
            json::field("stamp", &Scalars::stamp), json::field("note", &Scalars::note) };
    }
};

// json::read needs its record type at compile time, while a test parameter is a run-time value;
// read_error maps one to the other. A new enumerator needs a case there.
enum class Target { app_config, workspace, hibernation, cloud_sync };

struct ReadCase {
    // Becomes the last part of the generated test name, so it must be unique within the suite and
    // hold only characters that googletest accepts in names.
    const char* name;
    Target target;
    std::string input;
    // The whole message with its position. A scalar of the wrong type is reported at its last
    // byte: `{"suspendAfterSeconds":` takes 23 bytes, so -1 ends at column 25. A list or map of
    // the wrong type is reported before its opening bracket, so "[]" gives column 0. A duplicate
    // field is reported at the closing quote of the second key, and a missing one at the closing
    // brace.
    std::string message;
};

// googletest finds this operator by argument-dependent lookup when it prints a parameter; without
// it, failure output would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.name; }

std::string read_error(Target target, std::string_view text)
{
    // There is no default case, so a compiler can warn when a new enumerator is not handled. The
    // return after the switch covers the path on which no case matched.
    switch (target) {
    case Target::app_config:
        return error_of(json::read<AppConfig>(text));
    case Target::workspace:
        return error_of(json::read<Workspace>(text));
    case Target::hibernation:
        return error_of(json::read<HibernationPolicy>(text));
    case Target::cloud_sync:
        return error_of(json::read<CloudSyncSettings>(text));
    }
    return {};
}

class ReaderMessages : public ::testing::TestWithParam<ReadCase> { };

TEST_P(ReaderMessages, ReportsTheFirstProblemWithItsPosition)
{
    // The comparison is exact, so wording, backticks and position are all part of what the reader
    // must keep. MultibyteColumns shows that columns are bytes: 7 bytes before the text, 4 for its
    // two accented letters and 10 more up to the digit make column 21.
    EXPECT_EQ(read_error(GetParam().target, GetParam().input), GetParam().message);
}

// Columns count bytes; the column is that of the last character read, 0 at a line start.
INSTANTIATE_TEST_SUITE_P(Json, ReaderMessages,
    ::testing::Values(
        // Syntax.
        ReadCase { "EmptyText", Target::app_config, "", "EOF while parsing a value at line 1 column 0" },
        ReadCase { "OnlyWhitespace", Target::app_config, " \n ", "EOF while parsing a value at line 2 column 1" },
        ReadCase { "OpenBraceOnly", Target::workspace, "{", "EOF while parsing an object at line 1 column 1" },
        ReadCase { "EndAfterKey", Target::workspace, R"({"id")", "EOF while parsing an object at line 1 column 5" },
        ReadCase { "EndAfterColon", Target::workspace, R"({"id":)", "EOF while parsing a value at line 1 column 6" },
        ReadCase { "EndInString", Target::workspace, R"({"id":"wo)", "EOF while parsing a string at line 1 column 9" },
        ReadCase {
            "EndAfterComma", Target::workspace, R"({"id":"w",)", "EOF while parsing a value at line 1 column 10" },
        ReadCase { "MissingColon", Target::workspace, R"({"id" "w"})", "expected `:` at line 1 column 7" },
        ReadCase {
            "MissingComma", Target::workspace, R"({"id":"w" "name":"n"})", "expected `,` or `}` at line 1 column 11" },
        ReadCase { "BareKey", Target::workspace, R"({id:"w"})", "key must be a string at line 1 column 2" },
        ReadCase { "TrailingComma", Target::workspace, R"({"id":"w",})", "trailing comma at line 1 column 11" },
        ReadCase { "NotAValue", Target::workspace, R"({"id":wx})", "expected value at line 1 column 7" },
        ReadCase { "TrailingCharacters", Target::workspace, R"({"id":"w","name":"n","color":"c"} x)",
            "trailing characters at line 1 column 35" },
        ReadCase { "SecondDocument", Target::workspace, "{\"id\":\"w\",\"name\":\"n\",\"color\":\"c\"}\n{}",
            "trailing characters at line 2 column 1" },
        ReadCase { "ByteOrderMark", Target::workspace, "\xEF\xBB\xBF{}", "expected value at line 1 column 1" },
        ReadCase { "ListWithoutComma", Target::app_config, R"({"workspaces":[{"id":"w","name":"n","color":"c"} {}]})",
            "expected `,` or `]` at line 1 column 50" },
        ReadCase { "ListTrailingComma", Target::app_config, R"({"workspaces":[{"id":"w","name":"n","color":"c"},]})",
            "trailing comma at line 1 column 50" },
        ReadCase {
            "ListUnclosed", Target::app_config, R"({"workspaces":[)", "EOF while parsing a list at line 1 column 15" },
        // Strings.
        ReadCase { "BadEscape", Target::workspace, R"({"id":"a\x"})", "invalid escape at line 1 column 10" },
        ReadCase { "BadHexEscape", Target::workspace, R"({"id":"\u12"})", "invalid escape at line 1 column 13" },
        ReadCase {
            "ShortHexEscape", Target::workspace, R"({"id":"\u12)", "EOF while parsing a string at line 1 column 11" },
        ReadCase { "RawTab", Target::workspace, "{\"id\":\"a\tb\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9" },
        ReadCase { "RawLineFeed", Target::workspace, "{\"id\":\"a\nb\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0" },
        ReadCase { "LeadingSurrogateAlone", Target::workspace, R"({"id":"\ud83d"})",
            "unexpected end of hex escape at line 1 column 14" },
        ReadCase { "TrailingSurrogateAlone", Target::workspace, R"({"id":"\ude00"})",
            "lone leading surrogate in hex escape at line 1 column 13" },
        ReadCase { "SurrogateThenLetter", Target::workspace, R"({"id":"\ud83d\u0041"})",
            "lone leading surrogate in hex escape at line 1 column 19" },
        ReadCase {
            "InvalidUtf8", Target::workspace, "{\"id\":\"\xFF\"}", "invalid unicode code point at line 1 column 8" },
        ReadCase { "OverlongUtf8", Target::workspace, "{\"id\":\"\xC0\xAF\"}",
            "invalid unicode code point at line 1 column 8" },
        ReadCase { "EncodedSurrogate", Target::workspace, "{\"id\":\"\xED\xA0\x80\"}",
            "invalid unicode code point at line 1 column 8" },
        ReadCase { "MultibyteColumns", Target::workspace, "{\"id\":\"\xC3\xA9\xC3\xA9\",\"name\":5}",
            "invalid type: integer `5`, expected a string at line 1 column 21" },
        // Types and widths.
        ReadCase { "RecordAsList", Target::workspace, "[]",
            "invalid type: sequence, expected struct Workspace at line 1 column 0" },
        ReadCase { "RecordAsString", Target::workspace, R"("w")",
            "invalid type: string \"w\", expected struct Workspace at line 1 column 3" },
        ReadCase { "StringAsNumber", Target::workspace, "{\n  \"id\": 5\n}",
            "invalid type: integer `5`, expected a string at line 2 column 9" },
        ReadCase { "StringAsNull", Target::workspace, R"({"id":"w","name":null})",
            "invalid type: null, expected a string at line 1 column 21" },
        ReadCase { "StringAsMap", Target::workspace, R"({"id":{}})",
            "invalid type: map, expected a string at line 1 column 6" },
        ReadCase { "BoolAsString", Target::workspace, R"({"id":true})",
            "invalid type: boolean `true`, expected a string at line 1 column 10" },
        ReadCase { "FoundStringShownEscaped", Target::hibernation, R"({"keepWarm":"a\"b\n"})",
            "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 20" },
        ReadCase { "StringAsBool", Target::hibernation, R"({"keepWarm":"true"})",
            "invalid type: string \"true\", expected a boolean at line 1 column 18" },
        ReadCase { "BoolAsNull", Target::hibernation, R"({"keepWarm":null})",
            "invalid type: null, expected a boolean at line 1 column 16" },
        ReadCase { "BoolMisspelt", Target::hibernation, R"({"keepWarm":tru})", "expected ident at line 1 column 16" },
        ReadCase { "BoolCutShort", Target::hibernation, R"({"keepWarm":nul)",
            "EOF while parsing a value at line 1 column 15" },
        ReadCase { "U64Negative", Target::hibernation, R"({"suspendAfterSeconds":-1})",
            "invalid value: integer `-1`, expected u64 at line 1 column 25" },
        ReadCase { "U64TooLarge", Target::hibernation, R"({"suspendAfterSeconds":18446744073709551616})",
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 43" },
        ReadCase { "U64WithFraction", Target::hibernation, R"({"suspendAfterSeconds":2.0})",
            "invalid type: floating point `2.0`, expected u64 at line 1 column 26" },
        ReadCase { "U64WithExponent", Target::hibernation, R"({"suspendAfterSeconds":1e3})",
            "invalid type: floating point `1000.0`, expected u64 at line 1 column 26" },
        ReadCase { "U64AsString", Target::hibernation, R"({"suspendAfterSeconds":"20"})",
            "invalid type: string \"20\", expected u64 at line 1 column 27" },
        ReadCase {
            "LeadingZero", Target::hibernation, R"({"suspendAfterSeconds":01})", "invalid number at line 1 column 25" },
        ReadCase { "PointWithoutDigits", Target::hibernation, R"({"suspendAfterSeconds":1.})",
            "invalid number at line 1 column 26" },
        ReadCase { "ExponentWithoutDigits", Target::hibernation, R"({"suspendAfterSeconds":1e})",
            "invalid number at line 1 column 26" },
        ReadCase {
            "MinusAlone", Target::hibernation, R"({"suspendAfterSeconds":-})", "invalid number at line 1 column 25" },
        ReadCase { "NumberBeyondDouble", Target::hibernation, R"({"suspendAfterSeconds":1e400})",
            "number out of range at line 1 column 28" },
        ReadCase { "OptionalAsNumber", Target::cloud_sync, R"({"enabled":false,"endpoint":1})",
            "invalid type: integer `1`, expected a string at line 1 column 29" },
        // Fields.
        ReadCase { "DuplicateField", Target::hibernation, R"({"keepWarm":true,"keepWarm":true})",
            "duplicate field `keepWarm` at line 1 column 27" },
        ReadCase { "DuplicateOptionalField", Target::cloud_sync, R"({"endpoint":null,"endpoint":null})",
            "duplicate field `endpoint` at line 1 column 27" },
        ReadCase { "MissingFieldAtClosingBrace", Target::hibernation, "{\"keepWarm\":true\n}",
            "missing field `suspendAfterSeconds` at line 2 column 1" },
        ReadCase { "FirstMissingInDeclarationOrder", Target::workspace, R"({"color":"c"})",
            "missing field `id` at line 1 column 13" },
        ReadCase { "NestedMissingField", Target::app_config,
            R"({"version":1,"activeWorkspaceId":"w","activeServiceId":"s","workspaces":[{"id":"w"}]})",
            "missing field `name` at line 1 column 83" },
        ReadCase { "EarlierProblemWins", Target::workspace, R"({"name":5,"id":7})",
            "invalid type: integer `5`, expected a string at line 1 column 9" },
        ReadCase { "TypeProblemBeforeMissingField", Target::workspace, R"({"id":"w","name":1})",
            "invalid type: integer `1`, expected a string at line 1 column 18" },
        ReadCase { "UnknownValueIsStillChecked", Target::workspace, R"({"note":[1,{"a":tru}]})",
            "expected ident at line 1 column 20" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Json, ReadsARecordWithKeysInAnyOrderAndSkipsUnknownKeys)
{
    // The keys come in the reverse of declaration order. The unknown key appears twice, once with
    // a nested object and once with a list, so the reader must step over whole values of different
    // shapes and must not count the repeat as a duplicate.
    auto policy = json::read<HibernationPolicy>(
        R"({"comment":{"a":[1,2.5e3,null,true,"x\u00e9"],"b":{}},"keepWarm":true,"comment":[],"suspendAfterSeconds":30})");
    ASSERT_TRUE(policy) << policy.error();
    EXPECT_EQ(*policy, (HibernationPolicy { .suspend_after_seconds = 30, .keep_warm = true }));
}

TEST(Json, ReadsTheWidthLimitsOfEachIntegerField)
{
    // Tests the largest accepted value of each width; the message tables hold values beyond it,
    // such as 70000 for u16 and 4294967296 for u32.
    auto config = json::read<AppConfig>(default_file_with("\"version\": 1", "\"version\": 65535"));
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->version, 65535);

    auto service = json::read<ServiceDefinition>(R"({"id":"s","workspaceId":"w","name":"n","url":"u","iconText":"i",
        "color":"c","unreadCount":4294967295,"sortOrder":0,"hibernation":{"suspendAfterSeconds":18446744073709551615,
        "keepWarm":false}})");
    ASSERT_TRUE(service) << service.error();
    EXPECT_EQ(service->unread_count, 4294967295u);
    // A double cannot hold 18446744073709551615 and would round it up to 2^64, so this fails if
    // the reader ever takes integers through floating point.
    EXPECT_EQ(service->hibernation.suspend_after_seconds, std::numeric_limits<std::uint64_t>::max());
}

TEST(Json, AbsentEndpointReadsAsNoneAndIsWrittenAsNull)
{
    auto sync = json::read<CloudSyncSettings>(R"({"enabled":true,"syncWorkspaceMetadataOnly":false})");
    ASSERT_TRUE(sync) << sync.error();
    EXPECT_FALSE(sync->endpoint.has_value());
    // The writer does not drop an empty optional. It writes null in the field's declared place,
    // between its two neighbours, although the input had no such key.
    EXPECT_EQ(json::write_compact(*sync), R"({"enabled":true,"endpoint":null,"syncWorkspaceMetadataOnly":false})");

    auto with_endpoint = json::read<CloudSyncSettings>(
        R"({"enabled":false,"endpoint":"https://sync.example","syncWorkspaceMetadataOnly":true})");
    ASSERT_TRUE(with_endpoint) << with_endpoint.error();
    // Comparing the optional directly also covers the empty case, because an optional without a
    // value is never equal to a string.
    EXPECT_EQ(with_endpoint->endpoint, "https://sync.example");
}

// The width and type rules, each placed inside a whole file, where the message must name the
// line and column of the offending value's last character.
struct FileCase {
    const char* name;
    // Must occur exactly once in the default file, since default_file_with checks for that.
    std::string from;
    // Must end with the offending value, because the test takes the end of this text as the
    // expected error position. Whatever is inserted before the value only sets the scene.
    std::string to;
    std::string message; // without the position
};

std::ostream& operator<<(std::ostream& out, const FileCase& c) { return out << c.name; }

class FileValueMessages : public ::testing::TestWithParam<FileCase> { };

TEST_P(FileValueMessages, NameTheValueWhereItEnds)
{
    const auto& c = GetParam();
    std::string text = default_file_with(c.from, c.to);
    // The edited text is searched again because default_file_with does not return where it made
    // the swap. The first match must therefore be the inserted piece, and the sum is the offset
    // just after the value's last byte.
    auto end = text.find(c.to) + c.to.size();
    auto config = json::read<AppConfig>(text);
    // Stops here if the edit still gave a readable record, since error() is meant for a failed
    // result.
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), c.message + position_after(text, end));
}

// The reader stops at the first problem, so a bad value added early in a record is reported
// whatever follows it. ListAsNumber relies on this: its number for workspaces comes right after
// the version and is refused before the rest of the file is read.
INSTANTIATE_TEST_SUITE_P(Json, FileValueMessages,
    ::testing::Values(FileCase { "UnreadCountBeyondU32", "\"id\": \"gmail-work\"",
                          "\"id\": \"gmail-work\", \"unreadCount\": 4294967296",
                          "invalid value: integer `4294967296`, expected u32" },
        FileCase { "UnreadCountWithFraction", "\"id\": \"slack-work\"", "\"id\": \"slack-work\", \"unreadCount\": 1.0",
            "invalid type: floating point `1.0`, expected u32" },
        FileCase { "VersionBeyondU16", "\"version\": 1", "\"version\": 70000",
            "invalid value: integer `70000`, expected u16" },
        FileCase { "NegativeSortOrder", "\"id\": \"discord-personal\"",
            "\"id\": \"discord-personal\", \"sortOrder\": -3", "invalid value: integer `-3`, expected u32" },
        FileCase {
            "NullWorkspaceName", "\"name\": \"Personal\"", "\"name\": null", "invalid type: null, expected a string" },
        FileCase { "ListAsNumber", "\"version\": 1", "\"version\": 1, \"workspaces\": 3",
            "invalid type: integer `3`, expected a sequence" },
        FileCase { "WarmLimitAsBool", "\"warmServiceLimit\": 1", "\"warmServiceLimit\": true",
            "invalid type: boolean `true`, expected u64" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Json, MissingFieldsAreNamedInDeclarationOrder)
{
    // No settings at all: the message names settings at the top-level closing brace.
    std::string text = fixture("default_config.json");
    // The leading comma, line feed and two-space indent pick out the top-level key and take the
    // comma away with it. Cutting there and adding a brace gives valid JSON only while settings is
    // the last member of the file. If the text were not found, the whole file would be kept and
    // the extra brace would give a different error.
    auto settings = text.find(",\n  \"settings\"");
    std::string without_settings = text.substr(0, settings) + "\n}";
    auto config = json::read<AppConfig>(without_settings);
    ASSERT_FALSE(config);
    // The added brace is the last byte, so the offset equal to the size is its position, column 1
    // of the last line.
    EXPECT_EQ(config.error(), "missing field `settings`" + position_after(without_settings, without_settings.size()));

    // A service without color and hibernation: color comes first in declaration order.
    auto service = json::read<ServiceDefinition>(
        R"({"id":"s","workspaceId":"w","name":"n","url":"u","iconText":"i","unreadCount":0,"sortOrder":0})");
    ASSERT_FALSE(service);
    // The text is 94 bytes long, so the column is that of its closing brace. Hibernation is
    // missing too, but only the first missing field is named.
    EXPECT_EQ(service.error(), "missing field `color` at line 1 column 94");
}

TEST(Json, DuplicateKeysFailEvenWithEqualValuesButUnknownOnesMayRepeat)
{
    // The replacement puts the second key on its own line behind two spaces.
    auto repeated = json::read<AppConfig>(default_file_with("\"version\": 1", "\"version\": 1,\n  \"version\": 1"));
    ASSERT_FALSE(repeated);
    // The key with its quotes is 9 bytes after an indent of 2, hence column 11. The error is
    // raised at the key, before the second value is read, so equal values make no difference.
    EXPECT_EQ(repeated.error(), "duplicate field `version` at line 3 column 11");

    // The unknown key x appears three times, with two numbers and an object, around the known
    // fields; the reader tracks repeats only for keys that the record declares.
    auto unknown = json::read<HibernationPolicy>(R"({"x":1,"x":2,"suspendAfterSeconds":5,"keepWarm":false,"x":{}})");
    EXPECT_TRUE(unknown) << unknown.error();
}

TEST(Json, EscapesDecodeToTheirCharacters)
{
    auto workspace = json::read<Workspace>(
        R"({"id":"a\"b\\c\/d\b\f\n\r\t","name":"\u00e9\u20ac\ud83d\ude00\u0000","color":"\u0041"})");
    ASSERT_TRUE(workspace) << workspace.error();
    // An escaped slash decodes to a plain slash, so the backslash before it is gone here.
    EXPECT_EQ(workspace->id, "a\"b\\c/d\b\f\n\r\t");
    // The length 9 is 2 bytes for U+00E9, 3 for U+20AC and 4 for U+1F600, which the surrogate pair
    // d83d de00 encodes. The zero character is added as a separate one-character string, since it
    // must survive inside the name and not end it.
    EXPECT_EQ(workspace->name, std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9) + std::string(1, '\0'));
    EXPECT_EQ(workspace->color, "A");
}

// The bridge's path: a parsed argument object, one member decoded, messages without position.
TEST(JsonValue, DecodesOneMemberOfAParsedObjectLikeText)
{
    std::string file = fixture("default_config.json");
    // The file text is embedded unchanged as the second member, after one whose nested null must
    // not disturb the lookup of config.
    auto arguments = json::parse("{\"other\": [1, {\"x\": null}], \"config\": " + file + "}");
    ASSERT_TRUE(arguments) << arguments.error();
    const json::Value* member = arguments->find("config");
    // The lookup returns a pointer, null for a key that is not there, so it is checked before it
    // is dereferenced below. The parsed arguments stay alive for as long as the pointer is used.
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(arguments->find("absent"), nullptr);

    auto from_value = json::read<AppConfig>(*member);
    auto from_text = json::read<AppConfig>(file);
    ASSERT_TRUE(from_value) << from_value.error();
    ASSERT_TRUE(from_text) << from_text.error();
    // Both routes must give the same record, so a rule changed in only one of them shows up here.
    EXPECT_EQ(*from_value, *from_text);
}

// Plays the part of Target for the value route, and adds bare scalars, which can be decoded
// without a record around them.
enum class Decoded { string, i64, workspace, app_config };

struct ValueCase {
    const char* name;
    Decoded type;
    // Has to be valid JSON with a member v, because the test stops if parsing fails; only the
    // decoding step may be refused.
    std::string arguments; // the member "v" is decoded as `type`
    std::string message;
};

std::ostream& operator<<(std::ostream& out, const ValueCase& c) { return out << c.name; }

class ValueMessages : public ::testing::TestWithParam<ValueCase> { };

TEST_P(ValueMessages, CarryNoPosition)
{
    auto arguments = json::parse(GetParam().arguments);
    // A failure here means that the row itself is malformed. Syntax errors carry a position and
    // are covered by ParseReportsSyntaxErrorsWithPosition.
    ASSERT_TRUE(arguments) << arguments.error();
    const json::Value* value = arguments->find("v");
    ASSERT_NE(value, nullptr);
    std::string message;
    // Each branch decodes the same tree node as another type, so the only difference between rows
    // is the type asked for and the input.
    switch (GetParam().type) {
    case Decoded::string:
        message = error_of(json::read<std::string>(*value));
        break;
    case Decoded::i64:
        message = error_of(json::read<std::int64_t>(*value));
        break;
    case Decoded::workspace:
        message = error_of(json::read<Workspace>(*value));
        break;
    case Decoded::app_config:
        message = error_of(json::read<AppConfig>(*value));
        break;
    }
    EXPECT_EQ(message, GetParam().message);
}

// How a number is spelled decides its type, not whether it is whole: 3.0 is refused as a floating
// point value, and 1e2 is refused and shown as 100.0. The two range rows lie one step outside i64.
// They still parse, since the tree accepts the digits, and the message repeats them in full.
INSTANTIATE_TEST_SUITE_P(Json, ValueMessages,
    ::testing::Values(ValueCase { "StringGivenNumber", Decoded::string, R"({"v":7})",
                          "invalid type: integer `7`, expected a string" },
        ValueCase { "StringGivenNull", Decoded::string, R"({"v":null})", "invalid type: null, expected a string" },
        ValueCase {
            "I64GivenFraction", Decoded::i64, R"({"v":2.5})", "invalid type: floating point `2.5`, expected i64" },
        ValueCase {
            "I64GivenWholeFraction", Decoded::i64, R"({"v":3.0})", "invalid type: floating point `3.0`, expected i64" },
        ValueCase {
            "I64GivenExponent", Decoded::i64, R"({"v":1e2})", "invalid type: floating point `100.0`, expected i64" },
        ValueCase { "I64GivenString", Decoded::i64, R"({"v":"3"})", "invalid type: string \"3\", expected i64" },
        ValueCase { "I64AboveRange", Decoded::i64, R"({"v":9223372036854775808})",
            "invalid value: integer `9223372036854775808`, expected i64" },
        ValueCase { "I64BelowRange", Decoded::i64, R"({"v":-9223372036854775809})",
            "invalid value: integer `-9223372036854775809`, expected i64" },
        ValueCase { "WorkspaceGivenList", Decoded::workspace, R"({"v":[]})",
            "invalid type: sequence, expected struct Workspace" },
        ValueCase {
            "WorkspaceMissingField", Decoded::workspace, R"({"v":{"id":"w","name":"n"}})", "missing field `color`" },
        ValueCase { "WorkspaceWrongField", Decoded::workspace, R"({"v":{"name":"n","id":7}})",
            "invalid type: integer `7`, expected a string" },
        ValueCase { "AppConfigGivenString", Decoded::app_config, R"({"v":"{}"})",
            "invalid type: string \"{}\", expected struct AppConfig" }),
    [](const auto& test) { return std::string(test.param.name); });

TEST(JsonValue, SignedIntegersCoverTheWholeRange)
{
    // The smallest value has a magnitude one above the largest, 9223372036854775808 against
    // 9223372036854775807, so a reader that parsed the digits as i64 and then negated them would
    // fail on the last entry. A minus sign before zero gives plain 0.
    for (auto [text, expected] : std::vector<std::pair<std::string, std::int64_t>> {
             { "3", 3 },
             { "-2", -2 },
             { "0", 0 },
             { "-0", 0 },
             { "9223372036854775807", std::numeric_limits<std::int64_t>::max() },
             { "-9223372036854775808", std::numeric_limits<std::int64_t>::min() },
         }) {
        auto value = json::parse(text);
        ASSERT_TRUE(value) << value.error();
        auto count = json::read<std::int64_t>(*value);
        // The input is added to the message because one test runs through all the entries.
        ASSERT_TRUE(count) << text << ": " << count.error();
        EXPECT_EQ(*count, expected) << text;
    }
}

TEST(JsonValue, ParseKeepsNumberTextAndMemberOrder)
{
    auto value = json::parse(R"( {"b": 1.0, "a": [true, null, "s"], "b": 2, "c": -0} )");
    ASSERT_TRUE(value) << value.error();
    // The kind is settled before as_object is called, and the count before the members are
    // indexed; a failure of either ends the test.
    ASSERT_EQ(value->kind(), json::Value::Kind::object);
    const auto& members = value->as_object();
    // Four members were written, but the two with key b count as one. Reading into a record
    // differs: there a repeated known key is an error.
    ASSERT_EQ(members.size(), 3u);
    // A repeated key keeps its first place and takes the later value.
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[0].value.number_text(), "2");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].value.number_text(), "-0");
    // The output follows member order, not alphabetical order, and number text is copied as it
    // was, so -0 keeps its sign.
    EXPECT_EQ(json::write_compact(*value), R"({"b":2,"a":[true,null,"s"],"c":-0})");

    auto fraction = json::parse("1.0");
    ASSERT_TRUE(fraction);
    // The text is kept as written and not shortened to 1, which is what lets a later read tell a
    // floating point value from an integer.
    EXPECT_EQ(fraction->number_text(), "1.0");
}

TEST(JsonValue, ParseReportsSyntaxErrorsWithPosition)
{
    EXPECT_EQ(error_of(json::parse("")), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(error_of(json::parse("{\"a\":1,}")), "trailing comma at line 1 column 8");
    EXPECT_EQ(error_of(json::parse("[1 2]")), "expected `,` or `]` at line 1 column 4");
    EXPECT_EQ(error_of(json::parse("{} {}")), "trailing characters at line 1 column 4");
    // The range of a number is checked during parsing, although the tree keeps its text: 1e999
    // does not fit a double and is refused at its last digit.
    EXPECT_EQ(error_of(json::parse("[1e999]")), "number out of range at line 1 column 6");
    EXPECT_EQ(error_of(json::parse("\"\\ud800\"")), "unexpected end of hex escape at line 1 column 8");

    // Deep nesting is refused before it can exhaust the stack.
    std::string deep(100000, '[');
    auto refused = json::parse(deep);
    ASSERT_FALSE(refused);
    // The reader gives up after 127 bytes, so the remaining brackets of the 100000 are never
    // reached. A nesting of 100, below that point, must still be accepted.
    EXPECT_EQ(refused.error(), "recursion limit exceeded at line 1 column 127");
    std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_TRUE(json::parse(fine));
}

TEST(Json, ScalarKindsOfOtherRecords)
{
    // The count is the smallest i64 and the stamp is 2^128 - 1, the largest 128-bit value. The
    // note key is left out on purpose.
    auto scalars = json::read<Scalars>(
        R"({"count":-9223372036854775808,"ratio":-1.5e3,"stamp":340282366920938463463374607431768211455})");
    ASSERT_TRUE(scalars) << scalars.error();
    EXPECT_EQ(scalars->count, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(scalars->ratio, -1500.0);
    EXPECT_EQ(scalars->stamp, ~json::uint128 { 0 });
    EXPECT_FALSE(scalars->note);
    // The output is not the input text: -1.5e3 comes out as -1500.0, and the absent note is
    // written as null.
    EXPECT_EQ(json::write_compact(*scalars),
        R"({"count":-9223372036854775808,"ratio":-1500.0,"stamp":340282366920938463463374607431768211455,"note":null})");

    // Floats take any number, integers included; tiny ones become zero, huge ones fail.
    auto whole = json::read<Scalars>(R"({"count":0,"ratio":320,"stamp":0})");
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->ratio, 320.0);
    // 1e-400 is smaller than the smallest positive double. It is taken as zero without an error,
    // unlike a number that is too large.
    auto tiny = json::read<Scalars>(R"({"count":0,"ratio":1e-400,"stamp":0})");
    ASSERT_TRUE(tiny) << tiny.error();
    EXPECT_EQ(tiny->ratio, 0.0);
    EXPECT_EQ(error_of(json::read<Scalars>(R"({"count":0,"ratio":"1","stamp":0})")),
        "invalid type: string \"1\", expected f64 at line 1 column 22");
    EXPECT_EQ(error_of(json::read<Scalars>(R"({"count":0,"ratio":-1e999,"stamp":0})")),
        "number out of range at line 1 column 25");
    // This stamp is 2^128, one past the limit. Its 39 digits start after 29 bytes, so the last one
    // is at column 68.
    EXPECT_EQ(error_of(json::read<Scalars>(R"({"count":0,"ratio":0,"stamp":340282366920938463463374607431768211456})")),
        "invalid value: integer `340282366920938463463374607431768211456`, expected u128 at line 1 column 68");
}

TEST(JsonWriter, FloatsReadBackAndKeepAFractionMark)
{
    struct Case {
        double value;
        const char* text;
    };
    // The values stand on both sides of the change in notation: 1e15 is written out in full and
    // 1e16 with an exponent, while 0.0001 stays plain and 1.5e-7 does not. Whole numbers keep a
    // .0, so they do not turn into integers when the text is parsed again.
    for (auto [value, text] : std::vector<Case> { { 1.0, "1.0" }, { 0.5, "0.5" }, { -0.0, "-0.0" }, { 320.0, "320.0" },
             { 1e15, "1000000000000000.0" }, { 1e16, "1e16" }, { 1.5e-7, "1.5e-7" }, { 0.0001, "0.0001" },
             { 123.456, "123.456" } }) {
        Scalars record;
        record.ratio = value;
        std::string written = json::write_compact(record);
        // The comma after the number marks its end, so 1.0 cannot match the start of a longer
        // number such as 1.05. It is there because ratio is not the last field of the record.
        EXPECT_NE(written.find(std::string("\"ratio\":") + text + ","), std::string::npos) << written;
        auto back = json::read<Scalars>(written);
        ASSERT_TRUE(back) << back.error();
        // Negative zero compares equal to zero, so its sign is checked only by the text comparison
        // above.
        EXPECT_EQ(back->ratio, value);
    }
    Scalars infinite;
    // JSON has no spelling for infinity, so the writer puts null in its place.
    infinite.ratio = std::numeric_limits<double>::infinity();
    EXPECT_NE(json::write_compact(infinite).find("\"ratio\":null"), std::string::npos);
}

TEST(JsonWriter, QuoteEscapesOnlyWhatJsonRequires)
{
    struct Case {
        std::string input;
        std::string output;
    };
    for (const auto& [input, output] : std::vector<Case> {
             { "plain", "\"plain\"" },
             { "a\"b\\c", R"("a\"b\\c")" },
             { "\b\t\n\f\r", R"("\b\t\n\f\r")" },
             { std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")" },
             { "\x0b\x1b", R"("\u000b\u001b")" },
             { "/\x7f", "\"/\x7f\"" },
             { "caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"" },
         }) {
        EXPECT_EQ(json::quote(input), output);
    }
}

TEST(JsonWriter, LayoutsOfRecordsAndLists)
{
    // Fields not set here are written with their member defaults, so this test also pins those:
    // most are zero, false or empty, but syncWorkspaceMetadataOnly starts as true.
    AppConfig config;
    config.version = 7;
    config.active_workspace_id = "w";
    // The name has a two-byte letter, which must come out as it is, and a tab, which must come out
    // as \t.
    config.workspaces = { { .id = "w", .name = "Caf\xC3\xA9\tBar", .color = "#fff" } };
    config.settings.cloud_sync.endpoint = "e";

    EXPECT_EQ(json::write_compact(config),
        "{\"version\":7,\"activeWorkspaceId\":\"w\",\"activeServiceId\":\"\",\"workspaces\":[{\"id\":\"w\","
        "\"name\":\"Caf\xC3\xA9\\tBar\",\"color\":\"#fff\"}],\"services\":[],\"settings\":{"
        "\"launchServicesOnStart\":"
        "false,\"backgroundMode\":false,\"resource\":{\"globalSuspendAfterSeconds\":0,\"warmServiceLimit\":0,"
        "\"destroyOnWorkspaceSwitch\":false},\"cloudSync\":{\"enabled\":false,\"endpoint\":\"e\","
        "\"syncWorkspaceMetadataOnly\":true},\"security\":{\"localSessionBoundary\":\"\",\"sensitiveDataPolicy\":"
        "\"\"}}}");

    // Each level is indented by two spaces, a colon is followed by one space, an empty list stays
    // on its line as [] and there is no line feed after the last brace.
    EXPECT_EQ(json::write_pretty(config),
        "{\n"
        "  \"version\": 7,\n"
        "  \"activeWorkspaceId\": \"w\",\n"
        "  \"activeServiceId\": \"\",\n"
        "  \"workspaces\": [\n"
        "    {\n"
        "      \"id\": \"w\",\n"
        "      \"name\": \"Caf\xC3\xA9\\tBar\",\n"
        "      \"color\": \"#fff\"\n"
        "    }\n"
        "  ],\n"
        "  \"services\": [],\n"
        "  \"settings\": {\n"
        "    \"launchServicesOnStart\": false,\n"
        "    \"backgroundMode\": false,\n"
        "    \"resource\": {\n"
        "      \"globalSuspendAfterSeconds\": 0,\n"
        "      \"warmServiceLimit\": 0,\n"
        "      \"destroyOnWorkspaceSwitch\": false\n"
        "    },\n"
        "    \"cloudSync\": {\n"
        "      \"enabled\": false,\n"
        "      \"endpoint\": \"e\",\n"
        "      \"syncWorkspaceMetadataOnly\": true\n"
        "    },\n"
        "    \"security\": {\n"
        "      \"localSessionBoundary\": \"\",\n"
        "      \"sensitiveDataPolicy\": \"\"\n"
        "    }\n"
        "  }\n"
        "}");

    // A list can be written at the top level without a record around it, and an empty one looks
    // the same in both layouts.
    std::vector<Workspace> none;
    EXPECT_EQ(json::write_pretty(none), "[]");
    EXPECT_EQ(json::write_compact(none), "[]");
}

TEST(JsonWriter, WrittenTextReadsBackEqual)
{
    AppConfig config;
    config.version = 65535;
    config.active_workspace_id = "quote\"back\\slash";
    // The explicit length 11 keeps the final zero byte: three letters, three control bytes, a
    // space, three letters and the zero. Without it the string would stop before that byte.
    config.active_service_id = std::string("ctl\x01\x1f\x7f nul\0", 11);
    config.workspaces = { { .id = "a", .name = "\xE2\x82\xAC \xF0\x9F\x98\x80", .color = "</script>" } };
    ServiceDefinition service;
    service.unread_count = 4294967295u;
    service.hibernation.suspend_after_seconds = std::numeric_limits<std::uint64_t>::max();
    // The same service is listed twice, since the reader must return list items as they stand and
    // not merge equal ones.
    config.services = { service, service };
    // Both layouts must give the same record back, so the whitespace of the pretty form carries no
    // meaning.
    for (const auto& text : { json::write_pretty(config), json::write_compact(config) }) {
        auto back = json::read<AppConfig>(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, config);
    }
}

// Thousands of deterministic damages to the default file: every one must give either a
// record or one message with a position, never a crash, a hang or an exception.
TEST(JsonRobustness, DamagedFilesGiveARecordOrOneMessage)
{
    const std::string original = fixture("default_config.json");
    // With an empty file the damage loop below would do nothing, and all rounds would test the
    // same empty text.
    ASSERT_FALSE(original.empty());
    // The fixed seed makes every run produce the same damages, so a failing round can be repeated.
    // Changing the seed, or the number or order of calls to next, changes all later rounds.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // In a generator of this form that wraps at 2^64 the low bits repeat after a short cycle,
        // and the callers take small remainders that depend on them. Shifting by 33 leaves the 31
        // high bits, which vary better.
        return static_cast<std::size_t>(state >> 33);
    };
    // Structural characters, parts of numbers, letters that begin literals or escapes, whitespace,
    // control bytes and bytes that break UTF-8: one of them in the wrong place is more likely to
    // reach an unusual path than a random letter.
    static constexpr char interesting[] = "{}[],:\"\\-0123456789.eE+ntfu \n\t\x01\x7f\x80\xC3\xED\xF4\xFF";

    int records = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string text = original;
        int damages = 1 + static_cast<int>(next() % 3);
        // Cutting at position 0 leaves the text empty, and a further damage would then take a
        // remainder by zero.
        for (int d = 0; d < damages && !text.empty(); ++d) {
            std::size_t at = next() % text.size();
            switch (next() % 4) {
            case 0:
                // Keeps the first `at` bytes, and `at` is below the size, so at least one byte is
                // lost.
                text.resize(at);
                break;
            case 1:
                // Flips a single bit: bit 5, for example, turns a into A, while bit 7 turns an
                // ASCII character into a byte that is not ASCII.
                text[at] = static_cast<char>(text[at] ^ static_cast<char>(1 << (next() % 8)));
                break;
            case 2:
                // The array ends with a zero byte that is not meant to be picked, hence the size
                // less one.
                text.insert(at, 1, interesting[next() % (sizeof interesting - 1)]);
                break;
            case 3:
                // Removes 1 to 8 bytes; std::string::erase stops at the end of the text if fewer
                // are left.
                text.erase(at, 1 + next() % 8);
                break;
            }
        }
        auto config = json::read<AppConfig>(text);
        if (config) {
            ++records;
            // A damaged file that still reads may hold odd strings or numbers, so the record is
            // also written and read again, which tests the writer on values nobody chose by hand.
            auto again = json::read<AppConfig>(json::write_pretty(*config));
            ASSERT_TRUE(again) << again.error();
            EXPECT_EQ(*again, *config);
        } else {
            const auto& message = config.error();
            EXPECT_NE(message.find(" at line "), std::string::npos) << message;
            // Messages quote the string they found, so this also checks that line feeds from the
            // input are escaped there and do not split the message.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
        // The tree has no declared fields to satisfy, so it can accept text that the record reader
        // refused. What it accepts must be written as JSON that parses again.
        auto value = json::parse(text);
        if (value) {
            EXPECT_TRUE(json::parse(json::write_compact(*value))) << text;
        }
    }
    // Some damages (a changed digit or letter inside a string) leave a readable file.
    EXPECT_GT(records, 0);
}

} // namespace
} // namespace corvane::json
