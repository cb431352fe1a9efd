// The characters of a run as a story read holds them: UTF-8 that a short run holds as one string
// and a long one in immutable pieces of a few kilobytes, shared between copies. A keystroke in a
// long run makes a new text that shares every piece but the one it reaches (and that piece's
// neighbour where the two are small enough to join), so that typing in a run of a megabyte copies
// a piece and a list of pointers, not the megabyte. The text behaves as a value: copies never see
// a later change, two texts compare by their bytes whatever their pieces, and readers that need
// the bytes in one string get them joined once (kept beside the pieces while the text lives).
//
// Pieces are cut between characters, so each holds whole characters with its UTF-16 length, and
// each holds at least kMinPieceBytes bytes, so that a short sequence of bytes lies across at most
// two of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qp::deck {

// The bytes of a text that writing it as XML character data treats apart, counted.
struct TextMarkupCensus {
  uint64_t line_feeds = 0;
  uint64_t stretches = 0;  // the non-empty stretches between line feeds and the text's ends
  uint64_t carriage_returns = 0;
  uint64_t escapes = 0;     // '&', '<' and '>'
  uint64_t cdata_ends = 0;  // occurrences of "]]>"

  bool operator==(const TextMarkupCensus&) const = default;
};
TextMarkupCensus text_markup_census(std::string_view text);

// The bytes of the character at byte `i` of valid UTF-8 that the file cannot hold, or 0: the C0
// controls other than tab, line feed and carriage return are single bytes, U+FFFE and U+FFFF three.
size_t text_unsaved_at(std::string_view utf8, size_t i);
// Whether every character of valid UTF-8 is one the file holds as it is (the test above at every
// byte, over blocks of bytes at a time).
bool text_saves_as_is(std::string_view utf8);

// What one pass over a text's bytes tells, each exactly as the test of its own would: whether they
// are well-formed UTF-8, their UTF-16 length (utf16_length's count where they are not), their
// markup census, and whether every byte passes text_unsaved_at. A long text a peer sends is read
// once, not once for each.
struct TextScan {
  bool valid = true;
  uint64_t units = 0;
  TextMarkupCensus census;
  bool saves_as_is = true;
};
TextScan text_scan(std::string_view text);

class RunText {
 public:
  // The longest text held as one string.
  static constexpr size_t kFlatBytes = 16 * 1024;
  // The size longer text is cut into, and the bounds every piece keeps.
  static constexpr size_t kPieceBytes = 8 * 1024;
  static constexpr size_t kMinPieceBytes = 2 * 1024;
  static constexpr size_t kMaxPieceBytes = 16 * 1024;

  RunText() = default;
  RunText(std::string text);  // NOLINT(google-explicit-constructor): as std::string
  RunText(std::string_view text) : RunText(std::string(text)) {}  // NOLINT: as std::string
  RunText(const char* text) : RunText(std::string(text)) {}       // NOLINT: as std::string
  RunText(const RunText& other) : flat_(other.flat_), rope_(other.rope_) { hold(); }
  RunText(RunText&& other) noexcept : flat_(std::move(other.flat_)), rope_(std::exchange(other.rope_, nullptr)) {}
  RunText& operator=(const RunText& other) {
    if (this != &other) {
      RunText copy(other);
      swap(copy);
    }
    return *this;
  }
  RunText& operator=(RunText&& other) noexcept {
    swap(other);
    return *this;
  }
  RunText& operator=(std::string text) { return *this = RunText(std::move(text)); }
  RunText& operator=(std::string_view text) { return *this = RunText(std::string(text)); }
  RunText& operator=(const char* text) { return *this = RunText(std::string(text)); }
  ~RunText() { release(); }
  void swap(RunText& other) noexcept {
    flat_.swap(other.flat_);
    std::swap(rope_, other.rope_);
  }

  // Bytes.
  size_t size() const;
  bool empty() const { return size() == 0; }
  // Whether the text is held in pieces.
  bool in_pieces() const { return rope_ != nullptr; }
  // Calls `fn(std::string_view)` with each non-empty piece in order.
  template <class Fn>
  void each_piece(Fn&& fn) const;

  // The UTF-16 length of well-formed text.
  uint64_t utf16_size() const;
  // Whether the bytes are well-formed UTF-8, and then their UTF-16 length (known for a text in
  // pieces, which were measured as they were made).
  bool valid_utf16_size(uint64_t& units) const;
  // The byte at which each unit offset of `units` (sorted, none beyond the text) begins; false
  // where one falls between the halves of a surrogate pair.
  bool byte_offsets(const std::vector<uint64_t>& units, std::vector<size_t>& bytes) const;
  // The markup census of the whole text: each piece's, counted once and kept with it, and what
  // lies across the cuts between them.
  TextMarkupCensus markup_census() const;
  // Whether every character is one the file holds as it is (text_saves_as_is): known for a text in
  // pieces, which were tested as they were made.
  bool saves_as_is() const;

  // The bytes in one string: the text itself when held as one, else its pieces joined (once).
  const std::string& str() const;
  std::string_view view() const { return str(); }
  operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
  operator std::string_view() const { return str(); }    // NOLINT(google-explicit-constructor)
  const char* c_str() const { return str().c_str(); }

  RunText& operator+=(std::string_view more);
  RunText& operator+=(const RunText& more);
  RunText& operator+=(const std::string& more) { return *this += std::string_view(more); }
  RunText& operator+=(const char* more) { return *this += std::string_view(more); }

  // Defined here, so that only argument-dependent lookup finds them: a comparison of two
  // standard strings never converts one of them to a RunText to meet these.
  friend bool operator==(const RunText& a, const RunText& b) { return equal(a, b); }
  friend bool operator==(const RunText& a, std::string_view b) { return equal(a, b); }
  friend bool operator==(const RunText& a, const std::string& b) { return a == std::string_view(b); }
  friend bool operator==(const RunText& a, const char* b) { return a == std::string_view(b); }
  friend std::string operator+(const std::string& a, const RunText& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const RunText& b) { return std::move(a) + b.str(); }
  friend std::string operator+(const char* a, const RunText& b) { return a + b.str(); }
  friend std::string operator+(const RunText& a, std::string_view b) { return a.str() + std::string(b); }
  friend std::string operator+(const RunText& a, const char* b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const RunText& text) { return out << text.str(); }

  // Bytes copied into pieces made from other text, and bytes of texts in pieces joined into one
  // string, on every thread since the process started: what typing in a long run costs, for tests.
  static uint64_t piece_bytes_made();
  static uint64_t joined_bytes();

  class Builder;

 private:
  static bool equal(const RunText& a, std::string_view b);
  static bool equal(const RunText& a, const RunText& b);
  struct Piece;
  struct Rope;
  using PiecePtr = std::shared_ptr<const Piece>;
  void hold() const;
  void release();
  static RunText from_rope(Rope* rope);

  std::string flat_;      // the text, when held as one string
  Rope* rope_ = nullptr;  // the pieces, when held in them (flat_ then empty)
};

// One piece of a long text: whole characters, and what one pass over them tells (text_scan). The
// piece holds its bytes itself, or views them where another's storage keeps them (a long text a
// peer sent, as the document holds it) with a hold on that storage.
struct RunText::Piece {
  std::string own;
  std::shared_ptr<const void> held;
  std::string_view bytes;
  uint64_t units = 0;
  bool valid = true;  // well-formed UTF-8
  bool saves = true;  // every character saves as it is
  TextMarkupCensus census;

  explicit Piece(std::string text);
  Piece(std::string_view viewed, std::shared_ptr<const void> hold);
  Piece(const Piece&) = delete;  // `bytes` may view `own`
  Piece& operator=(const Piece&) = delete;
  const TextMarkupCensus& markup_census() const { return census; }

 private:
  void scan();
};

// The pieces of a long text, shared by its copies.
struct RunText::Rope {
  std::atomic<uint32_t> holders{1};
  std::vector<PiecePtr> pieces;
  size_t bytes = 0;
  uint64_t units = 0;
  bool valid = true;
  // The pieces joined, made for the first reader that asks for the bytes in one string.
  mutable std::atomic<std::string*> joined{nullptr};

  ~Rope() { delete joined.load(std::memory_order_acquire); }
};

// Makes a text from ranges of other texts and new bytes, in order: a range that covers whole
// pieces of a text in pieces shares them, and everything else is copied into new pieces cut to
// the bounds pieces keep. A short result is held as one string.
class RunText::Builder {
 public:
  // Appends bytes (whole characters).
  void append(std::string_view bytes);
  // The same for bytes that `hold` keeps as they are while it lives: a long stretch of them is
  // viewed where they lie, in pieces that share the hold, not copied.
  void append_held(std::string_view bytes, const std::shared_ptr<const void>& hold);
  // Appends bytes [from, to) of `text` (cut between characters).
  void append(const RunText& text, size_t from, size_t to);
  // Makes room at once for a text of at most `bytes` bytes, when that is short enough to be held
  // as one string (which is then made in place, without growing it step by step).
  void reserve(size_t bytes) {
    if (bytes <= kFlatBytes && pieces_.empty()) pending_.reserve(bytes);
  }
  // The text made; the builder is left empty.
  RunText finish();

 private:
  void share(const PiecePtr& piece);
  // Makes pieces of the bytes waiting in `pending_`.
  void cut_pending();

  // Where the last range of a text in pieces began: its piece, and that piece's first byte.
  struct Cursor {
    const Rope* rope = nullptr;
    size_t piece = 0;
    size_t byte = 0;
  };

  std::vector<PiecePtr> pieces_;
  std::string pending_;
  size_t bytes_ = 0;
  Cursor cursor_;
};

template <class Fn>
void RunText::each_piece(Fn&& fn) const {
  if (!rope_) {
    if (!flat_.empty()) fn(std::string_view(flat_));
    return;
  }
  for (const PiecePtr& piece : rope_->pieces) fn(std::string_view(piece->bytes));
}

}  // namespace qp::deck
