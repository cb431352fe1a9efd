// ZipError: the faults of the ZIP reader and writer. Their texts fill the package layer's
// "bad zip: {}", "bad zip entry: {}", "read failed for {}: {}", "reopen {}: {}" and "copy {}: {}".
#pragma once

#include <cstdint>
#include <string>

namespace qp::opc {

enum class ZipErrc : uint8_t {
  EndRecordMissing,        // no end-of-central-directory record in the last 64 KiB
  EndRecordFollowed,       // the bytes after the end record hold the end record's signature again
  Zip64RecordInvalid,      // the ZIP64 locator points at no valid ZIP64 end record
  MultiDisk,               // the archive spans several disks
  CentralDirectoryBounds,  // the central directory lies (partly) outside the bytes
  EntryCountMismatch,      // the central directory cannot hold the entry count it claims
  UncountedRecord,         // the central directory holds a record past its entry count; `entry` names it
  EndRecordsDisagree,      // a field of the end record neither defers to nor equals the ZIP64 record's
  CentralHeaderInvalid,    // a central-directory record is truncated or has a bad signature
  EntriesOverlap,          // `entry` runs into `other`'s local header, or into the central directory
                           // when `other` is empty
  Zip64ExtraInvalid,       // a size or offset is deferred to a ZIP64 extra field that lacks it
  LocalHeaderInvalid,      // the local header is outside the bytes or has a bad signature
  LocalNameDiffers,        // the local header names the entry `other`, its central record `entry`
  EntryDataBounds,         // the stored data runs past the end of the bytes
  Encrypted,               // the entry is encrypted
  UnsupportedMethod,       // neither stored (0) nor DEFLATE (8); `value` holds the method
  InvalidDeflate,          // the DEFLATE stream is corrupt
  TruncatedData,           // the compressed data ends before the DEFLATE stream does
  LongerThanRecorded,      // inflation yields more bytes than the recorded size
  ShorterThanRecorded,     // inflation yields fewer bytes than the recorded size
  CrcMismatch,             // the content's CRC-32 differs from the recorded one
  OutOfMemory,             // zlib could not allocate its state
  CompressionFailed,       // the DEFLATE encoder failed
  ArchiveTooLarge,         // an offset or size of the output does not fit the 32-bit fields
  NameTooLong,             // an entry name longer than 65535 bytes
  EntryPending,            // data written without a started entry, or an entry left unwritten
};

struct ZipError {
  ZipErrc code = ZipErrc::EndRecordMissing;
  uint32_t value = 0;  // the compression method of UnsupportedMethod; 0 otherwise
  std::string entry = {};  // the entry named by UncountedRecord, EntriesOverlap, LocalNameDiffers
  std::string other = {};  // the second name of EntriesOverlap and LocalNameDiffers

  // A short lower-case description, e.g. "unsupported compression method 12".
  std::string message() const;

  bool operator==(const ZipError&) const = default;
};

}  // namespace qp::opc
