/*
 * Turns a decode status and its byte offset into display text, with message() building on the
 * fixed phrase that describe() picks.
 */
#include "crdt/decode_error.h"

namespace qp::crdt {

// The phrases are string literals, so the returned pointer stays valid for the whole run and is
// not to be freed.
const char* DecodeError::describe(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::UnexpectedEnd: return "unexpected end of input";
    case DecodeStatus::IntegerOverflow: return "integer out of range";
    case DecodeStatus::InvalidUtf8: return "string is not valid UTF-8";
    case DecodeStatus::UnknownValueTag: return "unknown value tag";
    case DecodeStatus::NestingTooDeep: return "value nests too deeply";
    case DecodeStatus::InvalidJson: return "invalid JSON text";
    case DecodeStatus::UnknownStructKind: return "unknown struct kind";
    case DecodeStatus::UnknownTypeRef: return "unknown shared type";
    case DecodeStatus::InvalidParentInfo: return "invalid parent marker";
    case DecodeStatus::EmptyStruct: return "struct of length zero";
    case DecodeStatus::ClockOverflow: return "clock out of range";
    case DecodeStatus::ClientOverflow: return "client id out of range";
    case DecodeStatus::CountExceedsInput: return "count exceeds the remaining input";
    case DecodeStatus::DuplicateClient: return "client listed twice";
    case DecodeStatus::TrailingBytes: return "update contains trailing bytes";
  }
  // Reached only by a value outside the listed enumerators, such as one cast from an integer.
  return "unknown decode error";
}

std::string DecodeError::message() const {
  // The offset is left out of this text only; it stays in the field and still counts when two
  // errors are compared.
  if (status == DecodeStatus::TrailingBytes) return describe(status);
  return std::string(describe(status)) + " at byte " + std::to_string(offset);
}

}  // namespace qp::crdt
