/*
 * Builds the flat namespaced tree in one pass over the tokenizer's events. A dispatcher opens and
 * closes elements or adds leaf nodes, while a stack of open elements gives the parent of a new
 * node and a second stack of namespace bindings gives the scope of prefixes. The bottom entry of
 * the element stack stands for the document node, so a depth of one means outside the root. A
 * failing step records its error kind and returns false, which ends the parse without a tree.
 */
#include "xml/ns_document.h"

#include <utility>

#include "base/utf.h"
#include "xml/references.h"
#include "xml/tokenizer.h"
#include "xml/unicode.h"

namespace qp::xml {
namespace {

// Bindings of all open elements share one vector used as a stack: inner declarations lie behind
// outer ones and are cut off when their element ends.
struct Binding {
  std::string prefix;  // empty for the default namespace
  std::string ns;      // empty undeclares the default namespace
};

// Holds an attribute until its whole tag is read, since its prefix may be declared by a later
// attribute of the same tag.
struct RawAttribute {
  std::string_view name;
  std::string value;
};

class NsParser {
 public:
  NsParser(std::string_view text, const XmlNsOptions& options) : in_(text), options_(options) {}

  Result<XmlNsDocument, XmlNsError> run() {
    if (!utf8_valid(in_)) return err(XmlNsError::Malformed);
    std::size_t start = in_.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // The document node has to be appended first: both the entry pushed next and root() take it to
    // be index 0. With max_nodes at 0 even this fails, with NodeLimit.
    if (!append(XmlNsNodeKind::Document, kNoNode)) return err(error_);
    open_.push_back({0, bindings_.size()});
    XmlTokenizer tokenizer(in_, start);
    XmlEvent ev;
    for (;;) {
      if (!tokenizer.next(ev)) return err(XmlNsError::Malformed);
      if (ev.kind == XmlEventKind::EndOfInput) break;
      if (!handle(ev)) return err(error_);
    }
    // Only the document entry may remain at the end; a larger stack means an element was never
    // closed.
    if (open_.size() != 1 || !has_root_) return err(XmlNsError::Malformed);
    // The tree is moved out, so a parser serves for one run.
    return std::move(doc_);
  }

 private:
  struct Open {
    uint32_t node;
    // The number of bindings in force outside the element, taken before its own declarations are
    // added.
    std::size_t bindings_before;
  };

  bool fail(XmlNsError e) {
    error_ = e;
    return false;
  }

  // Links the new node as its parent's last child. If node 0 has the single child 1, appending
  // node 2 sets next_sibling of 1 to 2, prev_sibling of 2 to 1 and last_child of 0 to 2. Parents
  // are passed by index because growing the vector can move the nodes; references are taken only
  // after the growth.
  bool append(XmlNsNodeKind kind, uint32_t parent) {
    if (doc_.nodes.size() >= options_.max_nodes) return fail(XmlNsError::NodeLimit);
    uint32_t index = static_cast<uint32_t>(doc_.nodes.size());
    XmlNsNode& n = doc_.nodes.emplace_back();
    n.kind = kind;
    n.parent = parent;
    if (parent != kNoNode) {
      XmlNsNode& p = doc_.nodes[parent];
      if (p.last_child != kNoNode) {
        doc_.nodes[p.last_child].next_sibling = index;
        n.prev_sibling = p.last_child;
      } else {
        p.first_child = index;
      }
      p.last_child = index;
    }
    return true;
  }

  uint32_t current() const { return open_.back().node; }

  // Appends text to the current element, merging with a text node just before it.
  bool add_text(std::string_view text) {
    // Outside the root, white space is accepted but leaves no node, and other text is malformed.
    if (open_.size() == 1) {
      return is_all_unicode_whitespace(text) || fail(XmlNsError::Malformed);
    }
    uint32_t parent = current();
    uint32_t last = doc_.nodes[parent].last_child;
    if (last != kNoNode && doc_.nodes[last].kind == XmlNsNodeKind::Text && merge_text_) {
      doc_.nodes[last].text.append(text);
      return true;
    }
    if (!append(XmlNsNodeKind::Text, parent)) return false;
    doc_.nodes.back().text.assign(text);
    merge_text_ = true;
    return true;
  }

  // Searches from the back, so the innermost declaration wins. Null means the prefix was never
  // declared, while an empty string means the default namespace was undeclared; callers treat both
  // as no namespace. The pointer leads into the bindings, so it must be used before they change.
  const std::string* lookup(std::string_view prefix) const {
    if (prefix == "xml") return &xml_ns_;
    for (std::size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].prefix == prefix) return &bindings_[i].ns;
    }
    return nullptr;
  }

  bool handle(const XmlEvent& ev) {
    switch (ev.kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
        merge_text_ = false;
        if (!start_element(ev)) return false;
        // An empty tag takes the same path as a start tag followed at once by its end, so its
        // declarations go out of scope here.
        if (ev.kind == XmlEventKind::EmptyTag) end_element();
        return true;
      case XmlEventKind::EndTag:
        merge_text_ = false;
        // The document entry must stay on the stack, as current() reads its back without checking.
        if (open_.size() <= 1) return fail(XmlNsError::Malformed);
        end_element();
        return true;
      case XmlEventKind::Text:
      case XmlEventKind::CData:
        return add_text(ev.content);
      case XmlEventKind::Reference: {
        XmlResolvedReference r = xml_resolve_reference(ev.name, false);
        if (r.status != XmlResolvedReference::Status::Ok) return fail(XmlNsError::Malformed);
        std::string s;
        append_utf8(r.cp, s);
        return add_text(s);
      }
      case XmlEventKind::Comment:
      case XmlEventKind::ProcessingInstruction: {
        merge_text_ = false;
        if (open_.size() == 1) return true;  // outside the root: not part of the tree
        XmlNsNodeKind kind = ev.kind == XmlEventKind::Comment ? XmlNsNodeKind::Comment
                                                              : XmlNsNodeKind::ProcessingInstruction;
        if (!append(kind, current())) return false;
        doc_.nodes.back().text.assign(ev.content);
        return true;
      }
      case XmlEventKind::DocumentType:
        return fail(XmlNsError::DocumentType);
      case XmlEventKind::Declaration:
      case XmlEventKind::EndOfInput:
        return true;
    }
    return true;
  }

  bool start_element(const XmlEvent& ev) {
    if (open_.size() == 1 && has_root_) return fail(XmlNsError::Malformed);
    const std::size_t bindings_before = bindings_.size();
    raw_.clear();
    // Attributes: names, quoted values, declarations first.
    std::string_view area = ev.content;
    std::size_t p = 0;
    const std::size_t n = area.size();
    for (;;) {
      std::size_t before = p;
      while (p < n && xml_bytes::is_space(area[p])) ++p;
      if (p == n) break;
      // Without white space since the last attribute p has not moved, so a="1"b="2" is refused at
      // the b.
      if (p == before || !xml_bytes::is_name_start(area[p])) return fail(XmlNsError::Malformed);
      std::size_t name_start = p++;
      while (p < n && xml_bytes::is_name_char(area[p])) ++p;
      std::string_view name = area.substr(name_start, p - name_start);
      while (p < n && xml_bytes::is_space(area[p])) ++p;
      if (p >= n || area[p] != '=') return fail(XmlNsError::Malformed);
      ++p;
      while (p < n && xml_bytes::is_space(area[p])) ++p;
      if (p >= n || (area[p] != '"' && area[p] != '\'')) return fail(XmlNsError::Malformed);
      char quote = area[p++];
      std::size_t close = area.find(quote, p);
      if (close == std::string_view::npos) return fail(XmlNsError::Malformed);
      std::string value;
      std::string description;
      // The check for '<' reads the raw value, before references are resolved, so one written as
      // &lt; is still accepted.
      if (area.substr(p, close - p).find('<') != std::string_view::npos ||
          !xml_normalize_attribute_value(area.substr(p, close - p), value, description)) {
        return fail(XmlNsError::Malformed);
      }
      p = close + 1;
      for (const RawAttribute& seen : raw_) {
        if (seen.name == name) return fail(XmlNsError::Malformed);
      }
      if (name == "xmlns") {
        // The value is copied because the raw list takes the original below. Declarations go into
        // that list too, which lets the duplicate check above catch a repeated xmlns.
        bindings_.push_back({"", value});
      } else if (name.starts_with("xmlns:")) {
        std::string_view prefix = name.substr(6);
        if (prefix.empty() || value.empty() || prefix.find(':') != std::string_view::npos) {
          return fail(XmlNsError::Malformed);
        }
        bindings_.push_back({std::string(prefix), value});
      }
      raw_.push_back({name, std::move(value)});
    }
    uint32_t parent = current();
    // All declarations of the tag are bound by now, so the names resolved from here on see them
    // wherever they stood in the tag.
    if (!append(XmlNsNodeKind::Element, parent)) return false;
    uint32_t index = static_cast<uint32_t>(doc_.nodes.size() - 1);
    XmlNsNode& node = doc_.nodes.back();
    // The element's own name.
    std::string_view qname = ev.name;
    std::size_t colon = qname.find(':');
    if (colon != std::string_view::npos) {
      std::string_view prefix = qname.substr(0, colon);
      std::string_view local = qname.substr(colon + 1);
      if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) {
        return fail(XmlNsError::Malformed);
      }
      const std::string* ns = lookup(prefix);
      if (!ns || ns->empty()) return fail(XmlNsError::Malformed);
      node.local.assign(local);
      node.ns = *ns;
      node.has_ns = true;
    } else {
      node.local.assign(qname);
      const std::string* ns = lookup("");
      if (ns && !ns->empty()) {
        node.ns = *ns;
        node.has_ns = true;
      }
    }
    // Attributes of one element are added in one go, before any child is read, so a start and a
    // count are enough to find them.
    node.attr_begin = static_cast<uint32_t>(doc_.attributes.size());
    for (RawAttribute& raw : raw_) {
      if (raw.name == "xmlns" || raw.name.starts_with("xmlns:")) continue;
      XmlNsAttribute a;
      std::size_t c = raw.name.find(':');
      if (c != std::string_view::npos) {
        std::string_view prefix = raw.name.substr(0, c);
        std::string_view local = raw.name.substr(c + 1);
        if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) {
          return fail(XmlNsError::Malformed);
        }
        const std::string* ns = lookup(prefix);
        if (!ns || ns->empty()) return fail(XmlNsError::Malformed);
        a.local.assign(local);
        a.ns = *ns;
        a.has_ns = true;
      } else {
        // An unprefixed attribute skips the lookup, so the default namespace does not apply to it
        // as it does to an element name.
        a.local.assign(raw.name);
      }
      a.value = std::move(raw.value);
      doc_.attributes.push_back(std::move(a));
    }
    doc_.nodes[index].attr_count =
        static_cast<uint32_t>(doc_.attributes.size() - doc_.nodes[index].attr_begin);
    // The same expanded attribute name may not appear twice.
    for (uint32_t i = doc_.nodes[index].attr_begin; i < doc_.attributes.size(); ++i) {
      // Compares expanded names, which the check on raw names cannot do: a:x and b:x differ as
      // written but collide when both prefixes are bound to the same namespace.
      for (uint32_t j = i + 1; j < doc_.attributes.size(); ++j) {
        const XmlNsAttribute& x = doc_.attributes[i];
        const XmlNsAttribute& y = doc_.attributes[j];
        if (x.local == y.local && x.has_ns == y.has_ns && x.ns == y.ns) {
          return fail(XmlNsError::Malformed);
        }
      }
    }
    if (open_.size() == 1) has_root_ = true;
    open_.push_back({index, bindings_before});
    return true;
  }

  void end_element() {
    // If one binding was in force outside and the element declared two, the size goes from 3 back
    // to 1, and any outer binding they hid is found again.
    bindings_.resize(open_.back().bindings_before);
    open_.pop_back();
  }

  std::string_view in_;
  const XmlNsOptions& options_;
  XmlNsDocument doc_;
  XmlNsError error_ = XmlNsError::Malformed;
  std::vector<Open> open_;
  std::vector<Binding> bindings_;
  std::vector<RawAttribute> raw_;
  std::string xml_ns_{kXmlNamespace};
  bool has_root_ = false;
  bool merge_text_ = false;
};

}  // namespace

uint32_t XmlNsDocument::root() const {
  // Walks the document node's children; an empty node list or one without an element gives
  // kNoNode.
  for (uint32_t c = nodes.empty() ? kNoNode : nodes[0].first_child; c != kNoNode;
       c = nodes[c].next_sibling) {
    if (nodes[c].kind == XmlNsNodeKind::Element) return c;
  }
  return kNoNode;
}

Result<XmlNsDocument, XmlNsError> xml_parse_namespaced(std::string_view text,
                                                       const XmlNsOptions& options) {
  NsParser parser(text, options);
  return parser.run();
}

}  // namespace qp::xml
