/*
 * Works out which comments of an edited deck have to be written and brings the package's comment
 * and author parts in line with them. comment_save_from_decks compares two deck snapshots and
 * builds a CommentSave from authors and per-slide records. comment_parts_sync takes it, settles
 * clashing legacy author ids on a copy, handles the slides, then the authors, and finally clears
 * the other flavour's parts if the source recorded a different flavour. The part store carries the
 * bytes between these steps, while the shared dropped set names the parts to leave out and loses a
 * name once it is written again.
 */
#include "save/comment_sync.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>

#include "save/comment_patch.h"
#include "save/package_edits.h"
#include "xml/reader.h"

namespace qp::save {

namespace {

using model::CommentFlavor;

// What belongs to one flavour.
struct FlavorParts {
  std::string_view commentPartStem;  // "ppt/comments/comment" + k + ".xml"
  std::string_view commentContentType;
  std::string_view commentRelationship;
  // Used when the presentation has no relationship to an authors part; otherwise the
  // relationship's target decides.
  std::string_view authorsDefaultName;
  std::string_view authorsContentType;
  std::string_view authorsRelationship;
  std::string_view authorLocalName;
  // Set together with declarationUri on each author appended to an existing part, whose root may
  // not bind this prefix.
  std::string_view declarationName;
  std::string_view declarationUri;
};

// The references point to function-local statics, so callers may keep them. A value other than
// Modern gets the legacy set.
const FlavorParts& parts_of(CommentFlavor flavor) {
  static const FlavorParts legacy{"ppt/comments/comment",          kLegacyCommentContentType,
                                  model::kLegacyCommentsRelationshipType, "ppt/commentAuthors.xml",
                                  kLegacyAuthorsContentType,       model::kLegacyCommentAuthorsRelationshipType,
                                  "cmAuthor",                      "xmlns:p",
                                  xml::kPresentationMlNamespace};
  static const FlavorParts modern{"ppt/comments/modernComment",   kModernCommentContentType,
                                  model::kModernCommentsRelationshipType, "ppt/authors.xml",
                                  kModernAuthorsContentType,      model::kModernAuthorsRelationshipType,
                                  "author",                       "xmlns:p188",
                                  kModernCommentsNamespace};
  return flavor == CommentFlavor::Modern ? modern : legacy;
}

CommentFlavor other(CommentFlavor f) {
  return f == CommentFlavor::Modern ? CommentFlavor::Legacy : CommentFlavor::Modern;
}

// Borrows the vector's memory: the view holds only while the vector keeps its buffer, so a patch
// must be finished before the part's bytes are replaced.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
std::vector<uint8_t> as_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }


// A part leaves the package: the assembly skips it, the store forgets its new bytes, and its
// content type goes.
Status<PptxParseError> drop_part(PartStore& store, std::string_view name, std::unordered_set<std::string>& dropped,
                                 xml::ParseBudget& budget) {
  // The relationship is not touched here; callers follow up with rels_remove_type, or it would
  // point to a part that is gone.
  dropped.insert(std::string(name));
  store.rewrittenParts.erase(std::string(name));
  part_store_remove_added(store, name);
  return content_types_remove_override(store, name, budget);
}

// Writes (or patches) one slide's comment part, or drops it when its list became empty.
Status<PptxParseError> sync_slide(PartStore& store, const model::PptxPackage& source, const SlideCommentSave& slide,
                                  CommentFlavor flavor, std::unordered_set<std::string>& in_use,
                                  std::unordered_set<std::string>& dropped, xml::ParseBudget& budget) {
  const FlavorParts& fp = parts_of(flavor);
  // Found through the source's relationships, not by name, so an unusually named comment part
  // keeps its name.
  std::optional<std::string> existing = source_related_part(source, slide.slidePartPath, fp.commentRelationship);
  std::string rels = rels_part_name(slide.slidePartPath);
  if (slide.comments.empty()) {
    if (!existing) return Unit{};
    if (auto d = drop_part(store, *existing, dropped, budget); !d) return d;
    return rels_remove_type(store, rels, fp.commentRelationship, budget);
  }
  std::string name;
  if (existing) {
    name = *existing;
  } else {
    // Starts at the slide's own number and climbs to the first free name: for number 3 with
    // comment3.xml and comment4.xml taken, a legacy part becomes ppt/comments/comment5.xml.
    for (uint64_t k = slide_part_number(slide.slidePartPath);; ++k) {
      name = std::string(fp.commentPartStem) + std::to_string(k) + ".xml";
      if (!in_use.count(name)) break;
    }
    // Reserved at once, because the slides of one save share this set and the next new part must
    // not pick the same name.
    in_use.insert(name);
  }
  // If the name stayed in the set, the assembly would skip the part written here.
  dropped.erase(name);
  std::vector<uint8_t> bytes;
  if (const std::vector<uint8_t>* old = part_store_get(store, name)) {
    auto patched = comment_part_patch(as_text(*old), name, flavor, slide.comments, slide.slideId, budget);
    if (!patched) return err(std::move(patched.error()));
    bytes = as_bytes(*patched);
  } else {
    bytes = comment_part_new(flavor, slide.comments, slide.slideId);
  }
  part_store_put(store, name, std::move(bytes));
  // An existing part was reached through its relationship, so only a newly named one has to be
  // announced in the content types and the slide's relationships.
  if (existing) return Unit{};
  if (auto s = content_types_set_override(store, name, fp.commentContentType, budget); !s) return s;
  return rels_set_target(store, rels, fp.commentRelationship, relative_target(slide.slidePartPath, name), budget);
}

Status<PptxParseError> sync_authors(PartStore& store, const model::PptxPackage& source,
                                    const std::vector<CommentAuthorEntry>& authors, CommentFlavor flavor,
                                    std::unordered_set<std::string>& dropped, xml::ParseBudget& budget) {
  const FlavorParts& fp = parts_of(flavor);
  const std::string& presentation = source.presentation.partPath;
  // With the default name as fallback, an authors part in the store is found even if the source
  // has no relationship to it.
  std::string name = source_related_part(source, presentation, fp.authorsRelationship).value_or(std::string(fp.authorsDefaultName));
  std::string rels = rels_part_name(presentation);
  if (authors.empty()) {
    if (!part_store_get(store, name)) return Unit{};  // nothing to drop: leave the package parts alone
    if (auto d = drop_part(store, name, dropped, budget); !d) return d;
    return rels_remove_type(store, rels, fp.authorsRelationship, budget);
  }
  dropped.erase(name);
  const std::vector<uint8_t>* old = part_store_get(store, name);
  bool existed = old != nullptr;
  std::vector<uint8_t> bytes;
  if (old) {
    auto patched = comment_authors_part_patch(as_text(*old), name, authors, flavor, budget);
    if (!patched) return err(std::move(patched.error()));
    bytes = as_bytes(*patched);
  } else {
    bytes = comment_authors_part_write(authors, flavor);
  }
  part_store_put(store, name, std::move(bytes));
  if (existed) return Unit{};
  if (auto s = content_types_set_override(store, name, fp.authorsContentType, budget); !s) return s;
  return rels_set_target(store, rels, fp.authorsRelationship, relative_target(presentation, name), budget);
}

// The other flavour's comment and author parts leave the package.
Status<PptxParseError> drop_other_flavor(PartStore& store, const model::PptxPackage& source, CommentFlavor saved,
                                         std::unordered_set<std::string>& dropped, xml::ParseBudget& budget) {
  // Walks the source's slides and relationships, so slides made in the deck are not visited.
  const FlavorParts& fp = parts_of(other(saved));
  for (const model::Slide& slide : source.slides) {
    std::optional<std::string> part = source_related_part(source, slide.partPath, fp.commentRelationship);
    if (!part) continue;
    if (auto d = drop_part(store, *part, dropped, budget); !d) return d;
    if (auto r = rels_remove_type(store, rels_part_name(slide.partPath), fp.commentRelationship, budget); !r) {
      return r;
    }
  }
  const std::string& presentation = source.presentation.partPath;
  std::string authors =
      source_related_part(source, presentation, fp.authorsRelationship).value_or(std::string(fp.authorsDefaultName));
  // The fallback name may stand for no part, so this test comes before any removal is recorded.
  if (!part_store_is_source(store, authors)) return Unit{};
  if (auto d = drop_part(store, authors, dropped, budget); !d) return d;
  return rels_remove_type(store, rels_part_name(presentation), fp.authorsRelationship, budget);
}

// The number of a source comment: the digits after its last ':' (one '+' allowed), else 0.
uint32_t source_comment_number(std::string_view id) {
  // "2:7" and "2:+7" both give 7, while "7", "2:", "2:7x" and a number above 4294967295 give 0.
  // The plus is stripped by hand because from_chars does not accept one; the end check rejects
  // trailing characters.
  size_t colon = id.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view rest = id.substr(colon + 1);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return 0;
  return n;
}

// Follows the number rules of source_comment_number, but failure is nullopt instead of 0, because
// 0 is a usable author id and must count when the largest id is sought.
std::optional<uint32_t> u32_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The id derived here from the deck id is final only for comments made in the deck; save_record
// replaces it for source comments. Replies are left for the caller, and an unresolved comment gets
// no status.
CommentPartEntry record_from_snapshot(const deck::CommentSnapshot& c, std::string author_id, uint32_t index) {
  CommentPartEntry r;
  r.id = guid_from_text(c.id);
  r.authorId = std::move(author_id);
  r.index = index;
  r.text = c.text;
  r.created = c.created;
  if (c.resolved) r.status = "resolved";
  r.xEmu = c.xEmu;
  r.yEmu = c.yEmu;
  return r;
}

using SourceMap = std::unordered_map<std::string, const model::Comment*>;

// A deck id found in sources marks a comment loaded from the package, whose identity is taken from
// there. Any other comment finds or creates its author in authors and uses up one of that author's
// numbers, so the list changes from call to call and the order of calls decides the numbers.
CommentPartEntry save_record(std::vector<CommentAuthorEntry>& authors, bool modern, const deck::CommentSnapshot& c,
                             const SourceMap& sources) {
  if (auto it = sources.find(c.id); it != sources.end()) {
    const model::Comment& s = *it->second;
    CommentPartEntry r = record_from_snapshot(c, s.authorId, source_comment_number(s.id));
    r.id = s.id;
    // The snapshot's flag only tells resolved from not resolved. A source status of "resolved"
    // that the deck has cleared becomes "active"; any other source status, even an absent one,
    // survives while the comment is unresolved.
    if (c.resolved) {
      r.status = "resolved";
    } else if (s.status == "resolved") {
      r.status = "active";
    } else {
      r.status = s.status;
    }
    return r;
  }
  // The stored counter may lag behind the numbers in use, so it is first raised to the author's
  // highest source comment: with lastIndex 2 and a comment numbered 5, the new one gets 6. Because
  // a maximum is taken, repeating this for each new comment never undoes an earlier increment.
  for (CommentAuthorEntry& a : authors) {
    for (const auto& [key, s] : sources) {
      if (s->authorId != a.id || s->id.rfind(':') == std::string::npos) continue;
      a.lastIndex = std::max(a.lastIndex, source_comment_number(s->id));
    }
  }
  // Both fields must match, so the same name with other initials becomes a separate author.
  auto found = std::find_if(authors.begin(), authors.end(), [&](const CommentAuthorEntry& a) {
    return a.name == c.author && a.initials == c.initials;
  });
  if (found == authors.end()) {
    CommentAuthorEntry a;
    if (modern) {
      a.id = guid_from_text("author:" + c.author + ":" + c.initials);
    } else {
      // One above the largest numeric id: "0" and "3" lead to "4". Ids that are not numbers are
      // ignored, and if none can be read the new id is "0".
      std::optional<uint32_t> largest;
      for (const CommentAuthorEntry& e : authors) {
        if (auto n = u32_text(e.id)) largest = std::max(largest.value_or(0), *n);
      }
      a.id = largest ? std::to_string(static_cast<uint32_t>(*largest + 1)) : "0";
    }
    a.name = c.author;
    a.initials = c.initials;
    // Taken before the push, so it equals the author's own position: the third author gets 2.
    a.colorIndex = static_cast<uint32_t>(authors.size());
    authors.push_back(std::move(a));
    // push_back may reallocate and invalidate found, so the iterator is taken anew.
    found = authors.end() - 1;
  }
  found->lastIndex += 1;
  return record_from_snapshot(c, found->id, found->lastIndex);
}

// Pairs the two lists' comments on this slide in list order, skipping other slides. An unequal
// pair, a changed order or a surplus comment on either side counts as a change; surplus baseline
// comments are caught by the final next_baseline call.
bool slide_comments_changed(const std::vector<deck::CommentSnapshot>& current,
                            const std::vector<deck::CommentSnapshot>& baseline, const std::string& slide_id) {
  size_t b = 0;
  auto next_baseline = [&]() -> const deck::CommentSnapshot* {
    while (b < baseline.size() && baseline[b].slideId != slide_id) ++b;
    return b < baseline.size() ? &baseline[b++] : nullptr;
  };
  for (const deck::CommentSnapshot& c : current) {
    if (c.slideId != slide_id) continue;
    const deck::CommentSnapshot* partner = next_baseline();
    if (!partner || !(*partner == c)) return true;
  }
  return next_baseline() != nullptr;
}

bool comments_unchanged(const deck::DeckSnapshot& current, const deck::DeckSnapshot& baseline) {
  // A new flavour means other parts, so equal comments still have to be saved.
  if (current.commentFlavor != baseline.commentFlavor) return false;
  if (current.comments == baseline.comments) return true;
  if (current.comments.empty() || current.comments.size() >= baseline.comments.size()) return false;
  // Fewer comments can still mean no change: the current list must equal the baseline without the
  // comments of slides that are gone. With A, B and C on slides 1, 2 and 3 and slide 2 deleted, a
  // current list of A and C passes.
  std::unordered_set<std::string> slides;
  for (const deck::SlideSnapshot& s : current.slides) slides.insert(s.id);
  size_t next = 0;
  for (const deck::CommentSnapshot& c : baseline.comments) {
    if (!slides.count(c.slideId)) continue;
    if (next >= current.comments.size() || !(current.comments[next] == c)) return false;
    ++next;
  }
  // Comments left over were added, for instance one new comment after a slide with two was
  // deleted.
  return next == current.comments.size();
}

}  // namespace

// Makes an entry for each current slide first, so that an entry's index is the slide's position,
// then files the comments under their slides, and only at the end removes the entries that need no
// writing.
std::optional<CommentSave> comment_save_from_decks(const deck::DeckSnapshot& current,
                                                   const deck::DeckSnapshot& baseline,
                                                   const model::PptxPackage& package) {
  if (comments_unchanged(current, baseline)) return std::nullopt;
  bool modern = current.commentFlavor == CommentFlavor::Modern;
  std::unordered_set<std::string> slide_ids;
  for (const deck::SlideSnapshot& s : current.slides) slide_ids.insert(s.id);
  std::vector<const deck::CommentSnapshot*> kept;
  for (const deck::CommentSnapshot& c : current.comments) {
    // Comments of slides not in the deck are left out, which also guarantees that slide_index.at
    // finds its key below.
    if (slide_ids.count(c.slideId)) kept.push_back(&c);
  }
  SourceMap sources;
  for (size_t i = 0; i < package.comments.size(); ++i) {
    const model::Comment& s = package.comments[i];
    if (s.flavor != current.commentFlavor) continue;
    // Must equal the deck id of a loaded comment, which save_record looks up, for example
    // "comment:4:2:7" for index 4 and source id "2:7". The index counts comments of the other
    // flavour too, so it must not be renumbered after the filter.
    sources.emplace("comment:" + std::to_string(i) + ":" + s.id, &s);
  }
  CommentSave save;
  save.flavor = current.commentFlavor;
  // Without kept comments the list stays empty, which makes sync_authors drop the authors part.
  // Without source comments of this flavour it starts empty and is filled by save_record.
  if (!kept.empty() && !sources.empty()) {
    for (const model::CommentAuthor& a : package.commentAuthors) {
      save.authors.push_back(CommentAuthorEntry{a.id, a.name, a.initials, a.userId, a.providerId,
                                                a.lastIndex.value_or(0), a.colorIndex.value_or(0)});
    }
  }
  std::unordered_map<std::string, size_t> slide_index;
  for (size_t i = 0; i < current.slides.size(); ++i) {
    const deck::SlideSnapshot& s = current.slides[i];
    slide_index.emplace(s.id, i);
    SlideCommentSave entry;
    entry.sourcePartPath = s.sourcePartPath;
    entry.position = i;
    // If the presentation lists no slide with this path, slidePartPath stays empty beside a set
    // sourcePartPath, a combination comment_parts_sync rejects.
    if (s.sourcePartPath) {
      for (const model::SlideReference& ref : package.presentation.slides) {
        if (ref.partPath != *s.sourcePartPath) continue;
        entry.slidePartPath = ref.partPath;
        entry.slideId = ref.id;
        break;
      }
    }
    save.slides.push_back(std::move(entry));
  }
  for (const deck::CommentSnapshot* c : kept) {
    // Replies are reached through their parent: a modern save nests them in its record, a legacy
    // save leaves them out.
    if (c->parentId) continue;
    CommentPartEntry record = save_record(save.authors, modern, *c, sources);
    if (modern) {
      for (const deck::CommentSnapshot* r : kept) {
        if (r->parentId == c->id) record.replies.push_back(save_record(save.authors, modern, *r, sources));
      }
    }
    save.slides[slide_index.at(c->slideId)].comments.push_back(std::move(record));
  }
  // Has to come after the loop above, which indexes save.slides by deck position. After a flavour
  // change the entries all stay, since the comments must be written anew.
  if (current.commentFlavor == baseline.commentFlavor) {
    std::erase_if(save.slides, [&](const SlideCommentSave& s) {
      return !slide_comments_changed(current.comments, baseline.comments, current.slides[s.position].id);
    });
  }
  return save;
}

// The parsed tree is only consulted: edits are collected against the original bytes through the
// element spans and applied together at the end.
Result<std::string, PptxParseError> comment_authors_part_patch(std::string_view bytes, std::string_view part_name,
                                                               const std::vector<CommentAuthorEntry>& authors,
                                                               CommentFlavor flavor, xml::ParseBudget& budget) {
  const FlavorParts& fp = parts_of(flavor);
  auto read = comment_patch_source(bytes, part_name, budget);
  if (!read) return err(std::move(read.error()));
  const xml::XmlElement* tree = &read->tree;
  const ElementSpan* spans = &read->spans;
  CommentPatch patch(read->bytes());
  std::unordered_set<std::string> held;
  size_t index = 0;
  for (const xml::XmlNode& node : tree->children) {
    const xml::XmlElement* child = node.element();
    if (!child) continue;
    // Counts child elements before the name filter, because spans->children is indexed by element
    // position; counting authors only would aim the edit at the wrong element.
    size_t at = index++;
    if (child->local_name() != fp.authorLocalName) continue;
    std::string id(child->attribute("id").value_or(""));
    held.insert(id);
    if (flavor != CommentFlavor::Legacy || at >= spans->children.size()) continue;
    auto author = std::find_if(authors.begin(), authors.end(), [&](const CommentAuthorEntry& a) { return a.id == id; });
    if (author == authors.end()) continue;
    std::string_view last = child->attribute("lastIdx").value_or("");
    // A missing, malformed or oversized lastIdx counts as 0. With "4" in the part, an entry of 6
    // writes "6" and an entry of 3 changes nothing.
    uint32_t current = 0;
    auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), current);
    if (ec != std::errc() || end != last.data() + last.size()) current = 0;
    if (current < author->lastIndex) {
      comment_patch_set_attribute(patch, *child, spans->children[at], "lastIdx", std::to_string(author->lastIndex));
    }
  }
  std::string appended;
  for (const CommentAuthorEntry& a : authors) {
    if (held.count(a.id)) continue;
    // Recorded here too, so entries sharing an id are appended once.
    held.insert(a.id);
    xml::XmlElement e = comment_author_element(a, flavor);
    e.set_attribute(fp.declarationName, fp.declarationUri);
    e.write_to(appended);
  }
  comment_patch_append_children(patch, tree->name, *spans, std::move(appended));
  return comment_patch_apply(std::move(patch), part_name);
}

Status<PptxParseError> comment_save_free_legacy_author_ids(CommentSave& save, const std::vector<uint8_t>* existing,
                                                           std::string_view part_name, xml::ParseBudget& budget) {
  if (save.flavor != CommentFlavor::Legacy || !existing) return Unit{};
  auto tree = xml::xml_parse_part(as_text(*existing), part_name, budget);
  if (!tree) return err(std::move(tree.error()));
  std::map<std::string, std::pair<std::string, std::string>> held;  // id -> (name, initials)
  // One above the largest numeric id noted so far. The value 4294967295 is ignored when noting, so
  // the first id handed out still fits 32 bits.
  uint64_t next = 0;
  auto note_id = [&](std::string_view id) {
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
    if (!id.empty() && ec == std::errc() && end == id.data() + id.size() && n < UINT32_MAX) next = std::max(next, n + 1);
  };
  for (const xml::XmlNode& node : tree->children) {
    const xml::XmlElement* e = node.element();
    if (!e || e->local_name() != "cmAuthor") continue;
    std::string id(e->attribute("id").value_or(""));
    note_id(id);
    held.emplace(id, std::make_pair(std::string(e->attribute("name").value_or("")),
                                    std::string(e->attribute("initials").value_or(""))));
  }
  // The save's own ids count as well, or a fresh id could hit another author of this save. If the
  // part holds 0 and 1 and the save holds 0 and 4, the first free id is 5.
  for (const CommentAuthorEntry& a : save.authors) note_id(a.id);
  for (CommentAuthorEntry& a : save.authors) {
    auto it = held.find(a.id);
    // An id the part does not hold will simply be appended, and one held under the same name and
    // initials is the same author, so both stay.
    if (it == held.end() || it->second == std::make_pair(a.name, a.initials)) continue;
    std::string old_id = a.id;
    a.id = std::to_string(next++);
    for (SlideCommentSave& slide : save.slides) {
      for (CommentPartEntry& c : slide.comments) {
        if (c.authorId != old_id) continue;
        c.authorId = a.id;
      }
    }
  }
  return Unit{};
}

Status<PptxParseError> comment_parts_sync(PartStore& store, const model::PptxPackage& source, const CommentSave& save,
                                          std::unordered_set<std::string>& dropped, xml::ParseBudget& budget) {
  const FlavorParts& fp = parts_of(save.flavor);
  const std::string& presentation = source.presentation.partPath;
  std::string authors_name =
      source_related_part(source, presentation, fp.authorsRelationship).value_or(std::string(fp.authorsDefaultName));
  // Copied because save is const and ids may change. This has to precede the slides: their
  // comments store author ids, which would otherwise disagree with the authors part.
  CommentSave fixed = save;
  if (auto f = comment_save_free_legacy_author_ids(fixed, part_store_get(store, authors_name), authors_name, budget); !f) {
    return f;
  }
  NameSet in_use = part_names_taken(store, source, fp.commentRelationship);
  for (const SlideCommentSave& slide : fixed.slides) {
    if (slide.slidePartPath.empty()) {
      // A slide made in the deck may lack a path, but skipping a source slide would silently lose
      // its comment changes, so that fails.
      if (slide.sourcePartPath) return err(PptxParseError::write(*slide.sourcePartPath, "not a slide of this deck"));
      continue;
    }
    if (auto s = sync_slide(store, source, slide, fixed.flavor, in_use, dropped, budget); !s) return s;
  }
  if (auto a = sync_authors(store, source, fixed.authors, fixed.flavor, dropped, budget); !a) return a;
  if (source.commentFlavor == fixed.flavor) return Unit{};
  return drop_other_flavor(store, source, fixed.flavor, dropped, budget);
}

}  // namespace qp::save
