// The element tree: the one in-memory form of XML in the engine.
//
// The tree is plain. Names stay exactly as written, prefix included ("p:sp"); namespace
// declarations ("xmlns", "xmlns:a") are ordinary attributes; nothing is resolved against namespace
// URIs. Queries therefore match elements by local name (the text after the last ':') and
// attributes by their exact name. The tree owns all of its text; a parsed tree holds no reference
// to the bytes it came from.
//
// Trees from outside can be very deep (the depth limit of a parse can be raised without bound), so
// nothing here recurses over a tree: copy, destruction, comparison, text collection, descendant
// search and serialisation all walk with an explicit stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xml/name.h"
#include "xml/tree_memory.h"
#include "xml/value.h"

namespace qp::xml {

// The namespace names that the engine itself needs to recognise or write.
inline constexpr std::string_view kPresentationMlNamespace =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view kDrawingMlNamespace =
    "http://schemas.openxmlformats.org/drawingml/2006/main";

// The part of a qualified name after its last ':', or the whole name when it has none:
// "a:ext:uri" gives "uri", ":x" gives "x", "p" gives "p".
inline std::string_view xml_local_name(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.rfind(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

// One attribute: its qualified name as written, and its decoded (normalised, unescaped) value.
struct XmlAttribute {
  XmlName name;
  XmlValue value;

  bool operator==(const XmlAttribute&) const = default;
};

// The attributes of an element: a vector in one word. Most elements have none, and the ones that
// do rarely change after the parse, so the list is one block of the tree's storage (its size, its
// capacity, then the attributes) behind a single pointer, and an empty list allocates nothing. The members are
// those of std::vector that the tree's users need.
class XmlAttributes {
 public:
  using value_type = XmlAttribute;
  using size_type = std::size_t;
  using iterator = XmlAttribute*;
  using const_iterator = const XmlAttribute*;

  XmlAttributes() noexcept = default;
  XmlAttributes(std::initializer_list<XmlAttribute> items);
  XmlAttributes(const XmlAttributes& other);
  XmlAttributes(XmlAttributes&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  XmlAttributes& operator=(const XmlAttributes& other);
  XmlAttributes& operator=(XmlAttributes&& other) noexcept;
  ~XmlAttributes() {
    if (block_ != nullptr) free_block();
  }

  size_type size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
  size_type capacity() const noexcept { return block_ == nullptr ? 0 : block_->capacity; }
  bool empty() const noexcept { return size() == 0; }
  iterator begin() noexcept { return items(); }
  iterator end() noexcept { return items() + size(); }
  const_iterator begin() const noexcept { return items(); }
  const_iterator end() const noexcept { return items() + size(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  XmlAttribute& operator[](size_type i) noexcept { return items()[i]; }
  const XmlAttribute& operator[](size_type i) const noexcept { return items()[i]; }
  XmlAttribute& front() noexcept { return items()[0]; }
  const XmlAttribute& front() const noexcept { return items()[0]; }
  XmlAttribute& back() noexcept { return items()[size() - 1]; }
  const XmlAttribute& back() const noexcept { return items()[size() - 1]; }

  void reserve(size_type n);
  void shrink_to_fit();
  void clear() noexcept;
  void push_back(XmlAttribute a) { insert(end(), std::move(a)); }
  template <class... Args>
  XmlAttribute& emplace_back(Args&&... args) {
    if (block_ != nullptr && block_->size < block_->capacity) {
      XmlAttribute* a = new (items() + block_->size) XmlAttribute{std::forward<Args>(args)...};
      ++block_->size;
      return *a;
    }
    return *insert(end(), XmlAttribute{std::forward<Args>(args)...});
  }
  iterator insert(const_iterator pos, XmlAttribute a);
  iterator erase(const_iterator pos);
  // Replaces the contents with the attributes of [first, last), moved, in a block of that size.
  void assign_moved(XmlAttribute* first, XmlAttribute* last);

  friend bool operator==(const XmlAttributes& a, const XmlAttributes& b);

 private:
  struct Block {
    uint32_t size;
    uint32_t capacity;
  };
  static_assert(alignof(XmlAttribute) <= sizeof(Block));
  XmlAttribute* items() const noexcept {
    return block_ == nullptr ? nullptr : reinterpret_cast<XmlAttribute*>(block_ + 1);
  }
  static constexpr size_type block_bytes(size_type capacity) noexcept {
    return sizeof(Block) + capacity * sizeof(XmlAttribute);
  }
  // Moves the attributes into a new block of `capacity` (at least the size).
  void reallocate(size_type capacity);
  void free_block() noexcept;

  Block* block_ = nullptr;
};

struct XmlNode;

// The children of an element, in blocks of the tree's own storage (`tree_memory.h`).
using XmlNodes = std::vector<XmlNode, XmlTreeAllocator<XmlNode>>;

class XmlElement {
 public:
  // The qualified name as written, prefix included.
  XmlName name;
  // Sorted by byte-wise comparison of the names; names are unique. Keep this order when editing
  // the list directly (the setters below do).
  XmlAttributes attributes;
  // Element and text children in document order.
  XmlNodes children;

  XmlElement();
  explicit XmlElement(XmlName qualified_name);
  XmlElement(const XmlElement& other);             // deep copy, iterative
  XmlElement(XmlElement&& other) noexcept;  // defaulted below, once XmlNode is complete
  XmlElement& operator=(const XmlElement& other);  // deep copy, iterative
  XmlElement& operator=(XmlElement&& other) noexcept;
  ~XmlElement();                                   // iterative teardown of deep trees

  // --- names and text ---------------------------------------------------------------------

  std::string_view local_name() const { return name.local_name(); }
  // True for every real element; false only for the inert empty element that `child` returns
  // when nothing matches (real elements always have a name).
  bool present() const { return !name.empty(); }
  // The text of every descendant text node, concatenated in document order.
  std::string text() const;
  // Appends the text of every descendant text node, in document order, to `out`.
  void collect_text_into(std::string& out) const;

  // --- attributes -------------------------------------------------------------------------

  // The value of the attribute named exactly `qualified_name` (byte-wise, case-sensitive).
  std::optional<std::string_view> attribute(std::string_view qualified_name) const;
  // The value of the first attribute, in name order, whose local name is `local`: "id" is found
  // before "r:id" because "id" sorts first.
  std::optional<std::string_view> attribute_by_local_name(std::string_view local) const;

  // Inserts the attribute, or replaces the value of the existing one with that name.
  void set_attribute(std::string_view qualified_name, std::string_view value);
  void set_attribute_string(std::string_view qualified_name, std::string value);
  // Removes the attribute with that exact name; returns whether there was one.
  bool remove_attribute(std::string_view qualified_name);

  // Builder forms for chained construction: XmlElement("a:off").with_attribute("x", "0")...
  XmlElement with_attribute(std::string_view qualified_name, std::string_view value) &&;
  XmlElement with_attribute_string(std::string_view qualified_name, std::string value) &&;
  // Sets the attribute `qualified_name` (for example "xmlns:p") to the PresentationML main
  // namespace name.
  XmlElement with_namespace_attribute(std::string qualified_name) &&;
  // Appends a new text node as the last child.
  XmlElement with_text(std::string_view text) &&;
  // Appends a child element as the last child.
  XmlElement with_child(XmlElement child) &&;

  // --- children and descendants -----------------------------------------------------------

  // The first child element whose local name is `local`, or nullptr.
  const XmlElement* first_child(std::string_view local) const;
  XmlElement* first_child_mut(std::string_view local);
  // The first child element whose local name is `local`, or an inert empty element (no name, no
  // attributes, no children), so that optional nested reads chain:
  //   el.child("spPr").child("xfrm").attribute("rot")
  const XmlElement& child(std::string_view local) const;

  // Every descendant element (this one excluded) with local name `local`, in pre-order.
  std::vector<const XmlElement*> find_descendants(std::string_view local) const;
  void find_descendants_into(std::string_view local, std::vector<const XmlElement*>& out) const;

  // --- comparison and output ----------------------------------------------------------------

  // Equality of two node lists of the same length (the caller compares the lengths first; lists
  // of different lengths compare unequal here too). Texts are compared as they stand, so one text
  // "ab" and two texts "a", "b" differ; attributes are compared pairwise in name order.
  static bool trees_equal(const XmlNodes& a, const XmlNodes& b);
  friend bool operator==(const XmlElement& a, const XmlElement& b);

  // Appends the element's canonical markup (no declaration) to `out`. Defined in serializer.cpp.
  void write_to(std::string& out) const;
  // The markup of `write_to` as a new byte string.
  std::string to_bytes() const;

  // The inert empty element returned by `child` when nothing matches.
  static const XmlElement& empty();

 private:
  void copy_from(const XmlElement& other);
  // Empties the child lists below this element bottom-up, so that no destructor recurses deeper
  // than one level; what is left of `children` goes with the element.
  void release_children() noexcept;
};

// A child of an element: an element (owned) or a text (owned, already unescaped).
struct XmlNode {
  std::variant<XmlElement, std::string> value;

  // An element without name, attributes or children, made in place.
  explicit XmlNode(std::in_place_index_t<0>) : value(std::in_place_index<0>) {}
  XmlNode(XmlElement&& element) : value(std::in_place_index<0>, std::move(element)) {}
  XmlNode(const XmlElement& element) : value(std::in_place_index<0>, element) {}
  XmlNode(std::string text) : value(std::in_place_index<1>, std::move(text)) {}
  static XmlNode text_node(std::string_view text) { return XmlNode(std::string(text)); }

  bool is_element() const { return value.index() == 0; }
  bool is_text() const { return value.index() == 1; }
  // The element, or nullptr for a text node.
  const XmlElement* element() const { return std::get_if<0>(&value); }
  XmlElement* element() { return std::get_if<0>(&value); }
  // The text, or nullptr for an element node.
  const std::string* text() const { return std::get_if<1>(&value); }
  std::string* text() { return std::get_if<1>(&value); }
};

// Defined here, where XmlNode is complete.
inline XmlElement::XmlElement() = default;
inline XmlElement::XmlElement(XmlName qualified_name) : name(std::move(qualified_name)) {}
inline XmlElement::XmlElement(XmlElement&& other) noexcept = default;
inline XmlElement& XmlElement::operator=(XmlElement&& other) noexcept = default;
inline XmlElement::~XmlElement() {
  if (!children.empty()) release_children();
}

// The first element of `nodes` (text nodes skipped) whose local name is `local`, or nullptr.
const XmlElement* xml_child_by_local_name(const XmlNodes& nodes, std::string_view local);
XmlElement* xml_child_by_local_name_mut(XmlNodes& nodes, std::string_view local);

}  // namespace qp::xml
