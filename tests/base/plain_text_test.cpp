#include "base/plain_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace corvane::base {
namespace {

struct Plain {
    const char* name;
    std::string given;
    std::size_t limit;
    std::string expected;
};

void PrintTo(const Plain& plain, std::ostream* out) { *out << plain.name; }

class PlainText : public ::testing::TestWithParam<Plain> { };

TEST_P(PlainText, KeepsWhatReadsAsWrittenAndCapsIt)
{
    EXPECT_EQ(plain_text(GetParam().given, GetParam().limit), GetParam().expected);
}

// U+202E RIGHT-TO-LEFT OVERRIDE, U+202A LEFT-TO-RIGHT EMBEDDING, U+2066 LEFT-TO-RIGHT ISOLATE,
// U+2069 POP DIRECTIONAL ISOLATE, U+200F RIGHT-TO-LEFT MARK.
INSTANTIATE_TEST_SUITE_P(Texts, PlainText,
    ::testing::Values(Plain { "plain", "Ada: lunch at noon?", 100, "Ada: lunch at noon?" },
        Plain { "markup_is_only_text_here", "<b>x</b> & <a href='y'>", 100, "<b>x</b> & <a href='y'>" },
        Plain { "line_breaks_and_tabs_become_blanks", "one\ntwo\r\nthree\tfour", 100, "one two  three four" },
        Plain { "other_controls_go",
            "a\x1b[31mb\x07\x7f"
            "c\xC2\x85"
            "d",
            100, "a[31mbcd" },
        Plain { "overrides_and_embeddings_go",
            "Pay \xE2\x80\xAE"
            "0001$\xE2\x80\xAC now \xE2\x80\xAA"
            "x",
            100, "Pay 0001$ now x" },
        Plain { "isolates_go",
            "\xE2\x81\xA6"
            "a\xE2\x81\xA7"
            "b\xE2\x81\xA8"
            "c\xE2\x81\xA9",
            100, "abc" },
        // A mark changes no order beyond itself, and right-to-left writing stays as it is.
        Plain { "marks_and_right_to_left_text_stay",
            "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F"
            "!",
            100,
            "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x80\x8F"
            "!" },
        Plain { "ill_formed",
            "a\xFF"
            "b\xED\xA0\x80",
            100,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
        // The cap counts what is kept, and never cuts a character.
        Plain { "capped_after_dropping", std::string(50, '\x01') + "abcdef", 3, "abc" },
        Plain { "capped_between_characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9" },
        Plain { "empty", "", 10, "" }),
    [](const ::testing::TestParamInfo<Plain>& param) { return std::string(param.param.name); });

TEST(MarkupEscaped, WritesTheFiveSpecialCharactersAsEntities)
{
    EXPECT_EQ(markup_escaped(R"(<a href="file:///etc/passwd">x</a> & <img src='y'>)"),
        "&lt;a href=&quot;file:///etc/passwd&quot;&gt;x&lt;/a&gt; &amp; &lt;img src=&#39;y&#39;&gt;");
    EXPECT_EQ(markup_escaped("plain \xC3\xA9 text; &amp;"), "plain \xC3\xA9 text; &amp;amp;");
}

} // namespace
} // namespace corvane::base
