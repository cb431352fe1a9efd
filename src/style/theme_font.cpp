/*
 * Turns a theme font reference into a typeface name. theme_font_resolve_ref picks the major or
 * minor font and a script key from the text, then goes through the matching wrapper to
 * theme_font_for_script, where the fallbacks are applied. No state is kept between calls.
 */
#include "style/theme_font.h"

namespace qp::style {

std::string theme_font_for_script(const model::ThemeFont* font, std::string_view script_key,
                                  std::string_view fallback) {
  if (!font) return std::string(fallback);
  if (script_key == "latin") return std::string(font->latin.empty() ? fallback : font->latin);
  if (script_key == "ea") return font->ea;
  if (script_key == "cs") return font->cs;
  // The first entry with this key wins even when its typeface is empty; the latin fallback below
  // serves keys the map lacks.
  for (const auto& [key, typeface] : font->fonts)
    if (key == script_key) return typeface;
  if (!font->latin.empty()) return font->latin;
  return std::string(fallback);
}

std::string theme_major_font_for_script(const model::Theme* theme, std::string_view script_key) {
  return theme_font_for_script(theme ? &theme->fontScheme.majorFont : nullptr, script_key,
                               "Calibri Light");
}

std::string theme_minor_font_for_script(const model::Theme* theme, std::string_view script_key) {
  return theme_font_for_script(theme ? &theme->fontScheme.minorFont : nullptr, script_key,
                               "Calibri");
}

std::string theme_font_resolve_ref(const model::Theme* theme, std::string_view reference) {
  if (reference.empty()) return "Calibri";
  while (!reference.empty() && reference.front() == '+') reference.remove_prefix(1);
  std::string text(reference);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  bool major = false;
  bool strict = false;
  std::string_view word;
  std::string_view t = text;
  size_t dash = t.find('-');
  // "+MJ-EA" arrives here as "mj-ea": the dash is at index 2, so the font is major and the word
  // "ea".
  if (dash == 2 && (t.substr(0, 2) == "mj" || t.substr(0, 2) == "mn")) {
    strict = true;
    major = t.substr(0, 2) == "mj";
    word = t.substr(3);
  } else if (t.size() >= 5 && t.substr(0, 5) == "major") {
    major = true;
    word = t.substr(5);
  } else if (t.size() >= 5 && t.substr(0, 5) == "minor") {
    word = t.substr(5);
  } else {
    word = t;
  }

  std::string_view key = "latin";
  // Any other word, "lt" included, keeps the latin key.
  if (word == "ea" || word == "eastasia") key = "ea";
  else if (word == "cs" || word == "bidi") key = "cs";

  auto pick = [&](std::string_view k) {
    return major ? theme_major_font_for_script(theme, k) : theme_minor_font_for_script(theme, k);
  };
  std::string typeface = pick(key);
  // "+mn-ea" with an empty ea typeface takes the minor latin one, or "Calibri" if that is empty
  // too.
  if (strict && typeface.empty()) typeface = pick("latin");
  return typeface;
}

}  // namespace qp::style
