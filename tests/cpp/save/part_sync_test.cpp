/*
 * Saves small decks and checks which package parts change, vanish or appear, and with what
 * content. Two tests hand a SaveModel straight to deck_sync_into_parts; the others go through
 * save_edited, which opens a deck, applies scripted edits, saves and reopens it. changes then
 * compares source and saved parts by name and bytes, and text fetches one part for a search of its
 * XML. The rule behind many of the checks is that a save touches no more than the edit requires,
 * while ids, relationships and content types stay consistent.
 */
#include "save/part_sync.h"

#include <gtest/gtest.h>

#include <map>

#include "deck_edits.h"
#include "opc/package_reader.h"
#include "small_deck.h"
#include "deck/store/source_shapes.h"

namespace qp::save {
namespace {

using testing::DeckEditor;

using Parts = std::vector<opc::PackagePart>;

// Returns a marker instead of failing when the part is absent, so a failed search that prints the
// text shows that the part was not there.
std::string text(const Parts& parts, std::string_view name) {
  for (const opc::PackagePart& p : parts) {
    if (p.name == name) return std::string(p.bytes.begin(), p.bytes.end());
  }
  return "<missing>";
}

std::vector<std::string> names(const Parts& parts) {
  std::vector<std::string> out;
  for (const opc::PackagePart& p : parts) out.push_back(p.name);
  return out;
}

bool has(const std::string& haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

// Opens the deck of `source`, applies the edits, saves; the saved parts, or a failed test.
struct Saved {
  Parts parts;
  // Holds the message of a refused save and is empty otherwise. A deck that cannot be opened is
  // reported through ADD_FAILURE and leaves this empty too.
  std::string error;
  // State after the edits and before the save, which the reopened deck has to match.
  deck::DeckSnapshot edited;
};

// Edits run in order against the deck as the previous ones left it, so indexes in a later edit
// refer to the already changed slide list. An edit that fails is recorded as a test failure, but
// the remaining ones still run.
Saved save_edited(const Parts& source, const std::vector<std::string>& edits) {
  Saved out;
  auto bytes = opc::opc_write_fresh(source);
  EXPECT_TRUE(bytes);
  std::string error;
  auto d = testing::open_deck_bytes(*bytes, &error);
  if (!d) {
    ADD_FAILURE() << error;
    return out;
  }
  DeckEditor editor(*d);
  for (const std::string& edit : edits) {
    std::string failed = editor.apply(edit);
    EXPECT_EQ(failed, "") << edit;
  }
  out.edited = *deck::deck_snapshot(*d->doc, *qp::deck::deck_source(*d));
  // A refused save is returned rather than reported as a failure, so a test can check its message,
  // as the slide id tests do. Callers that expect success must therefore compare error with an
  // empty text first.
  auto saved = testing::save_deck(*d);
  if (!saved) {
    out.error = saved.error();
    return out;
  }
  auto parts = opc::opc_read_archive(*saved);
  EXPECT_TRUE(parts);
  out.parts = std::move(*parts);

  // Reopened, the saved deck shows what was edited.
  auto reopened = testing::open_deck_bytes(*saved, &error);
  EXPECT_TRUE(reopened) << error;
  if (reopened) {
    auto snapshot = deck::deck_snapshot(*reopened->doc, *qp::deck::deck_source(*reopened));
    EXPECT_TRUE(snapshot);
    // Ids are left out of the comparison, so equality rests on the content of the two snapshots.
    EXPECT_TRUE(testing::snapshot_without_ids(*snapshot) == testing::snapshot_without_ids(out.edited))
        << "reopened snapshot differs";
  }
  return out;
}

// The parts whose bytes differ from the source's, and the source parts that are gone.
std::pair<std::vector<std::string>, std::vector<std::string>> changes(const Parts& source, const Parts& saved) {
  std::map<std::string, const opc::PackagePart*> after;
  for (const opc::PackagePart& p : saved) after[p.name] = &p;
  std::vector<std::string> changed, gone;
  for (const opc::PackagePart& p : source) {
    auto found = after.find(p.name);
    if (found == after.end()) {
      gone.push_back(p.name);
    } else if (found->second->bytes != p.bytes) {
      changed.push_back(p.name);
    }
  }
  return {changed, gone};
}

TEST(PartSync, AllUnchangedWritesTheSourcePartsInOrder) {
  Parts source = testing::small_deck_parts();
  // The archive bytes are kept, not just the parts, because the checks below require the saved
  // archive to equal them byte for byte.
  auto bytes = opc::opc_write_fresh(source);
  auto package = parse::pptx_package_open(*bytes, xml::ParseLimits{});
  ASSERT_TRUE(package) << package.error().message();
  SaveModel model;
  model.slides = {SlideSave{SlideSave::Unchanged{"ppt/slides/slide1.xml"}},
                  SlideSave{SlideSave::Unchanged{"ppt/slides/slide2.xml"}}};
  auto saved = deck_sync_into_parts(*package, model);
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(*saved, *bytes) << "every entry copied as stored";

  // A patched slide whose shapes all come back as they were keeps its bytes too.
  model.slides[0] = SlideSave{SlideSave::Patched{"ppt/slides/slide1.xml", {ShapeSave{ShapeSave::Keep{0}},
                                                                            ShapeSave{ShapeSave::Keep{1}}}}};
  saved = deck_sync_into_parts(*package, model);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, *bytes);

  // The model names a slide that the package lacks, so the sync fails and names the part.
  model.slides[0] = SlideSave{SlideSave::Patched{"ppt/slides/slide9.xml", {}}};
  saved = deck_sync_into_parts(*package, model);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "missing required PPTX part ppt/slides/slide9.xml");
}

TEST(PartSync, ASlideSizeChangeIsWrittenIntoThePresentationPart) {
  Parts source = testing::small_deck_parts();
  auto bytes = opc::opc_write_fresh(source);
  auto package = parse::pptx_package_open(*bytes, xml::ParseLimits{});
  ASSERT_TRUE(package);
  SaveModel model;
  model.slides = {SlideSave{SlideSave::Unchanged{"ppt/slides/slide1.xml"}},
                  SlideSave{SlideSave::Unchanged{"ppt/slides/slide2.xml"}}};
  model.slideSize = SaveModel::SlideSize{12192000, 6858000};
  auto saved = deck_sync_into_parts(*package, model);
  ASSERT_TRUE(saved) << saved.error().message();
  auto parts = opc::opc_read_archive(*saved);
  ASSERT_TRUE(parts);
  auto [changed, gone] = changes(source, *parts);
  // Only the presentation part differs. The slide list is the same, so its relationships and the
  // content types are not rewritten, unlike after a reorder.
  EXPECT_EQ(changed, (std::vector<std::string>{"ppt/presentation.xml"}));
  const std::string presentation = text(*parts, "ppt/presentation.xml");
  EXPECT_TRUE(has(presentation, "<p:sldSz cx=\"12192000\" cy=\"6858000\"/>")) << presentation;
  EXPECT_TRUE(has(presentation, "<p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"300\" r:id=\"rId3\"/>"));
}

TEST(PartSync, TextEditRewritesOnlyItsSlide) {
  Parts source = testing::small_deck_parts();
  // The edits use zero-based slide and shape indexes. Inserting "!" at offset 5 turns "First" into
  // "First!", and moving by (5, 0) takes the shape on the second slide from x 100 to 105 with y
  // still 100.
  Saved s = save_edited(source, {"text 0 0 5 !", "move 1 0 5 0"});
  ASSERT_EQ(s.error, "");
  auto [changed, gone] = changes(source, s.parts);
  EXPECT_EQ(changed, (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}));
  EXPECT_TRUE(gone.empty());
  EXPECT_EQ(names(s.parts), names(source));
  const std::string slide = text(s.parts, "ppt/slides/slide1.xml");
  // rfind with position 0 can match only at the start, so this is a prefix test: the declaration
  // first, then the slide root directly after it.
  EXPECT_EQ(slide.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld ", 0), 0u);
  EXPECT_TRUE(has(slide, "<a:t>First!</a:t>")) << slide;
  EXPECT_TRUE(has(text(s.parts, "ppt/slides/slide2.xml"), "<a:off x=\"105\" y=\"100\"/>"));
}

TEST(PartSync, ReorderRewritesTheSlideListOnly) {
  Parts source = testing::small_deck_parts();
  Saved s = save_edited(source, {"move_slide 1 0"});
  ASSERT_EQ(s.error, "");
  auto [changed, gone] = changes(source, s.parts);
  EXPECT_EQ(changed, (std::vector<std::string>{"[Content_Types].xml", "ppt/presentation.xml",
                                               "ppt/_rels/presentation.xml.rels"}));
  EXPECT_TRUE(gone.empty());
  const std::string presentation = text(s.parts, "ppt/presentation.xml");
  // Entries move as a whole: 300 stays paired with rId3 and 256 with rId2. Renumbering would break
  // sections and custom shows, which refer to slides by these ids.
  EXPECT_TRUE(has(presentation, "<p:sldIdLst><p:sldId id=\"300\" r:id=\"rId3\"/><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"))
      << presentation;
  // The relationships part and the content types keep their entries (re-serialised).
  const std::string rels = text(s.parts, "ppt/_rels/presentation.xml.rels");
  // rId6 is the id a new relationship would get in this deck, so its absence shows that a reorder
  // adds none.
  EXPECT_TRUE(has(rels, "Id=\"rId2\"") && has(rels, "Id=\"rId3\"") && !has(rels, "rId6"));
}

TEST(PartSync, DeletedSlideTakesWhatOnlyItReached) {
  Parts source = testing::small_deck_parts();
  Saved s = save_edited(source, {"delete_slide 1"});
  ASSERT_EQ(s.error, "");
  auto [changed, gone] = changes(source, s.parts);
  // The slide goes together with the notes slide and image that nothing else reaches, and with the
  // relationship parts that belong to them. Parts shared with the remaining slide, such as its
  // layout, must not be in this list.
  EXPECT_EQ(gone, (std::vector<std::string>{"ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels",
                                            "ppt/notesSlides/notesSlide1.xml",
                                            "ppt/notesSlides/_rels/notesSlide1.xml.rels", "ppt/media/image1.png"}));
  EXPECT_EQ(changed, (std::vector<std::string>{"[Content_Types].xml", "ppt/presentation.xml",
                                               "ppt/_rels/presentation.xml.rels", "ppt/slides/_rels/slide1.xml.rels"}));
  const std::string presentation = text(s.parts, "ppt/presentation.xml");
  EXPECT_TRUE(has(presentation, "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst>"));
  // The two lists refer to the slide differently: the custom show by relationship id rId3, the
  // section by slide id 300. Both must be pruned, or they would point to a slide that no longer
  // exists.
  EXPECT_TRUE(has(presentation, "<p:sldLst><p:sld r:id=\"rId2\"/></p:sldLst>")) << "custom show pruned";
  EXPECT_TRUE(has(presentation, "<p14:sldIdLst><p14:sldId id=\"256\"/></p14:sldIdLst>")) << "section pruned";
  EXPECT_FALSE(has(text(s.parts, "ppt/_rels/presentation.xml.rels"), "rId3"));
  const std::string types = text(s.parts, "[Content_Types].xml");
  EXPECT_FALSE(has(types, "slide2.xml"));
  EXPECT_FALSE(has(types, "notesSlide1.xml"));
  // The hyperlink of the kept slide to the deleted one goes with it; its layout stays.
  const std::string links = text(s.parts, "ppt/slides/_rels/slide1.xml.rels");
  EXPECT_FALSE(has(links, "slide2.xml")) << links;
  EXPECT_TRUE(has(links, "slideLayout1.xml"));

  // After the first deletion the other slide moves to index 0, so the same edit twice empties the
  // deck. The list element itself stays, without entries.
  Saved all = save_edited(source, {"delete_slide 0", "delete_slide 0"});
  ASSERT_EQ(all.error, "");
  EXPECT_TRUE(has(text(all.parts, "ppt/presentation.xml"), "<p:sldIdLst/>"));
}

TEST(PartSync, InsertedSlideGetsPartIdRelationshipAndNotes) {
  Parts source = testing::small_deck_parts();
  // The doubled backslash puts a backslash and an n into the edit text; the editor turns them into
  // a line feed, which gives the two paragraphs checked at the end.
  Saved s = save_edited(source, {"insert_slide 1", "notes 1 one\\ntwo"});
  ASSERT_EQ(s.error, "");
  // Source parts keep their order and new parts follow in the order in which they were first
  // stored. The slide's relationship part comes before the slide itself.
  std::vector<std::string> expected = names(source);
  for (const char* added : {"ppt/slides/_rels/slide3.xml.rels", "ppt/slides/slide3.xml",
                            "ppt/notesSlides/notesSlide3.xml", "ppt/notesSlides/_rels/notesSlide3.xml.rels"}) {
    expected.push_back(added);
  }
  EXPECT_EQ(names(s.parts), expected);
  // The new slide takes the id after the largest, 300 + 1 = 301, and the free relationship rId6,
  // but stands in the list at the index where it was inserted.
  EXPECT_TRUE(has(text(s.parts, "ppt/presentation.xml"),
                  "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"301\" r:id=\"rId6\"/>"
                  "<p:sldId id=\"300\" r:id=\"rId3\"/></p:sldIdLst>"));
  EXPECT_TRUE(has(text(s.parts, "ppt/_rels/presentation.xml.rels"),
                  "<Relationship Id=\"rId6\" Target=\"slides/slide3.xml\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\"/>"));
  const std::string types = text(s.parts, "[Content_Types].xml");
  EXPECT_TRUE(has(types, "<Override ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\" "
                         "PartName=\"/ppt/slides/slide3.xml\"/>"));
  EXPECT_TRUE(has(types, "PartName=\"/ppt/notesSlides/notesSlide3.xml\""));
  // An inserted slide without shapes still needs a complete skeleton: the shape tree with its own
  // group properties under id 1, a zero transform and the colour map override.
  EXPECT_EQ(text(s.parts, "ppt/slides/slide3.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><p:cSld><p:spTree>"
            "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
            "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
            "</a:xfrm></p:grpSpPr></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>");
  const std::string slide_rels = text(s.parts, "ppt/slides/_rels/slide3.xml.rels");
  // The layout is linked first and takes rId1; the notes slide added after it gets rId2.
  EXPECT_TRUE(has(slide_rels, "Id=\"rId1\" Target=\"../slideLayouts/slideLayout1.xml\""));
  EXPECT_TRUE(has(slide_rels, "Id=\"rId2\" Target=\"../notesSlides/notesSlide3.xml\""));
  const std::string notes_rels = text(s.parts, "ppt/notesSlides/_rels/notesSlide3.xml.rels");
  // The link runs both ways: the notes slide points back to its slide and to the notes master as
  // well as being a target of the slide.
  EXPECT_TRUE(has(notes_rels, "Id=\"rId1\" Target=\"../slides/slide3.xml\""));
  EXPECT_TRUE(has(notes_rels, "Id=\"rId2\" Target=\"../notesMasters/notesMaster1.xml\""));
  const std::string notes = text(s.parts, "ppt/notesSlides/notesSlide3.xml");
  EXPECT_TRUE(has(notes, "<a:t>one</a:t>") && has(notes, "<a:t>two</a:t>")) << notes;
  EXPECT_TRUE(has(notes, "<p:cNvPr id=\"2\" name=\"Notes Placeholder\"/>"));
}

TEST(PartSync, NotesOfExistingSlides) {
  Parts source = testing::small_deck_parts();
  // Slide 2 has a notes slide: only its body placeholder's paragraphs change.
  Saved s = save_edited(source, {"notes 1 a\\nb\\n"});
  ASSERT_EQ(s.error, "");
  auto [changed, gone] = changes(source, s.parts);
  // The notes slide already has its relationships and content type, so changing its text rewrites
  // that one part.
  EXPECT_EQ(changed, (std::vector<std::string>{"ppt/notesSlides/notesSlide1.xml"}));
  const std::string notes = text(s.parts, "ppt/notesSlides/notesSlide1.xml");
  // The source's bodyPr stays, and the new paragraph declares the a namespace itself.
  EXPECT_TRUE(has(notes, "<p:txBody><a:bodyPr/><a:p xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                         "<a:r><a:t>a</a:t></a:r></a:p>"))
      << notes;
  size_t paragraphs = 0;
  // The space in the search text matters: each written paragraph carries an xmlns attribute after
  // its name, while "<a:pPr" does not match. "a\nb\n" gives three paragraphs.
  for (size_t at = notes.find("<a:p "); at != std::string::npos; at = notes.find("<a:p ", at + 1)) ++paragraphs;
  EXPECT_EQ(paragraphs, 3u) << "a, b and the trailing line feed's empty paragraph";
  EXPECT_FALSE(has(notes, "Old notes"));

  // Slide 1 has none: notesSlide1 is taken, so its new notes slide is notesSlide2.
  Saved first = save_edited(source, {"notes 0 hello"});
  ASSERT_EQ(first.error, "");
  EXPECT_TRUE(has(text(first.parts, "ppt/notesSlides/notesSlide2.xml"), "<a:t>hello</a:t>"));
  EXPECT_TRUE(has(text(first.parts, "ppt/slides/_rels/slide1.xml.rels"),
                  "<Relationship Id=\"rId3\" Target=\"../notesSlides/notesSlide2.xml\""));
}

// Works on its own copy of the parts, so the caller's fixture stays as it was. Only the first
// occurrence of from is replaced; if it is not found, the test fails and the text stays unchanged.
// With a name that no part has, the parts come back as they were.
Parts with_part_text(Parts parts, std::string_view name, std::string_view from, std::string_view to) {
  for (opc::PackagePart& p : parts) {
    if (p.name != name) continue;
    std::string t(p.bytes.begin(), p.bytes.end());
    size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    p.bytes.assign(t.begin(), t.end());
  }
  return parts;
}

TEST(PartSync, NotesSlideVariants) {
  const std::string body_ph = "<p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/>";
  const std::string old_body = "<p:txBody><a:bodyPr/><a:p><a:r><a:t>Old notes</a:t></a:r></a:p></p:txBody>";
  struct Case {
    const char* name;
    std::string from, to;
    std::vector<std::string> expected;
  };
  // The first case has the placeholder but no text body, so one is created right after spPr, with
  // its own namespace declarations. In the second no shape is a body placeholder any more: a new
  // one is added, and the old shape keeps its text because it is no longer the notes body.
  const Case cases[] = {
      {"body placeholder without a text body", old_body, "",
       {"<p:spPr/><p:txBody xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><a:bodyPr/><a:lstStyle/>"
        "<a:p xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:r><a:t>x</a:t></a:r></a:p>"
        "</p:txBody></p:sp>"}},
      {"no body placeholder", "type=\"body\"", "type=\"title\"",
       {"<a:t>Old notes</a:t>", "<p:cNvPr id=\"6\" name=\"Notes Placeholder\"/>", "<a:t>x</a:t>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts source = with_part_text(testing::small_deck_parts(), "ppt/notesSlides/notesSlide1.xml", c.from, c.to);
    Saved s = save_edited(source, {"notes 1 x"});
    ASSERT_EQ(s.error, "");
    const std::string notes = text(s.parts, "ppt/notesSlides/notesSlide1.xml");
    for (const std::string& piece : c.expected) EXPECT_TRUE(has(notes, piece)) << piece << "\n" << notes;
  }
}

TEST(PartSync, PresentationWithoutSlideListGetsOneWhereTheSchemaPutsIt) {
  // Swaps the slide list for a handout master list, so the writer has to create the list and find
  // its place: after the master lists and before sldSz, the order that the schema demands.
  Parts source = with_part_text(testing::small_deck_parts(), "ppt/presentation.xml",
                                "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"300\" r:id=\"rId3\"/></p:sldIdLst>",
                                "<p:handoutMasterIdLst/>");
  Saved s = save_edited(source, {"insert_slide 0"});
  ASSERT_EQ(s.error, "");
  // With no listed slide the ids start at 256. The relationship is still rId6, since the
  // relationships part was not altered and its ids remain taken.
  EXPECT_TRUE(has(text(s.parts, "ppt/presentation.xml"),
                  "</p:notesMasterIdLst><p:handoutMasterIdLst/><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId6\"/>"
                  "</p:sldIdLst><p:sldSz"))
      << text(s.parts, "ppt/presentation.xml");
}

TEST(PartSync, DeletedSlideTakesTheHyperlinksToItWithIt) {
  // Here rId2 is the relationship from slide 1 to slide 2. Deleting slide 2 removes that
  // relationship, so a hlinkClick left behind would refer to an id that no longer exists.
  Parts source = with_part_text(testing::small_deck_parts(), "ppt/slides/slide1.xml", "name=\"Box 3\"/>",
                                "name=\"Box 3\"><a:hlinkClick r:id=\"rId2\" action=\"ppaction://hlinksldjump\"/>"
                                "</p:cNvPr>");
  Saved s = save_edited(source, {"delete_slide 1"});
  ASSERT_EQ(s.error, "");
  const std::string slide = text(s.parts, "ppt/slides/slide1.xml");
  EXPECT_FALSE(has(slide, "hlinkClick")) << slide;
  // Only the link is taken out. The shape and its other attributes stay, and cNvPr closes itself
  // because it has no children left.
  EXPECT_TRUE(has(slide, "<p:cNvPr id=\"3\" name=\"Box 3\"/>")) << slide;
  // A deck that kept its slides keeps the link.
  Saved kept = save_edited(source, {"move_slide 1 0"});
  ASSERT_EQ(kept.error, "");
  EXPECT_EQ(text(kept.parts, "ppt/slides/slide1.xml"), text(source, "ppt/slides/slide1.xml"));
}

TEST(PartSync, ContentTypesCoverNewPartsAndNameNoMissingOne) {
  // Every part listed by an Override, relationship parts included, and no Default for "rels".
  std::string overrides;
  // Collects one Override for each relationship part of the fixture, to take the place of the
  // Default that normally covers them.
  for (const opc::PackagePart& p : testing::small_deck_parts()) {
    if (p.name.ends_with(".rels")) {
      overrides += "<Override PartName=\"/" + p.name +
                   "\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
    }
  }
  Parts source = with_part_text(
      testing::small_deck_parts(), "[Content_Types].xml",
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>",
      overrides);
  // Deleting and inserting in one save checks that freed names are not reused: the inserted slide
  // and its notes must not come back as slide2.xml and notesSlide1.xml, or the two absence checks
  // below would fail.
  Saved s = save_edited(source, {"delete_slide 1", "insert_slide 1", "notes 1 new"});
  ASSERT_EQ(s.error, "");
  const std::string types = text(s.parts, "[Content_Types].xml");
  EXPECT_FALSE(has(types, "slide2.xml")) << types;
  EXPECT_FALSE(has(types, "notesSlide1.xml")) << types;
  EXPECT_TRUE(has(types, "PartName=\"/ppt/slides/_rels/slide1.xml.rels\"")) << types;
  // The new relationship parts have no Override of their own, so a Default for "rels" is added. It
  // stands before the overrides, next to the other defaults.
  EXPECT_TRUE(has(types, "<Default ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" "
                         "Extension=\"rels\"/><Override"))
      << types;
  // With the Default in place, nothing is added.
  Saved plain = save_edited(testing::small_deck_parts(), {"insert_slide 1"});
  ASSERT_EQ(plain.error, "");
  const std::string plain_types = text(plain.parts, "[Content_Types].xml");
  // The first and the last occurrence are at the same position, so the Default was not written a
  // second time.
  EXPECT_EQ(plain_types.find("Extension=\"rels\""), plain_types.rfind("Extension=\"rels\""));
}

TEST(PartSync, NewSlideIdsStartAbove255AndStopAtTheCeiling) {
  // Lowers both slide ids below 256, the smallest value the format allows for new ones. The calls
  // are nested because each replaces a single occurrence.
  const Parts low = with_part_text(with_part_text(testing::small_deck_parts(), "ppt/presentation.xml", "id=\"256\"",
                                                  "id=\"5\""),
                                   "ppt/presentation.xml", "id=\"300\"", "id=\"7\"");
  Saved s = save_edited(low, {"insert_slide 0", "insert_slide 3"});
  ASSERT_EQ(s.error, "");
  // The largest existing id is 7, so numbering starts at 256 instead of 8. New slides are numbered
  // in list order: the first gets 256 and rId6, the last 257 and rId7. The existing ids 5 and 7
  // are left alone.
  EXPECT_TRUE(has(text(s.parts, "ppt/presentation.xml"),
                  "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId6\"/><p:sldId id=\"5\" r:id=\"rId2\"/>"
                  "<p:sldId id=\"7\" r:id=\"rId3\"/><p:sldId id=\"257\" r:id=\"rId7\"/></p:sldIdLst>"));

  const Parts high = with_part_text(testing::small_deck_parts(), "ppt/presentation.xml", "id=\"300\"",
                                    "id=\"2147483646\"");
  // One id remains: 2147483646 + 1 is exactly the ceiling and is still accepted.
  Saved last = save_edited(high, {"insert_slide 0"});
  ASSERT_EQ(last.error, "");
  EXPECT_TRUE(has(text(last.parts, "ppt/presentation.xml"), "<p:sldId id=\"2147483647\" r:id=\"rId6\"/>"));
  // The second insertion would need 2147483648. The save is refused as a whole instead of wrapping
  // or looking for gaps further down.
  Saved over = save_edited(high, {"insert_slide 0", "insert_slide 0"});
  EXPECT_EQ(over.error, "could not write PPTX: could not write ppt/presentation.xml: the slide id space is exhausted");
  // With the ceiling already in use, a single insertion is enough to fail.
  const Parts full = with_part_text(testing::small_deck_parts(), "ppt/presentation.xml", "id=\"300\"",
                                    "id=\"2147483647\"");
  EXPECT_EQ(save_edited(full, {"insert_slide 0"}).error,
            "could not write PPTX: could not write ppt/presentation.xml: the slide id space is exhausted");
}

TEST(PartSync, SlideRootWithoutRelationshipsPrefixGainsIt) {
  Parts source = testing::small_deck_parts();
  for (opc::PackagePart& p : source) {
    if (p.name != "ppt/slides/slide1.xml") continue;
    std::string t(p.bytes.begin(), p.bytes.end());
    const std::string r = " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // erase throws std::out_of_range when the declaration is not found, so a fixture that no
    // longer contains it stops the test here instead of passing for the wrong reason.
    t.erase(t.find(r), r.size());
    p.bytes.assign(t.begin(), t.end());
  }
  // Moving a shape forces the slide to be written again, and only then is the r prefix added to
  // its root. Written content can refer to relationships through r:id, which needs that binding.
  Saved s = save_edited(source, {"move 0 1 1 0"});
  ASSERT_EQ(s.error, "");
  const std::string slide = text(s.parts, "ppt/slides/slide1.xml");
  EXPECT_TRUE(has(slide, "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"")) << slide;
}

}  // namespace
}  // namespace qp::save
