/*
 * Checks how a part name is matched to a content type, and how parts are picked out of a package
 * by folder. An exact override is tried first, then a default by file extension, then a generic
 * binary type. Media collection uses the same lookup to label each part it finds. The last test
 * covers the merging of paths already reached through relationships with the other parts of a
 * folder.
 */
#include "parse/package/content_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/xml_fragment.h"

namespace qp::parse {
namespace {

// Each part holds the single byte 'x', which is enough to see that content is carried over.
std::vector<opc::PackagePart> parts_named(std::initializer_list<const char*> names) {
  std::vector<opc::PackagePart> parts;
  for (const char* n : names) parts.push_back({n, {uint8_t('x')}});
  return parts;
}

TEST(ContentTypes, OverridesThenDefaultsThenFallback) {
  // Default extensions ignore case and a later duplicate replaces an earlier one, so Emf and emf
  // share one entry. Override names lose every leading slash but keep their case. Element prefixes
  // do not matter, though the lower-case override element is not recognised.
  const ContentTypes types = content_types_from_tree(testing::fragment(
      R"(<Types>
           <Default Extension="PNG" ContentType="image/png"/>
           <Default Extension=".jpg" ContentType="image/jpeg"/>
           <Default Extension="b/c" ContentType="odd/slash"/>
           <Default Extension="" ContentType="odd/empty"/>
           <Default Extension="Emf" ContentType="first"/>
           <Default Extension="emf" ContentType="image/x-emf"/>
           <Override PartName="/ppt/media/image1.PNG" ContentType="override/upper"/>
           <Override PartName="//ppt/media/x" ContentType="override/x"/>
           <Override PartName="/ppt/a.xml" ContentType="first"/>
           <ct:Override PartName="/ppt/a.xml" ContentType="second"/>
           <override PartName="/ppt/b.xml" ContentType="lower-case element"/>
           <Default Extension="gif"/>
         </Types>)"));
  // The extension is whatever follows the last dot, even a slash or nothing, so "a.b/c" looks up
  // "b/c" and "a." looks up the empty one. A name with no dot does not match the empty extension.
  // The entry ".jpg" keeps its dot and so never matches a.jpg.
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"ppt/media/image1.png", "image/png"},
      {"ppt/media/image1.PNG", "override/upper"},
      {"ppt/media/b.Png", "image/png"},
      {"ppt/media/a.jpg", "application/octet-stream"},
      {"ppt/media/x", "override/x"},
      {"ppt/media/y", "application/octet-stream"},
      {"ppt/media/a.b/c", "odd/slash"},
      {"ppt/media/a.", "odd/empty"},
      {"ppt/media/a.EMF", "image/x-emf"},
      {"ppt/a.xml", "second"},
      {"ppt/b.xml", "application/octet-stream"},
      {"ppt/media/a.gif", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(types, c.name), c.type) << c.name;
}

TEST(ContentTypes, MissingPartFailsAndMalformedPartFails) {
  const xml::ParseLimits limits;
  xml::ParseBudget budget(limits);
  PartMap empty;
  // This part is required, so its absence is an error and not an empty set of types.
  auto missing = package_parse_content_types(empty, budget);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "missing required PPTX part [Content_Types].xml");
  const std::string bad = "<Types>";
  PartMap map{{kContentTypesPart,
               std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bad.data()), bad.size())}};
  auto malformed = package_parse_content_types(map, budget);
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(malformed.error().message().starts_with("malformed XML in [Content_Types].xml"));
}

TEST(ContentTypes, MediaAreThePartsOfTheMediaFolder) {
  ContentTypes types;
  types.defaults["png"] = "image/png";
  // The folder prefix is compared exactly, so upper-case PPT, backslashes and other folders are
  // left out. The bare folder name does match and is kept as a part. Results follow the order of
  // the input.
  const auto parts = parts_named({"ppt/media/a.png", "PPT/media/b.png", "ppt\\media\\c.png",
                                  "ppt/embeddings/d.png", "ppt/media/", "ppt/media/e"});
  const auto media = package_collect_media(parts, types);
  ASSERT_EQ(media.size(), 3u);
  EXPECT_EQ(media[0].partPath, "ppt/media/a.png");
  EXPECT_EQ(media[0].contentType, "image/png");
  EXPECT_EQ(media[0].bytes, std::vector<uint8_t>{'x'});
  EXPECT_EQ(media[1].partPath, "ppt/media/");
  EXPECT_EQ(media[2].contentType, "application/octet-stream");
}

TEST(ContentTypes, FolderPathsListReachedPartsFirst) {
  const auto parts =
      parts_named({"ppt/slideLayouts/slideLayout3.xml", "ppt/slideLayouts/_rels/slideLayout3.xml.rels",
                   "ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/notes.txt",
                   "ppt/slideLayoutsX.xml", "ppt/slideLayouts/slideLayout2.xml"});
  // Reached paths come first, without repeats, and are not filtered: ppt/elsewhere.xml stays
  // although it is outside the folder and not among the parts.
  const auto paths = package_collect_part_paths(
      {"ppt/slideLayouts/slideLayout2.xml", "ppt/elsewhere.xml", "ppt/slideLayouts/slideLayout2.xml"},
      parts, "ppt/slideLayouts/");
  // The remaining layouts follow in package order, not sorted, so 3 precedes 1. The .rels part,
  // the text file and the name that merely starts like the folder are excluded.
  EXPECT_EQ(paths, (std::vector<std::string>{"ppt/slideLayouts/slideLayout2.xml", "ppt/elsewhere.xml",
                                             "ppt/slideLayouts/slideLayout3.xml",
                                             "ppt/slideLayouts/slideLayout1.xml"}));
}

}  // namespace
}  // namespace qp::parse
