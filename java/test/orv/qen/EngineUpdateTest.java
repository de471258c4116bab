package orv.qen;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/**
 * Installing a data update through the Engine class. Runs in a virtual machine of its own: an
 * install leaves the engine on the updated folder. The system property orv.qen.test.data names
 * the sample data folder, orv.qen.test.update.package an update package of release 7 written by
 * the data build from another source, orv.qen.test.update.postcode a postcode only that source
 * has.
 */
class EngineUpdateTest {
  @Test
  void aPackageFromTheDataBuildInstallsAndTheNextLookupUsesIt() throws Exception {
    String data = System.getProperty("orv.qen.test.data");
    String pkg = System.getProperty("orv.qen.test.update.package");
    String postcode = System.getProperty("orv.qen.test.update.postcode");
    assumeTrue(data != null && pkg != null && postcode != null, "no update package was prepared");
    Path folder = Files.createTempDirectory("qen-update");
    try (Stream<Path> files = Files.list(Path.of(data))) {
      for (Path f : (Iterable<Path>) files::iterator) Files.copy(f, folder.resolve(f.getFileName()));
    }
    Files.copy(Path.of(pkg), folder.resolve("update.tmp"));

    Engine engine = new Engine();
    engine.SetDataPath(folder.toString());
    engine.clear();
    engine.setSearchLookup(postcode);
    assertEquals(-2, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));

    assertEquals(1, engine.NeedDataUpdate(7, 0));
    assertTrue(engine.nativeApplyUpdate() >= 0);
    assertFalse(Files.exists(folder.resolve("update.tmp")));
    assertEquals(0, engine.NeedDataUpdate(7, 0));
    assertEquals(1, engine.NeedDataUpdate(8, 0));

    // The next lookup answers from the installed data, without a restart.
    engine.clear();
    engine.setSearchLookup(postcode);
    assertEquals(0, engine.addressGetFirst(Engine.LOOKUP_POSTCODE));
    assertEquals(postcode, engine.getPostcode());
  }
}
