/*
 * Checks how a save is planned by comparing the current deck with the baseline snapshot and the
 * parsed package. Slides are matched by id and become unchanged, patched or added entries, and
 * within a patched slide the shapes become keep, patch or insert entries. Notes, comments and
 * slide size travel beside the slides and are absent when nothing about them changed. Most tests
 * copy the baseline, edit the copy and look at the resulting plan. Input that cannot be tied back
 * to its source must give an error with an exact message.
 */
#include "save/save_model.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace qp::save {
namespace {

using deck::ShapeSnapshot;
using deck::SlideSnapshot;

// Unless a test overrides them, the box is at 100, 200 with size 1000 by 500; the offsets and
// sizes expected further down derive from these numbers. Tests pass source id 0 for shapes that
// the source does not have.
ShapeSnapshot shape(std::string id, uint32_t source_id, int64_t x = 100, int64_t w = 1000) {
  ShapeSnapshot s;
  s.id = std::move(id);
  s.sourceId = source_id;
  s.name = "s";
  s.geometry = model::ShapeGeometry::from_text("rect");
  s.x = x;
  s.y = 200;
  s.width = w;
  s.height = 500;
  return s;
}

// Makes one paragraph for each pair of id and text, holding a single run with default style.
deck::StorySnapshot story(std::string id, std::vector<std::pair<std::string, std::string>> paragraphs) {
  deck::StorySnapshot s;
  s.id = std::move(id);
  for (auto& [pid, text] : paragraphs) {
    deck::ParagraphSnapshot p;
    p.id = pid;
    p.runs.push_back(deck::RunSnapshot{text, {}});
    s.paragraphs.push_back(std::move(p));
  }
  return s;
}

deck::CommentSnapshot comment(std::string id, std::string slide_id, std::string text) {
  deck::CommentSnapshot c;
  c.id = std::move(id);
  c.slideId = std::move(slide_id);
  c.author = "A";
  c.text = std::move(text);
  return c;
}

// The id is the one field set, because matching a snapshot shape to its source element compares
// that id with the snapshot's sourceId.
model::ShapeNode node(uint32_t id) {
  model::Shape s;
  s.common.id = id;
  return model::ShapeNode(std::move(s));
}

// Two source slides: slide1 with shapes 2 and 3, slide2 with shape 2.
struct ModelDecks {
  model::PptxPackage package;
  deck::DeckSnapshot baseline;

  // Package and baseline must describe the same file. Part paths agree, the number at the end of a
  // shape id is the shape's position in its slide, and sourceId equals the id of the node there.
  // Shape id 2 occurs on both slides, so a source id is unique within one slide at most.
  ModelDecks() {
    model::Slide one;
    one.partPath = "ppt/slides/slide1.xml";
    one.shapes = {node(2), node(3)};
    model::Slide two;
    two.partPath = "ppt/slides/slide2.xml";
    two.shapes = {node(2)};
    package.slides = {one, two};

    SlideSnapshot a;
    a.id = "slide:0:256";
    a.sourcePartPath = "ppt/slides/slide1.xml";
    a.shapes = {shape("slide:0:256:shape:0", 2), shape("slide:0:256:shape:1", 3)};
    // A story id is "story:" followed by the id of its shape and a suffix, here ":0" for the
    // shape's own text. The save checks this form, so a fixture with another id would be refused
    // once its text changes.
    a.shapes.mut(0).textStories = {story("story:slide:0:256:shape:0:0", {{"para:story:slide:0:256:shape:0:0:0", "one"},
                                                                     {"para:story:slide:0:256:shape:0:0:1", "two"}})};
    SlideSnapshot b;
    b.id = "slide:1:257";
    b.sourcePartPath = "ppt/slides/slide2.xml";
    b.notes = "old notes";
    b.shapes = {shape("slide:1:257:shape:0", 2)};
    baseline.slides = {a, b};
    baseline.widthEmu = 9144000;
    baseline.heightEmu = 6858000;
  }
};

// Throws std::bad_variant_access if the entry is a keep or an insert. The reference points into
// the given entry, so the list that holds it must outlive the result.
const ShapePatch& patch_of(const ShapeSave& save) { return std::get<ShapeSave::Patch>(save.value).patch; }

TEST(SaveModel, NotesOnlyChangePatchesTheSlideWithEveryShapeKept) {
  ModelDecks d;
  deck::DeckSnapshot current = d.baseline;
  current.slides[1].notes = "new notes";
  auto model = package_write_model(current, d.baseline, d.package);
  ASSERT_TRUE(model) << model.error().message();
  ASSERT_EQ(model->slides.size(), 2u);
  EXPECT_EQ(model->slides[0], (SlideSave{SlideSave::Unchanged{"ppt/slides/slide1.xml"}}));
  const auto& patched = std::get<SlideSave::Patched>(model->slides[1].value);
  // The slide counts as patched although no shape differs, and its shape is still listed, as a
  // keep of source position 0.
  EXPECT_EQ(patched.shapes, (std::vector<ShapeSave>{ShapeSave{ShapeSave::Keep{0}}}));
  ASSERT_TRUE(model->notes);
  // The entry holds the source part, the slide's position in the saved deck and the new text. The
  // first slide's notes did not change, so it has no entry.
  EXPECT_EQ(*model->notes, (std::vector<NotesSave>{{"ppt/slides/slide2.xml", 1, "new notes"}}));
  EXPECT_FALSE(model->slideSize);
}

TEST(SaveModel, NewSlidesAreAddedWithNotesAndDeletedOnesProduceNothing) {
  ModelDecks d;
  deck::DeckSnapshot current = d.baseline;
  SlideSnapshot added;
  added.id = "slide:7:0";
  added.layoutPartPath = "ppt/slideLayouts/slideLayout2.xml";
  added.name = "";
  added.shapes = {shape("shape:7:1", 0)};
  // Slide2 moves from second to first place and must still come out as unchanged, since its
  // position is not part of its content.
  current.slides = {current.slides[1], added};  // slide1 deleted, slide2 first, a new slide last
  auto model = package_write_model(current, d.baseline, d.package);
  ASSERT_TRUE(model) << model.error().message();
  ASSERT_EQ(model->slides.size(), 2u);
  EXPECT_EQ(model->slides[0], (SlideSave{SlideSave::Unchanged{"ppt/slides/slide2.xml"}}));
  const auto& created = std::get<SlideSave::Added>(model->slides[1].value);
  // An empty name is still a name and must not turn into an absent one.
  EXPECT_EQ(created.name, std::optional<std::string>(""));
  EXPECT_EQ(created.layoutPartPath, added.layoutPartPath);
  ASSERT_EQ(created.shapes.size(), 1u);
  EXPECT_EQ(created.shapes[0].geometry.text(), "rect");
  EXPECT_EQ(created.shapes[0].cx, 1000);
  ASSERT_TRUE(model->notes);
  // A new slide has no source part, so its notes entry carries nullopt and is found by position 1
  // in the saved deck. The entry is there even though the text is empty.
  EXPECT_EQ(*model->notes, (std::vector<NotesSave>{{std::nullopt, 1, ""}}));
}

TEST(SaveModel, RefusesAMatchedSlideWithoutSourcePart) {
  ModelDecks d;
  deck::DeckSnapshot current = d.baseline;
  // The id still matches a baseline slide, but without the part path there is nothing to keep or
  // patch, so the whole save must fail.
  current.slides[0].sourcePartPath.reset();
  auto model = package_write_model(current, d.baseline, d.package);
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().message(), "could not write PPTX: slide slide:0:256 has no source part");

}

TEST(SaveModel, ChangedCommentsAreCarriedForTheirSlideOnly) {
  ModelDecks d;
  deck::DeckSnapshot current = d.baseline;
  // With equal comment lists the plan has no comments at all, which is different from a plan with
  // an empty list.
  EXPECT_FALSE(package_write_model(current, d.baseline, d.package)->comments);
  current.comments.push_back(comment("comment:x", "slide:0:256", "hi"));
  auto model = package_write_model(current, d.baseline, d.package);
  ASSERT_TRUE(model);
  ASSERT_TRUE(model->comments);
  ASSERT_EQ(model->comments->slides.size(), 1u);
  EXPECT_EQ(model->comments->slides[0].sourcePartPath, "ppt/slides/slide1.xml");
  ASSERT_EQ(model->comments->slides[0].comments.size(), 1u);
  EXPECT_EQ(model->comments->slides[0].comments[0].text, "hi");
}

TEST(SaveModel, CommentsOfDeletedSlidesVanishWithTheirSlides) {
  ModelDecks d;
  d.baseline.comments = {comment("comment:0:1", "slide:0:256", "first"),
                         comment("comment:1:2", "slide:1:257", "second")};
  deck::DeckSnapshot current = d.baseline;
  current.slides.erase(current.slides.begin());
  // The comment goes together with the slide it belongs to. The baseline still holds both, and a
  // baseline comment whose slide is gone must not make the save fail, even when no slide is left.
  current.comments.erase(current.comments.begin());
  EXPECT_TRUE(package_write_model(current, d.baseline, d.package));
  current.comments.clear();
  current.slides.clear();
  EXPECT_TRUE(package_write_model(current, d.baseline, d.package));
}

TEST(SaveModel, ASlideSizeChangeIsCarried) {
  ModelDecks d;
  deck::DeckSnapshot current = d.baseline;
  current.widthEmu = 12192000;
  auto model = package_write_model(current, d.baseline, d.package);
  ASSERT_TRUE(model);
  // The size is carried as a pair, so the unchanged height comes along with the new width. The
  // slides themselves are not patched for it.
  EXPECT_EQ(model->slideSize, (SaveModel::SlideSize{12192000, 6858000}));
  EXPECT_EQ(model->slides[0], (SlideSave{SlideSave::Unchanged{"ppt/slides/slide1.xml"}}));
}

// One row of the patch table: edit changes two equal shapes, and expect inspects the patch made
// from them. Both are plain function pointers, so the lambdas in the table cannot capture
// anything.
struct PatchCase {
  const char* name;
  void (*edit)(ShapeSnapshot& baseline, ShapeSnapshot& current);
  void (*expect)(const ShapePatch& patch);
};

TEST(ShapeSaves, PatchCarriesExactlyWhatChanged) {
  const PatchCase cases[] = {
      {"moved", [](ShapeSnapshot&, ShapeSnapshot& c) { c.x += 5; },
       [](const ShapePatch& p) {
         // Offset is a pair, so x = 100 + 5 brings the unchanged y = 200 with it. The size did not
         // change and stays out of the patch.
         EXPECT_EQ(p.offset, (ShapePatch::Point{105, 200}));
         EXPECT_FALSE(p.size);
         EXPECT_FALSE(p.completion);
       }},
      {"resized in place", [](ShapeSnapshot&, ShapeSnapshot& c) { c.height = 900; },
       [](const ShapePatch& p) {
         EXPECT_FALSE(p.offset);
         EXPECT_EQ(p.size, (ShapePatch::Extent{1000, 900}));
       }},
      {"moved down and resized", [](ShapeSnapshot&, ShapeSnapshot& c) { c.y = 1; c.width = 7; },
       [](const ShapePatch& p) {
         EXPECT_EQ(p.offset, (ShapePatch::Point{100, 1}));
         EXPECT_EQ(p.size, (ShapePatch::Extent{7, 500}));
       }},
      {"inherited box moved",
       [](ShapeSnapshot& b, ShapeSnapshot& c) {
         // A zero size together with an inherited transform stands for a shape that takes its box
         // from elsewhere.
         b.width = c.width = 0;
         b.height = c.height = 0;
         b.inherited = c.inherited = deck::InheritedTransform{10, 20, 300, 400, 90, true, false};
         c.y = 50;
       },
       [](const ShapePatch& p) {
         EXPECT_EQ(p.offset, (ShapePatch::Point{100, 50}));
         // Once moved, the shape needs a full transform of its own. The offset comes from its own
         // x and y, while the missing size 300 by 400, the rotation 90 and the flips are filled in
         // from the inherited box.
         EXPECT_EQ(p.currentSize, (ShapePatch::Extent{300, 400}));
         EXPECT_EQ(p.completion, (ShapePatch::TransformCompletion{90, true, false}));
       }},
      {"inherited box given a size",
       [](ShapeSnapshot& b, ShapeSnapshot& c) {
         b.width = b.height = 0;
         b.inherited = deck::InheritedTransform{10, 20, 300, 400, 90, false, false};
         c.inherited = b.inherited;
       },
       [](const ShapePatch& p) {
         // The offset is carried although x and y did not change, because the shape now gets its
         // own box. It has a size of its own, so its own rotation 0 counts and not the inherited
         // 90.
         EXPECT_EQ(p.offset, (ShapePatch::Point{100, 200}));
         EXPECT_EQ(p.size, (ShapePatch::Extent{1000, 500}));
         EXPECT_EQ(p.completion, (ShapePatch::TransformCompletion{0, false, false}));
       }},
      {"rotated by a peer", [](ShapeSnapshot&, ShapeSnapshot& c) { c.rotationDeg = 45; c.flipV = true; },
       [](const ShapePatch& p) {
         EXPECT_EQ(p.completion, (ShapePatch::TransformCompletion{45, false, true}));
         // A changed rotation or flip has to be asked for explicitly, since a completion also
         // appears on plain moves of an inherited box, where the rotation was not edited.
         EXPECT_TRUE(p.rewriteRotation);
         EXPECT_FALSE(p.offset);
       }},
      {"inherited box turned by a peer",
       [](ShapeSnapshot& b, ShapeSnapshot& c) {
         b.width = c.width = 0;
         b.height = c.height = 0;
         b.inherited = c.inherited = deck::InheritedTransform{10, 20, 300, 400, 0, false, false};
         c.rotationDeg = 30;
       },
       [](const ShapePatch& p) {
         // Turning alone does not produce an offset. The inherited size is still passed along as
         // currentSize, and the shape's own rotation of 30 takes the place of the inherited 0.
         EXPECT_FALSE(p.offset);
         EXPECT_EQ(p.currentSize, (ShapePatch::Extent{300, 400}));
         EXPECT_EQ(p.completion, (ShapePatch::TransformCompletion{30, false, false}));
         EXPECT_TRUE(p.rewriteRotation);
       }},
      {"inherited box with text edited only",
       [](ShapeSnapshot& b, ShapeSnapshot& c) {
         b.width = c.width = 0;
         b.inherited = c.inherited = deck::InheritedTransform{10, 20, 300, 400, 0, false, false};
         // The edit touches an adjust value and leaves the box alike on both sides, so no part of
         // the transform may enter the patch.
         c.adjustValues.mut()["adj"] = 0.5;
       },
       [](const ShapePatch& p) {
         EXPECT_FALSE(p.offset);
         EXPECT_FALSE(p.size);
         EXPECT_FALSE(p.completion) << "the shape keeps inheriting its box";
       }},
      {"fill removed",
       [](ShapeSnapshot& b, ShapeSnapshot&) { b.fill = model::ShapeFill{model::FillType::Solid, model::ColorValue{}, std::nullopt}; },
       [](const ShapePatch& p) {
         // An unset fill in the patch means that the fill did not change. Removal is therefore a
         // value of its own, made when the baseline has a fill and the current shape has none.
         ASSERT_TRUE(p.fill);
         EXPECT_TRUE(std::holds_alternative<ShapePatch::FillRemoval>(*p.fill)) << "not a fill of type none";
         EXPECT_FALSE(p.offset);
       }},
      {"outline removed", [](ShapeSnapshot& b, ShapeSnapshot&) { b.outline = model::ShapeOutline{}; },
       [](const ShapePatch& p) {
         ASSERT_TRUE(p.outline);
         EXPECT_TRUE(std::holds_alternative<ShapePatch::OutlineRemoval>(*p.outline));
       }},
      {"adjusted", [](ShapeSnapshot&, ShapeSnapshot& c) { c.adjustValues.mut()["adj"] = 0.25; },
       [](const ShapePatch& p) { EXPECT_EQ(p.adjustValues, (std::map<std::string, double>{{"adj", 0.25}})); }},
      // A new preset carries the whole map the shape reads with, unchanged values included.
      {"preset changed",
       [](ShapeSnapshot& b, ShapeSnapshot& c) {
         b.adjustValues.mut()["adj"] = 0.25;
         // Makes the adjust values equal on both sides, so that the new geometry is the sole
         // reason for them to appear in the patch.
         c.adjustValues = b.adjustValues;
         c.geometry = model::ShapeGeometry::from_text("ellipse");
       },
       [](const ShapePatch& p) {
         EXPECT_EQ(p.geometry, std::optional<std::string>("ellipse"));
         EXPECT_EQ(p.adjustValues, (std::map<std::string, double>{{"adj", 0.25}}));
       }},
  };
  for (const PatchCase& test : cases) {
    SCOPED_TRACE(test.name);
    ShapeSnapshot b = shape("slide:0:1:shape:0", 2);
    ShapeSnapshot c = b;
    test.edit(b, c);
    // The shape id ends in 0 and sourceId is 2, which fits the single source node with id 2 at
    // position 0. Without that match the call would return an error instead of a patch.
    auto saves = shape_save_list({c}, {b}, {node(2)});
    ASSERT_TRUE(saves) << saves.error().message();
    ASSERT_TRUE(std::holds_alternative<ShapeSave::Patch>((*saves)[0].value));
    test.expect(patch_of((*saves)[0]));
  }
}

TEST(ShapeSaves, TextEditsKeepUnchangedSourceParagraphs) {
  ModelDecks d;
  deck::DeckSnapshot current = d.baseline;
  deck::StorySnapshot& s = current.slides[0].shapes.mut(0).textStories.mut(0);
  s.paragraphs.mut(1).runs[0].text = "two!";
  // The snapshot style writes colours with a hash sign, whereas the saved run properties hold the
  // bare six digits, as checked below.
  s.paragraphs.mut(1).runs[0].style.color = "#FF0000";
  deck::ParagraphSnapshot added;
  // No baseline paragraph has this id, so the paragraph is treated as new and gets no source
  // index.
  added.id = "para:7:1";
  added.alignment = "ctr";
  added.runs.push_back(deck::RunSnapshot{"new", {}});
  s.paragraphs.push_back(added);
  auto model = package_write_model(current, d.baseline, d.package);
  ASSERT_TRUE(model) << model.error().message();
  const auto& shapes = std::get<SlideSave::Patched>(model->slides[0].value).shapes;
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[1], (ShapeSave{ShapeSave::Keep{1}}));
  const ShapePatch& p = patch_of(shapes[0]);
  ASSERT_EQ(p.textTargets.size(), 1u);
  EXPECT_FALSE(p.textTargets[0].cell);
  const auto& paragraphs = p.textTargets[0].paragraphs;
  ASSERT_EQ(paragraphs.size(), 3u);
  EXPECT_EQ(paragraphs[0].sourceIndex, std::optional<uint64_t>(0));
  // An unchanged paragraph stays in the list with its source index, so the target describes the
  // full order of paragraphs and not just the edited ones.
  EXPECT_FALSE(paragraphs[0].changed);
  EXPECT_EQ(paragraphs[1].sourceIndex, std::optional<uint64_t>(1));
  EXPECT_TRUE(paragraphs[1].changed);
  // Editing a run marks the paragraph as changed but not its own properties. A new paragraph has
  // no source to fall back on, so its properties count as changed.
  EXPECT_FALSE(paragraphs[1].propertiesChanged);
  ASSERT_EQ(paragraphs[1].runs.size(), 1u);
  EXPECT_EQ(paragraphs[1].runs[0].text, "two!");
  EXPECT_EQ(paragraphs[1].runs[0].properties.color->rgb, std::optional<std::string>("FF0000"));
  EXPECT_FALSE(paragraphs[2].sourceIndex);
  EXPECT_TRUE(paragraphs[2].propertiesChanged);
  EXPECT_EQ(paragraphs[2].alignment, std::optional<std::string>("ctr"));
}

// The part after the shape id tells where the text belongs: ":0" is the shape's own text, and
// ":table:0:1" is cell 0, 1. A missing suffix, another shape's id, a cell part that is not a
// number and the suffix ":7" are all refused.
TEST(ShapeSaves, StoryAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"story:slide:0:1:shape:0", "could not write PPTX: story story:slide:0:1:shape:0 does not match its shape"},
      {"story:other:0", "could not write PPTX: story story:other:0 does not match its shape"},
      {"story:slide:0:1:shape:0:table:0:x", "could not write PPTX: story story:slide:0:1:shape:0:table:0:x does not match its shape"},
      {"story:slide:0:1:shape:0:7", "could not write PPTX: story story:slide:0:1:shape:0:7 does not match its shape"},
      {"story:slide:0:1:shape:0:table:0:1", ""},
      {"story:slide:0:1:shape:0:0", ""},
  };
  for (const auto& [id, message] : cases) {
    SCOPED_TRACE(id);
    ShapeSnapshot b = shape("slide:0:1:shape:0", 2);
    b.textStories = {story(id, {{"p", "a"}})};
    ShapeSnapshot c = b;
    // The text has to differ from the baseline, or the shape would be kept and there would be no
    // text target to look at.
    c.textStories.mut(0).paragraphs.mut(0).runs[0].text = "b";
    auto saves = shape_save_list({c}, {b}, {node(2)});
    if (*message) {
      ASSERT_FALSE(saves);
      EXPECT_EQ(saves.error().message(), message);
      continue;
    }
    ASSERT_TRUE(saves) << saves.error().message();
    const auto& target = patch_of((*saves)[0]).textTargets.at(0);
    if (std::string_view(id).find("table") != std::string_view::npos) {
      EXPECT_EQ(target.cell, (SavedTextTarget::Cell{0, 1}));
    } else {
      EXPECT_FALSE(target.cell);
    }
  }
}

// A shape id gives a position, and the node at that position must still have the shape's sourceId.
// Position 4 is past the end of four nodes, and position 1 holds id 3 instead of 2, so both are
// refused. An id without a readable position gets a different message. A null message marks a case
// that must succeed.
TEST(ShapeSaves, SourceIndexMustStillNameTheSourceElement) {
  const std::vector<model::ShapeNode> source = {node(2), node(3), node(4), node(9)};
  const std::pair<ShapeSnapshot, const char*> cases[] = {
      {shape("s:shape:3.1", 9), nullptr},
      {shape("s:shape:+1", 3), nullptr},
      {shape("s:shape:x", 2), "could not write PPTX: shape s:shape:x has no source index"},
      {shape("shape:7:1", 2), "could not write PPTX: shape shape:7:1 has no source index"},
      {shape("s:shape:4", 2),
       "could not write PPTX: shape s:shape:4 no longer addresses source shape 2: this update was seeded by a "
       "different parse of the file and has to be re-seeded from it"},
      {shape("s:shape:1", 2),
       "could not write PPTX: shape s:shape:1 no longer addresses source shape 2: this update was seeded by a "
       "different parse of the file and has to be re-seeded from it"},
  };
  for (const auto& [s, message] : cases) {
    auto index = shape_source_index(s, source);
    if (!message) {
      EXPECT_TRUE(index) << s.id;
    } else {
      ASSERT_FALSE(index) << s.id;
      EXPECT_EQ(index.error().message(), message);
    }
  }
  // The dotted id resolves to 3, where the node with id 9 stands; position 1 holds id 3 and would
  // not fit.
  EXPECT_EQ(*shape_source_index(shape("s:shape:3.1", 9), source), 3u);
}

TEST(ShapeSaves, ShapesAreMatchedByIdWhereverTheyStand) {
  // Forty source shapes, saved in reverse order with every fifth one moved, beside a shape the
  // source lacks; a baseline id given twice matches the later of its two shapes.
  std::vector<model::ShapeNode> source;
  deck::ShapeList baseline, current;
  for (uint32_t i = 0; i < 40; ++i) {
    source.push_back(node(100 + i));
    baseline.push_back(shape("s:shape:" + std::to_string(i), 100 + i));
  }
  baseline.push_back(shape("s:shape:7", 107, 555));
  // Counts down from 39 to 0; the decrement inside the condition keeps the unsigned counter from
  // wrapping within the loop body. Multiples of five get x = 7 and the rest keep 100.
  for (uint32_t i = 40; i-- > 0;) current.push_back(shape("s:shape:" + std::to_string(i), 100 + i, i % 5 == 0 ? 7 : 100));
  current.mut(32).x = 555;  // shape 7: equal to the later baseline shape of its id
  current.push_back(shape("shape:new", 0));
  auto saves = shape_save_list(current, baseline, source);
  ASSERT_TRUE(saves);
  // Forty matched shapes and one new one. The repeated baseline id adds no entry of its own.
  ASSERT_EQ(saves->size(), 41u);
  for (uint32_t k = 0; k < 40; ++k) {
    // Undoes the reversal: entry 0 is source shape 39 and entry 39 is source shape 0. The plan
    // follows the current order, while sourceIndex still names the old position.
    const uint32_t i = 39 - k;
    SCOPED_TRACE(i);
    const ShapeSave& save = (*saves)[k];
    if (i % 5 == 0) {
      const auto* patched = std::get_if<ShapeSave::Patch>(&save.value);
      ASSERT_TRUE(patched);
      EXPECT_EQ(patched->sourceIndex, i);
      EXPECT_EQ(patched->patch.offset, (ShapePatch::Point{7, 200}));
    } else {
      // Shape 7 takes this branch too. Compared with the earlier baseline shape of its id, x = 555
      // against 100 would have made it a patch.
      const auto* kept = std::get_if<ShapeSave::Keep>(&save.value);
      ASSERT_TRUE(kept);
      EXPECT_EQ(kept->sourceIndex, i);
    }
  }
  EXPECT_TRUE(std::holds_alternative<ShapeSave::Insert>(saves->back().value));
}

// Groups and graphic frames cannot be built from a snapshot alone and are refused. A picture needs
// pending image data that decodes, and an ordinary shape needs paragraph data that can be read.
TEST(ShapeSaves, NewShapes) {
  ShapeSnapshot group = shape("shape:1:1", 0);
  group.kind = deck::ShapeKind::Group;
  EXPECT_EQ(shape_node_from_snapshot(group).error().message(),
            "could not write PPTX: shape shape:1:1 cannot be written as a new shape");
  ShapeSnapshot frame = shape("shape:1:2", 0);
  frame.kind = deck::ShapeKind::GraphicFrame;
  EXPECT_FALSE(shape_node_from_snapshot(frame));

  ShapeSnapshot picture = shape("shape:1:3", 0);
  picture.kind = deck::ShapeKind::Picture;
  EXPECT_EQ(shape_node_from_snapshot(picture).error().message(),
            "could not write PPTX: shape shape:1:3 is a picture but carries no pending image data");
  picture.pendingMedia = deck::PendingMedia{"image/png", "not base64!"};
  auto bad = shape_node_from_snapshot(picture);
  ASSERT_FALSE(bad);
  // Calling rfind with position 0 tests just the start of the message, leaving the decoder's own
  // wording after it open.
  EXPECT_EQ(bad.error().message().rfind("could not write PPTX: invalid pending image data: ", 0), 0u);
  picture.pendingMedia = deck::PendingMedia{"image/png", base64_encode(std::vector<uint8_t>{1, 2, 3})};
  auto good = shape_node_from_snapshot(picture);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->mediaBytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(good->mediaContentType, "image/png");

  ShapeSnapshot box = shape("shape:1:4", 0);
  box.textStories = {story("story:shape:1:4:0", {{"para:x", "hello"}})};
  // Broken bullet JSON must stop the conversion with its own error kind and not be dropped
  // quietly. After the reset below, the same shape converts.
  box.textStories.mut(0).paragraphs.mut(0).bulletJson = std::string("{not json");
  auto refused = shape_node_from_snapshot(box);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, deck::EditError::Kind::JsonBoundary);
  box.textStories.mut(0).paragraphs.mut(0).bulletJson.reset();
  auto made = shape_node_from_snapshot(box);
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->paragraphs);
  EXPECT_EQ(made->paragraphs->at(0).runs.at(0).text, "hello");
}

TEST(ShapeSaves, GroupChildrenArePatchedOnlyWhenTheyChanged) {
  model::GroupShape g;
  g.common.id = 4;
  g.children = {node(5), node(6)};
  const std::vector<model::ShapeNode> source = {model::ShapeNode(g)};
  ShapeSnapshot b = shape("s:shape:0", 4);
  b.kind = deck::ShapeKind::Group;
  b.children = {shape("s:shape:0.0", 5), shape("s:shape:0.1", 6)};
  ShapeSnapshot c = b;
  c.x += 1;
  auto saves = shape_save_list({c}, {b}, source);
  ASSERT_TRUE(saves);
  // Moving the group itself patches the group but leaves its children out of the patch.
  EXPECT_FALSE(patch_of((*saves)[0]).childrenChanged);

  c.children.erase(c.children.begin());
  // After the erase, index 0 is the former second child, the one with source id 6.
  c.children.mut(0).y = 7;
  saves = shape_save_list({c}, {b}, source);
  ASSERT_TRUE(saves) << saves.error().message();
  const ShapePatch& p = patch_of((*saves)[0]);
  ASSERT_TRUE(p.childrenChanged);
  ASSERT_EQ(p.children.size(), 1u);
  // The removed child leaves no entry. The remaining one stands first in the current list, but its
  // sourceIndex is 1, its position among the source group's children.
  EXPECT_EQ(std::get<ShapeSave::Patch>(p.children[0].value).sourceIndex, 1u);
}

}  // namespace
}  // namespace qp::save
