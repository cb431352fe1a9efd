// Reads and writes a large model-like JSON text: a deck of slides whose shapes carry
// transforms, tagged fills, optional members and text runs, in the shape of the stored package
// document. Prints the size and the time per pass of each operation, one "name value" per
// line, for bench/json_bench.py to compare with Python's json module.
//
//   json_bench [--slides N] [--iterations N] [--write-text PATH]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench_util.h"
#include "json/json.h"

namespace {

// Defines a small deck model, describes it to the JSON library through template specialisations,
// and times four operations on it. A generated deck is written to text once; that text feeds the
// typed read and the generic parse, and a deck read from it feeds the write and the length count.
// The structs and their descriptions have to change together, since a member without a field entry
// has no place in the described JSON form. The descriptions sit between the structs and the main
// function because a specialisation must be declared before its first use.
struct Run {
  std::string text;
  std::optional<double> size_pt;
  bool bold = false;
  std::optional<std::string> color;
};

struct Paragraph {
  std::vector<Run> runs;
  std::optional<std::string> align;
  uint32_t level = 0;
};

struct Transform {
  int64_t x = 0, y = 0, width = 0, height = 0;
  double rotation_deg = 0;
  bool flip_h = false, flip_v = false;
};

struct SolidFill {
  std::string color;
  std::optional<double> alpha;
};

// The order of the alternatives matters: the names in the tagged description below pair with them
// by position. A default-constructed Fill holds the first one.
struct Fill {
  std::variant<qp::json::UnitVariant, SolidFill> value;
};

// An empty fill optional and a Fill holding the unit alternative are two different states, and the
// generated deck contains both.
struct Shape {
  uint32_t id = 0;
  std::string name;
  Transform transform;
  std::optional<Fill> fill;
  std::string geometry;
  qp::json::OrderedMap<double> adjust_values;
  std::vector<Paragraph> paragraphs;
  bool hidden = false;
};

struct Slide {
  std::string id;
  std::string part_path;
  std::optional<std::string> layout_part_path;
  std::vector<Shape> shapes;
};

struct Deck {
  int64_t width_emu = 0, height_emu = 0;
  std::vector<Slide> slides;
};

}  // namespace

namespace qp::json {
template <>
struct Record<Run> {
  // Both sizePt and color are optional, but only color asks to be left out when absent. The bold
  // flag can be declared as defaulted because the struct initialises it to false.
  static constexpr std::string_view name = "TextRun";
  static constexpr auto fields = std::make_tuple(
      field("text", &Run::text), field("sizePt", &Run::size_pt), defaulted("bold", &Run::bold, Write::OnlyWhenTrue),
      field("color", &Run::color, Write::OmitWhenAbsent));
};
template <>
struct Record<Paragraph> {
  static constexpr std::string_view name = "TextParagraph";
  static constexpr auto fields = std::make_tuple(field("runs", &Paragraph::runs), field("align", &Paragraph::align),
                                                 defaulted("level", &Paragraph::level));
};
template <>
struct Record<Transform> {
  static constexpr std::string_view name = "ShapeTransform";
  static constexpr auto fields = std::make_tuple(
      field("x", &Transform::x), field("y", &Transform::y), field("width", &Transform::width),
      field("height", &Transform::height), field("rotationDeg", &Transform::rotation_deg),
      field("flipH", &Transform::flip_h), field("flipV", &Transform::flip_v));
};
template <>
struct Record<SolidFill> {
  static constexpr std::string_view name = "SolidFill";
  static constexpr auto fields = std::make_tuple(field("color", &SolidFill::color),
                                                 field("alpha", &SolidFill::alpha, Write::OmitWhenAbsent));
};
template <>
struct TaggedEnum<Fill> {
  static constexpr std::string_view name = "ShapeFill";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "type";
  // Position 0 names the UnitVariant and position 1 the SolidFill. Reordering the variant without
  // this list would swap the two tags, and a new alternative needs a name here and a larger array
  // size.
  static constexpr std::array<std::string_view, 2> names = {"none", "solid"};
  static constexpr auto value = &Fill::value;
};
template <>
struct Record<Shape> {
  static constexpr std::string_view name = "Shape";
  static constexpr auto fields = std::make_tuple(
      field("id", &Shape::id), field("name", &Shape::name), field("transform", &Shape::transform),
      field("fill", &Shape::fill), field("geometry", &Shape::geometry),
      defaulted("adjustValues", &Shape::adjust_values, Write::OmitWhenEmpty),
      defaulted("paragraphs", &Shape::paragraphs), defaulted("hidden", &Shape::hidden, Write::OnlyWhenTrue));
};
template <>
struct Record<Slide> {
  static constexpr std::string_view name = "Slide";
  static constexpr auto fields =
      std::make_tuple(field("id", &Slide::id), field("partPath", &Slide::part_path),
                      field("layoutPartPath", &Slide::layout_part_path), field("shapes", &Slide::shapes));
};
template <>
struct Record<Deck> {
  static constexpr std::string_view name = "Deck";
  static constexpr auto fields = std::make_tuple(field("widthEmu", &Deck::width_emu),
                                                 field("heightEmu", &Deck::height_emu), field("slides", &Deck::slides));
};
}  // namespace qp::json

namespace {

// The deck measures 12192000 by 6858000 EMU, which at 914400 to the inch is 13.333 by 7.5 inches.
// Each slide gets 12 shapes of three paragraphs with two runs each, so the default 200 slides hold
// 2,400 shapes and 14,400 runs.
Deck make_deck(int slides) {
  Deck d{12192000, 6858000, {}};
  uint32_t next_id = 2;
  for (int s = 0; s < slides; ++s) {
    Slide slide{"s" + std::to_string(s), "ppt/slides/slide" + std::to_string(s + 1) + ".xml",
                "ppt/slideLayouts/slideLayout2.xml", {}};
    for (int k = 0; k < 12; ++k) {
      Shape sh;
      // Ids run on across slides: the first slide uses 2 to 13 and the second starts at 14.
      sh.id = next_id++;
      sh.name = "Shape " + std::to_string(k) + " \"quoted\"";
      // Shape 3 gets x 841200, y 365146 and a rotation of 37.5. Odd shapes have fractional angles
      // and even ones whole angles, so both kinds of number occur in the text.
      sh.transform = {838200 + k * 1000, 365125 + k * 7, 10515600, 1325563, k * 12.5, k % 5 == 0, false};
      // Shapes 0, 3, 6 and 9 are solid, and of these 3 and 9 also carry an alpha. Shapes 1, 4, 7
      // and 10 hold the unit alternative, and the remaining four have no fill at all.
      if (k % 3 == 0) {
        sh.fill = Fill{SolidFill{"4472C4", k % 2 ? std::optional<double>(0.75) : std::nullopt}};
      } else if (k % 3 == 1) {
        sh.fill = Fill{qp::json::UnitVariant{}};
      }
      sh.geometry = k % 2 ? "rect" : "roundRect";
      // Odd shapes keep an empty map, which exercises the omit-when-empty rule of the field.
      if (k % 2 == 0) sh.adjust_values.set("adj", 16667.0);
      for (int p = 0; p < 3; ++p) {
        Paragraph para;
        para.align = p == 0 ? std::optional<std::string>("ctr") : std::nullopt;
        para.level = static_cast<uint32_t>(p);
        // The two runs differ on purpose in their optional members: this one has a size and no
        // colour, the next a colour and no size. Only the first paragraph's first run is bold. The
        // next run's tab and newline need escaping in JSON.
        para.runs.push_back(Run{"Quarterly results for région " + std::to_string(s), 18.0, p == 0, std::nullopt});
        para.runs.push_back(Run{"\tgrowth of 12.5% — see note\n", std::nullopt, false, "FF0000"});
        sh.paragraphs.push_back(para);
      }
      slide.shapes.push_back(sh);
    }
    d.slides.push_back(slide);
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  qp::bench::TextBenchArgs args{200, 20};
  if (!qp::bench::read_text_bench_args(argc, argv, "json_bench", "--slides", args)) return 2;
  const int slides = args.size, iterations = args.iterations;
  const char* write_path = args.write_path;
  std::string text;
  // Setup happens outside the timed passes, and a deck that cannot be written ends the program
  // here with status 1.
  if (!qp::json::serialize_compact(make_deck(slides), text).ok()) return 1;
  if (write_path) {
    std::ofstream(write_path, std::ios::binary) << text;
  }
  size_t sink = 0;
  // Decodes straight into the typed Deck, whereas the next measurement builds only the library's
  // generic value from the same text.
  const double read_records = qp::bench::ms_per_pass(iterations, [&] {
    auto deck = qp::json::from_stored_json<Deck>(text);
    if (!deck.ok()) std::abort();
    sink += deck->slides.size();
  });
  const double parse_value = qp::bench::ms_per_pass(iterations, [&] {
    auto v = qp::json::parse_json(text);
    if (!v.ok()) std::abort();
    sink += v->members.size();
  });
  // Read once outside the timing, so the write and count passes work on a ready deck.
  const Deck deck = qp::json::from_stored_json<Deck>(text).value();
  const double write_compact = qp::bench::ms_per_pass(iterations, [&] {
    std::string out;
    // Each pass starts with a fresh string, and reserving the known length keeps repeated regrowth
    // out of the measured time.
    out.reserve(text.size());
    if (!qp::json::serialize_compact(deck, out).ok()) std::abort();
    sink += out.size();
  });
  const double count = qp::bench::ms_per_pass(iterations, [&] { sink += qp::json::compact_length(deck); });
  std::printf("bytes %zu\n", text.size());
  std::printf("read_records_ms %.3f\n", read_records);
  std::printf("parse_value_ms %.3f\n", parse_value);
  std::printf("write_compact_ms %.3f\n", write_compact);
  std::printf("count_ms %.3f\n", count);
  // Bytes divided by 1000 and then by milliseconds equals 10^6 bytes per second: 5,000,000 bytes
  // in 10 ms gives 500.
  std::printf("read_records_mb_s %.1f\n", text.size() / 1e3 / read_records);
  // The sum is not printed here; testing it for the exit status is what keeps the measured results
  // in use.
  return sink == 0 ? 1 : 0;
}
