// "Presentation": laying a slide out as a display list, and painting it into a PNG.
// The slide argument is resolved with the interpreter lock held; the layout, the JSON writing
// and the painting run with it released. Rendering never changes the deck.
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/base64.h"
#include "deck/deck_snapshot.h"
#include "deck/lookups.h"
#include "deck/map_access.h"
#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"
#include "raster/color.h"
#include "raster/painter.h"
#include "raster/png_encode.h"
#include "render/scene.h"

namespace qp::python {

namespace {

SlideRenderError scene_error_to_render(render::SceneError e) {
  switch (e.kind) {
    case render::SceneError::Kind::NoFont: return SlideRenderError{SlideRenderError::Kind::NoFont, 0, {}};
    case render::SceneError::Kind::Font:
      return SlideRenderError{SlideRenderError::Kind::Font, 0, std::move(e.detail)};
    case render::SceneError::Kind::ResourceLimit: break;
  }
  return SlideRenderError{SlideRenderError::Kind::ResourceLimit, 0, std::move(e.detail)};
}

constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 16777216;

// What `render_png` paints under the slide.
struct RenderBackground {
  enum class Kind : uint8_t { Slide, Transparent, Color } kind = Kind::Slide;
  std::string color;  // Color: the text as passed, checked when painting
};

BindingError render_failure(std::string text) { return BindingError{BindingMessage{std::move(text)}}; }

// One side of the pixmap: the slide side in pixels times the scale, rounded up, at least 1.
BindingResult<uint32_t> pixel_side(float slide_px, float scale, const char* what) {
  const float v = slide_px * scale;
  if (!std::isfinite(v) || !(v > 0)) return err(render_failure(std::string(what) + " must be finite and positive"));
  const float up = std::ceil(v);
  const uint32_t side = up >= 4294967296.0f ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(up);
  return std::max<uint32_t>(side, 1);
}

struct PngResult {
  uint32_t width = 0, height = 0;
  uint64_t skipped = 0;
  std::vector<uint8_t> bytes;
};

}  // namespace

// The slide at `position` of deck `d` laid out against the deck object's registered faces: a
// render snapshot of the deck, then the scene.
static BindingResult<render::DisplayList> layout_deck_slide(PresentationState& state, const deck::DeckState& d,
                                                            uint64_t position) {
  auto snapshot = deck::deck_snapshot_for_render(*d.doc, *d.source_package, position);
  if (!snapshot) {
    if (snapshot.error().kind == deck::EditError::Kind::IndexOutOfRange) {
      return err(BindingError{SlideRenderError{SlideRenderError::Kind::SlideIndexOutsideDeck, position, {}}});
    }
    return err(BindingError{std::move(snapshot.error())});
  }
  const text::FontStore& fonts = state.fonts.store;
  auto list = render::render_slide_display_list(render::SceneEngine{&fonts, &fonts.layout_cache()},
                                                *d.source_package, *snapshot);
  if (!list) return err(BindingError{scene_error_to_render(std::move(list.error()))});
  return std::move(*list);
}

// The live deck's slide; runs without the interpreter lock.
static BindingResult<render::DisplayList> layout_slide(PresentationState& state, uint64_t position) {
  return layout_deck_slide(state, engine(state), position);
}

BindingResult<DisplayListValue> slide_display_list_value(PresentationState& state, const deck::DeckState& d,
                                                         uint64_t position) {
  auto list = layout_deck_slide(state, d, position);
  if (!list) return err(std::move(list.error()));
  DisplayListValue value;
  value.json.reserve(128);
  list->serialize_view(value.json);
  value.width = list->width;
  value.height = list->height;
  value.contract_version = list->contractVersion;
  value.primitives = list->primitives.size();
  return value;
}

PyObject* presentation_render_slide(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("slide")};
  static constexpr Signature sig{"Presentation.render_slide", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      auto position = slide_position_from_arg(state, a->get(0));
      if (!position) return Err<CallError>{std::move(position.error())};
      auto laid = without_gil([&]() { return slide_display_list_value(state, engine(state), *position); });
      if (!laid) return Err<CallError>{BindingError{std::move(laid.error())}};
      return make_value_object(ClassId::DisplayList, std::move(*laid));
    });
  });
}

using PendingMedia = std::map<std::string, std::vector<uint8_t>, std::less<>>;

// Decodes the stored bytes of every picture of `primitives` (groups included) whose asset id
// names a shape's pending media.
static BindingResult<Unit> collect_pending_media(const deck::DeckState& d,
                                                 const std::vector<render::DisplayPrimitive>& primitives,
                                                 PendingMedia& out) {
  static constexpr std::string_view kPrefix = "pending-media:";
  for (const auto& primitive : primitives) {
    if (const auto* group = std::get_if<render::ChartPrimitive>(&primitive.value)) {
      if (auto done = collect_pending_media(d, group->primitives, out); !done) return done;
      continue;
    }
    if (const auto* group = std::get_if<render::TablePrimitive>(&primitive.value)) {
      if (auto done = collect_pending_media(d, group->primitives, out); !done) return done;
      continue;
    }
    const auto* image = primitive.image();
    if (!image || !image->assetId || image->assetId->size() < kPrefix.size() ||
        !image->assetId->starts_with(kPrefix) || out.count(*image->assetId) != 0) {
      continue;
    }
    auto map = deck::deck_shape_map(*d.doc, std::string_view(*image->assetId).substr(kPrefix.size()));
    if (!map) return err(BindingError{std::move(map.error())});
    auto text = deck::deck_map_get_string(*map, "pendingMediaBase64");
    if (!text) return err(BindingError{deck::EditError::invalid_deck_state("pending media was not found")});
    auto bytes = base64_decode(*text);
    if (!bytes) {
      return err(BindingError{
          deck::EditError::invalid_deck_state("invalid pending image data: " + bytes.error().message())});
    }
    out.emplace(*image->assetId, std::move(*bytes));
  }
  return Unit{};
}

// Lays the slide out and paints it; runs without the interpreter lock.
static BindingResult<PngResult> rasterize_slide(PresentationState& state, uint64_t position, float scale,
                                         const RenderBackground& background) {
  auto list = layout_slide(state, position);
  if (!list) return err(std::move(list.error()));
  PendingMedia pending;
  if (auto resolved = collect_pending_media(engine(state), list->primitives, pending); !resolved) {
    return err(std::move(resolved.error()));
  }
  DeckFonts& fonts = state.fonts;
  std::optional<text::FontId> default_face;
  if (const auto& match = fonts.store.default_match()) default_face = match->font;
  // The glyph-outline cache serves one painter at a time, for the whole slide.
  std::lock_guard<std::mutex> glyph_guard(fonts.glyph_lock);
  std::lock_guard<std::mutex> picture_guard(state.pictures.lock);

  if (!std::isfinite(scale) || !(scale > 0)) return err(render_failure("render scale must be finite and positive"));
  auto width = pixel_side(list->width, scale, "slide width");
  if (!width) return err(std::move(width.error()));
  auto height = pixel_side(list->height, scale, "slide height");
  if (!height) return err(std::move(height.error()));
  const auto size_refusal = [&](uint64_t limit) {
    return render_failure("slide is " + std::to_string(*width) + "x" + std::to_string(*height) + "px, past the " +
                          std::to_string(limit) + "px limit");
  };
  if (*width > kMaxSide || *height > kMaxSide) return err(size_refusal(kMaxSide));
  if (static_cast<uint64_t>(*width) * *height > kMaxPixels) return err(size_refusal(kMaxPixels));

  // Opaque white is every byte 255, so the "slide" fill is the allocation itself.
  raster::Pixmap pixmap =
      background.kind == RenderBackground::Kind::Slide
          ? raster::Pixmap{*width, *height, std::vector<uint8_t>(static_cast<size_t>(*width) * *height * 4, 255)}
          : raster::Pixmap::transparent(*width, *height);
  switch (background.kind) {
    case RenderBackground::Kind::Slide: break;
    case RenderBackground::Kind::Transparent: break;
    case RenderBackground::Kind::Color: {
      auto c = raster::parse_color(background.color);
      if (!c) return err(render_failure(std::move(c.error())));
      raster::fill_pixmap(pixmap, c->r, c->g, c->b, c->a);
      break;
    }
  }
  const raster::Affine transform{scale, 0, 0, scale, 0, 0};
  if (list->background) {
    auto painted = raster::paint_background(pixmap, *list->background, list->width, list->height, transform);
    if (!painted) return err(render_failure(std::move(painted.error())));
  }
  raster::PainterState painter;
  painter.fonts = &fonts.store;
  painter.glyphs = &fonts.glyphs;
  painter.default_face = default_face;
  painter.scale = scale;
  painter.pending_media = &pending;
  painter.media = &engine(state).source_package->media;
  painter.pictures.cache = &state.pictures.cache;
  for (const auto& primitive : list->primitives) {
    auto painted = raster::paint_primitive(pixmap, painter, primitive, transform);
    if (!painted && painter.font_failed) {
      // A registered face whose glyphs cannot be drawn is a font failure, as at layout.
      return err(BindingError{SlideRenderError{SlideRenderError::Kind::Font, 0, std::move(painted.error())}});
    }
    if (!painted) return err(render_failure(std::move(painted.error())));
  }
  auto bytes = raster::encode_png(pixmap);
  if (!bytes) return err(render_failure(std::move(bytes.error())));
  return PngResult{*width, *height, painter.skipped_pictures, std::move(*bytes)};
}

PyObject* presentation_render_png(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("slide"), kw_opt("scale"), kw_opt("background")};
  static constexpr Signature sig{"Presentation.render_png", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      double scale = 1.0;
      if (PyObject* value = a->get(1)) {
        auto s = arg_f64(value, "scale");
        if (!s) return Err<CallError>{std::move(s.error())};
        scale = *s;
      }
      std::string background_text = "slide";
      if (PyObject* value = a->get(2)) {
        auto b = arg_str(value, "background");
        if (!b) return Err<CallError>{std::move(b.error())};
        background_text = std::move(*b);
      }
      auto position = slide_position_from_arg(state, a->get(0));
      if (!position) return Err<CallError>{std::move(position.error())};
      RenderBackground background;
      if (background_text == "slide") {
        background.kind = RenderBackground::Kind::Slide;
      } else if (background_text == "transparent") {
        background.kind = RenderBackground::Kind::Transparent;
      } else if (!background_text.empty() && background_text[0] == '#') {
        background.kind = RenderBackground::Kind::Color;
        background.color = background_text;
      } else {
        return fail(ExcKind::ValueError,
                    "background must be \"slide\", \"transparent\", or a #rrggbb color, not " +
                        repr_quoted(background_text));
      }
      const float scale32 = static_cast<float>(scale);
      auto png = without_gil([&] { return rasterize_slide(state, *position, scale32, background); });
      if (!png) return Err<CallError>{BindingError{std::move(png.error())}};
      return make_value_object(ClassId::Png, PngValue{png->width, png->height, png->skipped, std::move(png->bytes)});
    });
  });
}

}  // namespace qp::python
