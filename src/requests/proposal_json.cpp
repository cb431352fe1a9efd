/*
 * Turns proposal requests from JSON into records, and proposals and snapshots into JSON text.
 * Records are written by one template that adds to the end of a string, so that a larger object
 * can be put together around several of them. A deck can also be held in pieces, a frame cut open
 * inside its empty slide list and one text per slide, which the second preview overload joins
 * again. The cut and the join have to agree, since the join copies the pieces without parsing
 * them.
 */
#include "requests/proposal_json.h"

#include <cassert>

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
std::string slide_snapshot_view(const deck::SlideSnapshot& slide) { return view(slide); }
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

std::string proposal_preview_view(const Proposal& proposal, const PreviewDeckText& staged) {
  std::string record = view(proposal);
  constexpr std::string_view kOpen = "{\"proposal\":";
  constexpr std::string_view kSnapshot = ",\"snapshot\":";
  // The slide count stands for the commas and the 1 for the closing brace. Three slides need two
  // commas, so one byte too many is reserved, which does no harm.
  size_t size = kOpen.size() + record.size() + kSnapshot.size() + staged.frame->head.size() +
                staged.frame->tail.size() + staged.slides.size() + 1;
  for (const auto& slide : staged.slides) size += slide->size();
  std::string out;
  out.reserve(size);
  out += kOpen;
  out += record;
  out += kSnapshot;
  out += staged.frame->head;
  for (size_t k = 0; k < staged.slides.size(); ++k) {
    if (k) out += ',';
    out += *staged.slides[k];
  }
  out += staged.frame->tail;
  out += '}';
  return out;
}

// Writes a deck without slides and cuts the text between the brackets of its slide list, so slide
// texts can be put in later without writing the frame again.
deck::DeckFrameText deck_frame_view(int64_t width_emu, int64_t height_emu, model::CommentFlavor flavor,
                                    std::vector<deck::CommentSnapshot> comments) {
  deck::DeckSnapshot shell;
  shell.widthEmu = width_emu;
  shell.heightEmu = height_emu;
  shell.commentFlavor = flavor;
  shell.comments = std::move(comments);
  std::string text = view(shell);
  // Only the two integers come before the slide list, so its member is the first match.
  constexpr std::string_view kNoSlides = "\"slides\":[]";
  const size_t at = text.find(kNoSlides);
  assert(at != std::string::npos);
  // Index of the closing bracket. For {"widthEmu":1,"heightEmu":2,"slides":[]} the match is at 28
  // and close is 28 + 11 - 1 = 38, so head ends with [ and tail starts with ].
  const size_t close = at + kNoSlides.size() - 1;
  return deck::DeckFrameText{text.substr(0, close), text.substr(close)};
}

// Writes the frame and every slide afresh, in shared constant texts, the form that also lets a
// preview mix new slide texts with kept ones.
PreviewDeckText preview_deck_text(const deck::DeckSnapshot& staged) {
  PreviewDeckText out;
  out.frame = std::make_shared<const deck::DeckFrameText>(
      deck_frame_view(staged.widthEmu, staged.heightEmu, staged.commentFlavor, staged.comments));
  out.slides.reserve(staged.slides.size());
  for (const auto& slide : staged.slides) out.slides.push_back(std::make_shared<const std::string>(view(slide)));
  return out;
}

}  // namespace qp::requests
