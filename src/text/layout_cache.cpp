/*
 * Serialises layout inputs into a byte-string key and keeps finished layouts under it within a
 * cost bound. A caller builds the key once, looks it up, and on a miss offers the fresh result
 * under the same key. Entries are shared and immutable; the map, the insertion order and the
 * running total change together under one mutex, with the broken flag covering an update that
 * stops half-way.
 */
#include "text/layout_cache.h"

#include <bit>
#include <cstring>
#include <memory>

namespace qp::text {

namespace {

// Appends values as raw bytes, integers in fixed width with the lowest byte first, so 0x0102 as
// u32 gives 02 01 00 00. The writer holds only a reference, so the string must outlive it.
struct KeyWriter {
  std::string& out;
  void byte(uint8_t v) { out.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Floats are keyed by their bits, not by value: 0.0 and -0.0 give different keys, which costs at
  // most a missed hit.
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  void text(const std::string& s) {
    // The length prefix keeps neighbouring strings apart: "ab" then "c" differs from "a" then
    // "bc".
    u32(static_cast<uint32_t>(s.size()));
    out += s;
  }
  void spacing(const SpacingRule& r) {
    byte(static_cast<uint8_t>(r.kind));
    // The value of a None rule is left out, so a leftover number there cannot split equal layouts
    // into two keys.
    if (r.kind != SpacingRule::Kind::None) f64(r.value);
  }
  void style(const RunStyle& s) {
    u32(s.font.font);
    u32(s.font.font);
    text(s.font.family);
    text(s.font.family_key);
    byte(s.font.advance_override != nullptr);
    byte(s.font.vertical_override != nullptr);
    text(s.font_family);
    f32(s.size_pt);
    f32(s.metrics_size_pt);
    f32(s.letter_spacing_pt);
    f32(s.baseline_shift_px);
    byte(s.bold);
    byte(s.italic);
    byte(s.underline);
    text(s.color);
    byte(s.caps);
  }
};

}  // namespace

std::string layout_cache_key(const LayoutBody& body, const LayoutBox& box, bool stacked, bool wrap,
                             float font_scale) {
  size_t text_bytes = 0;
  for (const LayoutParagraph& p : body.paragraphs) {
    for (const LayoutRun& r : p.runs) text_bytes += r.text.size();
  }
  std::string key;
  key.reserve(64 + text_bytes);
  KeyWriter w{key};
  w.f32(box.x);
  w.f32(box.y);
  w.f32(box.width);
  w.f32(font_scale);
  w.byte(stacked);
  w.byte(wrap);
  w.byte(body.outer_spacing);
  w.u32(static_cast<uint32_t>(body.paragraphs.size()));
  for (const LayoutParagraph& p : body.paragraphs) {
    w.byte(p.alignment);
    w.byte(p.justify);
    w.u32(p.level);
    w.f32(p.margin_left);
    w.f32(p.margin_right);
    w.f32(p.indent);
    w.f32(p.line_spacing_reduction);
    w.spacing(p.line_spacing);
    w.spacing(p.space_before);
    w.spacing(p.space_after);
    w.u32(static_cast<uint32_t>(p.tab_stops.size()));
    for (float t : p.tab_stops) w.f32(t);
    w.f32(p.default_tab_size);
    w.byte(p.rtl);
    // The presence byte tells a missing bullet from an empty bullet text.
    if (p.bullet_text) {
      w.byte(1);
      w.text(*p.bullet_text);
    } else {
      w.byte(0);
    }
    if (p.bullet_style) {
      w.byte(1);
      w.style(*p.bullet_style);
    } else {
      w.byte(0);
    }
    w.u32(static_cast<uint32_t>(p.runs.size()));
    for (const LayoutRun& r : p.runs) {
      w.u32(r.utf16_start);
      // The source end bounds positions of capitalised text; a run without one writes nothing.
      if (r.utf16_end) w.u32(*r.utf16_end);
      w.text(r.text);
      w.style(r.style);
    }
  }
  return key;
}

uint64_t layout_cache_cost(size_t key_length, const std::vector<LaidOutLine>& lines) {
  // The key counts twice because the map and the order queue each hold a copy. A 100-byte key with
  // one line that has no runs or caret storage costs 200 + 80 = 280.
  uint64_t cost = 2 * uint64_t(key_length);
  for (const LaidOutLine& line : lines) {
    cost += 80 + 8 * uint64_t(std::max(line.caret_stops.size(), line.caret_stops.capacity()));
    for (const GlyphRun& run : line.runs) {
      cost += 136 + std::max(run.text.size(), run.text.capacity()) +
              std::max(run.font_family.size(), run.font_family.capacity()) +
              std::max(run.color.size(), run.color.capacity()) +
              24 * uint64_t(std::max(run.glyphs.size(), run.glyphs.capacity()));
    }
  }
  return cost;
}

std::optional<LaidOutText> layout_cache_lookup(GuardedTextLayoutCache& guarded, const std::string& key) {
  std::shared_ptr<const CachedLayout> hit;
  {
    std::lock_guard<std::mutex> lock(guarded.mutex);
    if (guarded.broken) return std::nullopt;
    auto it = guarded.cache.entries.find(key);
    if (it == guarded.cache.entries.end()) return std::nullopt;
    // Copying the pointer keeps the entry alive if another thread evicts it once the lock is
    // released.
    hit = it->second;
  }
  // The entry is immutable and shared, so the copy is made outside the lock.
  return LaidOutText{hit->lines, hit->height};
}

void layout_cache_offer(GuardedTextLayoutCache& guarded, const std::string& key, const LaidOutText& text) {
  const uint64_t cost = layout_cache_cost(key.size(), text.lines);
  if (cost > kMaxLayoutCacheCost) return;
  // The lines are copied before the lock is taken, so other threads do not wait for it. The cost
  // is stored with them, and eviction later subtracts exactly the amount that was added.
  auto entry = std::make_shared<const CachedLayout>(CachedLayout{text.lines, cost, text.height});
  std::lock_guard<std::mutex> lock(guarded.mutex);
  if (guarded.broken) return;
  TextLayoutCache& cache = guarded.cache;
  // Two threads may lay out the same body at once; the first entry stays. Going on would queue the
  // key twice and count its cost twice.
  if (cache.entries.count(key) != 0) return;
  // Marked broken until the update is complete: an allocation failure part-way leaves the
  // cache bypassed rather than inconsistent.
  guarded.broken = true;
  cache.order.push_back(key);
  cache.entries.emplace(key, std::move(entry));
  cache.total_cost += cost;
  // A total of 16,000,000 plus a new 1,000,000 exceeds 16,777,216; dropping a front entry of
  // 300,000 leaves 16,700,000 and the loop stops. The new key is at the back, so it is the last
  // candidate.
  while (cache.total_cost > kMaxLayoutCacheCost && !cache.order.empty()) {
    auto it = cache.entries.find(cache.order.front());
    if (it != cache.entries.end()) {
      cache.total_cost -= it->second->cost;
      cache.entries.erase(it);
    }
    cache.order.pop_front();
  }
  guarded.broken = false;
}

}  // namespace qp::text
