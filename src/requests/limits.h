// The caps of edit requests, reports and finds, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::requests {

// Bytes of JSON that a request text may hold, and its compact form as read back.
inline constexpr uint64_t kRequestJsonBytes = 16777216;
// Steps of one edit batch.
inline constexpr uint32_t kBatchSteps = 128;
// UTF-16 units that one batch's insert, replace and notes texts may hold together.
inline constexpr uint64_t kBatchInsertedUnits = 1048576;
// Bytes of a live deck's whole state, encoded as one update, that staging copies.
inline constexpr uint64_t kBatchStateBytes = 268435456;
// Bytes of the update that carries one staged batch.
inline constexpr uint64_t kBatchUpdateBytes = 67108864;
// Characters of a report message kept before it is cut with "…".
inline constexpr size_t kReportMessageChars = 512;
// Bytes of compact JSON that a report's target may take before the report leaves it out.
inline constexpr uint64_t kReportTargetBytes = 65536;
// Characters of an identifier or text quoted into a message before it is cut with "…".
inline constexpr size_t kQuotedChars = 64;
// Shapes nested deeper than this below their slide cannot be addressed.
inline constexpr size_t kMaxTargetDepth = 32;
// Matches of a find without "limit", and the most that any find returns.
inline constexpr uint32_t kFindDefaultLimit = 100;
inline constexpr uint32_t kFindMaxLimit = 10000;
// Bytes of compact JSON that the matches of one find may take.
inline constexpr uint64_t kFindMatchBytes = 67108864;
// Edits of one proposal, and proposals that a deck keeps pending at once.
inline constexpr uint32_t kProposalEdits = 256;
inline constexpr size_t kPendingProposals = 64;

}  // namespace qp::requests
