/*
 * Writes part lists through the package writer and checks the archive bytes that come out. The
 * tests that use a source archive build it from fixture entries and write parts against it: an
 * untouched part must come back as the source's own bytes, a changed or unmatched one as a newly
 * deflated entry with fixed settings. raw_entries cuts archives up for the first comparison,
 * expect_new_entry checks the second kind, and read_back sends the output through the reader.
 * Released parts, limits and refusal messages are covered as well.
 */
#include "opc/package_writer.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>

#include "opc/package_reader.h"
#include "opc/zip_archive.h"
#include "opc/zip_entry_reader.h"
#include "opc/zip_limits.h"
#include "zip_fixture.h"

namespace qp::opc {
namespace {

using namespace testing;

// ZIP numbers are little-endian: the bytes 21 00 give 0x0021. There is no range check, so the
// caller keeps at + 1 inside the vector.
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
// The cast comes before the shift because u16's result would otherwise promote to a signed int,
// which a high half such as 0x81A4 does not fit once shifted.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | (uint32_t(u16(b, at + 2)) << 16); }

// One written entry as raw bytes: local header with its data (and descriptor), and the central
// record with its offset field zeroed, so that entries of two archives can be compared.
struct RawEntry {
  std::string name;
  std::vector<uint8_t> local;
  std::vector<uint8_t> central;
};

// Relies on entries lying in directory order with nothing between them; bytes in a gap would be
// counted to the entry before it. An archive that does not open fails the test and gives an empty
// list.
std::vector<RawEntry> raw_entries(const std::vector<uint8_t>& zip) {
  auto archive = ZipArchive::open(zip);
  EXPECT_TRUE(archive);
  std::vector<RawEntry> out;
  if (!archive) return out;
  const auto& entries = archive->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    // The local span ends where the next entry (or the central directory) starts.
    size_t end = i + 1 < entries.size() ? entries[i + 1].local_header_offset : entries[0].central_offset;
    RawEntry r{e.name, {zip.begin() + e.local_header_offset, zip.begin() + end},
               {zip.begin() + e.central_offset, zip.begin() + e.central_offset + e.central_size}};
    // Bytes 42 to 45 hold the local header offset, which moves with the length of whatever
    // precedes the entry and says nothing about the entry itself.
    for (int k = 0; k < 4; ++k) r.central[42 + k] = 0;
    out.push_back(std::move(r));
  }
  return out;
}

// A failed read is a non-fatal failure and gives an empty list, so the calling test runs on. The
// message is evaluated only on failure, so error() is not called on a good result.
std::vector<PackagePart> read_back(const std::vector<uint8_t>& zip) {
  auto parts = opc_read_archive(zip);
  EXPECT_TRUE(parts) << parts.error();
  return parts ? *parts : std::vector<PackagePart>{};
}

std::vector<PackagePart> parts_of(std::initializer_list<std::pair<const char*, std::string_view>> list) {
  std::vector<PackagePart> parts;
  for (const auto& [name, content] : list) parts.push_back({name, bytes_of(content)});
  return parts;
}

// What the writer stores for `content`: raw DEFLATE by libdeflate at its fastest level.
std::vector<uint8_t> writer_deflate(std::span<const uint8_t> data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  // libdeflate's worst-case bound leaves room for any input of this size. The resize below then
  // cuts the buffer to the length actually written.
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// Checks that `entry` of `zip` is a new entry with the writer's fixed settings for `content`.
void expect_new_entry(const std::vector<uint8_t>& zip, const RawEntry& entry, std::string_view content) {
  SCOPED_TRACE(entry.name);
  const auto& l = entry.local;
  const auto& c = entry.central;
  EXPECT_EQ(u16(l, 4), 20);            // version needed
  // Flag bit 11 marks a UTF-8 name and is expected only when a byte lies above 0x7F. The cast
  // matters where char is signed: 0xE2 would be negative there and never count as high.
  const bool high = std::any_of(entry.name.begin(), entry.name.end(), [](char ch) { return uint8_t(ch) > 0x7F; });
  EXPECT_EQ(u16(l, 6), high ? 0x0800 : 0);
  EXPECT_EQ(u16(l, 8), 8);             // DEFLATE
  EXPECT_EQ(u16(l, 10), 0x0000);       // 00:00:00
  // A DOS date packs years since 1980, month and day: (0 << 9) | (1 << 5) | 1 = 0x21. Month and
  // day start at 1, so an all-zero date would be invalid.
  EXPECT_EQ(u16(l, 12), 0x0021);       // 1980-01-01
  EXPECT_EQ(u32(l, 14), crc_of(bytes_of(content)));
  EXPECT_EQ(u32(l, 22), content.size());
  EXPECT_EQ(u16(l, 28), 0);            // no extra field
  const auto expected = writer_deflate(bytes_of(content));
  EXPECT_EQ(u32(l, 18), expected.size());
  // Data starts after the 30 fixed header bytes and the name, as there is no extra field.
  // Comparing up to the end of the span also rules out a data descriptor behind the data.
  EXPECT_EQ(std::vector<uint8_t>(l.begin() + 30 + entry.name.size(), l.end()), expected);
  EXPECT_EQ(c[5], 3);                  // made by Unix
  // The Unix mode sits in the upper 16 bits, 0x81A4 being octal 100644. It is read that way
  // because the byte checked above names Unix as the host system.
  EXPECT_EQ(u32(c, 38), 0x81A40000u);  // regular file, mode 0644
  // Lengths of the central extra field and of the entry comment; with both zero the record ends
  // right after the name.
  EXPECT_EQ(u16(c, 30), 0);
  EXPECT_EQ(u16(c, 32), 0);
  (void)zip;
}

TEST(PackageWriter, UnchangedPartsReproduceTheSourceByteForByte) {
  // The fixtures below carry details that a rewrite from name and content alone would lose: ZIP64
  // fields, a descriptor, extra bytes, a date, other flags, a name in code page 437.
  FixtureEntry z64 = file("ppt/z64.xml", std::string(4000, 'z'));
  z64.zip64 = true;
  FixtureEntry described = file("ppt/described.xml", "with a data descriptor");
  described.descriptor = true;
  FixtureEntry extra = file("ppt/extra.xml", "extra fields kept");
  extra.extra = {0x55, 0x54, 0x05, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44};
  FixtureEntry dated = file("ppt/dated.xml", "dated");
  dated.date = (44 << 9) | (5 << 5) | 7;  // 2024-05-07 13:45:30
  // Seconds are stored halved, so 15 stands for 30 seconds.
  dated.time = (13 << 11) | (45 << 5) | 15;
  FixtureEntry fast = file("ppt/level1.xml", std::string(3000, 'f'));
  fast.stored = deflate_raw(fast.content, 1);
  // Sets the two deflate option bits, 1 and 2. A newly written entry has neither, so they survive
  // only if the header is copied.
  fast.flags = 6;
  FixtureEntry utf8 = file("ppt/m\xC3\xA9" "dia.xml", "utf8");
  utf8.flags = 0x0800;
  // Stored as the single byte 0x82 without the UTF-8 flag, while the reader names the part with a
  // UTF-8 é. The writer has to find the entry by the decoded name and still put out the original
  // byte.
  FixtureEntry cp437 = file("ppt/caf\x82.xml", "cp437");
  FixtureEntry empty = file("ppt/empty.xml", "");
  const auto source = build_zip({file("[Content_Types].xml", "<Types/>"), z64, described, extra, dated, fast, utf8,
                                 cp437, empty, file("ppt/stored.bin", "stored", 0), file("ppt/", "", 0)});
  const auto parts = read_back(source);
  auto out = opc_write_preserving(parts, source);
  ASSERT_TRUE(out) << out.error();

  // The directory entry is not a part, so it is missing; every other entry is the same bytes.
  auto src_raw = raw_entries(source);
  // The directory entry was given to build_zip last, so this drops exactly that one.
  src_raw.pop_back();
  auto out_raw = raw_entries(*out);
  ASSERT_EQ(out_raw.size(), src_raw.size());
  for (size_t i = 0; i < out_raw.size(); ++i) {
    EXPECT_EQ(out_raw[i].name, src_raw[i].name);
    EXPECT_EQ(out_raw[i].local, src_raw[i].local) << src_raw[i].name;
    EXPECT_EQ(out_raw[i].central, src_raw[i].central) << src_raw[i].name;
  }
  EXPECT_EQ(read_back(*out), parts);

  // Without the directory entry the whole archive comes back unchanged.
  const auto plain = build_zip({file("a.xml", "a"), described, z64, cp437, empty});
  auto again = opc_write_preserving(read_back(plain), plain);
  ASSERT_TRUE(again) << again.error();
  // Comparing whole files also covers what raw_entries leaves out: the local header offsets and
  // the end record.
  EXPECT_EQ(*again, plain);
}

// Bytes after the source's end record stay after the new one, whether parts changed or not.
TEST(PackageWriter, StrayBytesAfterTheEndRecordStay) {
  const auto plain = build_zip({file("a.xml", "a"), file("b.xml", "b")});
  // The NUL is built by count because a "\0" literal would give an empty string. The last case
  // shares three bytes with the end record's signature and differs in the fourth.
  for (const std::string& stray : {std::string(1, '\0'), std::string("\r\n"), std::string("PK\x05\x07 not an end record")}) {
    std::vector<uint8_t> source = plain;
    source.insert(source.end(), stray.begin(), stray.end());
    auto parts = read_back(source);
    auto same = opc_write_preserving(parts, source);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, source);
    parts[1] = PackagePart{"b.xml", bytes_of("B")};
    auto changed = opc_write_preserving(parts, source);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(std::equal(stray.begin(), stray.end(), changed->end() - static_cast<std::ptrdiff_t>(stray.size())));
    EXPECT_EQ(read_back(*changed).size(), 2u);
  }
}

// Parts whose content was left in the archive read back and write exactly as the parts that hold
// their bytes, and a part that no longer reads back is an error, not an empty part.
TEST(PackageWriter, PartsLeftInTheArchiveReadAndWriteAsHeldParts) {
  FixtureEntry z64 = file("ppt/z64.xml", std::string(4000, 'z'));
  z64.zip64 = true;
  FixtureEntry described = file("ppt/described.xml", "with a data descriptor");
  described.descriptor = true;
  const auto source = build_zip({file("[Content_Types].xml", "<Types/>"), z64, described, file("ppt/empty.xml", ""),
                                 file("ppt/stored.bin", "stored bytes", 0), file("ppt/long.xml", std::string(70000, 'q'))});
  const auto held = read_back(source);
  auto released = held;
  // A released part keeps only the record of where its data lies, so each later read needs the
  // same archive passed in again. content_size() has to answer from that record, as the bytes are
  // gone.
  opc_release_part_bytes(released, source);
  ASSERT_EQ(released.size(), held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_TRUE(released[i].archived) << held[i].name;
    EXPECT_TRUE(released[i].bytes.empty());
    EXPECT_EQ(released[i].content_size(), held[i].bytes.size());
    // Read for reading alone, held or released: the same bytes, and taken out as a vector too.
    for (const PackagePart* part : std::array<const PackagePart*, 2>{&held[i], &released[i]}) {
      auto content = opc_part_content(*part, source);
      ASSERT_TRUE(content) << content.error().message();
      EXPECT_TRUE(std::ranges::equal(content->bytes(), held[i].bytes)) << held[i].name;
      auto to_read = opc_part_content_to_read(*part, source);
      ASSERT_TRUE(to_read) << to_read.error().message();
      // After the move, bytes() must view the content in its new owner, whether that is a held
      // vector or one inflated for this read. take() comes last because it gives the content away.
      PartContent moved = std::move(*to_read);
      EXPECT_TRUE(std::ranges::equal(moved.bytes(), held[i].bytes)) << held[i].name;
      EXPECT_EQ(std::move(moved).take(), held[i].bytes) << held[i].name;
    }
  }
  // Unchanged, and with one part replaced: the same archive as from the held parts.
  for (bool change : {false, true}) {
    auto from_held = held;
    auto from_released = released;
    // The replacement holds its bytes in both lists, so the second list mixes held and released
    // parts in one write.
    if (change) from_held[2] = from_released[2] = PackagePart{"ppt/described.xml", bytes_of("edited")};
    auto a = opc_write_preserving(from_held, source);
    auto b = opc_write_preserving(from_released, source);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    if (!change) {
      EXPECT_EQ(raw_entries(*b).size(), raw_entries(source).size());
    }
  }

  // Releasing again leaves released parts alone; a part whose name the archive lacks keeps its bytes.
  auto mixed = released;
  mixed.push_back(PackagePart{"ppt/added.xml", bytes_of("added")});
  opc_release_part_bytes(mixed, source);
  EXPECT_FALSE(mixed.back().archived);
  EXPECT_EQ(mixed.back().bytes, bytes_of("added"));

  // Stored data changed under a released part: its read fails, and so does a write that needs it.
  const PackagePart& stored = released[4];
  // The index follows the order given to build_zip; the name check stops the test if that order
  // changes.
  ASSERT_EQ(stored.name, "ppt/stored.bin");
  auto damaged = source;
  // Flips one bit of the first content byte, turning "stored bytes" into "Stored bytes". The
  // length stays the same, so only the checksum can tell.
  damaged[static_cast<size_t>(stored.stored.dataOffset)] ^= 0x20;
  const PackagePart& deflated = released[5];
  ASSERT_EQ(deflated.name, "ppt/long.xml");
  auto damaged_deflated = source;
  damaged_deflated[static_cast<size_t>(deflated.stored.dataOffset + deflated.stored.dataSize / 2)] ^= 0x20;
  // Both readers refuse with the same fault.
  for (auto reading : {&opc_part_content, &opc_part_content_to_read}) {
    auto bad = reading(stored, damaged);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, ZipErrc::CrcMismatch);
    auto bad_deflated = reading(deflated, damaged_deflated);
    ASSERT_FALSE(bad_deflated);
    // Damage in the middle of a deflate stream can show as invalid data or as a wrong checksum, so
    // the two readers are compared with each other and no particular code is named.
    EXPECT_EQ(bad_deflated.error().code, opc_part_content(deflated, damaged_deflated).error().code);
    // Ten bytes are fewer than one local header, so the recorded data lies past the end and must
    // be refused before it is read.
    EXPECT_FALSE(reading(stored, std::span<const uint8_t>(source).first(10)));
  }
  // A fresh write gets no source archive, so released content cannot be fetched. The first part in
  // the list is the one reported.
  auto fresh = opc_write_fresh(released);
  ASSERT_FALSE(fresh);
  EXPECT_TRUE(fresh.error().starts_with("reopen [Content_Types].xml: ")) << fresh.error();
}

TEST(PackageWriter, ChangedAndUnmatchedPartsAreDeflatedAnew) {
  FixtureEntry bad_crc = file("ppt/badcrc.xml", "checksum fails");
  bad_crc.crc = 7;
  FixtureEntry encrypted = file("ppt/secret.xml", "secret");
  encrypted.flags = 1;
  FixtureEntry misnamed = file("ppt/misnamed.xml", "local header says otherwise");
  misnamed.local_name = "ppt/other.xml.";
  // opc_read_archive refuses an archive with an encrypted entry, so the parts are listed by hand.
  // The writer must still be able to copy the usable entry from it.
  const auto source =
      build_zip({file("ppt/same.xml", "unchanged"), file("ppt/onebyte.xml", "abcdef"), file("ppt/longer.xml", "abc"),
                 file("ppt\\back.xml", "backslash"), bad_crc, encrypted, misnamed, file("ppt/dropped.xml", "gone"),
                 file("ppt/dir.xml/", "", 0)});
  // Only ppt/same.xml may be copied. onebyte differs at equal length, so size alone cannot decide;
  // longer differs in size. back.xml has equal content, but its entry is spelled with a backslash.
  // The next three also have equal content, behind a wrong checksum, an encryption flag and a
  // different local name. dir.xml/ meets a directory entry, and the last name has no entry at all.
  const auto parts = parts_of({{"ppt/same.xml", "unchanged"},
                               {"ppt/onebyte.xml", "abcdeF"},
                               {"ppt/longer.xml", "abcd"},
                               {"ppt/back.xml", "backslash"},
                               {"ppt/badcrc.xml", "checksum fails"},
                               {"ppt/secret.xml", "secret"},
                               {"ppt/misnamed.xml", "local header says otherwise"},
                               {"ppt/dir.xml/", ""},
                               {"ppt/new\xE2\x82\xAC.xml", "brand new"}});
  auto out = opc_write_preserving(parts, source);
  ASSERT_TRUE(out) << out.error();

  const auto src_raw = raw_entries(source);
  const auto out_raw = raw_entries(*out);
  ASSERT_EQ(out_raw.size(), parts.size());
  EXPECT_EQ(out_raw[0].local, src_raw[0].local);
  EXPECT_EQ(out_raw[0].central, src_raw[0].central);
  for (size_t i = 1; i < parts.size(); ++i) {
    EXPECT_EQ(out_raw[i].name, parts[i].name);
    expect_new_entry(*out, out_raw[i], std::string_view(reinterpret_cast<const char*>(parts[i].bytes.data()),
                                                        parts[i].bytes.size()));
  }
  // The written directory-like part is listed by the writer, and skipped by the reader.
  auto back = read_back(*out);
  // Parts 0 to 6 are read back ahead of it, so position 7 restores the written order before the
  // comparison.
  back.insert(back.begin() + 7, parts[7]);
  EXPECT_EQ(back, parts);
}

// Entries of every length, in an order where each needs more or less room than the one before:
// each is deflated as it would be alone.
TEST(PackageWriter, EachEntryIsDeflatedAsAlone) {
  std::string mixed;
  // The numbers run 0, 919, 838 and so on, which keeps the text compressible without making it one
  // repeated string.
  for (int i = 0; mixed.size() < 200000; ++i) mixed += "<a:t>line " + std::to_string(i * 7919 % 1000) + "</a:t>";
  // Sizes go 70000, 3, 0, about 200000, 1 and 5000. State or buffer contents carried over from one
  // entry to the next would show as a difference from writer_deflate, which uses a new compressor
  // for each call.
  const std::vector<std::string> contents{std::string(70000, 'q'), "abc", "", mixed, "x", mixed.substr(0, 5000)};
  std::vector<PackagePart> parts;
  for (size_t i = 0; i < contents.size(); ++i) parts.push_back({"p" + std::to_string(i) + ".xml", bytes_of(contents[i])});
  auto out = opc_write_fresh(parts);
  ASSERT_TRUE(out) << out.error();
  const auto raw = raw_entries(*out);
  ASSERT_EQ(raw.size(), contents.size());
  for (size_t i = 0; i < contents.size(); ++i) expect_new_entry(*out, raw[i], contents[i]);
  EXPECT_EQ(read_back(*out), parts);
}

TEST(PackageWriter, InvalidSourceDatesBecomeTheEpoch) {
  FixtureEntry undated = file("a.xml", "a");
  undated.date = 0;  // month 0, day 0
  // This is a valid time, 02:17:40, yet it is expected to become zero along with the unusable
  // date.
  undated.time = 0x1234;
  FixtureEntry feb30 = file("b.xml", "b");
  feb30.date = (20 << 9) | (2 << 5) | 30;
  FixtureEntry leap = file("c.xml", "c");
  leap.date = (44 << 9) | (2 << 5) | 29;  // 2024-02-29 is real
  // The largest valid time, 23:59:58, on a leap day: a check that is too strict at either edge
  // would replace it.
  leap.time = (23 << 11) | (59 << 5) | 29;
  const auto source = build_zip({undated, feb30, leap});
  auto out = opc_write_preserving(read_back(source), source);
  ASSERT_TRUE(out) << out.error();
  const auto raw = raw_entries(*out);
  ASSERT_EQ(raw.size(), 3u);
  // Time and date stand in both headers, at 10 and 12 in the local one and at 12 and 14 in the
  // central one. Both copies must change, or the headers would disagree.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(u16(raw[i].local, 10), 0);
    EXPECT_EQ(u16(raw[i].local, 12), 0x21);
    EXPECT_EQ(u16(raw[i].central, 12), 0);
    EXPECT_EQ(u16(raw[i].central, 14), 0x21);
  }
  EXPECT_EQ(raw[2].local, raw_entries(source)[2].local);
}

TEST(PackageWriter, UnusableSourceGivesAFreshWrite) {
  const auto parts = parts_of({{"[Content_Types].xml", "<Types/>"}, {"ppt/a.xml", "a"}});
  std::vector<FixtureEntry> big;
  for (int i = 0; i < 5001; ++i) big.push_back(file("p" + std::to_string(i), "x", 0));
  // Matches a part in name and content, so a writer that used this source despite its 5001 entries
  // would have something to copy.
  big[1] = file("ppt/a.xml", "a");
  // An empty source, one that is no archive and one over the entry limit are not errors; the
  // result equals a write without any source.
  for (const auto& source : {std::vector<uint8_t>{}, bytes_of("not a zip at all"), build_zip(big)}) {
    auto out = opc_write_preserving(parts, source);
    ASSERT_TRUE(out) << out.error();
    auto fresh = opc_write_fresh(parts);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*out, *fresh);
    const auto raw = raw_entries(*out);
    ASSERT_EQ(raw.size(), 2u);
    expect_new_entry(*out, raw[0], "<Types/>");
    expect_new_entry(*out, raw[1], "a");
    EXPECT_EQ(read_back(*out), parts);
  }
}

TEST(PackageWriter, EmptyListWritesAnEmptyArchive) {
  auto out = opc_write_preserving({}, build_zip({file("a.xml", "a")}));
  ASSERT_TRUE(out);
  // An end record alone: the signature and 18 zero bytes, meaning no entries, no directory and no
  // comment. The source's a.xml is gone because no part asks for it.
  EXPECT_EQ(*out, (std::vector<uint8_t>{'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(read_back(*out).empty());
}

// Names are compared with "." and empty segments dropped and case folded, so ppt/./a.xml,
// ppt//a.xml and PPT/A.XML all clash with ppt/a.xml. The message quotes the later name as it was
// spelled. Validation and both ways of writing must give the same text.
TEST(PackageWriter, ValidatesPartsLikeTheReader) {
  struct Case {
    std::vector<PackagePart> parts;
    std::string message;
  } cases[] = {
      {parts_of({{"/ppt/a.xml", ""}}), "unsafe zip entry path: /ppt/a.xml"},
      {parts_of({{"\\ppt\\a.xml", ""}}), "unsafe zip entry path: \\ppt\\a.xml"},
      {parts_of({{"C:a.xml", ""}}), "unsafe zip entry path: C:a.xml"},
      {parts_of({{"ppt/../a.xml", ""}}), "unsafe zip entry path: ppt/../a.xml"},
      {parts_of({{"", ""}}), "unsafe zip entry path: "},
      {parts_of({{"ppt/a.xml", ""}, {"ppt/./a.xml", ""}}), "duplicate normalized zip entry path: ppt/./a.xml"},
      {parts_of({{"ppt/a.xml", ""}, {"ppt//a.xml", ""}}), "duplicate normalized zip entry path: ppt//a.xml"},
      {parts_of({{"ppt/a.xml", ""}, {"PPT/A.XML", ""}}), "duplicate normalized zip entry path: PPT/A.XML"},
  };
  const auto source = build_zip({file("ppt/a.xml", "")});
  for (const auto& c : cases) {
    auto st = opc_validate_parts(c.parts);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.message);
    auto preserving = opc_write_preserving(c.parts, source);
    ASSERT_FALSE(preserving);
    EXPECT_EQ(preserving.error(), c.message);
    auto fresh = opc_write_fresh(c.parts);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), c.message);
  }
  EXPECT_TRUE(opc_validate_parts({}));
}

TEST(PackageWriter, EntryCountLimit) {
  std::vector<PackagePart> parts;
  for (int i = 0; i < 5000; ++i) parts.push_back({"p/" + std::to_string(i), {}});
  auto out = opc_write_fresh(parts);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(read_back(*out).size(), 5000u);
  parts.push_back({"p/last", {}});
  // The archive just written is a usable source with 5000 entries, so the refusal comes from the
  // 5001 parts in the list.
  auto refused = opc_write_preserving(parts, *out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "zip entry count exceeds 5000");
}

TEST(PackageWriter, TotalSizeLimitIsExact) {
  std::vector<PackagePart> parts(2);
  // The sizes add up to exactly 536870912, which is allowed; the byte pushed below is the first
  // one too many. The vectors are real, so the test needs about 512 MiB of memory, but it only
  // validates and deflates nothing.
  parts[0] = {"a.bin", std::vector<uint8_t>(ZIP_MAX_INFLATED_BYTES - 1)};
  parts[1] = {"b.bin", std::vector<uint8_t>(1)};
  EXPECT_TRUE(opc_validate_parts(parts));
  parts[1].bytes.push_back(0);
  auto st = opc_validate_parts(parts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "inflated size exceeds 536870912 bytes");
}

TEST(PackageWriter, ErrorTexts) {
  EXPECT_EQ(opc_reopen_error("ppt/a.xml", ZipError{ZipErrc::LocalHeaderInvalid}),
            "reopen ppt/a.xml: invalid local file header");
  EXPECT_EQ(opc_copy_error("ppt/a.xml", ZipError{ZipErrc::ArchiveTooLarge}),
            "copy ppt/a.xml: archive too large without ZIP64");
  ZipWriter writer;
  // A ZIP name length is a 16-bit field, so 65535 bytes is the most it can record and 70000 must
  // be refused. The content is empty, leaving the name as the only possible fault.
  auto st = opc_write_entry(writer, std::string(70000, 'n'), {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "start_file " + std::string(70000, 'n') + ": entry name longer than 65535 bytes");
}

}  // namespace
}  // namespace qp::opc
