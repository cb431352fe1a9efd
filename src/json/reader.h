// JsonReader: a single pass over JSON text held in memory. It gives the typed readers of
// json/types.h and json/record.h the tokens they need (strings, numbers, literals, container
// punctuation) and reads whole values ahead into a JsonValue or skips them, all under one
// nesting counter.
//
// Errors are kept in the reader; every operation returns false once one is set, and the
// caller returns at once. Error positions follow two rules: an error found at the last byte
// read has the position after that byte (`fail`), an error about the next byte, not yet read,
// includes that byte (`fail_peek`). Data errors are raised without a position; the reader
// of the container that holds the value gives them the position at which reading stopped
// (`fix_position`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_error.h"
#include "json/limits.h"
#include "json/value.h"

namespace qp::json {

// A number as the text wrote it: without fraction or exponent an integer, unsigned unless it
// has a minus sign; otherwise (or when it does not fit 64 bits, or is -0) a double.
struct Number {
  enum class Kind : uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
  // For a double written as an integer (-0, or beyond 64 bits): its text; empty otherwise.
  std::string_view integer_text;
  std::string describe() const;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text, uint32_t depth = kNestingLimit);

  // Skips whitespace (space, tab, line feed, carriage return); the next byte, or -1 at the end.
  int peek_ws() {
    while (p_ < end_) {
      const char c = *p_;
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
      ++p_;
    }
    return -1;
  }
  int peek() const { return p_ < end_ ? static_cast<unsigned char>(*p_) : -1; }
  void eat() { ++p_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  // The text not yet read, and a step over the first `n` bytes of it, for a reader that has
  // recognised them itself.
  std::string_view rest() const { return std::string_view(p_, static_cast<size_t>(end_ - p_)); }
  void skip(size_t n) { p_ += n; }

  // A place to read again from: the position and nesting, taken while no error is set.
  struct Mark {
    const char* p;
    uint32_t depth;
  };
  Mark mark() const { return {p_, depth_}; }
  // Back to `m`, with whatever error was set since dropped.
  void rewind(const Mark& m) {
    p_ = m.p;
    depth_ = m.depth;
    failed_ = false;
    error_ = JsonError{};
  }

  // Errors. Each returns false.
  bool fail(JsonErrorCode code);
  bool fail_peek(JsonErrorCode code);
  bool fail_data(JsonError e);
  // Gives a positionless error the position after the last byte read.
  void fix_position();
  bool failed() const { return failed_; }
  const JsonError& error() const { return error_; }
  JsonError take_error() { return std::move(error_); }

  // Tokens.
  bool parse_ident(const char* rest);                 // the bytes after the first of a literal
  bool parse_string(std::string_view& out);           // after the opening quote; `out` lives
                                                      // until the next string is read
  bool parse_number(bool positive, Number& out);      // after "-" for a negative number
  bool enter();                                       // before eating "[" or "{"
  void leave() { ++depth_; }

  // Containers.
  bool has_next_element(bool& first, bool& has);      // leaves "]" unread
  bool next_key(bool& first, bool& has, std::string_view& key);  // leaves "}" unread
  bool parse_colon();
  bool end_seq();   // the "]" after the last element
  bool end_map();   // the "}" after the last member
  // After an error inside a container: read on as far as the container's end check would,
  // so that the error then takes the position at which reading stopped.
  void end_seq_after_error();
  void end_map_after_error();
  // Only whitespace may follow the value.
  bool finish();

  // Whole values.
  bool read_value(JsonValue& out);
  bool skip_value();
  // The next value is not of the expected kind: reads it if it is a scalar and fails with
  // "invalid type: {}, expected {}".
  bool peek_invalid_type(std::string_view expected);

 private:
  struct Position {
    size_t line, column;
  };
  // The line and column after `index` bytes; `includes_faulty_byte` when the last of them is
  // the byte at fault.
  Position position_of(size_t index, bool includes_faulty_byte = false) const;
  bool parse_escape();
  bool decode_hex(uint32_t& out);
  template <bool Build>
  bool walk(JsonValue* out);

  struct Frame {
    JsonValue* value;
    bool object;
    bool first;
  };

  const char* begin_;
  const char* p_;
  const char* end_;
  uint32_t depth_;
  bool failed_ = false;
  JsonError error_;
  std::string scratch_;
  std::vector<Frame> stack_;
};

}  // namespace qp::json
