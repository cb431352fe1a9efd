// The decks of the shared corpus, read and written back without edits: every entry must leave
// the writer as the very entry it was in the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "corpus.h"
#include "opc/package_reader.h"
#include "opc/package_writer.h"
#include "opc/zip_archive.h"

namespace qp::opc {
namespace {

using qp::testing::corpus_decks;
using qp::testing::read_file;

TEST(CorpusRoundTrip, UnchangedDecksKeepEveryEntry) {
  const auto decks = corpus_decks();
  if (decks.empty()) GTEST_SKIP() << "no corpus at " << QP_CORPUS_DIR;
  for (const auto& deck : decks) {
    SCOPED_TRACE(deck.filename().string());
    const auto source = read_file(deck);
    auto parts = opc_read_archive(source);
    ASSERT_TRUE(parts) << parts.error();
    auto out = opc_write_preserving(*parts, source);
    ASSERT_TRUE(out) << out.error();

    auto src = ZipArchive::open(source);
    auto dst = ZipArchive::open(*out);
    ASSERT_TRUE(src && dst);
    // Directory entries are not parts; every other entry comes back in order.
    std::vector<const ZipEntry*> files;
    for (const auto& e : src->entries()) {
      if (!e.is_directory()) files.push_back(&e);
    }
    ASSERT_EQ(dst->entries().size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      const ZipEntry& a = *files[i];
      const ZipEntry& b = dst->entries()[i];
      auto la = locate_entry(*src, a);
      auto lb = locate_entry(*dst, b);
      ASSERT_TRUE(la && lb);
      // Local header (time, extra field and all) and stored data, byte for byte.
      const auto sa = std::span(source).subspan(la->header_offset, la->header_size + la->data_size);
      const auto sb = std::span(*out).subspan(lb->header_offset, lb->header_size + lb->data_size);
      EXPECT_TRUE(std::equal(sa.begin(), sa.end(), sb.begin(), sb.end())) << a.name;
      // Central record, apart from the local header offset.
      std::vector<uint8_t> ca(source.begin() + a.central_offset, source.begin() + a.central_offset + a.central_size);
      std::vector<uint8_t> cb(out->begin() + b.central_offset, out->begin() + b.central_offset + b.central_size);
      std::fill(ca.begin() + 42, ca.begin() + 46, 0);
      std::fill(cb.begin() + 42, cb.begin() + 46, 0);
      EXPECT_EQ(ca, cb) << a.name;
    }
    // The whole archive also reads back to the same parts.
    auto back = opc_read_archive(*out);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *parts);
    if (files.size() == src->entries().size()) {
      EXPECT_EQ(*out, source) << "whole file";
    }
  }
}

}  // namespace
}  // namespace qp::opc
