/*
 * Looks up a built-in metrics record by exact key and style, then reads advances from it:
 * printable ASCII by index, other 16-bit code points by search.
 */
#include "text/builtin_metrics.h"

#include <algorithm>

namespace qp::text {

const BuiltinFontMetrics* builtin_metrics_lookup(std::string_view key, bool bold, bool italic) {
  for (const BuiltinMetricsEntry& e : builtin_metrics_entries()) {
    if (e.name == key && e.bold == bold && e.italic == italic) return e.metrics;
  }
  return nullptr;
}

std::optional<uint16_t> builtin_advance(const BuiltinFontMetrics& m, uint32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return m.advances[cp - 0x20];
  if (cp > 0xFFFF) return std::nullopt;
  // Needs `pairs` sorted by ascending code point, or the search misses present entries.
  auto it = std::lower_bound(m.pairs.begin(), m.pairs.end(), cp,
                             [](const BuiltinPair& p, uint32_t c) { return p.code_point < c; });
  if (it == m.pairs.end() || it->code_point != cp) return std::nullopt;
  return it->advance;
}

}  // namespace qp::text
