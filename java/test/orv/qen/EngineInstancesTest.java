package orv.qen;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.Callable;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Engine objects side by side: each object with an engine of its own, used from parallel threads;
 * one object shared by two threads; closing and releasing objects. Runs in a virtual machine of
 * its own (the counts of live objects are the process's). The system properties are those of
 * EngineTest and EngineUpdateTest, and orv.qen.test.postcodes names the postcode file of the
 * sample source (its first column lists every postcode of the sample data).
 */
class EngineInstancesTest {
  private static final int THREADS = 8;
  private static final String[] FINDS = {
    "AB10 2ZZ", "9 South Crescent Birmingham", "Alpha Garage", "B1 7XN 13", "10000332", "Westfield"
  };

  /** Postcodes that the changes files replace. */
  private static final String[] TERMINATED = {"AB10 2ZZ", "B1 7ZY", "CF10 7ZZ"};

  private static String data;
  private static String other;
  private static List<String> postcodes;
  private static Map<String, String> sampleAnswers;
  private static Map<String, String> otherAnswers;
  private static ExecutorService pool;

  @BeforeAll
  static void referenceRuns() throws IOException {
    data = System.getProperty("orv.qen.test.data");
    other = System.getProperty("orv.qen.test.otherChanges");
    String postcodeFile = System.getProperty("orv.qen.test.postcodes");
    assertNotNull(data, "orv.qen.test.data names the sample data folder");
    assertNotNull(other, "orv.qen.test.otherChanges names the folder with other changes");
    assertNotNull(postcodeFile, "orv.qen.test.postcodes names the sample's postcode file");
    try (Stream<String> lines = Files.lines(Path.of(postcodeFile))) {
      postcodes = lines.skip(1).map(l -> l.split(",", 2)[0]).filter(p -> !p.isEmpty()).toList();
    }
    assertTrue(postcodes.size() > 100, "the sample lists its postcodes");
    try (Engine engine = new Engine()) {
      engine.SetDataPath(data);
      sampleAnswers = answers(engine, 0);
    }
    try (Engine engine = new Engine()) {
      engine.SetDataPath(other);
      otherAnswers = answers(engine, 0);
    }
    pool = Executors.newFixedThreadPool(THREADS);
  }

  @AfterAll
  static void stopPool() {
    pool.shutdownNow();
  }

  // ---- A run of questions and its answers ----

  /** addressGetFirst(flags), then addressGetNext to the end: every result and the last code. */
  private static String walk(Engine e, int flags) {
    StringBuilder out = new StringBuilder();
    int rc = e.addressGetFirst(flags);
    out.append(rc);
    for (int guard = 0; guard < 100000 && (rc == 0 || rc == Engine.SEARCH_UNDER_WAY); guard++) {
      if (rc == 0) {
        out.append('\n').append(e.getRecordKey()).append('|').append(e.getAddressList());
        out.append('|').append(e.getUDPRN()).append('|').append(e.getGridE()).append(',');
        out.append(e.getGridN()).append('|').append(e.getPostcodeFrom()).append('|');
        out.append(e.getWardName()).append('|').append(e.getCountyPostal());
      } else {
        out.append("\nunder way");
      }
      rc = e.addressGetNext();
    }
    return out.append("\nend ").append(rc).toString();
  }

  private static void startOver(Engine e) {
    e.clear();
    e.setSearchUDPRN("");
  }

  /**
   * Every postcode looked up (starting at the one numbered `rotate`), every UDPRN seen looked up,
   * free-text finds, filters and field searches: the answer to each question by its name.
   */
  private static Map<String, String> answers(Engine e, int rotate) {
    Map<String, String> out = new LinkedHashMap<>();
    Set<String> udprns = new LinkedHashSet<>();
    int n = postcodes.size();
    for (int i = 0; i < n; i++) {
      String postcode = postcodes.get((i + rotate) % n);
      startOver(e);
      e.setSearchLookup(postcode);
      String answer = walk(e, Engine.LOOKUP_POSTCODE);
      out.put("postcode " + postcode, answer);
      for (String line : answer.split("\n")) {
        String[] fields = line.split("\\|", -1);
        if (fields.length > 2 && !fields[2].isEmpty()) udprns.add(fields[2]);
      }
    }
    for (String postcode : TERMINATED) {
      startOver(e);
      e.setSearchLookup(postcode);
      out.put("postcode " + postcode, walk(e, Engine.LOOKUP_POSTCODE));
    }
    for (String udprn : udprns) {
      startOver(e);
      e.setSearchUDPRN(udprn);
      out.put("udprn " + udprn, walk(e, Engine.LOOKUP_SEARCH));
    }
    for (String text : FINDS) {
      startOver(e);
      e.setSearchLookup(text);
      out.put("find " + text, walk(e, Engine.LOOKUP_SEARCH));
      startOver(e);
      e.setSearchLookup(text + ", " + postcodes.get(n / 2));
      out.put("filter " + text, walk(e, Engine.LOOKUP_POSTCODE_FILTER));
    }
    startOver(e);
    e.setSearchPostcodeFrom("AB10 2ZZ");
    e.setSearchPostcodeTo("B1 7ZZ");
    out.put("range", walk(e, Engine.LOOKUP_SEARCH));
    startOver(e);
    e.setSearchPostcodeFrom("B1");
    e.setSearchPostcodeTo("B1");
    e.setSearchGridE("408795");
    e.setSearchGridN("288370");
    e.setSearchKm("0.2");
    out.put("radius", walk(e, Engine.LOOKUP_SEARCH));
    return out;
  }

  private static void assertSameAnswers(Map<String, String> expected, Map<String, String> actual,
      String who) {
    for (Map.Entry<String, String> q : expected.entrySet()) {
      assertEquals(q.getValue(), actual.get(q.getKey()), who + ": " + q.getKey());
    }
    for (String q : actual.keySet()) {
      assertTrue(expected.containsKey(q), who + ": an unexpected question " + q);
    }
  }

  // ---- Objects in parallel threads ----

  @Test
  void theReferenceRunsFindWhatTheDataHold() {
    assertTrue(sampleAnswers.get("postcode B1 7XN").startsWith("0\nB1 7XN1001|"));
    assertTrue(sampleAnswers.get("udprn 10000332").contains("B1 7XN2001|"));
    assertTrue(sampleAnswers.get("find AB10 2ZZ").contains("AB10 2DA1001|"));
    assertTrue(otherAnswers.get("postcode AB10 2ZZ").startsWith("0\nB1 7XN1001|"));
    assertTrue(sampleAnswers.get("postcode AB10 2ZZ").startsWith("0\nAB10 2DA1001|"));
  }

  @Test
  void objectsInParallelThreadsGiveTheAnswersOfASingleThread() throws Exception {
    CyclicBarrier start = new CyclicBarrier(THREADS);
    List<Future<Map<String, String>>> runs = new ArrayList<>();
    for (int t = 0; t < THREADS; t++) {
      final int thread = t;
      // Every fourth object works on the folder whose changes file differs.
      final String folder = thread % 4 == 3 ? other : data;
      Callable<Map<String, String>> run = () -> {
        try (Engine engine = new Engine()) {
          engine.SetDataPath(folder);
          start.await();
          Map<String, String> first = answers(engine, thread * 37);
          assertSameAnswers(first, answers(engine, thread * 53), "thread " + thread + " again");
          return first;
        }
      };
      runs.add(pool.submit(run));
    }
    for (int t = 0; t < THREADS; t++) {
      Map<String, String> got = runs.get(t).get(10, TimeUnit.MINUTES);
      assertSameAnswers(t % 4 == 3 ? otherAnswers : sampleAnswers, got, "thread " + t);
    }
  }

  @Test
  void eachObjectHasItsOwnFolderAndChangesFile() throws Exception {
    assumeFalse(Files.exists(Path.of("/mnt/sdcard/qendata")), "the default folder exists here");
    try (Engine a = new Engine(); Engine b = new Engine(); Engine fresh = new Engine()) {
      a.SetDataPath(data);
      b.SetDataPath(other);
      for (int round = 0; round < 3; round++) {
        startOver(a);
        a.setSearchLookup("AB10 2ZZ");
        startOver(b);
        b.setSearchLookup("AB10 2ZZ");
        assertEquals(0, a.addressGetFirst(Engine.LOOKUP_POSTCODE));
        assertEquals(0, b.addressGetFirst(Engine.LOOKUP_POSTCODE));
        assertEquals("AB10 2DA", a.getPostcode());
        assertEquals("B1 7XN", b.getPostcode());
        assertEquals("AB10 2ZZ", a.getPostcodeFrom());
      }
      // An object on the default folder, which does not exist here, whatever the others chose.
      fresh.setSearchLookup("B1 7XN");
      assertEquals(-4, fresh.addressGetFirst(Engine.LOOKUP_POSTCODE));
      assertEquals(1, fresh.NeedDataUpdate(5, 0));
      assertEquals(-1, fresh.nativeApplyUpdate());
      // A folder that could not be opened is tried again at the next lookup.
      Path later = Files.createTempDirectory("qen-later");
      fresh.SetDataPath(later.toString());
      assertEquals(-4, fresh.addressGetFirst(Engine.LOOKUP_POSTCODE));
      copyFolder(Path.of(data), later);
      assertEquals(0, fresh.addressGetFirst(Engine.LOOKUP_POSTCODE));
      assertEquals("B1 7XN", fresh.getPostcode());
      // A new folder is opened at the next lookup; the state stays.
      fresh.SetDataPath(other);
      fresh.setSearchLookup("AB10 2ZZ");
      assertEquals(0, fresh.addressGetFirst(Engine.LOOKUP_POSTCODE));
      assertEquals("B1 7XN", fresh.getPostcode());
    }
  }

  // ---- One object shared by two threads ----

  @Test
  void oneObjectSharedByTwoThreadsStaysSound() throws Exception {
    // Every record of the sample by its key, and its pick-list line.
    Map<String, String> lineOfKey = new LinkedHashMap<>();
    List<String> found = new ArrayList<>();
    for (String postcode : postcodes) {
      String answer = sampleAnswers.get("postcode " + postcode);
      if (!answer.startsWith("0\n")) continue;
      found.add(postcode);
      for (String line : answer.split("\n")) {
        String[] fields = line.split("\\|", -1);
        if (fields.length > 1) lineOfKey.put(fields[0], fields[1]);
      }
    }
    // The finds whose first step finds an address.
    List<String> finds = new ArrayList<>();
    for (String text : FINDS) {
      if (sampleAnswers.get("find " + text).startsWith("0\n")) finds.add(text);
    }
    assertFalse(finds.isEmpty());
    List<String> keys = new ArrayList<>(lineOfKey.keySet());
    Set<String> lines = new LinkedHashSet<>(lineOfKey.values());
    Set<String> postcodeSet = new LinkedHashSet<>(found);
    assertTrue(keys.size() > 100);

    try (Engine shared = new Engine()) {
      shared.SetDataPath(data);
      assertEquals(0, shared.jumpToRecord(keys.get(0)));
      CyclicBarrier start = new CyclicBarrier(2);
      List<Future<Integer>> runs = new ArrayList<>();
      for (int t = 0; t < 2; t++) {
        final int thread = t;
        Callable<Integer> run = () -> {
          start.await();
          int steps = 0;
          for (int i = 0; i < 40000; i++, steps++) {
            // Whatever the other thread did in between, every call leaves one whole record
            // current (a find or a jump that succeeds), and the getters read it whole.
            int k = (i * 7919 + thread * 104729) % keys.size();
            switch (i % 4) {
              case 0 -> assertEquals(0, shared.jumpToRecord(keys.get(k)), keys.get(k));
              case 1 -> {
                String text = finds.get(k % finds.size());
                shared.setSearchLookup(text);
                assertEquals(0, shared.addressGetFirst(Engine.LOOKUP_SEARCH), text);
              }
              case 2 -> {
                // A jump keeps the walk's counters: the key names the current postcode.
                String key = shared.getRecordKey();
                assertTrue(postcodeSet.contains(key.replaceAll("[0-9]{4,}$", "")), key);
              }
              default -> {
                String line = shared.getAddressList();
                assertTrue(lines.contains(line), line);
              }
            }
          }
          return steps;
        };
        runs.add(pool.submit(run));
      }
      for (Future<Integer> run : runs) assertEquals(40000, run.get(10, TimeUnit.MINUTES));

      // Afterwards the object answers as a fresh one does.
      assertSameAnswers(sampleAnswers, answers(shared, 0), "the shared object");
    }
  }

  @Test
  void closingAnObjectWhileAnotherThreadUsesItStopsThatThreadCleanly() throws Exception {
    Engine shared = new Engine();
    shared.SetDataPath(data);
    CountDownLatch running = new CountDownLatch(100);
    AtomicReference<Throwable> ended = new AtomicReference<>();
    Future<?> user = pool.submit(() -> {
      try {
        for (;;) {
          shared.setSearchLookup("B1 7XN");
          assertEquals(0, shared.addressGetFirst(Engine.LOOKUP_POSTCODE));
          assertEquals("B1 7XN", shared.getPostcode());
          running.countDown();
        }
      } catch (Throwable t) {
        ended.set(t);
      }
    });
    assertTrue(running.await(5, TimeUnit.MINUTES));
    shared.close();
    user.get(5, TimeUnit.MINUTES);
    assertTrue(ended.get() instanceof IllegalStateException, String.valueOf(ended.get()));
  }

  // ---- Closing and releasing ----

  @Test
  void closeReleasesTheObjectAndAClosedObjectRefusesWork() {
    int before = Engine.liveSessions();
    Engine kept;
    try (Engine engine = new Engine()) {
      kept = engine;
      assertEquals(before + 1, Engine.liveSessions());
      engine.SetDataPath(data);
      engine.setSearchLookup("B1 7XN");
      assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));
      assertEquals("B1 7XN", engine.getPostcode());
    }
    assertEquals(before, Engine.liveSessions());
    assertThrows(IllegalStateException.class, () -> kept.addressGetFirst(Engine.LOOKUP_POSTCODE));
    assertThrows(IllegalStateException.class, kept::addressGetNext);
    assertThrows(IllegalStateException.class, kept::getPostcode);
    assertThrows(IllegalStateException.class, () -> kept.setSearchLookup("B1 7XN"));
    assertThrows(IllegalStateException.class, () -> kept.SetDataPath(data));
    assertThrows(IllegalStateException.class, kept::clear);
    assertThrows(IllegalStateException.class, () -> kept.jumpToRecord("B1 7XN1001"));
    assertThrows(IllegalStateException.class, () -> kept.NeedDataUpdate(5, 0));
    assertThrows(IllegalStateException.class, kept::nativeApplyUpdate);
    assertEquals("No Matching Records Found", kept.errorText(-2));
    kept.close(); // again: nothing happens
    assertEquals(before, Engine.liveSessions());
  }

  /** An object that nothing refers to any more once this returns. */
  private static WeakReference<Engine> forgottenObject() {
    Engine engine = new Engine();
    engine.SetDataPath(data);
    engine.setSearchLookup("B1 7XN");
    assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));
    return new WeakReference<>(engine);
  }

  @Test
  void forgottenObjectsAreReleasedAfterTheyAreCollected() throws Exception {
    int before = Engine.liveSessions();
    List<WeakReference<Engine>> forgotten = new ArrayList<>();
    for (int i = 0; i < 20; i++) forgotten.add(forgottenObject());
    assertEquals(before + 20, Engine.liveSessions());
    // Collection and the cleaning thread take their own time: wait for both, up to a deadline.
    long deadline = System.nanoTime() + TimeUnit.MINUTES.toNanos(2);
    while ((forgotten.stream().anyMatch(r -> r.get() != null) || Engine.liveSessions() != before)
        && System.nanoTime() < deadline) {
      System.gc();
      Thread.sleep(10);
    }
    for (WeakReference<Engine> r : forgotten) assertNull(r.get(), "an object was not collected");
    assertEquals(before, Engine.liveSessions());
  }

  // ---- Updates with several objects ----

  private static void copyFolder(Path from, Path to) throws IOException {
    try (Stream<Path> files = Files.list(from)) {
      for (Path f : (Iterable<Path>) files::iterator) Files.copy(f, to.resolve(f.getFileName()));
    }
  }

  private static int lookup(Engine e, String postcode) {
    startOver(e);
    e.setSearchLookup(postcode);
    return e.addressGetFirst(Engine.LOOKUP_POSTCODE);
  }

  @Test
  void anUpdateInstalledByOneObjectLeavesTheOthersOnTheirFiles() throws Exception {
    String pkg = System.getProperty("orv.qen.test.update.package");
    String postcode = System.getProperty("orv.qen.test.update.postcode");
    assumeTrue(pkg != null && postcode != null, "no update package was prepared");
    Path folder = Files.createTempDirectory("qen-update-shared");
    copyFolder(Path.of(data), folder);
    Files.copy(Path.of(pkg), folder.resolve("update.tmp"));
    try (Engine installer = new Engine(); Engine reader = new Engine()) {
      installer.SetDataPath(folder.toString());
      reader.SetDataPath(folder.toString());
      assertEquals(-2, lookup(installer, postcode));
      assertEquals(0, lookup(reader, "B1 7XN"));
      String before = walk(reader, Engine.LOOKUP_POSTCODE);

      assertEquals(1, installer.nativeApplyUpdate());
      assertFalse(Files.exists(folder.resolve("update.tmp")));
      // The installing object answers from the installed data at once.
      assertEquals(0, lookup(installer, postcode));
      assertEquals(postcode, installer.getPostcode());
      assertEquals(0, installer.NeedDataUpdate(7, 0));

      // The other object goes on answering from the set of files it opened.
      startOver(reader);
      reader.setSearchLookup("B1 7XN");
      assertEquals(before, walk(reader, Engine.LOOKUP_POSTCODE));
      assertEquals(-2, lookup(reader, postcode));
    }
    // A new object opens the installed set.
    try (Engine later = new Engine()) {
      later.SetDataPath(folder.toString());
      assertEquals(0, lookup(later, postcode));
    }
  }

  @Test
  void anObjectInstallsIntoAFolderWithoutDataAndThenUsesIt() throws Exception {
    String pkg = System.getProperty("orv.qen.test.update.package");
    String postcode = System.getProperty("orv.qen.test.update.postcode");
    assumeTrue(pkg != null && postcode != null, "no update package was prepared");
    Path folder = Files.createTempDirectory("qen-first-install");
    Files.copy(Path.of(pkg), folder.resolve("update.tmp"));
    try (Engine engine = new Engine()) {
      engine.SetDataPath(folder.toString());
      assertEquals(-4, lookup(engine, postcode));
      assertEquals(1, engine.NeedDataUpdate(7, 0));
      assertEquals(1, engine.nativeApplyUpdate());
      assertEquals(0, engine.NeedDataUpdate(7, 0));
      assertEquals(0, lookup(engine, postcode));
      assertEquals(postcode, engine.getPostcode());
    }
  }
}
