#include "crdt/list_index.h"

#include <algorithm>

#include "crdt/branch.h"
#include "crdt/item.h"

namespace qp::crdt {
namespace {

bool counts(const Item* n) { return !n->deleted && n->countable; }
uint64_t units_of(const Item* n) { return counts(n) ? n->length : 0; }

}  // namespace

void AttrRun::step(const std::string& key, const AttrValue& value, bool cleared) {
  auto it = entries_.begin();
  while (it != entries_.end() && it->key != key) ++it;
  if (cleared) {
    // The key leaves its place; set again, it comes back last.
    if (it != entries_.end()) entries_.erase(it);
    entries_.push_back(Entry{key, value, true});
  } else if (it == entries_.end()) {
    entries_.push_back(Entry{key, value, false});
  } else if (it->value) {
    it->value = value;  // set over a set value: the key keeps its place
  } else {
    // Set after the stretch cleared it: back in last.
    entries_.erase(it);
    entries_.push_back(Entry{key, value, true});
  }
}

void AttrRun::mark(const std::string& key, const AttrValue& value) {
  if (!value || value->kind() == Any::Kind::Null) step(key, nullptr, true);
  else step(key, value, false);
}

void AttrRun::then(const AttrRun& next) {
  for (const Entry& e : next.entries_) step(e.key, e.value, e.cleared);
}

void AttrRun::apply(std::vector<Held>& attrs) const {
  auto at = [&](const std::string& key) {
    auto it = attrs.begin();
    while (it != attrs.end() && it->key != &key && *it->key != key) ++it;
    return it;
  };
  for (const Entry& e : entries_) {
    auto it = at(e.key);
    if (e.cleared && it != attrs.end()) {
      attrs.erase(it);
      it = attrs.end();
    }
    if (!e.value) continue;
    if (it == attrs.end()) attrs.push_back(Held{&e.key, &e.value});
    else it->value = &e.value;
  }
}

bool AttrRun::same_as(const AttrRun& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (size_t k = 0; k < entries_.size(); ++k) {
    const Entry& a = entries_[k];
    const Entry& b = other.entries_[k];
    if (a.key != b.key || a.cleared != b.cleared || !a.value != !b.value) return false;
    // attr_strict_equal: primitives by value, objects and arrays by identity.
    if (a.value && a.value != b.value && !attr_strict_equal(a.value.get(), b.value.get())) return false;
  }
  return true;
}

uint64_t AttrRun::clears(const std::vector<std::string>& keys) const {
  uint64_t out = 0;
  for (const Entry& e : entries_) {
    if (!e.cleared) continue;
    for (size_t k = 0; k < keys.size() && k < 64; ++k) {
      if (keys[k] == e.key) out |= uint64_t{1} << k;
    }
  }
  return out;
}

std::unique_ptr<ListIndex> ListIndex::build(const Branch* list) {
  auto index = std::make_unique<ListIndex>();
  ListIndex& x = *index;
  x.list_ = list;
  // The blocks' nodes in list order (node k + 1 for block k), then linked as a balanced tree.
  auto block = [&](const Item* first) {
    x.nodes_.emplace_back().first = first;
    x.marks_.emplace_back();
    return static_cast<uint32_t>(x.nodes_.size() - 1);
  };
  uint32_t last = block(nullptr);
  uint32_t items = 0;
  for (Item* n = list->start; n; n = n->right) {
    if (items == kBlockItems) {
      last = block(n);
      n->bounds = true;
      x.table_put(n, last);
      items = 0;
    }
    ++items;
    x.nodes_[last].units += units_of(n);
    if (const ContentFormat* f = n->deleted ? nullptr : item_format(n)) {
      ++x.live_marks;
      x.mark_linked(f->key());
    }
  }
  x.head_ = 1;
  x.root_ = x.link_balanced(1, last + 1, 0);
  return index;
}

uint32_t ListIndex::link_balanced(uint32_t lo, uint32_t hi, uint32_t parent) {
  if (lo >= hi) return 0;
  const uint32_t mid = lo + (hi - lo) / 2;
  Node& node = nodes_[mid];
  node.parent = parent;
  // The priority a random treap's node over a subtree of this size has on average (the largest of
  // that many uniform draws): nodes linked later with random priorities then settle at the depth
  // they would in a tree of random priorities, and the tree stays balanced as it grows.
  const uint64_t size = hi - lo;
  node.priority = static_cast<uint32_t>(UINT32_MAX - UINT32_MAX / (size + 1));
  node.left = link_balanced(lo, mid, mid);
  node.right = link_balanced(mid + 1, hi, mid);
  pull(mid);
  return mid;
}

void ListIndex::drop() {
  for (size_t k = 1; k < nodes_.size(); ++k) {
    if (const Item* first = nodes_[k].first) const_cast<Item*>(first)->bounds = false;
  }
  nodes_.assign(1, Node{});
  marks_.assign(1, Marks{});
  keys_.clear();
  free_.clear();
  checks_.clear();
  table_.clear();
  entries_ = 0;
  root_ = head_ = 0;
  noted_ = {};
}

ListIndex::Walked ListIndex::walk(const Item* item) const {
  // Right of the noted item, in its block (a block's first item excepted): placed from it, with
  // no walk (and so no cut; the lookups that note items cut the long blocks they walk).
  if (noted_.item && item->left == noted_.item && !item->bounds) {
    return {{noted_.place.block, noted_.place.before + units_of(noted_.item)}, 0, 0};
  }
  if (item->bounds) {
    const uint32_t block = table_get(item);
    return {{block, prefix_before(block)}, 0, 0};
  }
  Walked w;
  const Item* n = item->left;
  for (; n && !n->bounds; n = n->left, ++w.steps) w.partial += units_of(n);
  uint32_t block = head_;
  if (n) {
    w.partial += units_of(n);
    ++w.steps;
    block = table_get(n);
  }
  w.place = {block, prefix_before(block) + w.partial};
  return w;
}

ListIndex::Place ListIndex::locate(const Item* item) {
  const Walked w = walk(item);
  if (w.steps <= kMaxWalk) return w.place;
  // The block grew long: `item` begins a block, and so does every kBlockItems-th item on the way
  // back to the block's start, except where the start is nearer than half a block.
  const uint32_t block = w.place.block;
  const uint32_t mine = cut(block, item, w.partial);
  uint64_t right_units = 0;  // counted units from the item passed to `item`, `item` excluded
  const Item* p = item;
  for (uint32_t k = 1; k + kBlockItems / 2 < w.steps; ++k) {
    p = p->left;
    right_units += units_of(p);
    if (k % kBlockItems == 0) cut(block, p, w.partial - right_units);
  }
  return {mine, w.place.before};
}

void ListIndex::add(uint32_t block, int64_t units) {
  if (units == 0) return;
  noted_ = {};
  nodes_[block].units += static_cast<uint64_t>(units);
  nodes_[block].sum += static_cast<uint64_t>(units);
  grow_above(block, units);
}

void ListIndex::grow_above(uint32_t x, int64_t units) {
  for (uint32_t c = x, p = nodes_[x].parent; p; c = p, p = nodes_[p].parent) {
    nodes_[p].sum += static_cast<uint64_t>(units);
    if (nodes_[p].left == c) nodes_[p].left_sum += static_cast<uint64_t>(units);
  }
}

ListIndex::Start ListIndex::find(uint64_t index) const {
  uint32_t v = root_;
  uint64_t acc = 0;
  while (v) {
    const Node& node = nodes_[v];
    const uint64_t left = node.left_sum;
    if (index < acc + left) {
      v = node.left;
    } else if (index < acc + left + node.units || !node.right) {
      return {node.first, acc + left, v};
    } else {
      acc += left + node.units;
      v = node.right;
    }
  }
  return {};
}

void ListIndex::merge(const Item* left, const Item* right, uint64_t left_units) {
  noted_ = {};
  if (!right->bounds) return;  // both in one block, which keeps its units
  const uint32_t r = table_get(right);
  table_erase(right);
  const_cast<Item*>(right)->bounds = false;
  if (left->bounds) {
    // `left` made a block of its own: the two blocks become one.
    const uint32_t l = table_get(left);
    add(l, static_cast<int64_t>(nodes_[r].units));
    remove(r);
    touch(l);
    return;
  }
  // `left` begins the right block instead, taking its units from the block before (found
  // without cutting it: a cut at `left` would leave a block that nothing begins).
  const uint32_t l = walk(left).place.block;
  add(l, -static_cast<int64_t>(left_units));
  add(r, static_cast<int64_t>(left_units));
  nodes_[r].first = left;
  const_cast<Item*>(left)->bounds = true;
  table_put(left, r);
  touch(l);
  touch(r);
}

uint32_t ListIndex::cut(uint32_t block, const Item* item, uint64_t before_units) {
  noted_ = {};
  const uint64_t moved = nodes_[block].units - before_units;
  add(block, -static_cast<int64_t>(moved));
  const uint32_t next = new_node(item, 0);
  insert_after(block, next);
  add(next, static_cast<int64_t>(moved));
  const_cast<Item*>(item)->bounds = true;
  table_put(item, next);
  touch(block);
  touch(next);
  return next;
}

uint32_t ListIndex::new_node(const Item* first, uint64_t units) {
  uint32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    marks_.emplace_back();
  }
  // xorshift: the priorities only need to look random to keep the tree balanced.
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  Node& node = nodes_[id] = Node{};
  node.first = first;
  node.units = node.sum = units;
  node.priority = seed_;
  return id;
}

void ListIndex::pull(uint32_t x) {
  Node& n = nodes_[x];
  n.left_sum = sum(n.left);
  n.sum = n.units + n.left_sum + sum(n.right);
}

void ListIndex::rotate_up(uint32_t x) {
  const uint32_t p = nodes_[x].parent;
  const uint32_t g = nodes_[p].parent;
  if (nodes_[p].left == x) {
    const uint32_t b = nodes_[x].right;
    nodes_[p].left = b;
    if (b) nodes_[b].parent = p;
    nodes_[x].right = p;
  } else {
    const uint32_t b = nodes_[x].left;
    nodes_[p].right = b;
    if (b) nodes_[b].parent = p;
    nodes_[x].left = p;
  }
  nodes_[p].parent = x;
  nodes_[x].parent = g;
  nodes_[p].all_stale = nodes_[x].all_stale = true;
  if (!g) root_ = x;
  else if (nodes_[g].left == p) nodes_[g].left = x;
  else nodes_[g].right = x;
  pull(p);
  pull(x);
}

void ListIndex::insert_after(uint32_t at, uint32_t node) {
  uint32_t parent = at;
  if (!nodes_[at].right) {
    nodes_[at].right = node;
  } else {
    parent = nodes_[at].right;
    while (nodes_[parent].left) parent = nodes_[parent].left;
    nodes_[parent].left = node;
  }
  nodes_[node].parent = parent;
  grow_above(node, static_cast<int64_t>(nodes_[node].sum));
  reshaped(parent);
  while (nodes_[node].parent && nodes_[nodes_[node].parent].priority < nodes_[node].priority) rotate_up(node);
}

void ListIndex::remove(uint32_t node) {
  for (;;) {
    const uint32_t l = nodes_[node].left, r = nodes_[node].right;
    if (!l && !r) break;
    rotate_up(!r || (l && nodes_[l].priority > nodes_[r].priority) ? l : r);
  }
  grow_above(node, -static_cast<int64_t>(nodes_[node].units));  // a leaf now: its units are its sum
  const uint32_t p = nodes_[node].parent;
  if (!p) root_ = 0;
  else if (nodes_[p].left == node) nodes_[p].left = 0;
  else nodes_[p].right = 0;
  reshaped(p);
  nodes_[node] = Node{};
  marks_[node] = Marks{};
  free_.push_back(node);
}

uint64_t ListIndex::prefix_before(uint32_t x) const {
  uint64_t s = nodes_[x].left_sum;
  for (uint32_t v = x, p = nodes_[x].parent; p; v = p, p = nodes_[p].parent) {
    if (nodes_[p].right == v) s += nodes_[p].left_sum + nodes_[p].units;
  }
  return s;
}

void ListIndex::touch(uint32_t x) {
  nodes_[x].own_stale = true;
  reshaped(x);
}

void ListIndex::reshaped(uint32_t x) {
  // Every subtree above is marked, stale or not: a rotation leaves a stale node under clean ones.
  for (uint32_t v = x; v; v = nodes_[v].parent) nodes_[v].all_stale = true;
}

void ListIndex::read_own(uint32_t x, AttrRun& out) const {
  const Node& node = nodes_[x];
  out.clear();
  // The block runs from its first item (the list's head for the first block, which holds no
  // item when the head begins the next) up to the next item that begins one.
  for (const Item* n = node.first ? node.first : list_->start; n && (n == node.first || !n->bounds); n = n->right) {
    if (const ContentFormat* f = item_format(n); f && !n->deleted) out.mark(f->key(), f->value());
  }
}

const AttrRun& ListIndex::own_run(uint32_t x) {
  Node& node = nodes_[x];
  AttrRun& own = marks_[x].own;
  if (node.own_stale) {
    read_own(x, own);
    node.own_stale = false;
  }
  return own;
}

void ListIndex::marks_changed(uint32_t block) {
  Node& node = nodes_[block];
  if (node.own_stale || node.own_check) return;
  node.own_check = true;
  checks_.push_back(block);
}

void ListIndex::settle() {
  for (const uint32_t x : checks_) {
    Node& node = nodes_[x];
    // A block removed since, or read again anyway (cut, merged), is left as it is.
    if (!node.own_check) continue;
    node.own_check = false;
    if (node.own_stale) continue;
    read_own(x, scratch_);
    if (scratch_.same_as(marks_[x].own)) continue;
    std::swap(marks_[x].own, scratch_);
    reshaped(x);
  }
  checks_.clear();
}

const AttrRun& ListIndex::all_run(uint32_t x) {
  if (nodes_[x].all_stale) {
    AttrRun all;
    if (const uint32_t l = nodes_[x].left) all = all_run(l);
    all.then(own_run(x));
    if (const uint32_t r = nodes_[x].right) all.then(all_run(r));
    marks_[x].all = std::move(all);
    nodes_[x].all_stale = false;
  }
  return marks_[x].all;
}

void ListIndex::mark_linked(const std::string& key) {
  if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
}

uint32_t ListIndex::block_before(uint32_t x) const {
  if (uint32_t l = nodes_[x].left) {
    while (nodes_[l].right) l = nodes_[l].right;
    return l;
  }
  for (uint32_t v = x, p = nodes_[x].parent; p; v = p, p = nodes_[p].parent) {
    if (nodes_[p].right == v) return p;
  }
  return 0;
}

AttrMap ListIndex::attrs_before(uint32_t block) {
  settle();
  std::vector<AttrRun::Held>& held = held_;
  held.clear();
  // The few blocks right before it, nearest first, until they clear every key a mark of the list
  // may hold: the blocks before those leave nothing of their own after them (a key's place and
  // value come from its last clearing on), so those few, applied farthest first, give the
  // attributes. In a formatted story a run's closing mark is a block or two away, and this reads
  // those blocks alone, not the summaries along the tree's depth.
  const size_t keys = keys_.size();
  if (keys > 0 && keys < 64) {
    const uint64_t every = (uint64_t{1} << keys) - 1;
    uint64_t cleared = 0;
    std::vector<uint32_t>& near = near_;
    near.clear();
    uint32_t x = block_before(block);
    while (x && near.size() < kNearBlocks) {
      near.push_back(x);
      cleared |= own_run(x).clears(keys_);
      if (cleared == every) break;
      x = block_before(x);
    }
    // Every key cleared, or every block before taken.
    if (cleared == every || x == 0) {
      for (auto it = near.rbegin(); it != near.rend(); ++it) own_run(*it).apply(held);
      AttrMap attrs;
      for (const AttrRun::Held& h : held) attrs.set(*h.key, *h.value);
      return attrs;
    }
  }
  // The stretches before the block, nearest first: the subtree left of it, then for each
  // ancestor it lies right of, that ancestor's block and the subtree left of it. Applied to the
  // attributes farthest first, they give what composing them would, without copying summaries.
  std::vector<std::pair<uint32_t, bool>>& before = before_;  // node, whole subtree (or its block alone)
  before.clear();
  if (const uint32_t l = nodes_[block].left) before.emplace_back(l, true);
  for (uint32_t v = block, p = nodes_[block].parent; p; v = p, p = nodes_[p].parent) {
    if (nodes_[p].right != v) continue;
    before.emplace_back(p, false);
    if (const uint32_t l = nodes_[p].left) before.emplace_back(l, true);
  }
  // Applied to a list of the keys and values the summaries hold (which stay where they are while
  // the later stretches are read: those are other nodes' summaries), and only the attributes left
  // at the end made into values of their own.
  for (auto it = before.rbegin(); it != before.rend(); ++it) (it->second ? all_run(it->first) : own_run(it->first)).apply(held);
  AttrMap attrs;
  for (const AttrRun::Held& h : held) attrs.set(*h.key, *h.value);
  return attrs;
}

size_t ListIndex::slot_of(const Item* item) const {
  return static_cast<size_t>((reinterpret_cast<uintptr_t>(item) * 0x9E3779B97F4A7C15ull) >> 32) & (table_.size() - 1);
}

void ListIndex::table_grow() {
  std::vector<Slot> old = std::move(table_);
  table_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& s : old) {
    if (!s.item) continue;
    size_t at = slot_of(s.item);
    while (table_[at].item) at = (at + 1) & (table_.size() - 1);
    table_[at] = s;
  }
}

void ListIndex::table_put(const Item* item, uint32_t node) {
  if ((entries_ + 1) * 2 > table_.size()) table_grow();
  size_t at = slot_of(item);
  while (table_[at].item && table_[at].item != item) at = (at + 1) & (table_.size() - 1);
  if (!table_[at].item) ++entries_;
  table_[at] = Slot{item, node};
}

uint32_t ListIndex::table_get(const Item* item) const {
  for (size_t at = slot_of(item);; at = (at + 1) & (table_.size() - 1)) {
    if (table_[at].item == item) return table_[at].node;
    if (!table_[at].item) return 0;
  }
}

void ListIndex::table_erase(const Item* item) {
  const size_t mask = table_.size() - 1;
  size_t at = slot_of(item);
  while (table_[at].item != item) {
    if (!table_[at].item) return;
    at = (at + 1) & mask;
  }
  // Backward-shift deletion: later entries of the probe run move into the hole where their home
  // slot allows, so that lookups never stop at a hole before their entry.
  size_t hole = at;
  for (size_t next = (hole + 1) & mask; table_[next].item; next = (next + 1) & mask) {
    const size_t home = slot_of(table_[next].item);
    const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
    if (movable) {
      table_[hole] = table_[next];
      hole = next;
    }
  }
  table_[hole] = Slot{};
  --entries_;
}

}  // namespace qp::crdt
