/*
 * Checks the budgets that a walk shares through ExportWalkState: bytes, blocks, visits and
 * diagnostics. The tests call the pushers and admission functions directly on a state with chosen
 * counters, then look at what was held and what was counted. Two outcomes are kept apart: running
 * out of bytes, blocks or visits sets the truncated flag, after which nothing more is admitted,
 * while the caps on the number of diagnostics drop entries without setting it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/content_io.h"
#include "export/diagnostics.h"
#include "export/walk_state.h"

namespace qp::exporting {
namespace {

// Limits that no test here reaches by accident. Half of the 64-bit range leaves room to add sizes
// to the limit without wrapping.
ExportWalkState roomy() {
  ExportWalkState s;
  s.byteLimit = UINT64_MAX / 2;
  s.maxBlocks = 1000000;
  return s;
}

// Gives the serialized length of one diagnostic without a separating comma, which lets a test set
// a byte limit exact to the byte.
uint64_t size_of(const ExportDiagnostic& d) {
  uint64_t n = 0;
  serialize_counting(d, n);
  return n;
}

TEST(ExportPushers, AHundredOfOneCodeThenTheOmissionNoticeThenNothing) {
  // Both push functions must follow the same cap, so the whole sequence runs once with each.
  for (bool borrowed : {false, true}) {
    ExportWalkState s = roomy();
    for (int i = 0; i < 250; ++i) {
      const std::string text = "m" + std::to_string(i);
      const PptxAnchor anchor{SlideAnchor{"x"}};
      if (borrowed) {
        structured_push_diagnostic_text(s, DiagnosticCode::FieldCachedResult, DiagnosticSeverity::Warning, anchor, text);
      } else {
        structured_push_diagnostic(s, DiagnosticCode::FieldCachedResult, DiagnosticSeverity::Warning, anchor, text);
      }
    }
    // Of 250 pushes, m0 to m99 are held, the 101st is replaced by the omission notice, and the
    // other 149 leave no trace.
    ASSERT_EQ(s.diagnostics.size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(s.diagnostics[i].message, "m" + std::to_string(i));
    // The notice has its own severity and no anchor, although the diagnostics it replaces were
    // anchored warnings.
    EXPECT_EQ(s.diagnostics.back(), (ExportDiagnostic{DiagnosticCode::FieldCachedResult, DiagnosticSeverity::Info,
                                                      std::nullopt, "Further diagnostics with this code were omitted."}));
    EXPECT_FALSE(s.truncated);
    // Other codes keep their own counts.
    structured_push_diagnostic(s, DiagnosticCode::ImageDataOmitted, DiagnosticSeverity::Info, std::nullopt, "other");
    EXPECT_EQ(s.diagnostics.back().message, "other");
  }
}

TEST(ExportPushers, BytesAreCountedWithCommasAndAMissTruncates) {
  ExportWalkState s = roomy();
  const ExportDiagnostic d{DiagnosticCode::UnsupportedContent, DiagnosticSeverity::Warning, std::nullopt, "abc"};
  const uint64_t n = size_of(d);
  s.bytesUsed = 10;
  // The first entry costs n bytes and the second n + 1 for its comma, on top of the 10 already
  // used. The third finds no room and sets the truncated flag.
  s.byteLimit = 10 + n + (n + 1);  // exactly two
  for (int i = 0; i < 3; ++i) structured_push_diagnostic(s, d.code, d.severity, std::nullopt, d.message);
  EXPECT_EQ(s.diagnostics.size(), 2u);
  // The refused third push adds nothing to the count.
  EXPECT_EQ(s.bytesUsed, s.byteLimit);
  EXPECT_TRUE(s.truncated);
  // Nothing is held once truncated, however small.
  structured_push_diagnostic(s, DiagnosticCode::ImageDataOmitted, DiagnosticSeverity::Info, std::nullopt, "");
  EXPECT_EQ(s.diagnostics.size(), 2u);
}

TEST(ExportPushers, PastAThousandHeldMoreVanishWithoutTruncating) {
  ExportWalkState s = roomy();
  // Ten codes with 100 entries each make 1000 in total while no code passes its own cap of 100, so
  // no omission notice is mixed in.
  for (uint8_t code = 0; code < 10; ++code) {
    for (int i = 0; i < 100; ++i) {
      structured_push_diagnostic(s, static_cast<DiagnosticCode>(code), DiagnosticSeverity::Info, std::nullopt, "d");
    }
  }
  ASSERT_EQ(s.diagnostics.size(), 1000u);
  const uint64_t used = s.bytesUsed;
  structured_push_diagnostic(s, DiagnosticCode::MarkdownLossy, DiagnosticSeverity::Info, std::nullopt, "late");
  structured_push_once(s, DiagnosticCode::NotesStructureOmitted, DiagnosticSeverity::Info, std::nullopt, "once");
  EXPECT_EQ(s.diagnostics.size(), 1000u);
  // An entry dropped by the total cap costs no bytes, unlike one that misses the byte limit, which
  // truncates the export.
  EXPECT_EQ(s.bytesUsed, used);
  EXPECT_FALSE(s.truncated);
  // The limit notice goes on outside every cap.
  structured_push_diagnostic_unchecked(s, structured_limit_notice());
  EXPECT_EQ(s.diagnostics.size(), 1001u);
  EXPECT_EQ(s.diagnostics.back().message, "The export stopped at its limits; content after this point is not included.");
}

TEST(ExportPushers, OnceOnlyNoticesArePushedOnce) {
  ExportWalkState s = roomy();
  structured_push_notes_notice(s, std::nullopt);
  structured_push_notes_notice(s, std::nullopt);
  ASSERT_EQ(s.diagnostics.size(), 1u);
  EXPECT_EQ(s.diagnostics[0], (ExportDiagnostic{DiagnosticCode::NotesStructureOmitted, DiagnosticSeverity::Info,
                                                std::nullopt,
                                                "Speaker notes are exported as plain text: their formatting, lists "
                                                "and notes-page layout are not."}));
}

// Runs the notices on a fresh state and returns their messages in push order. They concern the
// whole deck, so none may carry an anchor.
std::vector<std::string> exclusion_messages(const ExportSettings& settings, const ExclusionFacts& facts) {
  ExportWalkState s = roomy();
  s.settings = settings;
  structured_push_exclusion_notices(s, facts);
  std::vector<std::string> out;
  for (const ExportDiagnostic& d : s.diagnostics) {
    EXPECT_FALSE(d.anchor.has_value());
    out.push_back(d.message);
  }
  return out;
}

TEST(ExportPushers, DeckLevelNoticesInTheirOrder) {
  const std::string hidden = "2 hidden slide(s) were not exported; set includeHiddenSlides to export them.";
  const std::string unknown =
      "3 slide(s) do not record whether they are hidden, so they are exported with hidden: null; open the session "
      "with its source file to read their visibility.";
  const std::string notes = "Speaker notes are not included; set includeNotes to export them.";
  const std::string pending = "This session holds no comments until it is opened with its source file.";
  const std::string comments = "Comments are not included; set includeComments to export them.";
  const std::string formatting = "Formatting marks are not included.";
  const std::string sourceless =
      "This session carries no source file bytes: source provenance, alternative-text titles and content the deck "
      "model does not represent are unavailable.";
  // Two hidden slides, three of unknown visibility, and all the flags set, so that the settings
  // alone decide which notices appear.
  const ExclusionFacts all{2, 3, true, true, true, true};

  // Only formatting has to be turned off: the defaults already leave out hidden slides, notes and
  // comments.
  ExportSettings none;
  none.includeFormatting = false;
  EXPECT_EQ(exclusion_messages(none, all),
            (std::vector<std::string>{hidden, unknown, notes, comments, formatting, sourceless}));

  ExportSettings everything;
  everything.includeHiddenSlides = everything.includeNotes = everything.includeComments = true;
  // Including something removes its omission notice. The notices on unknown visibility and the
  // absent source stay, as no setting cures them, and the pending-comments notice appears only
  // when comments are asked for.
  EXPECT_EQ(exclusion_messages(everything, all), (std::vector<std::string>{unknown, pending, sourceless}));

  // Comments included without the pending flag, or left out of a deck with none: no comment row.
  ExclusionFacts quiet{};
  quiet.anyComments = true;
  EXPECT_EQ(exclusion_messages(everything, quiet), std::vector<std::string>{});
  // With default settings and nothing to report, no notice is pushed, not even about notes.
  EXPECT_EQ(exclusion_messages(ExportSettings{}, ExclusionFacts{}), std::vector<std::string>{});
}

TEST(ExportAdmission, BytesCommasBlocksAndTheNullAlreadyCounted) {
  struct Case {
    const char* label;
    uint64_t used, limit, blocks_used, max_blocks, size;
    size_t list_size;
    Block block;
    bool in_place;
    bool admitted;
    uint64_t used_after, blocks_after;
  };
  // A list that already has items costs one more byte for the comma, whatever its length: 10 + 10
  // + 1 = 21 misses a limit of 20 but fits 21. In place of null, the four bytes of "null" are
  // already counted, so 96 - 4 + 8 = 100 fits and a size of 9 gives 101, which does not. Free
  // items leave the block count alone.
  const Case cases[] = {
      {"fits exactly", 10, 20, 0, 5, 10, 0, Block::Counted, false, true, 20, 1},
      {"the comma tips it", 10, 20, 0, 5, 10, 1, Block::Counted, false, false, 10, 0},
      {"with room for the comma", 10, 21, 0, 5, 10, 3, Block::Counted, false, true, 21, 1},
      {"last block", 0, 100, 4, 5, 1, 0, Block::Counted, false, true, 1, 5},
      {"one block too many", 0, 100, 5, 5, 1, 0, Block::Counted, false, false, 0, 5},
      {"free items ignore blocks", 0, 100, 5, 5, 1, 0, Block::Free, false, true, 1, 5},
      {"in place of null", 96, 100, 0, 5, 8, 7, Block::Counted, true, true, 100, 1},
      {"in place of null, too big", 96, 100, 0, 5, 9, 0, Block::Free, true, false, 96, 0},
  };
  for (const Case& c : cases) {
    ExportWalkState s;
    s.bytesUsed = c.used;
    s.byteLimit = c.limit;
    s.blocksUsed = c.blocks_used;
    s.maxBlocks = c.max_blocks;
    // The in-place form takes no list size, so the 7 in that row has no effect.
    const bool ok = c.in_place ? structured_admit_in_place_of_null(s, c.size, c.block)
                               : structured_admit(s, c.size, c.list_size, c.block);
    EXPECT_EQ(ok, c.admitted) << c.label;
    EXPECT_EQ(s.truncated, !c.admitted) << c.label;
    // A refusal changes neither counter; only the truncated flag records it.
    EXPECT_EQ(s.bytesUsed, c.used_after) << c.label;
    EXPECT_EQ(s.blocksUsed, c.blocks_after) << c.label;
    // Once truncated nothing more goes in.
    EXPECT_EQ(structured_admit(s, 0, 0, Block::Free), c.admitted) << c.label;
  }
}

TEST(ExportAdmission, VisitsStopPastTheirBudget) {
  ExportWalkState s;
  // The visit that reaches the maximum is still allowed; the one after it is refused and truncates
  // the export.
  s.visits = kMaxExportVisits - 1;
  EXPECT_TRUE(structured_count_visit(s));
  EXPECT_FALSE(s.truncated);
  EXPECT_FALSE(structured_count_visit(s));
  EXPECT_TRUE(s.truncated);
}

}  // namespace
}  // namespace qp::exporting
