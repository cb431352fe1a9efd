// JsonWriter<Sink>: compact JSON output (no whitespace) into a sink. Three sinks:
// StringSink appends to a buffer, CountingSink only counts, BudgetSink counts against a
// BudgetWriter and fails with "over budget". A failure is sticky: once the writer has failed
// it writes nothing further, and finish() returns the first error.
//
// Strings are escaped as \" \\ \b \t \n \f \r, other bytes below 0x20 as \u00xx with lower-case
// hex digits; everything else (the solidus, DEL, non-ASCII UTF-8) is copied unchanged.
//
// Non-finite floats: writers of stored model text refuse a non-finite float in a member that
// must hold a number (NonFinite::Refuse), because null would not read back; output-only writers
// write null (NonFinite::Null). An optional float is written as null either way.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/number_text.h"
#include "base/short_bytes.h"
#include "base/result.h"
#include "base/utf.h"
#include "json/budget_writer.h"
#include "json/string_scan.h"

namespace qp::json {

struct JsonWriteError {
  enum class Kind : uint8_t {
    OverBudget,  // the budget sink refused a write
    NonFinite,   // a stored writer met NaN or an infinity where a number is required
    Unreadable,  // content to be written could not be read from where it is kept
  };
  Kind kind = Kind::OverBudget;
  std::string message;
  bool operator==(const JsonWriteError&) const = default;
};

enum class NonFinite : uint8_t { Null, Refuse };

// What a writer noted about its own text that its readers may refuse: the deepest nesting of
// containers, 32-bit floats that were not finite and went out as null (which a required f32
// does not read back), and strings that are not well-formed UTF-8 (copied unchanged, which a
// reader refuses). A non-finite optional f64 also goes out as null, but every reader of one
// takes null back.
struct WrittenTextAudit {
  uint32_t maxDepth = 0;
  uint64_t nullF32 = 0;
  uint64_t malformedStrings = 0;
  // Whether a reader with a nesting limit of `nesting_limit` (json/limits.h) meets none of
  // these in the text.
  bool reads_back(uint32_t nesting_limit) const {
    return maxDepth < nesting_limit && nullF32 == 0 && malformedStrings == 0;
  }
};

// The float notation of a writer: f64 model text ("1e+16") unless a caller picks another.
using FloatFormat = size_t (*)(double, char*);

// A place in the output left for text that its writer fills in afterwards (a media part's
// Base64, encoded straight into a buffer of the final length): where it goes and the value whose
// writer left it, which only that writer's own code reads back.
struct DeferredText {
  size_t offset = 0;
  const void* source = nullptr;
};

// A long text written as blocks of about `kBytes` each rather than one buffer, so that writing
// it never copies what is written to grow the buffer. The block being written is the sink's
// buffer; `full` holds the ones before it, in order.
struct TextBlocks {
  static constexpr size_t kBytes = size_t{1} << 20;
  std::vector<std::string> full;
  size_t fullBytes = 0;  // the length of the blocks in `full`

  // Called when `n` more bytes would take `block` past `kBytes` (a block grows as a string does
  // up to there): a block holding text joins `full`, without much room to spare, and the next
  // starts empty with room for a whole block.
  void make_room(std::string& block, size_t n) {
    if (block.empty()) {
      block.reserve(n);
      return;
    }
    if (block.capacity() - block.size() > kBytes / 16) block.shrink_to_fit();
    fullBytes += block.size();
    full.push_back(std::move(block));
    block = std::string();
    block.reserve(std::max(kBytes, n));
  }
};

struct StringSink {
  std::string* out;
  std::vector<DeferredText>* deferred = nullptr;  // set when the caller fills deferred text
  TextBlocks* blocks = nullptr;                   // set when the text is written in blocks
  bool write(const char* p, size_t n) {
    if (blocks && out->size() + n > TextBlocks::kBytes) blocks->make_room(*out, n);
    out->append(p, n);
    return true;
  }
  // Notes that the text of `source` belongs at the current end; false when this sink takes
  // every text as it comes.
  bool defer(const void* source) {
    if (!deferred) return false;
    deferred->push_back(DeferredText{(blocks ? blocks->fullBytes : 0) + out->size(), source});
    return true;
  }
};

struct CountingSink {
  uint64_t count = 0;
  bool write(const char*, size_t n) {
    count += n;
    return true;
  }
};

struct BudgetSink {
  BudgetWriter* budget;
  bool write(const char*, size_t n) { return budget->write_all(n).ok(); }
};

// Any of the three sinks above, behind one type: the writers of compiled types (json/compiled.h)
// are built over it once rather than once for each sink, which a large declared tree (the shape
// tree, a chart) made the larger part of its library's compile.
//
// Text for a string goes first into a small buffer of the sink's own and over to the string a
// buffer at a time: a write is then a bounds test and a copy, inlined where it is made, instead
// of a string append per token. The room in the buffer stops where the string would pass the end
// of its block, so that a write that would is handed to the string alone, where it always was.
// The string holds all that was written only once flush() has run (write_through_any runs it).
class AnySink {
 public:
  std::string* out = nullptr;
  std::vector<DeferredText>* deferred = nullptr;
  TextBlocks* blocks = nullptr;
  // The length past which `out` is a full block: never for a text written in one buffer.
  size_t block_bytes = SIZE_MAX;
  uint64_t* count = nullptr;
  BudgetWriter* budget = nullptr;

  explicit AnySink(StringSink& s)
      : out(s.out), deferred(s.deferred), blocks(s.blocks), block_bytes(s.blocks ? TextBlocks::kBytes : SIZE_MAX) {
    open_room();
  }
  explicit AnySink(CountingSink& s) : count(&s.count) {}
  explicit AnySink(BudgetSink& s) : budget(s.budget) {}
  // The buffer's place is part of the sink.
  AnySink(const AnySink&) = delete;
  AnySink& operator=(const AnySink&) = delete;

  [[gnu::always_inline]] bool write(const char* p, size_t n) {
    // Never true of a counting or budget sink, whose room is empty (both ends null) while
    // n > 0; a write of nothing copies nothing.
    if (n <= static_cast<size_t>(room_end_ - cur_)) [[likely]] {
      copy_short(p, n);
      cur_ += n;
      return true;
    }
    return write_past_room(p, n);
  }
  // Writes the n bytes at p as write() does, where `readable` bytes at p (at least n, a constant
  // where this is written) may be read: where that many fit the buffer they are copied at once
  // and the ones past n are written over by the text that follows; else the first `head` bytes
  // are written, then the rest.
  [[gnu::always_inline]] bool write_within(const char* p, size_t n, size_t readable, size_t head) {
    if (readable <= static_cast<size_t>(room_end_ - cur_)) [[likely]] {
      copy_short(p, readable);
      cur_ += n;
      return true;
    }
    return write_in_two(p, n, head);
  }
  // Writes the n bytes at p between quotes, as write('"'), write(p, n) (when n > 0) and
  // write('"') do: in one step where all fit the buffer.
  bool write_quoted(const char* p, size_t n) {
    if (n + 2 <= static_cast<size_t>(room_end_ - cur_)) [[likely]] {
      cur_[0] = '"';
      copy_short_bytes(cur_ + 1, p, n);
      cur_[n + 1] = '"';
      cur_ += n + 2;
      return true;
    }
    return write_quoted_past_room(p, n);
  }
  // As StringSink::defer; a counting or budget sink takes every text as it comes.
  bool defer(const void* source) {
    if (!deferred) return false;
    flush();
    deferred->push_back(DeferredText{(blocks ? blocks->fullBytes : 0) + out->size(), source});
    return true;
  }
  // Hands the buffered text over to the string (a counting or budget sink buffers nothing).
  void flush() {
    if (!out || cur_ == buffer_) return;
    out->append(buffer_, static_cast<size_t>(cur_ - buffer_));
    open_room();
  }

 private:
  static constexpr size_t kBufferBytes = 2048;

  // An empty buffer, with room up to its end or up to the end of the string's block.
  void open_room() {
    cur_ = buffer_;
    const size_t size = out->size();
    const size_t to_block_end = block_bytes > size ? block_bytes - size : 0;
    room_end_ = buffer_ + std::min(kBufferBytes, to_block_end);
  }

  // Copies n bytes to cur_: most writes are punctuation, a key or a number, copied with a few
  // moves of fixed size rather than a call.
  [[gnu::always_inline]] void copy_short(const char* p, size_t n) { copy_short_bytes(cur_, p, n); }

  [[gnu::noinline]] bool write_quoted_past_room(const char* p, size_t n) {
    return write("\"", 1) && (n == 0 || write(p, n)) && write("\"", 1);
  }

  [[gnu::noinline]] bool write_in_two(const char* p, size_t n, size_t head) {
    if (!write(p, head)) return false;
    return head == n || write(p + head, n - head);
  }

  [[gnu::noinline]] bool write_past_room(const char* p, size_t n) {
    if (out) {
      flush();
      if (out->size() + n > block_bytes) blocks->make_room(*out, n);
      out->append(p, n);
      open_room();
      return true;
    }
    if (count) {
      *count += n;
      return true;
    }
    return budget->write_all(n).ok();
  }

  char* cur_ = nullptr;
  char* room_end_ = nullptr;
  char buffer_[kBufferBytes];
};

namespace detail {
// Per byte: 0 copied, 1 a two-character escape, 2 the \u00xx form.
constexpr std::array<uint8_t, 256> make_escape_class() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 2;
  for (int c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) t[c] = 1;
  return t;
}
inline constexpr std::array<uint8_t, 256> kEscapeClass = make_escape_class();
inline constexpr char kShortEscape[32] = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r'};
}  // namespace detail

template <class Sink>
class JsonWriter {
 public:
  explicit JsonWriter(Sink& sink, NonFinite non_finite = NonFinite::Null,
                      FloatFormat float_format = &write_f64_model)
      : sink_(sink), non_finite_(non_finite), float_format_(float_format) {}
  // A writer over another sink that carries on from `from`: its options, its failure, the field
  // it names, its nesting and its audit. `from.resume(*this)` takes them back when it is done.
  template <class Other>
  JsonWriter(Sink& sink, JsonWriter<Other>& from)
      : sink_(sink),
        non_finite_(from.non_finite_),
        float_format_(from.float_format_),
        failed_(from.failed_),
        error_(std::move(from.error_)),
        field_(from.field_),
        depth_(from.depth_),
        audit_(from.audit_) {}
  template <class Other>
  void resume(JsonWriter<Other>& inner) {
    failed_ = inner.failed_;
    error_ = std::move(inner.error_);
    field_ = inner.field_;
    depth_ = inner.depth_;
    audit_ = inner.audit_;
  }

  bool ok() const { return !failed_; }
  // The sink, for writers of values that a sink may place itself.
  Sink& sink() { return sink_; }

  // Punctuation and ready-made JSON text; the nesting of containers opened here is noted.
  [[gnu::always_inline]] void raw(char c) {
    note_nesting(c);
    put_inline(&c, 1);
  }
  void raw(std::string_view s) {
    for (char c : s) note_nesting(c);
    put(s.data(), s.size());
  }
  void null() { put_inline("null", 4); }
  void boolean(bool v) { v ? put_inline("true", 4) : put_inline("false", 5); }
  void u64(uint64_t v) {
    char buf[kNumberTextMax];
    put(buf, write_u64(v, buf));
  }
  void i64(int64_t v) {
    char buf[kNumberTextMax];
    put(buf, write_i64(v, buf));
  }
  // A float where a number is required: refused when not finite in a stored writer.
  void f64(double v) {
    if (!std::isfinite(v) && non_finite_ == NonFinite::Refuse) {
      fail(JsonWriteError{JsonWriteError::Kind::NonFinite,
                          field_.empty() ? std::string("non-finite number cannot be stored")
                                         : "non-finite number in field `" + std::string(field_) +
                                               "` cannot be stored"});
      return;
    }
    optional_f64(v);
  }
  // A float whose absence is allowed: null when not finite.
  void optional_f64(double v) {
    if (!std::isfinite(v)) return null();
    char buf[kNumberTextMax];
    put(buf, float_format_(v, buf));
  }
  void f32(float v) {
    if (!std::isfinite(v)) ++audit_.nullF32;
    char buf[kNumberTextMax];
    put(buf, write_f32_display(v, buf));
  }
  void string(std::string_view s) {
    uint64_t high = 0;
    if (detail::plain_string_bytes(s.data(), s.size(), high)) {
      // Most strings need no escape: written with their quotes in one piece where the sink
      // takes it so.
      put_quoted(s.data(), s.size());
      if ((high & detail::kHighs) && !utf8_valid(s)) ++audit_.malformedStrings;
      return;
    }
    high = 0;
    raw('"');
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    while (p < end) {
      // Words without a byte to escape are passed over whole.
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (detail::has_string_special(word)) break;
        high |= word;
        p += 8;
      }
      if (p == end) break;
      const uint8_t cls = detail::kEscapeClass[static_cast<uint8_t>(*p)];
      if (cls == 0) {
        high |= static_cast<uint8_t>(*p);
        ++p;
        continue;
      }
      if (p > run) put(run, static_cast<size_t>(p - run));
      const auto c = static_cast<uint8_t>(*p);
      if (cls == 1) {
        const char esc[2] = {'\\', c == '"' ? '"' : c == '\\' ? '\\' : detail::kShortEscape[c]};
        put(esc, 2);
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        put(esc, 6);
      }
      run = ++p;
    }
    if (p > run) put(run, static_cast<size_t>(p - run));
    raw('"');
    if ((high & detail::kHighs) && !utf8_valid(s)) ++audit_.malformedStrings;
  }
  // A key of a declared record: plain ASCII that needs no escaping.
  void key(std::string_view name) {
    // One write for the whole key where it fits the buffer, as record names do.
    char buf[64];
    if (name.size() + 3 <= sizeof buf) {
      buf[0] = '"';
      std::memcpy(buf + 1, name.data(), name.size());
      buf[name.size() + 1] = '"';
      buf[name.size() + 2] = ':';
      put(buf, name.size() + 3);
      return;
    }
    raw('"');
    put(name.data(), name.size());
    put("\":", 2);
  }

  // A key made ready beforehand: quoted, with its colon and any comma before it.
  void key_text(std::string_view ready) { put(ready.data(), ready.size()); }
  // A record member's key made ready beforehand: `text` holds it as written after another
  // member (`,"name":`, `chars` bytes, a constant where this is written) followed by `null` and
  // one more byte. The first member of an object is written without the comma.
  [[gnu::always_inline]] void member_key(const char* text, size_t chars, bool first) {
    const size_t skip = first ? 1 : 0;
    if constexpr (requires { sink_.write_within(text, chars, chars, chars); }) {
      if (failed_) return;
      if (!sink_.write_within(text + skip, chars - skip, chars, chars - skip)) fail_over_budget();
    } else {
      put(text + skip, chars - skip);
    }
  }
  // The key as member_key() writes it, then null: the text of key_text() and null().
  [[gnu::always_inline]] void member_key_null(const char* text, size_t chars, bool first) {
    const size_t skip = first ? 1 : 0;
    if constexpr (requires { sink_.write_within(text, chars, chars, chars); }) {
      if (failed_) return;
      if (!sink_.write_within(text + skip, chars + 4 - skip, chars + 4, chars - skip)) fail_over_budget();
    } else {
      put(text + skip, chars - skip);
      put(text + chars, 4);
    }
  }

  // The member being written, named in the non-finite refusal.
  void set_field(std::string_view name) { field_ = name; }

  void fail(JsonWriteError e) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(e);
  }
  Status<JsonWriteError> finish() {
    if (failed_) return err(error_);
    return Unit{};
  }
  const WrittenTextAudit& audit() const { return audit_; }

 private:
  template <class>
  friend class JsonWriter;

  [[gnu::always_inline]] void note_nesting(char c) {
    if (c == '[' || c == '{') {
      if (++depth_ > audit_.maxDepth) audit_.maxDepth = depth_;
    } else if (c == ']' || c == '}') {
      --depth_;
    }
  }

  void put(const char* p, size_t n) { put_inline(p, n); }
  // put() written in place: for text of a length known where it is written (punctuation, a
  // record's keys), whose copy then takes a few moves of that size.
  [[gnu::always_inline]] void put_inline(const char* p, size_t n) {
    if (failed_) return;
    if (!sink_.write(p, n)) fail_over_budget();
  }
  // The n bytes at p between quotes, as put('"'), put(p, n) (when n > 0) and put('"').
  void put_quoted(const char* p, size_t n) {
    if constexpr (requires { sink_.write_quoted(p, n); }) {
      if (failed_) return;
      if (!sink_.write_quoted(p, n)) fail_over_budget();
    } else {
      put_inline("\"", 1);
      if (n > 0) put(p, n);
      put_inline("\"", 1);
    }
  }
  [[gnu::noinline]] void fail_over_budget() {
    fail(JsonWriteError{JsonWriteError::Kind::OverBudget, kOverBudget});
  }

  Sink& sink_;
  NonFinite non_finite_;
  FloatFormat float_format_;
  bool failed_ = false;
  JsonWriteError error_;
  std::string_view field_;
  uint32_t depth_ = 0;
  WrittenTextAudit audit_;
};

// Runs `write` with a writer over `w`'s sink as an AnySink, carrying on from `w` and handing its
// state and its text back afterwards.
template <class S, class F>
void write_through_any(JsonWriter<S>& w, F&& write) {
  AnySink any(w.sink());
  JsonWriter<AnySink> inner(any, w);
  write(inner);
  if constexpr (std::is_same_v<S, StringSink>) any.flush();
  w.resume(inner);
}

}  // namespace qp::json
