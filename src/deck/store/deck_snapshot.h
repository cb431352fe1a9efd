// The deck snapshot: the whole deck (slide size, slides with their shapes and stories, the
// comment flavour and the comments) read from the document at one moment, and the render
// snapshot of one slide by position. Shapes without a size of their own get the transform they
// inherit from the matching placeholder of their slide's layout, else its master.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "crdt/doc.h"
#include "deck/store/deck_reads.h"
#include "deck/edit_error.h"
#include "deck/slide_parts.h"
#include "deck/snapshot.h"
#include "model/package.h"

namespace qp::deck {

// `package` supplies the slides' themes, their notes fallback and the placeholders.
DeckResult<DeckSnapshot> deck_snapshot(const crdt::Doc& doc, const model::PptxPackage& package);
// The slide size, the one part of the snapshot that callers of a check still look at.
struct SnapshotSize {
  int64_t widthEmu = 0;
  int64_t heightEmu = 0;
  // The distinct ids of the slide order that have a record, in order.
  std::vector<std::string> listedIds;
};
// The slides a check keeps whole, in list order, as `deck_read_slide_snapshot` reads them: as
// many as fit in `maxBytes` (an estimate of what their snapshots hold); the first slide that
// does not fit, and every later one, is read and dropped as usual.
struct CheckedSlides {
  size_t maxBytes = 0;
  size_t bytes = 0;
  std::vector<SlideSnapshot> slides;
};
// Reads the document as `deck_snapshot` does, failing where and as it fails, but drops each
// top-level shape tree once it is read, so that a large deck is never held whole. What the
// reads take from the package goes into `contexts` when given, so that a deck over the same
// package can keep it, and slides that fit go into `keep` when given.
DeckResult<SnapshotSize> deck_snapshot_check(const crdt::Doc& doc, const model::PptxPackage& package,
                                             SlideContexts* contexts = nullptr, CheckedSlides* keep = nullptr);
// The slide at `index` among the distinct ids of the slide order; IndexOutOfRange past the end
// (an index above 4294967295 is reported as 4294967295).
DeckResult<RenderSnapshot> deck_snapshot_for_render(const crdt::Doc& doc, const model::PptxPackage& package,
                                                    uint64_t index);
DeckResult<SlideSnapshot> deck_read_slide_snapshot(const crdt::Doc& doc, const model::PptxPackage& package,
                                                   std::string_view slide_id, SlideContexts* contexts = nullptr);

// Sets `inherited` of every shape of the list and of their children. A shape that inherits a
// transform reads its own box, rotation and flips as the empty transform its save keeps.
void snapshot_fill_inherited_transforms(ShapeList& shapes, const SlideLayoutContext& context);
// The same for one shape, not its children.
void snapshot_fill_inherited_transform(ShapeSnapshot& shape, const SlideLayoutContext& context);
// The placeholder node whose transform a shape inherits: none without a placeholder, none when
// the shape's own source node has a transform of its own; else the layout's or master's match.
const model::ShapeNode* inherited_transform_source(const SlideLayoutContext& context, uint32_t source_id,
                                                  const model::Placeholder* placeholder);
// The first placeholder match of the layout when it has a positive size, else the master's.
const model::ShapeNode* layout_master_placeholder_match(const model::SlideLayout* layout,
                                                       const model::SlideMaster* master,
                                                       const model::Placeholder& placeholder);

}  // namespace qp::deck
