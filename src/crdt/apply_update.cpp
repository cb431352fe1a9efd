#include "crdt/apply_update.h"

#include <algorithm>
#include <map>

#include "crdt/doc.h"
#include "crdt/integrate.h"
#include "crdt/item.h"
#include "crdt/struct_store.h"
#include "crdt/transaction.h"

namespace qp::crdt {
namespace {

std::string id_text(Id id) { return std::to_string(id.client) + ":" + std::to_string(id.clock); }

// What resolving a struct's references found.
struct Resolution {
  bool ready = false;
  uint64_t missing_client = 0;  // when not ready
};

// The root that the last structs named, looked up again only when a struct names another one;
// and for each root name, how many entries with a key the update brings to it, so that the
// root's key table is sized for all of them when the root is first met (and not grown entry
// by entry).
struct RootCache {
  std::string name;
  Branch* branch = nullptr;
  std::vector<std::pair<std::string, size_t>> keyed;

  void count(const DecodedUpdate& update) {
    for (const ClientBlocks& cb : update.clients)
      for (const BlockRef& ref : cb.blocks) {
        if (ref.kind != BlockRef::Kind::Item || ref.parent.kind != ParentRef::Kind::Root || !ref.parent_sub) continue;
        if (keyed.empty() || keyed.back().first != ref.parent.root_name) {
          auto it = std::find_if(keyed.begin(), keyed.end(), [&](const auto& k) { return k.first == ref.parent.root_name; });
          if (it == keyed.end()) {
            keyed.emplace_back(ref.parent.root_name, 0);
          } else {
            std::iter_swap(it, keyed.end() - 1);
          }
        }
        ++keyed.back().second;
      }
  }

  Branch* root(Doc& doc, const std::string& root_name) {
    if (branch && name == root_name) return branch;
    name = root_name;
    branch = doc.get_or_create_root(root_name, TypeRef::Unset).value();
    for (auto& [n, entries] : keyed) {
      if (n != root_name) continue;
      if (entries > 0) branch->map.reserve(branch->map.size() + entries);
      entries = 0;
    }
    return branch;
  }
};

// The first struct of another client that `ref` names (origin, right origin, parent item) and
// the store does not hold yet.
std::optional<Id> missing_dependency(const StructStore& store, const BlockRef& ref) {
  auto missing = [&](Id id) { return id.client != ref.id.client && id.clock >= store_state(store, id.client); };
  if (ref.origin && missing(*ref.origin)) return *ref.origin;
  if (ref.right_origin && missing(*ref.right_origin)) return *ref.right_origin;
  if (ref.parent.kind == ParentRef::Kind::Item && missing(ref.parent.item)) return ref.parent.item;
  return std::nullopt;
}

// Yjs's getMissing: reports a client whose struct is still missing, else resolves the
// neighbours and the parent of `ref` into `item` fields.
Result<Resolution, DocError> resolve(Transaction& txn, BlockRef& ref, Item& out, RootCache& roots) {
  StructStore& store = txn.doc().store();
  if (auto needs = missing_dependency(store, ref)) return Resolution{false, needs->client};

  auto known = [&](Id id) { return id.clock < store_state(store, id.client); };
  Item* left = nullptr;
  Item* right = nullptr;
  if (ref.origin) {
    if (!known(*ref.origin)) return err(DocError{DocStatus::DanglingReference, id_text(ref.id)});
    left = store_get_clean_end(txn, *ref.origin);
    ref.origin = left->last_id();
  }
  if (ref.right_origin) {
    if (!known(*ref.right_origin)) return err(DocError{DocStatus::DanglingReference, id_text(ref.id)});
    // Mostly the right origin starts the item linked right of the left one (typed into the middle
    // of an item, it is the part cut off just now): that item is the struct starting there.
    if (left && left->right && left->right->id == *ref.right_origin) {
      right = left->right;
    } else {
      right = store_get_clean_start(txn, *ref.right_origin);
    }
    ref.right_origin = right->id;
  }
  Branch* parent = nullptr;
  Key parent_sub = ref.parent_sub ? txn.doc().intern_key(*ref.parent_sub) : nullptr;
  // A collected neighbour (a struct that kept only its clocks) has no parent and no links: the
  // item is placed by the neighbour that is still an item, or collected itself when there is none.
  const bool collected = (left && left->gc) || (right && right->gc);
  if (collected || ref.parent.kind == ParentRef::Kind::None) {
    // Where the two lie in different types (replicas that placed earlier items differently),
    // the item joins its left neighbour's type.
    if (const Item* from = placing_neighbour(left, right)) {
      parent = from->parent;
      parent_sub = from->parent_sub;
    }
  } else if (ref.parent.kind == ParentRef::Kind::Root) {
    parent = roots.root(txn.doc(), ref.parent.root_name);
  } else {
    if (!known(ref.parent.item)) return err(DocError{DocStatus::DanglingReference, id_text(ref.id)});
    Item* p = store_find(store, ref.parent.item);
    if (p->gc || std::holds_alternative<ContentDeleted>(p->content)) {
      parent = nullptr;
    } else if (auto* t = std::get_if<ContentType>(&p->content)) {
      parent = t->type;
    } else {
      return err(DocError{DocStatus::InvalidParent, id_text(ref.id)});
    }
  }
  out.left = left && !left->gc ? left : nullptr;
  out.right = right && !right->gc ? right : nullptr;
  out.parent = parent;
  out.parent_sub = parent_sub;
  return Resolution{true, 0};
}

// Turns a resolved decoded item into a document item and integrates it.
Item* integrate_ref(Transaction& txn, BlockRef& ref, Item& resolved, uint64_t offset) {
  Doc& doc = txn.doc();
  Item* item = doc.alloc_item();
  item->left = resolved.left;
  item->right = resolved.right;
  item->parent = resolved.parent;
  item->parent_sub = resolved.parent_sub;
  item->id = ref.id;
  item->length = ref.length;
  doc.store().origins.set(*item, ref.origin, ref.right_origin);
  if (std::holds_alternative<ContentType>(ref.content.content)) {
    Branch* b = doc.alloc_branch(ref.content.type.ref, std::move(ref.content.type.name));
    item->content = ContentType{b};
  } else {
    item->content = std::move(ref.content.content);
    if (auto* any = std::get_if<ContentAny>(&item->content))
      for (Any& v : any->values) doc.share_text(v);
  }
  item->countable = content_countable(item->content);
  integrate_item(txn, item, offset);
  return item;
}

void integrate_gc(Transaction& txn, const BlockRef& ref, uint64_t offset) {
  Item* item = txn.doc().alloc_item();
  item->id = Id{ref.id.client, ref.id.clock + offset};
  item->length = ref.length - offset;
  item->gc = true;
  store_add(txn.doc().store(), item);
}

// One client's structs of a pass, visited in order, and the client's state as the pass moves it.
struct Target {
  uint64_t client = 0;
  std::vector<BlockRef> refs;
  size_t i = 0;
  uint64_t state = 0;  // meaningful once `state_known`
  bool state_known = false;

  bool more() const { return i < refs.size(); }
};

// The targets of a pass in ascending client order. The list never changes size during the
// pass, so that pointers into the targets' structs stay valid; a parked target keeps its place,
// empty.
struct Targets {
  std::vector<Target> list;

  Target* find(uint64_t client) {
    auto it = std::lower_bound(list.begin(), list.end(), client,
                               [](const Target& t, uint64_t c) { return t.client < c; });
    return it != list.end() && it->client == client ? &*it : nullptr;
  }
};

// What one pass of integration did besides integrating: the clients whose structs it parked,
// and the clients whose state it moved while anything was parked (so that what waits for them
// can be retried).
struct PassReport {
  std::vector<uint64_t> parked;
  std::vector<uint64_t> advanced;
};

// Yjs's integrateStructs. Structs that cannot be integrated yet are parked in the document's
// pending store. Structs are visited in place (the stack holds pointers into the targets'
// lists) and only moved when they are parked.
Result<Unit, DocError> integrate_structs(Transaction& txn, Targets& targets, RootCache& roots, PassReport& report) {
  StructStore& store = txn.doc().store();
  std::vector<BlockRef*> stack;
  // Every struct visited belongs to a target: its client's state is kept there. The target of
  // the last struct is kept too, as most structs share it.
  Target* last = nullptr;
  auto local_state = [&](uint64_t client) -> uint64_t& {
    if (!last || last->client != client) last = targets.find(client);
    if (!last->state_known) {
      last->state = store_state(store, client);
      last->state_known = true;
    }
    return last->state;
  };
  // Clients are taken from the highest down; parked targets are passed over.
  size_t next = targets.list.size();
  auto next_target = [&]() -> Target* {
    while (next > 0) {
      Target& t = targets.list[next - 1];
      if (t.more()) return &t;
      --next;
    }
    return nullptr;
  };
  auto stack_to_rest = [&]() {
    // The values are taken out first: the stack may hold several structs of one client, whose
    // list goes away when its first struct is parked.
    std::vector<BlockRef> taken;
    taken.reserve(stack.size());
    for (BlockRef* r : stack) taken.push_back(std::move(*r));
    stack.clear();
    for (auto& item : taken) {
      uint64_t client = item.id.client;
      store.pending.park(std::move(item));
      if (Target* t = targets.find(client)) {
        for (size_t k = t->i; k < t->refs.size(); ++k) store.pending.park(std::move(t->refs[k]));
        t->refs.clear();
        t->i = 0;
      }
      report.parked.push_back(client);
    }
  };

  Target* cur = next_target();
  if (!cur) return Unit{};
  BlockRef* head = &cur->refs[cur->i++];
  while (true) {
    if (head->kind != BlockRef::Kind::Skip) {
      uint64_t& local = local_state(head->id.client);
      if (local < head->id.clock) {
        // A struct of the same client is missing.
        stack.push_back(head);
        stack_to_rest();
      } else {
        uint64_t offset = local - head->id.clock;
        Item resolved;
        Resolution res{true, 0};
        if (head->kind == BlockRef::Kind::Item) {
          auto r = resolve(txn, *head, resolved, roots);
          if (!r) return err(std::move(r.error()));
          res = *r;
        }
        if (!res.ready) {
          stack.push_back(head);
          Target* t = targets.find(res.missing_client);
          if (!t || !t->more()) {
            // The update depends on one that has not arrived.
            stack_to_rest();
          } else {
            head = &t->refs[t->i++];
            continue;
          }
        } else if (offset < head->length) {
          if (head->kind == BlockRef::Kind::Gc) {
            integrate_gc(txn, *head, offset);
          } else {
            integrate_ref(txn, *head, resolved, offset);
          }
          local = head->id.clock + head->length;
          // What waits for the client is woken after the pass. While nothing is parked, nothing
          // waits (a struct parked later in the pass is filed against the state the pass left).
          if (!store.pending.empty() && (report.advanced.empty() || report.advanced.back() != head->id.client))
            report.advanced.push_back(head->id.client);
        }
      }
    }
    if (!stack.empty()) {
      head = stack.back();
      stack.pop_back();
      continue;
    }
    if (cur->more()) {
      head = &cur->refs[cur->i++];
      continue;
    }
    cur = next_target();
    if (!cur) break;
    head = &cur->refs[cur->i++];
  }
  return Unit{};
}

// The first thing a parked struct still needs, as the id whose arrival it waits for: the clock
// before it of its own client, else its origin, right origin or parent item when another
// client's and not held yet. None when it could be integrated now.
std::optional<Id> awaited(const StructStore& store, const BlockRef& ref) {
  uint64_t own = store_state(store, ref.id.client);
  if (ref.id.clock > own) return Id{ref.id.client, ref.id.clock - 1};
  if (ref.kind != BlockRef::Kind::Item) return std::nullopt;
  return missing_dependency(store, ref);
}

// Deletes the clocks [clock, end) of a client, all of which the store holds.
void delete_known(Transaction& txn, uint64_t client, uint64_t clock, uint64_t end) {
  StructStore& store = txn.doc().store();
  auto& structs = *store.clients.find(client);
  auto it = structs.find(clock);
  Item* s = *it;
  if (!s->is_deleted() && s->id.clock < clock) it = structs.insert_after(it, split_item(txn, s, clock - s->id.clock));
  for (; it != structs.end(); ++it) {
    s = *it;
    if (s->id.clock >= end) break;
    if (s->is_deleted()) continue;
    if (end < s->id.clock + s->length) {
      // The rest of the struct lies past the range: cut it off, and the range ends here.
      structs.insert_after(it, split_item(txn, s, end - s->id.clock));
      delete_item(txn, s);
      break;
    }
    delete_item(txn, s);
  }
}

// Yjs's readAndApplyDeleteSet: deletes what the store has and parks the rest.
void apply_delete_set(Transaction& txn, const DeleteSet& ds) {
  StructStore& store = txn.doc().store();
  for (const auto& [client, dels] : ds.clients) {
    uint64_t state = store_state(store, client);
    for (const DeleteRange& del : dels) {
      if (del.length == 0) continue;
      uint64_t clock = del.clock, end = del.clock + del.length;
      if (clock < state) delete_known(txn, client, clock, std::min(end, state));
      if (state < end) {
        uint64_t from = std::max(clock, state);
        store.pending.park_deletion(client, from, end - from);
      }
    }
  }
}

// Whether the store would take `ref`, the one struct of an update, as a lone item: nothing waits,
// it is an item whose parent, when named, is a root, and its origins are held.
bool lone_item_held(const StructStore& store, const BlockRef& ref) {
  if (!store.pending.empty() || ref.kind != BlockRef::Kind::Item || ref.parent.kind == ParentRef::Kind::Item) return false;
  auto held = [&](const std::optional<Id>& id) { return !id || id->clock < store_state(store, id->client); };
  return held(ref.origin) && held(ref.right_origin);
}

// The one item of an update that holds nothing else (one client, one item, no deletions), when
// nothing waits in the document and the item's origin and right origin are held: such an item
// never waits and is never refused (its parent, when it names one, is a root, or it is placed
// by its neighbours). Null for any other update.
const BlockRef* lone_item(const StructStore& store, const DecodedUpdate& update) {
  if (update.clients.size() != 1 || !delete_set_empty(update.delete_set)) return nullptr;
  const std::vector<BlockRef>& blocks = update.clients.front().blocks;
  if (blocks.size() != 1) return nullptr;
  return lone_item_held(store, blocks.front()) ? &blocks.front() : nullptr;
}

// Takes an item added by the refused application out of its parent's list or key chain. Items
// can be taken out in any order: each leaves its neighbours linked to each other.
void unlink(Item* item) {
  Branch* parent = item->parent;
  if (item->left) {
    item->left->right = item->right;
  } else if (!item->parent_sub && parent->start == item) {
    parent->start = item->right;
  }
  if (item->right) {
    item->right->left = item->left;
  } else if (item->parent_sub && parent->map.find(item->parent_sub) == item) {
    if (item->left) parent->map.set(item->left);
    else parent->map.erase(item->parent_sub);
  }
  if (!item->parent_sub && item->countable && !item->deleted) parent->length -= item->length;
  if (!item->parent_sub) list_markers_clear(parent);
}

}  // namespace

// Starts the pending store's journal too: what the change parks or takes out of it can be undone
// without a copy of it.
TxnCheckpoint txn_checkpoint(Transaction& txn) {
  Doc& doc = txn.doc();
  doc.store().pending.begin();
  TxnCheckpoint point;
  // A checkpoint taken before the transaction integrated anything (a staged change's first, and
  // the application of one update in it) refers to the transaction's own start instead of
  // copying the same state vector.
  point.at_start = store_state_is(doc.store(), txn.before_state());
  if (!point.at_start) point.state = store_state_vector(doc.store());
  point.roots = doc.root_names().size();
  point.txn = txn.savepoint();
  point.encoded_content_bound = doc.store().encoded_content_bound;
  return point;
}

void txn_keep(Transaction& txn) { txn.doc().store().pending.commit(); }

void txn_roll_back(Transaction& txn, TxnCheckpoint& point) {
  Doc& doc = txn.doc();
  StructStore& store = doc.store();
  const StateVector& state = point.at_start ? txn.before_state() : point.state;
  auto before = [&](uint64_t client) {
    auto it = state.find(client);
    return it == state.end() ? uint64_t{0} : it->second;
  };
  // Items that were there before and that the application deleted come back. Each deletion
  // since the savepoint is a range of the transaction's delete set; a deleted item split since
  // then comes back in all its parts.
  size_t k = 0;
  for (const auto& [client, ranges] : txn.delete_set().clients) {
    size_t from = k < point.txn.deletions.size() ? point.txn.deletions[k].second : 0;
    ++k;
    uint64_t limit = before(client);
    for (size_t i = from; i < ranges.size(); ++i) {
      const DeleteRange& r = ranges[i];
      if (r.clock >= limit) continue;  // an added item: removed below
      auto& structs = *store.clients.find(client);
      for (auto si = structs.find(r.clock); si != structs.end(); ++si) {
        Item* s = *si;
        if (s->id.clock >= r.clock + r.length) break;
        if (s->gc || !s->deleted) continue;
        s->deleted = false;
        if (s->countable && !s->parent_sub) s->parent->length += s->length;
        if (!s->parent_sub) list_markers_clear(s->parent);
      }
      store_unmark_deleted(store, client, r.clock, r.length);
    }
  }
  // Structs the application added go: every clock from the checkpoint's state on.
  std::vector<uint64_t> emptied;
  for (auto& [client, structs] : store.clients) {
    uint64_t limit = before(client);
    uint64_t now = store_state(store, client);
    if (now <= limit) continue;
    auto first = structs.from(limit).begin();
    for (auto i = first; i != structs.end(); ++i) {
      if (!(*i)->gc) unlink(*i);
      store.origins.release(**i);
    }
    structs.truncate(first);
    store.clock_total -= now - structs.end_clock();
    store_unmark_deleted(store, client, limit, now - limit);
    if (structs.empty()) emptied.push_back(client);
  }
  for (uint64_t client : emptied) store.clients.erase(client);
  // The store holds again only the structs it held at the checkpoint (split or not).
  store.encoded_content_bound = point.encoded_content_bound;
  doc.forget_roots_after(point.roots);
  store.pending.roll_back();
  txn.rollback_to(point.txn, state);
}

const BlockRef* ready_lone_item(const Doc& doc, const DecodedUpdate& update) {
  const BlockRef* lone = lone_item(doc.store(), update);
  return lone && lone->id.clock == store_state(doc.store(), lone->id.client) ? lone : nullptr;
}

bool lone_struct_ready(const Doc& doc, const BlockRef& lone) {
  return lone_item_held(doc.store(), lone) && lone.id.clock == store_state(doc.store(), lone.id.client);
}

Item* apply_lone_item(Transaction& txn, DecodedUpdate& update) {
  return apply_lone_struct(txn, update.clients.front().blocks.front());
}

namespace {

// A peer's keystroke: text typed between two neighbours that lie next to each other in the
// document, the left one cut at the origin when the origin lies inside it. Resolved and made an
// item as `resolve` and `integrate_ref` do for it (its neighbours are the origins' items, its
// parent and key the left one's) without the rest of their roads, then integrated as any item
// (sharing the code a local keystroke runs). Null, having changed nothing but a split the general
// road makes too, for anything else.
Item* integrate_typed(Transaction& txn, BlockRef& lone) {
  auto* text = std::get_if<ContentString>(&lone.content.content);
  if (!text || !lone.origin || !lone.right_origin) return nullptr;
  StructStore& store = txn.doc().store();
  const Id origin = *lone.origin;
  const Id right_origin = *lone.right_origin;
  if (origin.clock >= store_state(store, origin.client) || right_origin.clock >= store_state(store, right_origin.client))
    return nullptr;
  Item* left = store_get_clean_end(txn, origin);
  Item* right = left->right;
  if (left->gc || !right || right->gc || right->id != right_origin) return nullptr;
  txn.mark_remote();
  Item* item = txn.doc().alloc_item();
  item->left = left;
  item->right = right;
  item->parent = left->parent;
  item->parent_sub = left->parent_sub;
  item->id = lone.id;
  item->length = lone.length;
  store.origins.set(*item, left->last_id(), right_origin);
  item->content.emplace<ContentString>(std::move(*text));
  item->countable = true;
  integrate_item(txn, item, 0);
  return item;
}

}  // namespace

Item* apply_lone_struct(Transaction& txn, BlockRef& lone) {
  if (lone.id.clock != store_state(txn.doc().store(), lone.id.client)) return nullptr;
  if (Item* typed = integrate_typed(txn, lone)) return typed;
  Item resolved;
  RootCache roots;
  // Resolving it cannot fail or wait; were it to, apply_update takes the update from the start (a
  // split made meanwhile only cuts an item where it will be cut again).
  auto r = resolve(txn, lone, resolved, roots);
  if (!r || !r->ready) return nullptr;
  txn.mark_remote();
  return integrate_ref(txn, lone, resolved, 0);
}

Result<ApplyOutcome, DocError> apply_update(Transaction& txn, DecodedUpdate update) {
  // An update of nothing changes nothing, and wakes nothing that waits.
  if (update.clients.empty() && delete_set_empty(update.delete_set)) {
    txn.mark_remote();
    return has_pending(txn.doc()) ? ApplyOutcome::Pending : ApplyOutcome::Applied;
  }
  // A lone item that the document holds already (an update received twice) changes nothing; one
  // that starts where the document's clocks of its client end is integrated at once, without the
  // walk over the update's dependencies or a checkpoint to take it back.
  if (const BlockRef* lone = lone_item(txn.doc().store(), update)) {
    if (lone->id.clock + lone->length <= store_state(txn.doc().store(), lone->id.client)) {
      txn.mark_remote();
      return ApplyOutcome::Applied;
    }
    if (apply_lone_item(txn, update)) return ApplyOutcome::Applied;
  }
  TxnCheckpoint point = txn_checkpoint(txn);
  txn.mark_remote();
  Doc& doc = txn.doc();
  StructStore& store = doc.store();
  PendingStore& pending = store.pending;
  const uint64_t pending_before = pending.size();
  auto refuse = [&](DocError error) -> Result<ApplyOutcome, DocError> {
    txn_roll_back(txn, point);
    return err(std::move(error));
  };
  RootCache roots;
  roots.count(update);
  // Clients whose first parked struct may integrate now.
  std::vector<uint64_t> ready;
  std::vector<DeleteRange> ranges;
  // Registers what the first parked struct of the client waits for, or marks it ready.
  auto file = [&](uint64_t client) {
    const BlockRef* first = pending.first(client);
    if (!first) return;
    if (auto needs = awaited(store, *first)) {
      pending.wait(client, *needs);
    } else {
      ready.push_back(client);
    }
  };
  PassReport report;
  auto pass = [&](Targets& targets) -> Result<Unit, DocError> {
    report.parked.clear();
    report.advanced.clear();
    if (auto done = integrate_structs(txn, targets, roots, report); !done) return err(std::move(done.error()));
    for (uint64_t client : report.parked) file(client);
    // What waited for the clients that moved can go on: parked structs are retried, parked
    // deletions of clocks now held are applied.
    for (uint64_t client : report.advanced) {
      uint64_t state = store_state(store, client);
      pending.wake(client, state, ready);
      ranges.clear();
      pending.take_deletions(client, state, ranges);
      for (const DeleteRange& r : ranges) delete_known(txn, client, r.clock, r.clock + r.length);
    }
    return Unit{};
  };

  {
    // The decoder refuses an update naming a client twice, so each client is one target.
    Targets targets;
    targets.list.reserve(update.clients.size());
    for (auto& cb : update.clients)
      if (!cb.blocks.empty()) targets.list.push_back(Target{cb.client, std::move(cb.blocks)});
    std::sort(targets.list.begin(), targets.list.end(),
              [](const Target& a, const Target& b) { return a.client < b.client; });
    if (auto done = pass(targets); !done) return refuse(std::move(done.error()));
  }
  // Parked structs are retried one at a time, each when what it waited for has arrived; the
  // next struct of its client is filed in turn.
  while (!ready.empty()) {
    uint64_t client = ready.back();
    ready.pop_back();
    const BlockRef* first = pending.first(client);
    if (!first) continue;
    if (auto needs = awaited(store, *first)) {
      pending.wait(client, *needs);
      continue;
    }
    Targets targets;
    targets.list.push_back(Target{client, {}});
    targets.list.back().refs.push_back(pending.take_first(client));
    if (auto done = pass(targets); !done) return refuse(std::move(done.error()));
    file(client);
  }
  apply_delete_set(txn, update.delete_set);

  uint64_t limit = doc.options().max_pending_structs;
  if (pending.size() > limit && pending.size() > pending_before) {
    return refuse(DocError{DocStatus::PendingLimit, std::to_string(pending.size()) +
                                                        " structs and deletions would wait, the limit is " +
                                                        std::to_string(limit)});
  }
  txn_keep(txn);
  return pending.empty() ? ApplyOutcome::Applied : ApplyOutcome::Pending;
}

bool has_pending(const Doc& doc) { return !doc.store().pending.empty(); }

bool pending_ready(const Doc& doc) {
  const StructStore& store = doc.store();
  for (const auto& [client, run] : store.pending.structs()) {
    if (!run.empty() && !awaited(store, run.begin()->second)) return true;
  }
  for (const auto& [client, ranges] : store.pending.deletions()) {
    if (!ranges.empty() && ranges.begin()->first < store_state(store, client)) return true;
  }
  return false;
}

bool is_item_present(const Doc& doc, Id id) {
  const Item* item = store_find(doc.store(), id);
  return item && !item->gc && !item->deleted && !std::holds_alternative<ContentDeleted>(item->content);
}

}  // namespace qp::crdt
