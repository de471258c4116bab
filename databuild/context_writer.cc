// Writer of field contexts.
//
// Every value after the first is coded by trying the codings the reader
// knows (repeat, literal, escape space, prefix/suffix of the previous value,
// a street's new type number) and keeping the shortest one that the
// engine's own decoding step turns back into the value. Street values are
// tried in their type-numbered stored form first, so that a following street
// of the same name costs only its number.
#include "databuild/context_writer.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "databuild/build_report.h"
#include "decode/contexts.h"
#include "decode/item_format.h"
#include "text/strutil.h"

namespace qen::build {
namespace {

constexpr size_t kMaxValues = 0xFFFF;

size_t LeadingDigits(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[n])) ++n;
  return n;
}

size_t CommonPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

size_t CommonSuffix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
  return i;
}

std::string ContextName(ContextId id) { return "context " + std::to_string(static_cast<int>(id)); }

void CheckValue(ContextId id, const ContextSpec& spec, std::string_view v) {
  if (v.size() > spec.size) {
    throw BuildError(ContextName(id) + ": value \"" + std::string(v) + "\" is longer than " +
                     std::to_string(spec.size) + " characters");
  }
  for (char ch : v) {
    if (item_format::IsReservedInItem(ch)) {
      throw BuildError(ContextName(id) + ": value \"" + std::string(v) +
                       "\" holds a character that cannot be stored in an item");
    }
  }
}

// The stored forms a value may take (the reader's work value before the
// thoroughfare expansion), preferred first.
std::vector<std::string> StoredForms(const ContextSpec& spec, const std::string& value) {
  std::vector<std::string> forms;
  if (spec.isStreetType) {
    std::string typed = StreetStoredForm(value);
    if (typed != value) forms.push_back(std::move(typed));
  }
  forms.push_back(value);
  return forms;
}

// What the reader makes of value 0 stored as `item`.
std::string DecodeFirst(const ContextSpec& spec, std::string_view item) {
  std::string v(item.substr(0, std::min<size_t>(item.size(), spec.size)));
  return spec.isStreetType ? getThoroughFareType(v, false, spec.size) : v;
}

// Work areas of WriteContext, kept from one value to the next so that
// trying the codings of a value allocates nothing once they have grown.
struct Scratch {
  std::vector<std::string> candidates;  // the first `count` are in use
  size_t count = 0;
  std::string stored, value, bestStored;

  std::string& NextCandidate() {
    if (count == candidates.size()) candidates.emplace_back();
    std::string& c = candidates[count++];
    c.clear();
    return c;
  }
};

// True when the reader makes `want` of a later value stored as `item` after
// `previous`; its work value (the stored form) is then in s.stored.
bool DecodesTo(const ContextSpec& spec, const std::string& previous, std::string_view item,
               const std::string& want, Scratch& s) {
  s.stored.assign(previous);
  const bool escaped =
      GetSimilar(s.stored, item, spec.isSameIfNull, spec.isStreetType, spec.skipLeadingSpace, spec.size);
  if (!spec.isStreetType) return s.stored == want;
  s.value.clear();
  appendThoroughFareType(s.value, s.stored, escaped, spec.size);
  return s.value == want;
}

void AppendNumber(std::string& out, size_t n) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, r.ptr);
}

// Candidate items that may turn `previous` into the stored form `v`, in the
// order they are tried.
void AddCandidates(const ContextSpec& spec, const std::string& previous, const std::string& v, Scratch& s) {
  s.NextCandidate().assign(v);
  if (spec.skipLeadingSpace) {
    std::string& c = s.NextCandidate();
    c.push_back(kEscapeSpace);
    c.append(v);
  }
  if (spec.isStreetType) {
    const size_t digits = LeadingDigits(v);
    if (digits > 0 &&
        std::string_view(v).substr(digits) == std::string_view(previous).substr(LeadingDigits(previous))) {
      s.NextCandidate().assign(v, 0, digits);
    }
  }
  const size_t p = CommonPrefix(previous, v);
  const size_t m = std::min(CommonSuffix(previous, v), v.size() - p);
  const size_t mOnly = std::min(CommonSuffix(previous, v), v.size());
  const std::pair<size_t, size_t> splits[] = {{p, m}, {p, 0}, {0, mOnly}, {0, 0}};
  for (const auto& [pp, mm] : splits) {
    const std::string_view mid = std::string_view(v).substr(pp, v.size() - pp - mm);
    if (mm == 0) {
      std::string& c = s.NextCandidate();
      AppendNumber(c, pp);
      c.push_back(kPrefixMarker);
      c.append(mid);
    }
    if (pp == 0) {
      std::string& c = s.NextCandidate();
      AppendNumber(c, mm);
      c.push_back(kSuffixMarker);
      c.append(mid);
    }
    std::string& both = s.NextCandidate();
    AppendNumber(both, pp);
    both.push_back(kPrefixMarker);
    AppendNumber(both, mm);
    both.push_back(kSuffixMarker);
    both.append(mid);
    std::string& swapped = s.NextCandidate();
    AppendNumber(swapped, mm);
    swapped.push_back(kSuffixMarker);
    AppendNumber(swapped, pp);
    swapped.push_back(kPrefixMarker);
    swapped.append(mid);
  }
}

bool StreetCanBeFirst(const std::string& v) { return v.empty() || !IsDigit(v.front()); }

}  // namespace

std::string StreetStoredForm(std::string_view value) {
  for (size_t n = 1; n <= kThDescUsed; ++n) {
    const std::string_view type = ThoroughfareType(static_cast<long>(n));
    if (value.size() > type.size() && value.ends_with(type)) {
      const std::string_view name = value.substr(0, value.size() - type.size());
      if (!name.empty() && IsDigit(name.front())) break;  // the number would run into the name
      return std::to_string(n) + std::string(name);
    }
  }
  return std::string(value);
}

ContextItems WriteContext(ContextId id, std::span<const std::string> values) {
  const ContextSpec& spec = kContextSpecs[id];
  if (values.size() > kMaxValues) {
    throw BuildError(ContextName(id) + ": " + std::to_string(values.size()) +
                     " values, more than a context can hold");
  }
  for (const std::string& v : values) CheckValue(id, spec, v);

  ContextItems out;
  out.count = static_cast<uint16_t>(values.size());
  if (spec.hasItemCount) out.items.push_back(std::to_string(values.size()));
  if (values.empty()) {
    out.items.emplace_back();  // the reader consumes one item even then
    return out;
  }

  // Value 0: stored as it stands.
  std::optional<std::string> first;
  for (const std::string& form : StoredForms(spec, values[0])) {
    if (form.size() <= spec.size && DecodeFirst(spec, form) == values[0] &&
        (!first || form.size() < first->size())) {
      first = form;
    }
  }
  if (!first) {
    throw BuildError(ContextName(id) + ": street value \"" + values[0] +
                     "\" starts with a digit and cannot be the first value");
  }
  std::string previous = *first;
  out.items.push_back(*first);

  Scratch scratch;
  for (size_t i = 1; i < values.size(); ++i) {
    const std::string& want = values[i];
    // The empty item (a repeat, or an empty value) is tried first and is the
    // shortest there is: when it gives the value nothing else is tried.
    if (DecodesTo(spec, previous, std::string_view(), want, scratch)) {
      out.items.emplace_back();
      previous.swap(scratch.stored);
      continue;
    }
    scratch.count = 0;
    for (const std::string& form : StoredForms(spec, want)) {
      AddCandidates(spec, previous, form, scratch);
    }
    const std::string* best = nullptr;
    for (size_t k = 0; k < scratch.count; ++k) {
      const std::string& item = scratch.candidates[k];
      if (item.size() > spec.size || (best != nullptr && item.size() >= best->size())) continue;
      if (!DecodesTo(spec, previous, item, want, scratch)) continue;
      best = &item;
      scratch.bestStored.swap(scratch.stored);
    }
    if (best == nullptr) {
      throw BuildError(ContextName(id) + ": value \"" + want + "\" cannot be coded after \"" + values[i - 1] +
                       "\"");
    }
    out.items.push_back(*best);
    previous.swap(scratch.bestStored);
  }
  return out;
}

std::string JoinItems(std::span<const std::string> items) {
  std::string text;
  for (const std::string& item : items) {
    text += item;
    text += item_format::kSepOne;
  }
  return text;
}

Dictionary BuildDictionary(std::span<const ContextId> ids, std::span<const std::vector<std::string>> rows,
                           size_t maxValues) {
  using Tuple = std::vector<std::string>;
  std::map<Tuple, uint16_t> distinct;
  for (const Tuple& row : rows) {
    if (row.size() != ids.size()) {
      throw BuildError("dictionary row with " + std::to_string(row.size()) + " values for " +
                       std::to_string(ids.size()) + " fields");
    }
    distinct.emplace(row, 0);
  }
  std::vector<const Tuple*> order;
  order.reserve(distinct.size() + 1);
  for (const auto& [tuple, unused] : distinct) order.push_back(&tuple);

  // The first tuple must be storable as value 0 of every context.
  const auto canBeFirst = [&](const Tuple& t) {
    for (size_t f = 0; f < ids.size(); ++f) {
      if (kContextSpecs[ids[f]].isStreetType && !StreetCanBeFirst(t[f])) return false;
    }
    return true;
  };
  const Tuple empty(ids.size());
  if (!order.empty()) {
    auto it = std::find_if(order.begin(), order.end(), [&](const Tuple* t) { return canBeFirst(*t); });
    if (it == order.end()) {
      order.insert(order.begin(), &empty);
    } else {
      std::rotate(order.begin(), it, it + 1);
    }
  }
  if (order.size() > std::min(maxValues, kMaxValues)) {
    throw BuildError("dictionary of " + ContextName(ids.empty() ? kDepStreetContext : ids[0]) + ": " +
                     std::to_string(order.size()) + " distinct values, more than " +
                     std::to_string(std::min(maxValues, kMaxValues)));
  }

  Dictionary dict;
  dict.fields.assign(ids.size(), {});
  for (auto& field : dict.fields) field.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t f = 0; f < ids.size(); ++f) dict.fields[f].push_back((*order[i])[f]);
    if (order[i] != &empty) distinct[*order[i]] = static_cast<uint16_t>(i);
  }
  dict.indices.reserve(rows.size());
  for (const Tuple& row : rows) dict.indices.push_back(distinct.at(row));
  return dict;
}

Dictionary BuildDictionary(ContextId id, std::span<const std::string> rows, size_t maxValues) {
  std::vector<std::vector<std::string>> tuples;
  tuples.reserve(rows.size());
  for (const std::string& r : rows) tuples.push_back({r});
  const ContextId ids[] = {id};
  return BuildDictionary(ids, tuples, maxValues);
}

std::string ComposeValue(std::span<const std::string_view> parts, std::span<const uint16_t> widths) {
  if (parts.size() != widths.size()) {
    throw BuildError("composed value with " + std::to_string(parts.size()) + " parts for " +
                     std::to_string(widths.size()) + " fields");
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i].substr(0, std::min<size_t>(parts[i].size(), widths[i]));
    out.append(part);
    if (i + 1 < parts.size()) out.append(widths[i] - part.size(), ' ');
  }
  return std::string(RTrimView(out));
}

std::string ComposeValue(std::initializer_list<std::string_view> parts, std::span<const uint16_t> widths) {
  return ComposeValue(std::span<const std::string_view>(parts.begin(), parts.size()), widths);
}

}  // namespace qen::build
