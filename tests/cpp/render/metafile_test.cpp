/*
 * Feeds EMF and WMF bytes to metafile_to_shapes and checks the shapes that come back, or that the
 * input is refused as a whole. The fixture's builders wrap the records of a test in a header and
 * an end record, and convert runs them. Coordinates and pen widths in the results are fractions of
 * the picture's frame, 100 by 100 units for the EMF builder and 1000 by 500 by default for the WMF
 * one. The last test runs the same calls on files from disk.
 */
#include "render/metafile/metafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "render/metafile_fixture.h"

namespace qp::render {
namespace {

using namespace testing;
using C = model::GeometryPathCommand;

// A refused metafile comes back as an empty list, so a test must assert the size before it
// indexes. Tests that expect a refusal call metafile_to_shapes themselves.
std::vector<MetafileShape> convert(const std::vector<uint8_t>& bytes) {
  auto shapes = metafile_to_shapes(bytes);
  return shapes ? *shapes : std::vector<MetafileShape>{};
}

// index is the position of an alternative in the path command's variant. The tests use 0 for
// moves, 1 for lines and 4 for closes, so reordering the alternatives would change what they
// count.
size_t count_of(const std::vector<C>& path, size_t index) {
  size_t n = 0;
  for (const C& c : path) n += c.value.index() == index;
  return n;
}

TEST(EmfRecords, RectangleWithDefaultBrushAndPen) {
  // With no object selected, the white brush and the black pen of width 0 apply. The header's
  // bounds end at 99 but are inclusive, so the frame is 100 wide and 50 becomes 0.5.
  const auto shapes = convert(emf({emr(43, {0, 0, 50, 25})}));
  ASSERT_EQ(shapes.size(), 1u);
  const MetafileShape& s = shapes[0];
  EXPECT_EQ(s.fill, "#ffffff");
  ASSERT_TRUE(s.stroke);
  EXPECT_EQ(s.stroke->color, "#000000");
  EXPECT_EQ(s.stroke->width, 0);
  EXPECT_TRUE(s.evenOdd);
  EXPECT_FALSE(s.clip);
  const std::vector<C> expected = {C{C::Move{0, 0}}, C{C::Line{0.5, 0}}, C{C::Line{0.5, 0.25}}, C{C::Line{0, 0.25}},
                                   C{C::Close{}}};
  EXPECT_EQ(s.path, expected);
}

TEST(EmfRecords, UnsupportedOrBrokenMetafilesAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> short_eof = emf({emr(43, {0, 0, 50, 25})}, false);
  // One parameter makes this end record 8 + 4 = 12 bytes long, where the fixture's own has three
  // and takes 20.
  const auto eof12 = emr(14, {0});
  short_eof.insert(short_eof.end(), eof12.begin(), eof12.end());
  std::vector<uint8_t> odd_size = emf({emr(43, {0, 0, 50, 25})});
  const std::vector<uint8_t> header = emf_header();
  // The rectangle record follows the 88-byte header, and its size field comes 4 bytes in, after
  // the type. The low byte was 24: 8 bytes of head and four parameters.
  odd_size[88 + 4] = 26;  // a record size that is not a multiple of 4
  // Where a case holds a valid rectangle next to the record in question, the refusal shows that
  // one such record discards the whole drawing, even shapes already made. A drawing that yields no
  // shape is refused too. The casts on 0x80000005 and 0x80000008 are needed because these values
  // do not fit int32_t and braces forbid the narrowing.
  const Case cases[] = {
      {"EXTTEXTOUTW", emf({emr(43, {0, 0, 1, 1}), emr(84, {0, 0, 0, 0, 0, 0, 0})})},
      {"STRETCHDIBITS", emf({emr(81, {0, 0, 0, 0})})},
      {"ROUNDRECT", emf({emr(44, {0, 0, 10, 10, 2, 2})})},
      {"ARC", emf({emr(45, {0, 0, 10, 10, 0, 0, 10, 10})})},
      {"MM_ISOTROPIC", emf({emr(17, {7}), emr(43, {0, 0, 1, 1})})},
      {"triangle clip path", emf({emr(59), emr(3, {0, 0, 0, 0, 3, 0, 0, 10, 0, 0, 10}), emr(60), emr(67, {5}),
                                  emr(43, {0, 0, 1, 1})})},
      {"RestoreDC -1 with nothing saved", emf({emr(43, {0, 0, 1, 1}), emr(34, {-1})})},
      {"RestoreDC 0", emf({emr(33), emr(43, {0, 0, 1, 1}), emr(34, {0})})},
      {"no end record", emf({emr(43, {0, 0, 1, 1})}, false)},
      {"short end record", short_eof},
      {"bad record size", odd_size},
      {"nothing drawn", emf({emr(27, {1, 1})})},
      {"a null brush and pen draw nothing", emf({emr(37, {int32_t(0x80000005)}), emr(37, {int32_t(0x80000008)}),
                                                 emr(43, {0, 0, 1, 1})})},
      {"43 bytes", std::vector<uint8_t>(header.begin(), header.begin() + 43)},
  };
  for (const Case& c : cases) EXPECT_FALSE(metafile_to_shapes(c.bytes)) << c.what;
}

TEST(EmfRecords, LinesAreStrokedWhenTheNextMoveFlushesThem) {
  // The first line starts at the initial position (0, 0), and the second continues from where it
  // ended, so both form one open path without a fill.
  auto shapes = convert(emf({emr(54, {10, 0}), emr(54, {10, 10}), emr(27, {50, 50})}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_FALSE(shapes[0].fill);
  ASSERT_TRUE(shapes[0].stroke);
  EXPECT_EQ(shapes[0].path, (std::vector<C>{C{C::Move{0, 0}}, C{C::Line{0.1, 0}}, C{C::Line{0.1, 0.1}}}));

  // A pen selected between two lines: the first line keeps the pen it was drawn with.
  shapes = convert(emf({emr(38, {1, 0, 10, 0, 0x0000FF}), emr(54, {10, 0}), emr(37, {1}), emr(54, {10, 10})}));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].stroke->color, "#000000");
  EXPECT_EQ(shapes[0].stroke->width, 0);
  EXPECT_EQ(shapes[1].stroke->color, "#ff0000");
  EXPECT_DOUBLE_EQ(shapes[1].stroke->width, 0.1);
}

TEST(EmfRecords, MappingModesAndClipPaths) {
  // Anisotropic without both extents keeps the identity window-to-viewport mapping.
  auto shapes = convert(emf({emr(17, {8}), emr(9, {200, 200}), emr(43, {0, 0, 50, 50})}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].path[2], (C{C::Line{0.5, 0.5}}));
  // With both extents given, 200 window units map onto 100 device units, so 50 becomes 25 and then
  // 0.25 of the frame.
  shapes = convert(emf({emr(17, {8}), emr(9, {200, 200}), emr(11, {100, 100}), emr(43, {0, 0, 50, 50})}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].path[2], (C{C::Line{0.25, 0.25}}));

  // A rectangular clip path clips every later shape.
  shapes = convert(emf({emr(59), emr(43, {10, 10, 60, 30}), emr(60), emr(67, {5}), emr(43, {0, 0, 50, 50}),
                        emr(75, {0, 5}), emr(43, {0, 0, 50, 50})}));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].clip, (MetafileClip{0.1, 0.1, 0.6, 0.3}));
  EXPECT_FALSE(shapes[1].clip);

  // A world transform scales points and pen widths alike.
  Bytes xf;
  // Built by hand because emr takes only integers: type 35, then a size of 32, which is 8 bytes
  // plus six floats. The floats are copied bit by bit into 32-bit words.
  xf.u32(35).u32(32);
  for (float f : {2.0f, 0.0f, 0.0f, 2.0f, 10.0f, 0.0f}) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    xf.u32(bits);
  }
  // The matrix doubles everything and moves x by 10. The corner (20, 20) becomes (50, 40), hence
  // 0.5 and 0.4, and the pen of width 5 becomes 10, hence 0.1.
  shapes = convert(emf({xf.bytes(), emr(38, {1, 0, 5, 0, 0}), emr(37, {1}), emr(43, {0, 0, 20, 20})}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].path[0], (C{C::Move{0.1, 0}}));
  EXPECT_EQ(shapes[0].path[2], (C{C::Line{0.5, 0.4}}));
  EXPECT_DOUBLE_EQ(shapes[0].stroke->width, 0.1);
}

TEST(EmfRecords, SavedContexts) {
  std::vector<std::vector<uint8_t>> records;
  Bytes many;
  // 1024 saved contexts are the most that is accepted; the second file adds one more and is
  // refused.
  for (int i = 0; i < 1024; ++i) many.append(emr(33));
  Bytes ok;
  ok.append(emf_header()).append(many.bytes()).append(emr(43, {0, 0, 1, 1})).append(emr(14, {0, 0, 20}));
  EXPECT_TRUE(metafile_to_shapes(ok.bytes()));
  Bytes over;
  over.append(emf_header()).append(many.bytes()).append(emr(33)).append(emr(43, {0, 0, 1, 1})).append(emr(14, {0, 0, 20}));
  EXPECT_FALSE(metafile_to_shapes(over.bytes()));

  // Restoring brings the saved brush back: the second rectangle is white again.
  auto shapes = convert(emf({emr(33), emr(37, {int32_t(0x80000004)}), emr(43, {0, 0, 1, 1}), emr(34, {-1}),
                             emr(43, {0, 0, 1, 1})}));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].fill, "#000000");
  EXPECT_EQ(shapes[1].fill, "#ffffff");
}

// A vertex is x, y and four 16-bit channels with the colour in the upper byte of each. Red takes
// the low half of the third word and green its high half; blue takes the low half of the fourth,
// and the channel above it stays 0. Red 255 is stored as 0xFF00.
std::vector<int32_t> vertex(int32_t x, int32_t y, int r, int g, int b) {
  return {x, y, (r << 8) | ((g << 8) << 16), b << 8};
}

// objects is a flat list of vertex indices, three to a triangle in mode 2 and two to a rectangle
// otherwise, so the count written is its length divided by that. The fixed 36 bytes are type,
// size, four bounds, two counts and the mode.
std::vector<uint8_t> gradient(std::vector<std::vector<int32_t>> vertices, std::vector<int32_t> objects, int mode) {
  Bytes b;
  const size_t size = 36 + vertices.size() * 16 + objects.size() * 4;
  b.u32(118).u32(static_cast<uint32_t>(size)).i32s({0, 0, 0, 0});
  b.u32(static_cast<uint32_t>(vertices.size()));
  b.u32(static_cast<uint32_t>(objects.size() / (mode == 2 ? 3 : 2))).u32(static_cast<uint32_t>(mode));
  for (const auto& v : vertices) {
    for (int32_t x : v) b.u32(static_cast<uint32_t>(x));
  }
  for (int32_t o : objects) b.u32(static_cast<uint32_t>(o));
  return b.bytes();
}

TEST(EmfRecords, GradientFillsBecomeBands) {
  auto shapes = convert(emf({gradient({vertex(0, 0, 0, 0, 0), vertex(100, 100, 255, 255, 255)}, {0, 1}, 0)}));
  ASSERT_EQ(shapes.size(), 64u);
  EXPECT_EQ(shapes[0].fill, "#020202");  // round(255 * 0.5 / 64)
  // The last band also takes its middle colour: 255 * 63.5 / 64 is about 253, which is fd.
  EXPECT_EQ(shapes[63].fill, "#fdfdfd");
  EXPECT_FALSE(shapes[0].stroke);
  EXPECT_EQ(shapes[1].path[0], (C{C::Move{1.0 / 64, 0}}));
  // Mode 1 runs from top to bottom, so the second band starts at y = 0.5. The colours differ by
  // only 2 in one channel, and two bands are enough to show that, where the wider range above
  // stops at 64.
  shapes = convert(emf({gradient({vertex(0, 0, 0, 0, 0), vertex(100, 100, 0, 0, 2)}, {0, 1}, 1)}));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[1].path[0], (C{C::Move{0, 0.5}}));
  // Two vertices allow the indices 0 and 1, so index 2 refuses the file.
  EXPECT_FALSE(metafile_to_shapes(emf({gradient({vertex(0, 0, 0, 0, 0), vertex(9, 9, 0, 0, 2)}, {0, 2}, 0)})));

  // A triangle from black to red is cut into bands along the red gradient.
  shapes = convert(emf({gradient({vertex(0, 0, 0, 0, 0), vertex(100, 0, 255, 0, 0), vertex(0, 100, 0, 0, 0)},
                                 {0, 1, 2}, 2)}));
  ASSERT_EQ(shapes.size(), 64u);
  // Past the # and the two red digits, green and blue have to stay 0.
  EXPECT_EQ(shapes[0].fill->substr(3), "0000");
  // A flat triangle colour fills the whole triangle with its first vertex's colour.
  shapes = convert(emf({gradient({vertex(0, 0, 9, 9, 9), vertex(100, 0, 9, 9, 9), vertex(0, 100, 9, 9, 9)},
                                 {0, 1, 2}, 2)}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].fill, "#090909");
}

TEST(EmfRecords, PieWithCoincidingEndsSweepsAFullTurn) {
  const auto shapes = convert(emf({emr(47, {0, 0, 100, 100, 100, 50, 100, 50})}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(count_of(shapes[0].path, 0), 1u);
  // One line leads from the centre to the start of the arc, and 64 more go round it.
  EXPECT_EQ(count_of(shapes[0].path, 1), 65u);  // 64 segments from the centre's move
  EXPECT_EQ(count_of(shapes[0].path, 4), 1u);
}

TEST(WmfRecords, PlaceableBoundsNameTheFrame) {
  // These records give y before x: {250, 500} is the point x = 500, y = 250, which is 0.5 of the
  // frame in both directions.
  auto shapes = convert(wmf({meta(0x0214, {250, 500}), meta(0x0213, {500, 1000})}));
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].path, (std::vector<C>{C{C::Move{0.5, 0.5}}, C{C::Line{1, 1}}}));

  // The first window origin and extent win over the bounds; a later extent changes the mapping.
  shapes = convert(wmf({meta(0x020B, {100, 100}), meta(0x020C, {200, 200}), meta(0x041B, {200, 200, 100, 100}),
                        meta(0x020C, {400, 400}), meta(0x041B, {200, 200, 100, 100})}));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0].path[2], (C{C::Line{0.5, 0.5}}));
  EXPECT_EQ(shapes[1].path[2], (C{C::Line{0.25, 0.25}}));
}

TEST(WmfRecords, RefusedRecordsAndHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Rectangle parameters run bottom, right, top, left.
  const auto rect = meta(0x041B, {10, 10, 0, 0});
  std::vector<uint8_t> bad_header = wmf({rect});
  // The placeable header takes 22 bytes and the type word 2 more, so this byte is the low half of
  // the header size, normally 9.
  bad_header[24] = 8;
  const Case cases[] = {
      {"MM_TEXT", wmf({meta(0x0103, {1}), rect})},
      {"TEXTOUT", wmf({rect, meta(0x0521, {1, 0x41, 0, 0})})},
      {"EXTTEXTOUT", wmf({rect, meta(0x0A32, {0, 0, 1, 0, 0x41})})},
      {"STRETCHDIB", wmf({rect, meta(0x0F43, {0, 0, 0, 0})})},
      {"ARC", wmf({rect, meta(0x0817, {0, 0, 0, 0, 10, 10, 0, 0})})},
      {"PIE", wmf({rect, meta(0x081A, {0, 0, 0, 0, 10, 10, 0, 0})})},
      {"no META_EOF", wmf({rect}, 0, 0, 1000, 500, false)},
      {"header size not 9", bad_header},
      {"zero window extent", wmf({meta(0x020C, {0, 5}), rect})},
      {"empty polygon", wmf({meta(0x0324, {0})})},
  };
  for (const Case& c : cases) EXPECT_FALSE(metafile_to_shapes(c.bytes)) << c.what;
  // The same record with mode 8 is accepted, so the first case above is refused for its mode and
  // not for the record itself.
  EXPECT_TRUE(metafile_to_shapes(wmf({meta(0x0103, {8}), rect})));
}

TEST(WmfRecords, ObjectsTakeTheFirstEmptySlot) {
  // The colour is split into two 16-bit parameters, low word first.
  const auto pen = [](uint32_t color) {
    return meta(0x02FA, {0, 10, 0, int(color & 0xFFFF), int(color >> 16)});
  };
  // Red takes slot 0 and green slot 1. Deleting slot 0 frees it, so blue goes there, and selecting
  // 0 must draw in blue. Adding new objects at the end would leave slot 0 empty.
  auto shapes = convert(wmf({pen(0x0000FF), pen(0x00FF00), meta(0x01F0, {0}), pen(0xFF0000), meta(0x012D, {0}),
                             meta(0x0213, {100, 100}), meta(0x0213, {0, 200}), meta(0x041B, {10, 10, 0, 0})}));
  ASSERT_EQ(shapes.size(), 2u);  // the stroked polyline, then the rectangle
  EXPECT_FALSE(shapes[0].fill);
  EXPECT_EQ(shapes[0].stroke->color, "#0000ff");
  EXPECT_DOUBLE_EQ(shapes[0].stroke->width, 0.01);
  EXPECT_EQ(shapes[1].fill, "#ffffff");
  EXPECT_EQ(shapes[1].stroke->color, "#0000ff");
}

TEST(WmfRecords, PolygonsAndFillModes) {
  // Polygon points are given as x, y, unlike the line and rectangle records. The second record
  // holds two triangles, which become one shape with two closed outlines. Fill mode 2 turns
  // evenOdd off.
  auto shapes = convert(wmf({meta(0x0106, {2}), meta(0x0324, {3, 0, 0, 1000, 0, 0, 500}),
                             meta(0x0538, {2, 3, 3, 0, 0, 10, 0, 0, 10, 5, 5, 9, 5, 5, 9})}));
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_FALSE(shapes[0].evenOdd);
  EXPECT_EQ(count_of(shapes[0].path, 4), 1u);
  EXPECT_EQ(count_of(shapes[1].path, 4), 2u);
  // The second polygon claims 30 points, while the record holds only three in all.
  EXPECT_FALSE(metafile_to_shapes(wmf({meta(0x0538, {2, 3, 30, 0, 0, 10, 0, 0, 10})})));
}

TEST(MetafileBytes, WhatLooksLikeAMetafile) {
  EXPECT_TRUE(looks_like_metafile(emf({emr(43, {0, 0, 1, 1})})));
  EXPECT_TRUE(looks_like_metafile(wmf({})));
  // A WMF without the placeable header is recognised by its type 1 and header size 9 alone.
  const std::vector<uint8_t> plain_wmf = {1, 0, 9, 0};
  EXPECT_TRUE(looks_like_metafile(plain_wmf));
  const std::vector<uint8_t> header = emf_header();
  const std::vector<uint8_t> short_emf(header.begin(), header.begin() + 43);
  EXPECT_FALSE(looks_like_metafile(short_emf));
  EXPECT_FALSE(looks_like_metafile(std::vector<uint8_t>{1, 0, 9}));
  EXPECT_FALSE(looks_like_metafile(std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
}

}  // namespace
}  // namespace qp::render

namespace qp::render {
namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fuzz seeds (hand-built and LibreOffice-made) either convert into shapes within the limits
// or are refused as a whole; none is mistaken for something other than a metafile.
TEST(MetafileFiles, SeedsConvertOrFallBack) {
  const std::filesystem::path dir = std::filesystem::path(QP_SOURCE_DIR) / "fuzz" / "corpus" / "metafile_fuzz";
  size_t converted = 0, files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::vector<uint8_t> bytes = read_file(entry.path());
    ++files;
    // Recognition and conversion are checked apart: a seed may be refused by the converter, but it
    // must still be recognised as a metafile.
    EXPECT_TRUE(looks_like_metafile(bytes)) << entry.path();
    if (auto shapes = metafile_to_shapes(bytes)) {
      ++converted;
      EXPECT_FALSE(shapes->empty());
    }
  }
  // The lower bounds keep the loop from passing on an empty directory, where no check inside it
  // would run, and catch a converter that starts to refuse most seeds.
  EXPECT_GE(files, 9u);
  EXPECT_GE(converted, 7u);
  // LibreOffice starts its drawings with a clip rectangle, which the players refuse.
  EXPECT_FALSE(metafile_to_shapes(read_file(std::filesystem::path(QP_TEST_DATA_DIR) / "metafile" / "libreoffice-drawing.emf")));
  EXPECT_FALSE(metafile_to_shapes(read_file(std::filesystem::path(QP_TEST_DATA_DIR) / "metafile" / "libreoffice-drawing.wmf")));
}

}  // namespace
}  // namespace qp::render
