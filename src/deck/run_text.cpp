#include "deck/run_text.h"

#include <algorithm>
#include <cstring>

#include "base/utf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qp::deck {

namespace {

std::atomic<uint64_t> g_piece_bytes_made{0};
std::atomic<uint64_t> g_joined_bytes{0};

// The occurrences of `c` in `text`.
uint64_t count_byte(std::string_view text, char c) {
  uint64_t n = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); const void* found = std::memchr(at, c, static_cast<size_t>(end - at));) {
    ++n;
    at = static_cast<const char*>(found) + 1;
  }
  return n;
}

// Whether the byte begins a character (is not a continuation byte of UTF-8).
bool begins_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Appends pieces of about kPieceBytes made from `text` (longer than kMaxPieceBytes, or else one
// piece, which takes the string's bytes), each cut between characters.
template <class Piece, class Ptr>
void cut_into(std::vector<Ptr>& out, std::string&& text) {
  if (text.size() <= RunText::kMaxPieceBytes) {
    out.push_back(std::make_shared<const Piece>(std::move(text)));
    return;
  }
  const size_t parts = (text.size() + RunText::kPieceBytes - 1) / RunText::kPieceBytes;
  size_t from = 0;
  for (size_t k = 1; k <= parts; ++k) {
    size_t to = k == parts ? text.size() : text.size() * k / parts;
    // Back to the start of the character the cut falls in (at most three bytes).
    while (to > from && to < text.size() && !begins_character(text[to])) --to;
    if (to == from) continue;
    out.push_back(std::make_shared<const Piece>(text.substr(from, to - from)));
    from = to;
  }
}

// Texts up to this long are looked through once for the bytes the census counts before counting.
constexpr size_t kQuickCensusBytes = 4096;

// Whether `text` holds a byte the census counts: a line feed, a carriage return, '&', '<' or '>'
// (every "]]>" ends in one). Most of a run's text holds none.
bool holds_markup_byte(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), amp = _mm_set1_epi8('&');
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>');
  for (; end - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, amp),
                                                  _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt))));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; at < end; ++at) {
    const char c = *at;
    if (c == '\n' || c == '\r' || c == '&' || c == '<' || c == '>') return true;
  }
  return false;
}

}  // namespace

TextMarkupCensus text_markup_census(std::string_view text) {
  TextMarkupCensus out;
  // A short text without any of the bytes counted is one stretch (or none), in one pass rather
  // than one for each byte counted.
  if (text.size() <= kQuickCensusBytes && !holds_markup_byte(text)) {
    out.stretches = text.empty() ? 0 : 1;
    return out;
  }
  // The line feeds, and the stretches between them that hold characters.
  for (size_t from = 0;;) {
    const void* lf = std::memchr(text.data() + from, '\n', text.size() - from);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    if (end > from) ++out.stretches;
    if (!lf) break;
    ++out.line_feeds;
    from = end + 1;
  }
  out.carriage_returns = count_byte(text, '\r');
  out.escapes = count_byte(text, '&') + count_byte(text, '<') + count_byte(text, '>');
  for (size_t at = text.find("]]>"); at != std::string_view::npos; at = text.find("]]>", at + 3)) ++out.cdata_ends;
  return out;
}

size_t text_unsaved_at(std::string_view utf8, size_t i) {
  const auto b = static_cast<unsigned char>(utf8[i]);
  if (b < 0x20) return b == 0x9 || b == 0xA || b == 0xD ? 0 : 1;
  if (b == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xBE) {
    return 3;
  }
  return 0;
}

bool text_saves_as_is(std::string_view utf8) {
  size_t i = 0;
  // Bytes tested one by one from `from` to `to` (a character begun there may run past it).
  auto saves = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      if (text_unsaved_at(utf8, k) != 0) return false;
    }
    return true;
  };
#if defined(__SSE2__)
  // Most text holds neither a C0 control nor the lead byte 0xEF of U+FFFE and U+FFFF: 32 bytes are
  // tested at a time, and only the tail and a block holding such a byte byte by byte.
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xEF));
  const __m128i zero = _mm_setzero_si128();
  auto near = [&](size_t at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf8.data() + at));
    return _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(b, below), zero), _mm_cmpeq_epi8(b, lead));
  };
  for (; i + 32 <= utf8.size(); i += 32) {
    if (_mm_movemask_epi8(_mm_or_si128(near(i), near(i + 16))) != 0 && !saves(i, i + 32)) return false;
  }
#endif
  return saves(i, utf8.size());
}

namespace {

// Adds bytes [from, to) of `text` to the scan byte by byte: `from` begins a character and `to`
// ends one (the byte there, if any, is no continuation byte), so that the bytes are whole
// characters, tested for well-formed UTF-8 as a whole. `after_lf` tells whether the byte before
// `from` was a line feed (or `from` the text's start), and is left telling it of `to`.
void scan_bytes(std::string_view text, size_t from, size_t to, TextScan& out, bool& after_lf) {
  bool ascii = true;
  for (size_t k = from; k < to; ++k) {
    const char c = text[k];
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c == '\n') {
      ++out.census.line_feeds;
      after_lf = true;
      continue;
    }
    if (after_lf) ++out.census.stretches;
    after_lf = false;
    if (c == '\r') {
      ++out.census.carriage_returns;
    } else if (c == '&' || c == '<' || c == '>') {
      ++out.census.escapes;
    } else if (c == ']' && k + 2 < text.size() && text[k + 1] == ']' && text[k + 2] == '>') {
      ++out.census.cdata_ends;
    }
    if (out.saves_as_is && text_unsaved_at(text, k) != 0) out.saves_as_is = false;
  }
  if (ascii) {
    out.units += to - from;
    return;
  }
  uint64_t units = 0;
  if (!utf8_valid_utf16_length(text.substr(from, to - from), units)) out.valid = false;
  out.units += units;
}

}  // namespace

TextScan text_scan(std::string_view text) {
  TextScan out;
  bool after_lf = true;
  size_t i = 0;
  const size_t size = text.size();
#if defined(__SSE2__)
  // A block of 64 ASCII bytes that holds no byte the census or the test counts (a C0 control,
  // '&', '<', '>', ']') is 64 units of one stretch; any other block is read byte by byte, up to the
  // end of the character it ends in. A byte counted sets every bit of its lane, and one that is
  // not ASCII its top bit: the top bits of the lanes ORed together tell both at once.
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']');
  // '<' (0x3C) and '>' (0x3E) are the bytes that read as '>' with bit 1 set.
  const __m128i bit1 = _mm_set1_epi8(0x02), gt = _mm_set1_epi8('>');
  auto marked = [&](size_t at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i counted =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(b, below), zero), _mm_cmpeq_epi8(b, amp)),
                     _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(b, bit1), gt), _mm_cmpeq_epi8(b, bracket)));
    return _mm_or_si128(counted, b);
  };
  while (i + 64 <= size) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(marked(i), marked(i + 16)), _mm_or_si128(marked(i + 32), marked(i + 48)));
    if (_mm_movemask_epi8(any) == 0) {
      if (after_lf) ++out.census.stretches;
      after_lf = false;
      out.units += 64;
      i += 64;
      continue;
    }
    size_t end = i + 64;
    while (end < size && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    scan_bytes(text, i, end, out, after_lf);
    i = end;
  }
#endif
  if (i < size) scan_bytes(text, i, size, out, after_lf);
  if (!out.valid) out.units = utf16_length(text);
  return out;
}

RunText::Piece::Piece(std::string text) : own(std::move(text)), bytes(own) {
  scan();
  g_piece_bytes_made.fetch_add(bytes.size(), std::memory_order_relaxed);
}

RunText::Piece::Piece(std::string_view viewed, std::shared_ptr<const void> hold)
    : held(std::move(hold)), bytes(viewed) {
  scan();
}

void RunText::Piece::scan() {
  const TextScan scan = text_scan(bytes);
  valid = scan.valid;
  units = scan.units;
  saves = scan.saves_as_is;
  census = scan.census;
}

RunText::RunText(std::string text) {
  if (text.size() <= kFlatBytes) {
    flat_ = std::move(text);
    return;
  }
  auto* rope = new Rope;
  rope->bytes = text.size();
  cut_into<Piece>(rope->pieces, std::move(text));
  for (const PiecePtr& piece : rope->pieces) {
    rope->units += piece->units;
    rope->valid = rope->valid && piece->valid;
  }
  rope_ = rope;
}

void RunText::hold() const {
  if (rope_) rope_->holders.fetch_add(1, std::memory_order_relaxed);
}

void RunText::release() {
  if (rope_ && rope_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rope_;
  rope_ = nullptr;
}

RunText RunText::from_rope(Rope* rope) {
  RunText out;
  out.rope_ = rope;
  return out;
}

size_t RunText::size() const { return rope_ ? rope_->bytes : flat_.size(); }

uint64_t RunText::utf16_size() const { return rope_ ? rope_->units : utf16_length(flat_); }

bool RunText::valid_utf16_size(uint64_t& units) const {
  if (!rope_) return utf8_valid_utf16_length(flat_, units);
  units = rope_->units;
  return rope_->valid;
}

bool RunText::byte_offsets(const std::vector<uint64_t>& units, std::vector<size_t>& bytes) const {
  bytes.clear();
  if (!rope_) {
    uint64_t unit = 0;
    size_t byte = 0;
    for (const uint64_t target : units) {
      utf8_advance_to_unit(flat_, byte, unit, target);
      if (unit != target) return false;
      bytes.push_back(byte);
    }
    return true;
  }
  const std::vector<PiecePtr>& pieces = rope_->pieces;
  size_t k = 0;
  size_t piece_byte = 0;     // where piece k begins
  uint64_t piece_unit = 0;
  size_t inside_byte = 0;    // how far into piece k the walk has come
  uint64_t inside_unit = 0;
  for (const uint64_t target : units) {
    while (k < pieces.size() && piece_unit + pieces[k]->units < target) {
      piece_byte += pieces[k]->bytes.size();
      piece_unit += pieces[k]->units;
      ++k;
      inside_byte = 0;
      inside_unit = 0;
    }
    if (k == pieces.size()) {
      if (target != piece_unit) return false;
      bytes.push_back(piece_byte);
      continue;
    }
    utf8_advance_to_unit(pieces[k]->bytes, inside_byte, inside_unit, target - piece_unit);
    if (inside_unit != target - piece_unit) return false;
    bytes.push_back(piece_byte + inside_byte);
  }
  return true;
}

TextMarkupCensus RunText::markup_census() const {
  if (!rope_) return text_markup_census(flat_);
  TextMarkupCensus out;
  const Piece* last = nullptr;
  for (const PiecePtr& piece : rope_->pieces) {
    const TextMarkupCensus& own = piece->markup_census();
    out.line_feeds += own.line_feeds;
    out.stretches += own.stretches;
    out.carriage_returns += own.carriage_returns;
    out.escapes += own.escapes;
    out.cdata_ends += own.cdata_ends;
    if (last) {
      // A stretch that goes on across the cut was counted in both pieces; a "]]>" across it in
      // neither (every piece holds at least two bytes, so it lies across one cut at most).
      const std::string_view a = last->bytes, b = piece->bytes;
      if (a.back() != '\n' && b.front() != '\n') --out.stretches;
      const char a2 = a[a.size() - 2], a1 = a.back(), b0 = b[0], b1 = b[1];
      if ((a2 == ']' && a1 == ']' && b0 == '>') || (a1 == ']' && b0 == ']' && b1 == '>')) ++out.cdata_ends;
    }
    last = piece.get();
  }
  return out;
}

bool RunText::saves_as_is() const {
  if (!rope_) return text_saves_as_is(flat_);
  for (const PiecePtr& piece : rope_->pieces) {
    if (!piece->saves) return false;
  }
  return true;
}

const std::string& RunText::str() const {
  if (!rope_) return flat_;
  if (const std::string* joined = rope_->joined.load(std::memory_order_acquire)) return *joined;
  auto* made = new std::string;
  made->reserve(rope_->bytes);
  for (const PiecePtr& piece : rope_->pieces) *made += piece->bytes;
  g_joined_bytes.fetch_add(made->size(), std::memory_order_relaxed);
  std::string* expected = nullptr;
  if (!rope_->joined.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;  // another thread joined them first
    return *expected;
  }
  return *made;
}

RunText& RunText::operator+=(std::string_view more) {
  if (!rope_ && flat_.size() + more.size() <= kFlatBytes) {
    flat_ += more;
    return *this;
  }
  Builder builder;
  builder.append(*this, 0, size());
  builder.append(more);
  return *this = builder.finish();
}

RunText& RunText::operator+=(const RunText& more) {
  if (!rope_ && !more.rope_) return *this += std::string_view(more.flat_);
  Builder builder;
  builder.append(*this, 0, size());
  builder.append(more, 0, more.size());
  return *this = builder.finish();
}

namespace {

// Whether the pieces of `a` hold the bytes of `b` (of the same length), in order.
template <class Pieces>
bool pieces_equal(const Pieces& a, std::string_view b) {
  size_t at = 0;
  bool same = true;
  a.each_piece([&](std::string_view piece) {
    if (same) same = std::memcmp(piece.data(), b.data() + at, piece.size()) == 0;
    at += piece.size();
  });
  return same;
}

}  // namespace

bool RunText::equal(const RunText& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (!a.rope_) return std::string_view(a.flat_) == b;
  return pieces_equal(a, b);
}

bool RunText::equal(const RunText& a, const RunText& b) {
  if (a.rope_ && a.rope_ == b.rope_) return true;
  if (a.size() != b.size()) return false;
  if (!a.rope_) return b == std::string_view(a.flat_);
  if (!b.rope_) return a == std::string_view(b.flat_);
  // Both in pieces, cut at different places: walk both.
  const auto& pa = a.rope_->pieces;
  const auto& pb = b.rope_->pieces;
  size_t i = 0, j = 0, in_a = 0, in_b = 0;
  while (i < pa.size() && j < pb.size()) {
    const std::string_view x = pa[i]->bytes;
    const std::string_view y = pb[j]->bytes;
    if (pa[i] == pb[j] && in_a == 0 && in_b == 0) {
      ++i;
      ++j;
      continue;
    }
    const size_t n = std::min(x.size() - in_a, y.size() - in_b);
    if (std::memcmp(x.data() + in_a, y.data() + in_b, n) != 0) return false;
    in_a += n;
    in_b += n;
    if (in_a == x.size()) {
      ++i;
      in_a = 0;
    }
    if (in_b == y.size()) {
      ++j;
      in_b = 0;
    }
  }
  return true;
}

uint64_t RunText::piece_bytes_made() { return g_piece_bytes_made.load(std::memory_order_relaxed); }

uint64_t RunText::joined_bytes() { return g_joined_bytes.load(std::memory_order_relaxed); }

void RunText::Builder::append(std::string_view bytes) {
  bytes_ += bytes.size();
  while (pending_.size() + bytes.size() > kMaxPieceBytes) {
    // More than a piece holds: the bytes waiting make a piece of about kPieceBytes with the first
    // of these, cut between characters, and the rest goes on.
    size_t take = pending_.size() < kPieceBytes ? kPieceBytes - pending_.size() : 0;
    while (take > 0 && !begins_character(bytes[take])) --take;
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    cut_pending();
  }
  pending_ += bytes;
}

void RunText::Builder::append_held(std::string_view bytes, const std::shared_ptr<const void>& hold) {
  // Fewer bytes than make a piece beside what may wait and what may follow are copied.
  if (!hold || bytes.size() <= kMaxPieceBytes + kPieceBytes) {
    append(bytes);
    return;
  }
  bytes_ += bytes.size();
  // Bytes waiting make a piece of about kPieceBytes with the first of these, cut between characters.
  if (!pending_.empty()) {
    size_t take = pending_.size() < kPieceBytes ? kPieceBytes - pending_.size() : 0;
    while (take > 0 && !begins_character(bytes[take])) --take;
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    cut_pending();
  }
  // Pieces of about kPieceBytes view the bytes; the last few kilobytes wait, copied, so that what
  // comes next may join them.
  while (bytes.size() > kMaxPieceBytes) {
    size_t take = kPieceBytes;
    while (take > 0 && !begins_character(bytes[take])) --take;
    if (take == 0) take = kPieceBytes;  // no character begins there: bytes that are no UTF-8
    pieces_.push_back(std::make_shared<const Piece>(bytes.substr(0, take), hold));
    bytes.remove_prefix(take);
  }
  pending_ += bytes;
}

void RunText::Builder::append(const RunText& text, size_t from, size_t to) {
  to = std::min(to, text.size());
  if (from >= to) return;
  if (!text.rope_) {
    append(std::string_view(text.flat_).substr(from, to - from));
    return;
  }
  // Ranges of one text come in order: the walk goes on from the piece where the last one began.
  const std::vector<PiecePtr>& pieces = text.rope_->pieces;
  if (pieces_.capacity() < pieces.size() + 2) pieces_.reserve(pieces.size() + 2);
  if (cursor_.rope != text.rope_ || from < cursor_.byte) cursor_ = Cursor{text.rope_, 0, 0};
  size_t k = cursor_.piece;
  size_t at = cursor_.byte;
  for (; k < pieces.size() && at + pieces[k]->bytes.size() <= from; ++k) at += pieces[k]->bytes.size();
  cursor_.piece = k;
  cursor_.byte = at;
  for (; k < pieces.size() && at < to; ++k) {
    const PiecePtr& piece = pieces[k];
    const size_t end = at + piece->bytes.size();
    if (from <= at && end <= to) {
      share(piece);
    } else {
      const size_t lo = std::max(from, at) - at;
      const size_t hi = std::min(to, end) - at;
      append(std::string_view(piece->bytes).substr(lo, hi - lo));
    }
    at = end;
  }
}

void RunText::Builder::share(const PiecePtr& piece) {
  bytes_ += piece->bytes.size();
  if (pending_.empty()) {
    pieces_.push_back(piece);
    return;
  }
  // Bytes waiting before the piece join it where they are too few for a piece of their own, or
  // where the two make no more than a piece may hold.
  if (pending_.size() < kMinPieceBytes || pending_.size() + piece->bytes.size() <= kMaxPieceBytes) {
    pending_ += piece->bytes;
    return;
  }
  cut_pending();
  pieces_.push_back(piece);
}

void RunText::Builder::cut_pending() {
  if (pending_.empty()) return;
  // Too few bytes for a piece of their own join the piece before them.
  if (pending_.size() < kMinPieceBytes && !pieces_.empty()) {
    pending_.insert(0, pieces_.back()->bytes);
    pieces_.pop_back();
  }
  cut_into<Piece>(pieces_, std::move(pending_));
  pending_ = std::string();
}

RunText RunText::Builder::finish() {
  const size_t bytes = bytes_;
  bytes_ = 0;
  if (bytes <= kFlatBytes) {
    // Short: one string of every piece and the bytes after them.
    std::string flat;
    if (pieces_.empty()) {
      flat = std::move(pending_);
    } else {
      flat.reserve(bytes);
      for (const PiecePtr& piece : pieces_) flat += piece->bytes;
      flat += pending_;
    }
    pieces_.clear();
    pending_.clear();
    return RunText(std::move(flat));
  }
  cut_pending();
  auto* rope = new Rope;
  rope->pieces = std::move(pieces_);
  pieces_.clear();
  rope->bytes = bytes;
  for (const PiecePtr& piece : rope->pieces) {
    rope->units += piece->units;
    rope->valid = rope->valid && piece->valid;
  }
  return from_rope(rope);
}

}  // namespace qp::deck
