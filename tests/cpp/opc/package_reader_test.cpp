#include "opc/package_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "opc/zip_limits.h"
#include "zip_fixture.h"

namespace qp::opc {
namespace {

using namespace testing;

constexpr uint16_t kUtf8Flag = 1 << 11;

std::string read_error(const std::vector<uint8_t>& zip) {
  auto r = opc_read_archive(zip);
  return r ? std::string("<ok>") : r.error();
}

// The same, every part left in the archive.
std::string left_read_error(const std::vector<uint8_t>& zip) {
  auto r = opc_read_archive(zip, [](std::string_view) { return true; });
  return r ? std::string("<ok>") : r.error();
}

// Leaves the parts whose names begin with `prefix` in the archive.
std::function<bool(std::string_view)> under(std::string prefix) {
  return [prefix](std::string_view name) { return name.starts_with(prefix); };
}

std::vector<std::string> names_of(const std::vector<PackagePart>& parts) {
  std::vector<std::string> names;
  for (const auto& p : parts) names.push_back(p.name);
  return names;
}

TEST(PackageReader, ReadsPartsInCentralDirectoryOrder) {
  auto zip = build_zip({file("[Content_Types].xml", "<Types/>"), file("ppt/presentation.xml", "<p/>", 0),
                        file("ppt/", ""), file("ppt/slides/slide1.xml", std::string(10000, 'x'))});
  auto parts = opc_read_archive(zip);
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0], (PackagePart{"[Content_Types].xml", bytes_of("<Types/>")}));
  EXPECT_EQ((*parts)[1], (PackagePart{"ppt/presentation.xml", bytes_of("<p/>")}));
  EXPECT_EQ((*parts)[2], (PackagePart{"ppt/slides/slide1.xml", bytes_of(std::string(10000, 'x'))}));
}

TEST(PackageReader, EmptyArchiveGivesNoParts) {
  auto parts = opc_read_archive(build_zip({}));
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->empty());
}

TEST(PackageReader, KeepsNamesAsStored) {
  FixtureEntry cp437 = file("caf\x82.xml", "a");  // code page 437: 0x82 is é
  FixtureEntry utf8 = file("\xE2\x82\xAC.xml", "b");  // euro sign, flagged UTF-8
  utf8.flags = 1 << 11;
  FixtureEntry unflagged = file("\xE2\x82\xAC.txt", "c");  // same bytes read as code page 437
  auto zip = build_zip({file("ppt\\slides\\slide1.xml", "s"), file("PPT/./Media//A.png", "m"), cp437, utf8,
                        unflagged});
  auto parts = opc_read_archive(zip);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(names_of(*parts),
            (std::vector<std::string>{"ppt\\slides\\slide1.xml", "PPT/./Media//A.png", "caf\xC3\xA9.xml",
                                      "\xE2\x82\xAC.xml", "\xCE\x93\xC3\xA9\xC2\xBC.txt"}));
}

TEST(PackageReader, SkipsDirectoriesWithoutChecks) {
  // Directory entries never reach the path check, nor the duplicate check.
  auto zip = build_zip({file("ppt/", ""), file("customXml\\", ""), file("../", ""), file("/", ""),
                        file("ppt/", ""), file("a.xml", "a")});
  auto parts = opc_read_archive(zip);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(names_of(*parts), (std::vector<std::string>{"a.xml"}));
}

TEST(PackageReader, RefusesEachFaultWithItsMessage) {
  FixtureEntry encrypted = file("secret.xml", "x");
  encrypted.flags = 1;
  FixtureEntry strong = file("strong.xml", "x");
  strong.flags = 1 << 6;
  FixtureEntry aes = file("aes.xml", "x", 99);
  FixtureEntry bzip2 = file("ppt/slides/slide1.xml", "BZh91AY&SY", 12);
  FixtureEntry bad_crc = file("ppt/a.xml", "hello");
  bad_crc.crc = 0x12345678;
  FixtureEntry truncated = file("ppt/t.xml", std::string(5000, 'q'));
  truncated.stored = deflate_raw(bytes_of(std::string(5000, 'q')));
  truncated.stored->resize(truncated.stored->size() / 2);
  FixtureEntry garbage = file("ppt/g.xml", "hello");
  garbage.stored = std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF};
  FixtureEntry longer = file("ppt/l.xml", "hello world");
  longer.size = 5;  // a bomb in miniature: more content than recorded
  FixtureEntry shorter = file("ppt/s.xml", "hi");
  shorter.size = 3;
  FixtureEntry stored_longer = file("ppt/sl.xml", "abcdef", 0);
  stored_longer.size = 4;
  FixtureEntry stored_shorter = file("ppt/ss.xml", "abc", 0);
  stored_shorter.size = 4;
  FixtureEntry stored_bad_crc = file("ppt/sc.xml", "abc", 0);
  stored_bad_crc.crc = 1;

  struct Case {
    std::vector<uint8_t> zip;
    std::string message;
  } cases[] = {
      {{}, "bad zip: end of central directory record not found"},
      {bytes_of("PK\x03\x04 not really a zip"), "bad zip: end of central directory record not found"},
      {build_zip({encrypted}), "bad zip entry: encrypted entries are not supported"},
      {build_zip({strong}), "bad zip entry: encrypted entries are not supported"},
      {build_zip({aes}), "bad zip entry: encrypted entries are not supported"},
      {build_zip({bzip2}), "bad zip entry: unsupported compression method 12"},
      {build_zip({file("", "x")}), "unsafe zip entry path: "},
      {build_zip({file("/ppt/a.xml", "x")}), "unsafe zip entry path: /ppt/a.xml"},
      {build_zip({file("C:\\a.xml", "x")}), "unsafe zip entry path: C:\\a.xml"},
      {build_zip({file("ppt/../a.xml", "x")}), "unsafe zip entry path: ppt/../a.xml"},
      {build_zip({file("ppt/slides/slide1.xml", "a"), file("PPT/Slides/Slide1.xml", "b")}),
       "duplicate normalized zip entry path: PPT/Slides/Slide1.xml"},
      {build_zip({file("ppt/a.xml", "a"), file("ppt/./a.xml", "b")}),
       "duplicate normalized zip entry path: ppt/./a.xml"},
      {build_zip({file("ppt/a.xml", "a"), file("ppt\\a.xml", "b")}),
       "duplicate normalized zip entry path: ppt\\a.xml"},
      {build_zip({bad_crc}), "read failed for ppt/a.xml: CRC-32 mismatch"},
      {build_zip({truncated}), "read failed for ppt/t.xml: compressed data ends early"},
      {build_zip({garbage}), "read failed for ppt/g.xml: invalid deflate data"},
      {build_zip({longer}), "read failed for ppt/l.xml: content is longer than its recorded size"},
      {build_zip({shorter}), "read failed for ppt/s.xml: content is shorter than its recorded size"},
      {build_zip({stored_longer}), "read failed for ppt/sl.xml: content is longer than its recorded size"},
      {build_zip({stored_shorter}), "read failed for ppt/ss.xml: content is shorter than its recorded size"},
      {build_zip({stored_bad_crc}), "read failed for ppt/sc.xml: CRC-32 mismatch"},
      // The first fault in archive order is the one reported.
      {build_zip({file("ppt/ok.xml", "fine"), garbage, bad_crc}), "read failed for ppt/g.xml: invalid deflate data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.zip), c.message);
    // Parts left in the archive are read through and refused alike.
    EXPECT_EQ(left_read_error(c.zip), c.message);
  }
}

TEST(PackageReader, RefusesBrokenContainerStructure) {
  const auto good = build_zip({file("a.xml", "aaaa")});
  const size_t eocd = good.size() - 22;
  const size_t cd = good.size() - 22 - (46 + 5);
  auto patch = [&](size_t at, std::vector<uint8_t> b) {
    auto z = good;
    for (size_t i = 0; i < b.size(); ++i) z[at + i] = b[i];
    return z;
  };
  struct Case {
    std::vector<uint8_t> zip;
    std::string message;
  } cases[] = {
      {patch(eocd + 4, {1, 0}), "bad zip: multi-disk archives are not supported"},
      {patch(eocd + 10, {2, 0}), "bad zip: multi-disk archives are not supported"},
      {patch(eocd + 8, {200, 0, 200, 0}), "bad zip: central directory does not hold its entry count"},
      {patch(eocd + 16, {0xF0, 0xFF, 0, 0}), "bad zip: central directory lies outside the archive"},
      {patch(cd, {'X'}), "bad zip: invalid central directory header"},
      {patch(cd + 28, {0xFF, 0}), "bad zip: invalid central directory header"},
      {patch(cd + 42, {0xFF, 0xFF, 0, 0}), "bad zip entry: invalid local file header"},
      {patch(0, {'X'}), "bad zip entry: invalid local file header"},
      {patch(cd + 20, {0xFF, 0xFF, 0, 0}), "bad zip entry: entry data lies outside the archive"},
      {patch(cd + 24, {0xFF, 0xFF, 0xFF, 0xFF}), "bad zip: invalid ZIP64 extra field"},
      {std::vector<uint8_t>(good.begin(), good.end() - 1), "bad zip: end of central directory record not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.zip), c.message);
}

// Archives that another reader lists differently: a name that Python's zipfile cuts at its NUL,
// central directories whose end records count fewer records than they hold, a local header that
// names another entry, entries that share bytes, and an end record that other readers pass over
// for a later signature.
TEST(PackageReader, RefusesArchivesOtherReadersListDifferently) {
  using namespace std::string_literals;
  const auto slide = file("ppt/slides/slide1.xml", "<original/>");
  const auto hidden = file("ppt/slides/slide1.xml\0.png"s, "<hidden/>");
  // A directory to this reader, a file named like the slide to one that cuts at the NUL.
  const auto hidden_dir = file("ppt/slides/slide1.xml\0/"s, "<hidden/>");
  // Replaces the bytes of `z` at `at` (from the end when negative) with `b`.
  auto patched = [](std::vector<uint8_t> z, std::ptrdiff_t at, std::vector<uint8_t> b) {
    const size_t from = at < 0 ? z.size() - static_cast<size_t>(-at) : static_cast<size_t>(at);
    std::copy(b.begin(), b.end(), z.begin() + static_cast<std::ptrdiff_t>(from));
    return z;
  };
  const auto two = build_zip({slide, file("ppt/slides/slide1.xml", "<second/>")});
  const auto two_slides = build_zip({slide, file("ppt/slides/slide2.xml", "<second/>")});
  FixtureOptions z64;
  z64.zip64_end = true;
  const auto two64 = build_zip({slide, file("b.xml", "b")}, z64);
  const std::ptrdiff_t z64_record = -(22 + 20 + 56);
  // Junk between the last record and the end record, counted in the directory's size.
  auto junk = build_zip({slide});
  junk.insert(junk.end() - 22, {'P', 'K', 1, 2});
  junk = patched(junk, -22 + 12, {46 + 21 + 4, 0, 0, 0});

  auto renamed = slide;
  renamed.local_name = "ppt/slides/slideX.xml";
  FixtureEntry flag_only = file("caf\xC3\xA9.xml", "x");  // "café" flagged UTF-8 in the directory only
  flag_only.flags = kUtf8Flag;
  auto flag_dropped = build_zip({flag_only});
  flag_dropped[7] = 0;
  // The second record points at the first entry: slide 2 served with slide 1's bytes.
  auto shared = two_slides;
  const size_t second_record = shared.size() - 22 - (46 + 21);
  std::fill_n(shared.begin() + static_cast<std::ptrdiff_t>(second_record + 42), 4, uint8_t{0});
  // A stored entry whose data holds the whole second entry: both are read, one inside the other.
  const auto inner = build_zip({file("ppt/slides/slide2.xml", "<inner/>", 0)});
  const std::string inner_entry(inner.begin(), inner.begin() + (30 + 21 + 8));
  auto nested = build_zip({file("ppt/slides/slide1.xml", inner_entry, 0), file("ppt/slides/slide2.xml", "<inner/>", 0)});
  {
    const size_t record2 = nested.size() - 22 - (46 + 21);
    const uint32_t at = 30 + 21;
    std::copy_n(reinterpret_cast<const uint8_t*>(&at), 4, nested.begin() + static_cast<std::ptrdiff_t>(record2 + 42));
  }
  // An entry whose data runs into the central directory.
  auto into_directory = build_zip({slide});
  into_directory[18] = static_cast<uint8_t>(into_directory[18] + 5);
  into_directory[into_directory.size() - 22 - (46 + 21) + 20] = into_directory[18];
  // Another end record after the real one, its comment longer than what follows it.
  auto followed = two_slides;
  for (uint8_t b : std::initializer_list<uint8_t>{'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0}) followed.push_back(b);
  FixtureOptions signed_comment;
  signed_comment.comment = "PK\x05\x06 a comment that holds an end record's signature";
  auto short_tail = two_slides;
  for (uint8_t b : std::initializer_list<uint8_t>{'j', 'u', 'n', 'k', 'P', 'K', 5, 6, 0, 0}) short_tail.push_back(b);

  struct Case {
    const char* what;
    std::vector<uint8_t> zip;
    std::string message;
  } cases[] = {
      {"local header names another entry", build_zip({renamed}),
       "bad zip entry: local header name ppt/slides/slideX.xml differs from central directory name "
       "ppt/slides/slide1.xml"},
      {"UTF-8 flag in the directory only", flag_dropped,
       "bad zip entry: local header name caf\xE2\x94\x9C\xE2\x8C\x90.xml differs from central directory name "
       "caf\xC3\xA9.xml"},
      {"two records, one local entry", shared,
       "bad zip: entries ppt/slides/slide1.xml and ppt/slides/slide2.xml share bytes"},
      {"an entry inside another's data", nested,
       "bad zip: entries ppt/slides/slide1.xml and ppt/slides/slide2.xml share bytes"},
      {"data into the central directory", into_directory,
       "bad zip: entry ppt/slides/slide1.xml runs into the central directory"},
      {"second end record whose comment does not fit", followed,
       "bad zip: data after the end of central directory record holds another end record"},
      {"comment holding the signature", build_zip({slide}, signed_comment),
       "bad zip: data after the end of central directory record holds another end record"},
      {"signature in the last 21 bytes", short_tail,
       "bad zip: data after the end of central directory record holds another end record"},
      {"NUL in a file name", build_zip({slide, hidden}), "unsafe zip entry path: ppt/slides/slide1.xml\\x00.png"},
      {"NUL in a directory name", build_zip({slide, hidden_dir}),
       "unsafe zip entry path: ppt/slides/slide1.xml\\x00/"},
      {"tab", build_zip({file("ppt/a\t.xml", "a")}), "unsafe zip entry path: ppt/a\\x09.xml"},
      {"DEL", build_zip({file("ppt/a.xml\x7F", "a")}), "unsafe zip entry path: ppt/a.xml\\x7f"},
      {"count one short", patched(two, -22 + 8, {1, 0, 1, 0}),
       "bad zip: central directory holds a record past its entry count: ppt/slides/slide1.xml"},
      {"count zero", patched(two, -22 + 8, {0, 0, 0, 0}),
       "bad zip: central directory holds a record past its entry count: ppt/slides/slide1.xml"},
      {"junk after the records", junk, "bad zip: invalid central directory header"},
      {"ZIP64 count one short", patched(two64, z64_record + 24, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
       "bad zip: central directory holds a record past its entry count: b.xml"},
      {"end record count unlike the ZIP64 count", patched(two64, -22 + 8, {1, 0, 1, 0}),
       "bad zip: end of central directory record disagrees with the ZIP64 record"},
      {"end record offset unlike the ZIP64 offset", patched(two64, -22 + 16, {0, 0, 0, 0}),
       "bad zip: end of central directory record disagrees with the ZIP64 record"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.zip), c.message) << c.what;

  // Python's zipfile writes the end record's own values where they fit, beside the ZIP64 record.
  const uint32_t cd_size = 2 * 46 + 21 + 5, cd_offset = static_cast<uint32_t>(two64.size()) - 22 - 20 - 56 - cd_size;
  auto own = patched(two64, -22 + 8, {2, 0, 2, 0, uint8_t(cd_size), 0, 0, 0, uint8_t(cd_offset), uint8_t(cd_offset >> 8), 0, 0});
  auto parts = opc_read_archive(own);
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(names_of(*parts), (std::vector<std::string>{"ppt/slides/slide1.xml", "b.xml"}));

  // What no reader takes for an end record stays readable: a comment, stray bytes after it
  // without the signature, a name flagged UTF-8 in both headers or spelled in ASCII under either.
  FixtureOptions commented;
  commented.comment = "a genuine comment";
  FixtureEntry ascii_flagged = file("ppt/a.xml", "a");
  ascii_flagged.flags = kUtf8Flag;
  auto ascii_local_unflagged = build_zip({ascii_flagged});
  ascii_local_unflagged[7] = 0;
  auto zeros = two_slides;
  zeros.resize(zeros.size() + 1000);
  for (const auto& zip : {build_zip({slide}, commented), zeros, ascii_local_unflagged,
                          build_zip({flag_only, file("ppt/b.xml", "PK\x05\x06 inside an entry's data", 0)})}) {
    auto read = opc_read_archive(zip);
    EXPECT_TRUE(read) << read.error();
  }
}

TEST(PackageReader, ReadsZip64DescriptorsCommentsAndLeadingBytes) {
  FixtureEntry z64 = file("ppt/big.xml", std::string(3000, 'z'));
  z64.zip64 = true;
  FixtureEntry described = file("ppt/d.xml", "described");
  described.descriptor = true;
  FixtureEntry stored = file("ppt/s.bin", "stored", 0);
  FixtureOptions opt;
  opt.zip64_end = true;
  opt.comment = "PK\x05 a comment that begins like an end record";
  opt.prefix = bytes_of("#!/bin/sh self-extractor stub\n");
  auto parts = opc_read_archive(build_zip({z64, described, stored}, opt));
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 3u);
  EXPECT_EQ((*parts)[0].bytes, bytes_of(std::string(3000, 'z')));
  EXPECT_EQ((*parts)[1].bytes, bytes_of("described"));
  EXPECT_EQ((*parts)[2].bytes, bytes_of("stored"));
}

std::vector<FixtureEntry> many(size_t n, size_t directories) {
  std::vector<FixtureEntry> entries;
  for (size_t i = 0; i < n; ++i) {
    entries.push_back(i < directories ? file("d" + std::to_string(i) + "/", "", 0)
                                      : file("p/" + std::to_string(i) + ".xml", "x", 0));
  }
  return entries;
}

TEST(PackageReader, EntryCountLimitCountsDirectoriesAndComesFirst) {
  auto at_limit = opc_read_archive(build_zip(many(5000, 0)));
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(at_limit->size(), 5000u);

  EXPECT_EQ(read_error(build_zip(many(5001, 0))), "zip entry count exceeds 5000");
  EXPECT_EQ(read_error(build_zip(many(5001, 5000))), "zip entry count exceeds 5000");

  // Nothing is read before the count is checked: a corrupt first entry does not show.
  auto entries = many(5001, 0);
  entries[0].crc = 1;
  entries[0].flags = 1;
  EXPECT_EQ(read_error(build_zip(entries)), "zip entry count exceeds 5000");

  FixtureOptions z64;
  z64.zip64_end = true;
  EXPECT_EQ(read_error(build_zip(many(5001, 0), z64)), "zip entry count exceeds 5000");
}

TEST(PackageReader, CountWrappedAtSixteenBitsIsRefusedBeforeTheEntryLimit) {
  // 70019 records counted as 70019 mod 65536 = 4483, under the entry limit.
  EXPECT_EQ(read_error(build_zip(many(70019, 0))),
            "bad zip: central directory holds a record past its entry count: p/4483.xml");
}

TEST(PackageReader, PathChecksComeBeforeInflation) {
  FixtureEntry corrupt = file("PPT/A.xml", "b");
  corrupt.stored = std::vector<uint8_t>{0xFF, 0xFF};
  EXPECT_EQ(read_error(build_zip({file("ppt/a.xml", "a"), corrupt})), "duplicate normalized zip entry path: PPT/A.xml");
  corrupt.name = "../A.xml";
  EXPECT_EQ(read_error(build_zip({corrupt})), "unsafe zip entry path: ../A.xml");
}

TEST(PackageReader, BombStopsAtTheRecordedSize) {
  // 64 MiB of zeros recorded as 1000 bytes: the read fails after inflating barely past 1000.
  Compressed bomb = deflate_zeros(64u << 20);
  FixtureEntry e = file("ppt/bomb.xml", "");
  e.stored = bomb.data;
  e.crc = bomb.crc;
  e.size = 1000;
  EXPECT_EQ(read_error(build_zip({e})), "read failed for ppt/bomb.xml: content is longer than its recorded size");
  EXPECT_EQ(left_read_error(build_zip({e})), "read failed for ppt/bomb.xml: content is longer than its recorded size");
}

FixtureEntry zeros_entry(std::string name, const Compressed& c) {
  FixtureEntry e = file(std::move(name), "");
  e.stored = c.data;
  e.crc = c.crc;
  e.size = c.size;
  return e;
}

TEST(PackageReader, InflatedSizeLimitIsExact) {
  const uint64_t half = ZIP_MAX_INFLATED_BYTES / 2;
  const Compressed first = deflate_zeros(half);
  {
    // Exactly at the limit, and an empty entry after it still fits.
    auto parts = opc_read_archive(
        build_zip({zeros_entry("a.bin", first), zeros_entry("b.bin", first), file("c.xml", "")}));
    ASSERT_TRUE(parts) << parts.error();
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].bytes.size() + (*parts)[1].bytes.size(), ZIP_MAX_INFLATED_BYTES);
  }
  // One byte more, in the second entry: the limit message, not a read fault of that entry.
  const Compressed over = deflate_zeros(half + 1);
  EXPECT_EQ(read_error(build_zip({zeros_entry("a.bin", first), zeros_entry("b.bin", over)})),
            "inflated size exceeds 536870912 bytes");
  // A part left in the archive counts at its recorded size against the same limit.
  EXPECT_EQ(opc_read_archive(build_zip({zeros_entry("a.bin", first), zeros_entry("m/b.bin", over)}), under("m/")).error(),
            "inflated size exceeds 536870912 bytes");
}

TEST(PackageReader, PartsUnderThePrefixAreLeftInTheArchiveAsReleasedOnes) {
  const auto zip = build_zip({file("a.xml", "<a/>"), file("media/big.bin", std::string(70000, 'm')),
                              file("media/stored.bin", "stored", 0), file("media/empty.bin", "")});
  auto left = opc_read_archive(zip, under("media/"));
  ASSERT_TRUE(left) << left.error();
  ASSERT_EQ(names_of(*left), (std::vector<std::string>{"a.xml", "media/big.bin", "media/stored.bin", "media/empty.bin"}));
  EXPECT_FALSE((*left)[0].archived);
  // The parts are exactly what releasing them after a full read gives.
  auto held = opc_read_archive(zip);
  ASSERT_TRUE(held) << held.error();
  auto released = *held;
  opc_release_part_bytes(released, zip);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE((*left)[i].archived);
    EXPECT_EQ((*left)[i], released[i]) << (*left)[i].name;
    auto content = opc_part_content((*left)[i], zip);
    ASSERT_TRUE(content) << content.error().message();
    EXPECT_TRUE(std::ranges::equal(content->bytes(), (*held)[i].bytes));
  }
  // A left part is checked again whenever it is read: bytes that no longer hold what was read
  // are refused, stored or deflated.
  for (size_t i : {size_t{1}, size_t{2}}) {
    auto damaged = zip;
    damaged[static_cast<size_t>((*left)[i].stored.dataOffset)] ^= 0x01;
    EXPECT_FALSE(opc_part_content((*left)[i], damaged)) << (*left)[i].name;
  }
}

// Parts released as read give what the checked release gives; a part whose size no longer
// matches its entry keeps its bytes either way.
TEST(PackageReader, PartsReleasedAsReadMatchTheCheckedRelease) {
  const auto zip = build_zip({file("a.xml", "<a/>"), file("b/c.xml", std::string(70000, 'c')),
                              file("stored.bin", "stored", 0), file("empty.xml", "")});
  auto read = opc_read_archive(zip);
  ASSERT_TRUE(read) << read.error();
  auto checked = *read;
  auto as_read = *read;
  opc_release_part_bytes(checked, zip);
  opc_release_part_bytes(as_read, zip, ReleasedParts::AsRead);
  EXPECT_EQ(as_read, checked);
  for (const PackagePart& part : as_read) EXPECT_TRUE(part.archived) << part.name;

  auto grown = *read;
  grown[0].bytes.push_back('!');
  opc_release_part_bytes(grown, zip, ReleasedParts::AsRead);
  EXPECT_FALSE(grown[0].archived);
  EXPECT_EQ(grown[0].bytes.size(), 5u);
  EXPECT_TRUE(grown[1].archived);
}

}  // namespace
}  // namespace qp::opc
