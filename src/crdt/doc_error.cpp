/*
 * Builds the display text of a refused document operation from the fixed phrase of its status and
 * an optional detail.
 */
#include "crdt/doc_error.h"

namespace qp::crdt {

const char* DocError::describe(DocStatus status) {
  switch (status) {
    case DocStatus::InvalidClientId: return "invalid client id";
    case DocStatus::TransactionActive: return "a transaction is already open";
    case DocStatus::RootTypeMismatch: return "root type was defined with a different kind";
    case DocStatus::WrongType: return "operation does not apply to this kind of shared type";
    case DocStatus::IndexOutOfRange: return "index out of range";
    case DocStatus::InvalidParent: return "block parent is neither deleted nor a shared type";
    case DocStatus::DanglingReference: return "block refers to a struct that does not exist";
    case DocStatus::InvalidText: return "text is not well-formed UTF-8";
    case DocStatus::PendingLimit: return "update leaves too much waiting for missing updates";
  }
  // Covers a status value outside the listed enumerators.
  return "unknown document error";
}

std::string DocError::message() const {
  std::string m = describe(status);
  // Doc::create refusing client id 0 reads "invalid client id: 0", while a second open transaction
  // carries no detail and shows the phrase alone, without a colon.
  if (!detail.empty()) m += ": " + detail;
  return m;
}

}  // namespace qp::crdt
