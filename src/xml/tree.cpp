#include "xml/tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace qp::xml {
namespace {

// Equality of two names; most unequal pairs differ in length or first byte, which settles them
// without comparing the rest.
inline bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && xml_same_bytes(a.data(), b.data(), a.size())));
}

// The attribute with `name` in the sorted list, or the place where it would go.
XmlAttributes::iterator lower_bound_by_name(XmlAttributes& attrs, std::string_view name) {
  return std::lower_bound(attrs.begin(), attrs.end(), name,
                          [](const XmlAttribute& a, std::string_view n) { return a.name < n; });
}

XmlAttributes::const_iterator lower_bound_by_name(const XmlAttributes& attrs, std::string_view name) {
  return std::lower_bound(attrs.begin(), attrs.end(), name,
                          [](const XmlAttribute& a, std::string_view n) { return a.name < n; });
}

// Visits every node below `nodes` in document order (pre-order), with an explicit stack so
// that deep trees cannot exhaust the call stack.
template <class Visit>
void for_each_node_preorder(const XmlNodes& nodes, Visit&& visit) {
  struct Frame {
    const XmlNodes* nodes;
    std::size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({&nodes, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.nodes->size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode& node = (*top.nodes)[top.next++];
    visit(node);
    if (const XmlElement* e = node.element(); e != nullptr && !e->children.empty()) {
      stack.push_back({&e->children, 0});
    }
  }
}

// Whether any element among `nodes` has children of its own.
bool has_grandchildren(const XmlNodes& nodes) {
  for (const XmlNode& node : nodes) {
    const XmlElement* e = node.element();
    if (e != nullptr && !e->children.empty()) return true;
  }
  return false;
}

}  // namespace

// --- attribute lists -------------------------------------------------------------------------

XmlAttributes::XmlAttributes(std::initializer_list<XmlAttribute> items) {
  reserve(items.size());
  for (const XmlAttribute& a : items) push_back(a);
}

XmlAttributes::XmlAttributes(const XmlAttributes& other) {
  if (other.empty()) return;
  reserve(other.size());
  for (const XmlAttribute& a : other) new (items() + block_->size++) XmlAttribute(a);
}

XmlAttributes& XmlAttributes::operator=(const XmlAttributes& other) {
  if (this != &other) {
    XmlAttributes copy(other);
    *this = std::move(copy);
  }
  return *this;
}

XmlAttributes& XmlAttributes::operator=(XmlAttributes&& other) noexcept {
  if (this != &other) {
    free_block();
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

void XmlAttributes::free_block() noexcept {
  if (block_ == nullptr) return;
  clear();
  xml_tree_free(block_, block_bytes(block_->capacity));
  block_ = nullptr;
}

void XmlAttributes::clear() noexcept {
  if (block_ == nullptr) return;
  XmlAttribute* a = items();
  for (uint32_t i = 0; i < block_->size; ++i) a[i].~XmlAttribute();
  block_->size = 0;
}

void XmlAttributes::reallocate(size_type capacity) {
  const size_type n = size();
  void* raw = xml_tree_allocate(block_bytes(capacity));
  Block* fresh = new (raw) Block{static_cast<uint32_t>(n), static_cast<uint32_t>(capacity)};
  XmlAttribute* to = reinterpret_cast<XmlAttribute*>(fresh + 1);
  XmlAttribute* from = items();
  for (size_type i = 0; i < n; ++i) {
    new (to + i) XmlAttribute(std::move(from[i]));
    from[i].~XmlAttribute();
  }
  if (block_ != nullptr) xml_tree_free(block_, block_bytes(block_->capacity));
  block_ = fresh;
}

void XmlAttributes::reserve(size_type n) {
  if (n <= capacity()) return;
  if (block_ == nullptr) {
    // A new list, as the reader makes one for each element with attributes: nothing to move.
    block_ = new (xml_tree_allocate(block_bytes(n))) Block{0, static_cast<uint32_t>(n)};
    return;
  }
  reallocate(n);
}

void XmlAttributes::shrink_to_fit() {
  if (block_ == nullptr || block_->size == block_->capacity) return;
  if (block_->size == 0) {
    free_block();
    return;
  }
  reallocate(block_->size);
}

XmlAttributes::iterator XmlAttributes::insert(const_iterator pos, XmlAttribute a) {
  const size_type at = static_cast<size_type>(pos - begin());
  const size_type n = size();
  if (n == capacity()) reallocate(n < 2 ? 2 : 2 * n);
  XmlAttribute* base = items();
  new (base + n) XmlAttribute(std::move(a));
  std::rotate(base + at, base + n, base + n + 1);
  ++block_->size;
  return base + at;
}

XmlAttributes::iterator XmlAttributes::erase(const_iterator pos) {
  XmlAttribute* base = items();
  const size_type at = static_cast<size_type>(pos - base);
  std::move(base + at + 1, base + size(), base + at);
  base[size() - 1].~XmlAttribute();
  --block_->size;
  return base + at;
}

void XmlAttributes::assign_moved(XmlAttribute* first, XmlAttribute* last) {
  free_block();
  const size_type n = static_cast<size_type>(last - first);
  if (n == 0) return;
  reallocate(n);
  XmlAttribute* to = items();
  for (size_type i = 0; i < n; ++i) new (to + i) XmlAttribute(std::move(first[i]));
  block_->size = static_cast<uint32_t>(n);
}

bool operator==(const XmlAttributes& a, const XmlAttributes& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// --- lifetime --------------------------------------------------------------------------------

XmlElement::XmlElement(const XmlElement& other) { copy_from(other); }

XmlElement& XmlElement::operator=(const XmlElement& other) {
  if (this != &other) {
    XmlElement copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void XmlElement::copy_from(const XmlElement& other) {
  name = other.name;
  attributes = other.attributes;
  // Each pending pair is a source element whose children still have to be copied into the
  // destination element. Destinations live in child vectors that are sized up front, so their
  // addresses stay put.
  std::vector<std::pair<const XmlElement*, XmlElement*>> pending;
  pending.emplace_back(&other, this);
  while (!pending.empty()) {
    auto [src, dst] = pending.back();
    pending.pop_back();
    dst->children.reserve(src->children.size());
    for (const XmlNode& node : src->children) {
      if (const std::string* t = node.text()) {
        dst->children.emplace_back(*t);
      } else {
        const XmlElement* e = node.element();
        XmlElement shallow;
        shallow.name = e->name;
        shallow.attributes = e->attributes;
        XmlNode& added = dst->children.emplace_back(std::move(shallow));
        if (!e->children.empty()) pending.emplace_back(e, added.element());
      }
    }
  }
}

void XmlElement::release_children() noexcept {
  // The default teardown recurses once per level. Instead, empty the child lists bottom-up with an
  // explicit stack: when a list is cleared, every element in it is already childless, so its own
  // destructor returns at once. Leaves and elements whose children are all leaves skip the walk.
  if (!has_grandchildren(children)) return;
  // The list being walked and the place in it are held apart from the stack, which keeps only the
  // lists above it, so that each member costs a test and no stack access.
  struct Frame {
    XmlNodes* nodes;
    std::size_t next;
  };
  // Should the stack not grow, what is left is destroyed level by level (the nesting was bounded
  // when the tree was read).
  try {
    std::vector<Frame> stack;
    XmlNodes* nodes = &children;
    std::size_t next = 0;
    for (;;) {
      XmlElement* deeper = nullptr;
      for (const std::size_t size = nodes->size(); next < size;) {
        XmlElement* e = (*nodes)[next++].element();
        if (e != nullptr && !e->children.empty()) {
          deeper = e;
          break;
        }
      }
      if (deeper != nullptr) {
        stack.push_back({nodes, next});
        nodes = &deeper->children;
        next = 0;
        continue;
      }
      // Every member of this list is childless now. This element's own list goes with its
      // members; the lists below are emptied here.
      if (stack.empty()) break;
      nodes->clear();
      nodes = stack.back().nodes;
      next = stack.back().next;
      stack.pop_back();
    }
  } catch (const std::bad_alloc&) {
  }
}

const XmlElement& XmlElement::empty() {
  static const XmlElement kEmpty;
  return kEmpty;
}

// --- text ------------------------------------------------------------------------------------

std::string XmlElement::text() const {
  std::string out;
  collect_text_into(out);
  return out;
}

void XmlElement::collect_text_into(std::string& out) const {
  // Most elements with text hold it directly (a run's "t"): when no child has children of its
  // own, the texts are the children's, appended in order without the walk and its stack.
  if (!has_grandchildren(children)) {
    for (const XmlNode& node : children) {
      if (const std::string* t = node.text()) out += *t;
    }
    return;
  }
  for_each_node_preorder(children, [&](const XmlNode& node) {
    if (const std::string* t = node.text()) out += *t;
  });
}

// --- attributes ------------------------------------------------------------------------------

std::optional<std::string_view> XmlElement::attribute(std::string_view qualified_name) const {
  // Most elements have a handful of attributes; a linear scan beats the binary search there.
  if (attributes.size() <= 8) {
    for (const XmlAttribute& a : attributes) {
      if (same_name(a.name.view(), qualified_name)) return std::string_view(a.value);
    }
    return std::nullopt;
  }
  auto it = lower_bound_by_name(attributes, qualified_name);
  if (it != attributes.end() && it->name == qualified_name) return std::string_view(it->value);
  return std::nullopt;
}

std::optional<std::string_view> XmlElement::attribute_by_local_name(std::string_view local) const {
  for (const XmlAttribute& a : attributes) {
    if (a.name.local_name() == local) return std::string_view(a.value);
  }
  return std::nullopt;
}

void XmlElement::set_attribute(std::string_view qualified_name, std::string_view value) {
  set_attribute_string(qualified_name, std::string(value));
}

void XmlElement::set_attribute_string(std::string_view qualified_name, std::string value) {
  auto it = lower_bound_by_name(attributes, qualified_name);
  if (it != attributes.end() && it->name == qualified_name) {
    it->value = std::move(value);
  } else {
    attributes.insert(it, XmlAttribute{XmlName(qualified_name), std::move(value)});
  }
}

bool XmlElement::remove_attribute(std::string_view qualified_name) {
  auto it = lower_bound_by_name(attributes, qualified_name);
  if (it == attributes.end() || it->name != qualified_name) return false;
  attributes.erase(it);
  return true;
}

XmlElement XmlElement::with_attribute(std::string_view qualified_name, std::string_view value) && {
  set_attribute(qualified_name, value);
  return std::move(*this);
}

XmlElement XmlElement::with_attribute_string(std::string_view qualified_name, std::string value) && {
  set_attribute_string(qualified_name, std::move(value));
  return std::move(*this);
}

XmlElement XmlElement::with_namespace_attribute(std::string qualified_name) && {
  set_attribute(qualified_name, kPresentationMlNamespace);
  return std::move(*this);
}

XmlElement XmlElement::with_text(std::string_view text) && {
  children.emplace_back(std::string(text));
  return std::move(*this);
}

XmlElement XmlElement::with_child(XmlElement child) && {
  children.emplace_back(std::move(child));
  return std::move(*this);
}

// --- children --------------------------------------------------------------------------------

const XmlElement* xml_child_by_local_name(const XmlNodes& nodes, std::string_view local) {
  for (const XmlNode& node : nodes) {
    const XmlElement* e = node.element();
    if (e != nullptr && same_name(e->name.local_name(), local)) return e;
  }
  return nullptr;
}

XmlElement* xml_child_by_local_name_mut(XmlNodes& nodes, std::string_view local) {
  for (XmlNode& node : nodes) {
    XmlElement* e = node.element();
    if (e != nullptr && same_name(e->name.local_name(), local)) return e;
  }
  return nullptr;
}

const XmlElement* XmlElement::first_child(std::string_view local) const {
  return xml_child_by_local_name(children, local);
}

XmlElement* XmlElement::first_child_mut(std::string_view local) {
  return xml_child_by_local_name_mut(children, local);
}

const XmlElement& XmlElement::child(std::string_view local) const {
  const XmlElement* e = first_child(local);
  return e != nullptr ? *e : empty();
}

std::vector<const XmlElement*> XmlElement::find_descendants(std::string_view local) const {
  std::vector<const XmlElement*> out;
  find_descendants_into(local, out);
  return out;
}

void XmlElement::find_descendants_into(std::string_view local,
                                       std::vector<const XmlElement*>& out) const {
  for_each_node_preorder(children, [&](const XmlNode& node) {
    const XmlElement* e = node.element();
    if (e != nullptr && same_name(e->name.local_name(), local)) out.push_back(e);
  });
}

// --- comparison ------------------------------------------------------------------------------

bool XmlElement::trees_equal(const XmlNodes& a, const XmlNodes& b) {
  struct Frame {
    const XmlNodes* a;
    const XmlNodes* b;
    std::size_t next;
  };
  if (a.size() != b.size()) return false;
  std::vector<Frame> stack;
  stack.push_back({&a, &b, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.a->size()) {
      stack.pop_back();
      continue;
    }
    const XmlNode& x = (*top.a)[top.next];
    const XmlNode& y = (*top.b)[top.next];
    ++top.next;
    if (x.value.index() != y.value.index()) return false;
    if (const std::string* tx = x.text()) {
      if (*tx != *y.text()) return false;
      continue;
    }
    const XmlElement& ex = *x.element();
    const XmlElement& ey = *y.element();
    if (ex.name != ey.name || ex.attributes != ey.attributes ||
        ex.children.size() != ey.children.size()) {
      return false;
    }
    if (!ex.children.empty()) stack.push_back({&ex.children, &ey.children, 0});
  }
  return true;
}

bool operator==(const XmlElement& a, const XmlElement& b) {
  return a.name == b.name && a.attributes == b.attributes &&
         XmlElement::trees_equal(a.children, b.children);
}

}  // namespace qp::xml
