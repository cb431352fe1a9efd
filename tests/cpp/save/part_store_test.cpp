/*
 * Covers the part store and the helpers that name and register parts. The store lays changes over
 * the source parts: a put under a source name counts as rewritten, any other as added, and reads
 * return the latest bytes. The remaining tests derive relationship part names, relative targets
 * and content type overrides.
 */
#include <gtest/gtest.h>

#include "save/save_services.h"
#include "save_fixture.h"
#include "xml/serializer.h"

namespace qp::save {
namespace {

using testing::part;
using testing::text_of;

std::vector<uint8_t> bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(PartStore, SourceNamesAreRewrittenOthersAddedInFirstPutOrder) {
  std::vector<opc::PackagePart> source = {part("a.xml", "A"), part("b.xml", "B")};
  PartStore store(source);
  part_store_put(store, "new2.bin", bytes("1"));
  part_store_put(store, "a.xml", bytes("A1"));
  part_store_put(store, "new1.bin", bytes("2"));
  // The second put replaces the bytes but keeps the position, so new2.bin stays ahead of new1.bin.
  part_store_put(store, "new2.bin", bytes("3"));
  part_store_put(store, "a.xml", bytes("A2"));

  ASSERT_EQ(store.addedParts.size(), 2u);
  EXPECT_EQ(store.addedParts[0].name, "new2.bin");
  EXPECT_EQ(text_of(&store.addedParts[0].bytes), "3");
  EXPECT_EQ(store.addedParts[1].name, "new1.bin");
  EXPECT_EQ(store.rewrittenParts.size(), 1u);
  EXPECT_EQ(text_of(part_store_get(store, "a.xml")), "A2");
  // b.xml was never put, so the read falls through to the source part.
  EXPECT_EQ(text_of(part_store_get(store, "b.xml")), "B");
  EXPECT_EQ(part_store_get(store, "c.xml"), nullptr);
  EXPECT_TRUE(part_store_contains(store, "b.xml"));
  EXPECT_TRUE(part_store_contains(store, "new1.bin"));
  EXPECT_FALSE(part_store_contains(store, "A.xml"));

  part_store_remove_added(store, "new2.bin");
  // Removing a name that was not added has no effect.
  part_store_remove_added(store, "missing");
  ASSERT_EQ(store.addedParts.size(), 1u);
  EXPECT_EQ(store.addedParts[0].name, "new1.bin");
}

TEST(PartNames, RelationshipPartsAndRelativeTargets) {
  EXPECT_EQ(rels_part_name("ppt/slides/slide3.xml"), "ppt/slides/_rels/slide3.xml.rels");
  EXPECT_EQ(rels_part_name("ppt/presentation.xml"), "ppt/_rels/presentation.xml.rels");
  EXPECT_EQ(rels_part_name("slide1.xml"), "_rels/slide1.xml.rels");

  // Directories shared by both paths are dropped, then each directory left in the source path
  // becomes "..". From a/b/c/d.xml to a/x/e.xml, a is shared, b and c give ../../, and x/e.xml
  // follows.
  struct Case {
    const char* from;
    const char* to;
    const char* target;
  } cases[] = {
      {"ppt/slides/slide2.xml", "ppt/media/image1.png", "../media/image1.png"},
      {"ppt/slides/slide1.xml", "ppt/slideLayouts/slideLayout2.xml", "../slideLayouts/slideLayout2.xml"},
      {"ppt/presentation.xml", "ppt/slides/slide1.xml", "slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "slide2.xml"},
      {"slide1.xml", "ppt/media/image1.png", "ppt/media/image1.png"},
      {"a/b/c/d.xml", "a/x/e.xml", "../../x/e.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_target(c.from, c.to), c.target) << c.from << " -> " << c.to;
}

TEST(ContentTypesSetOverride, ReplacesOrAppends) {
  std::vector<opc::PackagePart> source = {part(
      "[Content_Types].xml",
      R"(<Types xmlns="urn:ct"><Override PartName="/ppt/a.xml" ContentType="old"/><Default Extension="xml" ContentType="x"/></Types>)")};
  xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  PartStore store(source);
  // The existing override is changed in place, ahead of the Default; a part without one gets its
  // entry at the end.
  ASSERT_TRUE(content_types_set_override(store, "ppt/a.xml", "new", budget).ok());
  ASSERT_TRUE(content_types_set_override(store, "ppt/media/image1.jpeg", "image/jpg", budget).ok());
  EXPECT_EQ(text_of(part_store_get(store, "[Content_Types].xml")),
            std::string(xml::kXmlPartDeclaration) +
                R"(<Types xmlns="urn:ct"><Override ContentType="new" PartName="/ppt/a.xml"/><Default ContentType="x" Extension="xml"/>)"
                R"(<Override ContentType="image/jpg" PartName="/ppt/media/image1.jpeg"/></Types>)");

  std::vector<opc::PackagePart> none;
  PartStore empty(none);
  // Unlike removal, setting an override needs the content types part and fails without it.
  auto missing = content_types_set_override(empty, "x", "y", budget);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing required PPTX part [Content_Types].xml");
}

}  // namespace
}  // namespace qp::save
