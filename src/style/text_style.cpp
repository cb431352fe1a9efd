/*
 * Builds the effective paragraph properties for one paragraph at one list level. It starts from a
 * master list entry, adds defaults for text outside placeholders and a given text colour, then
 * merges the master, layout and own bodies in that order. Each merge overwrites only what its
 * source sets, so the order of calls is the order of precedence. Bullet numbering is settled last,
 * because it depends on where the bullet came from.
 */
#include "style/text_style.h"

#include <string_view>

namespace qp::style {

namespace {

template <class Opt>
void take(Opt& target, const Opt& source) {
  if (source) target = source;
}

// The level's entry, or the first entry when the level lies beyond the list; null when empty.
const model::ParagraphProperties* level_or_first(std::span<const model::ParagraphProperties> list,
                                                 uint32_t level) {
  if (list.empty()) return nullptr;
  return level < list.size() ? &list[level] : &list[0];
}

// Never null, though the list may be empty. No placeholder selects other, but a placeholder
// without a type selects body; types not named here, such as "dt", fall to other.
const std::vector<model::ParagraphProperties>* master_list(const model::TextStyleSet& styles,
                                                           const model::Placeholder* placeholder) {
  if (!placeholder) return &styles.other;
  if (!placeholder->placeholderType) return &styles.body;
  std::string_view type = *placeholder->placeholderType;
  if (type == "body" || type == "obj" || type == "subTitle") return &styles.body;
  if (type == "title" || type == "ctrTitle") return &styles.title;
  return &styles.other;
}

void merge_body(model::ParagraphProperties& result, const model::TextBody& body,
                size_t paragraph_index, uint32_t level) {
  if (body.defaultListStyle) paragraph_properties_merge(result, *body.defaultListStyle);
  // Unlike the master lists, a level beyond this list adds nothing instead of using the first
  // entry.
  if (level < body.listStyle.size()) paragraph_properties_merge(result, body.listStyle[level]);
  if (paragraph_index < body.paragraphs.size()) {
    paragraph_properties_merge(result, body.paragraphs[paragraph_index].properties);
  } else if (level < body.paragraphs.size()) {
    paragraph_properties_merge(result, body.paragraphs[level].properties);
  }
}

}  // namespace

void paragraph_properties_merge(model::ParagraphProperties& target,
                                const model::ParagraphProperties& source) {
  take(target.alignment, source.alignment);
  take(target.marginLeft, source.marginLeft);
  take(target.marginRight, source.marginRight);
  take(target.indent, source.indent);
  take(target.bullet, source.bullet);
  take(target.lineSpacing, source.lineSpacing);
  take(target.spaceBefore, source.spaceBefore);
  take(target.spaceAfter, source.spaceAfter);
  take(target.bulletFont, source.bulletFont);
  take(target.bulletColor, source.bulletColor);
  take(target.bulletSize, source.bulletSize);
  take(target.defaultTabSize, source.defaultTabSize);
  // Tab stops are replaced as a whole, not combined with the target's.
  take(target.tabStops, source.tabStops);
  take(target.rtl, source.rtl);
  // Run properties merge field by field: a source that sets only a size leaves the target's font
  // and colour alone. The target's run is created only when the source has one.
  if (source.defaultRun) {
    if (!target.defaultRun) target.defaultRun.emplace();
    model::RunProperties& t = *target.defaultRun;
    const model::RunProperties& s = *source.defaultRun;
    take(t.fontSizePt, s.fontSizePt);
    take(t.spacingPt, s.spacingPt);
    take(t.baselinePct, s.baselinePct);
    take(t.bold, s.bold);
    take(t.italic, s.italic);
    take(t.underline, s.underline);
    take(t.caps, s.caps);
    take(t.fontFamily, s.fontFamily);
    take(t.color, s.color);
    take(t.language, s.language);
  }
}

model::ParagraphProperties text_style_for_placeholder_level(const TextStyleContext& context,
                                                            size_t paragraph_index, uint32_t level,
                                                            const model::Bullet* override_bullet) {
  model::ParagraphProperties result;
  if (context.master_styles) {
    const auto* list = master_list(*context.master_styles, context.placeholder);
    // In a five-entry list, level 7 uses entry 0.
    if (const auto* base = level_or_first(*list, level)) result = *base;
  }
  // These defaults are laid over the master's list, and the level entry over the general
  // paragraph; placeholders skip both.
  if (!context.placeholder) {
    if (context.default_paragraph) paragraph_properties_merge(result, *context.default_paragraph);
    if (const auto* entry = level_or_first(context.default_levels, level))
      paragraph_properties_merge(result, *entry);
  }
  // Placed before the bodies, so this colour beats the master list and the defaults but yields to
  // a colour set in any body.
  if (context.text_color) {
    if (!result.defaultRun) result.defaultRun.emplace();
    result.defaultRun->color = *context.text_color;
  }
  // Farthest first, so the paragraph's own body has the last word; null bodies are skipped.
  for (const model::TextBody* body : {context.master_body, context.layout_body, context.own_body}) {
    if (body) merge_body(result, *body, paragraph_index, level);
  }

  // An inherited auto-number never restarts by itself; only the paragraph's own bullet can.
  if (result.bullet) {
    if (auto* number = std::get_if<model::Bullet::AutoNumber>(&result.bullet->value)) {
      bool restart = false;
      if (context.own_body && paragraph_index < context.own_body->paragraphs.size()) {
        // Reads the paragraph's unmerged properties, as the merged result no longer shows which
        // body gave the bullet. An own bullet with startAt 3 restarts, while an inherited one with
        // startAt 3 doesn't.
        const auto& own = context.own_body->paragraphs[paragraph_index].properties.bullet;
        if (own) {
          if (const auto* o = std::get_if<model::Bullet::AutoNumber>(&own->value))
            restart = o->restart || o->startAt >= 2;
        }
      }
      number->restart = restart;
    }
  }

  if (override_bullet) {
    // Only an auto-number override takes effect; another kind of bullet leaves the result as it
    // is. It replaces the merged bullet outright, after the restart rule above, so that rule can't
    // clear its flag.
    if (const auto* o = std::get_if<model::Bullet::AutoNumber>(&override_bullet->value)) {
      model::Bullet::AutoNumber copy = *o;
      copy.restart = o->restart || o->startAt != 1;
      result.bullet = model::Bullet{std::move(copy)};
    }
  }
  return result;
}

}  // namespace qp::style
