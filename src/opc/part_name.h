// Part names: the normal form under which two ZIP entry names count as the same part, the test
// that a name stays inside the package, and the form in which a message shows a refused name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp::opc {

// The normalised form of an entry name, or none when the name is unsafe. A name holding a control
// character (see `opc_name_has_control`) is unsafe. Backslashes become '/'; a name that then
// starts with '/', or whose second byte is ':' (a drive letter), is
// unsafe; empty and "." segments are dropped; a ".." segment, or no segment left at all, makes
// the name unsafe. The kept segments are joined with '/' and lower-cased with the Unicode
// default mapping (final sigma included). "PPT\Slides\.\Slide1.XML" gives
// "ppt/slides/slide1.xml". Used only for the safety and duplicate checks: parts keep the name
// as stored.
std::optional<std::string> opc_normalize_part_name(std::string_view name);

// Whether the name holds a byte below 0x20 or DEL (0x7F). Other readers take such names
// differently (Python's zipfile, for one, cuts a name at its first NUL and so may see another
// part, or a file where this reader sees a directory), so an archive holding one is refused,
// directory entries included.
bool opc_name_has_control(std::string_view name);

// The name as a message shows it: each control byte (as above) written as "\x" and two
// lower-case hex digits, every other byte as it is, so that the refused byte stays visible.
std::string opc_printable_name(std::string_view name);

// "unsafe zip entry path: {}", filled with the printable name.
std::string opc_unsafe_path_message(std::string_view name);

}  // namespace qp::opc
