// The markup pre-scan and the rewrite into the accepted subset.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svg/markup.h"
#include "xml/ns_document.h"

namespace qp::svg {
namespace {

std::string markup_repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Every attribute gets its own name, since XML forbids repeating one in a tag. The leading space
// lets the result follow the tag name directly.
std::string attributes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"1\"";
  return out;
}

TEST(SvgPrescan, RefusesByShape) {
  struct Case {
    const char* name;
    std::string text;
    int code;
  };
  // The scan works on raw text and does not check that the document is well formed: a row of
  // 131072 roots passes, and so do 64 elements that are never closed. An '=' counts in plain text
  // as well as in tags. Code 1 stands for too many of something, 2 for a declaration, 3 for
  // nesting and 5 for markup that is cut off or malformed. The 100 closed pairs pass because only
  // one element is open at a time.
  const Case cases[] = {
      {"131072 '<' pass", markup_repeat("<a/>", 131072), 255},
      {"131073 '<' are too many", markup_repeat("<a/>", 131073), 1},
      {"131072 '=' pass", "<a>" + std::string(131072, '=') + "</a>", 255},
      {"131073 '=' are too many", "<a>" + std::string(131073, '=') + "</a>", 1},
      {"doctype", "<!DOCTYPE svg><svg/>", 2},
      {"other declaration", "<!ENTITY x 'y'><svg/>", 2},
      {"closed comment", "<!-- c --><svg/>", 255},
      {"CDATA", "<svg><![CDATA[<x>]]></svg>", 255},
      {"unclosed comment", "<svg/><!-- c", 5},
      {"unclosed CDATA", "<svg><![CDATA[x", 5},
      {"processing instruction", "<?xml version=\"1.0\"?><svg/>", 255},
      {"unclosed processing instruction", "<?xml <svg/>", 5},
      {"'<' at the end", "<svg/><", 5},
      {"'?' at the end", "<svg/><?", 5},
      {"64 attributes", "<svg" + attributes(64) + "/>", 255},
      {"65 attributes", "<svg" + attributes(65) + "/>", 1},
      {"64 open elements", markup_repeat("<g>", 64), 255},
      {"65 open elements", markup_repeat("<g>", 65), 3},
      {"closing tags pop", markup_repeat("<g></g>", 100), 255},
      {"space between '/' and '>'", "<svg / >", 5},
      {"unquoted value", "<svg a=1/>", 5},
      {"attribute without value", "<svg a/>", 5},
      {"unterminated tag", "<svg a=\"1\"", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(svg_prescan_markup(c.text), c.code) << c.name;
}

TEST(SvgPrescan, CountsNamespaceDeclarations) {
  // 65 distinct declarations in one document, one per element.
  std::string doc = "<svg>";
  // Each element closes at once, so no more than one declaration is in scope at a time. The
  // refusal comes from the set kept for the whole document.
  for (int i = 0; i < 65; ++i) doc += "<g xmlns:p" + std::to_string(i) + "=\"urn:x\"/>";
  doc += "</svg>";
  EXPECT_EQ(svg_prescan_markup(doc), 1);
  // The same declaration repeated is one entry of the set.
  std::string same = "<svg>" + markup_repeat("<g xmlns:p=\"urn:x\"/>", 100) + "</svg>";
  EXPECT_EQ(svg_prescan_markup(same), 255);
  // Declarations in scope add up along the open elements.
  std::string nested;
  // 33 open elements with two declarations each put 66 in scope, while the depth stays well below
  // the limit of 64 open elements.
  for (int i = 0; i < 33; ++i) nested += "<g xmlns:p" + std::to_string(i) + "=\"u\" xmlns:q" + std::to_string(i) + "=\"u\">";
  EXPECT_EQ(svg_prescan_markup(nested), 1);
}

// The rewrite of a document, or "#<code>" for a refusal.
std::string rewrite(const std::string& text) {
  // A parse failure returns a text that no expected output equals. Refusals start with '#', which
  // a rewritten document cannot, since it begins with '<'.
  auto doc = xml::xml_parse_namespaced(text);
  if (!doc) return "parse error";
  auto r = svg_rewrite_markup(*doc, text.size());
  if (auto* refusal = std::get_if<SvgRefusal>(&r)) return "#" + std::to_string(static_cast<int>(*refusal));
  return std::get<std::string>(r);
}

// The input declares xlink, but the expected outputs do not: the rewriter writes every kept
// reference as a plain href.
constexpr const char* kOpen = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">";

std::string in_svg(const std::string& body) { return std::string(kOpen) + body + "</svg>"; }

TEST(SvgRewrite, UseAndRectByteForByte) {
  // The use stands before the element it names, so a reference has to be resolved against the
  // whole document and not only against what was read so far.
  EXPECT_EQ(rewrite(in_svg("<use xlink:href=\"#a\"/><rect id=\"a\" width=\"10\" height=\"10\"/>")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><use href=\"#a\"/><rect id=\"a\" width=\"10\" height=\"10\"/></svg>");
}

TEST(SvgRewrite, ElementsAndAttributes) {
  struct Case {
    const char* name;
    std::string body;
    std::string out;  // the output between the root tags, or "#<code>"
  };
  // Content is kept, dropped or refused. Dropped text is still searched, so a foreignObject inside
  // it refuses, while metadata is skipped unseen. A reference to a missing id passes, but one to
  // an element that was dropped or is of the wrong kind gives 7. Ids with a space or a quote are
  // dropped, not escaped, whereas a line feed in a class is escaped. Property names are
  // case-sensitive, so "FILL" is unknown and its empty style disappears.
  const Case cases[] = {
      {"text, title and image vanish", "<title>t</title><text>x</text><image href=\"a.png\"/><rect width=\"1\"/>",
       "<rect width=\"1\"/>"},
      {"foreign subtree vanishes", "<x:a xmlns:x=\"urn:x\"><rect/></x:a>", ""},
      {"foreignObject inside text refuses", "<text><foreignObject/></text>", "#7"},
      {"foreignObject inside metadata is ignored", "<metadata><foreignObject/></metadata>", ""},
      {"unknown element refuses", "<filter/>", "#7"},
      {"rect inside a gradient is dropped", "<linearGradient><rect/><stop offset=\"1\"/></linearGradient>",
       "<linearGradient><stop offset=\"1\"/></linearGradient>"},
      {"stop inside a g is kept", "<g><stop/></g>", "<g><stop/></g>"},
      {"g holding only text", "<g>text</g>", "<g/>"},
      {"use of a dropped text refuses", "<use href=\"#t\"/><text id=\"t\"/>", "#7"},
      {"use of a missing id passes", "<use href=\"#nothing\"/>", "<use href=\"#nothing\"/>"},
      {"xml:space and xlink:title vanish", "<g xml:space=\"preserve\" xlink:title=\"t\"/>", "<g/>"},
      {"xml:base refuses", "<g xml:base=\"http://x/\"/>", "#7"},
      {"xlink:role refuses", "<g xlink:role=\"r\"/>", "#7"},
      {"svg-namespaced attribute refuses", "<g xmlns:s=\"http://www.w3.org/2000/svg\" s:fill=\"red\"/>", "#7"},
      {"unsafe id is dropped", "<g id=\"a b\"/><g id='a\"b'/>", "<g/><g/>"},
      {"class of 1024 bytes", "<g class=\"" + std::string(1024, 'c') + "\"/>",
       "<g class=\"" + std::string(1024, 'c') + "\"/>"},
      {"class of 1025 bytes", "<g class=\"" + std::string(1025, 'c') + "\"/>", "#10"},
      {"gradient x1 in em", "<linearGradient x1=\"1em\"/>", "#10"},
      {"gradient x1 in percent", "<linearGradient x1=\"10%\"/>", "<linearGradient x1=\"10%\"/>"},
      {"line feed escaped", "<g class=\"a&#10;b\"/>", "<g class=\"a&#10;b\"/>"},
      {"unknown attribute dropped", "<rect onclick=\"x()\" width=\"2\"/>", "<rect width=\"2\"/>"},
      {"d only on paths", "<rect d=\"M0 0\"/><path d=\"M 0 0 L 1 1\"/>", "<rect/><path d=\"M0 0L1 1\"/>"},
      {"style rewritten", "<rect style=\"fill:red;stroke:blue\"/>", "<rect style=\"fill:#ff0000;stroke:#0000ff\"/>"},
      {"style with nothing known dropped", "<rect style=\"FILL:red\"/>", "<rect/>"},
      {"external href on a gradient", "<radialGradient xlink:href=\"http://x/#g\"/>", "#4"},
      {"plain href before XLink", "<use href=\"#a\" xlink:href=\"#b\"/>", "<use href=\"#a\"/>"},
      {"gradient href to a rect refuses", "<rect id=\"r\"/><linearGradient href=\"#r\"/>", "#7"},
  };
  for (const Case& c : cases) {
    std::string got = rewrite(in_svg(c.body));
    // A row starting with '#' is compared with the whole result. For the others the output root is
    // put around the expected body, without the xlink declaration.
    std::string want = c.out.starts_with("#") ? c.out
                                              : "<svg xmlns=\"http://www.w3.org/2000/svg\">" + c.out + "</svg>";
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(SvgRewrite, RootChecksAndStyleSheet) {
  EXPECT_EQ(rewrite("<svg xmlns=\"urn:other\"/>"), "#0");
  // A root without a namespace is accepted and gains the SVG one. Unlike an empty g, the empty
  // root is written with a separate end tag.
  EXPECT_EQ(rewrite("<svg/>"), "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
  // Spaces around selectors and declarations go, and colour names become hex values, as in style
  // attributes.
  EXPECT_EQ(rewrite(in_svg("<style>rect.a, #b { fill: blue }</style><rect class=\"a\"/>")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>rect.a,#b{fill:#0000ff}</style><rect class=\"a\"/></svg>");
  EXPECT_EQ(rewrite(in_svg("<style>* { opacity: .5 }</style>")),
            "<svg xmlns=\"http://www.w3.org/2000/svg\"><style>*{opacity:0.5}</style></svg>");
  // Combinators are not part of the accepted subset, so the whole document is refused and not just
  // this rule.
  EXPECT_EQ(rewrite(in_svg("<style>a > b { fill: red }</style>")), "#8");
}

TEST(SvgRewrite, OutputLimit) {
  // Style declarations that grow on rewriting push the output past its limit.
  std::string body;
  const std::string rect = "<rect width=\"1\" height=\"1\" fill=\"red\" x=\"1\" y=\"1\"/>";
  // 100000 elements of 51 bytes make an input of 5100000 bytes. The helper calls the rewriter
  // without the pre-scan, which would already refuse the 500000 '=' signs with the same code.
  for (int i = 0; i < 100000; ++i) body += rect;
  EXPECT_EQ(rewrite(in_svg(body)), "#1");
}

}  // namespace
}  // namespace qp::svg

namespace qp::svg {
namespace {

// Every rewritten document is well-formed XML for an outside reader (xmllint, libxml2-utils).
TEST(SvgRewrite, OutputParsesWithXmllint) {
  // The shell reports through the exit status whether the tool exists. Without it the test is
  // skipped, not failed, so that machines lacking the tool can still run the suite.
  if (std::system("command -v xmllint > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  std::vector<std::string> inputs;
  // Takes every entry of the directory, whatever its extension. A document added there must
  // therefore be one that the rewriter accepts, or the assertion below stops the test.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QP_TEST_DATA_DIR) / "svg")) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // These inputs hold what needs escaping on output: an ampersand, a less-than sign and both
  // quotes here, then tab, line feed and carriage return as character references.
  inputs.push_back(in_svg("<style>rect.a{fill:red}#b{stroke:url(#g) none}</style><rect class=\"a&amp;&lt;&quot;'\" id=\"b\"/>"));
  inputs.push_back(in_svg("<g class=\"&#9;&#10;&#13;x\" style=\"fill : red ; opacity:.5 !important\"><path d=\"M0 0\"/></g>"));
  inputs.push_back(in_svg("<linearGradient id=\"g\"><stop offset=\"50%\" stop-color=\"rgb(1,2,3)\"/></linearGradient>"));
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  int index = 0;
  for (const std::string& input : inputs) {
    std::string out = rewrite(input);
    // Only refusals are caught here. An input that does not parse yields "parse error", which
    // fails later because xmllint does not take it for XML.
    ASSERT_FALSE(out.starts_with("#")) << input;
    // The process id keeps test runs in parallel from overwriting each other's files, and the
    // index separates the inputs of one run.
    const std::filesystem::path file = dir / ("qp_svg_rewrite_" + std::to_string(::getpid()) + "_" + std::to_string(index++) + ".svg");
    {
      // The inner block closes the stream, so everything is on disk before xmllint opens the file.
      std::ofstream f(file, std::ios::binary);
      f << out;
    }
    // The quotes protect a temporary path that contains spaces. Only the exit status matters, so
    // both the document and the messages are suppressed.
    const std::string command = "xmllint --noout '" + file.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << out;
    // Reached after a failed check too, since EXPECT_EQ does not leave the loop, so no file is
    // left behind.
    std::filesystem::remove(file);
  }
}

}  // namespace
}  // namespace qp::svg
