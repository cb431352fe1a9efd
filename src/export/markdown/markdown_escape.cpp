/*
 * Rebuilds strings so that characters with a meaning in Markdown, HTML text, HTML comments or link
 * destinations are escaped, replaced or encoded. Most of the escapers walk the text through
 * for_each_char, which hands over each code point with its byte span, so ordinary characters are
 * copied as their original bytes. Escaping for the start of a line is a second step on text
 * already escaped inline; markdown_notes_line shows the order. Links take two independent paths:
 * the scheme test repeatedly decodes a private copy and judges the result, while the encoder works
 * on the target as given and does not check the scheme. Nothing is kept between calls.
 */
#include "export/markdown/markdown_escape.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/hex.h"
#include "base/utf.h"
#include "xml/unicode.h"

namespace qp::exporting {

namespace {

// The escapers turn each of these into one space, so a CR LF pair becomes two spaces.
bool is_line_end(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Control characters of the link rules: U+0000 to U+0020 and U+007F to U+009F.
bool is_link_control(char32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_char(std::string& out, char32_t c) { append_utf8(out, c); }

// Calls f(code point, byte offset, byte length) for each character.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  // The loop has no step of its own: the decoder moves i past the character, and i - start is then
  // its byte length.
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = static_cast<char32_t>(utf8_next_lossy(s, i));
    f(c, start, i - start);
  }
}

// The named references the scheme test knows; where one name begins another (lt, lpar), the
// longest that matches wins.
struct NamedRef {
  // Spelled without the "&" and ";", and matched with case: "AMP" and "amp" are separate entries.
  std::string_view name;
  char32_t c;
};
// The array size must equal the number of entries. A spare slot would have an empty name, which
// every text starts with, so a bare "&" would turn into U+0000.
constexpr std::array<NamedRef, 28> kNamedRefs{{
    {"AMP", U'&'},     {"GT", U'>'},       {"LT", U'<'},      {"NewLine", U'\n'}, {"QUOT", U'"'},
    {"Tab", U'\t'},    {"amp", U'&'},      {"apos", U'\''},   {"bsol", U'\\'},    {"colon", U':'},
    {"comma", U','},   {"commat", U'@'},   {"equals", U'='},  {"excl", U'!'},     {"gt", U'>'},
    {"lowbar", U'_'},  {"lpar", U'('},     {"lt", U'<'},      {"nbsp", 0xA0},     {"num", U'#'},
    {"percnt", U'%'},  {"period", U'.'},   {"plus", U'+'},    {"quest", U'?'},    {"quot", U'"'},
    {"rpar", U')'},    {"semi", U';'},     {"sol", U'/'},
}};

// Surrogates (U+D800 to U+DFFF) and values above U+10FFFF have no valid UTF-8 form.
bool is_scalar(uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// Replaces numeric and named character references; a ";" after one is consumed.
std::string replace_char_refs(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out.push_back(s[i++]);
      continue;
    }
    // j runs ahead to the end of the reference while i stays on the "&", so a failed match can
    // copy the "&" alone and go on with the character after it.
    size_t j = i + 1;
    bool replaced = false;
    if (j < s.size() && s[j] == '#') {
      const bool hex = j + 1 < s.size() && (s[j + 1] == 'x' || s[j + 1] == 'X');
      size_t k = j + (hex ? 2 : 1);
      const size_t digits_start = k;
      uint64_t value = 0;
      bool too_big = false;
      while (k < s.size() && (hex ? hex_digit_value(s[k]) >= 0 : is_ascii_digit(s[k]))) {
        const uint64_t d = static_cast<uint64_t>(hex ? hex_digit_value(s[k]) : s[k] - '0');
        // Past 32 bits the value is frozen but the digits are still consumed. The number therefore
        // cannot wrap round to a valid character, and a digit run of any length counts as one
        // reference.
        if (!too_big) {
          value = value * (hex ? 16 : 10) + d;
          if (value > 0xFFFFFFFFull) too_big = true;
        }
        ++k;
      }
      if (k > digits_start) {
        // "&#58;" and "&#x3A" both give ":", while "&#xD800;" gives U+FFFD. With no digits, as in
        // "&#x;", nothing is replaced and the "&" stays.
        append_char(out, !too_big && is_scalar(value) ? static_cast<char32_t>(value) : char32_t{0xFFFD});
        j = k;
        replaced = true;
      }
    } else {
      const NamedRef* best = nullptr;
      const std::string_view rest = s.substr(j);
      for (const NamedRef& r : kNamedRefs) {
        // "&commat;" starts with both "comma" and "commat"; taking the shorter would give ",t;"
        // instead of "@". No ";" is required, so "&colonx" gives ":x".
        if (rest.starts_with(r.name) && (!best || r.name.size() > best->name.size())) best = &r;
      }
      if (best) {
        append_char(out, best->c);
        j += best->name.size();
        replaced = true;
      }
    }
    if (!replaced) {
      out.push_back('&');
      ++i;
      continue;
    }
    if (j < s.size() && s[j] == ';') ++j;
    // Output is not scanned again: "&amp;colon;" becomes "&colon;" here, and only another call
    // turns that into ":".
    i = j;
  }
  return out;
}

// Two characters read as an unsigned hexadecimal byte; a leading "+" is a sign.
int percent_byte(char a, char b) {
  // "%+A" thus decodes to byte 10. A second character that is no hex digit gives a negative
  // result, which the caller takes as no escape.
  if (a == '+') return hex_digit_value(b);
  const int hi = hex_digit_value(a), lo = hex_digit_value(b);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

std::string replace_percent_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Both digits must be present, so a "%4" at the end of the text is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int b = percent_byte(s[i + 1], s[i + 2]);
      if (b >= 0) {
        // Bytes are appended raw so that "%C3%A9" joins into one character. A lone "%C3" leaves
        // invalid UTF-8, which is why the caller passes the result through utf8_lossy.
        out.push_back(static_cast<char>(b));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace

bool markdown_is_white_space(char32_t c) { return xml::is_unicode_whitespace(static_cast<uint32_t>(c)); }

namespace {

// How a CommonMark reader classes a character beside an emphasis delimiter. Outside ASCII only
// white space and the letters of the large alphabets are classed; any other character (a
// symbol, which readers of different versions class differently, or punctuation) is Unsure.
enum class DelimiterSide : uint8_t { Space, Punctuation, Alphanumeric, Unsure };

DelimiterSide delimiter_side(std::optional<char32_t> c) {
  if (!c) return DelimiterSide::Space;  // the start or end of a line
  const char32_t ch = *c;
  if (ch < 0x80) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v') return DelimiterSide::Space;
    if ((ch >= '!' && ch <= '/') || (ch >= ':' && ch <= '@') || (ch >= '[' && ch <= '`') || (ch >= '{' && ch <= '~'))
      return DelimiterSide::Punctuation;
    // What remains of ASCII is letters, digits and the other control characters.
    return DelimiterSide::Alphanumeric;
  }
  if (markdown_is_white_space(ch)) return DelimiterSide::Space;
  // Latin, Greek, Cyrillic, kana, CJK ideographs and Hangul syllables: letters in every version.
  static constexpr std::pair<char32_t, char32_t> kLetters[] = {
      {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x24F},    {0x388, 0x3F5},   {0x3F7, 0x481},
      {0x48A, 0x52F},   {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}};
  // The ranges skip symbols that sit among the letters, such as U+00D7 and U+00F7, so those end up
  // Unsure.
  for (const auto& [low, high] : kLetters) {
    if (ch >= low && ch <= high) return DelimiterSide::Alphanumeric;
  }
  return DelimiterSide::Unsure;
}

// A delimiter run with `outside` on one side and `inside` (the emphasised text's end) on the
// other is flanking towards the inside: the inside is no space, and either no punctuation or
// the outside a space or punctuation.
bool flanks_inward(DelimiterSide outside, DelimiterSide inside) {
  // Unsure takes the stricter reading on either side: inside it is treated like punctuation, and
  // outside it does not count as punctuation. A true result therefore holds whichever class a
  // reader gives the character.
  switch (inside) {
    case DelimiterSide::Space: return false;
    case DelimiterSide::Alphanumeric: return true;
    case DelimiterSide::Punctuation:
    case DelimiterSide::Unsure: return outside == DelimiterSide::Space || outside == DelimiterSide::Punctuation;
  }
  return false;
}

}  // namespace

bool markdown_star_emphasis_holds(std::optional<char32_t> before, char32_t first, char32_t last,
                                  std::optional<char32_t> after) {
  if (before == U'*' || after == U'*') return false;
  // The two ends mirror each other: the opening delimiter has `before` outside and `first` inside,
  // the closing one `after` outside and `last` inside. "(x)" straight after "a" fails, because "("
  // is punctuation and "a" is neither space nor punctuation; after a space that side passes.
  return flanks_inward(delimiter_side(before), delimiter_side(first)) &&
         flanks_inward(delimiter_side(after), delimiter_side(last));
}

char32_t markdown_first_char(std::string_view text) {
  size_t i = 0;
  return static_cast<char32_t>(utf8_next_lossy(text, i));
}

char32_t markdown_last_char(std::string_view text) {
  size_t start = text.size();
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  // The loop stops just after the lead byte, so one more step lands on it: for C3 A9, start goes
  // from 2 to 1 and then to 0.
  if (start > 0) --start;
  size_t i = start;
  return static_cast<char32_t>(utf8_next_lossy(text, i));
}

bool markdown_has_non_white_space(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (!markdown_is_white_space(static_cast<char32_t>(utf8_next_lossy(text, i)))) return true;
  }
  return false;
}

// Both trims return views into the caller's buffer, which must outlive them. Text that is all
// white space gives an empty view.
std::string_view markdown_trim_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t next = i;
    if (!markdown_is_white_space(static_cast<char32_t>(utf8_next_lossy(text, next)))) break;
    // Only a character found to be white space is passed; the decoder advanced the copy, not i.
    i = next;
  }
  return text.substr(i);
}

std::string_view markdown_trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Steps back from the last byte to the lead byte, so a multi-byte space such as U+00A0 (C2 A0)
    // is cut off whole.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t i = start;
    if (!markdown_is_white_space(static_cast<char32_t>(utf8_next_lossy(text, i)))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string markdown_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  for_each_char(text, [&](char32_t c, size_t at, size_t len) {
    switch (c) {
      case U'*': case U'<': case U'>': case U'[': case U'\\': case U']':
      case U'_': case U'`': case U'|': case U'~':
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
        return;
      case U'&': {
        // "AT&T" becomes "AT\&T", while the "&" in "a & b" cannot begin a reference and stays
        // bare.
        const size_t next = at + 1;
        if (next < text.size() && (is_ascii_digit(text[next]) || is_ascii_letter(text[next]) || text[next] == '#'))
          out.push_back('\\');
        out.push_back('&');
        return;
      }
      default:
        break;
    }
    if (is_line_end(c)) {
      out.push_back(' ');
      return;
    }
    out.append(text.substr(at, len));
  });
  // Inside the text a "!" needs no backslash, because a "[" after it is itself escaped. The last
  // one could meet a "[" that the caller appends and read as an image.
  if (!out.empty() && out.back() == '!') out.insert(out.size() - 1, 1, '\\');
  return out;
}

// Quotes pass through unchanged, so the result suits element content; attribute values are escaped
// in markdown_encode_link_target.
std::string markdown_escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for_each_char(text, [&](char32_t c, size_t at, size_t len) {
    if (c == U'&') out += "&amp;";
    else if (c == U'<') out += "&lt;";
    else if (c == U'>') out += "&gt;";
    else if (is_line_end(c)) out.push_back(' ');
    else out.append(text.substr(at, len));
  });
  return out;
}

std::string markdown_escape_line_start(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && is_ascii_digit(text[digits])) ++digits;
  // CommonMark list numbers have at most nine digits and need a space, a tab or the line's end
  // after the mark. "12. x" becomes "12\. x", while "3.5" stays as it is.
  if (digits >= 1 && digits <= 9 && digits < text.size() && (text[digits] == '.' || text[digits] == ')')) {
    const size_t after = digits + 1;
    if (after == text.size() || text[after] == ' ' || text[after] == '\t') {
      std::string out(text.substr(0, digits));
      out.push_back('\\');
      out.append(text.substr(digits));
      return out;
    }
  }
  // These are escaped whatever follows, so "-5" becomes "\-5". Other line-start marks such as "*",
  // ">" and "`" are left to markdown_escape_text.
  if (!text.empty() && (text[0] == '-' || text[0] == '=' || text[0] == '#' || text[0] == '+')) {
    std::string out = "\\";
    out.append(text);
    return out;
  }
  return std::string(text);
}

std::string markdown_protect_line_start(std::string_view text) {
  std::string out;
  size_t i = 0;
  for (; i < text.size() && (text[i] == ' ' || text[i] == '\t'); ++i) {
    // A tab counts as four spaces whatever its column. Plain leading spaces would be dropped or,
    // from four on, could start a code block.
    const int n = text[i] == ' ' ? 1 : 4;
    for (int k = 0; k < n; ++k) out += "\xC2\xA0";
  }
  out += markdown_escape_line_start(text.substr(i));
  return out;
}

std::string markdown_notes_line(std::string_view line) {
  // A bare ">" keeps the blockquote going, where an empty line would end it.
  if (!markdown_has_non_white_space(line)) return ">";
  // The inline escape must run first; the other way round it would double the backslash added for
  // the line start.
  return "> " + markdown_protect_line_start(markdown_escape_text(line));
}

std::string markdown_comment_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for_each_char(text, [&](char32_t c, size_t at, size_t len) {
    // The test looks at the output, not the input, so "---" becomes "- - -". Only the text's own
    // hyphens are parted; one at either end is left as it is.
    if (c == U'-' && !out.empty() && out.back() == '-') out.push_back(' ');
    if (c == U'<') out += "&lt;";
    else if (c == U'>') out += "&gt;";
    else if (is_line_end(c)) out.push_back(' ');
    else out.append(text.substr(at, len));
  });
  return out;
}

// "C #" becomes "C \#", while "C#" is unchanged because its run follows a letter. Spaces and tabs
// after the run are skipped, since a closing run may have them.
std::string markdown_guard_closing_hashes(std::string heading) {
  size_t end = heading.size();
  while (end > 0 && (heading[end - 1] == ' ' || heading[end - 1] == '\t')) --end;
  size_t start = end;
  while (start > 0 && heading[start - 1] == '#') --start;
  if (start == end) return heading;
  // The run closes the heading when it stands alone or after a space or tab; a backslash in
  // front of it (an odd number of them) already makes it text.
  if (start == 0 || heading[start - 1] == ' ' || heading[start - 1] == '\t') heading.insert(start, 1, '\\');
  return heading;
}

std::optional<std::string> markdown_decode_link_target(std::string_view href) {
  std::string current(href);
  for (int pass = 0; pass < 8; ++pass) {
    std::string next = utf8_lossy(replace_percent_escapes(replace_char_refs(current)));
    if (next == current) return current;
    current = std::move(next);
  }
  return std::nullopt;
}

bool markdown_link_scheme_allowed(std::string_view href) {
  const std::optional<std::string> decoded = markdown_decode_link_target(href);
  // A target that has not settled after eight passes is refused.
  if (!decoded) return false;
  std::string cleaned;
  for_each_char(*decoded, [&](char32_t c, size_t at, size_t len) {
    // Dropped rather than kept, so a scheme split by a tab or line end is compared in its joined
    // form.
    if (markdown_is_white_space(c) || is_link_control(c)) return;
    if (c >= U'A' && c <= U'Z') {
      cleaned.push_back(static_cast<char>(c - U'A' + U'a'));
      return;
    }
    cleaned.append(decoded->substr(at, len));
  });
  const size_t colon = cleaned.find(':');
  // Relative targets and bare "#" fragments have no scheme and are refused too.
  if (colon == std::string::npos) return false;
  const std::string_view scheme = std::string_view(cleaned).substr(0, colon);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string markdown_encode_link_target(std::string_view href, bool html) {
  std::string out;
  out.reserve(href.size() + 8);
  for_each_char(href, [&](char32_t c, size_t at, size_t len) {
    if (is_link_control(c) || markdown_is_white_space(c)) {
      // Every byte of the character gets its own escape: U+00A0 becomes "%C2%A0".
      for (size_t k = 0; k < len; ++k) {
        // Room for "%", two digits and the terminating zero.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(href[at + k]));
        out += buf;
      }
      return;
    }
    // "%" is not encoded in either mode, so escapes already in the target are not doubled. For
    // HTML these characters wait for the attribute pass below, which keeps "&" from being escaped
    // twice.
    if (!html) {
      switch (c) {
        case U'&': out += "&amp;"; return;
        case U'(': out += "%28"; return;
        case U')': out += "%29"; return;
        case U'<': out += "%3C"; return;
        case U'>': out += "%3E"; return;
        case U'\\': out += "%5C"; return;
        case U'|': out += "%7C"; return;
        default: break;
      }
    }
    out.append(href.substr(at, len));
  });
  if (!html) return out;
  std::string attr;
  attr.reserve(out.size() + 8);
  // Going byte by byte is enough here: the characters sought are ASCII, and no byte of a
  // multi-byte UTF-8 character has an ASCII value.
  for (char ch : out) {
    switch (ch) {
      case '"': attr += "&quot;"; break;
      case '&': attr += "&amp;"; break;
      case '\'': attr += "&#39;"; break;
      case '<': attr += "&lt;"; break;
      case '>': attr += "&gt;"; break;
      default: attr.push_back(ch);
    }
  }
  return attr;
}

}  // namespace qp::exporting
