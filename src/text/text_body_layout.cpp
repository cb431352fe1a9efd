/*
 * Turns scene paragraphs into layout paragraphs in one forward pass, after limit checks and a
 * shortcut for bodies that draw nothing. In each paragraph the merged properties come first,
 * because run styles, capitals and direction all draw on them; runs are then styled, cut into
 * pieces and appended, and the bullet is prepared from the first finished run. Two pieces of state
 * carry over between paragraphs: the UTF-16 position, counted in the source text rather than the
 * drawn text, and the numbering counters. Paragraphs must therefore be visited in order. A failed
 * font match ends the whole call with an error.
 */
#include "text/text_body_layout.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number_readers.h"
#include "base/utf.h"
#include "style/auto_number.h"
#include "style/color_resolve.h"
#include "style/theme_font.h"
#include "text/glyph_runs.h"

namespace qp::text {

namespace {

// The low byte of a symbol-font code and the Unicode character drawn in its place.
struct SymbolPair {
  uint8_t code;
  uint32_t scalar;
};

constexpr SymbolPair kWingdings[] = {
    {0x6C, 0x25CF}, {0x6D, 0x25CB}, {0x6E, 0x25A0}, {0x6F, 0x25A1}, {0x70, 0x25A1}, {0x73, 0x2666},
    {0x74, 0x2666}, {0x75, 0x2666}, {0x77, 0x2666}, {0x9E, 0x2022}, {0x9F, 0x2022}, {0xA0, 0x25AA},
    {0xA6, 0x25CB}, {0xA7, 0x25AA}, {0xA8, 0x25A1}, {0xD7, 0x25C4}, {0xD8, 0x25BA}, {0xD9, 0x25B2}};
constexpr SymbolPair kWingdings2[] = {
    {0x95, 0x2022}, {0x96, 0x2022}, {0x97, 0x25CF}, {0x98, 0x25CF}, {0x9F, 0x25AA}, {0xA0, 0x25AA},
    {0xA1, 0x25A0}, {0xA2, 0x25A0}, {0xA3, 0x25A1}, {0xA4, 0x25A1}, {0xA5, 0x25A1}, {0xA6, 0x25A1},
    {0xAB, 0x2666}, {0xAC, 0x2666}, {0xAD, 0x2666}, {0xAE, 0x2666}, {0xB4, 0x2666}, {0xB5, 0x2666},
    {0xB6, 0x2666}, {0xB7, 0x2666}, {0xB8, 0x25CA}};
constexpr SymbolPair kWingdings3[] = {
    {0x70, 0x25B2}, {0x71, 0x25BC}, {0x72, 0x25B2}, {0x73, 0x25BC}, {0x74, 0x25C4}, {0x75, 0x25BA},
    {0x76, 0x25C4}, {0x77, 0x25BA}, {0x7C, 0x25C4}, {0x7D, 0x25BA}, {0x7E, 0x25B2}, {0x80, 0x25BC},
    {0x81, 0x25B2}, {0x82, 0x25BC}, {0x83, 0x25C4}, {0x84, 0x25BA}, {0x85, 0x25C4}, {0x86, 0x25BA},
    {0x87, 0x25B2}};
constexpr SymbolPair kWebdings[] = {{0x63, 0x25A1}, {0x67, 0x25A0}, {0x6E, 0x25CF}};

// The class numbers are those symbol_font_class returns. Anything above 2 gets the Webdings table,
// so a new class needs its own case here.
std::span<const SymbolPair> symbol_table(uint8_t font_class) {
  switch (font_class) {
    case 0: return kWingdings;
    case 1: return kWingdings2;
    case 2: return kWingdings3;
    default: return kWebdings;
  }
}

// The second range is the first one moved up by 0xF000 into the private use area. The space,
// U+0020 or U+F020, lies outside both and is kept as it is.
bool is_symbol_code(uint32_t c) { return (c >= 0x21 && c <= 0xFF) || (c >= 0xF021 && c <= 0xF0FF); }

// ASCII is decided by range and ICU is asked only from U+0080 up. ASCII digits, spaces and
// punctuation count as not lower-case, so they keep their full size under small capitals.
bool is_lower(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE));
}

// The leading # is optional, but exactly six hex digits must remain, so three-digit and
// eight-digit forms fail. The cast is needed because isxdigit is undefined for negative char
// values.
bool is_hex_colour(std::string_view s) {
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// An inch is 914400 EMU or 96 px, hence 9525 EMU to the pixel: 457200 EMU gives 48 px. An unset
// value gives 0.
float emu_to_px(std::optional<int64_t> emu) {
  if (!emu) return 0.0f;
  const float px = static_cast<float>(static_cast<double>(*emu) / 9525.0);
  return std::isfinite(px) ? std::clamp(px, -1e12f, 1e12f) : 0.0f;
}

SpacingRule spacing_rule(const std::optional<model::LineSpacing>& s) {
  if (!s) return {};
  return {s->type == model::LineSpacing::Type::Points ? SpacingRule::Kind::Points : SpacingRule::Kind::Percent,
          s->value};
}

// A leading + marks a theme reference such as +mn-lt; other names, the empty one included, pass
// through unchanged.
std::string resolve_theme_family(const model::Theme* theme, const std::string& family) {
  if (!family.empty() && family[0] == '+') return style::theme_font_resolve_ref(theme, family);
  return family;
}

// The sum is formed in 64 bits, so a position stops at UINT32_MAX instead of wrapping round to a
// small value.
uint32_t saturating_add(uint32_t a, uint64_t b) {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(a) + b, UINT32_MAX));
}

// The first of own, layout and master bodies whose field is set supplies it.
template <typename F>
auto first_body_value(const TextBodySources& s, F field) -> std::remove_cvref_t<decltype(field(*s.own_body))> {
  // Null bodies are skipped. When no body sets the field, the result is an empty value of the
  // field's type.
  for (const model::TextBody* b : {s.own_body, s.layout_body, s.master_body}) {
    if (b && field(*b)) return field(*b);
  }
  return {};
}

// A stretch of one run drawn in one style. start and source_end are UTF-16 positions in the source
// body, while text may already be upper-cased, so its own length need not match the distance
// between them.
struct Piece {
  std::string text;
  RunStyle style;
  uint32_t start;
  uint32_t source_end;
  bool changed;  // the text is longer or shorter than its source
};

// Cuts a right-to-left paragraph's piece where the direction class changes.
void split_by_direction(Piece piece, std::vector<LayoutRun>& out) {
  const std::string& t = piece.text;
  size_t part_start = 0;
  // Neutral characters never cause a cut: they stay with the stretch before them, and leading ones
  // join the first directional stretch. With n for neutral and L and R for two direction classes,
  // nLnRRn is cut once, before the first R, into nLn and RRn.
  uint8_t stretch = kDirNeutral;
  auto emit = [&](size_t from, size_t to) {
    LayoutRun r;
    r.text = t.substr(from, to - from);
    r.style = piece.style;
    const uint64_t before = utf16_length(std::string_view(t).substr(0, from));
    // Once capitals have changed the length, offsets in the text no longer match the source
    // exactly, so the start is capped at the piece's source end. A part can then never claim
    // positions of the text that follows.
    r.utf16_start = piece.changed ? std::min(saturating_add(piece.start, before), piece.source_end)
                                  : saturating_add(piece.start, before);
    if (piece.changed) {
      // The last part takes the source end itself, not its start plus its length, so the parts
      // together reach the end of the piece even when upper-casing changed its length.
      r.utf16_end = to == t.size() ? piece.source_end
                                   : std::min(saturating_add(r.utf16_start, utf16_length(r.text)), piece.source_end);
    }
    out.push_back(std::move(r));
  };
  for (size_t i = 0; i < t.size();) {
    const size_t at = i;
    const uint8_t c = char_direction_class(utf8_next_lossy(t, i));
    if (c == kDirNeutral) continue;
    if (stretch == kDirNeutral) {
      stretch = c;
    } else if (c != stretch) {
      emit(part_start, at);
      part_start = at;
      stretch = c;
    }
  }
  // Emits the open stretch. An empty piece skips the loop and still yields one empty run here,
  // which keeps the paragraph's run list from being empty.
  emit(part_start, t.size());
}

}  // namespace

std::optional<uint8_t> symbol_font_class(std::string_view name) {
  std::u16string wide;
  std::string trimmed(name);
  // Trim Unicode white space at both ends.
  std::vector<uint32_t> cps = utf8_code_points(name);
  // Trimming works on code points rather than bytes, because white space such as U+00A0 takes more
  // than one byte in UTF-8.
  size_t a = 0, b = cps.size();
  while (a < b && u_isUWhiteSpace(static_cast<UChar32>(cps[a]))) ++a;
  while (b > a && u_isUWhiteSpace(static_cast<UChar32>(cps[b - 1]))) --b;
  trimmed.clear();
  for (size_t i = a; i < b; ++i) append_utf8(trimmed, static_cast<char32_t>(cps[i]));
  // Folding ASCII letters alone is enough for the four names below and does not depend on the
  // locale.
  for (char& c : trimmed) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (trimmed == "wingdings") return 0;
  if (trimmed == "wingdings 2") return 1;
  if (trimmed == "wingdings 3") return 2;
  if (trimmed == "webdings") return 3;
  return std::nullopt;
}

std::string symbol_bullet_text(std::string_view text, uint8_t font_class) {
  std::string out;
  const auto table = symbol_table(font_class);
  for (uint32_t c : utf8_code_points(text)) {
    if (!is_symbol_code(c)) {
      append_utf8(out, static_cast<char32_t>(c));
      continue;
    }
    // Dropping the high byte lets U+006C and U+F06C find the same table entry, 0x6C.
    const uint8_t low = static_cast<uint8_t>(c & 0xFF);
    // The bullet U+2022 is set first and replaced on a match, so a code the table lacks still
    // draws something.
    uint32_t mapped = 0x2022;
    for (const SymbolPair& p : table) {
      if (p.code == low) mapped = p.scalar;
    }
    append_utf8(out, static_cast<char32_t>(mapped));
  }
  return out;
}

std::string uppercase_for_language(std::string_view text, const std::optional<std::string>& language) {
  // Only the first two letters of the tag are compared, ignoring case, so tr-TR and AZ-Latn both
  // select the Turkish rules. A missing or one-letter tag gets the root locale.
  bool turkic = false;
  if (language && language->size() >= 2) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>((*language)[0])));
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>((*language)[1])));
    turkic = (a == 't' && b == 'r') || (a == 'a' && b == 'z');
  }
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Naming the root locale keeps the result independent of the process's default locale. The
  // mapping can change the length: ß becomes SS, one UTF-16 unit turning into two, which is why
  // layout_text_body compares lengths afterwards.
  s.toUpper(turkic ? icu::Locale("tr") : icu::Locale::getRoot());
  std::string out;
  s.toUTF8String(out);
  return out;
}

namespace {

// Whether a run of style `s` over the paragraph's default run properties `d` is underlined.
bool run_underlined(const SceneRunStyle& s, const std::optional<model::RunProperties>& d) {
  // The run's own value wins even when it is "none", so a run can switch off an inherited
  // underline.
  const std::optional<std::string> underline = s.underline ? s.underline : (d ? d->underline.as_optional() : std::nullopt);
  return underline && *underline != "none";
}

// The merged properties of paragraph `i` at its own level; its own bullet overrides the
// inherited one when it is an automatic number.
model::ParagraphProperties merged_paragraph_properties(const TextBodySources& sources, const SceneParagraph& sp,
                                                       size_t i) {
  const uint32_t level = static_cast<uint32_t>(std::max(sp.level, 0));
  // Only an automatic number is handed over as an override. For other bullet kinds the pointer
  // stays null and the result rests on the source bodies alone.
  const model::Bullet* override_bullet =
      sp.bullet && std::holds_alternative<model::Bullet::AutoNumber>(sp.bullet->value) ? &*sp.bullet : nullptr;
  return style::text_style_for_placeholder_level(sources, i, level, override_bullet);
}

// Whether laying the paragraphs out would draw nothing: no run holds a character other than
// Unicode white space (line breaks and tabs are white space), no run of white space is
// underlined, and no paragraph gets a list label (a paragraph with any text may, spaces alone
// included).
bool body_draws_nothing(const std::vector<SceneParagraph>& paragraphs, const TextBodySources& sources) {
  // These counters are private to the check, so a body that does go on to be laid out starts its
  // numbering afresh.
  style::AutoNumberCounters counters;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const SceneParagraph& sp = paragraphs[i];
    bool has_text = false;
    for (const SceneRun& r : sp.runs) {
      if (has_visible_character(r.text)) return false;
      has_text = has_text || !r.text.empty();
    }
    if (!has_text) continue;  // no label, and the counters stay as they are
    const model::ParagraphProperties props = merged_paragraph_properties(sources, sp, i);
    for (const SceneRun& r : sp.runs) {
      if (!r.text.empty() && run_underlined(r.style, props.defaultRun)) return false;
    }
    const style::ListLabel label = counters.next_label(props.bullet, static_cast<uint32_t>(std::max(sp.level, 0)), true);
    if (!std::holds_alternative<style::ListLabel::NoLabel>(label.value)) return false;
  }
  return true;
}

}  // namespace

Result<RunStyle, LayoutError> resolve_run_style(const FontStore& store, const model::Theme* theme,
                                                const SceneRunStyle& s,
                                                const std::optional<model::RunProperties>& d,
                                                FontSubstitutionLog& log) {
  RunStyle out;
  // Here and below, the run's own value comes first, then the paragraph default, then a fixed
  // fallback. Testing for presence rather than truth lets a run's explicit false override a bold
  // default.
  out.bold = s.bold ? *s.bold : (d && d->bold ? *d->bold : false);
  out.italic = s.italic ? *s.italic : (d && d->italic ? *d->italic : false);
  std::string family = "+mn-lt";
  // A name over 256 bytes is treated as unset, so the choice moves on to the default's name and
  // then to the theme's minor Latin font.
  if (s.font_family && s.font_family->size() <= 256) {
    family = *s.font_family;
  } else if (d && d->fontFamily && d->fontFamily->size() <= 256) {
    family = *d->fontFamily;
  }
  family = resolve_theme_family(theme, family);
  // Bold and italic must be settled by now, because they take part in the match. The family stored
  // afterwards is the matched face's, not the one asked for.
  auto match = store.match_font(family, out.bold, out.italic, log);
  if (!match) return err(LayoutError::no_font());
  out.font = *match;
  out.font_family = match->family;

  // A run colour that is not six hex digits counts as unset. The default colour is then resolved
  // through the theme, and black is the last resort.
  if (s.color && is_hex_colour(*s.color)) {
    out.color = *s.color;
  } else if (auto c = d && d->color ? style::color_value_resolve(&*d->color, theme) : std::nullopt) {
    out.color = *c;
  } else {
    out.color = "#000000";
  }

  double size = s.font_size_pt ? *s.font_size_pt : (d && d->fontSizePt ? *d->fontSizePt : 18.0);
  // Zero, negative, infinite and NaN sizes all become 18 pt, while a finite size that is too large
  // is cut to the upper bound.
  if (!std::isfinite(size) || size <= 0) size = 18.0;
  size = std::min(size, 4096.0);
  double spacing = s.spacing_pt ? *s.spacing_pt : (d && d->spacingPt ? *d->spacingPt : 0.0);
  spacing = std::isfinite(spacing) ? std::clamp(spacing, -4096.0, 4096.0) : 0.0;
  double baseline = s.baseline_pct ? *s.baseline_pct : (d && d->baselinePct ? *d->baselinePct : 0.0);
  if (!std::isfinite(baseline)) baseline = 0.0;
  const float size_f = static_cast<float>(size);
  // Any nonzero baseline, raised or lowered, shrinks the text to 58 %, so 18 pt becomes 10.44 pt.
  // The two sizes start out equal; small capitals later reduce size_pt alone.
  out.size_pt = out.metrics_size_pt = baseline == 0.0 ? size_f : 0.58f * size_f;
  // The shift is a percentage of the full size, not the shrunk one, in pixels at 96 to the inch:
  // 18 pt is 24 px, so a baseline of 30 gives 7.2 px.
  out.baseline_shift_px = size_f * 96.0f / 72.0f * static_cast<float>(baseline) / 100.0f;
  out.letter_spacing_pt = static_cast<float>(spacing);
  out.underline = run_underlined(s, d);
  const std::optional<model::TextCaps> caps = s.caps ? s.caps : (d ? d->caps : std::nullopt);
  // layout_text_body tests these numbers directly: 1 shrinks lower-case stretches and 2
  // upper-cases everything at full size. The values of the TextCaps enumerators must therefore
  // stay in step with it.
  out.caps = caps ? static_cast<uint8_t>(*caps) : 0;
  return out;
}

Result<LayoutBody, LayoutError> layout_text_body(const FontStore& store, const model::Theme* theme,
                                                 std::vector<SceneParagraph> paragraphs,
                                                 const TextBodySources& sources, FontSubstitutionLog& log,
                                                 const model::RunProperties* run_defaults) {
  if (!paragraphs.empty()) {
    // Totals are taken over the whole body before any styling, so an oversized body fails before a
    // font is matched. A body exactly at a limit is accepted.
    uint64_t bytes = 0, runs = 0;
    for (const SceneParagraph& p : paragraphs) {
      runs += p.runs.size();
      for (const SceneRun& r : p.runs) bytes += r.text.size();
    }
    if (bytes > kMaxBodyTextBytes) {
      return err(LayoutError::limit("text exceeds " + std::to_string(kMaxBodyTextBytes) + " bytes"));
    }
    if (paragraphs.size() > kMaxBodyParagraphs) {
      return err(LayoutError::limit("more than " + std::to_string(kMaxBodyParagraphs) + " text paragraphs"));
    }
    if (runs > kMaxBodyRuns) {
      return err(LayoutError::limit("more than " + std::to_string(kMaxBodyRuns) + " text runs"));
    }
  }

  // With no face registered, a body that draws nothing needs none: it is laid out as a body
  // without paragraphs rather than failing the slide for want of a font.
  if (!store.default_family() && body_draws_nothing(paragraphs, sources)) paragraphs.clear();

  float reduction = 0;
  // The first body that has an autofit decides alone: one of another type on the shape itself
  // hides a Normal one in its layout. The reduction is a fraction, with negative values raised to
  // 0 and large ones cut to 0.9.
  if (auto fit = first_body_value(sources, [](const model::TextBody& b) { return b.autofit; })) {
    if (fit->type == model::TextAutofit::Type::Normal) {
      const double r = fit->lineSpaceReduction.value_or(0.0);
      reduction = static_cast<float>(std::min(std::max(r, 0.0), 0.9));
    }
  }

  LayoutBody body;
  body.paragraphs.reserve(paragraphs.size());
  // The position runs on through the whole body, one unit being added for each paragraph mark.
  // Paragraphs "abc" and "de" start at 0 and 4.
  uint32_t utf16 = 0;
  style::AutoNumberCounters counters;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    SceneParagraph& sp = paragraphs[i];
    const uint32_t level = static_cast<uint32_t>(std::max(sp.level, 0));
    model::ParagraphProperties props = merged_paragraph_properties(sources, sp, i);
    if (run_defaults) {
      // Default run properties are created when the merge produced none, so the table values still
      // have somewhere to go. This must precede resolve_run_style, where a run's own values still
      // win over them; a field unset in run_defaults leaves the inherited value alone.
      model::RunProperties& d = props.defaultRun ? *props.defaultRun : props.defaultRun.emplace();
      if (run_defaults->bold) d.bold = run_defaults->bold;
      if (run_defaults->italic) d.italic = run_defaults->italic;
      if (run_defaults->color) d.color = run_defaults->color;
    }
    // Scene runs carry no language, so capitals in every run of the paragraph follow the default
    // run's language.
    const std::optional<std::string> language = props.defaultRun ? props.defaultRun->language : std::nullopt;
    const bool rtl = props.rtl.value_or(false);

    LayoutParagraph lp;
    bool has_text = false;
    for (SceneRun& run : sp.runs) {
      auto style = resolve_run_style(store, theme, run.style, props.defaultRun, log);
      if (!style) return err(style.error());
      has_text = has_text || !run.text.empty();
      const uint32_t start = utf16;
      // The length and has_text are taken before the text is moved into a piece further down,
      // after which it can no longer be relied on.
      const uint64_t source_length = utf16_length(run.text);
      utf16 = saturating_add(utf16, source_length);
      const uint32_t run_end = utf16;

      std::vector<Piece> pieces;
      if (style->caps == 2 && !run.text.empty()) {
        std::string upper = uppercase_for_language(run.text, language);
        // The test is on length, not content: "abc" to "ABC" keeps every position valid, while "ß"
        // to "SS" does not and needs an explicit source end.
        const bool changed = utf16_length(upper) != source_length;
        pieces.push_back({std::move(upper), *style, start, run_end, changed});
      } else if (style->caps == 1 && !run.text.empty()) {
        // Maximal stretches of lower-case and other characters; the lower-case ones shrink.
        const std::string_view t = run.text;
        size_t from = 0;
        uint32_t piece_start = start;
        // Closes the stretch from the last cut up to `to` and moves both cursors on, so cuts must
        // be made from left to right. At 18 pt and start 0, "Abc" becomes "A" at 18 pt over units
        // 0 to 1 and "BC" at 14.4 pt over units 1 to 3.
        auto cut = [&](size_t to, bool lower) {
          const std::string_view source = t.substr(from, to - from);
          const uint32_t piece_end = saturating_add(piece_start, utf16_length(source));
          std::string upper = uppercase_for_language(source, language);
          const bool changed = utf16_length(upper) != utf16_length(source);
          Piece p{std::move(upper), *style, piece_start, piece_end, changed};
          // metrics_size_pt is left alone, so it still holds the size from before this reduction.
          if (lower) p.style.size_pt *= 0.8f;
          pieces.push_back(std::move(p));
          piece_start = piece_end;  // counted in the source text
          from = to;
        };
        std::optional<bool> lower_stretch;
        for (size_t k = 0; k < t.size();) {
          const size_t at = k;
          const bool lower = is_lower(utf8_next_lossy(t, k));
          // `at` is the offset before the character just read, so the character that changes the
          // class opens the next stretch.
          if (lower_stretch && *lower_stretch != lower) cut(at, *lower_stretch);
          lower_stretch = lower;
        }
        // The loop cuts only on a change of class, so the last stretch is still open here; for
        // text of a single class it is the whole run.
        cut(t.size(), lower_stretch.value_or(false));
      } else {
        // Empty runs come this way whatever their capitals setting, and become zero-length runs
        // that still carry a style.
        pieces.push_back({std::move(run.text), *style, start, run_end, false});
      }
      for (Piece& piece : pieces) {
        if (rtl) {
          split_by_direction(std::move(piece), lp.runs);
        } else {
          LayoutRun r{std::move(piece.text), std::move(piece.style), piece.start, std::nullopt};
          if (piece.changed) r.utf16_end = piece.source_end;
          lp.runs.push_back(std::move(r));
        }
      }
    }
    if (sp.runs.empty()) {
      // A paragraph without runs still gets one empty run, because the bullet code below reads
      // lp.runs.front(). Its style comes from the end properties of the paragraph at the same
      // index, in the first of the own, layout and master bodies that has them, and otherwise from
      // the defaults alone.
      const Box<model::RunProperties>* end_props = nullptr;
      for (const model::TextBody* b : {sources.own_body, sources.layout_body, sources.master_body}) {
        if (b && i < b->paragraphs.size() && b->paragraphs[i].endProperties) {
          end_props = &b->paragraphs[i].endProperties;
          break;
        }
      }
      const SceneRunStyle s = end_props ? scene_run_style(**end_props, theme) : SceneRunStyle{};
      auto style = resolve_run_style(store, theme, s, props.defaultRun, log);
      if (!style) return err(style.error());
      lp.runs.push_back({std::string(), std::move(*style), utf16, std::nullopt});
    }

    // Numbering and the bullet text.
    const style::ListLabel label = counters.next_label(props.bullet, level, has_text);
    std::optional<std::string> bullet_text;
    if (auto* c = std::get_if<style::ListLabel::Character>(&label.value)) bullet_text = c->text;
    if (auto* n = std::get_if<style::ListLabel::Number>(&label.value)) bullet_text = n->text;
    // A numbering scheme reported as unsupported still shows its number in plain decimal with a
    // full stop, such as "3.".
    if (auto* u = std::get_if<style::ListLabel::Unsupported>(&label.value)) bullet_text = std::to_string(u->number) + ".";
    std::optional<std::string> bullet_face;
    if (props.bulletFont) {
      if (auto* tf = std::get_if<model::BulletFont::Typeface>(&props.bulletFont->value)) {
        bullet_face = resolve_theme_family(theme, tf->value);
      }
    }
    // The name is classified after theme references are resolved, so a theme font that is itself a
    // symbol font is recognised too.
    const std::optional<uint8_t> symbol_class = bullet_face ? symbol_font_class(*bullet_face) : std::nullopt;
    if (bullet_text && symbol_class) {
      const std::vector<uint32_t> cps = utf8_code_points(*bullet_text);
      // This must look at the original label, since the mapping on the next line replaces the
      // codes it tests for.
      const bool all_codes = std::all_of(cps.begin(), cps.end(), is_symbol_code);
      std::string mapped = symbol_bullet_text(*bullet_text, *symbol_class);
      if (bullet_face) {
        // Symbol bullets report no substitution: their codes are drawn as Unicode shapes.
        FontSubstitutionLog private_log;
        // A label that mixes symbol codes with other characters does use the caller's log, because
        // those other characters are kept and drawn with the matched face.
        auto m = store.match_font(*bullet_face, lp.runs.front().style.bold, lp.runs.front().style.italic,
                                  all_codes ? private_log : log);
        if (!m) return err(LayoutError::no_font());
        lp.bullet_style = lp.runs.front().style;
        lp.bullet_style->font = *m;
        lp.bullet_style->font_family = m->family;
      }
      bullet_text = std::move(mapped);
    } else if (bullet_text && bullet_face) {
      auto m = store.match_font(*bullet_face, lp.runs.front().style.bold, lp.runs.front().style.italic, log);
      if (!m) return err(LayoutError::no_font());
      // The bullet starts as a full copy of the first run's style, so anything not replaced here
      // or below, such as the underline, follows that run.
      lp.bullet_style = lp.runs.front().style;
      lp.bullet_style->font = *m;
      lp.bullet_style->font_family = m->family;
    }
    if (bullet_text) {
      if (!lp.bullet_style) lp.bullet_style = lp.runs.front().style;
      RunStyle& bs = *lp.bullet_style;
      if (props.bulletColor) {
        if (auto* c = std::get_if<model::BulletColor::Color>(&props.bulletColor->value)) {
          // A colour that cannot be resolved leaves the first run's colour in place.
          if (auto hex = style::color_value_resolve(&c->value, theme)) bs.color = *hex;
        }
      }
      const float first_size = lp.runs.front().style.size_pt;
      double size = first_size;
      if (props.bulletSize) {
        // Percent acts as a multiplier on the first run's drawn size, so 0.75 on 18 pt gives 13.5
        // pt, while Points replaces that size outright. When small capitals have shrunk the first
        // run, the bullet starts from the shrunk size.
        if (auto* p = std::get_if<model::BulletSize::Percent>(&props.bulletSize->value)) size = p->value * first_size;
        if (auto* p = std::get_if<model::BulletSize::Points>(&props.bulletSize->value)) size = p->value;
      }
      bs.size_pt = static_cast<float>(std::clamp(size, 1.0, 4096.0));
    }
    lp.bullet_text = std::move(bullet_text);

    // The paragraph's own alignment hides the inherited one completely. A value not matched below
    // leaves lp.alignment at its default.
    const std::optional<std::string> align = sp.alignment ? sp.alignment : props.alignment.as_optional();
    if (align) {
      if (*align == "r") lp.alignment = 2;
      if (*align == "ctr") lp.alignment = 1;
      if (*align == "just") {
        lp.alignment = 3;
        lp.justify = true;
      }
      // These share alignment 3 with "just" but do not set lp.justify, which is what still tells
      // them apart.
      if (*align == "dist" || *align == "justLow" || *align == "thaiDist") lp.alignment = 3;
    }
    lp.margin_left = emu_to_px(props.marginLeft);
    lp.margin_right = emu_to_px(props.marginRight);
    lp.indent = emu_to_px(props.indent);
    if (props.tabStops) {
      for (int64_t t : *props.tabStops) {
        const float px = emu_to_px(t);
        if (px > 0) lp.tab_stops.push_back(px);
      }
    }
    // A hanging indent adds a stop at the left margin, so a tab on the first line can land where
    // the following lines begin. With a margin of 48 px and an indent of -24 px, the stop is at
    // 48.
    if (props.indent && *props.indent < 0 && lp.margin_left > 0) lp.tab_stops.push_back(lp.margin_left);
    std::sort(lp.tab_stops.begin(), lp.tab_stops.end());
    // std::unique drops only neighbouring duplicates, so the sort must come first. The margin stop
    // may repeat an explicit one.
    lp.tab_stops.erase(std::unique(lp.tab_stops.begin(), lp.tab_stops.end()), lp.tab_stops.end());
    lp.default_tab_size = props.defaultTabSize ? emu_to_px(props.defaultTabSize) : 96.0f;
    // An explicit step of zero, below one pixel or negative falls back to 96 px, one inch, so tab
    // stops always advance by a usable distance.
    if (!(lp.default_tab_size >= 1.0f)) lp.default_tab_size = 96.0f;
    lp.line_spacing = spacing_rule(props.lineSpacing);
    lp.space_before = spacing_rule(props.spaceBefore);
    lp.space_after = spacing_rule(props.spaceAfter);
    lp.level = level;
    lp.line_spacing_reduction = reduction;
    lp.rtl = rtl;
    body.paragraphs.push_back(std::move(lp));
    utf16 = saturating_add(utf16, 1);  // the paragraph mark
  }
  // What counts is whether a body sets the flag, not whether it is true: an explicit false on the
  // shape hides a true in its layout or master.
  body.outer_spacing =
      first_body_value(sources, [](const model::TextBody& b) { return b.spaceFirstLastPara; }).value_or(false);
  return body;
}

}  // namespace qp::text
