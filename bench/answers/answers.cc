// qen_answers: writes every answer the entry points give for a list of
// postcodes over a data folder, one line per call, so that two builds of the
// engine (or one build with and without a derived file) can be compared with
// diff. Only the exported interface is used.
//
//   qen_answers DATA POSTCODES [--full] [--searches N]
//
// POSTCODES is a text file with one postcode a line. Each postcode is looked
// up in the file's order and again in a shuffled order (a fixed shuffle), so
// that sectors are reached both ways: GetPostcode for every occurrence with
// the full, the short and a partial location record, with and without the
// alternate grid, Welsh and no-DX flags; every address of the first
// occurrence (with and without the UDPRN field, one past the last, alias
// localities and alias data); LookupGrid1m. Then LookupUdprn for every UDPRN
// met (shuffled) and a few that do not exist; then searches made from the
// records met (street and town, postcode range, organisation, building, free
// text, dialling code), every match with its addresses; last WhatIs.
//
// Records are written as a 64-bit hash of their bytes, or in full (control
// characters escaped) with --full.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qen/qen.h"

namespace {

bool gFull = false;

std::uint64_t Hash(const void* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 1099511628211ULL;
  }
  return h;
}

void PutBytes(const void* p, std::size_t n) {
  if (!gFull) {
    std::printf(" %016llx", static_cast<unsigned long long>(Hash(p, n)));
    return;
  }
  std::fputc(' ', stdout);
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] < 32 || b[i] >= 127 || b[i] == '\\') {
      std::printf("\\x%02x", b[i]);
    } else {
      std::fputc(b[i], stdout);
    }
  }
}

template <class R>
void Blank(R& r, const char* vli) {
  std::memset(&r, ' ', sizeof r);
  std::memcpy(&r, vli, 4);
}

void Put(char* field, std::size_t width, const std::string& text) {
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

template <std::size_t N>
std::string Text(const char (&field)[N]) {
  std::string s(field, strnlen(field, N));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A fixed shuffle (its own generator, so that every build gives the same).
template <class T>
void Shuffle(std::vector<T>& v, std::uint64_t seed) {
  std::uint64_t x = seed;
  for (std::size_t i = v.size(); i > 1; --i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(v[i - 1], v[(x >> 33) % i]);
  }
}

struct Seen {
  std::vector<std::string> udprns;
  std::vector<PcLocRec> locations;  // full records of first occurrences
  std::vector<std::string> organisations, buildings;
};

constexpr const char* kFullVli = "1419";
constexpr const char* kBasicVli = "0287";
constexpr const char* kPartialVli = "0700";

constexpr std::int32_t kFlagSets[] = {0, QEN_FLAG_ALT_GRID, QEN_FLAG_WELSH, QEN_FLAG_NO_DX,
                                      QEN_FLAG_WELSH | QEN_FLAG_ALT_GRID};

void Addresses(const char* tag, std::int32_t flags, Seen* seen) {
  for (std::int32_t a = 0;; ++a) {
    PcAddrRec ar;
    Blank(ar, "0662");
    const std::int32_t rc = GetAddress(&ar, a | flags);
    std::printf("%s GetAddress %d %d", tag, a, rc);
    if (rc >= 0) PutBytes(&ar, sizeof ar);
    std::printf("\n");
    if (rc >= 0 && seen != nullptr) {
      const std::string u = Text(ar.Udprn);
      if (!u.empty()) seen->udprns.push_back(u);
      if (!Text(ar.Organisation).empty()) seen->organisations.push_back(Text(ar.Organisation));
      if (!Text(ar.Building).empty()) seen->buildings.push_back(Text(ar.Building));
    }
    if (rc >= 0) {
      for (std::int32_t t = 1; t <= 3; ++t) {
        for (std::int32_t item = 1; item <= 3; ++item) {
          char data[64];
          std::memset(data, '#', sizeof data);
          const std::int32_t arc = GetAliasData(data, t, item);
          std::printf("%s GetAliasData %d %d %d", tag, t, item, arc);
          if (arc >= 0) PutBytes(data, sizeof data);
          std::printf("\n");
          if (arc < item) break;
        }
      }
      if (a == 1) {
        // The short address record, without the UDPRN.
        Blank(ar, "0260");
        const std::int32_t src = GetAddress(&ar, a | flags);
        std::printf("%s GetAddress-short %d %d", tag, a, src);
        if (src >= 0) PutBytes(&ar, sizeof ar);
        std::printf("\n");
      }
    }
    if (a > 0 && rc < 0) break;
    if (a > 1000) break;
  }
}

void AliasLocalities(const char* tag) {
  for (std::int32_t i = 1; i < 300; ++i) {
    char d[64];
    std::memset(d, '#', sizeof d);
    const std::int32_t rc = GetAliasLocality(d, i);
    std::printf("%s GetAliasLocality %d %d", tag, i, rc);
    if (rc >= 0) PutBytes(d, sizeof d);
    std::printf("\n");
    if (rc < i) break;
  }
}

void LookupOne(const std::string& pc, Seen* seen) {
  for (const char* vli : {kFullVli, kBasicVli, kPartialVli}) {
    for (std::int32_t flags : kFlagSets) {
      for (std::int32_t recNo = 1;; ++recNo) {
        PcLocRec r;
        Blank(r, vli);
        Put(r.Postcode, sizeof r.Postcode, pc);
        const std::int32_t rc = GetPostcode(&r, recNo | flags);
        std::printf("%s GetPostcode %s %x %d %d", pc.c_str(), vli, static_cast<unsigned>(flags), recNo, rc);
        if (rc >= 0) PutBytes(&r, sizeof r);
        std::printf("\n");
        if (rc > 0 && recNo == 1 && vli == kFullVli) {
          Addresses(pc.c_str(), flags, flags == 0 ? seen : nullptr);
          if (flags == 0) {
            AliasLocalities(pc.c_str());
            if (seen != nullptr) seen->locations.push_back(r);
          }
        } else if (rc > 0 && recNo == 1 && flags == 0) {
          // Addresses after a short or partial location record.
          PcAddrRec ar;
          Blank(ar, "0662");
          const std::int32_t arc = GetAddress(&ar, 1);
          std::printf("%s GetAddress-after %s %d", pc.c_str(), vli, arc);
          if (arc >= 0) PutBytes(&ar, sizeof ar);
          std::printf("\n");
        }
        if (rc < recNo) break;
      }
    }
  }
  Grid1mRec g;
  std::memset(&g, ' ', sizeof g);
  Put(g.Postcode, sizeof g.Postcode, pc);
  const std::int32_t grc = LookupGrid1m(&g);
  std::printf("%s LookupGrid1m %d", pc.c_str(), grc);
  if (grc >= 0) PutBytes(&g, sizeof g);
  std::printf("\n");
}

void Udprn(const std::string& u) {
  PcLocRec r;
  PcAddrRec ar;
  Blank(r, kFullVli);
  Blank(ar, "0662");
  const std::int32_t rc = LookupUdprn(&r, &ar, u.c_str());
  std::printf("udprn %s %d", u.c_str(), rc);
  if (rc >= 0) {
    PutBytes(&r, sizeof r);
    PutBytes(&ar, sizeof ar);
  }
  std::printf("\n");
}

// Runs one search and writes every match (at most 300) with its addresses.
void Search(const std::string& tag, PcSearchRec& s, std::int32_t type) {
  const std::int32_t rc = InitiateSearch(&s, type);
  std::printf("search %s type %d: %d\n", tag.c_str(), type, rc);
  if (rc < 0) return;
  for (int i = 0; i < 300; ++i) {
    PcLocRec r;
    Blank(r, kFullVli);
    const std::int32_t m = GetMatch(&r, 0);
    std::printf("search %s match %d: %d", tag.c_str(), i, m);
    if (m >= 0) PutBytes(&r, sizeof r);
    std::printf("\n");
    if (m < 0) break;
    for (std::int32_t a = 1; a <= 400; ++a) {
      PcAddrRec ar;
      Blank(ar, "0662");
      const std::int32_t arc = GetAddress(&ar, a);
      std::printf("search %s match %d address %d: %d", tag.c_str(), i, a, arc);
      if (arc >= 0) PutBytes(&ar, sizeof ar);
      std::printf("\n");
      if (arc < 0) break;
    }
  }
}

void Searches(const Seen& seen, std::size_t count) {
  const std::size_t step = std::max<std::size_t>(1, seen.locations.size() / std::max<std::size_t>(count, 1));
  for (std::size_t i = 0; i < seen.locations.size(); i += step) {
    const PcLocRec& l = seen.locations[i];
    const std::string tag = Text(l.Postcode);
    PcSearchRec s;
    Blank(s, "0546");
    Put(s.Street, sizeof s.Street, Text(l.Street));
    Put(s.Town, sizeof s.Town, Text(l.Town));
    Search(tag + "/street-town", s, 0);
    Search(tag + "/street-town-led", s, 2);
    Blank(s, "0546");
    const std::string pc = Text(l.Postcode);
    Put(s.PcFrom, sizeof s.PcFrom, pc);
    Put(s.PcTo, sizeof s.PcTo, pc.substr(0, pc.size() - 2) + "ZZ");
    Search(tag + "/range", s, 0);
    Blank(s, "0546");
    Put(s.STDCode, sizeof s.STDCode, Text(l.STDCode));
    Put(s.Street, sizeof s.Street, Text(l.Street));
    Search(tag + "/std-street", s, 0);
    // Free text: the search takes a line of text in place of the record.
    std::memset(&s, 0, sizeof s);
    const std::string line = Text(l.Street) + ", " + Text(l.Town);
    Put(reinterpret_cast<char*>(&s), sizeof s - 1, line);
    Search(tag + "/free", s, 4);
    if (i < seen.organisations.size()) {
      Blank(s, "0546");
      Put(s.Org, sizeof s.Org, seen.organisations[i].substr(0, 5));
      Put(s.Town, sizeof s.Town, Text(l.Town));
      Search(tag + "/org", s, 0);
    }
    if (i < seen.buildings.size()) {
      Blank(s, "0546");
      Put(s.Building, sizeof s.Building, seen.buildings[i]);
      Put(s.PcFrom, sizeof s.PcFrom, pc.substr(0, pc.size() - 3));
      Search(tag + "/building", s, 1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qen_answers DATA POSTCODES [--full] [--searches N]\n");
    return 2;
  }
  std::size_t searches = 50;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--full") {
      gFull = true;
    } else if (a == "--searches" && i + 1 < argc) {
      searches = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "qen_answers: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  std::vector<std::string> postcodes;
  {
    std::ifstream in(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) postcodes.push_back(line);
    }
  }
  SetDataPath(argv[1]);
  const std::int32_t start = Startup();
  std::printf("Startup %d\n", start);
  if (start < 0) return 1;

  Seen seen;
  std::printf("== in file order\n");
  for (const std::string& pc : postcodes) LookupOne(pc, &seen);
  std::printf("== shuffled\n");
  std::vector<std::string> shuffled = postcodes;
  Shuffle(shuffled, 12345);
  for (const std::string& pc : shuffled) LookupOne(pc, nullptr);

  std::printf("== UDPRNs\n");
  std::vector<std::string> udprns = seen.udprns;
  Shuffle(udprns, 777);
  for (const std::string& u : udprns) Udprn(u);
  for (const char* u : {"0", "1", "99999999", "abc", "", "-5"}) Udprn(u);

  std::printf("== searches\n");
  Searches(seen, searches);

  std::printf("== WhatIs\n");
  for (const std::string& pc : postcodes) {
    std::printf("WhatIs %s %d\n", pc.c_str(), WhatIs(pc.c_str()));
    if (&pc - postcodes.data() > 200) break;
  }
  CloseDown();
  return 0;
}
