#include "model/json/package_check.h"

#include <tuple>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "json/json.h"
#include "model/json/media_json.h"
#include "model/json/package_json.h"

namespace qp::model {
namespace {

// A list whose elements are read, each into a fresh value that is dropped before the next.
template <class T>
struct DroppedList {};

// The slide record with its shape list dropped as it is read.
struct SlideCheck : Slide {
  DroppedList<ShapeNode> droppedShapes;
};

// A media part's Base64 text, checked where it lies in the text rather than decoded.
struct CheckedBytes {};

// The media record with its bytes checked only.
struct MediaCheck : jsonform::MediaPartForm {
  CheckedBytes checkedBytes;
};

// The package record with its slides read as SlideCheck and its media as MediaCheck, each
// dropped once read.
struct PackageCheck : PptxPackage {
  std::vector<SlideCheck> checkedSlides;
  DroppedList<MediaCheck> checkedMedia;
};

// `fields` with the member at position I replaced by `replacement`.
template <size_t I, class Fields, class F>
constexpr auto with_field_replaced(const Fields& fields, const F& replacement) {
  return [&]<size_t... K>(std::index_sequence<K...>) {
    auto pick = [&]<size_t P>(std::integral_constant<size_t, P>) {
      if constexpr (P == I) {
        return replacement;
      } else {
        return std::get<P>(fields);
      }
    };
    return std::make_tuple(pick(std::integral_constant<size_t, K>{})...);
  }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

constexpr size_t kSlidesField = 1;
constexpr size_t kMediaField = 7;
constexpr size_t kShapesField = 7;
constexpr size_t kBytesField = 2;
static_assert(std::get<kSlidesField>(json::Record<PptxPackage>::fields).name == "slides");
static_assert(std::get<kMediaField>(json::Record<PptxPackage>::fields).name == "media");
static_assert(std::get<kShapesField>(json::Record<Slide>::fields).name == "shapes");
static_assert(std::get<kBytesField>(json::Record<jsonform::MediaPartForm>::fields).name == "bytes");

// The check records: the declaration of the record `Base` (as `From` gives its members), name
// and flags included, with only its member at position I swapped for `member`, so that every
// error reads as Base's.
template <class Base, size_t I, auto member, class From = qp::json::Record<Base>>
struct SwappedRecord {
  static_assert(!std::get<I>(From::fields).defaulted, "the swapped member is required");
  static constexpr std::string_view name = qp::json::Record<Base>::name;
  static constexpr bool deny_unknown = qp::json::detail::record_deny_unknown<Base>();
  static constexpr bool object_only = qp::json::detail::record_object_only<Base>();
  static constexpr auto fields =
      with_field_replaced<I>(From::fields, qp::json::field(std::get<I>(From::fields).name, member));
};

// The package's members with the slides swapped; the media are swapped on top of it.
struct PackageSlidesSwapped
    : SwappedRecord<PptxPackage, kSlidesField, &PackageCheck::checkedSlides> {};

}  // namespace
}  // namespace qp::model

template <>
struct qp::json::Record<qp::model::SlideCheck>
    : qp::model::SwappedRecord<qp::model::Slide, qp::model::kShapesField, &qp::model::SlideCheck::droppedShapes> {};

template <>
struct qp::json::Record<qp::model::MediaCheck>
    : qp::model::SwappedRecord<qp::model::jsonform::MediaPartForm, qp::model::kBytesField,
                               &qp::model::MediaCheck::checkedBytes> {};

template <>
struct qp::json::Record<qp::model::PackageCheck>
    : qp::model::SwappedRecord<qp::model::PptxPackage, qp::model::kMediaField, &qp::model::PackageCheck::checkedMedia,
                               qp::model::PackageSlidesSwapped> {};

// A Base64 string is checked in place with the decoder's verdict and error, at the position the
// bytes reader reports it; any other form goes through the bytes reader itself.
// In one pass: the alphabet symbols from the opening quote, then at most two "=", then the
// closing quote. Such text holds no escape, control or non-ASCII byte, so it is the string's
// whole content as the string reader would give it; when it is valid Base64 the string is
// taken whole. Otherwise the string is read and checked as any other.
template <>
struct qp::json::JsonType<qp::model::CheckedBytes> {
  static std::string expecting() { return JsonType<Bytes>::expecting(); }
  static bool read(JsonReader& r, qp::model::CheckedBytes&) {
    if (r.peek_ws() != '"') {
      Bytes other;
      return JsonType<Bytes>::read(r, other);
    }
    r.eat();
    const std::string_view rest = r.rest();
    const size_t symbols = base64_symbol_run(rest);
    size_t end = symbols;
    while (end < rest.size() && end - symbols < 2 && rest[end] == '=') ++end;
    if (end < rest.size() && rest[end] == '"' && base64_check(rest.substr(0, end), symbols)) {
      r.skip(end + 1);
      return true;
    }
    std::string_view text;
    if (!r.parse_string(text)) return false;
    auto checked = base64_check(text);
    if (!checked) return r.fail_data(custom_error(checked.error().message()));
    return true;
  }
};

// Reads as JsonType<std::vector<T>> does, keeping nothing.
template <class T>
struct qp::json::JsonType<qp::model::DroppedList<T>> {
  static std::string expecting() { return JsonType<std::vector<T>>::expecting(); }
  static bool read(JsonReader& r, qp::model::DroppedList<T>&) {
    return detail::read_container(r, '[', expecting(), [&] {
      bool first = true, has = false;
      for (;;) {
        if (!r.has_next_element(first, has)) return false;
        if (!has) return true;
        T element{};
        if (!JsonType<T>::read(r, element)) return false;
      }
    });
  }
};

namespace qp::model {

Status<json::JsonError> package_check_stored_json(std::string_view text) {
  auto read = json::from_stored_json<PackageCheck>(text);
  if (!read) return err(std::move(read).error());
  return Unit{};
}

}  // namespace qp::model
