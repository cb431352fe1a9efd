/*
 * Matches the shape of a call against a signature without looking at argument values.
 * bind_arguments records for each parameter whether its value comes from a positional index, a
 * keyword index or nowhere, and stops at the first failed check with the finished error text. The
 * small helpers above it build those texts, so the wording of counts, plurals and name lists is
 * decided apart from the binding itself.
 */
#include "python/core/arg_binding.h"

#include <vector>

namespace qp::python {

namespace {

std::string call_name(std::string_view qualname) {
  std::string s(qualname);
  s += "()";
  return s;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string name_list(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Two names are joined by "and" alone; from three on, commas separate them and the last also
    // gets "and". For a, b, c, index 1 adds ", " and index 2 adds ", and ".
    if (i > 0) {
      if (names.size() == 2) {
        out += " and ";
      } else {
        out += i + 1 == names.size() ? ", and " : ", ";
      }
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

std::string missing_message(std::string_view qualname, const char* what,
                            const std::vector<std::string_view>& names) {
  return call_name(qualname) + " missing " + std::to_string(names.size()) + " required " + what +
         (names.size() == 1 ? " argument: " : " arguments: ") + name_list(names);
}

std::string too_many_message(const Signature& sig, size_t positional_params, size_t optional_positional,
                             size_t given, size_t keyword_only_given) {
  std::string takes;
  bool plural = true;
  // With optional parameters the text gives a range and stays plural, even for "from 0 to 1
  // positional arguments"; without them, only a count of exactly 1 is singular.
  if (optional_positional > 0) {
    takes = "from " + std::to_string(positional_params - optional_positional) + " to " +
            std::to_string(positional_params);
  } else {
    takes = std::to_string(positional_params);
    plural = positional_params != 1;
  }
  std::string given_text = std::to_string(given);
  if (keyword_only_given > 0) {
    given_text += given != 1 ? " positional arguments" : " positional argument";
    given_text += " (and " + std::to_string(keyword_only_given) +
                  (keyword_only_given != 1 ? " keyword-only arguments)" : " keyword-only argument)");
  }
  // The singular verb needs one positional and no keyword-only argument. One of each gives "1
  // positional argument (and 1 keyword-only argument) were given".
  const char* verb = given == 1 && keyword_only_given == 0 ? " was given" : " were given";
  return call_name(sig.qualname) + " takes " + takes + (plural ? " positional arguments" : " positional argument") +
         " but " + given_text + verb;
}

}  // namespace

Result<BoundArgs, std::string> bind_arguments(const Signature& sig, size_t positional,
                                              std::span<const std::string_view> keywords) {
  BoundArgs bound;
  bound.count = sig.params.size();
  // Must come before the first write to slots, which has room for kMaxParams entries; a list of
  // exactly 16 still passes.
  if (bound.count > kMaxParams) return err(call_name(sig.qualname) + " has too many parameters");

  size_t positional_params = 0;
  size_t optional_positional = 0;
  for (const Param& p : sig.params) {
    if (p.keyword_only) continue;
    ++positional_params;
    if (!p.required) ++optional_positional;
  }

  // Argument i fills parameter i directly, which holds because positional parameters precede
  // keyword-only ones. Surplus arguments are skipped here and reported after the keyword checks,
  // so a keyword error wins over a wrong count.
  for (size_t i = 0; i < positional && i < positional_params; ++i) {
    bound.slots[i] = {ArgSource::From::Positional, static_cast<uint32_t>(i)};
  }

  for (size_t k = 0; k < keywords.size(); ++k) {
    size_t found = sig.params.size();
    for (size_t i = 0; i < sig.params.size(); ++i) {
      if (sig.params[i].name == keywords[k]) {
        found = i;
        break;
      }
    }
    if (found == sig.params.size()) {
      return err(call_name(sig.qualname) + " got an unexpected keyword argument '" + std::string(keywords[k]) + "'");
    }
    // An occupied slot means either that a positional argument already filled it or that the same
    // keyword came earlier in the list.
    if (bound.slots[found].from != ArgSource::From::Absent) {
      return err(call_name(sig.qualname) + " got multiple values for argument '" + std::string(keywords[k]) + "'");
    }
    bound.slots[found] = {ArgSource::From::Keyword, static_cast<uint32_t>(k)};
  }

  if (positional > positional_params) {
    // Runs after keyword binding so that the message can count the keyword-only arguments that
    // were really given.
    size_t keyword_only_given = 0;
    for (size_t i = 0; i < sig.params.size(); ++i) {
      if (sig.params[i].keyword_only && bound.slots[i].from != ArgSource::From::Absent) ++keyword_only_given;
    }
    return err(too_many_message(sig, positional_params, optional_positional, positional, keyword_only_given));
  }

  std::vector<std::string_view> missing;
  for (size_t i = 0; i < sig.params.size(); ++i) {
    const Param& p = sig.params[i];
    if (!p.keyword_only && p.required && bound.slots[i].from == ArgSource::From::Absent) missing.push_back(p.name);
  }
  if (!missing.empty()) return err(missing_message(sig.qualname, "positional", missing));
  // The list is empty again at this point, since missing positional names have already returned,
  // so the two kinds are never mixed in one message.
  for (size_t i = 0; i < sig.params.size(); ++i) {
    const Param& p = sig.params[i];
    if (p.keyword_only && p.required && bound.slots[i].from == ArgSource::From::Absent) missing.push_back(p.name);
  }
  if (!missing.empty()) return err(missing_message(sig.qualname, "keyword-only", missing));
  // Optional parameters that were not given stay Absent, which is not an error.
  return bound;
}

std::string not_instance_message(std::string_view actual_type, std::string_view expected_type) {
  return "'" + std::string(actual_type) + "' object is not an instance of '" + std::string(expected_type) + "'";
}

std::string none_not_instance_message(std::string_view expected_type) {
  return "'None' is not an instance of '" + std::string(expected_type) + "'";
}

std::string while_processing_note(std::string_view param) {
  return "while processing '" + std::string(param) + "'";
}

std::string keywords_must_be_strings_message(std::string_view qualname) {
  return call_name(qualname) + " keywords must be strings";
}

}  // namespace qp::python
