// The values behind the data classes: slide and story texts as built from snapshots, and the
// value forms of every representation.
#include "python/core/values.h"

#include <gtest/gtest.h>

namespace qp::python {
namespace {

// Builds a story whose length is the bytes of its runs plus one mark for each paragraph: {{"H",
// "i"}, {}} gives 1 + 1 + 1 + 1 = 4. An empty paragraph still adds its mark. The texts passed in
// are ASCII, so bytes and characters agree.
deck::StorySnapshot story(std::string id, std::vector<std::vector<std::string>> paragraphs) {
  deck::StorySnapshot s;
  s.id = std::move(id);
  for (auto& runs : paragraphs) {
    deck::ParagraphSnapshot p;
    for (auto& text : runs) {
      // The size has to be read before the next line moves the text away.
      s.length += static_cast<uint32_t>(text.size());
      p.runs.push_back(deck::RunSnapshot{std::move(text), {}});
    }
    s.length += 1;
    s.paragraphs.push_back(std::move(p));
  }
  return s;
}

// An empty list gives a shape with no story at all, while {{""}} gives a story with one empty
// paragraph. The slide text test relies on that difference.
deck::ShapeSnapshot shape_with_text(std::string id, std::vector<std::vector<std::string>> paragraphs) {
  deck::ShapeSnapshot s;
  s.id = std::move(id);
  if (!paragraphs.empty()) s.textStories.push_back(story("story:" + s.id + ":0", std::move(paragraphs)));
  return s;
}

// Takes its argument by value, so passing a named snapshot copies it and later assignments to the
// caller's variable do not reach the held one.
template <class T>
std::shared_ptr<const T> held(T value) {
  return std::make_shared<const T>(std::move(value));
}

TEST(Values, StoryTextJoinsParagraphsAndLengthCountsTheMarks) {
  StoryValue v{held(story("s", {{"H", "i"}, {}}))};
  // The newline stands between paragraphs, not after each one: two paragraphs give one newline and
  // three characters, while the length counts both marks and is 4.
  EXPECT_EQ(v.text(), "Hi\n");
  EXPECT_EQ(v.length(), 4u);
  const std::vector<ParagraphValue> paragraphs = v.paragraphs();
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0].text, "Hi");
  EXPECT_EQ(paragraphs[0].runs.size(), 2u);
  EXPECT_EQ(paragraphs[1].text, "");
}

TEST(Values, SlideTextSkipsShapesWithoutText) {
  deck::SlideSnapshot slide;
  slide.id = "s1";
  // The middle shape must add neither text nor a separator; otherwise the result would be
  // "a\n\nb". It still counts as a shape and keeps its place, so "b" is found at index 2.
  slide.shapes = {shape_with_text("a", {{"a"}}), shape_with_text("empty", {}), shape_with_text("b", {{"b"}})};
  SlideValue v = slide_value_from_snapshot(held(slide), 2);
  EXPECT_EQ(v.text(), "a\nb");
  EXPECT_EQ(v.index, 2u);
  EXPECT_EQ(v.shape_count(), 3u);
  EXPECT_EQ(v.shapes()[2].text(), "b");

  deck::SlideSnapshot blank;
  // One shape has no story and the other has a story with empty text. Neither may bring a newline,
  // so the slide text is empty.
  blank.shapes = {shape_with_text("x", {}), shape_with_text("y", {{""}})};
  EXPECT_EQ(slide_value_from_snapshot(held(blank), 0).text(), "");
}

TEST(Values, GroupTextGathersItsMembers) {
  deck::ShapeSnapshot group;
  group.kind = deck::ShapeKind::Group;
  group.children = {shape_with_text("a", {{"one"}}), shape_with_text("b", {{"two"}})};
  // The group's own story is added after the children here, yet its text comes first. `stories()`
  // returns only this one; the members' stories are reached through `children()`.
  group.textStories.push_back(story("own", {{"zero"}}));
  ShapeValue v{held(group)};
  EXPECT_STREQ(v.kind(), "group");
  EXPECT_EQ(v.text(), "zero\none\ntwo");
  EXPECT_EQ(v.children().size(), 2u);
  EXPECT_EQ(v.stories().size(), 1u);
}

// A value shows the snapshot as it was when the value was made: a later write through a list
// that shares the shape or story copies it first, and what both still share stays one storage.
TEST(Values, ValuesKeepWhatTheyWereMadeFrom) {
  deck::ShapeSnapshot group;
  group.id = "g";
  group.kind = deck::ShapeKind::Group;
  group.children = {shape_with_text("a", {{"one"}}), shape_with_text("b", {{"two"}})};
  deck::SlideSnapshot was;
  was.shapes = {shape_with_text("x", {{"first"}}), group, shape_with_text("y", {{"last"}})};
  const SlideValue made = slide_value_from_snapshot(held(was), 0);
  // These two handles are taken before the edit, one to a shape that stays untouched and one to a
  // story deep inside the group that is edited.
  const ShapeValue first = made.shapes()[0];
  const StoryValue inner = made.shapes()[1].children()[1].stories()[0];

  // Copying the slide leaves both lists sharing their elements, which is the state the writes
  // below have to break up.
  deck::SlideSnapshot now = *made.slide;
  // Each list on the way down is entered through `mut`, so whatever is still shared gets copied
  // before the write. Reaching the text by any path that skips this would change `made` and
  // `inner` as well.
  now.shapes.mut(1).children.mut(1).textStories.mut(0).paragraphs.mut(0).runs[0].text = "two!";
  now.shapes.set(2, shape_with_text("z", {{"last"}}));
  const SlideValue again = slide_value_from_snapshot(held(now), 3);

  EXPECT_EQ(made.text(), "first\none\ntwo\nlast");
  EXPECT_EQ(again.text(), "first\none\ntwo!\nlast");
  EXPECT_EQ(inner.text(), "two");
  // Pointers are compared, not contents: the untouched shape is still the same object. Inside the
  // copied group the first child is shared too, and only the child on the path of the write has
  // new storage.
  EXPECT_EQ(again.shapes()[0].shape, first.shape);
  EXPECT_EQ(again.shapes()[1].children()[0].shape, made.shapes()[1].children()[0].shape);
  EXPECT_NE(again.shapes()[1].children()[1].shape, made.shapes()[1].children()[1].shape);
  EXPECT_EQ(again.shapes()[2].id(), "z");
  EXPECT_EQ(made.shapes()[2].id(), "y");

  // A list held once is written in place, unless a value holds the element written.
  deck::SlideSnapshot own;
  own.shapes = {shape_with_text("p", {{"kept"}})};
  // `taken` must share the element before the writes start. The first `mut(0)` then has to give
  // the list its own copy, which leaves the name and text seen by `taken` as they were.
  const ShapeValue taken{own.shapes.share(0)};
  own.shapes.mut(0).name = "renamed";
  own.shapes.mut(0).textStories.mut(0).paragraphs.mut(0).runs[0].text = "changed";
  EXPECT_EQ(taken.name(), "");
  EXPECT_EQ(taken.text(), "kept");
  EXPECT_EQ(own.shapes[0].name, "renamed");
}

TEST(Values, QuotedAndNumberForms) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The explicit length 8 keeps the final NUL in the control character case. C3 A9 is a single
  // printable letter and stays as it is, while CC 81 (U+0301) and E2 80 8B (U+200B) are written as
  // lower-case hex escapes without padding. A single quote is left alone because the form always
  // uses double quotes.
  const Case quoted[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"it's", "\"it's\""},
      {"a\\b", "\"a\\\\b\""},
      {std::string("t\tr\rn\n0\0", 8), "\"t\\tr\\rn\\n0\\0\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"e\xCC\x81", "\"e\\u{301}\""},      // a combining mark
      {"\xE2\x80\x8B", "\"\\u{200b}\""},  // a format character
  };
  for (const Case& c : quoted) EXPECT_EQ(repr_quoted(c.in), c.out) << c.out;

  // The plain form drops a zero fraction and does not use an exponent even for 1e-7. The map form
  // below differs on both points.
  EXPECT_EQ(repr_plain_number(1.0), "1");
  EXPECT_EQ(repr_plain_number(0.75), "0.75");
  EXPECT_EQ(repr_plain_number(1e-7), "0.0000001");

  // Whole values keep ".0" here. The switch to an exponent lies between 1e-4, still written
  // 0.0001, and 1e-5; 1e16 has one as well.
  const std::pair<double, const char*> map_numbers[] = {
      {1.0, "1.0"}, {0.5, "0.5"}, {0.0, "0.0"}, {1e-5, "1e-5"}, {1e-4, "0.0001"},
      {1.5e-7, "1.5e-7"}, {1e16, "1e16"}, {123456.0, "123456.0"}, {-0.25, "-0.25"},
  };
  for (const auto& [v, text] : map_numbers) EXPECT_EQ(repr_map_number(v), text) << v;
  EXPECT_EQ(repr_adjust_map({}), "{}");
  EXPECT_EQ(repr_adjust_map({{"adj1", 0.5}, {"adj2", 1.0}}), "{\"adj1\": 0.5, \"adj2\": 1.0}");
}

TEST(Values, Representations) {
  EXPECT_EQ(repr(DeckValue{9144000, 6858000, std::make_shared<const SlideValueList>(SlideValueList{{}, 3})}),
            "Deck(width_emu=9144000, height_emu=6858000, slides=3)");
  deck::SlideSnapshot slide;
  slide.id = "slide:0:256";
  // Default shapes are enough, since only their number is printed.
  slide.shapes = {deck::ShapeSnapshot{}, deck::ShapeSnapshot{}};
  EXPECT_EQ(repr(slide_value_from_snapshot(held(slide), 1)), "Slide(index=1, id=\"slide:0:256\", shapes=2)");
  deck::ShapeSnapshot shape;
  shape.id = "s";
  shape.kind = deck::ShapeKind::Picture;
  shape.name = "Pic \"1\"";
  EXPECT_EQ(repr(ShapeValue{held(shape)}), "Shape(id=\"s\", kind=\"picture\", name=\"Pic \\\"1\\\"\")");
  deck::StorySnapshot st;
  st.id = "st";
  // The length is set by hand on a story without paragraphs, which shows that the stored value is
  // printed and not one counted from the text.
  st.length = 4;
  EXPECT_EQ(repr(StoryValue{held(st)}), "Story(id=\"st\", length=4)");
  EXPECT_EQ(repr(ParagraphValue{"p", std::nullopt, 2, {}, "x"}), "Paragraph(level=2, text=\"x\")");
  EXPECT_EQ(repr(RunValue{"a\"b'", {}, {}, {}, {}, {}, {}}), "TextRun(\"a\\\"b'\")");
  EXPECT_EQ(repr(RectValue{1, -2, 3, 4}), "Rect(x=1, y=-2, width=3, height=4)");
  // Widths use the plain number form, so 1.0 appears as 1, while adjust values print it as 1.0.
  EXPECT_EQ(repr(StrokeValue{"#FF0000", 1.0}), "Stroke(color=\"#FF0000\", width_pt=1)");
  EXPECT_EQ(repr(StrokeValue{std::nullopt, std::nullopt}), "Stroke(color=None, width_pt=None)");
  EXPECT_EQ(repr(MediaValue{"ppt/media/image1.png", "image/png", {1, 2, 3}}),
            "Media(path=\"ppt/media/image1.png\", content_type=\"image/png\", bytes=3)");
  CommentValue comment;
  comment.id = "c";
  comment.author = "Ann";
  EXPECT_EQ(repr(comment), "Comment(id=\"c\", author=\"Ann\", resolved=false)");
  EXPECT_EQ(repr(DisplayListValue{960.0f, 540.5f, 2, "{}", 7}), "DisplayList(width=960, height=540.5, primitives=7)");
  EXPECT_EQ(repr(PngValue{10, 20, 0, {0, 0}}), "Png(width=10, height=20, bytes=2)");
  EXPECT_EQ(repr(SlideEditValue{"s", std::nullopt, 3}), "SlideEdit(slide_id=\"s\", from_index=None, to_index=3)");
  // The first field, the slide id "s", is left out of this form and of the shape edits that
  // follow.
  EXPECT_EQ(repr(ShapeEditValue{"s", "sh", 1}), "ShapeEdit(shape_id=\"sh\", index=1)");
  EXPECT_EQ(repr(TransformEditValue{"s", "sh", {}, {1, 2, 3, 4}}),
            "TransformEdit(shape_id=\"sh\", after=Rect(x=1, y=2, width=3, height=4))");
  EXPECT_EQ(repr(FillEditValue{"s", "sh", "#000000", std::nullopt}),
            "FillEdit(shape_id=\"sh\", before=\"#000000\", after=None)");
  EXPECT_EQ(repr(StrokeEditValue{"s", "sh", std::nullopt, StrokeValue{"#00FF00", 2.5}}),
            "StrokeEdit(shape_id=\"sh\", before=None, after=Stroke(color=\"#00FF00\", width_pt=2.5))");
  // The earlier value 0.1 is not printed; only the map after the edit is, even when it is empty.
  EXPECT_EQ(repr(AdjustEditValue{"s", "sh", {{"adj", 0.1}}, {}}), "AdjustEdit(shape_id=\"sh\", after={})");
  EXPECT_EQ(repr(TextEditValue{"st", 1, 3, "ab"}), "TextEdit(story_id=\"st\", start=1, end=3)");
  EXPECT_EQ(repr(CommentEditValue{"c\n", "s", std::nullopt, true}), "CommentEdit(comment_id=\"c\\n\")");
}

}  // namespace
}  // namespace qp::python
