#include "save/materialize.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "deck/front/deck.h"
#include "json/json.h"
#include "save/unchanged_writer.h"
#include "save/part_sync.h"

namespace qp::save {

namespace {

using deck::DeckResult;
using deck::EditError;

// Longest parent chain that the comment listing follows.
constexpr size_t kMaxParentChain = 128;

// A stored number read back as a signed 64-bit integer: toward zero, saturating, NaN as 0.
int64_t saturate_to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

DeckResult<int64_t> stored_size(int64_t value, const char* name) {
  double d = static_cast<double>(value);
  if (std::fabs(d) > 1e15) return err(EditError::invalid_deck_state(std::string("invalid integer ") + name));
  return saturate_to_i64(d);
}

}  // namespace

std::string pending_source_message(std::string_view attribute) {
  return "run " + std::string(attribute) +
         " could not be recovered from the source file for some restored text, and saving now would drop it";
}

DeckResult<deck::DeckSnapshot> deck_source_snapshot(const model::PptxPackage& package, const OpenedSlides* as_opened,
                                                    const OpenedSlides* opening_reads) {
  deck::DeckSnapshot out;
  const auto& refs = package.presentation.slides;
  out.slides.reserve(package.slides.size());
  for (size_t i = 0; i < package.slides.size(); ++i) {
    if (i == refs.size()) {
      return err(EditError::invalid_deck_state("missing slide reference for slide " + std::to_string(i)));
    }
    const model::Slide& slide = package.slides[i];
    std::string id = deck::slide_id_for(i, refs[i].id);
    if (as_opened && as_opened->count(id)) {
      deck::SlideSnapshot stands_for;
      stands_for.id = std::move(id);
      out.slides.push_back(std::move(stands_for));
      continue;
    }
    if (opening_reads) {
      if (auto found = opening_reads->find(id); found != opening_reads->end()) {
        out.slides.push_back(*found->second);
        continue;
      }
    }
    deck::SlideSnapshot s;
    s.id = std::move(id);
    s.sourcePartPath = slide.partPath;
    s.layoutPartPath = slide.layoutPartPath;
    s.name = slide.name;
    s.notes = slide.notes;
    QP_DECK_TRY(shapes, deck::baseline_slide_shapes(package, i, s.id));
    s.shapes = std::move(*shapes);
    out.slides.push_back(std::move(s));
  }

  QP_DECK_TRY(width, stored_size(package.presentation.widthEmu, "widthEmu"));
  QP_DECK_TRY(height, stored_size(package.presentation.heightEmu, "heightEmu"));
  out.widthEmu = *width;
  out.heightEmu = *height;
  out.commentFlavor = package.commentFlavor == model::CommentFlavor::Modern ? model::CommentFlavor::Modern
                                                                           : model::CommentFlavor::Legacy;

  // The slide ids by part name, for the comments only (a deck without comments skips them); of
  // slides sharing a part name, the last one listed.
  std::unordered_map<std::string_view, size_t> slide_by_part;
  if (!package.comments.empty()) {
    slide_by_part.reserve(package.slides.size());
    for (size_t i = 0; i < package.slides.size(); ++i) slide_by_part.insert_or_assign(package.slides[i].partPath, i);
  }
  // Comments on a slide of the package, with their stored parents first.
  std::map<std::string, std::optional<std::string>, std::less<>> parent_of;
  for (size_t i = 0; i < package.comments.size(); ++i) {
    const model::Comment& c = package.comments[i];
    auto slide = slide_by_part.find(c.slidePartPath);
    if (slide == slide_by_part.end()) continue;
    deck::CommentSnapshot s;
    s.id = deck::comment_id_for(i, c.id);
    s.slideId = out.slides[slide->second].id;
    for (const model::CommentAuthor& a : package.commentAuthors) {
      if (a.id == c.authorId) {
        s.author = a.name;
        s.initials = a.initials;
        break;
      }
    }
    if (c.parentId) {
      for (size_t k = 0; k < package.comments.size(); ++k) {
        if (package.comments[k].id == *c.parentId) {
          s.parentId = deck::comment_id_for(k, *c.parentId);
          break;
        }
      }
    }
    s.text = c.text;
    s.created = c.created;
    s.xEmu = saturate_to_i64(static_cast<double>(c.xEmu));
    s.yEmu = saturate_to_i64(static_cast<double>(c.yEmu));
    s.resolved = c.status && *c.status == "resolved";
    parent_of[s.id] = s.parentId;
    out.comments.push_back(std::move(s));
  }
  // A parent link stays when the chain of stored parents from it names an odd number of kept
  // comments: replies to top-level comments keep their parent, replies to replies lose it.
  for (deck::CommentSnapshot& s : out.comments) {
    if (!s.parentId) continue;
    std::unordered_set<std::string> visited;
    size_t counted = 0;
    bool keep = false;
    std::string at = *s.parentId;
    while (true) {
      if (counted == kMaxParentChain || !visited.insert(at).second) break;
      auto found = parent_of.find(at);
      if (found == parent_of.end()) {
        keep = counted % 2 == 1;
        break;
      }
      ++counted;
      if (!found->second) {
        keep = counted % 2 == 1;
        break;
      }
      at = *found->second;
    }
    if (!keep) s.parentId.reset();
  }
  std::stable_sort(out.comments.begin(), out.comments.end(),
                   [](const deck::CommentSnapshot& a, const deck::CommentSnapshot& b) {
                     if (a.created != b.created) return a.created < b.created;
                     return a.id < b.id;
                   });
  return out;
}

DeckResult<std::vector<uint8_t>> deck_materialize_and_save(const deck::DeckState& deck) {
  const model::PptxPackage& package = deck::deck_package(deck);
  if (package.sourceParts.empty()) return err(write_error(kNoSourceBytes));

  if (std::optional<std::string> attribute = deck::deck_pending_source_refusal(deck)) {
    return err(write_error(pending_source_message(*attribute)));
  }

  // A deck that no transaction changed since it was opened from its package shows that package
  // as opened: the comparison below would find it equal, so it is not read at all.
  const bool untouched = deck::deck_shows_package_as_opened(deck);
  if (!untouched) {
    // The slides the deck still keeps as the opening read them show their source slides: the
    // baseline shares them rather than reading the package's, so that the save reads and
    // compares only the slides changes reached.
    QP_DECK_TRY(read, deck::deck_snapshot_for_save(deck));
    const deck::DeckSnapshot& current = read->deck;
    OpenedSlides as_opened;
    OpenedSlides opening_reads;
    for (size_t i = 0; i < current.slides.size(); ++i) {
      if (read->asOpened[i]) as_opened.emplace(current.slides[i].id, &current.slides[i]);
      if (read->openingReads[i]) opening_reads.emplace(current.slides[i].id, read->openingReads[i].get());
    }
    QP_DECK_TRY(source, deck_source_snapshot(package, &as_opened, &opening_reads));
    // A slide shown as opened equals its source slide: only its place in the list is compared.
    bool same_slides = current.slides.size() == source->slides.size();
    for (size_t i = 0; same_slides && i < current.slides.size(); ++i) {
      same_slides = read->asOpened[i] ? current.slides[i].id == source->slides[i].id
                                      : current.slides[i] == source->slides[i];
    }
    bool unchanged = current.widthEmu == source->widthEmu && current.heightEmu == source->heightEmu &&
                     same_slides && current.commentFlavor == source->commentFlavor &&
                     current.comments == source->comments;
    if (!unchanged) {
      return save_changed_deck(current, *source, package, deck::deck_parse_limits(deck), &read->asOpened);
    }
  }

  auto bytes = package_write_unchanged(package);
  if (!bytes) return err(write_error(bytes.error().message()));
  return std::move(*bytes);
}

}  // namespace qp::save
