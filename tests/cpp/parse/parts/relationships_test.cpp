/*
 * Checks how relationship parts of a package are located, read and queried. A relationship part's
 * name gives its source part, the source's folder anchors relative targets, and the resulting list
 * is searched by type suffix or by the id an element carries. The first tests feed these steps
 * hand-written input one at a time. The last runs the path from raw package parts to lists keyed
 * by source name, with a shared budget counting the relationships read.
 */
#include "parse/parts/relationships.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/package/package_fixture.h"
#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

using testing::fragment;

TEST(Relationships, PartSourceOfRelationshipPartNames) {
  struct Case {
    const char* name;
    // An empty string and nullopt differ here: "" names the package itself as the source, while
    // nullopt says the name is no relationship part. The "_rels" folder is matched by exact case,
    // so "_RELS" gives nullopt.
    std::optional<std::string> source;
  } cases[] = {
      {"_rels/.rels", ""},
      {"ppt/_rels/presentation.xml.rels", "ppt/presentation.xml"},
      {"ppt/slides/_rels/slide3.xml.rels", "ppt/slides/slide3.xml"},
      {"ppt/_rels/.rels", "ppt/"},
      {"_rels/item.xml.rels", std::nullopt},
      {"ppt/slides/_RELS/slide1.xml.rels", std::nullopt},
      {"ppt/_rels/a.rel", std::nullopt},
      {"ppt/_rels/rels", std::nullopt},
      {"ppt/slides/slide1.xml", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(relationship_part_source(c.name), c.source) << c.name;
}

TEST(Relationships, ResolvesTargetsAgainstTheSourceFolder) {
  struct Case {
    // A relative target starts in the source's folder, one with a leading slash at the package
    // root. Backslashes act as slashes, a "#" fragment is cut, and empty or "." segments vanish,
    // but "%20" stays as written. The folder ppt/slides is two deep, so a third ".." climbs out of
    // the package and fails. The message quotes the target after that clean-up, without "#y".
    const char* source;
    const char* target;
    std::string expected;  // the path, or the error message
  } cases[] = {
      {"ppt/slides/slide1.xml", "../slideLayouts/slideLayout2.xml", "ppt/slideLayouts/slideLayout2.xml"},
      {"ppt/slides/slide1.xml", "/ppt/media/image1.png", "ppt/media/image1.png"},
      {"ppt/slides/slide1.xml", "..\\media\\a.png#x", "ppt/media/a.png"},
      {"ppt/slides/slide1.xml", "", "ppt/slides"},
      {"ppt/slides/slide1.xml", "./a//b/./c%20d.xml", "ppt/slides/a/b/c%20d.xml"},
      {"", "ppt/presentation.xml", "ppt/presentation.xml"},
      {"ppt/slides/slide1.xml", "../../../a.xml",
       "invalid relationship target ../../../a.xml from ppt/slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "..\\..\\..\\a.xml#y",
       "invalid relationship target ../../../a.xml from ppt/slides/slide1.xml"},
      {"", "", "invalid relationship target  from "},
      {"", "/", "invalid relationship target / from "},
      {"ppt/slides/slide1.xml", "http://x.org/a.png",
       "invalid relationship target http://x.org/a.png from ppt/slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "mailto:a@b.c",
       "invalid relationship target mailto:a@b.c from ppt/slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "data:image/png;base64,AA",
       "invalid relationship target data:image/png;base64,AA from ppt/slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "Mailto:x", "ppt/slides/Mailto:x"},
  };
  for (const Case& c : cases) {
    auto r = relationship_resolve_target(c.source, c.target, model::TargetMode::Internal);
    const std::string got = r.ok() ? r->value_or("<none>") : r.error().message();
    EXPECT_EQ(got, c.expected) << c.source << " + " << c.target;
  }
  // External targets are not resolved against the package, so even one that climbs above the root
  // succeeds, with no path.
  auto external = relationship_resolve_target("", "../../x", model::TargetMode::External);
  ASSERT_TRUE(external.ok());
  EXPECT_FALSE(external->has_value());
}

TEST(Relationships, TypeSuffixLookupStopsAtTheFirstMatch) {
  // The order of entries matters: the external rId2 stands before the internal rId3 of the same
  // type.
  std::vector<model::Relationship> list{
      {"rId1", "x/image", "a.png", model::TargetMode::Internal, "ppt/a.png"},
      {"rId2", "x/slideLayout", "http://l", model::TargetMode::External, std::nullopt},
      {"rId3", "x/slideLayout", "l.xml", model::TargetMode::Internal, "ppt/l.xml"},
      {"rId4", "strict/theme", "t.xml", model::TargetMode::Internal, "ppt/t.xml"},
  };
  // The search ends at rId2, which has no resolved path, and does not go on to rId3's "ppt/l.xml".
  EXPECT_EQ(relationship_target_by_type_suffix(list, "/slideLayout"), std::nullopt);
  EXPECT_EQ(relationship_target_by_type_suffix(list, "/theme"), "ppt/t.xml");
  // No match gives the same nullopt as an external match, so a caller cannot tell the two apart.
  EXPECT_EQ(relationship_target_by_type_suffix(list, "/chart"), std::nullopt);
}

TEST(Relationships, ElementIdentifierPrefersRId) {
  std::vector<model::Relationship> list{
      {"a", "t", "", model::TargetMode::Internal, "ppt/a.xml"},
      {"b", "t", "", model::TargetMode::Internal, "ppt/b.xml"},
      {"c", "t", "http://c", model::TargetMode::External, std::nullopt},
  };
  // The plain id points at a and r:id at b, so the answer shows which attribute wins.
  EXPECT_EQ(element_relationship_target(list, fragment(R"(<x id="a" r:id="b"/>)")), "ppt/b.xml");
  EXPECT_EQ(element_relationship_target(list, fragment(R"(<x id="a"/>)")), "ppt/a.xml");
  // The prefix need not be "r": another prefix on id is accepted too.
  EXPECT_EQ(element_relationship_target(list, fragment(R"(<x ns1:id="b"/>)")), "ppt/b.xml");
  EXPECT_EQ(element_relationship_target(list, fragment(R"(<x r:id="c"/>)")), std::nullopt);
  // An id that is not in the list and an element with no id both give nullopt rather than an
  // error.
  EXPECT_EQ(element_relationship_target(list, fragment(R"(<x r:id="z"/>)")), std::nullopt);
  EXPECT_EQ(element_relationship_target(list, fragment(R"(<x/>)")), std::nullopt);
}

TEST(Relationships, ReadsEveryRelationshipPartInListOrder) {
  using testing::rel;
  using testing::rels;
  std::vector<opc::PackagePart> parts;
  auto add = [&](std::string name, std::string content) {
    parts.push_back({std::move(name), std::vector<uint8_t>(content.begin(), content.end())});
  };
  add("_rels/.rels", rels(rel("rId1", "officeDocument", "ppt/presentation.xml")));
  // Elements are matched by local name, so the prefixed one counts and Other is skipped. A bare
  // Relationship is kept with empty fields rather than refused.
  add("ppt/slides/_rels/slide1.xml.rels",
      rels("<x:Relationship Id=\"rId1\" Type=\"t\" Target=\"../a.xml\"/><Other/>"
           "<Relationship Id=\"rId2\" Type=\"h\" Target=\"\" TargetMode=\"External\"/>"
           "<Relationship/>"));
  // The folder's case gives this part no source, so it is passed over and its content cannot fail
  // the read.
  add("ppt/slides/_RELS/slide2.xml.rels", "not even xml");
  add("ppt/notes/_rels/n.xml.rels", "<Relationships/>");
  const PartMap map = package_part_map(parts);
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  auto read = package_read_relationships(parts, map, budget);
  ASSERT_TRUE(read.ok()) << read.error().message();
  // The keys are "", the slide and the notes part. A relationship part with no entries still gets
  // a key with an empty list.
  ASSERT_EQ(read->size(), 3u);
  const auto& slide = read->at("ppt/slides/slide1.xml");
  ASSERT_EQ(slide.size(), 3u);
  EXPECT_EQ(slide[0].resolvedTarget, "ppt/a.xml");
  EXPECT_EQ(slide[1].targetMode, model::TargetMode::External);
  EXPECT_EQ(slide[1].resolvedTarget, std::nullopt);
  EXPECT_EQ(slide[2].id, "");
  EXPECT_EQ(slide[2].resolvedTarget, "ppt/slides");  // no Target: the source's folder
  EXPECT_TRUE(read->at("ppt/notes/n.xml").empty());
  // One relationship from the root part and three from the slide; Other is not charged.
  EXPECT_EQ(budget.relationships, 4u);
}

}  // namespace
}  // namespace qp::parse
