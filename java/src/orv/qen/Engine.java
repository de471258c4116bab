package orv.qen;

import java.lang.ref.Cleaner;

/**
 * The qen address and postcode lookup engine.
 *
 * <p>Each Engine object has an engine of its own in the native library: its data folder, its
 * search input, its current result and its opened data files. The setters store search input,
 * {@link #addressGetFirst} and {@link #addressGetNext} walk the results, and the getters read
 * fields of the current result. Objects are independent of one another and may be used from
 * different threads at the same time; the data loaded once per data folder is shared between the
 * objects that use the same folder.
 *
 * <p>An object used from several threads at once stays sound: its methods take turns, one whole
 * method at a time. A sequence of setters, a lookup and getters is still one caller's: two threads
 * that interleave their sequences on one object see each other's input and results, so give each
 * thread an object of its own, or hold a lock of your own around each sequence.
 *
 * <p>An object starts on the data folder "/mnt/sdcard/qendata/" until {@link #SetDataPath} names
 * another; the folder is opened at the first lookup, and opened again at the first lookup after
 * the folder was changed.
 *
 * <p>{@link #close} releases the object's native engine at once (use try-with-resources); every
 * method of a closed object but {@link #close} and {@link #errorText} throws {@link
 * IllegalStateException}. An object that is not closed is released after it is garbage collected.
 *
 * <p>The native library "qen" is loaded with {@link System#loadLibrary}, which searches the
 * folders of the system property java.library.path (on Linux, LD_LIBRARY_PATH is part of its
 * default) for libqen.so; when the system property {@value #LIBRARY_PROPERTY} names a file, that
 * file is loaded instead (an absolute path).
 */
public class Engine implements AutoCloseable {
  /** System property naming the native library file to load instead of "qen" on the library path. */
  public static final String LIBRARY_PROPERTY = "orv.qen.library";

  /** {@link #addressGetFirst} flags: a postcode lookup. */
  public static final int LOOKUP_POSTCODE = 1;
  /** {@link #addressGetFirst} flags: a postcode lookup with a filter ("SMITH, AB1 2CD"). */
  public static final int LOOKUP_POSTCODE_FILTER = 2;
  /** {@link #addressGetFirst} flags: a search (free text, UDPRN or fields). */
  public static final int LOOKUP_SEARCH = 0;
  /** Result of the walk while a search is under way without a match yet: call addressGetNext. */
  public static final int SEARCH_UNDER_WAY = 5;

  /** Frees the native state of objects that can no longer be reached. */
  private static final Cleaner CLEANER = Cleaner.create();

  /** The object's native state, read by the native methods; never 0. */
  private final long handle;

  static {
    String library = System.getProperty(LIBRARY_PROPERTY);
    if (library != null && !library.isEmpty()) {
      System.load(library);
    } else {
      System.loadLibrary("qen");
    }
  }

  /**
   * A new engine with a native engine of its own, on the default data folder.
   *
   * @throws OutOfMemoryError when the native state cannot be made
   */
  public Engine() {
    handle = create();
    if (handle == 0) throw new OutOfMemoryError("no memory for the native engine");
    CLEANER.register(this, new Release(handle));
  }

  /**
   * Releases the object's native engine: its data files are closed and its state freed. Further
   * calls of close do nothing.
   */
  @Override
  public void close() {
    release();
  }

  /** The cleaning action of an object: frees its native state. Holds no reference to the object. */
  private static final class Release implements Runnable {
    private final long handle;

    Release(long handle) {
      this.handle = handle;
    }

    @Override
    public void run() {
      destroy(handle);
    }
  }

  private static native long create();
  private static native void destroy(long handle);
  private native void release();

  /** The number of objects whose native engine is neither closed nor freed (for tests). */
  static native int liveSessions();

  // ---- Data folder ----

  /**
   * Chooses the data folder of this object (a "/" is added when missing); an empty path or one
   * too long is ignored. The next lookup opens it.
   */
  public native void SetDataPath(String path);

  // ---- Search input ----

  public native void setSearchLookup(String text);
  public native void setSearchUDPRN(String text);
  public native void setSearchPostcodeFrom(String text);
  public native void setSearchPostcodeTo(String text);
  public native void setSearchSTDCode(String text);
  public native void setSearchOrganisation(String text);
  public native void setSearchProperty(String text);
  public native void setSearchStreet(String text);
  public native void setSearchLocality(String text);
  public native void setSearchTown(String text);
  public native void setSearchCounty(String text);
  public native void setSearchJustBuilt(String text);
  public native void setSearchGridE(String text);
  public native void setSearchGridN(String text);
  public native void setSearchMiles(String text);
  public native void setSearchKm(String text);

  // ---- The current result ----

  public native String getPostcode();
  public native String getPostcodeFrom();
  public native String getOrganisation();
  public native String getProperty();
  public native String getStreet();
  public native String getLocality();
  public native String getPAFDepStreet();
  public native String getPAFStreet();
  public native String getPAFDblDepLoc();
  public native String getPAFDepLoc();
  public native String getTown();
  public native String getCountyPostal();
  public native String getCountyOptional();
  public native String getCountyAbbreviatedPostal();
  public native String getCountyAbbreviatedOptional();
  public native String getMailsortCode();
  public native String getSTDCode();
  public native String getGridE();
  public native String getGridN();
  public native String getWardCode();
  public native String getWardName();
  public native String getSHACode();
  public native String getSHAName();
  public native String getNHSRegionCode();
  public native String getNHSRegionName();
  public native String getPostcodeType();
  public native String getConstituencyCode();
  public native String getConstituencyName();
  public native String getDevolvedConstituencyCode();
  public native String getDevolvedConstituencyName();
  public native String getTvRegion();
  public native String getAuthorityCode();
  public native String getAuthorityName();
  public native String getCountyTraditional();
  public native String getCountyAdministrative();
  public native String getVexalineCode();
  public native String getVexalineLabel();
  public native String getAffluence();
  public native String getLifestage();
  public native String getAdditionalCensusInfo();
  public native String getOccupancy();
  public native String getAddressType();
  public native String getCCGCode();
  public native String getCCGName();
  public native String getEERCode();
  public native String getEERName();
  public native String getUrbanRuralCode();
  public native String getUrbanRuralName();
  public native String getLEACode();
  public native String getLEAName();
  public native String getLatitude();
  public native String getLongitude();
  public native String getSOALower();
  public native String getSOAMiddle();
  public native String getSubCountryName();
  public native String getPAFPOBox();
  public native String getPAFOrganisation();
  public native String getPAFDepartment();
  public native String getPAFNumber();
  public native String getPAFSubBuilding();
  public native String getPAFBuilding();
  public native String getDPS();
  public native String getHouseholds();
  public native String getUDPRN();
  public native String getJustBuilt();


  // ---- Other methods ----

  /** Starts a new input: clears the search input, the current result and the walk. */
  public native void clear();

  /** The message for a code of addressGetFirst, addressGetNext or jumpToRecord. */
  public native String errorText(int errorCode);

  // ---- Lookup and iteration ----

  /**
   * Looks up the input and makes the first result current.
   *
   * @param flags {@link #LOOKUP_POSTCODE}, {@link #LOOKUP_POSTCODE_FILTER}, or any other value for a search
   * @return 0 a result is current; {@link #SEARCH_UNDER_WAY}; or a negative error code
   */
  public native int addressGetFirst(int flags);

  /** @return 0 the next result is current; {@link #SEARCH_UNDER_WAY}; -6 no more; another negative code */
  public native int addressGetNext();

  /** The key of the current result, for {@link #jumpToRecord}. */
  public native String getRecordKey();

  /** @return 0 the keyed result is current; -3 the key is malformed or names no record; another negative code */
  public native int jumpToRecord(String key);

  /** The current result as one line of a pick list. */
  public native String getAddressList();

  // ---- Data updates ----

  /**
   * Whether to fetch a release for this object's data folder.
   *
   * @return 1 when the package of release newVersion should be installed, else 0
   */
  public native int NeedDataUpdate(int newVersion, int rollBack);

  /**
   * Installs "update.tmp" of this object's data folder: 1 installed, -1 no package. This object
   * answers from the installed files at once; other objects on the folder go on answering from
   * the files they opened until they open the folder again (a new object does).
   */
  public native int nativeApplyUpdate();
}
