/*
 * Writes a display list as JSON in one pass, straight from the records to a ViewWriter without
 * building a tree. DisplayList::serialize_view opens the root object and hands the primitives to
 * an array writer, which calls one serialize_view overload per element; these recurse for nested
 * records and for the children of charts and tables. The Obj helper supplies braces and commas, so
 * its scope decides where an object ends. Members go out in the order of the calls, and many
 * default values are left out, so a reader has to supply them.
 */
#include "render/display_list_json.h"

#include <string_view>

namespace qp::render {
namespace {

// An open JSON object: writes the separating comma before every member but the first.
class Obj {
 public:
  // The constructor writes the opening brace and the destructor the closing one, so an object ends
  // where its variable leaves scope. A nested Obj must be gone before its parent writes another
  // member.
  explicit Obj(ViewWriter& w) : w_(w) { w_.raw('{'); }
  ~Obj() { w_.raw('}'); }
  // A copy would write a second closing brace from its own destructor.
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;

  // Writes the comma, if due, and the name, then returns the writer. The caller must write exactly
  // one value to it before the next member, or the JSON breaks.
  ViewWriter& key(std::string_view name) {
    if (!first_) w_.raw(',');
    first_ = false;
    w_.key(name);
    return w_;
  }
  // A member name that comes from the document, escaped like a text value.
  ViewWriter& escaped_key(std::string_view name) {
    if (!first_) w_.raw(',');
    first_ = false;
    w_.string(name);
    w_.raw(':');
    return w_;
  }
  void str(std::string_view name, std::string_view v) { key(name).string(v); }
  void f32(std::string_view name, float v) { key(name).f32(v); }
  void u32(std::string_view name, uint32_t v) { key(name).u64(v); }
  void boolean(std::string_view name, bool v) { key(name).boolean(v); }
  // Leaves a false flag out altogether, so a missing member reads as false.
  void true_only(std::string_view name, bool v) {
    if (v) boolean(name, true);
  }
  // Left out when zero; NaN is not zero and is written as null.
  void f32_nonzero(std::string_view name, float v) {
    if (v != 0.0f) f32(name, v);
  }
  void opt_str(std::string_view name, const std::optional<std::string>& v) {
    if (v) str(name, *v);
  }
  // Writes nothing for an empty optional, not even the name. The overload of serialize_view is
  // picked by T, so each record type used here needs one.
  template <class T>
  void opt_obj(std::string_view name, const std::optional<T>& v) {
    if (v) {
      key(name);
      serialize_view(w_, *v);
    }
  }
  // An empty vector still gives a member with []. Callers that want it left out test for that
  // themselves.
  template <class T>
  void array(std::string_view name, const std::vector<T>& items) {
    key(name).raw('[');
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) w_.raw(',');
      serialize_view(w_, items[i]);
    }
    w_.raw(']');
  }
  void path(std::string_view name, const DisplayPath& p) {
    key(name);
    write_geometry_path(w_, p);
  }

 private:
  ViewWriter& w_;
  // Belongs to this object alone, so a nested object starts without a comma and does not disturb
  // its parent's separators.
  bool first_ = true;
};

// The members that open most primitives. The name is not among them because the callers write it
// between this and the rectangle.
void write_box_head(Obj& o, std::string_view kind, const PrimitiveBox& b) {
  o.str("kind", kind);
  o.u32("objectId", b.objectId);
  o.opt_str("shapeId", b.shapeId);
}

void write_box_rect(Obj& o, const PrimitiveBox& b) {
  o.f32("x", b.x);
  o.f32("y", b.y);
  o.f32("w", b.w);
  o.f32("h", b.h);
}

// Leaves out a transform that changes nothing. The temporary optional serves only to reuse
// opt_obj, which writes the name and the nested object.
void write_transform_member(Obj& o, const DisplayTransform& t) {
  if (t.rotationDeg != 0.0f || t.flipH || t.flipV) o.opt_obj("transform", std::optional(t));
}

void write_primitives_member(Obj& o, const std::vector<DisplayPrimitive>& items) {
  o.array("primitives", items);
}

void write_shape(ViewWriter& w, const ShapePrimitive& p) {
  Obj o(w);
  write_box_head(o, "shape", p.box);
  o.str("name", p.name);
  write_box_rect(o, p.box);
  o.str("geometry", p.geometry.text());
  o.path("path", p.path);
  o.true_only("geometryFallback", p.geometryFallback);
  if (p.clip) o.path("clip", *p.clip);
  o.true_only("evenOdd", p.evenOdd);
  if (!p.adjustValues.empty()) {
    // The braces around this block matter: `a` has to close its object before fill, stroke or
    // shadow is added to the outer one.
    Obj a(o.key("adjustValues"));
    // The map iterates in byte order of the names, so equal shapes give equal text.
    for (const auto& [name, value] : p.adjustValues) a.escaped_key(name).f32(value);
  }
  o.opt_obj("fill", p.fill);
  o.opt_obj("stroke", p.stroke);
  o.opt_obj("shadow", p.shadow);
  write_transform_member(o, p.box.transform);
}

void write_image(ViewWriter& w, const ImagePrimitive& p) {
  Obj o(w);
  write_box_head(o, "image", p.box);
  o.str("name", p.name);
  write_box_rect(o, p.box);
  o.opt_str("assetId", p.assetId);
  if (!p.effects.empty()) o.array("effects", p.effects);
  const DisplayCrop& c = p.crop;
  // The crop object appears once any edge is non-zero, and then holds only the non-zero edges: a
  // picture cut by a tenth on the left has a crop with just a left member.
  if (c.left != 0.0f || c.top != 0.0f || c.right != 0.0f || c.bottom != 0.0f) {
    Obj co(o.key("crop"));
    co.f32_nonzero("left", c.left);
    co.f32_nonzero("top", c.top);
    co.f32_nonzero("right", c.right);
    co.f32_nonzero("bottom", c.bottom);
  }
  // Unlike the crop, a tile is written with both scales even when they are 1, since its presence
  // alone carries meaning.
  if (p.tile) {
    Obj t(o.key("tile"));
    t.f32("scaleX", p.tile->scaleX);
    t.f32("scaleY", p.tile->scaleY);
  }
  if (p.path) o.path("path", *p.path);
  o.true_only("geometryFallback", p.geometryFallback);
  o.opt_obj("stroke", p.stroke);
  o.opt_obj("shadow", p.shadow);
  write_transform_member(o, p.box.transform);
}

void write_text_box(ViewWriter& w, const TextBoxPrimitive& p) {
  // Indexed by the numeric value of TextAnchor, so the order here must follow the enum.
  static constexpr std::string_view kAnchor[] = {"top", "center", "bottom"};
  Obj o(w);
  // Does not use write_box_head because textShadow goes between the kind and the object number.
  o.str("kind", "textBox");
  o.opt_obj("textShadow", p.textShadow);
  o.u32("objectId", p.box.objectId);
  o.opt_str("shapeId", p.box.shapeId);
  o.opt_str("storyId", p.storyId);
  write_box_rect(o, p.box);
  o.str("anchor", kAnchor[static_cast<size_t>(p.anchor)]);
  o.array("paragraphs", p.paragraphs);
  // Paragraphs are present even when empty, while lines appear only when the text box has some.
  if (!p.lines.empty()) o.array("lines", p.lines);
  o.true_only("overflow", p.overflow);
  write_transform_member(o, p.box.transform);
}

void write_placeholder(ViewWriter& w, const PlaceholderPrimitive& p) {
  Obj o(w);
  write_box_head(o, "placeholder", p.box);
  o.str("name", p.name);
  write_box_rect(o, p.box);
  o.opt_str("label", p.label);
  write_transform_member(o, p.box.transform);
}

// Charts and tables share this layout and differ only in the kind passed in. The children go back
// through the DisplayPrimitive overload, so a group inside a group recurses to the depth of the
// nesting.
void write_group(ViewWriter& w, std::string_view kind, const GroupPrimitive& p) {
  Obj o(w);
  write_box_head(o, kind, p.box);
  o.str("name", p.name);
  write_box_rect(o, p.box);
  o.str("label", p.label);
  write_primitives_member(o, p.primitives);
  write_transform_member(o, p.box.transform);
}

// Writes the name through the object and the value through the writer, so `w` must be the writer
// `o` was opened on. Path coordinates are doubles and take this route instead of f32.
void write_f64(ViewWriter& w, Obj& o, std::string_view name, double v) {
  o.key(name);
  w.optional_f64(v);
}

}  // namespace

void write_geometry_path(ViewWriter& w, const DisplayPath& path) {
  using C = model::GeometryPathCommand;
  w.raw('[');
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) w.raw(',');
    // Opened after the comma and destroyed at the end of each pass, so every command is closed
    // before the next separator.
    Obj o(w);
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          // Moves and lines carry the same single point and differ only in the type text.
          if constexpr (std::is_same_v<T, C::Move> || std::is_same_v<T, C::Line>) {
            o.str("type", std::is_same_v<T, C::Move> ? "move" : "line");
            write_f64(w, o, "x", c.x);
            write_f64(w, o, "y", c.y);
          } else if constexpr (std::is_same_v<T, C::Quad>) {
            o.str("type", "quad");
            write_f64(w, o, "cpx", c.cpx);
            write_f64(w, o, "cpy", c.cpy);
            write_f64(w, o, "x", c.x);
            write_f64(w, o, "y", c.y);
          } else if constexpr (std::is_same_v<T, C::Cubic>) {
            o.str("type", "cubic");
            write_f64(w, o, "cp1x", c.cp1x);
            write_f64(w, o, "cp1y", c.cp1y);
            write_f64(w, o, "cp2x", c.cp2x);
            write_f64(w, o, "cp2y", c.cp2y);
            write_f64(w, o, "x", c.x);
            write_f64(w, o, "y", c.y);
          } else {
            // Takes every alternative not named above, so a new command type would be written as
            // "close" until it gets its own branch.
            o.str("type", "close");
          }
        },
        path[i].value);
  }
  w.raw(']');
}

// Dispatches on the position in the variant, so the cases must follow the order of its
// alternatives. An alternative added at the end would reach the default, where std::get<5> throws.
void serialize_view(ViewWriter& w, const DisplayPrimitive& p) {
  switch (p.value.index()) {
    case 0: return write_shape(w, std::get<0>(p.value));
    case 1: return write_image(w, std::get<1>(p.value));
    case 2: return write_text_box(w, std::get<2>(p.value));
    case 3: return write_placeholder(w, std::get<3>(p.value));
    case 4: return write_group(w, "chart", std::get<4>(p.value));
    default: return write_group(w, "table", std::get<5>(p.value));
  }
}

void serialize_view(ViewWriter& w, const DisplayPaint& p) {
  // Follows the order of GradientType, whose value is the index.
  static constexpr std::string_view kTypes[] = {"linear", "radial", "rectangular", "path"};
  Obj o(w);
  if (const auto* s = std::get_if<DisplayPaint::Solid>(&p.value)) {
    o.str("kind", "solid");
    o.str("color", s->color);
    // The object is still completed on this early return, because the destructor of `o` writes the
    // brace.
    return;
  }
  const auto& g = std::get<DisplayPaint::Gradient>(p.value);
  o.str("kind", "gradient");
  o.str("gradientType", kTypes[static_cast<size_t>(g.gradientType)]);
  if (g.angleDeg) o.f32("angleDeg", *g.angleDeg);
  o.array("stops", g.stops);
}

void serialize_view(ViewWriter& w, const DisplayGradientStop& s) {
  Obj o(w);
  o.f32("position", s.position);
  o.str("color", s.color);
}

void serialize_view(ViewWriter& w, const DisplayStroke& s) {
  Obj o(w);
  // Written even when a paint follows; the paint then takes its place for the reader.
  o.str("color", s.color);
  o.f32("width", s.width);
  o.true_only("dashed", s.dashed);
  o.opt_obj("paint", s.paint);
  o.opt_str("join", s.join);
  o.opt_obj("headEnd", s.headEnd);
  o.opt_obj("tailEnd", s.tailEnd);
}

void serialize_view(ViewWriter& w, const DisplayLineEnd& e) {
  Obj o(w);
  o.str("kind", e.kind);
  o.f32("width", e.width);
  o.f32("length", e.length);
}

void serialize_view(ViewWriter& w, const DisplayShadow& s) {
  Obj o(w);
  o.str("color", s.color);
  o.f32_nonzero("blur", s.blur);
  o.f32_nonzero("dx", s.dx);
  o.f32_nonzero("dy", s.dy);
  // The neutral scale is 1, not 0, so these two need their own test instead of f32_nonzero.
  if (s.scaleX != 1.0f) o.f32("scaleX", s.scaleX);
  if (s.scaleY != 1.0f) o.f32("scaleY", s.scaleY);
  if (!s.paths.empty()) o.array("paths", s.paths);
}

void serialize_view(ViewWriter& w, const ShadowLayer& l) {
  Obj o(w);
  o.path("path", l.path);
  // Written in both states, unlike the flags that go through true_only.
  o.boolean("fill", l.fill);
  o.opt_obj("stroke", l.stroke);
}

// Called for transforms that change something, so at least one member appears: a flip without
// rotation gives an object with just that flip.
void serialize_view(ViewWriter& w, const DisplayTransform& t) {
  Obj o(w);
  o.f32_nonzero("rotationDeg", t.rotationDeg);
  o.true_only("flipH", t.flipH);
  o.true_only("flipV", t.flipV);
}

// The kind text tells the reader which other members to expect; grayscale has none.
void serialize_view(ViewWriter& w, const PictureEffect& e) {
  Obj o(w);
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, PictureEffect::BiLevel>) {
          o.str("kind", "biLevel");
          o.f32("threshold", v.threshold);
        } else if constexpr (std::is_same_v<T, PictureEffect::Grayscale>) {
          o.str("kind", "grayscale");
        } else if constexpr (std::is_same_v<T, PictureEffect::Alpha>) {
          o.str("kind", "alpha");
          o.f32("amount", v.amount);
        } else if constexpr (std::is_same_v<T, PictureEffect::Luminance>) {
          o.str("kind", "luminance");
          o.f32("brightness", v.brightness);
          o.f32("contrast", v.contrast);
        } else if constexpr (std::is_same_v<T, PictureEffect::Duotone>) {
          o.str("kind", "duotone");
          o.str("shadow", v.shadow);
          o.str("highlight", v.highlight);
        } else {
          o.str("kind", "colorChange");
          o.str("from", v.from);
          o.str("to", v.to);
          // The default is true, so only false is written and a missing member means true.
          if (!v.useAlpha) o.boolean("useAlpha", false);
        }
      },
      e.value);
}

void serialize_view(ViewWriter& w, const DisplayParagraph& p) {
  static constexpr std::string_view kAlign[] = {"left", "center", "right", "justify"};
  Obj o(w);
  // A paragraph without an alignment of its own gets no member, which keeps it distinct from an
  // explicit "left".
  if (p.align) o.str("align", kAlign[static_cast<size_t>(*p.align)]);
  o.u32("level", p.level);
  o.array("runs", p.runs);
}

void serialize_view(ViewWriter& w, const ParagraphRun& r) {
  Obj o(w);
  o.str("text", r.text);
  o.str("fontFamily", r.fontFamily);
  o.f32("fontSizePt", r.fontSizePt);
  // The three style flags appear only when set, whereas a GlyphRun writes them in both states.
  o.true_only("bold", r.bold);
  o.true_only("italic", r.italic);
  o.true_only("underline", r.underline);
  o.str("color", r.color);
}

void serialize_view(ViewWriter& w, const DisplayTextLine& l) {
  Obj o(w);
  o.f32("x", l.x);
  o.f32("y", l.y);
  o.f32("width", l.width);
  o.f32("height", l.height);
  o.f32("baseline", l.baseline);
  o.u32("start", l.start);
  o.u32("end", l.end);
  // Runs and caret stops are written even when empty, so a line without text still has both
  // arrays.
  o.array("runs", l.runs);
  o.array("caretStops", l.caretStops);
}

void serialize_view(ViewWriter& w, const GlyphRun& r) {
  Obj o(w);
  o.str("text", r.text);
  o.u32("start", r.start);
  o.u32("end", r.end);
  o.f32("x", r.x);
  o.f32("width", r.width);
  o.u32("fontId", r.fontId);
  o.str("fontFamily", r.fontFamily);
  o.f32("fontSizePx", r.fontSizePx);
  // Always written, so a reader of glyph runs needs no default for these three.
  o.boolean("bold", r.bold);
  o.boolean("italic", r.italic);
  o.boolean("underline", r.underline);
  o.str("color", r.color);
  // Spacing and baseline offset are left out at zero; negative values are kept.
  o.f32_nonzero("letterSpacingPx", r.letterSpacingPx);
  o.f32_nonzero("baselineOffsetPx", r.baselineOffsetPx);
  o.array("glyphs", r.glyphs);
}

// Every member is written, zeros included, so all glyph objects have the same shape.
void serialize_view(ViewWriter& w, const DisplayGlyph& g) {
  Obj o(w);
  o.u32("glyphId", g.glyphId);
  o.u32("cluster", g.cluster);
  o.f32("x", g.x);
  o.f32("advance", g.advance);
  o.f32("xOffset", g.xOffset);
  o.f32("yOffset", g.yOffset);
}

void serialize_view(ViewWriter& w, const CaretStop& c) {
  Obj o(w);
  o.u32("position", c.position);
  o.f32("x", c.x);
}

// Appends to `out` without clearing it. The writer turns non-finite numbers into null, as JSON has
// no text for them. The closing brace is written when `o` is destroyed on return, before the
// writer and sink it depends on, because locals go in reverse order of declaration.
void DisplayList::serialize_view(std::string& out) const {
  json::StringSink sink{&out};
  ViewWriter w(sink, json::NonFinite::Null);
  Obj o(w);
  o.u32("contractVersion", contractVersion);
  o.f32("width", width);
  o.f32("height", height);
  o.opt_obj("background", background);
  write_primitives_member(o, primitives);
}

std::string DisplayList::serialize_view() const {
  std::string out;
  // Only a starting capacity; the string grows as needed.
  out.reserve(128);
  serialize_view(out);
  return out;
}

}  // namespace qp::render
