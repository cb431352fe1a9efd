// Every deck of the shared corpus goes package -> package document -> package -> package
// document with identical text, and the package read back equals the one opened in every
// member that the document carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corpus.h"
#include "parse/package/package_open_with_charts.h"
#include "model/json/package_json.h"

namespace qp::parse {
namespace {

using qp::testing::corpus_decks;
using qp::testing::read_file;

TEST(PackageJsonCorpus, EveryDeckRoundTripsThroughItsPackageDocument) {
  const auto decks = corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus at " << QP_CORPUS_DIR;
  const xml::ParseLimits limits;
  for (const auto& path : decks) {
    SCOPED_TRACE(path.filename().string());
    auto opened = pptx_package_open(read_file(path), limits);
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    model::PptxPackage original = std::move(*opened);

    std::string first;
    auto written = model::package_serialize_compact(original, first);
    ASSERT_TRUE(written.ok()) << written.error().message;
    auto back = model::package_from_stored_json(first);
    ASSERT_TRUE(back.ok()) << back.error().text();
    std::string second;
    ASSERT_TRUE(model::package_serialize_compact(*back, second).ok());
    EXPECT_TRUE(first == second) << "the second document differs";

    // The members the document does not carry are left empty by the reader.
    original.sourceParts.clear();
    original.sourceBytes = {};
    original.slideShapeRecords.clear();
    original.notesParts.clear();
    // Chart series hold NaN for missing values, which never compare equal: the charts are
    // compared through their text above, everything else member by member.
    back->charts.clear();
    original.charts.clear();
    EXPECT_TRUE(*back == original) << "the package read back differs";
  }
}

}  // namespace
}  // namespace qp::parse
