/*
 * Turns an item's stored content into a readable value, and a caller's input into content to
 * store. Reading switches on the position of the held alternative in the content variant, so the
 * case numbers must change together with the order of that variant.
 */
#include "crdt/value.h"

#include "crdt/item.h"
#include "base/utf.h"

namespace qp::crdt {

Value item_value(const Item& item, uint64_t index) {
  const Content& c = item.content;
  switch (c.index()) {
    case 2: {
      const std::string& t = (*std::get<ContentJson>(c).texts)[index];
      Any a;
      // The bare word undefined is not JSON, so it is tested before parsing; text that fails to
      // parse reads as undefined too.
      if (t == "undefined" || !any_from_json(t, a)) return Value::plain(Any::undefined());
      return Value::plain(std::move(a));
    }
    case 3: return Value::plain(Any::bytes(std::get<ContentBinary>(c).bytes()));
    case 4: {
      // Just one UTF-16 unit is taken, so either half of a surrogate pair reads as U+FFFD.
      std::u16string one(1, std::get<ContentString>(c).text.unit(index));
      return Value::plain(Any::string(utf16_to_utf8(one)));
    }
    case 5: {
      Any a;
      if (!any_from_json(*std::get<ContentEmbed>(c).json, a)) return Value::plain(Any::undefined());
      return Value::plain(std::move(a));
    }
    case 7: return Value::shared(std::get<ContentType>(c).type);
    case 8: return Value::plain(std::get<ContentAny>(c).values[index]);
    case 9: {
      Value v;
      v.kind = Value::Kind::Doc;
      v.doc_guid = std::get<ContentDoc>(c).guid();
      return v;
    }
    default: return Value::plain(Any::undefined());
  }
}

}  // namespace qp::crdt

#include "crdt/doc.h"

namespace qp::crdt {

Content input_content(Doc& doc, Input&& input) {
  switch (input.kind) {
    case Input::Kind::Binary:
      // When both are set, the source wins and data is ignored.
      if (input.source) return ContentBinary(std::move(input.source));
      return ContentBinary(std::move(input.data));
    case Input::Kind::Type: return ContentType{doc.alloc_branch(input.type)};
    case Input::Kind::Any: break;
  }
  ContentAny c;
  // Must come before the move below, which takes the value out of the input.
  doc.share_text(input.any);
  c.values.push_back(std::move(input.any));
  return c;
}

}  // namespace qp::crdt
