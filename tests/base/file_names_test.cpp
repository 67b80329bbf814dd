/*
 * Tests how a file name from outside becomes a file in a folder: safe_file_name reduces it to one
 * plain name, numbered_file_name adds a number, and place_without_overwrite moves a file to the
 * first free name. The first is driven by a table of inputs and expected results, the second by
 * direct calls. The third works on real files in a scratch directory and reads them back, so that
 * a replaced file shows by its contents.
 */
#include "base/file_names.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace corvane::base {
namespace {

// One row of the table. `name` becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct Suggested {
    const char* name;
    std::string given;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Suggested. It prints the row's name instead of raw control characters.
void PrintTo(const Suggested& suggested, std::ostream* out) { *out << suggested.name; }

class SafeFileName : public ::testing::TestWithParam<Suggested> { };

TEST_P(SafeFileName, KeepsOnePlainNameInsideTheFolder)
{
    EXPECT_EQ(safe_file_name(GetParam().given), GetParam().expected);
}

// Some literals are split after a hex escape because the escape takes in every hex digit that
// follows: "\x85b" would be one escape, not a byte and a "b". The length rows show a limit of 200
// bytes with the extension counted: 196 + 4 for ".pdf", and 2 + 198 for the name that starts with
// a two-byte character.
INSTANTIATE_TEST_SUITE_P(Names, SafeFileName,
    ::testing::Values(Suggested { "plain", "report.pdf", "report.pdf" },
        Suggested { "parent_folders", "../../etc/passwd", "passwd" }, Suggested { "absolute", "/etc/shadow", "shadow" },
        Suggested { "backslash_folders", "..\\..\\Windows\\win.ini", "win.ini" },
        Suggested { "hidden", ".hidden", "hidden" }, Suggested { "many_dots", "...bashrc", "bashrc" },
        Suggested { "dot_dot", "..", "download" }, Suggested { "folder_only", "../", "download" },
        Suggested { "empty", "", "download" }, Suggested { "blank", " . ", "download" },
        Suggested { "trailing_dot_and_space", "notes.txt. ", "notes.txt" },
        Suggested { "control_characters", "a\nb\tc\x1b[31m\x7f.txt", "abc[31m.txt" },
        Suggested { "c1_control",
            "a\xC2\x85"
            "b",
            "ab" },
        Suggested { "only_controls", "\n\r\x01", "download" },
        // A right-to-left override would make "invoice\u202Efdp.exe" read as "invoiceexe.pdf".
        Suggested { "bidi_override",
            "invoice\xE2\x80\xAE"
            "fdp.exe",
            "invoicefdp.exe" },
        Suggested { "bidi_isolates",
            "\xE2\x81\xA6"
            "a\xE2\x81\xA9"
            ".txt",
            "a.txt" },
        Suggested { "unicode_kept", "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.odt", "r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.odt" },
        Suggested { "ill_formed",
            "a\xFF"
            "b.txt",
            "a\xEF\xBF\xBD"
            "b.txt" },
        Suggested { "inner_spaces_kept", "My File (final).tar.gz", "My File (final).tar.gz" },
        // Shortened before the extension, and between two-byte characters, never inside one.
        Suggested { "too_long", std::string(300, 'a') + ".pdf", std::string(196, 'a') + ".pdf" },
        Suggested { "too_long_multibyte", "\xC3\xA9" + std::string(300, 'a'), "\xC3\xA9" + std::string(198, 'a') },
        Suggested { "too_long_odd_cut",
            std::string(1, 'a') +
                [] {
                    // The single "a" in front puts each two-byte character at an odd offset, so a
                    // cut at byte 196 would fall inside one.
                    std::string s;
                    for (int i = 0; i < 150; ++i)
                        s += "\xC3\xA9";
                    return s;
                }()
                + ".txt",
            [] {
                // 1 + 97 * 2 + 4 = 199 bytes; a 98th character would make 201.
                std::string s = "a";
                for (int i = 0; i < 97; ++i)
                    s += "\xC3\xA9";
                return s + ".txt";
            }() }),
    [](const ::testing::TestParamInfo<Suggested>& param) { return std::string(param.param.name); });

// The last dot alone starts the extension, hence "archive.tar (2).gz". A leading dot starts none,
// or ".profile" would become " (1).profile".
TEST(NumberedFileName, GoesBeforeTheExtension)
{
    EXPECT_EQ(numbered_file_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_file_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_file_name("notes", 3), "notes (3)");
    EXPECT_EQ(numbered_file_name(".profile", 1), ".profile (1)");
}

class PlaceWithoutOverwrite : public ::testing::Test {
protected:
    // The temporary stream closes at the end of its statement, so the text is written out before
    // the path is returned.
    std::filesystem::path write(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A file that cannot be opened reads as an empty string, which fails a comparison with the
    // non-empty texts used here.
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), {} };
    }
    testing::ScratchDir scratch;
};

TEST_F(PlaceWithoutOverwrite, TakesTheNameThenTheFirstFreeNumber)
{
    auto folder = scratch.path();
    // The plain name and number 1 are both taken, so the search has to go on to 2.
    write(folder / "report.pdf", "old");
    write(folder / "report (1).pdf", "older");
    auto part = write(folder / ".report.pdf.part", "new");

    auto placed = place_without_overwrite(part, folder, "report.pdf");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, folder / "report (2).pdf");
    EXPECT_EQ(read(*placed), "new");
    EXPECT_EQ(read(folder / "report.pdf"), "old");
    EXPECT_EQ(read(folder / "report (1).pdf"), "older");
    EXPECT_FALSE(std::filesystem::exists(part));

    // A free name in the same folder is used as it is, without a number.
    auto second = write(folder / ".second.part", "fresh");
    placed = place_without_overwrite(second, folder, "fresh.txt");
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, folder / "fresh.txt");
}

TEST_F(PlaceWithoutOverwrite, AFailureLeavesTheFileWhereItWas)
{
    auto part = write(scratch.path() / ".x.part", "data");
    // The folder "missing" is never created, so the move has to fail.
    auto placed = place_without_overwrite(part, scratch.path() / "missing", "x.txt");
    ASSERT_FALSE(placed);
    EXPECT_NE(placed.error().find("failed to move the file into"), std::string::npos) << placed.error();
    // The source must survive a failed move, since it may be the sole copy of the data.
    EXPECT_EQ(read(part), "data");
}

} // namespace
} // namespace corvane::base
