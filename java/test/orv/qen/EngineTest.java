package orv.qen;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The Engine class through a real virtual machine, on a data folder built from the bundled
 * sample source. The folder is named by the system property orv.qen.test.data; the property
 * orv.qen.test.otherChanges names a copy whose changes file maps AB10 2ZZ to B1 7XN.
 */
class EngineTest {
  private static final int END = -6;
  private static final int NO_MATCH = -2;
  private static final int INVALID_KEY = -3;
  private static final int NOT_AVAILABLE = -4;

  private static Engine engine;
  private static String data;

  @BeforeAll
  static void openData() {
    data = System.getProperty("orv.qen.test.data");
    assertNotNull(data, "the system property orv.qen.test.data names the sample data folder");
    engine = new Engine();
    engine.SetDataPath(data);
  }

  @BeforeEach
  void startOver() {
    engine.SetDataPath(data);
    engine.clear();
    engine.setSearchUDPRN(""); // clear() keeps the UDPRN text
  }

  /** addressGetFirst(flags) on the lookup text and addressGetNext to the end. */
  private static final class Walk {
    int first;
    int last;
    final List<String> keys = new ArrayList<>();
  }

  private static Walk walk(int flags) {
    Walk w = new Walk();
    int rc = w.first = engine.addressGetFirst(flags);
    for (int guard = 0; guard < 10000 && (rc == 0 || rc == Engine.SEARCH_UNDER_WAY); guard++) {
      if (rc == 0) w.keys.add(engine.getRecordKey());
      rc = engine.addressGetNext();
    }
    w.last = rc;
    return w;
  }

  private static Walk lookup(String text, int flags) {
    engine.clear();
    engine.setSearchLookup(text);
    return walk(flags);
  }

  private static List<String> keys(String postcode, int... numbers) {
    List<String> out = new ArrayList<>();
    for (int n : numbers) out.add(postcode + n);
    return out;
  }

  private static Set<String> postcodes(List<String> keys) {
    Set<String> out = new LinkedHashSet<>();
    for (String k : keys) out.add(k.replaceAll("[0-9]{4,}$", ""));
    return out;
  }

  // ---- Error texts and the state before any lookup ----

  @ParameterizedTest
  @CsvSource(
      value = {
        "0|", "-6|", "-5|File Read Error", "-4|Error Opening Files",
        "-3|Invalid Record Key Supplied", "-2|No Matching Records Found",
        "-1|Invalid Postcode Supplied", "5|Unexpected Error", "-7|Unexpected Error",
        "2147483647|Unexpected Error"
      },
      delimiter = '|',
      emptyValue = "")
  void errorTextNamesEveryCode(int code, String message) {
    assertEquals(message == null ? "" : message, engine.errorText(code));
  }

  @Test
  void afterClearTheGettersReadBlanks() {
    assertEquals(" ", engine.getPostcodeType());
    assertEquals(" ", engine.getOccupancy());
    assertEquals(" ", engine.getAddressType());
    assertEquals("", engine.getPostcode());
    assertEquals("", engine.getTown());
    assertEquals("", engine.getGridE());
    assertEquals("", engine.getGridN());
    assertEquals("", engine.getPostcodeFrom());
    assertEquals("", engine.getStreet());
    assertEquals("", engine.getCountyAbbreviatedOptional());
  }

  // ---- Postcode lookups ----

  @Test
  void aPostcodeLookupWalksEveryLocationRecordToTheEnd() {
    Walk w = lookup("B1 7XN", Engine.LOOKUP_POSTCODE);
    assertEquals(0, w.first);
    assertEquals(keys("B1 7XN", 1001, 1002, 2001, 2002, 2003), w.keys);
    assertEquals(END, w.last);
    assertEquals(END, engine.addressGetNext());
  }

  @Test
  void theGettersReadTheCurrentResult() {
    engine.setSearchLookup("b1 7xn");
    assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));
    assertEquals(0, engine.addressGetNext());
    assertEquals(0, engine.addressGetNext());
    assertEquals("B1 7XN2001", engine.getRecordKey());
    assertEquals("B1 7XN", engine.getPostcode());
    assertEquals("Alpha Garage", engine.getPAFOrganisation());
    assertEquals("9", engine.getPAFNumber());
    assertEquals("10000332", engine.getUDPRN());
    assertEquals("1D", engine.getDPS());
    assertEquals("Alpha Garage", engine.getOrganisation());
    assertEquals("", engine.getProperty());
    assertEquals("9 South Crescent", engine.getStreet());
    assertEquals("Westfield", engine.getLocality());
    assertEquals("South Crescent", engine.getPAFStreet());
    assertEquals("Westfield", engine.getPAFDepLoc());
    assertEquals("Birmingham", engine.getTown());
    assertEquals("0121", engine.getSTDCode());
    assertEquals("408795", engine.getGridE());
    assertEquals("288370", engine.getGridN());
    assertEquals("", engine.getCountyPostal());
    assertEquals("West Midlands", engine.getCountyOptional());
    assertEquals("", engine.getCountyAbbreviatedPostal());
    assertEquals("W Midlands", engine.getCountyAbbreviatedOptional());
    assertEquals("Warwickshire", engine.getCountyTraditional());
    assertEquals("E05006421", engine.getWardCode());
    assertEquals("E08000025", engine.getAuthorityCode());
    assertEquals("Birmingham", engine.getAuthorityName());
    assertEquals("E01003012", engine.getSOALower());
    assertEquals("England", engine.getSubCountryName());
    assertEquals("2", engine.getOccupancy());
    assertEquals("1", engine.getAddressType());
    assertEquals("", engine.getPostcodeFrom());
    assertEquals("B1 7XN      \tAlpha Garage, 9 South Crescent, Westfield, BIRMINGHAM",
        engine.getAddressList());
  }

  @Test
  void northingsOfAThousandKilometresAndMissingAbbreviations() {
    engine.setSearchLookup("ZE1 8DA");
    assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));
    assertEquals("1143579", engine.getGridN());
    assertEquals("450549", engine.getGridE());
    assertEquals("Shetland", engine.getCountyAbbreviatedOptional());
    assertEquals("Shetland", engine.getCountyPostal());
  }

  // ---- Filters ----

  static Stream<Arguments> filters() {
    // AB10 2LN: 1 No 3 Kestrel Trading Co, 2 No 5 Beacon Dental Practice, 3 No 7, 4 No 9,
    // 5-7 Flats 1-3 St Georges Court, 8-11 Nos 11-17 (17 Pinnacle Partners).
    return Stream.of(
        Arguments.of("7, AB10 2LN", new int[] {1003}),
        Arguments.of("AB10 2LN, 7", new int[] {1003}),
        Arguments.of("5-9, AB10 2LN", new int[] {1002, 1003, 1004}),
        Arguments.of("3-7, AB10 2LN", new int[] {1001, 1002, 1003}),
        Arguments.of("FLAT 2, AB10 2LN", new int[] {1006}),
        Arguments.of("2, AB10 2LN", new int[] {1006}),
        Arguments.of("st georges court, ab10 2ln", new int[] {1005, 1006, 1007}),
        Arguments.of("AB10 2LN, KESTREL", new int[] {1001}),
        Arguments.of("O=PINNACLE, AB10 2LN", new int[] {1011}),
        Arguments.of("AB10 2LN, O=PINNACLE", new int[] {1011}),
        Arguments.of("P=7, AB10 2LN", new int[] {1003}),
        Arguments.of("P=PINNACLE, AB10 2LN", new int[] {}),
        Arguments.of("O=7, AB10 2LN", new int[] {}),
        Arguments.of("X=7, AB10 2LN", new int[] {}),
        Arguments.of("SMITH, AB10 2LN", new int[] {}));
  }

  @ParameterizedTest
  @MethodSource("filters")
  void filtersKeepTheAddressesTheyName(String text, int[] numbers) {
    Walk w = lookup(text, Engine.LOOKUP_POSTCODE_FILTER);
    assertEquals(keys("AB10 2LN", numbers), w.keys, text);
    if (numbers.length == 0) {
      assertEquals(NO_MATCH, w.first, text);
    } else {
      assertEquals(0, w.first, text);
      assertEquals(numbers[numbers.length - 1] == 1011 ? END : NO_MATCH, w.last, text);
    }
  }

  @Test
  void withoutTheFilterFlagACommaIsPartOfThePostcode() {
    assertEquals(-1, lookup("7, AB10 2LN", Engine.LOOKUP_POSTCODE).first);
  }

  // ---- Terminated postcodes ----

  @ParameterizedTest
  @CsvSource(
      value = {
        "AB10 2ZZ|1|AB10 2ZZ|AB10 2DA1001",
        "b17zy|1|B1 7ZY  |B1 7BJ1001",
        "CF10 7ZZ|1|CF10 7ZZ|CF10 7DP1001",
        "11, AB10 2ZZ|2|AB10 2ZZ|AB10 2DA1001",
        "AB10 2ZZ, 11|2|AB10 2ZZ|AB10 2DA1001"
      },
      delimiter = '|',
      ignoreLeadingAndTrailingWhitespace = false)
  void aTerminatedPostcodeLeadsToItsReplacement(String text, int flags, String from, String first) {
    Walk w = lookup(text, flags);
    assertEquals(0, w.first, text);
    assertEquals(first, w.keys.get(0), text);
    assertEquals(from, engine.getPostcodeFrom(), text);
    assertEquals(first.substring(0, first.length() - 4), engine.getPostcode(), text);
  }

  @Test
  void theChangesFileFollowsTheDataFolder() {
    String other = System.getProperty("orv.qen.test.otherChanges");
    assumeTrue(other != null, "no second data folder given");
    engine.SetDataPath(other);
    Walk w = lookup("AB10 2ZZ", Engine.LOOKUP_POSTCODE);
    assertEquals(0, w.first);
    assertEquals("B1 7XN", engine.getPostcode());
    assertEquals("AB10 2ZZ", engine.getPostcodeFrom());
    engine.SetDataPath(data);
    lookup("AB10 2ZZ", Engine.LOOKUP_POSTCODE);
    assertEquals("AB10 2DA", engine.getPostcode());
  }

  // ---- Record keys ----

  @Test
  void recordKeysLeadBackToTheirResults() {
    engine.setSearchLookup("B1 7XN");
    assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));
    List<String[]> seen = new ArrayList<>();
    for (int rc = 0; rc == 0; rc = engine.addressGetNext()) {
      seen.add(new String[] {engine.getRecordKey(), engine.getAddressList()});
    }
    assertEquals(5, seen.size());
    for (String[] s : seen) {
      engine.clear();
      assertEquals(0, engine.jumpToRecord(s[0]), s[0]);
      assertEquals(s[1], engine.getAddressList(), s[0]);
    }
    assertEquals(0, engine.jumpToRecord("B1 7XN2003"));
    assertEquals("13", engine.getPAFNumber());
    assertEquals("13 South Crescent", engine.getStreet());
  }

  @ParameterizedTest
  @CsvSource({"1001", "B1 7XN", "B1 7XN100", "B1 7XN1009", "B1 7XN3001", "ZZ99 9ZZ1001", "XYZ1001"})
  void badKeysAreRefused(String key) {
    assertEquals(INVALID_KEY, engine.jumpToRecord(key));
    assertEquals("", engine.getStreet());
  }

  @Test
  void veryLongKeysAreRefused() {
    char[] nines = new char[100000];
    Arrays.fill(nines, '9');
    assertEquals(INVALID_KEY, engine.jumpToRecord(new String(nines)));
    assertEquals(INVALID_KEY, engine.jumpToRecord("B1 7XN" + new String(nines, 0, 300)));
    assertEquals(INVALID_KEY, engine.jumpToRecord(""));
  }

  // ---- UDPRN lookups and searches ----

  @Test
  void aUdprnLookupHasOneResult() {
    engine.setSearchUDPRN("10000332");
    int rc = engine.addressGetFirst(Engine.LOOKUP_SEARCH);
    assumeTrue(rc != NOT_AVAILABLE, "lookup by UDPRN is not available in this engine");
    assertEquals(0, rc);
    assertEquals("10000332", engine.getUDPRN());
    assertEquals("B1 7XN2001", engine.getRecordKey());
    assertEquals("9 South Crescent", engine.getStreet());
    assertEquals(END, engine.addressGetNext());
    engine.setSearchUDPRN("99999999");
    assertEquals(NO_MATCH, engine.addressGetFirst(Engine.LOOKUP_SEARCH));
    // clear() keeps the UDPRN text, so an empty search looks the UDPRN up again.
    engine.setSearchUDPRN("10000332");
    engine.clear();
    assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_SEARCH));
    assertEquals("10000332", engine.getUDPRN());
  }

  @Test
  void aFieldSearchByPostcodeRangeAndRadius() {
    engine.setSearchPostcodeFrom("b1 7xn");
    engine.setSearchPostcodeTo("B1 7XN");
    Walk w = walk(Engine.LOOKUP_SEARCH);
    assumeTrue(w.first != NOT_AVAILABLE, "searches are not available in this engine");
    assertEquals(keys("B1 7XN", 1001, 1002, 2001, 2002, 2003), w.keys);
    assertEquals(END, w.last);

    // Grid references in metres, radii in kilometres or miles: B1 7GF lies 87 m from B1 7XN,
    // B1 7QU 190 m, B1 7PT 295 m.
    engine.clear();
    engine.setSearchPostcodeFrom("B1");
    engine.setSearchPostcodeTo("B1");
    engine.setSearchGridE("408795");
    engine.setSearchGridN("288370");
    engine.setSearchKm("0.2");
    assertEquals(Set.of("B1 7GF", "B1 7QU", "B1 7XN"), postcodes(walk(Engine.LOOKUP_SEARCH).keys));
    engine.setSearchMiles("0.1");
    assertEquals(Set.of("B1 7GF", "B1 7XN"), postcodes(walk(Engine.LOOKUP_SEARCH).keys));
    engine.setSearchKm("0.05"); // 0.5 units of 100 metres: no radius at all
    Set<String> all = postcodes(walk(Engine.LOOKUP_SEARCH).keys);
    assertTrue(all.size() > 10, all.toString());
  }

  @Test
  void aSearchWhoseFirstSectorHoldsNoMatchIsUnderWay() {
    engine.setSearchPostcodeFrom("AB10 2ZZ");
    engine.setSearchPostcodeTo("B1 7BJ");
    Walk w = walk(Engine.LOOKUP_SEARCH);
    assumeTrue(w.first != NOT_AVAILABLE, "searches are not available in this engine");
    assertEquals(Engine.SEARCH_UNDER_WAY, w.first);
    assertEquals(keys("B1 7BJ", 1001, 1002, 1003, 1004), w.keys);
    assertEquals(END, w.last);
  }

  @Test
  void aFreeTextSearchReportsAReplacedPostcode() {
    Walk w = lookup("AB10 2ZZ", Engine.LOOKUP_SEARCH);
    assumeTrue(w.first != NOT_AVAILABLE, "searches are not available in this engine");
    assertFalse(w.keys.isEmpty());
    assertEquals("AB10 2DA1001", w.keys.get(0));
    assertEquals("AB10 2ZZ", engine.getPostcodeFrom());
  }

  // ---- Data updates ----

  @Test
  void theUpdateMethodsAreWired() {
    // The sample folder has no release file and no update package.
    assertEquals(1, engine.NeedDataUpdate(5, 0));
    assertEquals(-1, engine.nativeApplyUpdate());
    assertEquals(0, lookup("B1 7XN", Engine.LOOKUP_POSTCODE).first);
  }

  // ---- Long and unusual input ----

  @Test
  void longAndUnusualTextsAreTakenSafely() {
    char[] many = new char[100000];
    Arrays.fill(many, 'A');
    String huge = new String(many);
    assertEquals(-1, lookup(huge, Engine.LOOKUP_POSTCODE).first);
    // The lookup text is cut at 1023 characters: the comma after 100000 is lost.
    assertEquals(-1, lookup(huge + ", AB10 2LN", Engine.LOOKUP_POSTCODE_FILTER).first);
    String part = huge.substring(0, 1000);
    assertEquals(NO_MATCH, lookup(part + ", AB10 2LN", Engine.LOOKUP_POSTCODE_FILTER).first);
    assertEquals(NO_MATCH, lookup("AB10 2LN, " + huge, Engine.LOOKUP_POSTCODE_FILTER).first);
    assertEquals(NO_MATCH, lookup("Café €, AB10 2LN", Engine.LOOKUP_POSTCODE_FILTER).first);
    assertEquals(0, lookup("AB10 2LN\u0000junk", Engine.LOOKUP_POSTCODE).first);
    for (String s : new String[] {huge, "", "\uD83D\uDE00", null}) {
      engine.setSearchOrganisation(s);
      engine.setSearchGridE(s);
      engine.setSearchKm(s);
      engine.setSearchMiles(s);
      engine.setSearchUDPRN(s);
      engine.setSearchLookup(s);
    }
    // A folder path too long for the engine is ignored: the sample stays in use.
    engine.SetDataPath("/" + huge);
    assertEquals(0, lookup("B1 7XN", Engine.LOOKUP_POSTCODE).first);
    assertNotEquals("", engine.getStreet());
  }
}
