/*
 * Turns a signed 32-bit status code into a string, trying the most specific form first. The code
 * is searched for in a constant table sorted by status, whose order is checked at compile time
 * because the search halves the range and relies on it. A code without an entry is split into its
 * four bytes and shown as characters if they are all printable ASCII, and otherwise as a decimal
 * number. The table is read-only and no other state is kept between calls, while each result is a
 * separate allocation.
 */
#include "type/PimOsStatus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "type/PimText.h"

namespace {

// One row of the table. The text is a string literal that lives as long as the program, so it must
// never be handed out for freeing; lookups return a copy of it instead.
struct Entry {
  int32_t status;
  const char *text;
};

// By status, so that a lookup can search it.
constexpr Entry entries[] = {
    {-67072, "unimplemented code signing feature"},
    {-67071, "invalid API object reference"},
    {-67070, "invalid or inappropriate API flag(s) specified"},
    {-67069, "a required pointer argument was NULL"},
    {-67068, "cannot find code object on disk"},
    {-67067, "cannot locate guests using this attribute set"},
    {-67066, "given attribute values are invalid"},
    {-67065, "host has no guest with the requested attributes"},
    {-67064, "ambiguous guest specification (host has multiple guests with these attribute values)"},
    {-67063, "code identity has been invalidated"},
    {-67062, "code object is not signed at all"},
    {-67061, "invalid signature (code or signature have been modified)"},
    {-67060, "the code cannot be read by the verifier (file system permissions etc.)"},
    {-67059, "unsupported type or version of signature"},
    {-67058, "a required plist file or resource is malformed"},
    {-67057, "resources are present but not sealed by signature"},
    {-67056, "code has no resources but signature indicates they must be present"},
    {-67055, "the sealed resource directory is invalid"},
    {-67054, "a sealed resource is missing or invalid"},
    {-67053, "invalid resource specification rule(s)"},
    {-67052, "invalid or corrupted code requirement(s)"},
    {-67051, "unsupported type or version of code requirement(s)"},
    {-67050, "code failed to satisfy specified code requirement(s)"},
    {-67049, "object file format unrecognized, invalid, or unsuitable"},
    {-67048, "internal error in Code Signing subsystem"},
    {-67047, "code rejected its host"},
    {-67046, "attempt to specify guest of code that is not a host"},
    {-67045, "invalid or unsupported format for signature"},
    {-67044, "host protocol violation - absolute guest path required"},
    {-67043, "host protocol violation - contradictory hosting modes"},
    {-67042, "host protocol violation - operation not allowed with/for a dedicated guest"},
    {-67041, "host protocol violation - proxy hosting not engaged"},
    {-67040, "host protocol violation - invalid guest state change request"},
    {-67039, "host protocol violation - the given guest is not a guest of the given host"},
    {-67037, "operation inapplicable or not supported for this type of code"},
    {-67036, "signature too large to embed (size limitation of on-disk representation)"},
    {-67035, "host protocol violation - invalid guest hash"},
    {-67034, "the code on disk does not match what is running"},
    {-67033, "permission to use a database denied"},
    {-67032, "cannot access a database"},
    {-67031, "host returned invalid or inconsistent guest attributes"},
    {-67030, "invalid Info.plist (plist or signature have been modified)"},
    {-67029, "the code has no main executable file"},
    {-67028, "bundle format unrecognized, invalid, or unsuitable"},
    {-67027, "no matches for search or update operation"},
    {-67026, "File created by an AppSandbox, exec/open not allowed"},
    {-67025, "presented data is out of date"},
    {-67024, "a system database or file is corrupt"},
    {-67023, "invalid resource directory (directory or signature have been modified)"},
    {-67022, "nested code is unsigned"},
    {-67021, "nested code is modified or invalid"},
    {-67020, "monitor callback returned invalid value"},
    {-67019, "the codesign_allocate helper tool cannot be found or used"},
    {-67018, "vetoed"},
    {-67017, "library validation flag cannot be used with an i386 binary"},
    {-67016, "unsupported resource found (something not a directory, file or symlink)"},
    {-67015, "the main executable or Info.plist must be a regular file (no symlinks, etc.)"},
    {-67014, "unsealed contents present in the bundle root"},
    {-67013, "resource envelope is obsolete (custom omit rules)"},
    {-67012, ".DS_Store files cannot be a symlink "},
    {-67011, "bundle format is ambiguous (could be app or framework)"},
    {-67010, "main executable failed strict validation"},
    {-67009, "embedded framework contains modified or invalid version"},
    {-67008, "unsealed contents present in the root directory of an embedded framework"},
    {-67007, "resource envelope is obsolete (version 1 signature)"},
    {-67006, "operation was terminated by explicit cancellation"},
    {-10829, "The app cannot run simultaneously in two different sessions"},
    {-10828, "The Classic environment was required but is not available"},
    {-10827, "The executable is missing"},
    {-10826, "User doesn't have permission to launch the app (managed networks)"},
    {-10825, "The app cannot run on the current OS version"},
    {-10824, "The item contains no registration info"},
    {-10823, "The extension visibility on this item cannot be changed"},
    {-10822, "The server process (registration and recent items) is not available"},
    {-10821, "The app does not support this scheme"},
    {-10820,
     "One or more documents are of types (and/or one or more URLs are of schemes) not supported by the target "
     "application"},
    {-10819, "Not registered"},
    {-10818, "Attempted to launch an already launching application"},
    {-10817, "Data error"},
    {-10816, "Data too old"},
    {-10815, "Don't know anything about the type of the item"},
    {-10814, "Application not found (e.g., no application claims the file)"},
    {-10813, "Data unavailable (e.g., no kind string)"},
    {-10812, "Not initialized"},
    {-10811, "Item needs to be an application, but is not"},
    {-10810, "Unexpected internal error"},
    {-10666, "Objective-C garbage collection is no longer supported"},
    {-10665, "The Rosetta environment was required not available"},
    {-10664, "The app is incompatible with the current OS"},
    {-10663, "The attribute is not settable"},
    {-10662, "An item attribute value could not be found with the specified name"},
    {-10661, "No compatible executable was found"},
    {-10660, "The app cannot be run when inside a Trash folder"},
    {-6692,
     "A scan hasn't completely traversed the CVBufferPool due to a concurrent operation. The client can retry the "
     "scan."},
    {-6691, "A CVBufferPool cannot be created with the given attributes."},
    {-6690,
     "The allocation for the buffer pool failed. Most likely because of lack of resources. Check if your parameters "
     "are in range."},
    {-6689,
     "The allocation request failed because it would have exceeded a specified allocation threshold (see "
     "kCVPixelBufferPoolAllocationThresholdKey)."},
    {-6684,
     "The Buffer cannot be used with Metal as either its size, pixelformat or attributes are not supported by Metal."},
    {-6683,
     "The Buffer cannot be used with OpenGL as either its size, pixelformat or attributes are not supported by "
     "OpenGL."},
    {-6682, "A CVBuffer cannot be created with the given attributes."},
    {-6681, "The requested size (most likely too big) is not supported for the CVBuffer type."},
    {-6680, "The requested pixelformat is not supported for the CVBuffer type."},
    {-6673, "The output callback is not set."},
    {-6672, "The CVDisplayLink has not been started."},
    {-6671, "The CVDisplayLink is already started and running."},
    {-6670, "A CVDisplayLink cannot be created for the given DisplayRef."},
    {-6663, "Unsupported."},
    {-6662, "The allocation for a buffer or buffer pool failed. Most likely because of lack of resources."},
    {-6661, "At least one of the arguments passed in is not valid. Either out of range or the wrong type."},
    {-43, "File not found"},
    {-37, "Bad file name"},
    {0, "(no error)"},
    {1000, "Failure."},
    {1001, "Illegal argument."},
    {1002, "Invalid connection."},
    {1003, "Invalid context."},
    {1004, "Cannot complete."},
    {1006, "Not implemented."},
    {1007, "Range check."},
    {1008, "Type check."},
    {1010, "Invalid operation."},
    {1011, "None available."},
    {560100710, "Not enough buffer space."},                                                                  // '!buf'
    {560226676, "The CMIOStream doesn't support the requested format."},                                      // '!dat'
    {560227702, "The CMIODeviceID passed to the function doesn't map to a valid CMIODevice."},                // '!dev'
    {560492391, "The requested operation can't be completed because the process doesn't have permission."},   // '!hog'
    {560947818, "The CMIOObjectID passed to the function doesn't map to a valid CMIOObject."},                // '!obj'
    {561211770, "An improperly sized buffer was provided when accessing the data of a property."},            // '!siz'
    {561214578, "The CMIODeviceID passed to the function doesn't map to a valid CMIOStream."},                // '!str'
    {561214580, "Codec state error."},                                                                        // '!stt'
    {1684369017, "The function call failed because because access been suspended by the system."},            // 'deny'
    {1852797029, "The requested operation couldn't be completed."},                                           // 'nope'
    {1920298528, "The function call requires that the hardware be stopped but it isn't."},                    // 'run '
    {1937010544, "The function call requires that the hardware be running but it isn't."},                    // 'stop'
    {1970171760, "The device doesn't support the requested operation."},                                      // 'unop'
    {2003329396, "The function call failed while doing something that doesn't provide any error messages."},  // 'what'
    {2003332927, "The object doesn't know about the property at the given address."},                         // 'who?'
};

// An entry put in the wrong place stops the build here instead of making the binary search miss
// codes at run time. The order is signed, so -67072 comes first and the large four-character codes
// come last. Two neighbours with the same status would still pass, since neither is less than the
// other, and the search would then find the first of them.
static_assert(std::is_sorted(std::begin(entries), std::end(entries),
                             [](const Entry &a, const Entry &b) { return a.status < b.status; }));

}  // namespace

const char *PimOsStatus__moduleDetails =
    "{ \"title\" : \"PimOsStatus\", \"dependencies\" : [ \"CoreFoundation.framework\" ] }";

// The table goes first because many of its codes are also four printable characters: 560100710 is
// '!buf', yet it gives "Not enough buffer space." and not the quoted characters. Zero has an entry
// too, so success gives "(no error)". The three ways out all return allocated memory, which lets
// the caller free the result without knowing which one was taken.
char *PimOsStatus_getText(int32_t status) {
  // Finds the first entry whose status is not less than the wanted one, which need not be a match.
  // For -67038, which has no entry, it stops at -67037; for a code above the last entry it gives
  // the end of the table.
  const Entry *found = std::lower_bound(std::begin(entries), std::end(entries), status,
                                        [](const Entry &e, int32_t s) { return e.status < s; });
  // The end must be ruled out before the entry is read, since there is nothing behind that
  // pointer. The comparison then rejects a mere neighbour, such as -67037 when -67038 was asked
  // for. As strdup returns null when memory runs out, so can this function.
  if (found != std::end(entries) && found->status == status) return strdup(found->text);

  // As an unsigned number the code keeps its bit pattern, and the shifts below fill with zeros
  // from the left instead of copies of the sign bit.
  auto code = static_cast<uint32_t>(status);
  // Exactly four bytes with no terminating zero, so this array must not be passed anywhere that
  // expects an ordinary C string.
  char characters[4];
  bool printable = true;
  for (int i = 0; i < 4; ++i) {
    // Takes the highest byte first, with shifts of 24, 16, 8 and 0, so the characters come out in
    // reading order whatever the machine's byte order. For 1718449215, which is 0x666D743F, they
    // are 'f', 'm', 't' and '?'.
    characters[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
    // The limits are those of printable ASCII, space through tilde, and do not depend on the
    // locale. A byte of 0x80 or more fails whether char is signed or not: it is either negative
    // and below 0x20, or above 0x7e. A negative status has its top bit set, so its first byte
    // fails and it ends up as a number.
    printable = printable && characters[i] >= 0x20 && characters[i] <= 0x7e;
  }
  // The precision of 4 is what makes the missing terminator harmless, as it ends the reading after
  // the fourth byte. A space counts as printable and is kept, so a code padded with a trailing
  // space still shows four characters between the quotes.
  if (printable) return PimText_format("'%.4s'", characters);
  // Prints the signed argument and not its unsigned copy, so -67038 reads "-67038" rather than
  // 4294900258. Small positive codes without an entry also come here: 1005 has zero as its first
  // byte, which is not printable, and gives "1005".
  return PimText_format("%d", status);
}
