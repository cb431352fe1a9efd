/*
 * Turns cached chart points into dense lists in two steps. read_items walks the "pt" children in
 * document order and gives each an index; place_count then sizes the list from those indexes, and
 * the caller writes each item into its slot. Both steps draw on the same ChartAllowances, so
 * reading has to come before sizing, and a cache parsed later gets only what earlier ones left.
 * Indexes may repeat, jump or be huge, so each is checked against the final length before a slot
 * is written.
 */
#include "parse/chart/data_cache_parse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/number_readers.h"

namespace qp::parse {

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Decides which points survive reading. Text and NumberText keep a point whose payload is missing
// or unreadable, as empty text or NaN, while Number drops it, so it neither lengthens the list nor
// moves the running index.
enum class PointKind : uint8_t { Text, NumberText, Number };

// One read "pt": its index and payload.
struct CacheItem {
  uint64_t index = 0;
  std::string text;
  double number = NAN;
};

// The "idx" attribute as an unsigned 64-bit decimal (trimmed, optional '+'); else `running`.
uint64_t point_index(const ChartNode& pt, uint64_t running) {
  auto attr = pt.element->attribute("idx");
  if (!attr) return running;
  std::string_view t = trim_unicode_space(*attr);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return running;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return running;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently: v * 10 + d fits
    // exactly when v <= (max - d) / 10. With v = 1844674407370955161, a next digit 5 still fits
    // and a 6 falls back to `running`.
    if (v > (kU64Max - d) / 10) return running;
    v = v * 10 + d;
  }
  return v;
}

// Reads the "pt" children of `holder` as items, charging each examined one.
std::vector<CacheItem> read_items(const ChartNode& holder, PointKind kind,
                                  ChartAllowances& allowances) {
  std::vector<CacheItem> items;
  const uint64_t m = std::min(allowances.points, kChartListMax);
  uint64_t examined = 0;
  uint64_t running = 0;
  for (const ChartNode& pt : holder.children) {
    if (examined == m) break;
    if (chart_local_name(pt) != "pt") continue;
    ++examined;
    CacheItem item;
    item.index = point_index(pt, running);
    const ChartNode* v = chart_find_child(pt.children, "v");
    std::string text;
    if (v) text = std::string(trim_unicode_space(chart_collect_text(*v)));
    switch (kind) {
      case PointKind::Text:
        item.text = std::move(text);
        break;
      case PointKind::NumberText:
        item.number = xml_parse_number(std::string_view(text)).value_or(NAN);
        item.text = std::move(text);
        break;
      case PointKind::Number: {
        // `continue` moves the outer loop on, so `running` stays put although the point was
        // counted. Without "idx", the values 5, abc, 7 fill slots 0 and 1; under NumberText the 7
        // lands in slot 2.
        if (!v) continue;
        auto n = xml_parse_number(std::string_view(text));
        if (!n) continue;
        item.number = *n;
        break;
      }
    }
    // Saturates, because adding one to the largest index would wrap the next point without "idx"
    // to slot 0.
    running = item.index == kU64Max ? kU64Max : item.index + 1;
    items.push_back(std::move(item));
  }
  allowances.take_points(examined);
  return items;
}

// The number of slots the items fill, charging the gap slots to the allowance.
uint64_t place_count(const std::vector<CacheItem>& items, std::optional<double> declared,
                     ChartAllowances& allowances) {
  bool any = false;
  uint64_t largest = 0;
  for (const CacheItem& item : items) {
    // With "ptCount" 3 and indexes 0 and 5, the 5 is ignored, the largest is 0 and the list gets
    // one slot.
    if (declared && static_cast<double>(item.index) >= *declared) continue;
    if (!any || item.index > largest) largest = item.index;
    any = true;
  }
  if (!any) return 0;
  const uint64_t length = largest == kU64Max ? kU64Max : largest + 1;
  const uint64_t count = items.size();
  // The items were already paid for while being read, so only slots beyond their count need
  // allowance. Two items at 0 and 9 with 3 points left give length 10 but reach 5: five slots, 3
  // charged, and the item at 9 is not placed.
  const uint64_t reach = count + std::min(allowances.points, kChartListMax);
  const uint64_t n = std::min({length, reach, kChartListMax});
  if (n > count) allowances.take_points(n - count);
  return n;
}

std::optional<double> declared_count(const ChartNode& cache) {
  return xml_parse_u32(chart_value_of(chart_find_child(cache.children, "ptCount")));
}

const ChartNode* number_source(const ChartNode& node) {
  if (const ChartNode* c = chart_self_or_descendant(node, "numCache")) return c;
  return chart_self_or_descendant(node, "numLit");
}

std::vector<std::string> place_texts(const std::vector<CacheItem>& items, std::optional<double> d,
                                     ChartAllowances& allowances) {
  const uint64_t n = place_count(items, d, allowances);
  std::vector<std::string> out(n);
  for (const CacheItem& item : items) {
    // A later point with the same index overwrites the earlier one.
    if (item.index < n) out[item.index] = item.text;
  }
  return out;
}

}  // namespace

std::vector<double> chart_parse_number_cache(const ChartNode* source, ChartAllowances& allowances) {
  if (!source) return {};
  const ChartNode* cache = number_source(*source);
  if (!cache) return {};
  std::vector<CacheItem> items = read_items(*cache, PointKind::Number, allowances);
  const uint64_t n = place_count(items, declared_count(*cache), allowances);
  std::vector<double> out(n, NAN);
  for (const CacheItem& item : items) {
    if (item.index < n) out[item.index] = item.number;
  }
  return out;
}

std::vector<std::string> chart_parse_category_cache(const ChartNode& category,
                                                    ChartAllowances& allowances) {
  // The order of this list, not document order, picks the source; the first kind found ends the
  // search even when it yields no points.
  for (std::string_view kind : {"strCache", "multiLvlStrCache", "numCache", "strLit", "numLit"}) {
    const ChartNode* cache = chart_self_or_descendant(category, kind);
    if (!cache) continue;
    if (kind == "multiLvlStrCache") {
      // The points of a multi-level cache lie in its levels; the first level holds the labels
      // next to the axis (the innermost categories), which are the ones a point belongs to.
      const ChartNode* level = chart_find_child(cache->children, "lvl");
      if (!level) return {};
      std::vector<CacheItem> items = read_items(*level, PointKind::Text, allowances);
      return place_texts(items, declared_count(*cache), allowances);
    }
    std::vector<CacheItem> items = read_items(*cache, PointKind::Text, allowances);
    return place_texts(items, declared_count(*cache), allowances);
  }
  return {};
}

// On false both outputs keep their old contents; on true they have the same length, so one slot
// number serves both.
bool chart_parse_number_text_cache(const ChartNode& x_values, ChartAllowances& allowances,
                                   std::vector<std::string>& texts, std::vector<double>& numbers) {
  const ChartNode* cache = number_source(x_values);
  if (!cache) return false;
  std::vector<CacheItem> items = read_items(*cache, PointKind::NumberText, allowances);
  const uint64_t n = place_count(items, declared_count(*cache), allowances);
  texts.assign(n, std::string());
  numbers.assign(n, NAN);
  for (CacheItem& item : items) {
    if (item.index >= n) continue;
    texts[item.index] = item.text;
    numbers[item.index] = item.number;
  }
  return true;
}

std::optional<std::string> chart_parse_formula(const ChartNode* node) {
  if (!node) return std::nullopt;
  const ChartNode* f = chart_self_or_descendant(*node, "f");
  if (!f) return std::nullopt;
  return xml_trimmed_string(chart_collect_text(*f));
}

// Picks its source as the number readers do, so the format belongs to the numbers read from the
// same element.
std::optional<std::string> chart_parse_value_format(const ChartNode* value) {
  if (!value) return std::nullopt;
  const ChartNode* cache = number_source(*value);
  if (!cache) return std::nullopt;
  const ChartNode* code = chart_find_child(cache->children, "formatCode");
  if (!code) return std::nullopt;
  std::string text = chart_collect_text(*code);
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace qp::parse
