// The audit of rewritten documents: the element walk and the document budgets.
#include <gtest/gtest.h>

#include <string>

#include "svg/audit.h"
#include "xml/ns_document.h"

namespace qp::svg {
namespace {

// Returns -1 when the markup does not parse, a value no row expects, so a typo in a case cannot
// pass for a refusal. EXPECT_TRUE does not leave the function, so the early return is what keeps
// an empty result from being dereferenced. The message is cut to 200 bytes because some cases are
// tens of kilobytes long.
int audit(const std::string& markup) {
  auto doc = xml::xml_parse_namespaced(markup);
  EXPECT_TRUE(doc) << markup.substr(0, 200);
  if (!doc) return -1;
  return audit_svg_document(*doc);
}

// Binds the xlink prefix on the root, so that bodies can use xlink: attributes without declaring
// it. The root is an element of its own and counts in the limits below: 32767 children make 32768
// records.
std::string svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">" + body + "</svg>";
}

// Reserves the full length first, so the appends never reallocate; the largest call here builds
// 32768 x 4 = 131072 bytes. A count of 0 gives an empty string.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SvgAudit, ElementWalk) {
  struct Case {
    const char* name;
    std::string markup;
    int code;
  };
  // Code 255 means accepted, the other values are refusals. Neighbouring rows differ in one
  // detail: "none" passes and " none" does not, so the keyword is compared without trimming. "M0
  // 0" is 4 bytes, hence 65532 spaces for 65536 bytes. The q of the style rows is bytes squared
  // over 4: 20066 x 20066 / 4 = 100661089. Two styles of 14190 bytes give 2 x 50339025 =
  // 100678050, more than that, though each is shorter than the single style of 17000 bytes that
  // passes.
  const Case cases[] = {
      {"plain", svg("<rect width=\"1\" height=\"1\"/>"), 255},
      {"root without namespace", "<svg><rect/></svg>", 255},
      {"foreign root", "<svg xmlns=\"urn:x\"/>", 0},
      {"foreign element skipped", svg("<o:x xmlns:o=\"urn:o\"><o:y id=\"f\"/></o:x>"), 255},
      {"use of a skipped element", svg("<o:x xmlns:o=\"urn:o\"><rect id=\"f\"/></o:x><use href=\"#f\"/>"), 7},
      {"fill reference into metadata", svg("<metadata><linearGradient id=\"m\"/></metadata><rect fill=\"url(#m)\"/>"), 7},
      {"metadata content is not examined", svg("<metadata><foreignObject/><filter/></metadata>"), 255},
      {"foreignObject", svg("<foreignObject/>"), 7},
      {"filter element", svg("<filter/>"), 7},
      {"filter none", svg("<g filter=\"none\"/>"), 255},
      {"filter none with space", svg("<g filter=\" none\"/>"), 8},
      {"filter reference", svg("<g filter=\"url(#f)\"/>"), 8},
      {"clip-path inherit", svg("<g clip-path=\"inherit\"/>"), 8},
      {"clip-path none", svg("<g clip-path=\"none\"/>"), 255},
      {"svg-namespaced attribute", svg("<g xmlns:s=\"http://www.w3.org/2000/svg\" s:x=\"1\"/>"), 7},
      {"xlink title and xml space", svg("<g xlink:title=\"t\" xml:space=\"default\"/>"), 255},
      {"xlink role", svg("<g xlink:role=\"r\"/>"), 7},
      {"xml base", svg("<g xml:base=\"b\"/>"), 7},
      {"other namespace attribute", svg("<g xmlns:o=\"urn:o\" o:x=\"1\"/>"), 255},
      {"external use", svg("<use href=\"http://example.com/a.svg#x\"/>"), 4},
      {"plain href is followed", svg("<use href=\"#a\" xlink:href=\"http://x/\"/>"), 255},
      {"external fill", svg("<rect fill=\"url(http://x/#g)\"/>"), 4},
      {"external style reference", svg("<rect style=\"fill:url(x.svg#g)\"/>"), 4},
      {"style with filter", svg("<rect style=\"filter:none\"/>"), 8},
      {"stroke-width in em", svg("<rect stroke-width=\"1em\"/>"), 10},
      {"stroke-width in percent", svg("<rect stroke-width=\"5%\"/>"), 10},
      {"stroke-width not a length", svg("<rect stroke-width=\"wide\" stroke=\"red\"/>"), 255},
      {"path data of 65536 bytes", svg("<path d=\"M0 0" + std::string(65532, ' ') + "\"/>"), 255},
      {"path data of 65537 bytes", svg("<path d=\"M0 0" + std::string(65533, ' ') + "\"/>"), 10},
      // 20066 bytes pass the style total (q = 100661089) but not the selector-cost total, which
      // adds the bytes times (attributes + 32) to q.
      {"style of 20066 bytes", svg("<g style=\"" + std::string(20066, ' ') + "\"/>"), 10},
      {"style of 17000 bytes", svg("<g style=\"" + std::string(17000, ' ') + "\"/>"), 255},
      {"two styles over the document total",
       svg("<g style=\"" + std::string(14190, ' ') + "\"/><g style=\"" + std::string(14190, ' ') + "\"/>"), 10},
      {"style of 20067 bytes", svg("<g style=\"" + std::string(20067, ' ') + "\"/>"), 10},
      {"style of 20066 bytes with stroke-", svg("<g style=\"stroke-" + std::string(20059, ' ') + "\"/>"), 10},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the name says which row failed.
  for (const Case& c : cases) EXPECT_EQ(audit(c.markup), c.code) << c.name;
}

TEST(SvgAudit, RecordLimit) {
  EXPECT_EQ(audit(svg(repeat("<g/>", 32767))), 255);  // with the root: 32768 records
  // One child more makes 32769 records with the root, the first count that is refused.
  EXPECT_EQ(audit(svg(repeat("<g/>", 32768))), 10);
}

// Gives n gradients joined by n - 1 href links, each pointing to the one written just before it.
// Only g0 has a stop, so a search for stops from the last gradient has to follow the whole chain:
// for n = 4, g3 to g2 to g1 to g0.
std::string chain(int n) {
  std::string out = "<linearGradient id=\"g0\"><stop/></linearGradient>";
  for (int i = 1; i < n; ++i) {
    out += "<linearGradient id=\"g" + std::to_string(i) + "\" href=\"#g" + std::to_string(i - 1) + "\"/>";
  }
  return out;
}

// Counts only the g elements; the root added by svg() is one level more. Depth 63 therefore tests
// 64 levels and depth 64 tests 65.
std::string nested(int depth) {
  return repeat("<g>", depth) + repeat("</g>", depth);
}

TEST(SvgAudit, DocumentBudgets) {
  struct Case {
    const char* name;
    std::string markup;
    int code;
  };
  // A painted stroke on one element and a rotation or skew on another refuse together, so the rule
  // holds for the document and not per element. The two far-stroke rows differ only in a control
  // point: the curve itself reaches just 4/9 of 32768, about 14564, yet moving that point flips
  // the result. Code 9 marks reference cycles, whether through href, through a use of an ancestor,
  // or through a clip path whose content is clipped by the same path.
  const Case cases[] = {
      {"256 stops", svg("<linearGradient>" + repeat("<stop/>", 256) + "</linearGradient>"), 255},
      {"257 stops", svg("<linearGradient>" + repeat("<stop/>", 257) + "</linearGradient>"), 10},
      {"stroke and rotation apart", svg("<rect stroke=\"red\"/><g transform=\"rotate(5)\"/>"), 10},
      {"stroke and a plain translation", svg("<rect stroke=\"red\"/><g transform=\"translate(5)\"/>"), 255},
      {"stroke none with spaces", svg("<rect stroke=\" none \"/><g transform=\"rotate(5)\"/>"), 255},
      {"stroke inherit", svg("<rect stroke=\"inherit\"/><g transform=\"skewX(5)\"/>"), 10},
      {"style mentioning transform", svg("<rect stroke=\"red\"/><g style=\"transform:none\"/>"), 10},
      {"style sheet with rotation", svg("<style>g{transform:rotate(1deg)}</style><rect stroke=\"red\"/>"), 10},
      {"stroke far out", svg("<path stroke=\"red\" stroke-width=\"2\" d=\"M0 0 C0 0 32768 0 0 0\"/>"), 10},
      {"stroke near", svg("<path stroke=\"red\" stroke-width=\"2\" d=\"M0 0 C0 0 32766 0 0 0\"/>"), 255},
      {"gradient chain of 4", svg(chain(4)), 255},
      {"gradient chain of 5", svg(chain(5)), 10},
      {"gradient cycle",
       svg("<linearGradient id=\"a\" href=\"#b\"/><radialGradient id=\"b\" href=\"#a\"/>"), 9},
      {"use of its own ancestor", svg("<g id=\"g\"><use href=\"#g\"/></g>"), 9},
      {"use of a sibling", svg("<g id=\"g\"><rect/></g><use href=\"#g\"/>"), 255},
      {"clip path using itself",
       svg("<clipPath id=\"c\"><use href=\"#r\"/></clipPath><rect id=\"r\" clip-path=\"url(#c)\"/>"), 9},
      {"fill reference to a rect is ignored", svg("<rect id=\"r\"/><rect fill=\"url(#r)\"/>"), 255},
      {"nesting 64", svg(nested(63)), 255},
      {"nesting 65", svg(nested(64)), 3},
  };
  for (const Case& c : cases) EXPECT_EQ(audit(c.markup), c.code) << c.name;
}

// The document has only 53 elements and nests four deep, far below the record and nesting limits,
// so the refusal has to come from counting instances as the use elements are expanded.
TEST(SvgAudit, ExponentialUseChains) {
  // Each level uses the one below twice: 2^16 instances of the first rectangle.
  std::string body = "<defs><g id=\"l0\"><rect width=\"1\" height=\"1\"/></g>";
  // Level i refers to level i - 1 twice, so the instances double each time: l1 stands for 2
  // rectangles, l2 for 4, l16 for 65536.
  for (int i = 1; i <= 16; ++i) {
    std::string prev = "#l" + std::to_string(i - 1);
    body += "<g id=\"l" + std::to_string(i) + "\"><use href=\"" + prev + "\"/><use href=\"" + prev + "\"/></g>";
  }
  // Content of defs is not drawn where it stands; this single use is what sets off the whole
  // expansion.
  body += "</defs><use href=\"#l16\"/>";
  EXPECT_EQ(audit(svg(body)), 10);
}

}  // namespace
}  // namespace qp::svg

namespace qp::svg {
namespace {

TEST(SvgAudit, ReferenceStepBudget) {
  // Fill references to rectangles are passed over, but every candidate element takes a step:
  // 400 holders of the id times the referencing elements.
  auto doc = [](int referencing) {
    // All 400 rectangles share one id, so each url(#r) has 400 candidates. With 328 references the
    // document still has only 729 elements, which keeps the record limit out of the result.
    return svg(repeat("<rect id=\"r\"/>", 400) + repeat("<rect fill=\"url(#r)\"/>", referencing));
  };
  EXPECT_EQ(audit(doc(327)), 255);  // 130800 steps
  EXPECT_EQ(audit(doc(328)), 10);   // 131200 steps
}

TEST(SvgAudit, GradientHrefTakesOverStops) {
  // 2049 shapes painted with 256 stops each pass the stop budget (12 x 2049 x 256 > 6291456)
  // only when their gradient has no stops of its own and none to take over.
  const std::string stops = "<linearGradient id=\"a\">" + repeat("<stop/>", 256) + "</linearGradient>";
  const std::string shapes = repeat("<rect fill=\"url(#b)\"/>", 2049);
  // Gradient b has no stops, so every shape is charged with the 256 it takes over from a.
  EXPECT_EQ(audit(svg(stops + "<linearGradient id=\"b\" href=\"#a\"/>" + shapes)), 10);
  // Without the href, b stays empty and the same 2049 shapes cost no stops, although a is still in
  // the document.
  EXPECT_EQ(audit(svg(stops + "<linearGradient id=\"b\"/>" + shapes)), 255);
}

}  // namespace
}  // namespace qp::svg
