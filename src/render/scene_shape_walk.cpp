/*
 * Turns shape trees into display list content through two walks, one over model nodes and one over
 * snapshot records. Each walk pops a node from a stack, counts it, resolves its pixel box, fill,
 * outline, effects and content into one bundle, and passes that to a shared function that calls
 * the frame, picture or shape builder. Text goes to the text builder only after the node itself is
 * emitted. Groups push their children with a new placement, so a child's pixels depend on the
 * groups above it. The scene builder carries the shared state: shape budget, theme and source
 * index.
 */
#include "render/scene_shape_walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "base/number_text.h"
#include "deck/front/deck.h"
#include "render/graphic_frame.h"
#include "render/picture.h"
#include "render/shadow.h"
#include "render/shape_emit.h"
#include "render/shape_style.h"
#include "render/text_box.h"
#include "style/shape_style.h"

namespace qp::render {
namespace {

using Chain = std::array<const model::ShapeNode*, 3>;

enum class NodeKind : uint8_t { Shape, Picture, Frame };

// Everything one node's builders need, gathered by either walk.
struct NodeEmit {
  // Decides which of the other fields are read: stories and frame data only for frames, asset and
  // picture effects only for pictures, geometry and custom paths only for shapes. The pointers and
  // spans are borrowed, so the model and the records must outlive the emit call.
  NodeKind kind = NodeKind::Shape;
  SceneNodeBox box;
  // Ordered from nearest to farthest: the source node, the layout placeholder, the master
  // placeholder. Slots may be null, and the lookups below take the first node that answers.
  Chain chain{};
  std::optional<model::ShapeFill> fill;
  const model::PictureFill* pictureFill = nullptr;
  std::optional<model::ShapeOutline> outline;
  const model::ShapeEffects* effects = nullptr;
  model::ShapeGeometry geometry;
  const model::AdjustValueMap* adjustValues = nullptr;
  std::span<const model::CustomGeometryPath> customPaths;
  const model::Picture* picture = nullptr;
  std::optional<std::string> asset;
  std::span<const model::BlipEffect> blipEffects;
  const model::GraphicFrameData* frameData = nullptr;
  deck::StoryList stories;
};

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};

// Offsets keep their sign while sizes are made absolute, so a negative extent still gives a
// positive box. At the root scale of 1/9525, x = 952500 becomes 100 px.
Box pixel_box(int64_t x, int64_t y, int64_t w, int64_t h, const ScenePlacement& p) {
  return Box{scene_clamp_px(p.tx + static_cast<float>(x) * p.sx), scene_clamp_px(p.ty + static_cast<float>(y) * p.sy),
             scene_clamp_size(std::abs(static_cast<float>(w) * p.sx)),
             scene_clamp_size(std::abs(static_cast<float>(h) * p.sy))};
}

SceneNodeBox node_box(uint32_t object_id, const std::string& key, const std::string& name, const Box& b,
                      double rotation, bool flip_h, bool flip_v, const ScenePlacement& p) {
  return SceneNodeBox{object_id, key, name, b.x, b.y, b.w, b.h, static_cast<float>(rotation), flip_h, flip_v,
                      p.sx, p.sy};
}

// The placement of a group's children, from the group's model node and its pixel box.
ScenePlacement child_placement(const model::ShapeTransform& t, const Box& b) {
  // A group without child extents uses its own size as the child space, so its children keep the
  // scale of the level above. For a box 100 px wide and a child width of 1905000, sx is 100 /
  // 1905000, half the root scale.
  const int64_t ch_w = t.childWidth.value_or(t.width);
  const int64_t ch_h = t.childHeight.value_or(t.height);
  // A zero child extent would divide by zero below; the children then get the root scale with no
  // offset.
  if (ch_w == 0 || ch_h == 0) return ScenePlacement{};
  ScenePlacement p;
  p.sx = scene_clamp_px(b.w / static_cast<float>(ch_w));
  p.sy = scene_clamp_px(b.h / static_cast<float>(ch_h));
  // Chosen so that a child placed at the child origin lands exactly on the group's left edge: tx +
  // childX * sx equals b.x.
  p.tx = scene_clamp_px(b.x - static_cast<float>(t.childX.value_or(0)) * p.sx);
  p.ty = scene_clamp_px(b.y - static_cast<float>(t.childY.value_or(0)) * p.sy);
  return p;
}

const model::ShapeEffects* node_effects(const model::ShapeNode* node) {
  if (!node) return nullptr;
  if (const model::Shape* s = node->shape()) return s->effects ? &*s->effects : nullptr;
  if (const model::Picture* p = node->picture()) return p->shapeEffects ? &*p->shapeEffects : nullptr;
  return nullptr;
}

// Builds the display values common to both walks and calls the builder for the node's kind. Only
// the frame and shape paths can return a builder's error; the picture path always reports success.
SceneStatus emit_node(SceneBuilder& scene, NodeEmit& n) {
  const SceneNodeBox& b = n.box;
  if (n.kind == NodeKind::Frame) {
    return scene_push_graphic_frame(scene, GraphicFrameRequest{b, n.frameData, n.stories});
  }
  std::optional<DisplayPaint> paint = scene_fill_paint(n.fill, scene.theme);
  std::optional<DisplayStroke> stroke = scene_stroke_from_outline(n.outline, scene.theme);
  std::optional<DisplayShadow> shadow;
  // A picture casts a shadow whenever effects are present, but a shape needs something visible to
  // cast it: a picture fill, a resolved paint or a stroke. A shape with neither fill nor line
  // therefore gets none.
  const bool casts = n.kind == NodeKind::Picture ? n.effects != nullptr
                                                   : (n.pictureFill || paint || stroke);
  if (casts && n.effects && n.effects->outerShadow) {
    shadow = scene_shadow_offset(&*n.effects->outerShadow, scene.theme,
                                 ShadowPlacement{b.x, b.y, b.w, b.h, b.flipH, b.flipV, b.sx, b.sy, b.rotationDeg});
  }
  if (n.kind == NodeKind::Picture) {
    PictureRequest p;
    p.node = b;
    p.mediaPath = n.asset;
    p.effects = n.blipEffects;
    if (n.picture) {
      p.crop = n.picture->crop;
      p.fillRect = n.picture->fillRect;
    }
    p.geometry = scene_picture_geometry(n.picture, b.w, b.h);
    p.stroke = std::move(stroke);
    p.shadow = std::move(shadow);
    scene_push_picture(scene, p);
    return Unit{};
  }
  // Static, so that the reference below stays valid when the node has no adjust values of its own.
  static const model::AdjustValueMap kNoValues;
  const model::AdjustValueMap& values = n.adjustValues ? *n.adjustValues : kNoValues;
  SceneGeometry geometry =
      scene_geometry_path(n.geometry.text(), values, static_cast<double>(b.w) / static_cast<double>(b.h));
  // Custom geometry that brings its own paths is not a fallback, whatever the lookup by geometry
  // name reported; the paths themselves go to the emitter below.
  if (n.geometry == model::GeometryKind::Custom && !n.customPaths.empty()) geometry.geometryFallback = false;
  ShapePrimitive shape;
  shape.box = b.primitive_box();
  shape.name = b.name;
  shape.geometry = n.geometry;
  shape.path = std::move(geometry.path);
  shape.geometryFallback = geometry.geometryFallback;
  shape.stroke = std::move(stroke);
  shape.shadow = std::move(shadow);
  shape.fill = std::move(paint);
  for (const auto& [name, value] : values) shape.adjustValues.emplace(name, static_cast<float>(value));
  return scene_emit_shape(scene, std::move(shape), n.customPaths, n.pictureFill);
}

// ---- Model nodes -------------------------------------------------------------------------

struct ModelItem {
  const model::ShapeNode* node;
  std::string key;
  ScenePlacement placement;
};

SceneStatus walk_model_node(SceneBuilder& scene, const ModelItem& item, std::vector<ModelItem>& stack) {
  // Counting comes before the hidden test, so a hidden node uses up budget too. Children of a
  // hidden group are never pushed and cost nothing.
  if (SceneStatus s = scene.count_shape(); !s) return s;
  const model::ShapeNode& node = *item.node;
  const model::ShapeCommon& c = node.common();
  if (c.hidden) return Unit{};
  const model::ShapeTransform& t = c.transform;
  const Box box = pixel_box(t.x, t.y, t.width, t.height, item.placement);
  if (const model::GroupShape* group = node.group()) {
    const ScenePlacement inner = child_placement(t, box);
    // Pushed last to first, because the stack returns the newest item first. A group with key "a"
    // and three children pushes a:2, a:1, a:0, then visits a:0 with all its descendants before
    // a:1, which keeps document order.
    for (size_t i = group->children.size(); i-- > 0;) {
      stack.push_back(ModelItem{&group->children[i], item.key + ":" + u64_text(i), inner});
    }
    return Unit{};
  }
  NodeEmit n;
  n.box = node_box(c.id, item.key, c.name, box, t.rotationDeg, t.flipH, t.flipV, item.placement);
  // The layout and master slots stay null: these nodes are drawn from their own properties and
  // inherit from no placeholder.
  n.chain = Chain{&node, nullptr, nullptr};
  const model::Theme& theme = scene.theme;
  if (const model::GraphicFrame* frame = node.graphic_frame()) {
    n.kind = NodeKind::Frame;
    n.frameData = &frame->data;
    return emit_node(scene, n);
  }
  n.fill = style::shape_chain_fill(n.chain, scene.formatScheme, theme);
  n.outline = style::shape_chain_outline(n.chain, scene.formatScheme, theme);
  n.effects = node_effects(&node);
  if (const model::Picture* pic = node.picture()) {
    n.kind = NodeKind::Picture;
    n.picture = pic;
    n.asset = pic->mediaPartPath;
    n.blipEffects = pic->effects;
    return emit_node(scene, n);
  }
  const model::Shape& shape = *node.shape();
  // The picture data is attached only when the resolved fill is a picture; a shape whose fill
  // resolves to another type must not draw it.
  if (n.fill && n.fill->type == model::FillType::Picture && shape.pictureFill) n.pictureFill = &*shape.pictureFill;
  n.geometry = shape.geometry;
  n.adjustValues = &shape.adjustValues;
  n.customPaths = shape.paths;
  // The shape must be emitted before its text so that the text follows it in the display list.
  if (SceneStatus s = emit_node(scene, n); !s) return s;
  if (!shape.text) return Unit{};
  TextBoxRequest text;
  text.node = n.box;
  text.storyId = "inherited:" + item.key;
  text.body = &*shape.text;
  text.inset = text_inset_for_geometry(&node, box.w, box.h);
  text.bodyChain = {&*shape.text, nullptr, nullptr};
  text.placeholder = c.placeholder ? &*c.placeholder : nullptr;
  text.style = shape.style ? &*shape.style : nullptr;
  return scene_push_text_box(scene, text);
}

// ---- Snapshot records --------------------------------------------------------------------

struct SnapshotItem {
  const deck::ShapeSnapshot* record;
  ScenePlacement placement;
};

bool transform_is_default(const model::ShapeTransform& t) {
  return t.x == 0 && t.y == 0 && t.width == 0 && t.height == 0 && t.rotationDeg == 0 && !t.flipH && !t.flipV &&
         !t.childX && !t.childY && !t.childWidth && !t.childHeight;
}

const model::TextBody* shape_text(const model::ShapeNode* node) {
  const model::Shape* s = node ? node->shape() : nullptr;
  return s && s->text ? &*s->text : nullptr;
}

// Whether a story is better drawn from its source body: the source has slide-number fields or
// link runs, which the story does not record, and the story still holds the source's text,
// styles and paragraph settings unchanged.
bool story_keeps_source_runs(const deck::StorySnapshot& story, const model::TextBody& body,
                             const model::Theme& theme) {
  bool marked = false;
  for (const model::TextParagraph& p : body.paragraphs) {
    for (const model::TextRun& run : p.runs) {
      marked = marked || (run.fieldType && *run.fieldType == "slidenum") ||
               run.properties.hyperlinkRelationshipId.has_value();
    }
  }
  // Without a field or link the story loses nothing, so the costlier conversion and comparison
  // below are skipped.
  if (!marked) return false;
  auto source = deck::story_snapshot_from_text_body(story.id, body.paragraphs, &theme);
  if (!source || source->paragraphs.size() != story.paragraphs.size()) return false;
  // Paragraph ids take no part in the drawing: a story read from a written body under another
  // shape's key holds the same paragraphs under other ids.
  for (size_t i = 0; i < story.paragraphs.size(); ++i) {
    const deck::ParagraphSnapshot& a = source->paragraphs[i];
    const deck::ParagraphSnapshot& b = story.paragraphs[i];
    if (a.alignment != b.alignment || a.level != b.level || a.bulletJson != b.bulletJson || a.runs != b.runs) {
      return false;
    }
  }
  return true;
}

// The first node with that id, depth first in document order, each group before its members:
// one index per slide instead of a search per record.
const model::ShapeNode* source_node(SceneBuilder& scene, uint32_t id) {
  if (!scene.sourceIndex) {
    // Created before the traversal, so the index is built once even for a slide without shapes. It
    // holds pointers into the slide's tree, which must not change while the scene is in use. The
    // caller must have checked that the slide is not null.
    scene.sourceIndex.emplace();
    std::vector<const model::ShapeNode*> stack;
    for (size_t i = scene.slide->shapes.size(); i-- > 0;) stack.push_back(&scene.slide->shapes[i]);
    while (!stack.empty()) {
      const model::ShapeNode* node = stack.back();
      stack.pop_back();
      // An insertion that keeps an existing entry: with duplicate ids the first node visited wins,
      // and later ones cannot be reached through the index.
      scene.sourceIndex->try_emplace(node->common().id, node);
      if (const model::GroupShape* g = node->group()) {
        for (size_t i = g->children.size(); i-- > 0;) stack.push_back(&g->children[i]);
      }
    }
  }
  auto it = scene.sourceIndex->find(id);
  return it == scene.sourceIndex->end() ? nullptr : it->second;
}

Chain record_chain(SceneBuilder& scene, const deck::ShapeSnapshot& r) {
  Chain chain{};
  // A source id of 0 means the record has no source node.
  if (r.sourceId != 0 && scene.slide) chain[0] = source_node(scene, r.sourceId);
  if (r.placeholder) {
    if (scene.layout) chain[1] = deck::shape_tree_find_placeholder(scene.layout->shapes, *r.placeholder);
    if (scene.master) chain[2] = deck::shape_tree_find_placeholder(scene.master->shapes, *r.placeholder);
  }
  return chain;
}

SceneStatus walk_record(SceneBuilder& scene, const SnapshotItem& item, std::vector<SnapshotItem>& stack) {
  if (SceneStatus s = scene.count_shape(); !s) return s;
  const deck::ShapeSnapshot& r = *item.record;
  if (r.hidden) return Unit{};
  const Chain chain = record_chain(scene, r);
  const model::ShapeNode* source = chain[0];

  int64_t x = r.x, y = r.y, w = r.width, h = r.height;
  double rotation = r.rotationDeg;
  bool flip_h = r.flipH, flip_v = r.flipV;
  // One missing dimension is enough to discard the record's whole box, position included. With w =
  // 0, h = 500 the box comes from the first chain node whose width and height are both positive;
  // if there is none, the record's own values stay.
  if (!(w > 0 && h > 0)) {
    for (const model::ShapeNode* node : chain) {
      if (!node) continue;
      const model::ShapeTransform& t = node->common().transform;
      if (!(t.width > 0 && t.height > 0)) continue;
      x = t.x, y = t.y, w = t.width, h = t.height;
      // Rotation and flips follow the inherited box only when there is no source or its transform
      // is entirely default. Otherwise the record's own values are kept, even though the box came
      // from elsewhere.
      if (!source || transform_is_default(source->common().transform)) {
        rotation = t.rotationDeg, flip_h = t.flipH, flip_v = t.flipV;
      }
      break;
    }
  }
  const Box box = pixel_box(x, y, w, h, item.placement);

  if (r.kind == deck::ShapeKind::Group) {
    // Without a group node in the chain there is no child space to map from, so the children are
    // read in the same coordinates as the group.
    ScenePlacement inner = item.placement;
    for (const model::ShapeNode* node : chain) {
      if (node && node->group()) {
        // The child space comes from the node but the box from the record, so resizing the record
        // scales its children. With a child width of 952500 and a record width of 1905000 at root
        // scale, the box is 200 px and sx is twice the root scale.
        inner = child_placement(node->common().transform, box);
        break;
      }
    }
    for (size_t i = r.children.size(); i-- > 0;) stack.push_back(SnapshotItem{&r.children[i], inner});
    return Unit{};
  }

  NodeEmit n;
  n.box = node_box(r.sourceId, r.id, r.name, box, rotation, flip_h, flip_v, item.placement);
  n.chain = chain;
  if (r.kind == deck::ShapeKind::GraphicFrame) {
    n.kind = NodeKind::Frame;
    n.frameData = r.graphic ? &*r.graphic : nullptr;
    n.stories = r.textStories;
    return emit_node(scene, n);
  }
  const model::Theme& theme = scene.theme;
  // A fill set on the record wins over the whole chain.
  n.fill = r.fill ? r.fill.optional() : style::shape_chain_fill(chain, scene.formatScheme, theme);
  if (n.fill && n.fill->type == model::FillType::Picture) {
    for (const model::ShapeNode* node : chain) {
      const model::Shape* s = node ? node->shape() : nullptr;
      const model::Picture* p = node ? node->picture() : nullptr;
      // The first node with any fill ends the search, even if it has no picture data. Going on
      // would attach a picture from a farther node whose fill is overridden.
      if ((s && s->fill) || (p && p->fill)) {
        if (s && s->pictureFill) n.pictureFill = &*s->pictureFill;
        break;
      }
    }
  }
  const model::ShapeOutline* source_outline = nullptr;
  if (source && source->shape() && source->shape()->outline) source_outline = &*source->shape()->outline;
  if (source && source->picture() && source->picture()->outline) source_outline = &*source->picture()->outline;
  n.outline = style::outline_of_record(r.outline.get(), source_outline,
                                       style::shape_chain_outline(chain, scene.formatScheme, theme));
  // The first node that has effects supplies them all; effects of several nodes are not merged.
  // The assignment inside the condition is intended and leaves null when no node has any.
  for (const model::ShapeNode* node : chain) {
    if ((n.effects = node_effects(node))) break;
  }
  if (r.kind == deck::ShapeKind::Picture) {
    n.kind = NodeKind::Picture;
    n.picture = source ? source->picture() : nullptr;
    // A stored part path takes precedence. Media that is still pending gets a placeholder name
    // built from the record id, and with neither the asset stays empty.
    if (r.mediaPartPath) {
      n.asset = *r.mediaPartPath;
    } else if (r.pendingMedia) {
      n.asset = "pending-media:" + r.id;
    }
    n.blipEffects = r.blipEffects.get();
  } else {
    n.geometry = r.geometry;
    n.adjustValues = &r.adjustValues.get();
    if (source && source->shape()) n.customPaths = source->shape()->paths;
  }
  if (SceneStatus s = emit_node(scene, n); !s) return s;
  if (r.textStories.empty()) return Unit{};
  TextBoxRequest text;
  text.node = n.box;
  // Only the first story is drawn here; the full list is passed on for frames alone.
  text.storyId = r.textStories.front().id;
  const model::TextBody* own_body = shape_text(chain[0]);
  if (own_body && story_keeps_source_runs(r.textStories.front(), *own_body, theme)) {
    text.body = own_body;  // the source's runs still know their fields and links
  } else {
    text.story = &r.textStories.front();
  }
  if (source) text.inset = text_inset_for_geometry(source, box.w, box.h);
  text.bodyChain = {shape_text(chain[0]), shape_text(chain[1]), shape_text(chain[2])};
  text.placeholder = r.placeholder ? &*r.placeholder : nullptr;
  if (source && source->shape() && source->shape()->style) text.style = &*source->shape()->style;
  return scene_push_text_box(scene, text);
}

}  // namespace

SceneStatus scene_walk_model_shape(SceneBuilder& scene, const model::ShapeNode& node, std::string key,
                                   ScenePlacement placement) {
  std::vector<ModelItem> stack;
  stack.push_back(ModelItem{&node, std::move(key), placement});
  while (!stack.empty()) {
    // The item is taken off the stack before the walk, because the walk pushes children and may
    // reallocate the vector, which would invalidate a reference into it.
    ModelItem item = std::move(stack.back());
    stack.pop_back();
    if (SceneStatus s = walk_model_node(scene, item, stack); !s) return s;
  }
  return Unit{};
}

SceneStatus scene_walk_snapshot_shape(SceneBuilder& scene, const deck::ShapeSnapshot& record,
                                      ScenePlacement placement) {
  std::vector<SnapshotItem> stack;
  stack.push_back(SnapshotItem{&record, placement});
  while (!stack.empty()) {
    SnapshotItem item = stack.back();
    stack.pop_back();
    if (SceneStatus s = walk_record(scene, item, stack); !s) return s;
  }
  return Unit{};
}

}  // namespace qp::render
