// Test-only driver of the font store, for the Python peer tests.
//   font_tool register FILE [FAMILY]        "ok <FontId>" or the failure text (exit 1)
//   font_tool info FILE                     units per em, hhea ascender, descender, line gap,
//                                           OS/2 code page ranges, one "name value" per line
//   font_tool glyphs FILE CP...             "cp glyph advance" per code point (decimal; "-"
//                                           for none)
//   font_tool shape FILE SIZE TEXT [-liga]  "glyph cluster x_advance x_offset y_offset" per glyph;
//                                           -liga turns standard and contextual ligatures off
//   font_tool outline FILE GLYPH            the outline in font units, one command per line:
//                                           "M x y", "L x y", "Q x y x y", "C x y x y x y", "Z"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_tool.h"
#include "text/font_store.h"
#include "text/ft_face.h"
#include "text/glyph_cache.h"

namespace tool_font_tool {

namespace {

using namespace qp::text;

std::vector<uint8_t> load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int usage() {
  std::fprintf(stderr, "usage: font_tool register|info|glyphs|shape|outline FILE ...\n");
  return 2;
}

// Records the paths a glyph draw fills, untransformed (the identity transform at size = upem).
struct RecordingSink : PathSink {
  GlyphPath path;
  void fill_path(const GlyphPath& p) override { path = p; }
};

}  // namespace

QP_TEST_TOOL(font_tool) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1];
  std::vector<uint8_t> bytes = load(argv[2]);
  FontStore store(1);
  auto id = store.register_font(cmd == "register" && argc > 3 ? argv[3] : "Tool", bytes, false, false);
  if (!id) {
    std::printf("%s\n", id.error().text.c_str());
    return 1;
  }
  if (cmd == "register") {
    std::printf("ok %u\n", *id);
    return 0;
  }
  const RegisteredFace& face = *store.face(*id);
  if (cmd == "info") {
    std::printf("units_per_em %u\nascender %d\ndescender %d\nline_gap %d\ncode_pages %u\n", face.units_per_em,
                face.ascender, face.descender, face.line_gap, face.code_page_ranges);
    return 0;
  }
  if (cmd == "glyphs") {
    for (int i = 3; i < argc; ++i) {
      uint32_t cp = static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10));
      auto info = store.glyph_for_char(*id, cp);
      std::printf("%u ", cp);
      if (info->glyph) std::printf("%u ", *info->glyph); else std::printf("- ");
      if (info->advance) std::printf("%.9g\n", *info->advance); else std::printf("-\n");
    }
    return 0;
  }
  if (cmd == "shape" && argc >= 5) {
    std::vector<Feature> features;
    if (argc > 5 && std::string(argv[5]) == "-liga") {
      features = {{sfnt_tag('l', 'i', 'g', 'a'), 0}, {sfnt_tag('c', 'l', 'i', 'g'), 0}};
    }
    auto shaped = store.shape(*id, argv[4], features, std::strtof(argv[3], nullptr));
    if (!shaped) {
      std::printf("%s\n", shaped.error().message().c_str());
      return 1;
    }
    for (const ShapedGlyph& g : *shaped) {
      std::printf("%u %u %.9g %.9g %.9g\n", g.glyph, g.cluster, g.x_advance, g.x_offset, g.y_offset);
    }
    return 0;
  }
  if (cmd == "outline" && argc >= 4) {
    RecordingSink sink;
    GlyphCache cache;
    // At size = units per em with the y axis flipped back, the drawn path is the outline itself.
    Transform2D flip{1, 0, 0, -1, 0, 0};
    auto drawn = cache.draw_glyph(sink, store, *id, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                  static_cast<float>(face.units_per_em), 0, 0, flip);
    if (!drawn) {
      std::printf("%s\n", drawn.error().c_str());
      return 1;
    }
    size_t k = 0;
    for (PathVerb v : sink.path.verbs) {
      int n = v == PathVerb::Move || v == PathVerb::Line ? 1 : v == PathVerb::Quad ? 2 : v == PathVerb::Cubic ? 3 : 0;
      const char* letter = v == PathVerb::Move ? "M" : v == PathVerb::Line ? "L" : v == PathVerb::Quad ? "Q"
                           : v == PathVerb::Cubic ? "C" : "Z";
      std::printf("%s", letter);
      for (int j = 0; j < n; ++j, ++k) std::printf(" %.9g %.9g", sink.path.points[k].x, sink.path.points[k].y);
      std::printf("\n");
    }
    return 0;
  }
  return usage();
}

}  // namespace tool_font_tool
