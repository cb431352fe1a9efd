/*
 * Compares the Markdown escaping functions with literal expected strings, mostly through tables of
 * input and output pairs. The rules depend on where the text will stand: a leading # stays plain
 * as inline text but gains a backslash at a line start. For links, the scheme check and the
 * encoding of the target are tested separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/markdown/markdown_escape.h"

namespace qp::exporting {
namespace {

struct Case {
  std::string in;
  std::string out;
};

// An ampersand followed directly by a letter, # or digit is escaped here, while one before a space
// or at the end stays. A final ! is escaped because a link written right after it would otherwise
// become an image.
TEST(MarkdownEscape, InlineText) {
  const std::vector<Case> cases = {
      {"snake_case *x*", "snake\\_case \\*x\\*"},
      {"<b>[a](b)</b>", "\\<b\\>\\[a\\](b)\\</b\\>"},
      {"`code` ~~s~~ a|b \\", "\\`code\\` \\~\\~s\\~\\~ a\\|b \\\\"},
      {"R & D", "R & D"},
      {"&amp; &#x6A; &1", "\\&amp; \\&#x6A; \\&1"},
      {"end &", "end &"},
      {"a\nb\rc\u2028d\u2029e", "a b c d e"},
      {"Wow!", "Wow\\!"},
      {"Hi! there", "Hi! there"},
      {"# not a heading", "# not a heading"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_escape_text(c.in), c.out) << c.in;
}

TEST(MarkdownEscape, Html) {
  EXPECT_EQ(markdown_escape_html("<script>&\"'\n"), "&lt;script&gt;&amp;\"' ");
}

// A Markdown list number has at most nine digits, so 123456789) is escaped and the ten digits of
// 1234567890. stay plain. The delimiter must be followed by whitespace or the line's end, which
// leaves 1.5 alone.
TEST(MarkdownEscape, LineStarts) {
  const std::vector<Case> cases = {
      {"1. item", "1\\. item"},
      {"123456789) x", "123456789\\) x"},
      {"1.", "1\\."},
      {"1\tx", "1\tx"},
      {"1.\tx", "1\\.\tx"},
      {"1234567890. x", "1234567890. x"},
      {"1.5 litres", "1.5 litres"},
      {"- item", "\\- item"},
      {"+ item", "\\+ item"},
      {"= setext", "\\= setext"},
      {"## h", "\\## h"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_escape_line_start(c.in), c.out) << c.in;
  // Two spaces and a tab worth four give six no-break spaces, and the hyphen after them still
  // counts as a line start.
  EXPECT_EQ(markdown_protect_line_start("  \t- x"), "\u00a0\u00a0\u00a0\u00a0\u00a0\u00a0\\- x");
}

TEST(MarkdownEscape, NotesLines) {
  EXPECT_EQ(markdown_notes_line(" \t"), ">");
  EXPECT_EQ(markdown_notes_line("a"), "> a");
  EXPECT_EQ(markdown_notes_line("  > quoted\r"), "> \u00a0\u00a0\\> quoted ");
  EXPECT_EQ(markdown_notes_line("1. step"), "> 1\\. step");
}

TEST(MarkdownEscape, CommentsNeverHoldTwoHyphens) {
  const std::vector<Case> cases = {
      {"a--b", "a- -b"},
      {"---", "- - -"},
      {"----", "- - - -"},
      {"x-->y", "x- -&gt;y"},
      {"<p:contentPart>", "&lt;p:contentPart&gt;"},
      {"a\nb & c", "a b & c"},
  };
  for (const Case& c : cases) {
    const std::string safe = markdown_comment_safe(c.in);
    EXPECT_EQ(safe, c.out) << c.in;
    EXPECT_EQ(safe.find("--"), std::string::npos) << c.in;
  }
}

// Markdown removes closing hashes only when whitespace precedes them or the heading holds nothing
// else, so C# is unchanged while C # is escaped.
TEST(MarkdownEscape, ClosingHashesOfHeadings) {
  const std::vector<Case> cases = {
      {"Slide 1: Learn C #", "Slide 1: Learn C \\#"},
      {"Tips ##  ", "Tips \\##  "},
      {"#", "\\#"},
      {"C#", "C#"},
      {"Tips \\##", "Tips \\##"},
      {"No hashes", "No hashes"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_guard_closing_hashes(c.in), c.out) << c.in;
}

TEST(MarkdownEscape, LinkSchemeTest) {
  struct SchemeCase {
    std::string href;
    bool allowed;
  };
  const std::vector<SchemeCase> cases = {
      {"https://example.com/", true},
      {"HTTP://EXAMPLE.COM", true},
      {"mailto:a@b.c", true},
      {"ftp://example.com", false},
      {"javascript:alert(1)", false},
      {"JaVaScRiPt:alert(1)", false},
      {"&#x6A;avascript:alert(1)", false},
      {"ht&#9;tp://example.com", true},
      {"ht&Tab;tps://x", true},
      {"%2568ttp://x", true},                // a percent escape of a percent escape: two passes
      {"java%0Ascript:x", false},
      {"http&colon;//x", true},
      {"&lpar;http://x", false},
      {"no-scheme", false},
      {"%+6http://x", true},                 // "+6" reads as 6: a control character, removed
      {"&#1114112;http://x", false},         // beyond Unicode: U+FFFD
      {"&#;http://x", false},
  };
  for (const SchemeCase& c : cases) EXPECT_EQ(markdown_link_scheme_allowed(c.href), c.allowed) << c.href;

  // Each pass peels one layer; a target that still changes in its eighth pass fails.
  auto layered = [](int layers) {
    std::string t = "h";
    for (int i = 0; i < layers; ++i) {
      std::string next;
      for (char ch : t) next += ch == '%' ? "%25" : std::string(1, ch);
      // The first round finds no percent sign and turns h into %68; each later round turns % into
      // %25, so two layers give %2568.
      t = next == t ? "%68" : next;
    }
    return t + "ttp://x";
  };
  EXPECT_TRUE(markdown_link_scheme_allowed(layered(7)));
  EXPECT_FALSE(markdown_link_scheme_allowed(layered(8)));
}

// The flag selects the form for an HTML attribute: with true, quotes and angle brackets become
// character references, while with false angle brackets are percent-encoded. An ampersand becomes
// &amp; and a space %20 in both forms.
TEST(MarkdownEscape, LinkTargetEncoding) {
  EXPECT_EQ(markdown_encode_link_target("https://x/a b)", false), "https://x/a%20b%29");
  EXPECT_EQ(markdown_encode_link_target("https://x/?a=1&b=(<|>)\\", false),
            "https://x/?a=1&amp;b=%28%3C%7C%3E%29%5C");
  EXPECT_EQ(markdown_encode_link_target("https://x/\u00a0\x7f", false), "https://x/%C2%A0%7F");
  EXPECT_EQ(markdown_encode_link_target("https://x/?q=\"a\"&b='<>' c", true),
            "https://x/?q=&quot;a&quot;&amp;b=&#39;&lt;&gt;&#39;%20c");
}

}  // namespace
}  // namespace qp::exporting
