// The JSON form of the display list (contract version 2), written member by member straight
// into one growing buffer, with no intermediate tree.
//
// Numbers: 32-bit floats in their shortest read-back digits, positional for magnitudes in
// [1e-6, 1e13) ("0.0", "2.0", "0.5"), otherwise with a signed exponent ("1e+13", "1.5e-7");
// path coordinates are 64-bit floats in their shortest digits, positional in [1e-5, 1e16).
// A non-finite number is written as null, and is the only null the form ever contains. Where a
// member is left out when zero (or one, for shadow scales), a NaN counts as non-zero.
#pragma once

#include <string>

#include "json/writer.h"
#include "render/display_list.h"

namespace qp::render {

using ViewWriter = json::JsonWriter<json::StringSink>;

// One object each, appended to the writer.
void serialize_view(ViewWriter& w, const DisplayPrimitive& p);
void serialize_view(ViewWriter& w, const DisplayPaint& p);
void serialize_view(ViewWriter& w, const DisplayStroke& s);
void serialize_view(ViewWriter& w, const DisplayLineEnd& e);
void serialize_view(ViewWriter& w, const DisplayShadow& s);
void serialize_view(ViewWriter& w, const DisplayTransform& t);
void serialize_view(ViewWriter& w, const PictureEffect& e);
void serialize_view(ViewWriter& w, const DisplayGradientStop& s);
void serialize_view(ViewWriter& w, const ShadowLayer& l);
void serialize_view(ViewWriter& w, const DisplayParagraph& p);
void serialize_view(ViewWriter& w, const ParagraphRun& r);
void serialize_view(ViewWriter& w, const DisplayTextLine& l);
void serialize_view(ViewWriter& w, const GlyphRun& r);
void serialize_view(ViewWriter& w, const DisplayGlyph& g);
void serialize_view(ViewWriter& w, const CaretStop& c);

// A path as an array of command objects ({"type":"move","x":…,"y":…}, …).
void write_geometry_path(ViewWriter& w, const DisplayPath& path);

}  // namespace qp::render
