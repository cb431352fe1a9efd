/*
 * Pins down how enumerations are read and written: unit enums given as a name or a one-key object,
 * and variants told apart by a tag inside their data, a tag beside it, or no tag at all. Texts go
 * down two paths: from_stored_json reads the text directly, while deserialize_content works on a
 * JsonValue that parse_json built first. The paths differ over numeric variant indexes, empty
 * objects and positions in messages, so several tests run both. The enums and their tags are
 * declared in example_types.h.
 */
#include "json/enums.h"

#include <gtest/gtest.h>

#include "example_types.h"
#include "json/json.h"
#include "json_test_util.h"

namespace qp::json {
namespace {

using test::Align;
using test::Fill;
using test::Gradient;
using test::Holder;
using test::Setting;
using test::Side;
using test::Size;
using test::Solid;
using test::Stop;

using test::read_error;

// Takes the buffered path: the text becomes a JsonValue before T is read from it, so the messages
// expected here carry no line or column. A text that fails to parse gives "bad fixture", which
// keeps a mistake in the test's own JSON apart from an error of the reader under test.
template <class T>
std::string content_error(std::string_view text) {
  auto v = parse_json(text);
  if (!v.ok()) return "bad fixture";
  auto r = deserialize_content<T>(*v);
  return r.ok() ? "ok" : r.error().text();
}

// An unknown name is reported at the end of its string: "Center" with its quotes fills columns 1
// to 8, hence column 8. In the object form the single value must be null, and a second key is
// refused at column 12, the last byte of the first null, rather than at the comma after it.
TEST(UnitEnum, ReadsNamesAndSingleKeyObjects) {
  EXPECT_EQ(from_stored_json<Align>(R"("center")").value(), Align::Center);
  EXPECT_EQ(from_stored_json<Align>(R"( { "right" : null } )").value(), Align::Right);
  EXPECT_EQ(serialize_view(Align::Right), R"("right")");
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"("Center")", "unknown variant `Center`, expected one of `left`, `center`, `right` at line 1 column 8"},
      {R"({"middle":null})", "unknown variant `middle`, expected one of `left`, `center`, `right` at line 1 column 9"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1:null})", "key must be a string at line 1 column 2"},
      {R"({"left":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"left":null,"right":null})", "expected value at line 1 column 12"},
      {R"({"left":null)", "EOF while parsing an object at line 1 column 12"},
      {"5", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Align>(c.text), c.error) << c.text;
  // With two names the message joins them by "or"; the three names of Align give the "one of"
  // wording instead.
  EXPECT_EQ(read_error<Side>(R"("left")"), "unknown variant `left`, expected `top` or `bottom` at line 1 column 6");
}

// Side sets variant_index in its UnitEnum and Align does not. For Side, 1 picks the second name,
// bottom, and 2 is one past the last index. For Align the same number is a type error, so an index
// cannot slip into an enum that did not ask for it.
TEST(UnitEnum, TakesVariantIndexesOnlyWhereDeclared) {
  EXPECT_EQ(deserialize_content<Side>(*parse_json("1")).value(), Side::Bottom);
  EXPECT_EQ(content_error<Side>("2"), "invalid value: integer `2`, expected variant index 0 <= i < 2");
  EXPECT_EQ(content_error<Align>("1"), "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(content_error<Align>(R"({"left":null,"right":null})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(deserialize_content<Align>(*parse_json(R"({"center":null})")).value(), Align::Center);
}

TEST(UnitEnum, BufferedValueTakesAnEmptyObjectForUnitUnlessLent) {
  // A reader that takes the buffered value over accepts {} as the unit value; the text reader
  // and a reader of a lent value (a parent trying several forms) accept only null.
  EXPECT_EQ(deserialize_content<Align>(*parse_json(R"({"right":{}})")).value(), Align::Right);
  EXPECT_EQ(content_error<Align>(R"({"right":{"x":1}})"), "invalid type: map, expected unit");
  EXPECT_EQ(content_error<Align>(R"({"right":[]})"), "invalid type: sequence, expected unit");
  EXPECT_EQ(read_error<Align>(R"({"right":{}})"), "invalid type: map, expected unit at line 1 column 10");
  // The lent flag is set by hand and read_content called directly, because deserialize_content in
  // the lines above accepts this same {}. The failure is then read from the reader itself, which
  // keeps the error after returning false.
  ContentReader lent;
  lent.lent = true;
  Align out{};
  EXPECT_FALSE(JsonType<Align>::read_content(lent, *parse_json(R"({"right":{}})"), out));
  EXPECT_EQ(lent.error().text(), "invalid type: map, expected unit");
}

// The tag may stand anywhere among an object's members, and members the variant does not know,
// such as "extra", are skipped. In the array form the tag comes first and the variant's fields
// follow in declared order, null standing for an absent alpha. A gradient without "angle" gets the
// default 0, and its stops may themselves be arrays or objects.
TEST(TaggedEnum, ReadsAndWritesInternallyTaggedVariants) {
  struct Case {
    std::string_view text;
    Fill expected;
  } cases[] = {
      {R"({"type":"none"})", Fill{UnitVariant{}}},
      {R"({"type":"solid","color":"FF0000"})", Fill{Solid{"FF0000", std::nullopt}}},
      {R"({"color":"FF0000","extra":[1],"type":"solid","alpha":0.5})", Fill{Solid{"FF0000", 0.5}}},
      {R"(["solid","FF0000",null])", Fill{Solid{"FF0000", std::nullopt}}},
      {R"({"type":"gradient","stops":[[0,"A"],{"color":"B","position":1}]})",
       Fill{Gradient{{{0, "A"}, {1, "B"}}, 0}}},
  };
  for (const auto& c : cases) {
    auto r = from_stored_json<Fill>(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
  // The writer puts the tag first, then the fields in declared order. An absent alpha is left out,
  // while angle is written even though reading it is optional.
  EXPECT_EQ(serialize_view(Fill{UnitVariant{}}), R"({"type":"none"})");
  EXPECT_EQ(serialize_view(Fill{Solid{"FF0000", 0.5}}), R"({"type":"solid","color":"FF0000","alpha":0.5})");
  EXPECT_EQ(serialize_view(Fill{Gradient{{{0, "A"}}, 90}}),
            R"({"type":"gradient","stops":[{"position":0.0,"color":"A"}],"angle":90.0})");
}

// Errors about the tag have a position, since it is looked for while the text is being read. The
// enum is named by its TaggedEnum name, ShapeFill, and not by the C++ type. Lengths in the array
// form leave the tag out: ["solid"] has length 0, and ["solid","x",null,1] has length 3 against
// the 2 fields of Solid.
TEST(TaggedEnum, ReportsErrorsOfInternallyTaggedVariants) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"({"color":"x"})", "missing field `type` at line 1 column 13"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"({"type":"nope"})", "unknown variant `nope`, expected one of `none`, `solid`, `gradient` at line 1 column 14"},
      {R"({"type":"solid","type":"solid"})", "duplicate field `type` at line 1 column 22"},
      {R"({"type":3})", "invalid type: integer `3`, expected variant identifier at line 1 column 9"},
      {"5", "invalid type: integer `5`, expected internally tagged enum ShapeFill at line 1 column 1"},
      // Errors inside the buffered variant data carry no position of their own: at the top
      // of a stored text there is none to give them.
      {R"({"type":"solid"})", "missing field `color`"},
      {R"(["solid"])", "invalid length 0, expected struct Solid with 2 elements"},
      {R"(["solid","x",null,1])", "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Fill>(c.text), c.error) << c.text;
}

// Within a Holder the same errors gain a position from the record around them. In the first case
// the fill closes at column 24 and the error names column 25, and a space in that place changes
// nothing. A failing list element behaves alike: `true` ends at column 37 and the error is put at
// the bracket in column 38.
TEST(TaggedEnum, BufferedErrorsTakeThePositionWhereReadingStopped) {
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"({"fill":{"type":"solid"}})", "missing field `color` at line 1 column 25"},
      {R"({"fill":{"type":"solid"} , "x":1})", "missing field `color` at line 1 column 25"},
      {"{\"fill\":{\"type\":\"gradient\",\"stops\":[[1]]}\n}", "invalid length 1, expected struct GradientStop with 2 elements at line 2 column 1"},
      {R"({"fill":{"type":"none"},"sizes":[true]})",
       "data did not match any variant of untagged enum Size at line 1 column 38"},
      {R"({"fill":{"type":"none"},"bytes":"AQI"})", "Invalid padding at line 1 column 38"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Holder>(c.text), c.error) << c.text;
}

// Index 1 selects the second name, solid. Setting does not set variant_index, so its tag has to be
// a string even in a buffered value.
TEST(TaggedEnum, TakesVariantIndexesInBufferedValues) {
  auto r = deserialize_content<Fill>(*parse_json(R"({"type":1,"color":"C"})"));
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // comma inside Solid{...} would otherwise split the macro's argument.
  EXPECT_EQ(*r, (Fill{Solid{"C", std::nullopt}}));
  EXPECT_EQ(content_error<Fill>(R"({"type":9})"),
            "invalid value: integer `9`, expected variant index 0 <= i < 3");
  EXPECT_EQ(content_error<Setting>(R"({"type":0,"value":"x"})"),
            "invalid type: integer `0`, expected variant identifier");
}

// The value may come before the tag that says what type it has, and it still ends up as the right
// variant. The unit variant needs no value when read and writes none.
TEST(TaggedEnum, ReadsAndWritesAdjacentlyTaggedVariants) {
  EXPECT_EQ(from_stored_json<Setting>(R"({"value":"abc","type":"text"})").value(), Setting{std::string("abc")});
  EXPECT_EQ(from_stored_json<Setting>(R"(["number",2])").value(), Setting{2.0});
  EXPECT_EQ(from_stored_json<Setting>(R"({"type":"empty"})").value(), Setting{UnitVariant{}});
  EXPECT_EQ(serialize_view(Setting{std::string("abc")}), R"({"type":"text","value":"abc"})");
  EXPECT_EQ(serialize_view(Setting{UnitVariant{}}), R"({"type":"empty"})");
  // A missing tag is reported with its position, whereas a missing or ill-typed value for a known
  // tag has none at the top of a text. An array holds just the tag and the value, so a third
  // element is refused where it starts, column 13.
  struct Case {
    std::string_view text;
    const char* error;
  } cases[] = {
      {R"({"type":"text"})", "missing field `value`"},
      {R"({"value":1})", "missing field `type` at line 1 column 11"},
      {R"({"type":"text","value":1})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"empty","value":1})", "invalid type: integer `1`, expected unit"},
      {R"([])", "invalid length 0, expected adjacently tagged enum Setting at line 1 column 2"},
      {R"(["text","a","b"])", "trailing characters at line 1 column 13"},
      {"true", "invalid type: boolean `true`, expected adjacently tagged enum Setting at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<Setting>(c.text), c.error) << c.text;
}

// Variants are tried in the order of the std::variant: double, string, then Stop. An array is
// neither of the first two, so [1,"c"] falls through to Stop in its array form. Broken syntax such
// as "[1," keeps its own error instead of becoming a failed match, and the written form shows no
// trace of which variant was held.
TEST(TaggedEnum, TriesUntaggedVariantsInOrder) {
  EXPECT_EQ(from_stored_json<Size>("5").value(), Size{5.0});
  EXPECT_EQ(from_stored_json<Size>(R"("wide")").value(), Size{std::string("wide")});
  EXPECT_EQ(from_stored_json<Size>(R"([1,"c"])").value(), (Size{Stop{1, "c"}}));
  EXPECT_EQ(read_error<Size>("null"), "data did not match any variant of untagged enum Size");
  EXPECT_EQ(read_error<Size>("[1,"), "EOF while parsing a value at line 1 column 3");
  EXPECT_EQ(serialize_view(Size{Stop{1, "c"}}), R"({"position":1.0,"color":"c"})");
  EXPECT_EQ(serialize_view(Size{std::string("w")}), R"("w")");
}

// Elements are counted after the tag, and null counts as one, so ["none",null,2] has length 2. In
// a Holder the error is placed at column 24, the brace just after the fill's array.
TEST(TaggedEnum, UnitVariantsOfInternallyTaggedEnumsTakeNoElements) {
  using test::Blank;
  using test::Brush;
  EXPECT_EQ(read_error<Fill>(R"(["none",1])"), "invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(content_error<Fill>(R"(["none",1])"), "invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(read_error<Holder>(R"({"fill":["none",null,2]})"),
            "invalid length 2, expected 0 elements in sequence at line 1 column 24");
  // A declared empty type behaves as UnitVariant does: no elements, other keys skipped.
  for (const char* text : {R"(["blank"])", R"({"kind":"blank","color":"x"})", R"({"color":1,"kind":"blank"})"}) {
    auto r = from_stored_json<Brush>(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().text();
    EXPECT_EQ(*r, Brush{Blank{}}) << text;
  }
  EXPECT_EQ(read_error<Brush>(R"(["blank",null])"), "invalid length 1, expected 0 elements in sequence");
  EXPECT_EQ(serialize_view(Brush{Blank{}}), R"({"kind":"blank"})");
  EXPECT_EQ(serialize_view(Brush{Solid{"C", std::nullopt}}), R"({"kind":"solid","color":"C"})");
}

// Marker declares AdjacentForm::EnumTag, so its tag may also be a one-key object with null, as a
// unit enum may. Blank accepts a null value or, in an object, no value at all, but the array form
// needs both elements. Glyph is read and written as its bare string, since its JsonType forwards
// to its one member. Each case goes through both readers, which must agree.
TEST(TaggedEnum, EnumTagAdjacentFormReadsTheTagLikeAUnitEnum) {
  using test::Blank;
  using test::Glyph;
  using test::Marker;
  struct Case {
    std::string_view text;
    Marker expected;
  } cases[] = {
      {R"({"type":"inherit"})", Marker{Blank{}}},
      {R"({"type":"inherit","value":null})", Marker{Blank{}}},
      {R"({"value":null,"type":"inherit"})", Marker{Blank{}}},
      {R"(["inherit",null])", Marker{Blank{}}},
      {R"({"type":{"inherit":null}})", Marker{Blank{}}},
      {R"({"x":[1,{}],"type":"inherit","y":null})", Marker{Blank{}}},
      {R"({"type":"glyph","value":"*"})", Marker{Glyph{"*"}}},
      {R"({"value":"*","type":"glyph"})", Marker{Glyph{"*"}}},
      {R"({"type":{"glyph":null},"value":"*"})", Marker{Glyph{"*"}}},
      {R"(["glyph","*"])", Marker{Glyph{"*"}}},
      {R"({"type":"scale","value":2})", Marker{2.0}},
  };
  for (const auto& c : cases) {
    auto from_text = from_stored_json<Marker>(c.text);
    ASSERT_TRUE(from_text.ok()) << c.text << ": " << from_text.error().text();
    EXPECT_EQ(*from_text, c.expected) << c.text;
    auto from_content = deserialize_content<Marker>(*parse_json(c.text));
    ASSERT_TRUE(from_content.ok()) << c.text << ": " << from_content.error().text();
    EXPECT_EQ(*from_content, c.expected) << c.text;
  }
  EXPECT_EQ(serialize_view(Marker{Blank{}}), R"({"type":"inherit"})");
  EXPECT_EQ(serialize_view(Marker{Glyph{"\""}}), R"({"type":"glyph","value":"\""})");
  EXPECT_EQ(serialize_view(Marker{0.5}), R"({"type":"scale","value":0.5})");
  // Only an array's first element may be an index, and only in a buffered value.
  EXPECT_EQ(deserialize_content<Marker>(*parse_json(R"([1,"*"])")).value(), Marker{Glyph{"*"}});
}

// Unlike Setting, this form gives positions even at the top of a text: {"type":"glyph"} fails at
// column 16, its closing brace. A repeated value is refused whether it comes before or after the
// tag. The last group holds the texts on which the two readers part ways, down to [1,"a"], which
// the buffered reader accepts as glyph.
TEST(TaggedEnum, EnumTagAdjacentFormReportsErrors) {
  using test::Marker;
  using test::Pen;
  struct Case {
    std::string_view text;
    const char* text_error;     // the text reader's, with its position
    const char* content_error;  // the buffered reader's; null when it is the same message
  } cases[] = {
      {R"({"type":"inherit","value":1})",
       "invalid type: integer `1`, expected unit variant Marker::Inherit at line 1 column 27", nullptr},
      {R"({"value":"x","type":"inherit"})",
       R"(invalid type: string "x", expected unit variant Marker::Inherit at line 1 column 30)", nullptr},
      {R"(["inherit"])", "invalid length 1, expected adjacently tagged enum Marker at line 1 column 11", nullptr},
      {R"([])", "invalid length 0, expected adjacently tagged enum Marker at line 1 column 2", nullptr},
      {R"({"type":"glyph"})", "missing field `value` at line 1 column 16", nullptr},
      {R"({"value":"a"})", "missing field `type` at line 1 column 13", nullptr},
      {R"({"type":{"glyph":1},"value":"a"})", "invalid type: integer `1`, expected unit at line 1 column 18", nullptr},
      {R"({"type":"glyph","type":"glyph","value":"a"})", "duplicate field `type` at line 1 column 22", nullptr},
      {R"({"type":"glyph","value":"a","value":"b"})", "duplicate field `value` at line 1 column 35", nullptr},
      {R"({"value":"a","value":"b","type":"glyph"})", "duplicate field `value` at line 1 column 20", nullptr},
      {R"({"type":"Inherit"})",
       "unknown variant `Inherit`, expected one of `inherit`, `glyph`, `scale` at line 1 column 17", nullptr},
      {R"("glyph")", R"(invalid type: string "glyph", expected adjacently tagged enum Marker at line 1 column 7)",
       nullptr},
      // The value is read as soon as the tag is known, so its own error comes first and where
      // it was found.
      {R"({"type":"scale","value":"big","value":1})",
       R"(invalid type: string "big", expected f64 at line 1 column 29)", nullptr},
      // Where text and buffered readers differ.
      {R"({"type":1,"value":"a"})", "expected value at line 1 column 9",
       "invalid type: integer `1`, expected string or map"},
      {R"({"type":{},"value":"a"})", "expected value at line 1 column 10",
       "invalid value: map, expected map with a single key"},
      {R"({"type":{"glyph":null,"scale":null},"value":"a"})", "expected value at line 1 column 21",
       "invalid value: map, expected map with a single key"},
      {R"([1,"a"])", "invalid type: integer `1`, expected variant identifier at line 1 column 2", "ok"},
      {R"([3,"a"])", "invalid type: integer `3`, expected variant identifier at line 1 column 2",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"(["glyph","a","b"])", "trailing characters at line 1 column 14",
       "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error<Marker>(c.text), c.text_error) << c.text;
    std::string content = c.content_error ? c.content_error : c.text_error;
    if (!c.content_error) content = content.substr(0, content.find(" at line "));
    EXPECT_EQ(content_error<Marker>(c.text), content) << c.text;
  }
  // Inside a record, the value's error keeps the position where it was found.
  EXPECT_EQ(read_error<Pen>("{\"marker\":{\"type\":\"scale\",\n\"value\":true}}"),
            "invalid type: boolean `true`, expected f64 at line 2 column 12");
  // Column 21 is the bracket closing the marker's own array. The comparable Fill error above lands
  // one byte later, on the brace of the record around it.
  EXPECT_EQ(read_error<Pen>(R"({"marker":["inherit"]})"),
            "invalid length 1, expected adjacently tagged enum Marker at line 1 column 21");
}

}  // namespace
}  // namespace qp::json
