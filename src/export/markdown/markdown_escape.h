// The escapers of the Markdown rendering: text from a deck must never read as Markdown or
// HTML syntax, whatever it holds. Each function is pure and works on valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp::exporting {

// Unicode White_Space.
bool markdown_is_white_space(char32_t c);
// True when the text holds a character that is not Unicode White_Space.
bool markdown_has_non_white_space(std::string_view text);
// The text without its leading or trailing Unicode White_Space.
std::string_view markdown_trim_start(std::string_view text);
std::string_view markdown_trim_end(std::string_view text);

// Inline text: a backslash before * < > [ \ ] _ ` | ~, before "&" that could start an entity,
// line ends as spaces, and a backslash before a final "!".
std::string markdown_escape_text(std::string_view text);

// Whether "*" delimiters put directly around a text whose first and last characters are
// `first` and `last` open and close emphasis where `before` and `after` stand outside them (none:
// the line's start or end). False also wherever a reader's Unicode tables could disagree, and
// where an outside "*" would join the delimiters into a longer run.
bool markdown_star_emphasis_holds(std::optional<char32_t> before, char32_t first, char32_t last,
                                  std::optional<char32_t> after);

// The first and last characters of a non-empty text.
char32_t markdown_first_char(std::string_view text);
char32_t markdown_last_char(std::string_view text);

// Text inside HTML: & < > as references, line ends as spaces.
std::string markdown_escape_html(std::string_view text);

// Text that will start a line: list numbers, "-", "=", "#" and "+" lose their meaning.
std::string markdown_escape_line_start(std::string_view text);

// As markdown_escape_line_start, with leading spaces and tabs kept as no-break spaces.
std::string markdown_protect_line_start(std::string_view text);

// One line of speaker notes as a blockquote line.
std::string markdown_notes_line(std::string_view line);

// Text for the inside of an HTML comment: no two hyphens side by side, no < or >, no line end.
std::string markdown_comment_safe(std::string_view text);

// A heading's text whose end CommonMark would read as a closing run of "#"s keeps them: a
// backslash goes before the first "#" of that run.
std::string markdown_guard_closing_hashes(std::string heading);

// The target decoded as the scheme test sees it: character references and percent escapes
// replaced, pass after pass, until a pass changes nothing; none when the eighth pass still does.
std::optional<std::string> markdown_decode_link_target(std::string_view href);

// True when the decoded target, without white space and control characters and with ASCII
// letters lowered, starts with "http:", "https:" or "mailto:".
bool markdown_link_scheme_allowed(std::string_view href);

// The target as written in a link: white space and control characters percent-encoded, and in
// Markdown the characters that would end or break the destination; in HTML then escaped for a
// double-quoted attribute.
std::string markdown_encode_link_target(std::string_view href, bool html);

}  // namespace qp::exporting
