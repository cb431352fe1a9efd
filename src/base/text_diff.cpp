#include "base/text_diff.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace qp {
namespace {

// The byte length of the UTF-8 character at `i`; a byte that does not start a valid sequence
// counts as a character of its own, so cuts always fall between characters of valid text.
size_t diff_char_length(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// Offsets at which the characters of `s` begin, then s.size().
std::vector<size_t> diff_char_bounds(std::string_view s) {
  std::vector<size_t> bounds;
  bounds.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size(); i += diff_char_length(s, i)) bounds.push_back(i);
  bounds.push_back(s.size());
  return bounds;
}

void diff_push(std::vector<DiffStep>& steps, DiffStepKind kind, size_t bytes) {
  if (bytes == 0) return;
  if (!steps.empty() && steps.back().kind == kind) {
    steps.back().bytes += bytes;
  } else {
    steps.push_back({kind, bytes});
  }
}

// One text cut into characters.
struct Chars {
  std::string_view text;
  std::vector<size_t> bounds;
  size_t count() const { return bounds.size() - 1; }
  size_t bound(size_t k) const { return bounds[k]; }
  std::string_view at(size_t k) const { return text.substr(bounds[k], bounds[k + 1] - bounds[k]); }
  bool same_char(size_t k, const Chars& other, size_t j) const { return at(k) == other.at(j); }
  // Bytes of the characters [from, to).
  size_t bytes(size_t from, size_t to) const { return bounds[to] - bounds[from]; }
  // The character index of a byte offset on a character bound, or none.
  std::optional<size_t> index_of(size_t offset) const {
    auto it = std::lower_bound(bounds.begin(), bounds.end(), offset);
    if (it == bounds.end() || *it != offset) return std::nullopt;
    return static_cast<size_t>(it - bounds.begin());
  }
};

// A text of ASCII bytes alone, where every byte is a character: the same reads as `Chars`
// without the table of bounds.
struct AsciiChars {
  std::string_view text;
  size_t count() const { return text.size(); }
  size_t bound(size_t k) const { return k; }
  bool same_char(size_t k, const AsciiChars& other, size_t j) const { return text[k] == other.text[j]; }
  size_t bytes(size_t from, size_t to) const { return to - from; }
  std::optional<size_t> index_of(size_t offset) const {
    if (offset > text.size()) return std::nullopt;
    return offset;
  }
};

bool all_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

template <class Text>
std::vector<DiffStep> diff_texts(const Text& a, const Text& b, std::string_view old_text, std::string_view new_text,
                                 std::span<const DiffBlock> blocks, uint64_t max_pairs) {
  const size_t on = a.count(), nn = b.count();

  // The blocks as character ranges in order; block_end[i] is the character index just past the
  // block that starts at old character i (0 when none starts there), owner[i] is 1 + the block
  // that holds old character i (0 for a loose character). Without blocks both stay empty.
  std::vector<std::pair<size_t, size_t>> spans;
  std::vector<size_t> block_end, owner;
  if (!blocks.empty()) {
    block_end.assign(on + 1, 0);
    owner.assign(on + 1, 0);
  }
  for (const DiffBlock& block : blocks) {
    if (block.start >= block.end) continue;
    auto s = a.index_of(block.start), e = a.index_of(block.end);
    if (!s || !e || (!spans.empty() && *s < spans.back().second)) continue;
    spans.emplace_back(*s, *e);
    block_end[*s] = *e;
    for (size_t k = *s; k < *e; ++k) owner[k] = spans.size();
  }
  const bool any_block = !spans.empty();
  auto owner_of = [&](size_t k) -> size_t { return any_block ? owner[k] : 0; };
  auto inside = [&](size_t k) { return k < on && owner_of(k) != 0 && spans[owner[k] - 1].first != k; };

  // The common head and tail. Where either stops at a block it does not hold, it also gives up
  // as many characters before that block (or after it, for the tail) as the block is long, never
  // cutting another block: those may be the block's own characters in the new text, taken by the
  // head or tail only because they happen to be equal, and the middle's diff then finds the block.
  size_t hc = 0;
  while (hc < on && hc < nn && a.same_char(hc, b, hc)) ++hc;
  if (hc < on && owner_of(hc) != 0) {
    const auto [bs, be] = spans[owner[hc] - 1];
    const size_t floor = owner[hc] > 1 ? spans[owner[hc] - 2].second : 0;
    hc = std::max(floor, bs > be - bs ? bs - (be - bs) : 0);
  }
  size_t tc = 0;
  while (tc < on - hc && tc < nn - hc && a.same_char(on - 1 - tc, b, nn - 1 - tc)) ++tc;
  if (const size_t t = on - tc; t > 0 && owner_of(t - 1) != 0) {
    const auto [bs, be] = spans[owner[t - 1] - 1];
    const size_t ceiling = owner[t - 1] < spans.size() ? spans[owner[t - 1]].first : on;
    tc = on - std::min(ceiling, be + (be - bs));
  }

  std::vector<DiffStep> steps;
  steps.reserve(4);  // a head, a replacement and a tail, mostly
  diff_push(steps, DiffStepKind::Keep, a.bytes(0, hc));
  const size_t n = on - hc - tc, m = nn - hc - tc;
  if (n == 0 || m == 0 || static_cast<uint64_t>(n) * m > max_pairs) {
    diff_push(steps, DiffStepKind::Delete, a.bytes(hc, on - tc));
    diff_push(steps, DiffStepKind::Insert, b.bytes(hc, nn - tc));
    diff_push(steps, DiffStepKind::Keep, a.bytes(on - tc, on));
    return steps;
  }

  // Indexes below are relative to the middle: old character hc + i, new character hc + j.
  auto block_len = [&](size_t i) -> size_t {
    return !any_block || block_end[hc + i] == 0 ? 0 : block_end[hc + i] - hc - i;
  };
  auto block_fits = [&](size_t i, size_t j, size_t len) {
    if (j + len > m) return false;
    const size_t bytes = a.bytes(hc + i, hc + i + len);
    return b.bytes(hc + j, hc + j + len) == bytes &&
           old_text.substr(a.bound(hc + i), bytes) == new_text.substr(b.bound(hc + j), bytes);
  };
  // best[i][j]: the most kept weight from old i and new j on (a kept block weighs twice its length).
  const size_t w = m + 1;
  // A small table (a word replaced in a run) lives on the stack.
  constexpr size_t kSmallTable = 256;
  std::array<uint32_t, kSmallTable> small_table;
  std::vector<uint32_t> large_table;
  uint32_t* best = small_table.data();
  if ((n + 1) * w <= kSmallTable) {
    std::fill_n(best, (n + 1) * w, 0u);
  } else {
    large_table.assign((n + 1) * w, 0);
    best = large_table.data();
  }
  auto at = [&](size_t i, size_t j) -> uint32_t& { return best[i * w + j]; };
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  auto keep_value = [&](size_t i, size_t j) -> uint32_t {
    if (const size_t len = block_len(i)) {
      return block_fits(i, j, len) ? static_cast<uint32_t>(2 * len) + at(i + len, j + len) : kNone;
    }
    return a.same_char(hc + i, b, hc + j) ? 1 + at(i + 1, j + 1) : kNone;
  };
  auto delete_value = [&](size_t i, size_t j) -> uint32_t { return at(i + std::max<size_t>(block_len(i), 1), j); };
  for (size_t i = n; i-- > 0;) {
    if (inside(hc + i)) continue;  // never reached: a block is entered at its first character only
    for (size_t j = m; j-- > 0;) {
      const uint32_t keep = keep_value(i, j);
      uint32_t v = std::max(delete_value(i, j), at(i, j + 1));
      if (keep != kNone) v = std::max(v, keep);
      at(i, j) = v;
    }
  }

  size_t i = 0, j = 0;
  while (i < n && j < m) {
    const size_t len = std::max<size_t>(block_len(i), 1);
    if (keep_value(i, j) == at(i, j)) {
      diff_push(steps, DiffStepKind::Keep, a.bytes(hc + i, hc + i + len));
      i += len;
      j += len;
    } else if (delete_value(i, j) < at(i, j + 1)) {
      diff_push(steps, DiffStepKind::Insert, b.bytes(hc + j, hc + j + 1));
      ++j;
    } else {
      diff_push(steps, DiffStepKind::Delete, a.bytes(hc + i, hc + i + len));
      i += len;
    }
  }
  diff_push(steps, DiffStepKind::Delete, a.bytes(hc + i, hc + n));
  diff_push(steps, DiffStepKind::Insert, b.bytes(hc + j, hc + m));
  diff_push(steps, DiffStepKind::Keep, a.bytes(on - tc, on));
  return steps;
}

}  // namespace

std::vector<DiffStep> text_diff_keeping_blocks(std::string_view old_text, std::string_view new_text,
                                               std::span<const DiffBlock> blocks, uint64_t max_pairs) {
  // Texts of ASCII alone (most edited runs) are diffed byte for byte, the same diff without
  // the tables of character bounds.
  if (all_ascii(old_text) && all_ascii(new_text)) {
    return diff_texts(AsciiChars{old_text}, AsciiChars{new_text}, old_text, new_text, blocks, max_pairs);
  }
  return text_diff_by_characters(old_text, new_text, blocks, max_pairs);
}

std::vector<DiffStep> text_diff_by_characters(std::string_view old_text, std::string_view new_text,
                                              std::span<const DiffBlock> blocks, uint64_t max_pairs) {
  return diff_texts(Chars{old_text, diff_char_bounds(old_text)}, Chars{new_text, diff_char_bounds(new_text)},
                    old_text, new_text, blocks, max_pairs);
}

DiffMapped text_diff_map_offset(std::span<const DiffStep> steps, size_t offset) {
  size_t o = 0, x = 0;
  for (const DiffStep& step : steps) {
    switch (step.kind) {
      case DiffStepKind::Keep:
        if (offset < o + step.bytes) return {true, x + offset - o};
        o += step.bytes;
        x += step.bytes;
        break;
      case DiffStepKind::Delete:
        if (offset < o + step.bytes) return {false, x};
        o += step.bytes;
        break;
      case DiffStepKind::Insert:
        x += step.bytes;
        break;
    }
  }
  return {offset == o, x};
}

}  // namespace qp
