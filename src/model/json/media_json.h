// The JSON forms of the package's chart, media and diagram-drawing parts.
//
// ChartPart: "partPath" (required), "themePartPath" (null when absent; may be missing from an
// object, but must be there in an array) and "chart" (the chart space, required).
// MediaPart: "partPath", "contentType" and "bytes", all required; the bytes are written as one
// strict Base64 text and read from Base64 text or an array of integers 0 to 255.
// DiagramDrawing: "partPath" and "shapes", both required; writing stops at the first shape
// node that cannot be written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/base64.h"
#include "json/bytes.h"
#include "json/record.h"
#include "model/chart/chart_space_json.h"
#include "model/json/shape_json.h"
#include "model/package.h"

namespace qp::model {

// "read failed for {part path}: {the archive's error}", as the archive reader words a refusal.
inline std::string media_read_failure(std::string_view part_path, const opc::ZipError& error) {
  return "read failed for " + std::string(part_path) + ": " + error.message();
}

}  // namespace qp::model

namespace qp::model::jsonform {

// A media part as the reader fills it; the bytes then move into the model.
struct MediaPartForm {
  std::string partPath;
  std::string contentType;
  json::Bytes bytes;
};

}  // namespace qp::model::jsonform

template <>
struct qp::json::Record<qp::model::ChartPart> {
  using C = qp::model::ChartPart;
  static constexpr std::string_view name = "ChartPart";
  static constexpr auto fields =
      std::make_tuple(field("partPath", &C::partPath),
                      field("themePartPath", &C::themePartPath), field("chart", &C::chart));
};

template <>
struct qp::json::Record<qp::model::jsonform::MediaPartForm> {
  using M = qp::model::jsonform::MediaPartForm;
  static constexpr std::string_view name = "MediaPart";
  static constexpr auto fields =
      std::make_tuple(field("partPath", &M::partPath), field("contentType", &M::contentType),
                      field("bytes", &M::bytes));
};

// Read through the declared form; written from the model directly, so that the bytes are
// encoded straight from the part and never copied into a form first.
template <>
struct qp::json::JsonType<qp::model::MediaPart> {
  using Form = qp::model::jsonform::MediaPartForm;
  using IO = RecordIO<Form>;
  static std::string expecting() { return IO::expecting(); }
  static void from_form(Form&& f, qp::model::MediaPart& out) {
    out.partPath = std::move(f.partPath);
    out.contentType = std::move(f.contentType);
    out.bytes = std::move(f.bytes.data);
  }
  static bool read(JsonReader& r, qp::model::MediaPart& out) {
    Form f;
    if (!IO::read(r, f)) return false;
    from_form(std::move(f), out);
    return true;
  }
  static bool read_content(ContentReader& c, const JsonValue& v, qp::model::MediaPart& out) {
    Form f;
    if (!IO::read_content(c, v, f)) return false;
    from_form(std::move(f), out);
    return true;
  }
  template <class S>
  static void write(JsonWriter<S>& w, const qp::model::MediaPart& v) {
    w.raw('{');
    w.key(std::get<0>(IO::fields).name);
    w.string(v.partPath);
    w.raw(',');
    w.key(std::get<1>(IO::fields).name);
    w.string(v.contentType);
    w.raw(',');
    w.key(std::get<2>(IO::fields).name);
    // Base64 text needs no escaping.
    w.raw('"');
    bool deferred = false;
    if constexpr (requires { w.sink().defer(&v); }) {
      // The caller writes the text into its place once the rest of the document is written.
      deferred = w.ok() && w.sink().defer(&v);
    }
    if (!deferred) write_base64(w, v);
    w.raw('"');
    w.raw('}');
  }

  // The bytes' Base64 text, encoded piece by piece as the content is read.
  template <class S>
  static void write_base64(JsonWriter<S>& w, const qp::model::MediaPart& part) {
    Base64Encoder encoder;
    std::string text;
    auto streamed = part.bytes.each_piece([&](std::span<const uint8_t> piece) {
      text.clear();
      encoder.feed(piece.data(), piece.size(), text);
      w.raw(text);
    });
    if (!streamed) {
      w.fail(JsonWriteError{JsonWriteError::Kind::Unreadable, qp::model::media_read_failure(part.partPath, streamed.error())});
      return;
    }
    text.clear();
    encoder.finish(text);
    w.raw(text);
  }
};

template <>
struct qp::json::Record<qp::model::DiagramDrawing> {
  using D = qp::model::DiagramDrawing;
  static constexpr std::string_view name = "DiagramDrawing";
  static constexpr auto fields =
      std::make_tuple(field("partPath", &D::partPath), field("shapes", &D::shapes));
};
