// The export driver on decks whose documents the tests shape by hand: slide orders with
// repeats and strangers, slides without source parts, comments, notes, blocks and the roads.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "../deck/deck_fixture.h"
#include "crdt/array.h"
#include "crdt/map.h"
#include "deck/store/map_access.h"
#include "export/content_io.h"
#include "export/export_driver.h"

namespace qp::exporting {
namespace {

using crdt::Any;
using deck::DeckState;
namespace dt = deck::test;

crdt::Branch* root(DeckState& deck, const char* name) { return deck.doc->find_root(name); }

// Adds the slide to the slides map with an empty shapes array. The slide order is not touched, so
// a test must also call append_to_order before the slide can be exported. Passing nullopt leaves
// sourcePartPath off the map altogether instead of writing an empty string.
void add_slide(DeckState& deck, const std::string& id, std::optional<std::string> source_part) {
  auto txn = dt::raw(deck);
  crdt::Branch* slide = dt::set_map(txn, root(deck, deck::kRootSlides), id);
  ASSERT_TRUE(crdt::map_set(txn, slide, "shapes", crdt::Input::shared(crdt::TypeRef::Array)));
  if (source_part) dt::set(txn, slide, "sourcePartPath", Any::string(*source_part));
}

// Takes Any values instead of strings so that a test can put a number among the slide ids. Nothing
// here checks that an id exists or is already listed.
void append_to_order(DeckState& deck, std::vector<Any> items) {
  auto txn = dt::raw(deck);
  crdt::Branch* order = root(deck, deck::kRootSlideOrder);
  std::vector<crdt::Input> inputs;
  for (Any& a : items) inputs.push_back(crdt::Input::value(std::move(a)));
  // Inserting at the current length puts the new items after the existing ones, in the order
  // given.
  ASSERT_TRUE(crdt::array_insert(txn, order, crdt::array_length(order), std::move(inputs)));
}

// The slide id is stored as given, so a comment can name a slide the deck does not have. Without a
// created value the key is absent, which is a different case from an empty author, stored as an
// empty string.
void add_comment(DeckState& deck, const std::string& id, const std::string& slide, const std::string& text,
                 const std::string& author, std::optional<std::string> created) {
  auto txn = dt::raw(deck);
  crdt::Branch* c = dt::set_map(txn, root(deck, deck::kRootComments), id);
  dt::set(txn, c, "slideId", Any::string(slide));
  dt::set(txn, c, "text", Any::string(text));
  dt::set(txn, c, "author", Any::string(author));
  if (created) dt::set(txn, c, "created", Any::string(*created));
}

// Builds with Snapshot scope; the test of deck_export_structured expects Session there instead.
// The error text is read only if the check fails, since gtest evaluates a streamed message on the
// failing branch.
PptxStructuredContent exported(const DeckState& deck, ExportSettings settings = {}) {
  auto r = structured_export_build(deck, settings, AnchorScope::Snapshot);
  EXPECT_TRUE(r) << r.error().message();
  return std::move(*r);
}

// The driver's own diagnostics: the shape walk's, anchored on shapes and text, are left out.
std::vector<std::string> messages(const PptxStructuredContent& c) {
  std::vector<std::string> out;
  for (const ExportDiagnostic& d : c.diagnostics) {
    // A diagnostic with no anchor is kept, as is one anchored on something other than a shape or
    // text range. The has-value test must come first, because the variant is read through the
    // optional.
    if (d.anchor && (std::holds_alternative<ShapeAnchor>(d.anchor->value) ||
                     std::holds_alternative<TextRange>(d.anchor->value))) {
      continue;
    }
    out.push_back(d.message);
  }
  return out;
}

// The tests compare messages as whole strings and in order, so a change of wording or sequence in
// the driver has to be matched here.
const char* kLimit = "The export stopped at its limits; content after this point is not included.";
const char* kSourceless =
    "This session carries no source file bytes: source provenance, alternative-text titles and content the deck "
    "model does not represent are unavailable.";
const char* kNotesLeftOut = "Speaker notes are not included; set includeNotes to export them.";

TEST(ExportDriver, SlideOrderRepeatsAndStrangersTakeNoPlace) {
  auto deck = dt::open_tiny();
  add_slide(*deck, "new", std::nullopt);
  add_slide(*deck, "lost", "/ppt/slides/gone.xml");
  {
    auto txn = dt::raw(*deck);
    dt::set(txn, root(*deck, deck::kRootSlides), "bad", Any::string("not a map"));
  }
  // After the deck's own entry come a repeat, an id with no slide, a number and an id whose value
  // is not a map. These four are passed over, leaving the original slide, "new" and "lost".
  append_to_order(*deck, {Any::string(dt::kSlide), Any::string("ghost"), Any::number(5), Any::string("bad"),
                          Any::string("new"), Any::string("lost")});
  const PptxStructuredContent c = exported(*deck);
  ASSERT_EQ(c.slides.size(), 3u);
  // "lost" names a part the package does not hold: it reads as the slide made later that it is,
  // with no source part, shown.
  const std::vector<std::pair<std::string, std::optional<bool>>> expected = {
      {"s0", false}, {"s1", false}, {"s2", false}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.slides[i].id, expected[i].first);
    // Ids and indexes count the slides kept, not places in the stored order: "new" is at position
    // 5 there, yet comes out as s1 with index 1.
    EXPECT_EQ(c.slides[i].index, i);
    // The expected value is an optional holding false, so an unset hidden flag would fail the
    // comparison.
    EXPECT_EQ(c.slides[i].hidden, expected[i].second);
    EXPECT_FALSE(c.slides[i].provenance.has_value()) << "the package holds no source bytes";
  }
  // The exported id is positional, while the anchor carries the deck's own key for the slide.
  EXPECT_EQ(c.slides[1].anchor, (PptxAnchor{SlideAnchor{"new"}}));
  EXPECT_EQ(c.slides[2].anchor, (PptxAnchor{SlideAnchor{"lost"}}));
  // The entries passed over leave no message of their own, and dropping them does not count as
  // truncation.
  EXPECT_EQ(messages(c), (std::vector<std::string>{kNotesLeftOut, kSourceless}));
  EXPECT_FALSE(c.truncated);
}

TEST(ExportDriver, NotesTakeABlockAndOneBlockLeavesTheFirstSlideBare) {
  auto deck = dt::open_tiny();
  add_slide(*deck, "new", std::nullopt);
  append_to_order(*deck, {Any::string("new")});
  ExportSettings notes;
  notes.includeNotes = true;
  const PptxStructuredContent full = exported(*deck, notes);
  ASSERT_EQ(full.slides.size(), 2u);
  ASSERT_TRUE(full.slides[0].notes.has_value());
  // The span covers the whole note: "source notes" is 12 units long, hence 0 to 12.
  EXPECT_EQ(*full.slides[0].notes, (ExportNotes{"s0.notes", PptxAnchor{NotesAnchor{dt::kSlide, TextSpan{0, 12}}},
                                                "source notes", std::nullopt}));
  EXPECT_FALSE(full.slides[1].notes.has_value());
  EXPECT_EQ(messages(full),
            (std::vector<std::string>{kSourceless, "Speaker notes are exported as plain text: their formatting, "
                                                   "lists and notes-page layout are not."}));

  // With room for one block the first slide still comes out, but without its notes, and the second
  // slide is dropped.
  notes.maxBlocks = 1;
  const PptxStructuredContent one = exported(*deck, notes);
  ASSERT_EQ(one.slides.size(), 1u);
  EXPECT_FALSE(one.slides[0].notes.has_value());
  EXPECT_TRUE(one.truncated);
  // The plain-text notice is absent because no notes were exported, and the limit message comes
  // last.
  EXPECT_EQ(messages(one), (std::vector<std::string>{kSourceless, kLimit}));
}

// The comments are added as c-b, c-a, c-c and expected back as c-a, c-b, c-c, so the listing does
// not follow insertion order.
TEST(ExportDriver, CommentsInListingOrderWithTheirIdsAndNulls) {
  auto deck = dt::open_tiny();
  add_comment(*deck, "c-b", dt::kSlide, "second", "Bo", "2024-01-02");
  add_comment(*deck, "c-a", dt::kSlide, "first", "", std::nullopt);
  add_comment(*deck, "c-c", dt::kSlide, "th\xC3\xAFrd \xF0\x9F\x98\x80", "Cy", "2024-01-03");
  add_comment(*deck, "c-x", "elsewhere", "no slide", "Dee", "2024-01-01");
  ExportSettings with;
  with.includeComments = true;
  const PptxStructuredContent c = exported(*deck, with);
  const std::vector<ExportComment>& comments = c.slides.at(0).comments;
  // Four comments were added, but c-x names a slide that is not in the deck and is not listed
  // under this one.
  ASSERT_EQ(comments.size(), 3u);
  // An empty author and a missing created value both come out as nullopt, and the five letters of
  // "first" give the span 0 to 5.
  EXPECT_EQ(comments[0], (ExportComment{"s0.c0", PptxAnchor{CommentAnchor{dt::kSlide, "c-a", TextSpan{0, 5}}}, "c-a",
                                        std::nullopt, std::nullopt, std::nullopt, false, "first"}));
  EXPECT_EQ(comments[1].id, "s0.c1");
  EXPECT_EQ(comments[1].author, "Bo");
  EXPECT_EQ(comments[1].date, "2024-01-02");
  EXPECT_EQ(comments[2].id, "s0.c2");
  // The text is 11 bytes in UTF-8 but 8 units in UTF-16: five letters, a space and two units for
  // the emoji.
  EXPECT_EQ(comments[2].anchor, (PptxAnchor{CommentAnchor{dt::kSlide, "c-c", TextSpan{0, 8}}})) << "UTF-16 units";

  const PptxStructuredContent without = exported(*deck);
  EXPECT_TRUE(without.slides.at(0).comments.empty());
  EXPECT_EQ(messages(without), (std::vector<std::string>{kNotesLeftOut,
                                                         "Comments are not included; set includeComments to export "
                                                         "them.",
                                                         kSourceless}));

  // A deck waiting for its source reports that, and still exports the comments it holds.
  {
    auto txn = dt::raw(*deck);
    dt::set(txn, root(*deck, deck::kRootMeta), "commentsPendingSource", Any::boolean(true));
  }
  const PptxStructuredContent pending = exported(*deck, with);
  EXPECT_EQ(pending.slides.at(0).comments.size(), 3u);
  // The pending notice appears although includeComments is set and three comments are exported.
  EXPECT_EQ(messages(pending),
            (std::vector<std::string>{kNotesLeftOut,
                                      "This session holds no comments until it is opened with its source file.",
                                      kSourceless}));
}

TEST(ExportDriver, TheDeckRoadKeepsTheVersionForRefusalsOnly) {
  auto deck = dt::open_tiny();
  auto ok = deck_export_structured(*deck, PptxExportOptions{});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->version, deck->version_token());
  ASSERT_TRUE(std::holds_alternative<PptxStructuredContent>(ok->outcome));
  EXPECT_EQ(std::get<PptxStructuredContent>(ok->outcome).anchorScope, AnchorScope::Session);

  {
    auto txn = dt::raw(*deck);
    // The damaged entry is put in before the refused call, so that the next two calls meet the
    // same deck.
    dt::set(txn, root(*deck, deck::kRootComments), "broken", Any::string("not a map"));
  }
  PptxExportOptions refused;
  refused.maxBytes = 1000;
  // A refusal is a successful result whose outcome is an ExportFailure, with the deck's version
  // beside it. The message is about maxBytes and not the broken comment, so the options are judged
  // before the damage can be reported.
  auto failure = deck_export_structured(*deck, refused);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->version, deck->version_token());
  EXPECT_EQ(std::get<ExportFailure>(failure->outcome),
            (ExportFailure{ExportFailureCode::InvalidOptions, std::nullopt, "maxBytes must be at least 1024"}));

  // With acceptable options the export reaches the damaged comment and returns an error in place
  // of a result, so there is no version to read.
  auto broken = deck_export_structured(*deck, PptxExportOptions{});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "invalid deck state: comment broken is not a map");
}

TEST(ExportDriver, TheContentNeverPassesMaxBytes) {
  auto deck = dt::open_tiny();
  for (int i = 0; i < 40; ++i) add_comment(*deck, "c" + std::to_string(i), dt::kSlide, std::string(40, 'x'), "A", {});
  ExportSettings s;
  s.includeComments = s.includeNotes = true;
  uint64_t full_size = 0;
  serialize_counting(exported(*deck, s), full_size);
  // The limits start at 1024, the smallest accepted, and run past the full size. Steps of 7 bytes
  // make the cut fall at many different points within the content.
  for (uint64_t max = 1024; max <= full_size + 200; max += 7) {
    s.maxBytes = max;
    const PptxStructuredContent c = exported(*deck, s);
    uint64_t size = 0;
    serialize_counting(c, size);
    EXPECT_LE(size, max);
    // The counted size has to equal the length of the printed JSON, or the check against max would
    // measure something else.
    EXPECT_EQ(print_json(c).size(), size);
    if (c.truncated) {
      // The size was taken from the finished content, so the closing limit message has to fit
      // within max as well.
      EXPECT_EQ(c.diagnostics.back().message, kLimit);
    }
  }
}

TEST(ExportDriver, InheritedShapesAreReportedOncePerPartAndOnlyWhereShown) {
  model::PptxPackage package = dt::tiny_package();
  package.masters[0].shapes.push_back(dt::text_shape(9, "Logo", 0, 10, "logo"));
  package.masters[0].shapes.push_back(dt::text_shape(10, "Line", 0, 10, "line"));
  auto opened = deck::deck_open_from_package(package, "fp", 1);
  ASSERT_TRUE(opened);
  // The reference points into what opened holds, so opened must stay alive while deck is used.
  DeckState& deck = **opened;
  // A slide without a source part falls back on the first layout and master: the same master.
  add_slide(deck, "new", std::nullopt);
  // Two slides now draw on the same master, yet one notice is expected, naming the two shapes
  // pushed above.
  append_to_order(deck, {Any::string("new")});
  const std::string notice =
      "The master /ppt/slideMasters/slideMaster1.xml draws 2 shape(s) on the slides that use it; layout and master "
      "content is not exported.";
  const PptxStructuredContent c = exported(deck);
  size_t found = 0;
  for (const ExportDiagnostic& d : c.diagnostics) {
    if (d.code != DiagnosticCode::InheritedContentOmitted) continue;
    ++found;
    EXPECT_EQ(d.message, notice);
    EXPECT_FALSE(d.anchor.has_value()) << "no source bytes, no digest";
  }
  EXPECT_EQ(found, 1u);

  // A slide that hides its master's shapes brings no notice, nor does a layout that does.
  package.slides[0].showMasterShapes = false;
  // The package is opened afresh, so "new" is not in this deck and no other slide can bring the
  // notice.
  auto hidden = deck::deck_open_from_package(package, "fp", 1);
  ASSERT_TRUE(hidden);
  for (const ExportDiagnostic& d : exported(**hidden).diagnostics) {
    EXPECT_NE(d.code, DiagnosticCode::InheritedContentOmitted);
  }
  package.slides[0].showMasterShapes = true;
  package.layouts[0].showMasterShapes = false;
  // The slide's own flag was set back to true first, so the layout's flag alone must suppress the
  // notice.
  auto layout_hides = deck::deck_open_from_package(package, "fp", 1);
  ASSERT_TRUE(layout_hides);
  for (const ExportDiagnostic& d : exported(**layout_hides).diagnostics) {
    EXPECT_NE(d.code, DiagnosticCode::InheritedContentOmitted);
  }
}

}  // namespace
}  // namespace qp::exporting
