// Field contexts: the per-sector lists of distinct values of a text
// attribute, decoded from the item stream, and returning one value into a
// fixed-width record field.
//
// A context's text is its optional count item followed by one item per value.
// Value 0 is stored as it is; every further item is coded against the
// previous value (similarity coding, see GetSimilar). Street values carry a
// thoroughfare type number (thDesc in decode/context_format.h).
#ifndef QEN_DECODE_CONTEXTS_H_
#define QEN_DECODE_CONTEXTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decode/context_format.h"
#include "decode/item_stream.h"

namespace qen {

inline constexpr uint16_t kNoContextItem = 0xFFFF;

struct PcContext {
  // Where the context's values start (after its count, if it has one), with
  // the cursor's owed empty items there. startBuffPos is null until the
  // context is set for the current sector.
  const char* startBuffPos = nullptr;
  const char* bufferEnd = nullptr;       // end of the text the context was read from
  const char* currentBuffPos = nullptr;  // where the first value starts
  uint16_t items = 0;                    // number of values
  uint16_t startSeps = 0;
  uint16_t seps = 0;  // owed empty items at currentBuffPos
  bool isStreetType = false;
  bool isSameIfNull = true;
  bool hasItemCount = false;
  bool skipLeadingSpace = true;
  bool makeArray = true;         // always: values are decoded into `values`
  int16_t capitaliseOffset = 0;  // first character given display case; -1 never
  uint16_t size = 0;             // field width
  ContextId id = kDepStreetContext;

  // ---- Decoding state -----------------------------------------------------
  // Values are decoded in order. A context set with setPcContext holds all
  // of them; one set with setPcContextLazy decodes them when they are first
  // asked for (ContextValue), so these members change behind a const
  // reference: values 0 .. valueIndex.size() - 1 are decoded, the next
  // value's item is at `next`, and `stored` holds the last value decoded in
  // its stored form.
  //
  // The characters of the values are held one after another in `text`; a
  // run of equal consecutive values is held once: value i is
  // values[valueIndex[i]]. Until `keepAll` is set, values that were only
  // passed on the way to the one asked for are not held (valueIndex
  // kNotHeld): asking for one of them decodes it on the side, from the
  // nearest value before it that is held (each held value records where its
  // item ended and its stored form), without moving where the decoding
  // stands. The storage keeps its capacity from one decoding (and one
  // sector) to the next.
  static constexpr uint16_t kNotHeld = 0xFFFF;
  mutable bool keepAll = false;
  struct ValueSpan {
    uint32_t offset = 0;  // first character in `text`
    uint32_t length = 0;
    uint32_t shownAt = kNotShown;  // its field as returned, in `shown`
    // The value's stored form in `text` (the value itself but for street
    // contexts), the first value number the span was made for and where
    // that value's item ended: a point to decode later values from.
    uint32_t storedOffset = 0;
    uint32_t storedLength = 0;
    uint16_t firstValue = 0;
    uint16_t afterSeps = 0;
    const char* afterPos = nullptr;
  };
  // A value's field (display case and padding as a request returns it by
  // default) is made once and kept in `shown`, `size` characters a value.
  static constexpr uint32_t kNotShown = 0xFFFFFFFF;
  static constexpr uint16_t kMaxShownSize = 128;
  mutable std::string shown;
  // Fields made for earlier values (of this sector or an earlier one),
  // kFinishedSlots of them, chosen by a hash of the value's characters from
  // capitaliseOffset on: slot k holds, at k * 2 * size, those characters
  // and then the field's characters from capitaliseOffset on.
  // finishedLength[k] is the number of those value characters, kNoFinished
  // for an empty slot. Kept when the contexts are reset for another sector.
  static constexpr size_t kFinishedSlots = 32;
  static constexpr uint16_t kNoFinished = 0xFFFF;
  mutable std::string finished;
  mutable std::array<uint16_t, kFinishedSlots> finishedLength = [] {
    std::array<uint16_t, kFinishedSlots> a{};
    a.fill(kNoFinished);
    return a;
  }();
  mutable uint16_t currentItemNo = kNoContextItem;  // the value last decoded
  mutable bool leadingSpace = true;                 // the last value had its escape space removed
  mutable std::string currentItem;                  // work area for one item
  mutable std::string stored;                       // work area: the last value in its stored form
  mutable std::string spare;                        // work area of a decoding on the side
  mutable size_t storedLength = 0;
  mutable ItemCursor next;  // the item of the next value to decode
  mutable std::string text;
  mutable std::vector<ValueSpan> values;
  mutable std::vector<uint16_t> valueIndex;
};

// The 40 contexts of a sector, indexed by ContextId.
using PcContextArray = std::array<PcContext, kContextCount>;

// How a value is returned into a record field (flags of the request).
struct ContextReturn {
  bool noCaseShift = false;   // no display case
  bool noPad = false;         // no space padding
  bool getAddresses = false;  // an address request (with noPad: trailing spaces removed)
};

// Gives every context its fixed settings and clears it (no values, not set).
void initContexts(PcContextArray& contexts);
void initContext(PcContext& c, ContextId id);

// The same, keeping the storage of the values and work areas for the next
// decoding (a sector record used again for another sector).
void resetContexts(PcContextArray& contexts);

// Decodes context `c` from `cur`, which must stand at the context's text.
// `items` is the number of values when the context has no count of its own
// (counts beyond 65535 are cut). The cursor is left after the last value.
// Returns the number of values.
uint16_t setPcContext(PcContext& c, uint16_t items, ItemCursor& cur);

// The same, leaving the values to be decoded when they are first asked for:
// the cursor is moved past the context's items at once. The text the
// context is read from must stay in place, unchanged, until the context is
// set again or reset.
// With `moveCursor` false the cursor is left at the context's first value,
// for a context that nothing is read after.
uint16_t setPcContextLazy(PcContext& c, uint16_t items, ItemCursor& cur, bool moveCursor = true);

// Value i of a decoded context; empty when i is not a value of it.
std::string_view ContextValue(const PcContext& c, size_t i);

// Writes value `itemWanted` of `c` into the record field `d`, which is
// c.size characters wide (only d.size() characters are written when d is
// shorter): the value, zero-filled, then display case from capitaliseOffset
// and space padding as `how` asks. A context that was not set, or a value
// number it does not have, gives an empty field.
void getPcContextItem(std::span<char> d, size_t itemWanted, const PcContext& c, ContextReturn how = {});

// Decodes `c` again from its saved start, with a cursor of its own (the text
// it was set from must still be held). Returns the number of values.
uint16_t rereadPcContextItem(PcContext& c);

// Releases the work area and the values; the settings stay.
void freePcContextMemory(PcContext& c);

// ---- Resuming the decoding of a context ------------------------------------

// Where the decoding of a context stands before one of its values: the
// offset of the value's item from the first value's, the empty items owed
// there, whether the value before had its escape space removed, and the
// value before in its stored form.
struct ContextResumeState {
  uint32_t at = 0;
  uint16_t seps = 0;
  bool leadingSpace = false;
  std::string stored;
};

// Brings the decoding of `c`, set lazily (and not yet holding every value),
// to just before value i (0 < i < items), passing the values on the way
// without holding them, and tells where it stands. False, with nothing
// changed, when the context is not set, has no value i, holds every value
// or stands past value i - 1.
bool captureContextState(const PcContext& c, size_t i, ContextResumeState& out);

// Makes the decoding of `c` stand before value i (0 < i < items) as `st`
// tells, so that the values from i on are decoded from there; the values
// before i (and any held so far) are decoded from the start again if they
// are asked for. Only for a context set lazily, not holding every value,
// whose decoding stands before value i: false, with nothing changed,
// otherwise, or when `st` does not fit the context's text or width.
bool resumeContext(const PcContext& c, size_t i, const ContextResumeState& st);

// ---- Steps, exposed for the data build and the tests -----------------------

// Updates the previous value `last` from the stored item `item`; `size` is the
// field width (results are cut at it). Returns true only when an escape
// space was removed.
bool GetSimilar(std::string& last, std::string_view item, bool sameIfNull, bool readStreet,
                bool skipLeadingSpace, size_t size);

// The street value for the stored form `v`: the name followed by its
// thoroughfare type when `v` starts with a type number and no escape space
// was removed (`leadingSpace` false). Cut at `size` characters.
std::string getThoroughFareType(std::string_view v, bool leadingSpace, size_t size);
// The same, appended to `out` (which keeps its storage for the next use).
void appendThoroughFareType(std::string& out, std::string_view v, bool leadingSpace, size_t size);

// Display case and padding of a field already holding a value (zero-filled
// after it), as getPcContextItem does after the copy.
void processRetval(std::span<char> d, const PcContext& c, ContextReturn how);

}  // namespace qen

#endif  // QEN_DECODE_CONTEXTS_H_
