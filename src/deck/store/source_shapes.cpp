#include "deck/store/source_shapes.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "deck/store/deck_state.h"
#include "opc/package_reader.h"
#include "parse/package/slide_parts.h"

namespace qp::deck {

struct ReleasedSlideShapes {
  model::PptxPackage* package = nullptr;  // the deck's package, made writable for the refill
  xml::ParseLimits limits;
  std::vector<size_t> slides;  // the released slides, by position
  std::mutex mutex;
  bool refilled = false;
};

namespace {

// Whether reading the slide consults its own tree: a placeholder without a size of its own takes
// its box from the layout unless the slide's tree gives it one.
bool consulted_by_reads(const std::vector<model::ShapeNode>& shapes) {
  std::vector<const std::vector<model::ShapeNode>*> pending{&shapes};
  while (!pending.empty()) {
    const std::vector<model::ShapeNode>* list = pending.back();
    pending.pop_back();
    for (const model::ShapeNode& node : *list) {
      const model::ShapeCommon& common = node.common();
      if (common.placeholder && (common.transform.width <= 0 || common.transform.height <= 0)) return true;
      if (const model::GroupShape* g = node.group()) pending.push_back(&g->children);
    }
  }
  return false;
}

// Reads the released slides' trees and records again from the package bytes, as opening read
// them; opening parsed the same parts under the same limits, so they read the same again.
void refill(ReleasedSlideShapes& released) {
  model::PptxPackage& package = *released.package;
  const std::span<const uint8_t> archive = package.sourceBytes.view();
  xml::ParseBudget budget(released.limits);
  for (size_t i : released.slides) {
    model::Slide& slide = package.slides[i];
    const opc::PackagePart* part = nullptr;
    for (const opc::PackagePart& p : package.sourceParts) {
      if (p.name == slide.partPath) part = &p;  // the last of a name, as the open's part map takes it
    }
    if (part == nullptr) throw std::runtime_error("slide part " + slide.partPath + " is no longer in the package");
    auto content = opc::opc_part_content(*part, archive);
    if (!content) throw std::runtime_error("slide part " + slide.partPath + " cannot be read again");
    parse::PartMap parts;
    parts.emplace(std::string_view(part->name), content->bytes());
    auto read = parse::slide_shapes_parse(slide.partPath, parts, package.relationships, budget);
    if (!read) throw std::runtime_error("slide part " + slide.partPath + " cannot be read again: " + read.error().message());
    slide.shapes = std::move(read->shapes);
    package.slideShapeRecords.insert_or_assign(slide.partPath, std::move(read->sources));
  }
}

}  // namespace

std::shared_ptr<ReleasedSlideShapes> deck_release_slide_shapes(model::PptxPackage& package,
                                                               const xml::ParseLimits& limits, size_t min_bytes) {
  uint64_t total = 0;
  for (const model::Slide& slide : package.slides) {
    const opc::PackagePart* part = model::part_list_find(package.sourceParts, slide.partPath);
    if (part == nullptr) return nullptr;  // a slide not read from a part of its own
    total += part->content_size();
  }
  if (total < min_bytes) return nullptr;
  auto released = std::make_shared<ReleasedSlideShapes>();
  released->package = &package;
  released->limits = limits;
  for (size_t i = 0; i < package.slides.size(); ++i) {
    model::Slide& slide = package.slides[i];
    if (slide.shapes.empty() || consulted_by_reads(slide.shapes)) continue;
    std::vector<model::ShapeNode>().swap(slide.shapes);
    if (auto it = package.slideShapeRecords.find(slide.partPath); it != package.slideShapeRecords.end()) {
      it->second = model::SlideSourceRecords{};
    }
    released->slides.push_back(i);
  }
  if (released->slides.empty()) return nullptr;
  return released;
}

const model::PptxPackage* deck_source(const DeckState& deck) {
  if (ReleasedSlideShapes* released = deck.released_shapes.get()) {
    std::lock_guard<std::mutex> lock(released->mutex);
    if (!released->refilled) {
      refill(*released);
      released->refilled = true;
    }
  }
  return deck.held_package.get();
}

const model::PptxPackage* deck_source_as_held(const DeckState& deck) { return deck.held_package.get(); }

}  // namespace qp::deck
