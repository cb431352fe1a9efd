#include "requests/proposal_json.h"

#include "base/number_text.h"
#include "json/json.h"

namespace qp::requests {

namespace {

// Output text: non-finite floats as null, floats in the short notation.
template <class T>
void write_view(std::string& out, const T& v) {
  json::StringSink sink{&out};
  json::JsonWriter<json::StringSink> w(sink, json::NonFinite::Null, &write_f64_short);
  json::JsonType<T>::write(w, v);
}

template <class T>
std::string view(const T& v) {
  std::string out;
  write_view(out, v);
  return out;
}

}  // namespace

Result<ProposalRequest, json::JsonError> proposal_request_read(std::string_view text) {
  return json::from_stored_json<ProposalRequest>(text);
}

std::string proposal_edit_view(const ProposalEdit& edit) { return view(edit); }
std::string proposal_change_view(const ProposalChange& change) { return view(change); }
std::string proposal_view(const Proposal& proposal) { return view(proposal); }
std::string deck_snapshot_view(const deck::DeckSnapshot& snapshot) { return view(snapshot); }
std::string shape_snapshot_view(const deck::ShapeSnapshot& shape) { return view(shape); }

std::string proposals_list_view(const std::vector<Proposal>& proposals) { return view(proposals); }

std::string proposal_preview_view(const Proposal& proposal, const deck::DeckSnapshot& staged) {
  std::string out = "{\"proposal\":";
  write_view(out, proposal);
  out += ",\"snapshot\":";
  write_view(out, staged);
  out += '}';
  return out;
}

}  // namespace qp::requests
