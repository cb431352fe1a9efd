/*
 * Checks the JSON of media, chart and diagram drawing parts, then the MediaBytes behind a media
 * part. Bytes may be held in memory or left in a ZIP archive, and both kinds must read, compare
 * and serialize alike. The later tests share a package built by archived_media and compare the
 * stored text, made whole or piece by piece, with what the compact writer gives. A damaged archive
 * entry must surface as a write error, not as altered text.
 */
#include "model/json/media_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../opc/zip_fixture.h"
#include "json_test_util.h"
#include "model/json/package_check.h"
#include "model/json/package_json.h"
#include "opc/package_reader.h"

namespace qp::model {
namespace {

using testing::expect_refused;
using testing::expect_written;
using testing::read_both;
using testing::text_error;

// One refused input and the exact message both readers must give for it.
struct MediaCase {
  const char* text;
  const char* message;
};

MediaPart media(std::vector<uint8_t> bytes) {
  return MediaPart{"ppt/media/image1.png", "image/png", std::move(bytes)};
}

// The argument is pasted in as raw JSON, so a caller passes the quotes of a string itself. That
// lets the same helper build arrays, null and bare numbers.
std::string media_text(const char* bytes) {
  return std::string(R"({"partPath":"ppt/media/image1.png","contentType":"image/png","bytes":)") +
         bytes + "}";
}

TEST(MediaPartJson, BytesAreWrittenAsPaddedBase64) {
  struct Sample {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  // The samples cover both padding lengths, none, and empty. The byte 0xFF splits into 111111 and
  // 110000, which are 63 and 48, hence "/w==". The bytes 0xFB 0xEF give 62, 62 and 60, hence
  // "++8=", so the last two symbols of the standard alphabet are both exercised.
  const std::vector<Sample> samples = {
      {{}, R"("")"},
      {{0xFF}, R"("/w==")"},
      {{0xFB, 0xEF}, R"("++8=")"},
      {{'P', 'N', 'G'}, R"("UE5H")"},
  };
  for (const auto& s : samples) {
    expect_written(media(s.bytes), media_text(s.text));
    EXPECT_EQ(read_both<MediaPart>(media_text(s.text)), media(s.bytes)) << s.text;
  }
  // An array of byte numbers reads too, and is written back as Base64.
  const MediaPart from_array = read_both<MediaPart>(media_text("[0,255]"));
  // Bytes 0 and 255 split into 0, 15 and 60, which are A, P and 8, so the array comes back as
  // "AP8=".
  EXPECT_EQ(from_array, media({0, 255}));
  EXPECT_EQ(testing::compact(from_array), media_text(R"("AP8=")"));
  EXPECT_EQ(read_both<MediaPart>(R"(["ppt/media/image1.png","image/png",[]])"), media({}));
}

TEST(MediaPartJson, RefusesBadBytesAndMissingMembers) {
  // A value that is neither a string nor an array of numbers from 0 to 255 gets the untagged enum
  // message, while a string gets the Base64 decoder's own. The offset counts decoded characters:
  // the JSON escape \n is one symbol, 10, at offset 2. In "AP9=" the 9 stands for 61, binary
  // 111101, whose two lowest bits belong to no byte and must be zero.
  const std::vector<MediaCase> bytes = {
      {"[256]", "data did not match any variant of untagged enum Bytes"},
      {"[-1]", "data did not match any variant of untagged enum Bytes"},
      {"[1.5]", "data did not match any variant of untagged enum Bytes"},
      {"null", "data did not match any variant of untagged enum Bytes"},
      {"5", "data did not match any variant of untagged enum Bytes"},
      {R"("/w")", "Invalid padding"},
      {R"("AP\n8=")", "Invalid symbol 10, offset 2."},
      {R"("-_8=")", "Invalid symbol 45, offset 0."},
      {R"("AP9=")", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : bytes) expect_refused<MediaPart>(media_text(c.text), c.message);
  // A repeated key is refused as soon as it is met, so the third record reports the duplicate and
  // not the missing partPath.
  const std::vector<MediaCase> records = {
      {R"({"partPath":"p","bytes":""})", "missing field `contentType`"},
      {R"({"partPath":"p","contentType":"c"})", "missing field `bytes`"},
      {R"({"bytes":"","bytes":""})", "duplicate field `bytes`"},
      {R"(["p","c"])", "invalid length 2, expected struct MediaPart with 3 elements"},
      {R"(7)", "invalid type: integer `7`, expected struct MediaPart"},
  };
  for (const auto& c : records) expect_refused<MediaPart>(c.text, c.message);
  EXPECT_EQ(text_error<std::vector<MediaPart>>(R"({})"), "invalid type: map, expected a sequence");
  EXPECT_EQ(text_error<std::vector<MediaPart>>(R"([[]])"),
            "invalid length 0, expected struct MediaPart with 3 elements");
}

TEST(ChartPartJson, ThemePathIsWrittenAsNullWhenAbsent) {
  ChartPart c;
  c.partPath = "ppt/charts/chart1.xml";
  c.chart.chartType = "bar";
  const std::string chart = R"({"chartType":"bar","series":[],"plotGroups":[]})";
  const std::string text = R"({"partPath":"ppt/charts/chart1.xml","themePartPath":null,"chart":)" + chart + "}";
  expect_written(c, text);
  // The reader is looser than the writer: themePartPath may be left out, the keys may come in
  // another order, and the unknown key x is skipped.
  EXPECT_EQ(read_both<ChartPart>(R"({"chart":)" + chart + R"(,"partPath":"ppt/charts/chart1.xml","x":0})"), c);
  // The expected value changes here, so the positional text below must carry the theme path as its
  // second element.
  c.themePartPath = "ppt/theme/theme1.xml";
  EXPECT_EQ(read_both<ChartPart>(R"(["ppt/charts/chart1.xml","ppt/theme/theme1.xml",)" + chart + "]"), c);
  // A null in the positional form still counts as an element, so the missing chart is reported at
  // length 2.
  const std::vector<MediaCase> cases = {
      {R"(["ppt/charts/chart1.xml",null])", "invalid length 2, expected struct ChartPart with 3 elements"},
      {R"({"partPath":"p"})", "missing field `chart`"},
      {R"({"themePartPath":null})", "missing field `partPath`"},
      {R"({"partPath":"p","partPath":"p"})", "duplicate field `partPath`"},
  };
  for (const auto& k : cases) expect_refused<ChartPart>(k.text, k.message);
}

TEST(DiagramDrawingJson, ShapesAreRequiredAndWrittenWhenEmpty) {
  const DiagramDrawing d{"ppt/diagrams/drawing1.xml", {}};
  const char* text = R"({"partPath":"ppt/diagrams/drawing1.xml","shapes":[]})";
  expect_written(d, text);
  EXPECT_EQ(read_both<DiagramDrawing>(text), d);
  expect_refused<DiagramDrawing>(R"({"partPath":"p"})", "missing field `shapes`");
  expect_refused<DiagramDrawing>(R"(["p"])", "invalid length 1, expected struct DiagramDrawing with 2 elements");
  EXPECT_EQ(text_error<std::vector<DiagramDrawing>>(R"([null])"),
            "invalid type: null, expected struct DiagramDrawing");
}

// Media left in an archive (deflated over several pieces, stored, empty) beside held media.
struct ArchivedMedia {
  // Shared by the archived parts of the package, which refer to their bytes inside it.
  SharedBytes archive;
  // The expected content of each media part, at the same index as in package.media. Tests walk
  // both lists together, so they must be filled in the same order.
  std::vector<std::vector<uint8_t>> contents;
  PptxPackage package;
};

ArchivedMedia archived_media() {
  ArchivedMedia m;
  std::string big;
  // The largest product is 199999 * 7919 = 1583792081, which still fits a 32-bit int; a much
  // larger loop count would overflow.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 7919) >> 5);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"ppt/media/big.bin", big}, {"ppt/media/stored.bin", "stored bytes"}, {"ppt/media/empty.bin", ""}};
  std::vector<opc::testing::FixtureEntry> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    // Only the entry at index 1 is stored (method 0); the others use method 8, deflate. The damage
    // test below relies on index 1 being uncompressed.
    entries.push_back(opc::testing::file(files[i].first, files[i].second, i == 1 ? 0 : 8));
    m.contents.emplace_back(files[i].second.begin(), files[i].second.end());
  }
  m.archive.data = std::make_shared<const std::vector<uint8_t>>(opc::testing::build_zip(entries));
  // The filter accepts every entry, so the parts line up with the contents gathered above.
  auto parts = opc::opc_read_archive(m.archive.view(), [](std::string_view) { return true; });
  EXPECT_TRUE(parts);
  // EXPECT_TRUE does not leave the function, so the loop itself guards against a failed read. The
  // caller's size check then stops the test.
  for (size_t i = 0; parts && i < parts->size(); ++i) {
    m.package.media.push_back(
        MediaPart{(*parts)[i].name, "application/octet-stream", MediaBytes::archived(m.archive, (*parts)[i].stored)});
  }
  // The held part goes last, at index 3, which is why tests take i < 3 to mean archived.
  m.package.media.push_back(media({1, 2, 3, 4}));
  m.contents.push_back({1, 2, 3, 4});
  return m;
}

TEST(MediaBytes, ArchivedContentReadsStreamsAndViewsAsHeld) {
  ArchivedMedia m = archived_media();
  ASSERT_EQ(m.package.media.size(), m.contents.size());
  for (size_t i = 0; i < m.contents.size(); ++i) {
    const MediaBytes& bytes = m.package.media[i].bytes;
    EXPECT_EQ(bytes.is_archived(), i < 3);
    EXPECT_EQ(bytes.size(), m.contents[i].size());
    auto read = bytes.read();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, m.contents[i]);
    // The pieces are joined and compared with the whole content, so a lost, repeated or misplaced
    // piece shows up.
    std::vector<uint8_t> pieces;
    size_t count = 0;
    ASSERT_TRUE(bytes.each_piece([&](std::span<const uint8_t> p) {
      pieces.insert(pieces.end(), p.begin(), p.end());
      ++count;
    }));
    EXPECT_EQ(pieces, m.contents[i]);
    // Only the large entry is required to arrive in more than one piece.
    if (i == 0) {
      EXPECT_GT(count, 1u);
    }
    EXPECT_TRUE(std::ranges::equal(bytes.view(), m.contents[i]));
    // Equality goes by content: an archived part equals a held one with the same bytes.
    EXPECT_EQ(bytes, MediaBytes(m.contents[i]));
  }
  EXPECT_FALSE(m.package.media[0].bytes == m.package.media[1].bytes);
}

TEST(MediaBytes, StoredTextPlacesTheBase64OfEveryPartAsTheWriterWritesIt) {
  ArchivedMedia m = archived_media();
  std::string written;
  ASSERT_TRUE(package_serialize_compact(m.package, written));
  auto stored = package_stored_json(m.package);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(*stored, written);
  // Made at its length, not grown to it.
  EXPECT_LT(stored->capacity() - stored->size(), 16u);
  ASSERT_TRUE(package_check_stored_json(*stored));
  auto back = package_from_stored_json(*stored);
  ASSERT_TRUE(back);
  // What is read back is compared with the plain contents, so archived parts must have been
  // decoded into the text, not just referred to.
  for (size_t i = 0; i < m.contents.size(); ++i) EXPECT_EQ(back->media[i].bytes, MediaBytes(m.contents[i]));
  // Held as the text around the media: its length known without making it, its pieces in order
  // the same text, made again on every reading.
  auto text = package_stored_text(m.package);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(text->size(), written.size());
  for (int reading = 0; reading < 2; ++reading) {
    std::string pieces;
    ASSERT_TRUE(text->each_piece([&](std::string_view p) { pieces.append(p); }));
    EXPECT_EQ(pieces, written);
  }

  // A damaged archive entry: the text is refused with the archive reader's words.
  auto damaged = *m.archive.data;
  auto parts = opc::opc_read_archive(damaged, [](std::string_view) { return true; });
  ASSERT_TRUE(parts);
  // Flips one bit of the first content byte of the stored entry: the s of "stored bytes", 0x73,
  // becomes 0x53. With no deflate stream in the way, the entry keeps its length and only its
  // content is wrong.
  damaged[static_cast<size_t>((*parts)[1].stored.dataOffset)] ^= 0x20;
  SharedBytes damaged_archive{std::make_shared<const std::vector<uint8_t>>(damaged)};
  PptxPackage bad;
  bad.media.push_back(MediaPart{"ppt/media/stored.bin", "x", MediaBytes::archived(damaged_archive, (*parts)[1].stored)});
  auto held_text = package_stored_text(bad);
  ASSERT_TRUE(held_text);  // nothing is read until the text is
  auto refused = package_stored_json(bad);
  ASSERT_FALSE(refused);
  // The piecewise reading has to fail with the same words as the whole text, so a caller may use
  // either.
  auto refused_piecewise = held_text->each_piece([](std::string_view) {});
  ASSERT_FALSE(refused_piecewise);
  EXPECT_EQ(refused_piecewise.error().message, refused.error().message);
  EXPECT_EQ(refused.error().kind, json::JsonWriteError::Kind::Unreadable);
  EXPECT_TRUE(refused.error().message.starts_with("read failed for ppt/media/stored.bin: ")) << refused.error().message;
  std::string compact;
  EXPECT_FALSE(package_serialize_compact(bad, compact));
}

TEST(MediaBytes, StoredTextLongerThanABlockReadsAsTheWriterWritesIt) {
  // Text of several blocks around the media: a long slide before them, a long content type
  // between two of them, and media Base64 landing inside blocks and at their seams.
  for (size_t extra : {size_t{0}, size_t{1}, size_t{4096}}) {
    ArchivedMedia m = archived_media();
    Slide slide;
    slide.partPath = "ppt/slides/slide1.xml";
    // More than two full blocks when extra is above 0, and exactly two blocks of notes when it is
    // 0. The changing length shifts where all later text falls against the block seams.
    slide.notes = std::string(json::TextBlocks::kBytes * 2 + extra, 'n');
    m.package.slides.push_back(std::move(slide));
    // Index 1 lies between the two other archived parts, so the long text separates their Base64.
    // Here extra / 2 adds 0, 0 and 2048.
    m.package.media[1].contentType = std::string(json::TextBlocks::kBytes + extra / 2, 'c');
    std::string written;
    ASSERT_TRUE(package_serialize_compact(m.package, written));
    auto text = package_stored_text(m.package);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->size(), written.size());
    std::string pieces;
    ASSERT_TRUE(text->each_piece([&](std::string_view p) { pieces.append(p); }));
    // Compared inside EXPECT_TRUE, so a failure prints extra and not two texts of several blocks
    // each.
    EXPECT_TRUE(pieces == written) << extra;
    auto whole = package_stored_json(m.package);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(*whole == written) << extra;
  }
}

}  // namespace
}  // namespace qp::model
