// The binding's setters, getters, clear, error texts and data folder, on a
// binding state of their own (no engine call is made).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "binding/accessors.h"
#include "binding/binding_state.h"
#include "binding_util.h"
#include "engine/default_engine.h"
#include "runtime/engine_state.h"

namespace qen {
namespace {

// N comes from the array type, so the result holds the whole field, padding and zero bytes
// included. Building the string from a plain char pointer would stop at the first zero byte, and
// would run on past a field that is full and has no terminator.
template <std::size_t N>
std::string Bytes(const char (&field)[N]) {
  return std::string(field, N);
}

// text followed by zero bytes up to width.
std::string Zeroed(std::string_view text, std::size_t width) {
  std::string s(text);
  s.resize(width, '\0');
  return s;
}

// Lays text out as a record field: the spaces go in first, so a short text is padded on the right,
// and a text longer than N is cut. No terminator is written.
template <std::size_t N>
void Put(char (&field)[N], std::string_view text) {
  std::memset(field, ' ', N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// ---- Setters ----------------------------------------------------------------

TEST(FieldCopy, ShortTextIsZeroFilledAndLongTextFillsTheFieldWithoutTerminator) {
  auto s = testing::NewState();
  // The '#' bytes show which bytes the setter wrote. In a freshly cleared record the neighbouring
  // fields hold spaces, which would be harder to tell from padding.
  std::memset(&s->internalSearchRec, '#', sizeof s->internalSearchRec);
  setSearchOrganisation(*s, "ACME");
  EXPECT_EQ(Bytes(s->internalSearchRec.Org), Zeroed("ACME", 60));

  const std::string seventy(70, 'x');
  setSearchOrganisation(*s, seventy);
  EXPECT_EQ(Bytes(s->internalSearchRec.Org), std::string(60, 'x'));
  // The neighbours are untouched.
  EXPECT_EQ(Bytes(s->internalSearchRec.STDCode), std::string(8, '#'));
  EXPECT_EQ(Bytes(s->internalSearchRec.Building), std::string(60, '#'));

  // The explicit length keeps the NUL and "CD" inside the view. The setter has to stop at the NUL
  // and still zero the other 58 bytes, which held 'x' from the call before.
  setSearchOrganisation(*s, std::string_view("AB\0CD", 5));  // a NUL ends the text
  EXPECT_EQ(Bytes(s->internalSearchRec.Org), Zeroed("AB", 60));
}

TEST(FieldCopy, EverySetterWritesItsOwnField) {
  struct Case {
    void (*set)(BindingState&, std::string_view) noexcept;
    // The range of PcSearchRec, in bytes, that the setter may write.
    std::size_t offset, width;
  };
  const Case cases[] = {
      {setSearchPostcodeFrom, offsetof(PcSearchRec, PcFrom), 8},
      {setSearchPostcodeTo, offsetof(PcSearchRec, PcTo), 8},
      {setSearchSTDCode, offsetof(PcSearchRec, STDCode), 8},
      {setSearchOrganisation, offsetof(PcSearchRec, Org), 60},
      {setSearchProperty, offsetof(PcSearchRec, Building), 60},
      {setSearchStreet, offsetof(PcSearchRec, Street), 60},
      {setSearchLocality, offsetof(PcSearchRec, DepLoc), 60},
      {setSearchTown, offsetof(PcSearchRec, Town), 60},
      {setSearchCounty, offsetof(PcSearchRec, County), 60},
      {setSearchJustBuilt, offsetof(PcSearchRec, JustBuilt), 20},
  };
  for (const auto& c : cases) {
    // A new state for each case, so that bytes written by one setter cannot hide a stray write by
    // the next.
    auto s = testing::NewState();
    // 100 characters are more than the widest field (60), so a correct setter fills its field to
    // the last byte and no zero bytes appear.
    c.set(*s, std::string(100, 'v'));
    const auto* rec = reinterpret_cast<const char*>(&s->internalSearchRec);
    // Walks the whole record, not just the field: bytes from offset up to, but not including,
    // offset + width must be 'v', and the rest must still be the spaces that clear() left.
    for (std::size_t i = 0; i < sizeof(PcSearchRec); ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.width;
      ASSERT_EQ(rec[i], inside ? 'v' : ' ') << "offset " << c.offset << " byte " << i;
    }
  }
  // DepStreet and DblDepLoc are set by no setter.
  auto s = testing::NewState();
  setSearchStreet(*s, "HIGH STREET");
  setSearchLocality(*s, "WESTFIELD");
  EXPECT_EQ(Bytes(s->internalSearchRec.DepStreet), std::string(60, ' '));
  EXPECT_EQ(Bytes(s->internalSearchRec.DblDepLoc), std::string(60, ' '));
}

TEST(FieldCopy, LookupAndUdprnTextsAreCutAndTerminated) {
  auto s = testing::NewState();
  std::memset(s->internalSearchLookup, '#', sizeof s->internalSearchLookup);
  // Indexes 0 to 1024 are the written part, made up of the text and its zero byte; the '#' at 1025
  // shows where writing ends.
  setSearchLookup(*s, std::string(5000, 'L'));
  EXPECT_EQ(std::string(s->internalSearchLookup), std::string(kMaxInputText, 'L'));
  EXPECT_EQ(s->internalSearchLookup[1024], '\0');
  EXPECT_EQ(s->internalSearchLookup[1025], '#');  // nothing beyond the used part is written

  // A shorter text has to wipe the longer one before it: the zero bytes run on to the end of the
  // used part, so no 'L' is left behind the new text.
  setSearchLookup(*s, "B1 7XN");
  EXPECT_EQ(std::string(s->internalSearchLookup), "B1 7XN");
  EXPECT_EQ(s->internalSearchLookup[1023], '\0');

  // 14 characters are cut to the first 10. The shorter "123" is then followed by zero bytes up to
  // index 10, which is why 11 bytes are compared.
  setSearchUDPRN(*s, "W1234567890123");
  EXPECT_EQ(std::string(s->internalSearchUDPRN), "W123456789");
  setSearchUDPRN(*s, "123");
  EXPECT_EQ(Bytes(s->internalSearchUDPRN).substr(0, 11), Zeroed("123", 11));
}

// The number is divided by ten, the remainder is dropped, and the quotient is stored as text cut
// to six characters: 123456 gives 12345, and -987 gives -98. A quotient of 0 stores the given text
// instead, which covers "5", "0" and "abc" alike.
TEST(GridSetters, MetresBecomeTensOfMetres) {
  const struct {
    std::string_view given;
    std::string stored;  // the 6-character field
  } cases[] = {
      {"123456", Zeroed("12345", 6)}, {"5", Zeroed("5", 6)},  // below ten: as given
      {"abc", Zeroed("abc", 6)},                              // not a number: as given
      {"0", Zeroed("0", 6)},          {"", Zeroed("", 6)},
      {"10", Zeroed("1", 6)},         {"99", Zeroed("9", 6)},
      {"  -987", Zeroed("-98", 6)},  // spaces and a sign are read
      {"12ab", Zeroed("1", 6)},      // reading stops at the first non-digit
      {"1234567890123", "123456"},   // read as 10 characters; the quotient fills the field
      {"-1234567890", "-12345"},      {"99999999999999999999999", "999999"},
  };
  // The long inputs show both cuts: "1234567890123" is read as 1234567890, divided to 123456789
  // and stored as "123456". The sign counts as one of the ten characters, so "-1234567890" is read
  // as -123456789. Ten nines do not fit in 32 bits, so "999999" also needs a wider integer.
  for (const auto& c : cases) {
    auto s = testing::NewState();
    setSearchGridE(*s, c.given);
    EXPECT_EQ(Bytes(s->internalSearchRec.GridE), c.stored) << c.given;
    setSearchGridN(*s, c.given);
    EXPECT_EQ(Bytes(s->internalSearchRec.GridN), c.stored) << c.given;
    // The radius shares the record with the grid fields and must stay blank when only a grid
    // reference is set.
    EXPECT_EQ(Bytes(s->internalSearchRec.Distance), std::string(6, ' '));
  }
}

// Kilometres are multiplied by 10 and miles by 16.09, and the decimal text is cut to six
// characters: 2.5 km gives "25.000" and 2 miles give "32.180". The cut can fall right after the
// point, as in "10000." for 1e3. A value read as 0 stores the given text, itself cut or
// zero-filled to six.
TEST(RadiusSetters, DistancesBecomeUnitsOfOneHundredMetres) {
  // 300 digits. The 254 characters that are read make 1e253, which a double can hold but a float
  // cannot, so the expected "inf" depends on single precision.
  const std::string longNumber = "1" + std::string(299, '0');
  const struct {
    bool miles;
    std::string given;
    std::string stored;  // the 6-character field
  } cases[] = {
      {false, "2.5", "25.000"},
      {true, "2", "32.180"},
      {false, "0", Zeroed("0", 6)},  // zero: as given
      {false, "5", "50.000"},
      {true, "1", "16.090"},
      {false, "0.05", "0.5000"},  // the engine reads this as no radius
      {false, "abc", Zeroed("abc", 6)},
      {false, "  3", "30.000"},
      {false, "+1.5e1", "150.00"},
      {false, "-2", "-20.00"},
      {false, "1e3x", "10000."},
      {false, "0x10", Zeroed("0x10", 6)},  // read as 0: as given
      {false, "nan", Zeroed("nan", 6)},
      {false, "inf", Zeroed("inf", 6)},
      {false, "1e400", Zeroed("inf", 6)},     // beyond the range: infinity
      {false, "1e-400", "1e-400"},            // too small: 0, as given
      {false, longNumber, Zeroed("inf", 6)},  // read as 254 characters
      {true, ".", Zeroed(".", 6)},
  };
  for (const auto& c : cases) {
    // Both setters write the same Distance field, so the state has to be new for each case.
    auto s = testing::NewState();
    (c.miles ? setSearchMiles : setSearchKm)(*s, c.given);
    EXPECT_EQ(Bytes(s->internalSearchRec.Distance), c.stored) << c.given;
    EXPECT_EQ(Bytes(s->internalSearchRec.GridN), std::string(6, ' '));
  }
}

// ---- Getters ----------------------------------------------------------------

struct TrimmedGetter {
  // Printed when a check fails, since the loop over the table gives no other hint of which getter
  // was at fault.
  const char* name;
  BindingText (*get)(const BindingState&) noexcept;
  bool address;  // reads the address record
  // Counted from the start of the record that address selects.
  std::size_t offset, width;
};
// Turns one entry of the getter list into a table row. The record's name is compared as text to
// choose between the two records, while offset and width come from the declared field, so the
// table follows a change of the record layout by itself.
#define QEN_TEST_GETTER(method, record, field) \
  TrimmedGetter{#method, method, std::string_view(#record) == "internalAddrRec", \
                offsetof(decltype(BindingState::record), field), \
                sizeof(decltype(BindingState::record)::field)},
const TrimmedGetter kTrimmedGetters[] = {QEN_BINDING_TRIMMED_GETTERS(QEN_TEST_GETTER)};
#undef QEN_TEST_GETTER

// Gives the start of the record a table row refers to, as plain bytes, so that one loop can fill
// fields of both record types by offset.
char* RecordBytes(BindingState& s, bool address) {
  return address ? reinterpret_cast<char*>(&s.internalAddrRec) : reinterpret_cast<char*>(&s.internalLocRec);
}

TEST(Getters, EachTrimsItsOwnFieldAndReadsNoFurther) {
  for (const auto& g : kTrimmedGetters) {
    // The getters run one at a time on a new state, because the test overwrites the whole record.
    auto s = testing::NewState();
    char* rec = RecordBytes(*s, g.address);
    const std::size_t size = g.address ? sizeof(PcAddrRec) : sizeof(PcLocRec);
    // Every other byte of the record is a letter that must not be read.
    std::memset(rec, 'Q', size);
    // The field becomes blank but for one letter at index width / 2, so the getter must drop the
    // spaces before it as well as those after it. In a field of 8, the 'm' is at index 4.
    std::memset(rec + g.offset, ' ', g.width);
    rec[g.offset + g.width / 2] = 'm';
    EXPECT_EQ(g.get(*s).view(), "m") << g.name;
    // A field full of text is returned whole, without what follows it.
    std::memset(rec + g.offset, 'w', g.width);
    EXPECT_EQ(g.get(*s).view(), std::string(g.width, 'w')) << g.name;
    // Inner spaces stay; a NUL ends the text.
    std::memset(rec + g.offset, ' ', g.width);
    // Five bytes are the least that hold " a b ", with a space on both sides to trim. Overwriting
    // the inner space with a NUL then leaves "a" as the text, although the 'b' is still in the
    // field.
    if (g.width >= 5) {
      std::memcpy(rec + g.offset + 1, "a b", 3);
      EXPECT_EQ(g.get(*s).view(), "a b") << g.name;
      rec[g.offset + 2] = '\0';
      EXPECT_EQ(g.get(*s).view(), "a") << g.name;
    }
  }
}

TEST(Getters, OneCharacterFieldsAreNotTrimmed) {
  auto s = testing::NewState();
  // The state is cleared to spaces. A trimming getter would return an empty text here, but these
  // three hand the space itself to the caller.
  EXPECT_EQ(getPostcodeType(*s).view(), " ");
  EXPECT_EQ(getOccupancy(*s).view(), " ");
  EXPECT_EQ(getAddressType(*s).view(), " ");
  s->internalLocRec.UserType[0] = 'L';
  s->internalLocRec.OccupancyType[0] = '3';
  s->internalLocRec.AddressType[0] = '7';
  // This letter belongs to another field and must not show up in any of the three results.
  s->internalLocRec.DeliveryPoints[0] = 'X';
  EXPECT_EQ(getPostcodeType(*s).view(), "L");
  EXPECT_EQ(getOccupancy(*s).view(), "3");
  EXPECT_EQ(getAddressType(*s).view(), "7");
  // Without clear() the fields hold zero bytes, not spaces. The NUL ends the text at once, so even
  // the untrimmed getter returns an empty text.
  BindingState zeroed;  // as at library load
  EXPECT_EQ(getPostcodeType(zeroed).view(), "");
  EXPECT_EQ(getPostcode(zeroed).view(), "");
}

// Source '1' marks a county that is not part of the postal address: the two postal getters return
// nothing and the two optional ones still return it. The other sources tried here count as postal.
// The abbreviated getters fall back to the full name when the abbreviation is blank or starts with
// a space, so " Kt" gives "Kent" while "Kt " gives "Kt".
TEST(Getters, CountyRules) {
  const struct {
    char source;
    std::string_view county, abbr;
    std::string_view postal, optional, abbrPostal, abbrOptional;
  } cases[] = {
      {'0', "West Midlands", "W Midlands", "West Midlands", "West Midlands", "W Midlands", "W Midlands"},
      {'1', "West Midlands", "W Midlands", "", "West Midlands", "", "W Midlands"},
      {'0', "Gwynedd", "", "Gwynedd", "Gwynedd", "Gwynedd", "Gwynedd"},  // blank abbreviation
      {'1', "Gwynedd", "", "", "Gwynedd", "", "Gwynedd"},
      {' ', "Kent", " Kt", "Kent", "Kent", "Kent", "Kent"},  // a leading space means none
      {'2', "Kent", "Kt ", "Kent", "Kent", "Kt", "Kt"},
  };
  for (const auto& c : cases) {
    auto s = testing::NewState();
    s->internalLocRec.CountySource[0] = c.source;
    Put(s->internalLocRec.County, c.county);
    Put(s->internalLocRec.CountyAbbr, c.abbr);
    EXPECT_EQ(getCountyPostal(*s).view(), c.postal) << c.county << c.source;
    EXPECT_EQ(getCountyOptional(*s).view(), c.optional) << c.county << c.source;
    EXPECT_EQ(getCountyAbbreviatedPostal(*s).view(), c.abbrPostal) << c.county << c.source;
    EXPECT_EQ(getCountyAbbreviatedOptional(*s).view(), c.abbrOptional) << c.county << c.source;
  }
}

// The metre digit is appended to the trimmed five-character reference: "40879" and '5' give
// "408795". For the northing, a leading letter is first replaced by two digits, T and U by 11, O
// and P by 12, Y and Z by 10, so "T1234" and '5' give "11" + "1234" + "5". The easting keeps its
// letter.
TEST(Getters, GridMetreDigitAndNorthingLetters) {
  const struct {
    std::string_view grid;
    char digit;
    std::string_view east, north;
  } cases[] = {
      {"40879", '5', "408795", "408795"},
      {"T1234", '5', "T12345", "1112345"},
      {"U4357", '9', "U43579", "1143579"},
      {"P0012", '3', "P00123", "1200123"},
      {"O0012", '3', "O00123", "1200123"},
      {"Z9876", '0', "Z98760", "1098760"},
      {"Y9876", '0', "Y98760", "1098760"},
      {"X9876", '0', "X98760", "X98760"},  // other letters stay
      {"     ", '4', "", ""},              // blank: no metre digit
      {"  123", '4', "1234", "1234"},
      {"t1234", '5', "t12345", "t12345"},  // lower case is no letter form
  };
  for (const auto& c : cases) {
    auto s = testing::NewState();
    // Both fields get the same text, so a differing result can come only from the rules of the two
    // getters.
    Put(s->internalLocRec.GridE, c.grid);
    Put(s->internalLocRec.GridN, c.grid);
    s->internalLocRec.GridE6thDigit[0] = c.digit;
    s->internalLocRec.GridN6thDigit[0] = c.digit;
    EXPECT_EQ(getGridE(*s).view(), c.east) << c.grid;
    EXPECT_EQ(getGridN(*s).view(), c.north) << c.grid;
  }
}

TEST(Getters, StoredTextsAreReturnedAsTheyAre) {
  auto s = testing::NewState();
  // Unlike the record fields, these texts keep their outer spaces.
  CopyText(s->postcodeFrom, "B1 7ZY  ");
  CopyText(s->formattedOrg, " Acme ");
  EXPECT_EQ(getPostcodeFrom(*s).view(), "B1 7ZY  ");
  EXPECT_EQ(getOrganisation(*s).view(), " Acme ");
  // A buffer that lost its terminator is read to its end only.
  std::memset(s->formattedProp, 'p', sizeof s->formattedProp);
  EXPECT_EQ(getProperty(*s).size(), sizeof s->formattedProp);
}

// ---- clear, errorText, setDataPath -------------------------------------------

TEST(Clear, StartsANewInputAndKeepsTheLocationNumberAndUdprn) {
  // Starts from zero bytes instead of NewState(), which has already called clear(), so the spaces
  // checked below can come only from the call under test.
  BindingState s;
  setSearchLookup(s, "B1 7XN");
  setSearchUDPRN(s, "12345678");
  setSearchTown(s, "LEEDS");
  CopyText(s.formattedStreet, "5 Orchard Way");
  CopyText(s.filterStr, "SMITH");
  CopyText(s.postcodeFrom, "B1 7ZY");
  s.directive = 'O';
  // A value other than 0, so that its survival can be told from a reset.
  s.curLoc = 3;
  s.curAddress = 4;
  s.maxAddress = 5;
  s.searchMode = kSearchModeUdprn;
  clear(s);
  // The records are compared as raw bytes from end to end, which also catches a field that no
  // getter reads.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.internalSearchRec), sizeof(PcSearchRec)),
            std::string(sizeof(PcSearchRec), ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.internalLocRec), sizeof(PcLocRec)),
            std::string(sizeof(PcLocRec), ' '));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s.internalAddrRec), sizeof(PcAddrRec)),
            std::string(sizeof(PcAddrRec), ' '));
  EXPECT_EQ(std::string(s.internalSearchLookup), "");
  EXPECT_EQ(std::string(s.formattedStreet), "");
  EXPECT_EQ(std::string(s.filterStr), "");
  EXPECT_EQ(std::string(s.postcodeFrom), "");
  EXPECT_EQ(s.directive, 0);
  EXPECT_EQ(s.curAddress, 0);
  EXPECT_EQ(s.maxAddress, 0);
  EXPECT_EQ(s.searchMode, kSearchModeSearch);
  EXPECT_EQ(s.curLoc, 3);
  EXPECT_EQ(std::string(s.internalSearchUDPRN), "12345678");
  // How a blank record reads: the one-character field gives its space, the trimmed one gives
  // nothing, and the northing gets no metre digit.
  EXPECT_EQ(getPostcodeType(s).view(), " ");
  EXPECT_EQ(getPostcode(s).view(), "");
  EXPECT_EQ(getGridN(s).view(), "");
}

// Codes -5 to -1 have a message of their own, 0 and -6 give an empty text, and the values tried on
// either side of that range, -7, 1 and 5, give the general message.
TEST(ErrorText, CodesAndMessages) {
  const struct {
    int code;
    std::string_view text;
  } cases[] = {
      {0, ""},
      {-6, ""},
      {-5, "File Read Error"},
      {-4, "Error Opening Files"},
      {-3, "Invalid Record Key Supplied"},
      {-2, "No Matching Records Found"},
      {-1, "Invalid Postcode Supplied"},
      {5, "Unexpected Error"},
      {-7, "Unexpected Error"},
      {1, "Unexpected Error"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string_view(errorText(c.code)), c.text) << c.code;
}

// The data folder is shared by the whole process, so it is saved before each test and put back
// afterwards; otherwise later tests would look for their data in a folder that exists only as a
// name here.
class DataPath : public ::testing::Test {
 protected:
  // Kept as a copy, because the tests change the folder text.
  void SetUp() override { saved_ = defaultDataFolder().data(); }
  void TearDown() override { setDataPath(saved_); }
  std::string saved_;
};

TEST_F(DataPath, AcceptsWhatFitsAndRefusesTheRestKeepingTheFolder) {
  // A missing final "/" is added, and one that is already there is not doubled.
  ASSERT_TRUE(setDataPath("/data/a"));
  EXPECT_STREQ(defaultDataFolder().data(), "/data/a/");
  ASSERT_TRUE(setDataPath("/data/b/"));
  EXPECT_STREQ(defaultDataFolder().data(), "/data/b/");

  const std::string fits = "/" + std::string(252, 'f');  // 253 characters and the "/"
  ASSERT_TRUE(setDataPath(fits));
  EXPECT_EQ(std::string(defaultDataFolder().data()), fits + "/");
  // 254 characters with the slash included. Nothing is added, so this is the same stored length as
  // in the case above.
  const std::string fitsWithSlash = "/" + std::string(252, 'g') + "/";
  ASSERT_TRUE(setDataPath(fitsWithSlash));
  EXPECT_EQ(std::string(defaultDataFolder().data()), fitsWithSlash);

  // A known folder to compare with after each refusal.
  ASSERT_TRUE(setDataPath("/data/c"));
  // The first has 254 characters and would need 255 with its slash; the second has 255 already.
  // The last is built with a length of 8 so that its NUL, at index 6, is passed on instead of
  // ending the text early.
  for (const std::string& refused :
       {"/" + std::string(253, 'x'), "/" + std::string(253, 'x') + "/", "/" + std::string(5000, 'y'),
        std::string(), std::string("/data/\0d", 8)}) {
    EXPECT_FALSE(setDataPath(refused)) << refused.size();
    EXPECT_STREQ(defaultDataFolder().data(), "/data/c/");
  }
}

}  // namespace
}  // namespace qen
