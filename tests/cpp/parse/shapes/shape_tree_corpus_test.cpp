// Every slide, layout and master of the real decks in the shared corpus goes through the content
// parsers under the default limits without an error. Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "opc/package_reader.h"
#include "parse/text/paragraph_properties_parse.h"
#include "parse/shapes/shape_sources.h"
#include "parse/shapes/shape_tree_parse.h"
#include "xml/reader.h"

namespace qp::parse {
namespace {

namespace fs = std::filesystem;

// "ppt/slides/../media/a.png" style resolution of a relationship target against its source part.
std::string resolve(const std::string& source, const std::string& target) {
  std::vector<std::string> segments;
  // A target with a leading slash starts at the package root, so its base is empty. Otherwise the
  // base is the source's folder: for "ppt/slides/slide1.xml" the last slash is at 10 and the base
  // becomes "ppt/slides/". A source without a slash also gives an empty base, because npos + 1
  // wraps to 0.
  std::string base = target.starts_with("/") ? "" : source.substr(0, source.rfind('/') + 1);
  std::string path = base + (target.starts_with("/") ? target.substr(1) : target);
  size_t start = 0;
  // The last segment sets end to path.size(), so start moves one past it and the loop ends even
  // when the path is empty.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string seg = path.substr(start, end - start);
    if (seg == "..") {
      // A ".." above the root is dropped instead of failing. The path "ppt/slides/../media/a.png"
      // pushes ppt and slides, pops slides, and ends as "ppt/media/a.png".
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

// The relationships of "ppt/slides/slide1.xml" are looked up as
// "ppt/slides/_rels/slide1.xml.rels". A missing or unreadable part gives an empty list, so the
// caller still parses the content, only without links.
std::vector<model::Relationship> relationships_of(const std::string& part,
                                                  const std::map<std::string, std::string>& parts,
                                                  xml::ParseBudget& budget) {
  std::vector<model::Relationship> rels;
  size_t slash = part.rfind('/');
  std::string rels_name = part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
  auto it = parts.find(rels_name);
  if (it == parts.end()) return rels;
  auto root = xml::xml_parse_part(it->second, rels_name, budget);
  if (!root.ok()) return rels;
  for (const xml::XmlNode& node : root->children) {
    const xml::XmlElement* e = node.element();
    if (!e || e->local_name() != "Relationship") continue;
    model::Relationship r;
    r.id = std::string(e->attribute("Id").value_or(""));
    r.relationshipType = std::string(e->attribute("Type").value_or(""));
    r.target = std::string(e->attribute("Target").value_or(""));
    // A missing TargetMode compares unequal and counts as internal. External targets name no part
    // of the package, so their resolvedTarget stays unset.
    if (e->attribute("TargetMode") == std::optional<std::string_view>("External")) {
      r.targetMode = model::TargetMode::External;
    } else {
      r.resolvedTarget = resolve(part, r.target);
    }
    rels.push_back(std::move(r));
  }
  return rels;
}

// The second slash search keeps out anything in a subfolder, such as "ppt/slides/_rels/", so only
// parts lying directly in the three folders count.
bool is_content_part(const std::string& name) {
  for (const char* dir : {"ppt/slides/", "ppt/slideLayouts/", "ppt/slideMasters/"}) {
    if (name.starts_with(dir) && name.find('/', std::string(dir).size()) == std::string::npos &&
        name.ends_with(".xml"))
      return true;
  }
  return false;
}

TEST(ShapeTreeCorpus, EveryContentPartParses) {
  const fs::path corpus = QP_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  size_t decks = 0, content_parts = 0, nodes = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".pptx") continue;
    // Binary mode keeps the archive bytes free of newline translation.
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto archive = opc::opc_read_archive(bytes);
    if (!archive.ok()) continue;  // the package reader's own tests judge broken archives
    ++decks;
    std::map<std::string, std::string> parts;
    // Parts are keyed by name so that relationships_of can find a part's relationships wherever
    // they lie in the archive.
    for (const auto& p : archive.value()) parts[p.name] = std::string(p.bytes.begin(), p.bytes.end());

    xml::ParseLimits limits;
    // Each deck gets a fresh budget that its parts share, so what one deck uses up cannot make the
    // next one fail.
    xml::ParseBudget budget(limits);
    for (const auto& [name, data] : parts) {
      if (!is_content_part(name)) continue;
      SCOPED_TRACE(entry.path().filename().string() + " " + name);
      auto root = xml::xml_parse_part(data, name, budget);
      // A fatal assertion leaves the whole test, so the first bad part ends the run; the trace
      // above says which deck and part it was.
      ASSERT_TRUE(root.ok()) << root.error().message();
      auto rels = relationships_of(name, parts, budget);
      auto content = parse_common_slide_data(root.value(), rels, name, budget);
      ASSERT_TRUE(content.ok()) << content.error().message();
      ++content_parts;
      nodes += content->shapes.size();
      if (name.starts_with("ppt/slides/")) {
        // Source records line up with the model's top level.
        auto records = drawing_collect_slide_sources(root.value(), rels);
        // Equal sizes must be settled first, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(records.shapes.size(), content->shapes.size());
        for (size_t i = 0; i < records.shapes.size(); ++i)
          EXPECT_EQ(records.shapes[i].id, content->shapes[i].common().id) << i;
      }
      if (name.starts_with("ppt/slideMasters/")) {
        const xml::XmlElement& styles = root->child("txStyles");
        for (const char* kind : {"titleStyle", "bodyStyle", "otherStyle"}) {
          auto levels = drawing_parse_list_style(styles.child(kind));
          EXPECT_TRUE(levels.empty() || levels.size() == 9u) << kind;
        }
      }
    }
  }
  // With no deck read, the counts below would be zero and fail, so the test skips. Once a deck was
  // read, they keep the test from passing without having parsed a part or a shape.
  if (decks == 0) GTEST_SKIP() << "no readable deck in the corpus";
  EXPECT_GT(content_parts, 0u);
  EXPECT_GT(nodes, 0u);
}

}  // namespace
}  // namespace qp::parse
