// The one proof of a change, run by the door (change.h) inside the change's open transaction
// before the deck keeps it: what the save relies on (save_proof.h) and what a deck must read as
// (every listed slide reads, every reached story is text with well-formed marks, a shape record
// that read whole before still reads whole, the meta's lists of restored items read). Values the
// deck held before the change pass, so a deck's own content never fails.
//
// It is decided on the records the change reached where they decide it (every listed slide is
// kept by the deck between changes, the change reached neither the meta map nor the comments,
// and it took no slide off the list): the kept slides that read a reached record are read again
// (a kept slide only in the stories the change reached, or, where its record is as it was, in
// the shape trees it reached) and proven, slides the change listed anew read whole and proven,
// a shape or story a slide read whole lists must be shown by no other slide, the other reached
// stories checked, and reached shape records no slide shows must read. Anywhere else, and where that proof fails (to
// give the exact reason), the whole deck is rebuilt into a package inside the change and proven.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "deck/door/change_front.h"
#include "deck/store/change_reach.h"
#include "deck/store/deck_state.h"
#include "deck/edit_error.h"
#include "deck/store/read_cache.h"
#include "deck/door/save_proof.h"
#include "deck/snapshot.h"
#include "model/fill.h"
#include "model/shape_tree.h"

namespace qp::deck {

struct SaveProof;

class DeckStaging;
struct TypedAlone;

// What the whole proof compares the result with when the deck's kept slides do not stand for the
// deck before the change: each shape record of the deck before it (as it read, when it read
// whole) and the meta's lists of restored items.
struct PeerProofBase {
  ShapeReadsBefore shapes;
  std::optional<std::string> pendingSources[2];
};
PeerProofBase deck_peer_proof_base(const DeckState& deck);
// The result `result` of a change of `deck` (with `snapshot`, its package rebuild) proven whole
// against `base`.
DeckStatus deck_prove_peer_result(const DeckState& deck, const PeerProofBase& base, const crdt::Doc& result,
                                  const DeckSnapshot& snapshot);

// What a road gives the proof.
struct ProofInput {
  // The deck before the change, for the whole proof; without it, the slides the deck kept before
  // the change stand for it (they must then be complete).
  const PeerProofBase* base = nullptr;
  // Without `base`: whether a shape record read whole before the change, where the road knows it
  // (undo keeps an index of them); without either, a record the change reached counts as one.
  std::function<bool(const std::string& id)> read_whole_before;
  // Decide on the reach only: where it cannot, the outcome is undecided (the road then takes the
  // change back and goes its whole road, which holds and proves with what it knows before).
  bool reach_only = false;
  // The change typed characters into this one story alone, which a kept slide reads
  // (story_typed_alone), and the change's reach is that story alone (the road noted it): where
  // the story's one kept read is brought up to date by it, that decides as the proof on the reach
  // would, without its walks over the reach; anywhere else the proof goes on as without it.
  // The proof on the reach, where it decides instead, takes the typing over.
  TypedAlone* typed_alone = nullptr;
};

struct ProofOutcome {
  ProofReads reads;                     // kept slides read again on the reach
  // The slide list as the change leaves it, where the proof on the reach read it anew.
  RelistedSlides listed;
  bool whole = false;                   // proven on the whole deck
  bool decided = true;                  // false: `reach_only`, and the reach did not decide
};

// The deck's own light "before" that the proof of a change needs: the meta's lists of restored
// items as they were. Taken when the change opens.
struct ProofBefore {
  std::optional<std::string> pendingSources[2];
  bool kept_complete = false;  // the kept slides stood for every listed slide
};
ProofBefore deck_proof_before(DeckState& deck);

// The proof on slides a road names (`NamedProof`, deck/door/change_front.h).
DeckStatus deck_prove_named(DeckStaging& staging, NamedProof& named);

// The proof of the change `staging` holds.
DeckResult<ProofOutcome> deck_prove_change(DeckStaging& staging, ProofScope scope, const ProofBefore& before,
                                           const ProofInput& input);

// --- the proof on the reach, stage by stage (deck_prove_change runs them in this order) ---

// What a stage of the proof on the reach finds: a value, or that the reach cannot decide the
// change. Not deciding is no refusal and carries no reason: the whole proof then decides, and
// gives the reason of a refusal.
struct CannotDecide {};
inline constexpr CannotDecide kCannotDecide{};
template <class T>
class ReachFinding {
 public:
  ReachFinding(T value) : value_(std::move(value)) {}
  ReachFinding(CannotDecide) {}
  bool decided() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
};

// 1. What the reach stands on: the change's reach, the roots, the slides the deck listed before.
// Cannot decide when updates wait, the deck does not keep every listed slide, the change reached
// the meta map or the comments, or it took a listed slide's record away.
struct ReachBasis {
  std::shared_ptr<const ChangeReach> reach;
  const crdt::Branch* slides = nullptr;
  const crdt::Branch* shapes = nullptr;
  const crdt::Branch* stories = nullptr;
  size_t listed = 0;            // slides listed before the change
  bool unlistedRecord = false;  // the change reached a slide record not listed before
};
ReachFinding<ReachBasis> reach_basis(DeckStaging& staging);
// 2. The slides the change listed anew (the list as it leaves it in `relisted`): every slide listed
// before stays listed, and every slide record is listed; the comments read where the change
// reached an unlisted slide record.
ReachFinding<std::vector<std::string>> reach_listed_anew(DeckStaging& staging, const ReachBasis& basis,
                                                         RelistedSlides& relisted);
// 3. The slides to read again: the kept ones that read a reached record and are still listed,
// then those listed anew.
std::vector<std::string> reach_slides_to_read(const DeckReadCache& cache, const ChangeReach& reach,
                                              const std::vector<std::string>& listed_anew);
// 4. Those slides read again (each as little as the change asks) and proven as the save relies on
// them, and no shape or story a slide read whole lists shown by a slide not read here.
struct ReachProven {
  ProofReads reads;
  std::unordered_set<std::string> shownShapes;  // the shapes the proven slides show
};
ReachFinding<ReachProven> reach_prove_slides(DeckStaging& staging, const ReachBasis& basis,
                                             const std::vector<std::string>& to_read,
                                             const std::vector<std::string>& listed_anew);
// 5. Every reached shape record that no proven slide shows still reads; with `proof`, its
// properties are counted into the deck's whole save as a listed shape's are.
ReachFinding<Unit> reach_unshown_shapes_read(const ChangeReach& reach, const crdt::Branch* shapes,
                                             const std::unordered_set<std::string>& shown,
                                             const SaveProof* proof = nullptr);

}  // namespace qp::deck
