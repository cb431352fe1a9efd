// Part names: the normal form under which two ZIP entry names count as the same part, and the
// test that a name stays inside the package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp::opc {

// The normalised form of an entry name, or none when the name is unsafe. Backslashes become
// '/'; a name that then starts with '/', or whose second byte is ':' (a drive letter), is
// unsafe; empty and "." segments are dropped; a ".." segment, or no segment left at all, makes
// the name unsafe. The kept segments are joined with '/' and lower-cased with the Unicode
// default mapping (final sigma included). "PPT\Slides\.\Slide1.XML" gives
// "ppt/slides/slide1.xml". Used only for the safety and duplicate checks: parts keep the name
// as stored.
std::optional<std::string> opc_normalize_part_name(std::string_view name);

}  // namespace qp::opc
