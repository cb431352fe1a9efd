// "Presentation": laying a slide out as a display list, and painting it into a PNG.
// The slide argument is resolved with the interpreter lock held; the layout, the JSON writing
// and the painting run with it released. Rendering never changes the deck.
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "python/args.h"
#include "python/objects.h"
#include "python/presentation_methods.h"
#include "raster/slide_png.h"
#include "render/scene.h"

namespace qp::python {

namespace {

// Translates layout errors into render errors. The 0 fills the position field, which these kinds
// do not use; only the index error in `slide_read_error` sets it.
SlideRenderError scene_error_to_render(render::SceneError e) {
  switch (e.kind) {
    case render::SceneError::Kind::NoFont: return SlideRenderError{SlideRenderError::Kind::NoFont, 0, {}};
    case render::SceneError::Kind::Font:
      return SlideRenderError{SlideRenderError::Kind::Font, 0, std::move(e.detail)};
    // Leaves the switch for the return below, which keeps a return on every path.
    case render::SceneError::Kind::ResourceLimit: break;
  }
  return SlideRenderError{SlideRenderError::Kind::ResourceLimit, 0, std::move(e.detail)};
}

BindingError render_failure(std::string text) { return BindingError{BindingMessage{std::move(text)}}; }

// A deck's refusal to read the slide at `position`: past the last slide, or the deck's error.
BindingError slide_read_error(deck::EditError e, uint64_t position) {
  // Only this kind is reworded, so that the error can name the position asked for. Other deck
  // errors pass through unchanged.
  if (e.kind == deck::EditError::Kind::IndexOutOfRange) {
    return BindingError{SlideRenderError{SlideRenderError::Kind::SlideIndexOutsideDeck, position, {}}};
  }
  return BindingError{std::move(e)};
}

}  // namespace

// The slide at `position` of deck `d` laid out against the deck object's registered faces.
static BindingResult<render::DisplayList> layout_deck_slide(PresentationState& state, deck::DeckState& d,
                                                            uint64_t position) {
  // The layout reads faces and its layout cache from the deck object's own store, even when `d` is
  // another deck, such as one staged for a proposal.
  const text::FontStore& fonts = state.fonts.store;
  auto list = render::render_deck_slide(render::SceneEngine{&fonts, &fonts.layout_cache()}, d, position);
  if (list) return std::move(*list);
  // The error holds either a deck error or a scene error. `std::get` on the next line throws if it
  // holds anything else, so a further alternative would need its own branch before it.
  if (auto* e = std::get_if<deck::EditError>(&list.error())) return err(slide_read_error(std::move(*e), position));
  return err(BindingError{scene_error_to_render(std::get<render::SceneError>(std::move(list.error())))});
}

// Makes no Python object and reports through `BindingResult`, which is what lets
// `presentation_render_slide` call it without the interpreter lock. `presentation_render_proposal`
// passes a staged deck as `d`.
BindingResult<DisplayListValue> slide_display_list_value(PresentationState& state, deck::DeckState& d,
                                                         uint64_t position) {
  auto list = layout_deck_slide(state, d, position);
  if (!list) return err(std::move(list.error()));
  DisplayListValue value;
  // Only a starting capacity; the string grows as the JSON is written.
  value.json.reserve(128);
  list->serialize_view(value.json);
  value.width = list->width;
  value.height = list->height;
  value.contract_version = list->contractVersion;
  // Only the number of primitives is kept beside the JSON; the list itself ends with this
  // function.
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
      // Resolved before the lock is released, because it inspects Python objects and may set or
      // clear a Python exception.
      auto position = slide_position_from_arg(state, a->get(0));
      if (!position) return Err<CallError>{std::move(position.error())};
      // The closure refers to locals of this frame, which is fine because it finishes before
      // `without_gil` returns. The Python object is made afterwards, with the lock held again.
      auto laid = without_gil([&]() { return slide_display_list_value(state, engine(state), *position); });
      if (!laid) return Err<CallError>{BindingError{std::move(laid.error())}};
      return make_value_object(ClassId::DisplayList, std::move(*laid));
    });
  });
}

// Paints the slide at `position` into a PNG with the deck's faces and picture cache; runs
// without the interpreter lock.
static BindingResult<raster::SlidePng> rasterize_slide(PresentationState& state, uint64_t position, float scale,
                                                       const raster::PngBackground& background) {
  DeckFonts& fonts = state.fonts;
  // The glyph-outline cache and the picture cache serve one painter at a time, for the whole slide.
  std::lock_guard<std::mutex> glyph_guard(fonts.glyph_lock);
  // Taken after the glyph lock. Code that needs both must use the same order, or two painters
  // could each wait for the lock the other holds. Both are released on every return, errors
  // included.
  std::lock_guard<std::mutex> picture_guard(state.pictures.lock);
  auto png = raster::raster_slide_png(engine(state), position, scale, background,
                                      raster::SlidePngFaces{&fonts.store, &fonts.glyphs, &state.pictures.cache});
  if (png) return std::move(*png);
  raster::SlidePngError& e = png.error();
  switch (e.kind) {
    // `deck` is dereferenced under this kind only, as `layout` is under the next; the kind says
    // which field is filled.
    case raster::SlidePngError::Kind::Deck: return err(slide_read_error(std::move(*e.deck), position));
    case raster::SlidePngError::Kind::Layout: return err(BindingError{scene_error_to_render(std::move(*e.layout))});
    case raster::SlidePngError::Kind::Font:
      return err(BindingError{SlideRenderError{SlideRenderError::Kind::Font, 0, std::move(e.text)}});
    // A painting failure has no kind of its own in `SlideRenderError`, so its text goes out as a
    // plain message below.
    case raster::SlidePngError::Kind::Paint: break;
  }
  return err(render_failure(std::move(e.text)));
}

PyObject* presentation_render_png(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  static constexpr Param params[] = {pos("slide"), kw_opt("scale"), kw_opt("background")};
  static constexpr Signature sig{"Presentation.render_png", params};
  return object_entry([&] {
    return with_shared_deck<PyObject*>(self, [&](PresentationState& state) -> Outcome<PyObject*> {
      auto a = CallArgs::bind(sig, args, kwargs);
      if (!a) return Err<CallError>{std::move(a.error())};
      double scale = 1.0;
      // Null means the argument was omitted, and the default of 1.0 stands.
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
      // Comes after the type checks of `scale` and `background` but before the background's value
      // is judged. With an unknown slide, a non-numeric scale is reported first, while an unknown
      // background word gives way to the slide error.
      auto position = slide_position_from_arg(state, a->get(0));
      if (!position) return Err<CallError>{std::move(position.error())};
      raster::PngBackground background;
      if (background_text == "slide") {
        background.kind = raster::PngBackground::Kind::Slide;
      } else if (background_text == "transparent") {
        background.kind = raster::PngBackground::Kind::Transparent;
      } else if (!background_text.empty() && background_text[0] == '#') {
        // Only the leading `#` is tested here; the text is handed to the painter as given.
        background.kind = raster::PngBackground::Kind::Color;
        background.color = background_text;
      } else {
        // The names are matched exactly, so "Slide" and an empty string both end here.
        return fail(ExcKind::ValueError,
                    "background must be \"slide\", \"transparent\", or a #rrggbb color, not " +
                        repr_quoted(background_text));
      }
      const float scale32 = static_cast<float>(scale);
      // By now every argument is a plain C++ value, so the painter needs no Python object while
      // the lock is released.
      auto png = without_gil([&] { return rasterize_slide(state, *position, scale32, background); });
      if (!png) return Err<CallError>{BindingError{std::move(png.error())}};
      // The count of skipped pictures travels with the image, so a caller can tell that a PNG was
      // made without some of them.
      return make_value_object(ClassId::Png, PngValue{png->width, png->height, png->skipped_pictures, std::move(png->bytes)});
    });
  });
}

}  // namespace qp::python
