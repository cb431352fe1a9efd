// The options of a structured export as the caller hands them over, and their resolution into
// the settings the driver and the walks read. Absent and JSON null mean the same.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "export/results.h"

namespace qp::exporting {

inline constexpr uint64_t kDefaultMaxBlocks = 10000;
inline constexpr uint64_t kMaxMaxBlocks = 1000000;
inline constexpr uint64_t kDefaultMaxBytes = 8388608;
inline constexpr uint64_t kMinMaxBytes = 1024;
inline constexpr uint64_t kMaxMaxBytes = 67108864;

struct ExportSettings {
  uint64_t maxBlocks = kDefaultMaxBlocks;
  uint64_t maxBytes = kDefaultMaxBytes;
  bool includeHiddenSlides = false;
  bool includeHiddenShapes = false;
  bool includeNotes = false;
  bool includeComments = false;
  bool includeFormatting = true;
  bool operator==(const ExportSettings&) const = default;
};

struct PptxExportOptions {
  std::optional<bool> includeHiddenSlides;
  std::optional<bool> includeHiddenShapes;
  std::optional<bool> includeNotes;
  std::optional<bool> includeComments;
  std::optional<bool> includeFormatting;
  std::optional<uint32_t> maxBlocks;
  std::optional<uint32_t> maxBytes;
  bool operator==(const PptxExportOptions&) const = default;

  // maxBlocks is checked before maxBytes; the first refusal is the result.
  Result<ExportSettings, ExportFailure> resolve() const;
};

}  // namespace qp::exporting
