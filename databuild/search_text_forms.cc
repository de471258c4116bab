/*
 * Cleans a text in the ways its field type calls for and derives either the stripped, shortened
 * forms it is indexed under or its sorted set of letter-triple numbers. The two functions choose
 * their clean-ups separately, so a change to one does not carry over to the other.
 */
#include "databuild/search_text_forms.h"

#include <algorithm>
#include <utility>

#include "runtime/index_format.h"
#include "search/cleanup.h"
#include "text/strutil.h"

namespace qen::build {
namespace {

namespace ixf = qen::index_format;
using qen::recType;

// Only letters and digits, upper case.
std::string Stripped(std::string s) {
  qen::RemovePunctuation(s);
  qen::RemoveSpaces(s);
  qen::ToUpper(s);
  return s;
}

std::string AllCleaned(std::string_view s) {
  std::string t(s);
  qen::CleanupAll(t);
  return t;
}

// The texts that the match rules compare for a field of `type`.
std::vector<std::string> FieldForms(recType type, const std::string& raw) {
  switch (type) {
    case qen::orgType: return {qen::CleanOrg(raw), AllCleaned(raw)};
    case qen::buildingType:
    case qen::subBuildingType:
      return {qen::CleanBuilding(raw), qen::CleanBuilding(raw, true), AllCleaned(raw)};
    case qen::streetType:
    case qen::depStreetType: return {qen::CleanStreet(raw), AllCleaned(raw)};
    default: return {AllCleaned(raw)};
  }
}

}  // namespace

std::vector<std::string> IndexForms(recType type, std::string_view text, bool* cut) {
  if (cut) *cut = false;
  std::vector<std::string> out;
  const std::string raw(qen::TrimView(text));
  if (raw.empty()) return out;
  std::vector<std::string> forms;
  // All three types get the same four clean-ups here, whereas FieldForms gives organisations and
  // buildings different ones.
  if (IsPostcodeType(type)) {
    forms = {AllCleaned(raw), qen::CleanOrg(raw), qen::CleanBuilding(raw), qen::CleanBuilding(raw, true)};
  } else if (IsStreetType(type)) {
    forms = {qen::CleanStreet(raw)};
  } else {
    forms = {AllCleaned(raw)};
  }
  for (std::string& f : forms) {
    f = Stripped(std::move(f));
    if (f.size() > kMaxIndexedTextChars) {
      f.resize(kMaxIndexedTextChars);
      if (cut) *cut = true;
    }
    // Compared after stripping and cutting, so clean-ups that differ only in spaces, in
    // punctuation or beyond the cut count as one form.
    if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

std::vector<std::uint32_t> FieldTriples(recType type, std::string_view text) {
  std::vector<std::uint32_t> out;
  const std::string raw(qen::TrimView(text));
  if (raw.empty()) return out;
  for (std::string f : FieldForms(type, raw)) {
    qen::RemoveSpaces(f);
    qen::ToUpper(f);
    // Adding to k avoids the wrap-around that size() - 2 would cause on short strings. Triples run
    // across removed spaces but not across digits: "ST JO" gives STJ and TJO, "ABC1DE" just ABC.
    for (std::size_t k = 0; k + 2 < f.size(); ++k) {
      if (qen::IsUpperLetter(f[k]) && qen::IsUpperLetter(f[k + 1]) && qen::IsUpperLetter(f[k + 2])) {
        out.push_back(ixf::TransformIndex(f[k], f[k + 1], f[k + 2]));
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace qen::build
