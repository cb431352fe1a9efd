// DecodeError: why bytes are not one update (or state vector) of the version 1 format. Carries
// the code and the byte offset at which the reader stopped.
#pragma once

#include <cstdint>
#include <string>

namespace qp::crdt {

enum class DecodeStatus : uint8_t {
  UnexpectedEnd,        // the bytes end inside a number, string or struct
  IntegerOverflow,      // a variable-length number does not fit its range
  InvalidUtf8,          // a string's bytes are not well-formed UTF-8
  UnknownValueTag,      // an `Any` value starts with an unknown tag byte
  NestingTooDeep,       // an `Any` value or JSON text nests deeper than the limit
  InvalidJson,          // a JSON text inside the update does not parse
  UnknownStructKind,    // a struct's info byte names no known kind
  UnknownTypeRef,       // a type content names no known shared type
  InvalidParentInfo,    // the parent marker of an item is neither 0 nor 1
  EmptyStruct,          // a struct of length zero
  ClockOverflow,        // clock plus length passes the largest exchangeable clock
  ClientOverflow,       // a client id above the largest exchangeable id
  CountExceedsInput,    // a count larger than the bytes left could ever hold
  DuplicateClient,      // one client's structs or deletions are listed twice
  TrailingBytes,        // a complete update followed by more bytes
};

struct DecodeError {
  DecodeStatus status = DecodeStatus::UnexpectedEnd;
  uint64_t offset = 0;

  // The fixed text of the status, e.g. "unexpected end of input".
  static const char* describe(DecodeStatus status);
  // The display text: the status text and the offset, e.g. "unexpected end of input at byte 3";
  // trailing bytes read "update contains trailing bytes".
  std::string message() const;

  bool operator==(const DecodeError&) const = default;
};

}  // namespace qp::crdt
