// Fuzzes the package reader over arbitrary bytes. Whatever it accepts must also pass through the
// preserving writer and read back as the very same parts: the writer validates them with the
// reader's own limits and copies each entry raw, so neither step may fail or change a byte.
// fuzz-seed: decks
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.h"
#include "opc/package_reader.h"
#include "opc/package_writer.h"
#include "opc/part_name.h"

namespace fuzz_zip_reader {

QP_FUZZ_TARGET(zip_reader) {
  const std::span<const uint8_t> bytes(data, size);
  (void)qp::opc::opc_normalize_part_name(std::string_view(reinterpret_cast<const char*>(data), size));

  auto parts = qp::opc::opc_read_archive(bytes);
  if (!parts) return 0;
  auto out = qp::opc::opc_write_preserving(*parts, bytes);
  if (!out) __builtin_trap();
  auto back = qp::opc::opc_read_archive(*out);
  if (!back || *back != *parts) __builtin_trap();
  return 0;
}

}  // namespace fuzz_zip_reader
