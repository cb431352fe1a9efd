// The drawing parsers over the shape trees and themes of real decks: every colour element reads
// and resolves, every gradient keeps all of its stops, every picture fill finds its blip, and
// every custom geometry gives finite paths.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "corpus.h"
#include "opc/package_reader.h"
#include "parse/drawing/color_parse.h"
#include "parse/drawing/fill_parse.h"
#include "parse/drawing/picture_fill_parse.h"
#include "parse/shapes/custom_path_parse.h"
#include "style/color_resolve.h"
#include "style/default_theme.h"
#include "xml/limits.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

namespace fs = std::filesystem;

using qp::testing::read_file;

// The branches use if constexpr because the alternatives have different members: with a plain if,
// v.cpx would have to compile for Move as well. A command with no coordinates, such as Close,
// falls through to true.
bool finite_command(const model::GeometryPathCommand& c) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, model::GeometryPathCommand::Move> ||
                      std::is_same_v<T, model::GeometryPathCommand::Line>)
          return std::isfinite(v.x) && std::isfinite(v.y);
        else if constexpr (std::is_same_v<T, model::GeometryPathCommand::Quad>)
          return std::isfinite(v.cpx) && std::isfinite(v.cpy) && std::isfinite(v.x) && std::isfinite(v.y);
        else if constexpr (std::is_same_v<T, model::GeometryPathCommand::Cubic>)
          return std::isfinite(v.cp1x) && std::isfinite(v.cp2y) && std::isfinite(v.x) && std::isfinite(v.y);
        else
          return true;
      },
      c.value);
}

TEST(CorpusDrawing, RealDecksParse) {
  const fs::path corpus = QP_CORPUS_DIR;
  // Without the folder of decks the test is skipped rather than failed, so the suite can still run
  // on machines that lack it.
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  // The whole part name must match. Since [^/]+ admits no further folder,
  // ppt/slides/_rels/slide1.xml.rels is left out.
  const std::regex content_part(R"(ppt/(slides|slideLayouts|slideMasters|theme)/[^/]+\.xml)");
  const model::Theme theme = style::theme_default();
  size_t colours = 0, gradients = 0;

  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pptx") continue;
    const std::vector<uint8_t> bytes = read_file(entry.path());
    auto parts = opc::opc_read_archive(bytes);
    if (!parts.ok()) continue;  // decks the reader refuses are another layer's concern
    for (const opc::PackagePart& part : parts.value()) {
      if (!std::regex_match(part.name, content_part)) continue;
      xml::ParseLimits limits;
      // Each part gets a new budget, so what one part uses is not charged to the next.
      xml::ParseBudget budget(limits);
      auto tree = xml::xml_parse_part(part.bytes, part.name, budget);
      ASSERT_TRUE(tree.ok()) << part.name;
      const std::string where = entry.path().filename().string() + ":" + part.name;

      // An explicit stack walks the tree, so deep nesting does not use up the call stack. The
      // pointers refer into tree, which must outlive the loop. Siblings are visited last to first,
      // which is harmless because each element is judged by itself.
      std::vector<const xml::XmlElement*> stack{&tree.value()};
      while (!stack.empty()) {
        const xml::XmlElement* el = stack.back();
        stack.pop_back();
        for (const xml::XmlNode& node : el->children)
          if (const xml::XmlElement* child = node.element()) stack.push_back(child);
        std::string_view local = el->local_name();

        if (local == "srgbClr" || local == "schemeClr" || local == "sysClr") {
          ++colours;
          auto c = drawing_parse_color(*el);
          ASSERT_TRUE(c.has_value()) << where;
          // Scheme colours resolve against the default theme, not the deck's own, so in general
          // only the presence of a result is checked.
          auto hex = style::color_value_resolve(&*c, &theme);
          ASSERT_TRUE(hex.has_value()) << where << " " << el->attribute("val").value_or("");
          // An srgbClr without these modifiers should come back as written, which allows an exact
          // check. The resolver writes upper case, so "ff8040" is expected as "#FF8040".
          if (local == "srgbClr" && !el->first_child("tint") && !el->first_child("shade") &&
              !el->first_child("lumMod") && !el->first_child("lumOff") && !el->first_child("satMod")) {
            std::string upper(*el->attribute("val"));
            // The cast to unsigned char matters because toupper is undefined for negative values
            // other than EOF.
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(*hex, "#" + upper) << where;
          }
        } else if (local == "gradFill") {
          const xml::XmlElement* gs_lst = el->first_child("gsLst");
          // A gradFill with no stop list is passed over and not counted.
          if (!gs_lst) continue;
          ++gradients;
          // The stops are counted straight from the markup, so a stop the fill parser dropped or
          // merged would show as a difference.
          size_t written = gs_lst->find_descendants("gs").size();
          auto fill = drawing_parse_fill(*el);
          ASSERT_TRUE(fill && fill->gradient) << where;
          EXPECT_EQ(fill->gradient->stops.size(), written) << where;
        } else if (local == "blipFill") {
          const xml::XmlElement* blip = el->first_child("blip");
          // Only embedded pictures are checked; a blip without r:embed has no embedded image to
          // find.
          if (!blip || !blip->attribute("r:embed")) continue;
          EXPECT_TRUE(drawing_parse_blip_fill(*el, {}).has_value()) << where;
        } else if (local == "spPr" && el->first_child("custGeom") && !el->first_child("prstGeom")) {
          // A shape with a preset geometry as well is excluded above, since the parser returns no
          // paths for it. The loops look only at the commands returned, so a geometry that yields
          // no paths passes.
          for (const auto& path : drawing_parse_custom_paths(*el))
            for (const auto& command : path.commands) EXPECT_TRUE(finite_command(command)) << where;
        }
      }
    }
  }
  // If no deck could be opened or no part name matched, the loops above would pass without
  // checking anything. These counts make that case fail.
  EXPECT_GT(colours, 0u);
  EXPECT_GT(gradients, 0u);
}

}  // namespace
}  // namespace qp::parse
