/*
 * Turns a ZipError into one line of English text, chosen by its code and, for a few codes,
 * completed with the entry names or the number that the error carries.
 */
#include "opc/zip_error.h"

#include "opc/part_name.h"

namespace qp::opc {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new ZipErrc that lacks a text.
std::string ZipError::message() const {
  switch (code) {
    case ZipErrc::EndRecordMissing:
      return "end of central directory record not found";
    case ZipErrc::EndRecordFollowed:
      return "data after the end of central directory record holds another end record";
    case ZipErrc::Zip64RecordInvalid:
      return "invalid ZIP64 end of central directory record";
    case ZipErrc::MultiDisk:
      return "multi-disk archives are not supported";
    case ZipErrc::CentralDirectoryBounds:
      return "central directory lies outside the archive";
    case ZipErrc::EntryCountMismatch:
      return "central directory does not hold its entry count";
    case ZipErrc::UncountedRecord:
      // Entry names come from the archive, so each goes through opc_printable_name before it joins
      // a text.
      return "central directory holds a record past its entry count: " + opc_printable_name(entry);
    case ZipErrc::EndRecordsDisagree:
      return "end of central directory record disagrees with the ZIP64 record";
    case ZipErrc::CentralHeaderInvalid:
      return "invalid central directory header";
    case ZipErrc::EntriesOverlap:
      // An empty `other` is the mark for a run into the central directory, so it must be tested
      // before the text that names two entries.
      if (other.empty()) return "entry " + opc_printable_name(entry) + " runs into the central directory";
      return "entries " + opc_printable_name(entry) + " and " + opc_printable_name(other) + " share bytes";
    case ZipErrc::Zip64ExtraInvalid:
      return "invalid ZIP64 extra field";
    case ZipErrc::LocalHeaderInvalid:
      return "invalid local file header";
    case ZipErrc::LocalNameDiffers:
      // `other` holds the local name and `entry` the central one; swapping them would blame the
      // wrong header.
      return "local header name " + opc_printable_name(other) + " differs from central directory name " +
             opc_printable_name(entry);
    case ZipErrc::EntryDataBounds:
      return "entry data lies outside the archive";
    case ZipErrc::Encrypted:
      return "encrypted entries are not supported";
    case ZipErrc::UnsupportedMethod:
      // Whoever reports this code must set `value`: left at 0, the text would name method 0, which
      // is stored and supported.
      return "unsupported compression method " + std::to_string(value);
    case ZipErrc::InvalidDeflate:
      return "invalid deflate data";
    case ZipErrc::TruncatedData:
      return "compressed data ends early";
    case ZipErrc::LongerThanRecorded:
      return "content is longer than its recorded size";
    // Stored data that runs out early ends here too; TruncatedData arises only while inflating.
    case ZipErrc::ShorterThanRecorded:
      return "content is shorter than its recorded size";
    case ZipErrc::CrcMismatch:
      return "CRC-32 mismatch";
    case ZipErrc::OutOfMemory:
      return "out of memory";
    case ZipErrc::CompressionFailed:
      return "compression failed";
    case ZipErrc::ArchiveTooLarge:
      return "archive too large without ZIP64";
    case ZipErrc::NameTooLong:
      return "entry name longer than 65535 bytes";
    case ZipErrc::EntryPending:
      return "entry started and written out of order";
  }
  // Reached only by a value outside the enumerators, since every case returns.
  return "unknown fault";
}

}  // namespace qp::opc
