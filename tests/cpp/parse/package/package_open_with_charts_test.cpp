// The full open over real decks: every deck of the shared corpus opens, with its charts parsed.
#include "corpus.h"
#include "parse/package/package_open_with_charts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qp::parse {
namespace {

using qp::testing::corpus_decks;
using qp::testing::read_file;

TEST(PackageOpenCorpus, EveryDeckOpens) {
  const auto decks = corpus_decks();
  // GTEST_SKIP returns from the test body, so a machine without the corpus reports a skip. Without
  // this line the loop would run zero times and the test would pass having checked nothing.
  if (decks.empty()) GTEST_SKIP() << "no corpus at " << QP_CORPUS_DIR;
  const xml::ParseLimits limits;
  for (const auto& path : decks) {
    const std::vector<uint8_t> bytes = read_file(path);
    auto opened = pptx_package_open(bytes, limits);
    // ASSERT ends the whole test at the first deck that fails to open, which the dereference below
    // depends on.
    ASSERT_TRUE(opened.ok()) << path.filename() << ": " << opened.error().message();
    const model::PptxPackage& p = *opened;
    // Each entry of the slide list must have produced one parsed slide.
    EXPECT_EQ(p.slides.size(), p.presentation.slides.size()) << path.filename();
    EXPECT_FALSE(p.masters.empty()) << path.filename();
    EXPECT_EQ(p.sourceBytes.view().size(), bytes.size()) << path.filename();
    EXPECT_EQ(p.slideShapeRecords.size() <= p.slides.size(), true) << path.filename();
  }
}

TEST(PackageOpenCorpus, ChartDecksLoadTheirCharts) {
  const auto decks = corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus at " << QP_CORPUS_DIR;
  const xml::ParseLimits limits;
  for (const auto& path : decks) {
    if (!path.filename().string().starts_with("cht-")) continue;
    // The byte buffer is a temporary that ends with this statement, so the charts read below have
    // to live in the result itself.
    auto opened = pptx_package_open(read_file(path), limits);
    ASSERT_TRUE(opened.ok()) << path.filename() << ": " << opened.error().message();
    EXPECT_FALSE(opened->charts.empty()) << path.filename();
    for (const model::ChartPart& chart : opened->charts) {
      EXPECT_TRUE(chart.partPath.starts_with("ppt/charts/")) << chart.partPath;
    }
  }
}

}  // namespace
}  // namespace qp::parse
