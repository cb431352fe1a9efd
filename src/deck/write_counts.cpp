#include "deck/write_counts.h"

#include <cstring>

#include "crdt/map.h"
#include "deck/layout.h"
#include "deck/map_access.h"
#include "deck/snapshot.h"
#include "deck/deck_reads.h"
#include "deck/deck_state.h"

namespace qp::deck {

void WriteCounts::add_run(std::string_view text) {
  text_bytes += text.size();
  // The stretches between line feeds that hold characters, each a run: a:r and a:t, each opened
  // and closed, and the text.
  uint64_t breaks = 0, stretches = 0;
  size_t from = 0;
  for (;;) {
    const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    if (end > from) ++stretches;
    if (!lf) break;
    ++breaks;
    from = end + 1;
  }
  runs += stretches + breaks;
  events += 5 * stretches + breaks;
}

void WriteCounts::add_paragraph(const ParagraphSnapshot& paragraph) {
  paragraphs += 1;
  events += 2;
  for (const RunSnapshot& run : paragraph.runs) add_run(run.text);
}

WriteCounts& WriteCounts::operator+=(const WriteCounts& other) {
  paragraphs += other.paragraphs;
  runs += other.runs;
  events += other.events;
  text_bytes += other.text_bytes;
  return *this;
}

WriteCounts& WriteCounts::operator-=(const WriteCounts& other) {
  auto less = [](uint64_t& a, uint64_t b) { a = a > b ? a - b : 0; };
  less(paragraphs, other.paragraphs);
  less(runs, other.runs);
  less(events, other.events);
  less(text_bytes, other.text_bytes);
  return *this;
}

const char* WriteCounts::excess(const xml::ParseLimits& limits) const {
  if (paragraphs > limits.max_paragraphs) return "paragraphs";
  if (runs > limits.max_runs) return "runs";
  if (events > limits.max_xml_events) return "xmlEvents";
  if (text_bytes > limits.max_xml_text_bytes) return "xmlTextBytes";
  return nullptr;
}

uint64_t WriteCounts::measure(std::string_view limit) const {
  if (limit == "paragraphs") return paragraphs;
  if (limit == "runs") return runs;
  if (limit == "xmlEvents") return events;
  return text_bytes;
}

WriteCounts write_counts_of_story(const StorySnapshot& story) {
  WriteCounts out;
  for (const ParagraphSnapshot& paragraph : story.paragraphs) out.add_paragraph(paragraph);
  return out;
}

void deck_stage_story_count(DeckWriteCounts& counts, const StorySnapshot& story, const StorySnapshot* before) {
  if (!counts.total) return;
  // A story the change did not reach is as the deck held it.
  if (counts.reach && !counts.reach->everything && !counts.reach->stories.count(story.id)) return;
  DeckWriteCounts::Staged staged;
  const auto kept = counts.stories.find(story.id);
  if (kept != counts.stories.end()) staged.before = kept->second;
  if (before && before->id == story.id) {
    if (!staged.before) staged.before = write_counts_of_story(*before);
    // The paragraphs the change rewrote in, those it rewrote out: the others are shared.
    WriteCounts in, out;
    story.paragraphs.for_each_not_shared(before->paragraphs,
                                         [&](size_t, const ParagraphSnapshot& p) { in.add_paragraph(p); });
    before->paragraphs.for_each_not_shared(story.paragraphs,
                                           [&](size_t, const ParagraphSnapshot& p) { out.add_paragraph(p); });
    staged.now = *staged.before;
    staged.now += in;
    staged.now -= out;
  } else {
    staged.now = write_counts_of_story(story);
  }
  counts.staged[story.id] = std::move(staged);
}

namespace {

// The story as the deck held it before the change, counted from the slides it keeps; none when
// no kept slide shows it.
std::optional<WriteCounts> kept_story_count(const DeckReadCache& cache, const std::string& id) {
  ChangeReach one;
  one.stories.insert(id);
  for (const std::string& slide_id : cache.slides_reading(one)) {
    const DeckReadCache::Slide* slide = cache.slide(slide_id);
    if (!slide || !slide->snapshot) continue;
    if (const StorySnapshot* story = snapshot_story_find_by_id(slide->snapshot->shapes, id)) return write_counts_of_story(*story);
  }
  return std::nullopt;
}

}  // namespace

DeckStatus deck_prove_write_counts(DeckState& deck) {
  DeckWriteCounts& counts = deck.write_counts;
  counts.staged_total.reset();
  if (!counts.total || !counts.reach) return Unit{};
  const ChangeReach& reach = *counts.reach;
  // A reached story whose record went is written by no save.
  const crdt::Branch* stories_root = deck.doc->find_root(kRootStories);
  for (const std::string& id : reach.stories) {
    if (counts.staged.count(id)) continue;
    if (!stories_root || !deck_map_type(stories_root, id, crdt::TypeRef::Text)) counts.staged[id] = {};
  }
  WriteCounts total = *counts.total;
  for (auto& [id, staged] : counts.staged) {
    // A story the change did not reach is as the deck held it.
    if (!reach.everything && !reach.stories.count(id)) {
      staged.before = staged.now;
      continue;
    }
    // Unknown before: counted as new, so the deck's counts never fall short of its save.
    if (!staged.before) staged.before = kept_story_count(*deck.read_cache, id).value_or(WriteCounts{});
    total += staged.now;
    total -= *staged.before;
  }
  if (const char* limit = total.excess(deck.parse_limits)) {
    // Named by the story that grew most in the count of the limit.
    const std::string* grown = nullptr;
    uint64_t most = 0;
    for (const auto& [id, staged] : counts.staged) {
      const uint64_t now = staged.now.measure(limit), was = staged.before ? staged.before->measure(limit) : 0;
      if (now > was && (!grown || now - was > most)) {
        grown = &id;
        most = now - was;
      }
    }
    const xml::ParseLimitField* field = nullptr;
    for (const xml::ParseLimitField& f : xml::kParseLimitFields) {
      if (f.limit_name == limit) field = &f;
    }
    const std::string bound = field ? std::to_string(deck.parse_limits.*(field->member)) : std::string("its");
    const std::string record = grown ? "story " + *grown : std::string("deck");
    std::string why = std::string("with the rest of the deck its save would go beyond the ") + limit +
                      " limit the deck was opened with (" + std::to_string(total.measure(limit)) + " of " + bound +
                      " in all), and the file would not open again";
    counts.drop_staged();
    return err(EditError::invalid_deck_state(record + " member text: " + why));
  }
  counts.staged_total = total;
  return Unit{};
}

void deck_reserve_write_counts(DeckState& deck) {
  DeckWriteCounts& counts = deck.write_counts;
  if (!counts.staged_total) return;
  // Each entry made holds the story's count as the deck holds it now, right whether or not the
  // change is adopted after all.
  for (const auto& [id, staged] : counts.staged) counts.stories.try_emplace(id, staged.before.value_or(WriteCounts{}));
}

void deck_adopt_write_counts(DeckState& deck, const ChangeReach* reach) {
  DeckWriteCounts& counts = deck.write_counts;
  if (counts.staged_total) {
    counts.total = *counts.staged_total;
    for (auto& [id, staged] : counts.staged) {
      // Made by deck_reserve_write_counts: found, not allocated.
      auto kept = counts.stories.find(id);
      if (kept != counts.stories.end()) kept->second = staged.now;
    }
  } else if (reach) {
    // Adopted unproven: the stories it reached are counted again from the deck when next reached.
    for (const std::string& id : reach->stories) counts.stories.erase(id);
  }
  counts.drop_staged();
}

}  // namespace qp::deck
