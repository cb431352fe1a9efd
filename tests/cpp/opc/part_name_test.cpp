#include "opc/part_name.h"

#include <gtest/gtest.h>

namespace qp::opc {
namespace {

TEST(PartName, NormalisesSeparatorsDotsAndCase) {
  struct Case {
    const char* name;
    const char* normal;
  } cases[] = {
      {"PPT\\Slides\\.\\Slide1.XML", "ppt/slides/slide1.xml"},
      {"ppt//media/image1.png", "ppt/media/image1.png"},
      {"ppt/slides/", "ppt/slides"},
      {"./a.xml", "a.xml"},
      {"a/.../b", "a/.../b"},  // only a segment of exactly two dots is unsafe
      {"a/. /b", "a/. /b"},
      {"[Content_Types].xml", "[content_types].xml"},
      {"\xC3\x89T\xC3\x89.xml", "\xC3\xA9t\xC3\xA9.xml"},                  // ÉTÉ -> été
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},                              // ΣΣ -> σς (final sigma)
      // '.' is case-ignorable, so the sigma before ".xml" is followed by a letter: not final.
      {"\xCE\xA3\xCE\xA3.xml", "\xCF\x83\xCF\x83.xml"},
      {"\xCE\xA3\xCE\xA3/x", "\xCF\x83\xCF\x82/x"},
      {"ab:", "ab:"},  // only a ':' in second place marks a drive
      // Names that are their own normal form but for case.
      {"PPT/Slides/Slide1.XML", "ppt/slides/slide1.xml"},
      {"a/.b/..c/...", "a/.b/..c/..."},
      {"x", "x"},
      {"a/./b", "a/b"},
      {"a/b/.", "a/b"},
      {"a\\b", "a/b"},
      {"Ab:/C", "ab:/c"},
  };
  for (const auto& c : cases) {
    auto got = opc_normalize_part_name(c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.normal) << c.name;
  }
}

TEST(PartName, RefusesNamesThatLeaveThePackage) {
  for (const char* name : {"/ppt/a.xml", "\\ppt\\a.xml", "C:\\a.xml", "a:", "1:b", "ppt/../a.xml", "..",
                           "a/..", "", ".", "./.", "//", "\\"}) {
    EXPECT_FALSE(opc_normalize_part_name(name).has_value()) << '"' << name << '"';
  }
}

TEST(PartName, RefusesControlBytesAndShowsThemEscaped) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    const char* shown;
  } cases[] = {
      {"ppt/slides/slide1.xml\0.png"sv, "ppt/slides/slide1.xml\\x00.png"},
      {"a\x1F.xml"sv, "a\\x1f.xml"},
      {"a\x7F"sv, "a\\x7f"},
      {"\n\r"sv, "\\x0a\\x0d"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(opc_normalize_part_name(c.name).has_value()) << c.shown;
    EXPECT_TRUE(opc_name_has_control(c.name)) << c.shown;
    EXPECT_EQ(opc_printable_name(c.name), c.shown);
  }
  // Space, "~" (the byte before DEL) and bytes above DEL are not control bytes.
  for (std::string_view name : {"a b.xml"sv, "~"sv, "caf\xC3\xA9"sv}) {
    EXPECT_FALSE(opc_name_has_control(name)) << name;
    EXPECT_EQ(opc_printable_name(name), name);
  }
}

}  // namespace
}  // namespace qp::opc
