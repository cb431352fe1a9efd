#include "text/ft_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <array>
#include <climits>
#include <cstring>

namespace qp::text {

namespace {

struct FtErrorText {
  int code;
  const char* text;
};

// FreeType's own list of error codes and texts, expanded from its error header.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
constexpr FtErrorText kFtErrors[] =
#include FT_ERRORS_H

uint32_t read_u32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Character maps in the order of preference, as (platform, encoding): the Windows symbol map
// first, so that a symbol font keeps its private-use codes; then full Unicode before BMP maps.
constexpr std::array<std::array<uint16_t, 2>, 10> kCharMapOrder = {{
    {3, 0}, {3, 10}, {0, 6}, {0, 4}, {3, 1}, {0, 3}, {0, 2}, {0, 1}, {0, 0}, {1, 0},
}};

}  // namespace

struct FtFace::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

std::string freetype_error_text(int error) {
  for (const FtErrorText& e : kFtErrors) {
    if (e.text && e.code == error) return std::string(e.text) + " (FreeType error " + std::to_string(error) + ")";
  }
  return "FreeType error " + std::to_string(error);
}

Result<std::unique_ptr<FtFace>, std::string> FtFace::open(const uint8_t* data, size_t size) {
  if (size < 12) return err(std::string("file is too short for an OpenType font"));
  uint32_t version = read_u32(data);
  if (version == sfnt_tag('t', 't', 'c', 'f')) return err(std::string("font collections are not supported"));
  if (version != 0x00010000u && version != sfnt_tag('O', 'T', 'T', 'O') && version != sfnt_tag('t', 'r', 'u', 'e')) {
    return err(std::string("not an OpenType font file"));
  }
  if (size > static_cast<size_t>(LONG_MAX)) return err(std::string("file is too large"));
  std::unique_ptr<FtFace> out(new FtFace());
  out->h_ = std::make_unique<Handles>();
  if (FT_Error e = FT_Init_FreeType(&out->h_->library)) return err(freetype_error_text(e));
  if (FT_Error e = FT_New_Memory_Face(out->h_->library, data, static_cast<FT_Long>(size), 0, &out->h_->face)) {
    out->h_->face = nullptr;
    return err(freetype_error_text(e));
  }
  if (!FT_IS_SFNT(out->h_->face)) return err(std::string("not an OpenType font file"));
  out->choose_char_map();
  return out;
}

FtFace::~FtFace() {
  if (!h_) return;
  if (h_->face) FT_Done_Face(h_->face);
  if (h_->library) FT_Done_FreeType(h_->library);
}

void FtFace::choose_char_map() {
  FT_Face face = h_->face;
  for (const auto& [platform, encoding] : kCharMapOrder) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
      FT_CharMap map = face->charmaps[i];
      if (map->platform_id == platform && map->encoding_id == encoding && FT_Set_Charmap(face, map) == 0) {
        has_map_ = true;
        symbol_ = platform == 3 && encoding == 0;
        return;
      }
    }
  }
  // No usable map: leave none selected, so that nothing maps.
  face->charmap = nullptr;
}

std::optional<std::vector<uint8_t>> FtFace::table(uint32_t tag) const {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(h_->face, tag, 0, nullptr, &length) != 0) return std::nullopt;
  std::vector<uint8_t> bytes(length);
  if (length > 0 && FT_Load_Sfnt_Table(h_->face, tag, 0, bytes.data(), &length) != 0) return std::nullopt;
  return bytes;
}

uint32_t FtFace::char_index(uint32_t code_point) const {
  if (!has_map_) return 0;
  return FT_Get_Char_Index(h_->face, code_point);
}

std::optional<float> FtFace::advance(uint32_t glyph) const {
  FT_Fixed value = 0;
  if (FT_Get_Advance(h_->face, glyph, FT_LOAD_NO_SCALE, &value) != 0) return std::nullopt;
  return static_cast<float>(value);
}

uint32_t FtFace::glyph_count() const { return static_cast<uint32_t>(h_->face->num_glyphs); }

namespace {

PathPoint mid(PathPoint a, PathPoint b) { return {0.5f * (a.x + b.x), 0.5f * (a.y + b.y)}; }

// Converts one contour of FreeType points into path commands. The contour starts at its first
// on-curve point (or, with none, between its last and first control points); consecutive
// quadratic controls get their implied on-curve midpoints; the segment that returns to the
// start is drawn only when it is a curve, since the close implies the straight one.
void append_contour(const FT_Vector* pts, const unsigned char* tags, int first, int last, GlyphPath& path) {
  const int n = last - first + 1;
  auto point = [&](int k) {
    const FT_Vector& v = pts[first + ((k % n) + n) % n];
    return PathPoint{static_cast<float>(v.x), static_cast<float>(v.y)};
  };
  auto tag = [&](int k) { return FT_CURVE_TAG(tags[first + ((k % n) + n) % n]); };

  int start = -1;
  for (int k = 0; k < n; ++k) {
    if (tag(k) == FT_CURVE_TAG_ON) {
      start = k;
      break;
    }
  }
  PathPoint start_point;
  int begin;
  if (start >= 0) {
    start_point = point(start);
    begin = start + 1;
  } else {
    start_point = mid(point(n - 1), point(0));
    begin = 0;
  }
  path.verbs.push_back(PathVerb::Move);
  path.points.push_back(start_point);

  const int end = start >= 0 ? start + n : n;  // exclusive; the start point closes the loop
  std::optional<PathPoint> conic;
  std::vector<PathPoint> cubic;
  for (int k = begin; k <= end; ++k) {
    const bool closing = k == end;
    PathPoint p = closing ? start_point : point(k);
    int t = closing ? FT_CURVE_TAG_ON : tag(k);
    if (t == FT_CURVE_TAG_CONIC) {
      if (conic) {
        PathPoint m = mid(*conic, p);
        path.verbs.push_back(PathVerb::Quad);
        path.points.push_back(*conic);
        path.points.push_back(m);
      }
      conic = p;
      continue;
    }
    if (t == FT_CURVE_TAG_CUBIC) {
      cubic.push_back(p);
      continue;
    }
    // An on-curve point ends the pending segment.
    if (cubic.size() >= 2) {
      path.verbs.push_back(PathVerb::Cubic);
      path.points.push_back(cubic[cubic.size() - 2]);
      path.points.push_back(cubic[cubic.size() - 1]);
      path.points.push_back(p);
    } else if (conic) {
      path.verbs.push_back(PathVerb::Quad);
      path.points.push_back(*conic);
      path.points.push_back(p);
    } else if (cubic.size() == 1) {
      // A lone cubic control is malformed; treat it as a quadratic control.
      path.verbs.push_back(PathVerb::Quad);
      path.points.push_back(cubic[0]);
      path.points.push_back(p);
    } else if (!closing) {
      path.verbs.push_back(PathVerb::Line);
      path.points.push_back(p);
    }
    conic.reset();
    cubic.clear();
  }
  path.verbs.push_back(PathVerb::Close);
}

}  // namespace

Result<GlyphPath, FtFace::OutlineFailure> FtFace::outline(uint32_t glyph) const {
  FT_Face face = h_->face;
  if (glyph >= static_cast<uint32_t>(face->num_glyphs)) return err(OutlineFailure{true, {}});
  FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
  if (FT_Error e = FT_Load_Glyph(face, glyph, flags)) return err(OutlineFailure{false, freetype_error_text(e)});
  GlyphPath path;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return path;
  const FT_Outline& o = face->glyph->outline;
  int first = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    int last = o.contours[c];
    if (last < first || last >= o.n_points) {
      return err(OutlineFailure{false, "contour " + std::to_string(c) + " ends outside the glyph's points"});
    }
    append_contour(o.points, reinterpret_cast<const unsigned char*>(o.tags), first, last, path);
    first = last + 1;
  }
  return path;
}

}  // namespace qp::text
