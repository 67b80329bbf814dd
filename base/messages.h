#pragma once

// The texts the program shows the user, in the user's language: one gettext catalogue (domain
// "corvane", sources in po/) that the locale chooses, with English as the source. LANGUAGE (a
// colon list of languages, tried in order) comes first unless the locale is "C" or "POSIX";
// then LC_ALL, LC_MESSAGES and LANG, the first one set. A language without a catalogue falls
// through to the next one of LANGUAGE, and in the end to English.
//
// Mark a text with tr() (or tr_plural(), tr_format()) where it is written: po/update collects
// the marked texts into po/corvane.pot.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr const char* message_domain = "corvane";

// Binds the catalogue domain to the folder of compiled catalogues: the build tree's when the
// program runs from the build, the installed one otherwise. The locale itself is the process's
// (the toolkit's start-up sets it from the environment). Safe to call again.
void init_messages();

// Binds the domain to `folder` (a tree of <language>/LC_MESSAGES/corvane.mo), for tests.
void init_messages(const std::string& folder);

// The language of the catalogue in use: its header's language ("de"), or "en" when the texts
// are the English source.
std::string message_language();

// The text in the user's language; the source itself when there is no translation.
const char* tr(const char* source);

// The form of a counted text for `count` by the catalogue's plural rule.
const char* tr_plural(const char* singular, const char* plural, std::uint64_t count);

// A value for a named place ("{name}") of a text.
struct MessageValue {
    std::string_view name;
    std::string_view value;
};

// The text in the user's language with each "{name}" place filled with its value; translations
// may move the places. A translation that names a place the source lacks falls back to the
// source, so a faulty catalogue never loses a value.
std::string tr_format(const char* source, std::initializer_list<MessageValue> values);

// tr_format() of the form of a counted text for `count`.
std::string tr_plural_format(
    const char* singular, const char* plural, std::uint64_t count, std::initializer_list<MessageValue> values);

} // namespace corvane
