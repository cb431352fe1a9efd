/*
 * Checks the read path from request text to printed answer. A JSON request becomes an optional
 * list of slide ids, the collector takes the matching slides and their text stories out of a deck
 * snapshot under a byte budget, and printers turn the result or its refusal into JSON with sorted
 * keys. Measuring must count exactly the bytes that printing writes, since the budget is compared
 * with printed record lengths. Several tests share one small deck whose order and story positions
 * fix the expected ids and budgets.
 */
#include "export/read_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/json.h"
#include "requests/snapshot_builders.h"

namespace qp::exporting {
namespace {

using deck::ShapeSnapshot;
using deck::SlideSnapshot;
using requests::EditCode;
using requests::EditReport;
using requests::fixtures::shape;
using requests::fixtures::story;

// Members not given here keep their defaults; notes, for one, stay unset, and the printed slide
// then has no such key.
SlideSnapshot slide(std::string id, std::vector<ShapeSnapshot> shapes = {}) {
  SlideSnapshot s;
  s.id = std::move(id);
  s.shapes = std::move(shapes);
  return s;
}

deck::DeckSnapshot deck_of(std::vector<SlideSnapshot> slides) {
  deck::DeckSnapshot d;
  d.slides = std::move(slides);
  return d;
}

// Passed as the source slides in these tests, so the expected results rest on the snapshot alone.
const std::vector<model::Slide> kNoSource;

// Three slides, the second with a group whose member holds a story.
deck::DeckSnapshot three_slides() {
  // The story on s2 sits one level down, so a collector that looked at top-level shapes alone
  // would miss it. s1 gives ta, s2 gives tg from member g.0, and s3 gives none; the story counts
  // and budgets below depend on this layout.
  return deck_of({slide("s1", {shape("a", {story("ta", {"one"})})}),
                  slide("s2", {shape("g", {}, {shape("g.0", {story("tg", {"two", "three"})})})}),
                  slide("s3")});
}

// Keeps the order and any repeats of the result, so comparing the list checks sequence and
// uniqueness as well as membership.
std::vector<std::string> ids_of(const ReadContent& c) {
  std::vector<std::string> out;
  for (const auto& s : c.slides) out.push_back(s.id);
  return out;
}

// Every object of a parsed value has its keys in ascending byte order, at every depth.
bool keys_sorted(const json::JsonValue& v) {
  // The comparison of neighbours is strict, so a repeated key fails as well as a misplaced one:
  // adj, adj2 passes, while adj2, adj and adj, adj do not. Starting at 1 lets an object with no
  // members or a single one pass.
  for (size_t k = 1; k < v.members.size(); ++k) {
    if (!(v.members[k - 1].key < v.members[k].key)) return false;
  }
  // Order at this level says nothing about nested objects, so member values and array items are
  // checked by recursion. A value with neither members nor items returns true and ends it.
  for (const auto& m : v.members) {
    if (!keys_sorted(m.value)) return false;
  }
  for (const auto& item : v.items) {
    if (!keys_sorted(item)) return false;
  }
  return true;
}

TEST(ReadRequestReader, ReadsTheOneMemberInEitherFormAndRefusesTheRest) {
  struct Case {
    const char* json;
    std::optional<std::vector<std::string>> ids;
  };
  // A missing list and an empty list stay apart: {}, null and [] leave the optional unset, while
  // an empty array sets it to no ids. The collector reads the whole deck for the first and nothing
  // for the second. In the array form the first element stands for slideIds, and [["s2","s1"]]
  // keeps the order sent.
  const std::vector<Case> read = {
      {"{}", std::nullopt},
      {R"({"slideIds":null})", std::nullopt},
      {" [] ", std::nullopt},
      {R"({"slideIds":[]})", std::vector<std::string>{}},
      {R"([["s2","s1"]])", std::vector<std::string>{"s2", "s1"}},
  };
  for (const auto& c : read) {
    auto r = read_request_read(c.json);
    ASSERT_TRUE(r.ok()) << c.json;
    EXPECT_EQ(r->slideIds, c.ids) << c.json;
  }
  struct Refused {
    const char* json;
    const char* message;
  };
  // Columns count from 1 and point at the last byte read of the offending token. In the first case
  // the brace is column 1 and the quoted name fills 2 to 10, hence 10; in the third the second
  // slideIds fills 16 to 25, hence 25. Empty input has read nothing and reports column 0.
  const std::vector<Refused> refused = {
      {R"({"slideId":["s1"]})", "unknown field `slideId`, expected `slideIds` at line 1 column 10"},
      {R"({"slideIds":["s1",2]})", "invalid type: integer `2`, expected a string at line 1 column 19"},
      {R"({"slideIds":[],"slideIds":[]})", "duplicate field `slideIds` at line 1 column 25"},
      {R"({} {})", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : refused) {
    auto r = read_request_read(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    // std::get throws on the wrong alternative, so the kind of error is asserted before its text
    // is read.
    ASSERT_TRUE(std::holds_alternative<json::JsonError>(r.error())) << c.json;
    EXPECT_EQ(std::get<json::JsonError>(r.error()).text(), c.message) << c.json;
  }
}

TEST(ReadRequestReader, MeasuresTheRawTextAndItsCompactForm) {
  // {"slideIds":["x…x"]}: 17 bytes around the id.
  const std::string compact_exact = R"({"slideIds":[")" + std::string(requests::kRequestJsonBytes - 17, 'x') + R"("]})";
  ASSERT_EQ(compact_exact.size(), requests::kRequestJsonBytes);
  EXPECT_TRUE(read_request_read(compact_exact).ok());

  // Too long to be read at all: refused before the reader sees it.
  auto raw = read_request_read(std::string(requests::kRequestJsonBytes + 1, '['));
  ASSERT_FALSE(raw.ok());
  EXPECT_TRUE(std::holds_alternative<EditReport>(raw.error()));
}

TEST(ReadContentCollect, SelectsRequestedSlidesInDeckOrderOnce) {
  struct Case {
    std::optional<std::vector<std::string>> ids;
    std::vector<std::string> slides;
    size_t stories;
  };
  // The ids act as a filter on the deck, not as a sequence: s2, s1, s2 returns s1, s2, each once.
  // An unset list selects the three slides, an empty one selects none, and neither is an error.
  const std::vector<Case> cases = {
      {std::nullopt, {"s1", "s2", "s3"}, 2},
      {std::vector<std::string>{"s2", "s1", "s2"}, {"s1", "s2"}, 2},
      {std::vector<std::string>{"s3"}, {"s3"}, 0},
      {std::vector<std::string>{}, {}, 0},
  };
  for (const auto& c : cases) {
    auto r = read_content_collect(three_slides(), kNoSource, ReadRequest{c.ids});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(ids_of(*r), c.slides);
    EXPECT_EQ(r->stories.size(), c.stories);
  }
  // Stories in pre-order with their ids.
  auto all = read_content_collect(three_slides(), kNoSource, ReadRequest{});
  ASSERT_TRUE(all.ok());
  // Index 1 is the story inside the group. It is addressed by the member's id g.0, not by the
  // group's id g, and its two paragraphs are joined with one newline.
  EXPECT_EQ(all->stories[1].slideId, "s2");
  EXPECT_EQ(all->stories[1].shapeId, "g.0");
  EXPECT_EQ(all->stories[1].storyId, "tg");
  EXPECT_EQ(all->stories[1].text, "two\nthree");

  // A deck without slides.
  auto none = read_content_collect(deck_of({}), kNoSource, ReadRequest{});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->slides.empty());
}

TEST(ReadContentCollect, RefusesTheFirstMissingIdInRequestOrder) {
  // s1 exists and both q and r do not, so the report must name q, the earlier of the two in the
  // request. A single unknown id refuses the whole read, even though s1 could have been returned.
  auto r = read_content_collect(three_slides(), kNoSource, ReadRequest{std::vector<std::string>{"s1", "q", "r"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, EditCode::MissingTarget);
  EXPECT_EQ(r.error().message, "slide \"q\" was not found");
  EXPECT_EQ(r.error().target, (requests::EditTarget{requests::SlideTarget{"q"}}));

  // 68 bytes, four past what the message shows of an id.
  const std::string long_id = std::string(64, 'i') + "tail";
  auto cut = read_content_collect(three_slides(), kNoSource, ReadRequest{std::vector<std::string>{long_id}});
  ASSERT_FALSE(cut.ok());
  // The message keeps the first 64 bytes, closes the quote and then adds an ellipsis, written here
  // as its three UTF-8 bytes. The target below carries the full id, so a caller can still find the
  // slide by it.
  EXPECT_EQ(cut.error().message, "slide \"" + std::string(64, 'i') + "\"\xE2\x80\xA6 was not found");
  EXPECT_EQ(cut.error().target, (requests::EditTarget{requests::SlideTarget{long_id}}));
}

TEST(ReadContentCollect, RefusesAStoryItsProjectionCannotAddress) {
  auto bad = story("tb", {"abc"});
  // Makes the stored length disagree with the paragraphs. A one-letter story has length 2 in the
  // printed shape further down, so 9 is more than these three letters account for, and offsets
  // into the text could not be trusted to match the story.
  bad.length = 9;
  auto d = deck_of({slide("s1", {shape("p", {bad})})});
  auto r = read_content_collect(std::move(d), kNoSource, ReadRequest{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, EditCode::Unsupported);
  EXPECT_EQ(r.error().message, "story \"tb\" holds content its text projection cannot address");
  // The extra parentheses keep the commas inside the braces from being read as macro argument
  // separators.
  EXPECT_EQ(r.error().target, (requests::EditTarget{requests::StoryTarget{"s1", "p", "tb"}}));
}

// The budget is the sum of the record lengths: a budget of exactly that sum reads, and each
// byte less names the record that crosses it.
TEST(ReadContentCollect, TheOutputBudgetNamesTheRecordThatCrossesIt) {
  // Reads once without an explicit budget to obtain the records whose printed lengths set the
  // budgets below, so the numbers follow the printer if its format changes.
  auto probe = read_content_collect(three_slides(), kNoSource, ReadRequest{});
  ASSERT_TRUE(probe.ok());
  const auto& c = *probe;
  const uint64_t slide1 = read_content_slide_text(c.slides[0]).size();
  const uint64_t story1 = read_content_story_text(c.stories[0]).size();
  const uint64_t slide2 = read_content_slide_text(c.slides[1]).size();
  const uint64_t story2 = read_content_story_text(c.stories[1]).size();
  const uint64_t slide3 = read_content_slide_text(c.slides[2]).size();
  const uint64_t total = slide1 + story1 + slide2 + story2 + slide3;

  using requests::EditTarget;
  struct Case {
    uint64_t budget;
    std::optional<EditTarget> target;  // none: the read fits
  };
  // Records are charged in the order slide, its stories, next slide. With lengths of, say, 100,
  // 50, 120, 60 and 40 the total is 370: a budget of 369 has 39 left when s3 needs 40 and names
  // s3, while 329 has 59 left when tg needs 60 and names that story.
  const std::vector<Case> cases = {
      {total, std::nullopt},
      {total - 1, EditTarget{requests::SlideTarget{"s3"}}},
      {slide1 + story1 + slide2 + story2 - 1, EditTarget{requests::StoryTarget{"s2", "g.0", "tg"}}},
      {slide1 + story1 + slide2 - 1, EditTarget{requests::SlideTarget{"s2"}}},
      {slide1 + story1 - 1, EditTarget{requests::StoryTarget{"s1", "a", "ta"}}},
      {slide1, EditTarget{requests::StoryTarget{"s1", "a", "ta"}}},  // the slide fits, its story does not
      {0, EditTarget{requests::SlideTarget{"s1"}}},
  };
  for (const auto& k : cases) {
    auto r = read_content_collect(three_slides(), kNoSource, ReadRequest{}, k.budget);
    if (!k.target) {
      EXPECT_TRUE(r.ok()) << k.budget;
      continue;
    }
    ASSERT_FALSE(r.ok()) << k.budget;
    EXPECT_EQ(r.error().code, EditCode::LimitExceeded);
    // The text gives 64 * 1024 * 1024 although the budgets passed here are far smaller, so the
    // number in the message does not follow the argument. Only the target tells which record
    // crossed the budget.
    EXPECT_EQ(r.error().message, "a read returns at most 67108864 bytes; read fewer slides");
    EXPECT_EQ(r.error().target, k.target) << k.budget;
  }
  // Read one slide at a time, each fits a budget the whole deck does not.
  for (const char* id : {"s1", "s2", "s3"}) {
    EXPECT_TRUE(read_content_collect(three_slides(), kNoSource, ReadRequest{std::vector<std::string>{id}}, total - 1).ok());
  }
}

// A shape carrying every member that can be left out, nested in a group, with the model pieces.
ShapeSnapshot rich_shape() {
  // Values are picked so that a wrong rule changes the printed text: set against unset, false
  // against missing, and numbers at the edges of the decimal and exponent forms.
  ShapeSnapshot s = shape("p", {story("t", {"x"})});
  s.kind = deck::ShapeKind::Picture;
  s.name = "Pic \"1\"";
  // Large enough to print in exponent form as 1e16, whereas the rotation of a plain shape prints
  // as 0.0.
  s.rotationDeg = 1e16;
  s.width = -1;
  // Given in the order x, y, width, height, rotation, flipH, flipV. The differing numbers and the
  // two opposite flags would expose swapped members.
  s.inherited = deck::InheritedTransform{1, 2, 3, 4, 1.5e-7, true, false};
  s.hidden = true;
  s.geometry = model::ShapeGeometry::from_text("rect");
  // Inserted in descending order, so the printer has to sort: adj comes out first. 0.00001 stays
  // decimal, while 1.5e-7 above takes an exponent.
  s.adjustValues = {{"adj2", 0.25}, {"adj", 0.00001}};
  model::Placeholder placeholder;
  placeholder.placeholderType = "body";
  s.placeholder = std::move(placeholder);
  model::ColorValue red;
  red.rgb = "FF0000";
  s.fill = model::ShapeFill{model::FillType::Solid, std::move(red), std::nullopt};
  s.resolvedFillColor = std::string("#FF0000");
  model::ShapeOutline outline;
  // JSON has no form for a value that is not a number, so the outline prints its width as null
  // instead of failing or writing invalid text.
  outline.width = std::numeric_limits<double>::quiet_NaN();
  s.outline = std::move(outline);
  s.mediaPartPath = std::string("ppt/media/image1.png");
  s.pendingMedia = deck::PendingMedia{"image/png", "AAAA"};
  // The two effects differ in useAlpha: an explicit false is printed, an unset one is left out.
  // The colours from and to print as null in both.
  s.blipEffects.mut().push_back(model::BlipEffect{model::BlipEffect::ColorChange{std::nullopt, std::nullopt, false}});
  s.blipEffects.mut().push_back(model::BlipEffect{model::BlipEffect::ColorChange{}});
  // Bold is set to false while italic and underline stay unset, so the output must show false for
  // the first and null for the others.
  deck::TextStyle& style = s.textStories.mut(0).paragraphs.mut(0).runs[0].style;
  style.caps = model::TextCaps::Small;
  style.fontSizePt = 12.0;
  style.bold = false;
  return s;
}

TEST(ReadContentPrint, PrintsEveryMemberSortedWithItsPresenceRule) {
  // Unset members follow one of two rules, and this string fixes which applies. graphic,
  // resolvedOutlineColor and the placeholder's index print as null, while the unset third member
  // of the fill leaves no key at all. Moving a member from one rule to the other changes the
  // output format and its measured size.
  const std::string text = read_content_shape_text(rich_shape());
  EXPECT_EQ(text,
            "{\"adjustValues\":{\"adj\":0.00001,\"adj2\":0.25},"
            "\"blipEffects\":[{\"from\":null,\"to\":null,\"type\":\"colorChange\",\"useAlpha\":false},"
            "{\"from\":null,\"to\":null,\"type\":\"colorChange\"}],"
            "\"children\":[],\"fill\":{\"color\":{\"rgb\":\"FF0000\"},\"type\":\"solid\"},"
            "\"flipH\":false,\"flipV\":false,\"geometry\":\"rect\",\"graphic\":null,\"height\":0,\"hidden\":true,"
            "\"id\":\"p\",\"inherited\":{\"flipH\":true,\"flipV\":false,\"height\":4,\"rotationDeg\":1.5e-7,"
            "\"width\":3,\"x\":1,\"y\":2},\"kind\":\"picture\",\"mediaPartPath\":\"ppt/media/image1.png\","
            "\"name\":\"Pic \\\"1\\\"\",\"outline\":{\"width\":null},"
            "\"pendingMedia\":{\"base64\":\"AAAA\",\"contentType\":\"image/png\"},"
            "\"placeholder\":{\"index\":null,\"orientation\":null,\"placeholderType\":\"body\",\"size\":null},"
            "\"resolvedFillColor\":\"#FF0000\",\"resolvedOutlineColor\":null,\"rotationDeg\":1e16,\"sourceId\":0,"
            "\"textStories\":[{\"id\":\"t\",\"length\":2,\"paragraphs\":[{\"alignment\":null,\"bulletJson\":null,"
            "\"id\":\"\",\"level\":0,\"runs\":[{\"style\":{\"bold\":false,\"caps\":\"small\",\"color\":null,"
            "\"fontFamily\":null,\"fontSizePt\":12.0,\"italic\":null,\"underline\":null},\"text\":\"x\"}]}]}],"
            "\"width\":-1,\"x\":0,\"y\":0}");

  // Left out: a shape that is not hidden, without inherited transform, pending media or effects.
  const std::string plain = read_content_shape_text(shape("q"));
  for (const char* key : {"\"hidden\"", "\"inherited\"", "\"pendingMedia\"", "\"blipEffects\""}) {
    EXPECT_EQ(plain.find(key), std::string::npos) << key;
  }
  // An unset fill keeps its key with null, unlike the keys checked in the loop above.
  EXPECT_NE(plain.find("\"fill\":null"), std::string::npos);
  EXPECT_NE(plain.find("\"rotationDeg\":0.0"), std::string::npos);
}

TEST(ReadContentPrint, NestsGroupsAndMeasuresWhatItPrints) {
  // A deep group: printing and measuring walk it without the call stack.
  ShapeSnapshot root = shape("g0");
  // Tracks the group being filled. Each round adds a subgroup at index 0 and a leaf with a story
  // at index 1, so the walk has to come back from the deepest branch to a sibling at each level.
  // The loop ends with g299 as the innermost group.
  ShapeSnapshot* at = &root;
  for (int depth = 1; depth < 300; ++depth) {
    at->children.push_back(shape("g" + std::to_string(depth)));
    at->children.push_back(shape("leaf" + std::to_string(depth), {story("t" + std::to_string(depth), {"a"})}));
    // Taken after both pushes, because a push may move the elements and leave an earlier pointer
    // dangling.
    at = &at->children.mut(0);
  }
  SlideSnapshot s = slide("s", {rich_shape(), std::move(root)});
  s.name = "n";
  s.notes = "speaker\tnotes";
  const std::string text = read_content_slide_text(s);
  // A writer given exactly the printed size must end at 0, and one with a byte less must fail.
  // Together they show that measuring neither undercounts nor overcounts, including escapes such
  // as the tab in the notes.
  json::BudgetWriter exact(text.size());
  EXPECT_TRUE(read_content_slide_budget(exact, s));
  EXPECT_EQ(exact.remaining, 0u);
  json::BudgetWriter short_by_one(text.size() - 1);
  EXPECT_FALSE(read_content_slide_budget(short_by_one, s));

  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("{\"id\":\"s\",\"layoutPartPath\":null,\"name\":\"n\",\"notes\":\"speaker\\tnotes\",\"shapes\":[", 0),
            0u);
  // The expected ending is 24 bytes long; a change to it needs the same change in the count.
  EXPECT_EQ(text.substr(text.size() - 24), "],\"sourcePartPath\":null}");
  EXPECT_EQ(read_content_slide_text(slide("e")).find("notes"), std::string::npos);
}

TEST(ReadContentPrint, PrintsModelPiecesAsValues) {
  // Two rows of two cells with nothing set beyond their defaults, the case in which rows can print
  // in their short form, as bare arrays of text bodies.
  model::Table plain_table;
  plain_table.rows.resize(2);
  for (auto& row : plain_table.rows) row.cells.resize(2);
  model::Table filled = plain_table;
  // A single fill in the second row is enough to switch the first row to the object form too, so
  // row forms are not mixed within a table.
  filled.rows[1].cells[0].fill = model::ShapeFill{model::FillType::None, std::nullopt, std::nullopt};

  model::GraphicFrameData::Unknown no_picture;
  model::GraphicFrameData::Unknown with_picture;
  with_picture.picture = model::Picture{};
  // The shadow is present but has nothing set, which must print as an empty object. It differs
  // from the effect list without a shadow below, where the outerShadow key itself is missing.
  with_picture.picture->shapeEffects = model::ShapeEffects{model::OuterShadow{}};

  model::GraphicFrameData::Unknown no_shadow = with_picture;
  no_shadow.picture->shapeEffects = model::ShapeEffects{};
  model::GraphicFrameData::Unknown shadow = with_picture;
  // The dereferences need the picture, its effects and the shadow to be set; copying with_picture
  // guarantees that.
  model::OuterShadow& set = *shadow.picture->shapeEffects->outerShadow;
  set.blurRadius = 5;
  set.rotateWithShape = false;
  set.scaleX = 0.5;
  set.alignment = "tl";

  model::TableCell numbered;
  numbered.text.paragraphs.resize(1);
  // startAt is printed even at 1, but a restart of false is left out, so the printer treats the
  // two plain values differently.
  numbered.text.paragraphs[0].properties.bullet = model::Bullet{model::Bullet::AutoNumber{"arabicPeriod", 1, false}};
  model::Table bullets;
  bullets.rows.push_back(model::TableRow{0, {numbered}});

  struct Case {
    const char* name;
    model::GraphicFrameData graphic;
    std::vector<const char*> present;
    std::vector<const char*> absent;
  };
  const std::vector<Case> cases = {
      {"rows of text bodies", {plain_table}, {"\"rows\":[[{", "\"type\":\"table\""}, {"\"cells\"", "\"grid\"", "\"properties\""}},
      {"one fill turns every row into an object",
       {filled},
       {"\"rows\":[{\"cells\":[{\"text\":{", "\"height\":0}", "{\"fill\":{\"type\":\"none\"},\"text\":"},
       {"\"gridSpan\"", "\"rowSpan\"", "\"merged\"", "\"borders\""}},
      {"unknown without a picture", {no_picture}, {"{\"type\":\"unknown\",\"uri\":null}"}, {"\"picture\""}},
      {"fallback picture",
       {with_picture},
       {"\"hidden\":false", "\"shapeEffects\":{\"outerShadow\":{}}"},
       {"\"geometry\"", "\"kind\"", "\"adjustValues\"", "\"alignment\"", "\"rotateWithShape\""}},
      {"effect list without a shadow", {no_shadow}, {"\"shapeEffects\":{}"}, {"outerShadow"}},
      {"shadow with its set members",
       {shadow},
       {"\"outerShadow\":{\"alignment\":\"tl\",\"blurRadius\":5,\"rotateWithShape\":false,\"scaleX\":0.5}"},
       {"\"scaleY\""}},
      {"auto-numbered bullet", {bullets}, {"\"bullet\":{\"scheme\":\"arabicPeriod\",\"startAt\":1,\"type\":\"autoNumber\"}"}, {"\"restart\""}},
      {"chart", {model::GraphicFrameData::ChartRef{"rId2", std::nullopt}}, {"\"graphic\":{\"partPath\":null,\"relationshipId\":\"rId2\",\"type\":\"chart\"}"}, {}},
  };
  for (const auto& c : cases) {
    ShapeSnapshot s = shape("f");
    s.kind = deck::ShapeKind::GraphicFrame;
    s.graphic = c.graphic;
    auto parsed = json::parse_json(read_content_shape_text(s));
    ASSERT_TRUE(parsed.ok()) << c.name;
    EXPECT_TRUE(keys_sorted(*parsed)) << c.name;
    // Searching the graphic alone matters for the absent lists: the surrounding shape prints its
    // own kind, geometry and adjustValues, which would make the fallback picture case fail.
    const std::string graphic = "\"graphic\":" + json::value_text(*parsed->find("graphic"), false);
    for (const char* p : c.present) EXPECT_NE(graphic.find(p), std::string::npos) << c.name << ": " << p << "\n" << graphic;
    for (const char* a : c.absent) EXPECT_EQ(graphic.find(a), std::string::npos) << c.name << ": " << a << "\n" << graphic;
    // Measured in declaration order, printed sorted: the same length.
    const SlideSnapshot holder = slide("", {s});
    json::BudgetWriter exact(read_content_slide_text(holder).size());
    EXPECT_TRUE(read_content_slide_budget(exact, holder)) << c.name;
    EXPECT_EQ(exact.remaining, 0u) << c.name;
  }
}

TEST(ReadContentPrint, StoryRecordsGiveSpansLineBreaksAndEscapes) {
  // Five letters, then a letter, a line break and a letter.
  auto d = deck_of({slide("s1", {shape("p", {story("t", {"abcde", "f\ng"}, "para")})})});
  auto r = read_content_collect(std::move(d), kNoSource, ReadRequest{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->stories.size(), 1u);
  // Offsets run over the joined text. The first paragraph covers 0 to 5, the newline joining the
  // paragraphs takes position 5, and the second starts at 6: f at 6, the line break at 7, g at 8,
  // end at 9. Ends are exclusive, and the joining newline is not listed among lineBreaks.
  EXPECT_EQ(read_content_story_text(r->stories[0]),
            "{\"paragraphs\":[{\"editable\":true,\"end\":5,\"fields\":[],\"lineBreaks\":[],\"paragraphId\":\"para0\","
            "\"start\":0},{\"editable\":true,\"end\":9,\"fields\":[],\"lineBreaks\":[7],\"paragraphId\":\"para1\","
            "\"start\":6}],\"shapeId\":\"p\",\"slideId\":\"s1\",\"storyId\":\"t\",\"text\":\"abcde\\nf\\ng\"}");

  ReadContentStory s{"s", "p", "t", "\"\t\x01\x7F\xC3\xA9\xF0\x9F\x98\x80", {}};
  // Built by hand to reach fields and editable false. The first field has no type and prints
  // without that key; the second is an empty span with start and end both 1.
  s.paragraphs.push_back(ReadContentParagraph{"", 0, 1, {}, {ReadContentField{0, 1, std::nullopt}, ReadContentField{1, 1, "slidenum"}}, false});
  EXPECT_EQ(read_content_story_text(s),
            "{\"paragraphs\":[{\"editable\":false,\"end\":1,\"fields\":[{\"end\":1,\"start\":0},"
            "{\"end\":1,\"fieldType\":\"slidenum\",\"start\":1}],\"lineBreaks\":[],\"paragraphId\":\"\",\"start\":0}],"
            "\"shapeId\":\"p\",\"slideId\":\"s\",\"storyId\":\"t\","
            "\"text\":\"\\\"\\t\\u0001\x7F\xC3\xA9\xF0\x9F\x98\x80\"}");
}

TEST(ReadContentPrint, PrintsResultsAndRefusalsWithSortedMembers) {
  // An empty read is still a success and prints both arrays, so a client need not test for missing
  // keys.
  ReadContentResult empty{"v-1", ReadContent{}};
  EXPECT_EQ(read_content_print(empty), "{\"ok\":true,\"slides\":[],\"stories\":[],\"version\":\"v-1\"}");

  auto content = read_content_collect(three_slides(), kNoSource, ReadRequest{});
  ASSERT_TRUE(content.ok());
  const std::string text = read_content_print(ReadContentResult{"v", std::move(*content)});
  auto parsed = json::parse_json(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(keys_sorted(*parsed));

  const requests::EditTarget target{requests::SlideTarget{"q"}};
  // A refusal replaces slides and stories with failure and turns ok to false, but keeps the
  // version, so the caller still learns which state it was judged against.
  ReadContentResult refused{"v-2", EditReport::make(EditCode::MissingTarget, "slide \"q\" was not found", &target)};
  EXPECT_EQ(read_content_print(refused),
            "{\"failure\":{\"code\":\"missing-target\",\"message\":\"slide \\\"q\\\" was not found\","
            "\"target\":{\"kind\":\"slide\",\"slideId\":\"q\"}},\"ok\":false,\"version\":\"v-2\"}");
}

}  // namespace
}  // namespace qp::exporting
