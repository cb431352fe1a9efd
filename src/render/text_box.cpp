/*
 * Lays out the text of a box and appends it to the scene as a text box primitive. layout_text_box
 * gathers the paragraphs, resolves them against the body chain, derives an upright content box and
 * a rotation, has the lines laid out, and then moves them for anchoring. Properties are looked up
 * through the chain of own, layout and master body, where the first body that sets one wins. The
 * table code calls some of the helpers directly, so its measuring pass and the final layout read
 * text the same way.
 */
#include "render/text_box.h"

#include <cmath>

#include "json/json.h"
#include "model/json/bullet_json.h"
#include "render/shadow.h"
#include "text/paragraph_layout.h"
#include "text/text_body_layout.h"

namespace qp::render {

namespace {

using BodyChain = std::array<const model::TextBody*, 3>;

// Null bodies are skipped. An optional holding false still counts as set, so an own wrap of false
// is not overridden by the layout. When no body sets the field the result is empty, and callers
// supply the default.
template <typename F>
auto first_set(const BodyChain& chain, F field) -> std::remove_cvref_t<decltype(field(*chain[0]))> {
  for (const model::TextBody* b : chain) {
    if (b && field(*b)) return field(*b);
  }
  return {};
}

float finite_clamped(float v) { return std::isfinite(v) ? std::clamp(v, -1e12f, 1e12f) : 0.0f; }

// The line's top, its baseline and the offsets of its glyphs have to move together, or the glyphs
// would part from their line.
void move_line(text::LaidOutLine& line, float dy) {
  line.y += dy;
  line.baseline += dy;
  for (text::GlyphRun& run : line.runs) {
    for (text::PositionedGlyph& g : run.glyphs) g.y_offset += dy;
  }
}

// The first run-level effects record of a body: its paragraphs' runs and default runs, then its
// list-style levels, then its default list style.
const model::ShapeEffects* first_effects(const model::TextBody& body) {
  for (const model::TextParagraph& p : body.paragraphs) {
    for (const model::TextRun& r : p.runs) {
      if (r.properties.effects) return &*r.properties.effects;
    }
    // Paragraphs are finished one at a time, so the default run of the first paragraph comes
    // before the runs of the second.
    if (p.properties.defaultRun && p.properties.defaultRun->effects) return &*p.properties.defaultRun->effects;
  }
  for (const model::ParagraphProperties& level : body.listStyle) {
    if (level.defaultRun && level.defaultRun->effects) return &*level.defaultRun->effects;
  }
  if (body.defaultListStyle && body.defaultListStyle->defaultRun && body.defaultListStyle->defaultRun->effects) {
    return &*body.defaultListStyle->defaultRun->effects;
  }
  return nullptr;
}

}  // namespace

// Expects the chain in the order own, layout, master; entries may be null. The result holds
// pointers into the chain's bodies, the scene and the style, so these must stay alive while it is
// in use.
text::TextBodySources scene_text_sources(const SceneBuilder& scene, const BodyChain& chain,
                                         const model::Placeholder* placeholder, const model::ShapeStyle* style) {
  text::TextBodySources sources;
  if (scene.package) {
    sources.default_levels = scene.package->presentation.defaultTextStyle;
    if (scene.package->presentation.defaultTextParagraph) {
      sources.default_paragraph = &*scene.package->presentation.defaultTextParagraph;
    }
  }
  sources.own_body = chain[0];
  sources.layout_body = chain[1];
  sources.master_body = chain[2];
  sources.master_styles = scene.master ? &scene.master->textStyles : nullptr;
  sources.placeholder = placeholder;
  sources.text_color = style && style->fontColor ? &*style->fontColor : nullptr;
  return sources;
}

SceneError scene_error_from_layout(const text::LayoutError& e) {
  switch (e.kind) {
    case text::LayoutError::Kind::NoFont:
      return SceneError{SceneError::Kind::NoFont, {}};
    case text::LayoutError::Kind::Font:
      return SceneError{SceneError::Kind::Font, e.text};
    // A limit leaves the switch for the return below, which also gives the function a result on
    // every path.
    case text::LayoutError::Kind::Limit:
      break;
  }
  return SceneError::resource_limit(e.text);
}

// Sorts the text direction into the numbers layout_text_box branches on: 0 is horizontal, 1 turns
// the box by 90 degrees, 2 by -90, 3 by 90 with the order of lines reversed, and 4 stays upright
// but is laid out with a separate flag. Unknown values count as horizontal.
uint8_t text_vertical_kind(const std::optional<std::string>& vertical) {
  if (!vertical) return 0;
  const std::string& v = *vertical;
  if (v == "vert" || v == "eaVert") return 1;
  if (v == "vert270") return 2;
  if (v == "mongolianVert") return 3;
  if (v == "wordArtVert" || v == "wordArtVertRtl") return 4;
  return 0;
}

std::vector<text::SceneParagraph> story_scene_paragraphs(const deck::StorySnapshot& story) {
  std::vector<text::SceneParagraph> out;
  out.reserve(story.paragraphs.size());
  for (const deck::ParagraphSnapshot& p : story.paragraphs) {
    text::SceneParagraph sp;
    sp.alignment = p.alignment.optional();
    // The level is capped before the cast, so a huge unsigned value cannot turn negative.
    sp.level = static_cast<int32_t>(std::min<uint32_t>(p.level, INT32_MAX));
    if (p.bulletJson) {
      // The story keeps the bullet as its stored JSON; one that does not read back is dropped.
      if (auto b = json::from_stored_json<model::Bullet>(*p.bulletJson)) sp.bullet = std::move(*b);
    }
    for (const deck::RunSnapshot& r : p.runs) {
      text::SceneRun run;
      run.text = r.text;
      run.style.font_size_pt = r.style.fontSizePt;
      run.style.spacing_pt = r.style.spacingPt;
      run.style.baseline_pct = r.style.baselinePct;
      run.style.color = r.style.color;
      run.style.font_family = r.style.fontFamily;
      run.style.underline = r.style.underline;
      run.style.bold = r.style.bold;
      run.style.italic = r.style.italic;
      run.style.caps = r.style.caps;
      sp.runs.push_back(std::move(run));
    }
    out.push_back(std::move(sp));
  }
  return out;
}

SceneResult<TextBoxLayout> layout_text_box(SceneBuilder& scene, TextBoxRequest request) {
  static const text::FontStore kNoFonts{0};
  const text::FontStore& store = scene.engine.fonts ? *scene.engine.fonts : kNoFonts;
  // Set before the layout call below, which is handed this log, so that the log's context names
  // this box.
  scene.fontLog.context = request.node.key;

  std::vector<text::SceneParagraph> paragraphs;
  // Ready paragraphs win over a body, and a body over a story. With none of them the box is still
  // laid out, with no paragraphs.
  if (request.paragraphs) {
    paragraphs = std::move(*request.paragraphs);
  } else if (request.body) {
    paragraphs = text::layout_resolve_runs(request.body->paragraphs, static_cast<int64_t>(scene.slideNumber),
                                           &scene.theme);
  } else if (request.story) {
    paragraphs = story_scene_paragraphs(*request.story);
  }

  const BodyChain& chain = request.bodyChain;
  const text::TextBodySources sources = scene_text_sources(scene, chain, request.placeholder, request.style);

  auto body = text::layout_text_body(store, &scene.theme, std::move(paragraphs), sources, scene.fontLog,
                                     request.textDefaults);
  if (!body) return err(scene_error_from_layout(body.error()));

  const SceneNodeBox& node = request.node;
  const uint8_t kind = text_vertical_kind(first_set(chain, [](const model::TextBody& b) { return b.vertical; }));
  const bool turned = kind >= 1 && kind <= 3;

  float rotation = node.rotationDeg;
  // A vertical flip turns text by 180 degrees instead of mirroring it. With a node rotation of 30
  // and kind 1 the sum is 180 + 30 + 90 = 300; kind 2 on an unrotated node gives -90, brought back
  // to 270.
  if (kind != 0 || node.flipV) {
    const float added = kind == 1 || kind == 3 ? 90.0f : kind == 2 ? -90.0f : 0.0f;
    rotation = std::fmod((node.flipV ? 180.0f : 0.0f) + node.rotationDeg + added, 360.0f);
    if (rotation < 0) rotation += 360.0f;
  }

  float bx = node.x, by = node.y, bw = node.w, bh = node.h;
  // Quarter-turned text is laid out in a box with width and height swapped about the same centre.
  // A 200 by 100 box at 0,0 becomes 100 by 200 at 50,-50; the rotation then makes it cover the
  // original area.
  if (turned) {
    bx = node.x + (node.w - node.h) / 2;
    by = node.y + (node.h - node.w) / 2;
    bw = node.h;
    bh = node.w;
  }

  int64_t left = first_set(chain, [](const model::TextBody& b) { return b.insetLeft; }).value_or(91440);
  int64_t top = first_set(chain, [](const model::TextBody& b) { return b.insetTop; }).value_or(45720);
  int64_t right = first_set(chain, [](const model::TextBody& b) { return b.insetRight; }).value_or(91440);
  int64_t bottom = first_set(chain, [](const model::TextBody& b) { return b.insetBottom; }).value_or(45720);
  // The insets belong to the sides of the unturned shape, so they move round with the box: after a
  // turn of 90 degrees the box's left side lies at the shape's top. make_tuple copies all four
  // values first, so no assignment reads one already overwritten.
  if (kind == 1 || kind == 3) {
    std::tie(left, top, right, bottom) = std::make_tuple(top, right, bottom, left);
  } else if (kind == 2) {
    std::tie(left, top, right, bottom) = std::make_tuple(bottom, left, top, right);
  }
  auto sum = [](int64_t a, int64_t b) {
    int64_t s;
    return __builtin_add_overflow(a, b, &s) ? (a > 0 ? INT64_MAX : INT64_MIN) : s;
  };
  const float left_px = finite_clamped(static_cast<float>(left) / 9525.0f);
  const float top_px = finite_clamped(static_cast<float>(top) / 9525.0f);
  const float horizontal = finite_clamped(static_cast<float>(sum(left, right)) / 9525.0f);
  const float vertical = finite_clamped(static_cast<float>(sum(top, bottom)) / 9525.0f);

  // The request's inset is taken off both sides, hence the doubling. A 200 px box with default
  // side insets of 9.6 px and no request inset leaves 180.8 px.
  text::LayoutBox content;
  content.x = bx + left_px + request.inset.dx;
  content.y = by + top_px + request.inset.dy;
  content.width = bw - horizontal - 2 * request.inset.dx;
  content.height = bh - vertical - 2 * request.inset.dy;
  // Insets larger than the box would leave a negative size, so the content box keeps at least 1 px
  // each way.
  if (content.width < 1) content.width = 1;
  if (content.height < 1) content.height = 1;

  float scale = 1.0f;
  const auto autofit = first_set(chain, [](const model::TextBody& b) { return b.autofit; });
  // Only normal autofit scales the text, and the clamp means it can shrink to a tenth but never
  // grow.
  if (autofit && autofit->type == model::TextAutofit::Type::Normal) {
    scale = static_cast<float>(std::clamp(autofit->fontScale.value_or(1.0), 0.1, 1.0));
  }
  const bool wrap = first_set(chain, [](const model::TextBody& b) { return b.wrap; }).value_or(true);

  auto laid = text::layout_paragraph_cached(store, *body, content, kind == 4, wrap, scale);
  if (!laid) return err(scene_error_from_layout(laid.error()));

  // The total runs across the boxes laid out in this scene, so a short text can be the one that
  // passes the limit. The check comes before the primitive is pushed, so a refused box adds none.
  scene.textLineTotal += laid->lines.size();
  if (scene.textLineTotal > kMaxSlideTextLines) {
    return err(SceneError::resource_limit("more than " + std::to_string(kMaxSlideTextLines) + " text lines"));
  }

  const auto vo = first_set(chain, [](const model::TextBody& b) { return b.verticalOverflow; });
  const auto ho = first_set(chain, [](const model::TextBody& b) { return b.horizontalOverflow; });
  const auto anchor_text = first_set(chain, [](const model::TextBody& b) { return b.anchor; });
  const TextAnchor anchor = anchor_text == "b"     ? TextAnchor::Bottom
                            : anchor_text == "ctr" ? TextAnchor::Center
                                                   : TextAnchor::Top;
  float free = content.height - laid->height;
  const bool clipped = ho == model::TextOverflow::Clip || vo == model::TextOverflow::Clip ||
                       vo == model::TextOverflow::Ellipsis;
  // When text is too tall, free is negative: 80 px of lines in 50 px of content give -30, which
  // lifts bottom-anchored text by 30 and centred text by 15. Clipping or ellipsis sets it to 0, so
  // the first line stays at the top.
  if (clipped && !(free >= 0)) free = 0;
  const float shift = anchor == TextAnchor::Bottom ? free : anchor == TextAnchor::Center ? free * 0.5f : 0.0f;
  for (text::LaidOutLine& line : laid->lines) move_line(line, shift);

  if (kind == 3 && !laid->lines.empty()) {
    float top_y = laid->lines[0].y, bottom_y = laid->lines[0].y + laid->lines[0].height;
    for (const text::LaidOutLine& l : laid->lines) {
      top_y = std::min(top_y, l.y);
      bottom_y = std::max(bottom_y, l.y + l.height);
    }
    // Mirrors the lines within the band they occupy, after anchoring, so the block itself stays
    // put. Lines at 0 and 20 with heights 20 and 30 fill 0 to 50; the first moves to 30 and the
    // second to 0.
    for (text::LaidOutLine& l : laid->lines) move_line(l, top_y + bottom_y - l.height - 2 * l.y);
  }

  TextBoxPrimitive prim;
  // The flips are false because flipV is already part of the rotation and flipH is not applied to
  // text.
  prim.box = PrimitiveBox{node.objectId, node.key, bx, by, bw, bh, DisplayTransform{rotation, false, false}};
  for (const text::LayoutParagraph& p : body->paragraphs) {
    DisplayParagraph dp;
    dp.level = p.level;
    dp.align = static_cast<ParagraphAlign>(std::min<uint8_t>(p.alignment, 3));
    for (const text::LayoutRun& r : p.runs) {
      ParagraphRun pr;
      pr.text = r.text;
      pr.fontFamily = r.style.font_family;
      pr.color = r.style.color;
      // Scaled sizes are rounded to whole points, at least 1: 18 pt at 0.625 is 11.25 and becomes
      // 11. Unscaled sizes keep their fraction.
      pr.fontSizePt = scale >= 1.0f ? r.style.size_pt : std::max(std::round(r.style.size_pt * scale), 1.0f);
      pr.bold = r.style.bold;
      pr.italic = r.style.italic;
      pr.underline = r.style.underline;
      dp.runs.push_back(std::move(pr));
    }
    prim.paragraphs.push_back(std::move(dp));
  }
  for (const text::LaidOutLine& l : laid->lines) prim.lines.push_back(display_text_line(l));
  // Copied rather than moved, since the returned layout takes the id from the request further
  // down.
  prim.storyId = request.storyId;
  // Overflow is reported only when both directions allow it, and an unset direction counts as
  // allowing it.
  prim.overflow = laid->height > content.height && (!vo || vo == model::TextOverflow::Overflow) &&
                  (!ho || ho == model::TextOverflow::Overflow);
  prim.anchor = anchor;
  for (const model::TextBody* b : chain) {
    const model::ShapeEffects* fx = b ? first_effects(*b) : nullptr;
    // Effects without an outer shadow do not end the search; the next body in the chain is tried.
    if (!fx || !fx->outerShadow) continue;
    // The shadow is placed with the swapped box and the final rotation, matching the primitive's
    // own box.
    prim.textShadow = scene_shadow_offset(&*fx->outerShadow, scene.theme,
                                          ShadowPlacement{bx, by, bw, bh, false, false, node.sx, node.sy, rotation});
    break;
  }

  TextBoxLayout out;
  out.storyId = std::move(request.storyId);
  // The lines can be moved out only now, after the display lines have been built from them.
  out.lines = std::move(laid->lines);
  out.rotationDeg = rotation;
  out.x = bx;
  out.y = by;
  out.w = bw;
  out.h = bh;
  out.overflow = prim.overflow;
  scene.primitives.push_back(DisplayPrimitive{std::move(prim)});
  return out;
}

SceneStatus scene_push_text_box(SceneBuilder& scene, const TextBoxRequest& request) {
  // The request is copied into the by-value parameter, so the caller's object stays usable.
  auto r = layout_text_box(scene, request);
  if (!r) return err(r.error());
  return Unit{};
}

// Copies a laid-out line into display-list types, values unchanged. Any anchoring shift has to be
// applied beforehand, since the glyph offsets are taken as they stand.
DisplayTextLine display_text_line(const text::LaidOutLine& l) {
  DisplayTextLine out;
  out.x = l.x;
  out.y = l.y;
  out.width = l.width;
  out.height = l.height;
  out.baseline = l.baseline;
  out.start = l.start;
  out.end = l.end;
  for (const text::CaretStop& c : l.caret_stops) out.caretStops.push_back({c.position, c.x});
  for (const text::GlyphRun& r : l.runs) {
    GlyphRun g;
    g.text = r.text;
    g.fontFamily = r.font_family;
    g.color = r.color;
    g.start = r.start;
    g.end = r.end;
    g.x = r.x;
    g.width = r.width;
    g.fontId = r.font_id;
    g.fontSizePx = r.font_size_px;
    g.letterSpacingPx = r.letter_spacing_px;
    g.baselineOffsetPx = r.baseline_offset_px;
    g.bold = r.bold;
    g.italic = r.italic;
    g.underline = r.underline;
    for (const text::PositionedGlyph& pg : r.glyphs) {
      g.glyphs.push_back({pg.glyph, pg.cluster, pg.x, pg.x_advance, pg.x_offset, pg.y_offset});
    }
    out.runs.push_back(std::move(g));
  }
  return out;
}

}  // namespace qp::render
