// The find request: every place where an exact text occurs in the deck, or in one slide, shape
// or story of it, as text ranges that edit steps can target. Overlapping occurrences count;
// a match never crosses a paragraph boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "deck/front/deck.h"
#include "json/json_error.h"
#include "model/slide_parts.h"
#include "requests/edit_report.h"
#include "requests/limits.h"
#include "requests/targets.h"

namespace qp::deck {
struct DeckState;
}

namespace qp::requests {

struct FindScope {
  std::string slideId;
  std::optional<std::string> shapeId;
  std::optional<std::string> storyId;
  bool operator==(const FindScope&) const = default;
};

struct FindRequest {
  std::string text;
  std::optional<FindScope> within;
  std::optional<uint32_t> limit;
  bool operator==(const FindRequest&) const = default;
};

struct FindMatch {
  std::string text;
  TextRange range;
  bool operator==(const FindMatch&) const = default;
};

struct FindResult {
  std::vector<FindMatch> matches;
  bool truncated = false;
};

// A request that cannot be read (the caller raises it) or one refused by its size.
using FindReadError = std::variant<json::JsonError, EditReport>;

// Measures, reads and re-measures a request text.
Result<FindRequest, FindReadError> find_request_read(std::string_view text);
// The request's compact form, as measured: keys in declaration order, absent members left out.
std::string find_request_compact(const FindRequest& request);

// Resolves the scope against the snapshot and collects the matches. `match_bytes` bounds the
// compact JSON of the matches (each {"text", "range"}).
Result<FindResult, EditReport> find_text(const deck::DeckSnapshot& snap,
                                         const std::vector<model::Slide>& source_slides,
                                         const FindRequest& request, uint64_t match_bytes = kFindMatchBytes);

// The same over the deck itself, from the slides it keeps between changes: beside each kept slide
// the text of its stories as searched is kept too, built once per read of the slide, so a find
// on a deck that has not changed reads no slide again. Fails (outer) as the deck's snapshot
// fails to read; refuses (inner) as `find_text` refuses. A shape or story scope, or a slide scope
// naming no listed slide, is resolved over a snapshot of the whole deck for its exact reasons.
deck::DeckResult<Result<FindResult, EditReport>> find_text_in_deck(deck::DeckState& deck, const FindRequest& request,
                                                                   uint64_t match_bytes = kFindMatchBytes);

// The same find's answer as find_result_text writes it, the matches written straight from the
// slides searched (no string of theirs is made).
deck::DeckResult<Result<std::string, EditReport>> find_text_in_deck_json(deck::DeckState& deck,
                                                                         const FindRequest& request,
                                                                         std::string_view version_token,
                                                                         uint64_t match_bytes = kFindMatchBytes);

// {"matches":[{"range":{…},"text":…},…],"ok":true,"truncated":…,"version":token}: compact, keys
// in ascending byte order.
std::string find_result_text(std::string_view version_token, const FindResult& result);

}  // namespace qp::requests
