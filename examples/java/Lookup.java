// Looks a postcode (or "9, B1 7GD", or an address) up through the Java
// binding orv.qen.Engine and prints its addresses, one a line.
//
//   javac -cp build/java/qen.jar -d /tmp examples/java/Lookup.java
//   java -cp build/java/qen.jar:/tmp -Djava.library.path=build Lookup build/sample-data "B1 7GD"
//
// The binding loads libqen.so with System.loadLibrary("qen"), which searches
// java.library.path; -Dorv.qen.library=/path/to/libqen.so loads that file
// instead.
import orv.qen.Engine;

public class Lookup {
  public static void main(String[] args) {
    if (args.length != 2) {
      System.err.println("usage: java Lookup DATA_DIR TEXT");
      System.exit(2);
    }
    int status = 0;
    // Each Engine object is an engine instance of its own; close() releases it.
    try (Engine engine = new Engine()) {
      engine.SetDataPath(args[0]);
      engine.setSearchLookup(args[1]);
      int flags = args[1].contains(",") ? Engine.LOOKUP_POSTCODE_FILTER : Engine.LOOKUP_POSTCODE;
      int rc = engine.addressGetFirst(flags);
      if (rc < 0) {
        System.err.println(args[1] + ": " + engine.errorText(rc));
        status = 1;
      } else {
        int count = 0;
        String grid = engine.getGridE() + " " + engine.getGridN();  // metres
        while (rc == 0) {
          StringBuilder line = new StringBuilder();
          for (String part : new String[] {engine.getOrganisation(), engine.getProperty(), engine.getStreet(),
                                           engine.getLocality()}) {
            if (!part.isEmpty()) line.append(part).append(", ");
          }
          line.append(engine.getTown()).append(' ').append(engine.getPostcode());
          System.out.println(line);
          ++count;
          rc = engine.addressGetNext();
        }
        System.out.println(count + " addresses, grid " + grid);
      }
    }
    System.exit(status);
  }
}
