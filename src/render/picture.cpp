/*
 * Adds a picture to the scene along one of two roads. scene_push_picture asks metafile_for for
 * converted vector shapes and, when they exist and fit the remaining shape budget, push_metafile
 * appends them with the picture's outline; otherwise push_image appends a single image primitive.
 * Both budgets and the cache live in the SceneBuilder and carry over from picture to picture, so
 * earlier pictures can push later ones onto the image road. CropMap and the path helpers serve the
 * metafile road, where the crop is worked into the coordinates instead of being stored on the
 * primitive.
 */
#include "render/picture.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace qp::render {
namespace {

using C = model::GeometryPathCommand;

// Takes a coordinate in fractions of the whole picture to fractions of its cropped part: l and t
// are the crop's left and top, u and v the width and height left over. With 25% cropped on both
// left and right, l is 0.25 and u is 0.5, so x = 0.5 stays 0.5 while x = 0.1 becomes -0.3, outside
// the box. Unless identity is set, u and v must not be zero.
struct CropMap {
  double l = 0, t = 0, u = 1, v = 1;
  bool identity = true;
  double x(double px) const { return identity ? px : (px - l) / u; }
  double y(double py) const { return identity ? py : (py - t) / v; }
};

void map_path(DisplayPath& path, const CropMap& m) {
  if (m.identity) return;
  for (C& c : path) {
    std::visit(
        [&](auto& k) {
          using T = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<T, C::Move> || std::is_same_v<T, C::Line>) {
            k.x = m.x(k.x), k.y = m.y(k.y);
          } else if constexpr (std::is_same_v<T, C::Quad>) {
            k.cpx = m.x(k.cpx), k.cpy = m.y(k.cpy), k.x = m.x(k.x), k.y = m.y(k.y);
          } else if constexpr (std::is_same_v<T, C::Cubic>) {
            k.cp1x = m.x(k.cp1x), k.cp1y = m.y(k.cp1y), k.cp2x = m.x(k.cp2x), k.cp2y = m.y(k.cp2y);
            k.x = m.x(k.x), k.y = m.y(k.y);
          }
        },
        c.value);
  }
}

// Whether every point of the path lies within the box, edges included.
bool path_inside(const DisplayPath& path, const MetafileClip& box) {
  // Control points are tested as well as end points: a Bezier curve stays within the hull of its
  // points, so passing means the whole curve is inside. A curve whose control point sticks out is
  // refused even when the curve itself does not.
  auto in = [&](double x, double y) { return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1; };
  for (const C& c : path) {
    const bool ok = std::visit(
        [&](const auto& k) {
          using T = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<T, C::Move> || std::is_same_v<T, C::Line>) {
            return in(k.x, k.y);
          } else if constexpr (std::is_same_v<T, C::Quad>) {
            return in(k.cpx, k.cpy) && in(k.x, k.y);
          } else if constexpr (std::is_same_v<T, C::Cubic>) {
            return in(k.cp1x, k.cp1y) && in(k.cp2x, k.cp2y) && in(k.x, k.y);
          } else {
            return true;
          }
        },
        c.value);
    if (!ok) return false;
  }
  return true;
}

DisplayPath rect_path(double x0, double y0, double x1, double y1) {
  return {C{C::Move{x0, y0}}, C{C::Line{x1, y0}}, C{C::Line{x1, y1}}, C{C::Line{x0, y1}}, C{C::Close{}}};
}

// The converted shapes of the picture's media, examined once per slide; none sends the picture
// down the image road.
MetafileCacheEntry metafile_for(SceneBuilder& scene, const std::string& media_path) {
  if (auto it = scene.metafileCache.find(media_path); it != scene.metafileCache.end()) return it->second;
  const auto bytes = scene_media_bytes(scene, media_path);
  if (!bytes) return nullptr;  // not cached: a missing part is looked up again next time
  MetafileCacheEntry entry;
  if (looks_like_metafile(*bytes) && bytes->size() <= scene.metafileByteBudget) {
    // Charged before the conversion, so a file that fails to convert uses up budget too. The size
    // check above keeps the subtraction from going below zero.
    scene.metafileByteBudget -= bytes->size();
    if (std::optional<std::vector<MetafileShape>> shapes = metafile_to_shapes(*bytes)) {
      entry = std::make_shared<const std::vector<MetafileShape>>(std::move(*shapes));
    }
  }
  // A null entry is stored as well, which keeps bitmaps, oversized files and failed conversions
  // from being examined again.
  scene.metafileCache.emplace(media_path, entry);
  return entry;
}

void push_metafile(SceneBuilder& scene, const PictureRequest& r, const std::vector<MetafileShape>& shapes) {
  CropMap map;
  if (r.crop) {
    map.l = r.crop->left / 100000.0;
    map.t = r.crop->top / 100000.0;
    map.u = 1 - map.l - r.crop->right / 100000.0;
    map.v = 1 - map.t - r.crop->bottom / 100000.0;
    map.identity = false;
  }
  // CropMap divides by u and v, so this must be settled before any shape is mapped.
  const bool visible = map.u > 0 && map.v > 0;
  const DisplayPath clip = r.geometry ? r.geometry->path : scene_geometry_path("rect", {}, 1.0).path;
  const bool fallback = r.geometry && r.geometry->geometryFallback;
  // A crop that leaves nothing visible draws no converted shape; the outline still follows.
  const std::span<const MetafileShape> drawn = visible ? std::span<const MetafileShape>(shapes)
                                                       : std::span<const MetafileShape>();
  for (const MetafileShape& shape : drawn) {
    ShapePrimitive p;
    p.box = r.node.primitive_box();
    p.box.shapeId.reset();
    p.name = r.node.name;
    p.geometry = model::GeometryKind::Custom;
    p.path = shape.path;
    map_path(p.path, map);
    if (!shape.clip) {
      p.clip = clip;
    } else {
      // The shape's own clip goes through the same crop and is then cut to the unit box: with 25%
      // off both sides, a clip from 0 to 0.5 maps to -0.5 to 0.5 and ends as 0 to 0.5.
      MetafileClip box{map.x(shape.clip->x0), map.y(shape.clip->y0), map.x(shape.clip->x1), map.y(shape.clip->y1)};
      box.x0 = std::max(box.x0, 0.0), box.y0 = std::max(box.y0, 0.0);
      box.x1 = std::min(box.x1, 1.0), box.y1 = std::min(box.y1, 1.0);
      // Negated so that a NaN edge skips the shape just as an empty box does.
      if (!(box.x1 > box.x0 && box.y1 > box.y0)) continue;
      if (r.geometry) {
        // The clip is taken by the picture's outline here, so a shape that reaches past its own
        // clip box is left out rather than drawn uncut.
        if (!path_inside(p.path, box)) continue;
        p.clip = clip;
      } else {
        p.clip = rect_path(box.x0, box.y0, box.x1, box.y1);
      }
    }
    if (shape.fill) p.fill = DisplayPaint::solid(*shape.fill);
    if (shape.stroke) {
      DisplayStroke s;
      s.color = shape.stroke->color;
      // Stroke widths are fractions of the picture's width, enlarged by the crop and never thinner
      // than one pixel: 0.01 with u = 0.5 on a 300 px box gives 6 px, while 0.001 gives 0.6 and is
      // raised to 1.
      s.width = static_cast<float>(std::max(shape.stroke->width * (1 / map.u) * r.node.w, 1.0));
      p.stroke = std::move(s);
    }
    p.evenOdd = shape.evenOdd;
    p.geometryFallback = fallback;
    scene.primitives.push_back(DisplayPrimitive{std::move(p)});
  }
  if (r.stroke) {
    ShapePrimitive outline;
    outline.box = r.node.primitive_box();
    outline.name = r.node.name;
    outline.geometry = model::ShapeGeometry::from_text("rect");
    outline.path = clip;
    outline.stroke = r.stroke;
    outline.geometryFallback = fallback;
    scene.primitives.push_back(DisplayPrimitive{std::move(outline)});
  }
}

void push_image(SceneBuilder& scene, const PictureRequest& r) {
  ImagePrimitive image;
  image.box = r.node.primitive_box();
  image.name = r.node.name;
  image.assetId = r.mediaPath;
  for (const model::BlipEffect& e : r.effects) {
    if (std::optional<PictureEffect> effect = scene_picture_effect(e, scene.theme)) image.effects.push_back(*effect);
  }
  if (r.crop) {
    auto side = [](int32_t v) { return std::clamp(static_cast<float>(v / 100000.0), 0.0f, 1.0f); };
    DisplayCrop c{side(r.crop->left), side(r.crop->top), side(r.crop->right), side(r.crop->bottom)};
    // A crop that leaves no width or no height is ignored and the picture shows whole: left 0.6
    // with right 0.5 is dropped, as 0.4 <= 0.5.
    if (!(1 - c.left <= c.right) && !(1 - c.top <= c.bottom)) image.crop = c;
  }
  // A picture stretched past its box (a negative fill-rectangle inset) shows only the part of
  // it inside the box, which is a further crop rather than a squeeze into the box.
  const model::PictureCrop& f = r.fillRect;
  if (f.left < 0 || f.top < 0 || f.right < 0 || f.bottom < 0) {
    const DisplayCrop& c = image.crop;
    const CropFractions w = crop_widened_by_fill_rect({c.left, c.top, c.right, c.bottom}, f);
    image.crop = DisplayCrop{static_cast<float>(w.left), static_cast<float>(w.top), static_cast<float>(w.right),
                             static_cast<float>(w.bottom)};
  }
  if (r.geometry) {
    image.path = r.geometry->path;
    image.geometryFallback = r.geometry->geometryFallback;
  }
  image.stroke = r.stroke;
  image.shadow = r.shadow;
  scene.primitives.push_back(DisplayPrimitive{std::move(image)});
}

}  // namespace

std::optional<SceneGeometry> scene_picture_geometry(const model::Picture* picture, float w, float h) {
  // The negated height test also turns away NaN, and it guards the division below.
  if (!picture || picture->geometry.text().empty() || picture->geometry.text() == "rect" || !(h > 0)) {
    return std::nullopt;
  }
  SceneGeometry g = scene_geometry_path(picture->geometry.text(), picture->adjustValues,
                                        static_cast<double>(w) / static_cast<double>(h));
  if (g.path.empty()) return std::nullopt;
  return g;
}

void scene_push_picture(SceneBuilder& scene, const PictureRequest& request) {
  // Effects are carried by the image primitive alone, so a picture that has them skips the
  // conversion.
  if (request.effects.empty() && scene.metafileShapeBudget != 0 && request.mediaPath) {
    if (MetafileCacheEntry shapes = metafile_for(scene, *request.mediaPath)) {
      // The shapes go in all together or not at all. They are charged at each use of the media,
      // whereas the cache lets its bytes be charged once. A conversion to zero shapes still counts
      // as a success and adds at most the outline.
      if (shapes->size() <= scene.metafileShapeBudget) {
        scene.metafileShapeBudget -= shapes->size();
        push_metafile(scene, request, *shapes);
        return;
      }
    }
  }
  push_image(scene, request);
}

}  // namespace qp::render
