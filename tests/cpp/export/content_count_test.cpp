#include <gtest/gtest.h>

#include "content_fixtures.h"
#include "export/content_io.h"

namespace qp::exporting {
namespace {

using test::ContentGenerator;
using test::slide_anchor;
using test::text_run;

template <class T>
uint64_t count(const T& record) {
  uint64_t n = 0;
  serialize_counting(record, n);
  return n;
}

// The counted length of a string, quotes included: a run's count grows by it less the two
// quotes of the empty text.
uint64_t string_count(const std::string& s) {
  return count(text_run(slide_anchor("s"), s)) - count(text_run(slide_anchor("s"), "")) + 2;
}

TEST(ContentCount, CountsTheExamplesExactly) {
  EXPECT_EQ(count(ExportMark::of(MarkKind::Bold)), 15u);
  EXPECT_EQ(string_count("a\nb"), 6u);
  EXPECT_EQ(string_count("\x01"), 8u);
  EXPECT_EQ(string_count("\xc3\xa9"), 4u);

  // A slide's "hidden" value costs 4, 5 or 4.
  ExportSlide slide;
  const uint64_t unknown = count(slide);
  slide.hidden = true;
  EXPECT_EQ(count(slide), unknown);
  slide.hidden = false;
  EXPECT_EQ(count(slide), unknown + 1);

  // A resolved merge origin costs its object instead of null.
  ExportTableCell cell;
  const uint64_t unresolved = count(cell);
  cell.mergeOrigin = CellPosition{12, 3};
  EXPECT_EQ(count(cell), unresolved - 4 + std::string(R"({"row":12,"column":3})").size());
}

TEST(ContentCount, AddsToTheCallersCounter) {
  uint64_t n = 100;
  serialize_counting(ExportMark::of(MarkKind::Italic), n);
  serialize_counting(ExportMark::underline("sng"), n);
  EXPECT_EQ(n, 100u + 17u + 34u);
}

// Every counted record of a content, visited in the tree.
struct CountChecker {
  int checked = 0;

  template <class T>
  void check(const T& record) {
    ++checked;
    ASSERT_EQ(count(record), print_json(record).size()) << print_json(record);
  }

  void visit(const ExportStory& s) {
    check(s);
    check(s.anchor);
    for (const auto& p : s.paragraphs) {
      check(p);
      if (p.list) check(*p.list);
      for (const auto& r : p.runs) {
        check(r);
        if (r.marks) {
          for (const auto& m : *r.marks) check(m);
        }
        if (r.link) check(*r.link);
      }
    }
  }

  void visit(const ExportShape& s) {
    check(s);
    if (s.placeholder) check(*s.placeholder);
    if (s.provenance) check(*s.provenance);
    if (s.object) check(*s.object);
    for (const auto& st : s.stories) visit(st);
    if (s.table) {
      check(*s.table);
      for (const auto& row : s.table->rows) {
        check(row);
        for (const auto& cell : row.cells) {
          check(cell);
          if (cell.mergeOrigin) check(*cell.mergeOrigin);
          if (cell.story) visit(*cell.story);
        }
      }
    }
    for (const auto& child : s.children) visit(child);
  }

  void visit(const PptxStructuredContent& c) {
    check(c);
    for (const auto& slide : c.slides) {
      check(slide);
      for (const auto& shape : slide.shapes) visit(shape);
      if (slide.notes) check(*slide.notes);
      for (const auto& comment : slide.comments) check(comment);
    }
    for (const auto& d : c.diagnostics) check(d);
  }
};

TEST(ContentCount, EveryCountedRecordCountsItsPrintedLength) {
  CountChecker checker;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    ContentGenerator gen(seed);
    checker.visit(gen.content());
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(checker.checked, 5000);
}

TEST(ContentCount, ContainersCountedEmptyPlusTheirElementsMakeTheWhole) {
  // The export walk counts a slide with empty lists, then each shape as it adds it, plus one
  // separating comma per element after the first.
  ContentGenerator gen(42);
  ExportSlide slide = gen.slide();
  while (slide.shapes.size() < 2) slide.shapes.push_back(gen.shape(0));
  ExportSlide bare = slide;
  bare.shapes.clear();
  uint64_t total = count(bare);
  for (size_t k = 0; k < slide.shapes.size(); ++k) total += count(slide.shapes[k]) + (k ? 1 : 0);
  EXPECT_EQ(total, print_json(slide).size());
}

}  // namespace
}  // namespace qp::exporting
