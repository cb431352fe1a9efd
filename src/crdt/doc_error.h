// DocError: why an operation on a document, or the application of an update, was refused.
#pragma once

#include <cstdint>
#include <string>

namespace qp::crdt {

enum class DocStatus : uint8_t {
  InvalidClientId,    // a document's own client id outside 1..2^53-1
  TransactionActive,  // a transaction was opened while another is open
  RootTypeMismatch,   // a root was asked for as another kind than it has
  WrongType,          // a map operation on a non-map, a list operation on a non-list
  IndexOutOfRange,    // a list position or range beyond the list's length
  InvalidParent,      // an item whose parent is neither deleted nor a shared type
  DanglingReference,  // an item names a struct of its own client that precedes nothing
  InvalidText,        // text to insert that is not well-formed UTF-8
  PendingLimit,       // an update would leave more waiting for missing updates than allowed
};

struct DocError {
  DocStatus status = DocStatus::InvalidClientId;
  std::string detail;

  static const char* describe(DocStatus status);
  // The status text, then ": " and the detail when there is one.
  std::string message() const;
};

}  // namespace qp::crdt
