// Fuzzes the string and JSON readers of the value types that need no GL, and of their lists.
// Their string forms must survive being read back.
#include "tests/fuzz/PimFuzzLog.h"
#include "tests/fuzz/PimFuzzReaders.h"
#include "type/PimFont.h"
#include "type/PimRectangle.h"
#include "type/PimTransform.h"
#include "type/PimTransform2d.h"
#include "type/PimWindowDescription.h"
#include "type/PimWindowReference.h"
#include "type/list/PimList_PimAnchor.h"
#include "type/list/PimList_PimAudioInputDevice.h"
#include "type/list/PimList_PimAudioOutputDevice.h"
#include "type/list/PimList_PimAudioSamples.h"
#include "type/list/PimList_PimBlendMode.h"
#include "type/list/PimList_PimBoolean.h"
#include "type/list/PimList_PimColor.h"
#include "type/list/PimList_PimCoordinateUnit.h"
#include "type/list/PimList_PimCursor.h"
#include "type/list/PimList_PimHorizontalAlignment.h"
#include "type/list/PimList_PimInteger.h"
#include "type/list/PimList_PimInteraction.h"
#include "type/list/PimList_PimInteractionType.h"
#include "type/list/PimList_PimModifierKey.h"
#include "type/list/PimList_PimMouseButton.h"
#include "type/list/PimList_PimMultisample.h"
#include "type/list/PimList_PimPoint2d.h"
#include "type/list/PimList_PimPoint3d.h"
#include "type/list/PimList_PimPoint4d.h"
#include "type/list/PimList_PimReal.h"
#include "type/list/PimList_PimScreen.h"
#include "type/list/PimList_PimSizingMode.h"
#include "type/list/PimList_PimText.h"
#include "type/list/PimList_PimTextCase.h"
#include "type/list/PimList_PimTime.h"
#include "type/list/PimList_PimTimeUnit.h"
#include "type/list/PimList_PimUrl.h"
#include "type/list/PimList_PimUuid.h"
#include "type/list/PimList_PimVerticalAlignment.h"
#include "type/list/PimList_PimWindowProperty.h"

namespace {

// readInput compares the input's whole first line with each name here, so the order of the entries
// doesn't matter. An input starting with "PimList_PimColor" reaches the list half of the PimColor
// entry; "PimList_PimFont" matches nothing and is skipped, because PimFont is entered as a value
// only. A new entry needs the type's five functions (_makeFromString, _getString, _getSummary,
// _retain, _release) declared, and a string form that reads back unchanged.
const pim::fuzz::Reader readers[] = {
    PIM_FUZZ_VALUE_AND_LIST(PimAnchor),
    PIM_FUZZ_VALUE_AND_LIST(PimAudioInputDevice),
    PIM_FUZZ_VALUE_AND_LIST(PimAudioOutputDevice),
    PIM_FUZZ_VALUE_AND_LIST(PimAudioSamples),
    PIM_FUZZ_VALUE_AND_LIST(PimBlendMode),
    PIM_FUZZ_VALUE_AND_LIST(PimBoolean),
    PIM_FUZZ_VALUE_AND_LIST(PimColor),
    PIM_FUZZ_VALUE_AND_LIST(PimCoordinateUnit),
    PIM_FUZZ_VALUE_AND_LIST(PimCursor),
    PIM_FUZZ_VALUE(PimFont),
    PIM_FUZZ_VALUE_AND_LIST(PimHorizontalAlignment),
    PIM_FUZZ_VALUE_AND_LIST(PimInteger),
    PIM_FUZZ_VALUE_AND_LIST(PimInteraction),
    PIM_FUZZ_VALUE_AND_LIST(PimInteractionType),
    PIM_FUZZ_VALUE_AND_LIST(PimModifierKey),
    PIM_FUZZ_VALUE_AND_LIST(PimMouseButton),
    PIM_FUZZ_VALUE_AND_LIST(PimMultisample),
    PIM_FUZZ_VALUE_AND_LIST(PimPoint2d),
    PIM_FUZZ_VALUE_AND_LIST(PimPoint3d),
    PIM_FUZZ_VALUE_AND_LIST(PimPoint4d),
    PIM_FUZZ_VALUE_AND_LIST(PimReal),
    PIM_FUZZ_VALUE(PimRectangle),
    PIM_FUZZ_VALUE_AND_LIST(PimScreen),
    PIM_FUZZ_VALUE_AND_LIST(PimSizingMode),
    PIM_FUZZ_VALUE_AND_LIST(PimText),
    PIM_FUZZ_VALUE_AND_LIST(PimTextCase),
    PIM_FUZZ_VALUE_AND_LIST(PimTime),
    PIM_FUZZ_VALUE_AND_LIST(PimTimeUnit),
    PIM_FUZZ_VALUE(PimTransform),
    PIM_FUZZ_VALUE(PimTransform2d),
    PIM_FUZZ_VALUE_AND_LIST(PimUrl),
    PIM_FUZZ_VALUE_AND_LIST(PimUuid),
    PIM_FUZZ_VALUE_AND_LIST(PimVerticalAlignment),
    PIM_FUZZ_VALUE(PimWindowDescription),
    PIM_FUZZ_VALUE_AND_LIST(PimWindowProperty),
    PIM_FUZZ_VALUE(PimWindowReference),
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Set before the first input, since libFuzzer calls this function once at the start. From then
  // on readValue aborts when the second string form differs from the first. The input's own
  // spelling isn't compared, so a reader may normalise it on the first pass.
  pim::fuzz::checkRoundTrip = true;
  pim::fuzz::dropLogUnlessAsked();
  return 0;
}

// A failure shows as an abort or a crash, not in the result: 0 is returned for skipped inputs too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The data has no terminator; readInput copies it into a string first. A zero byte inside the
  // text ends it early for the reader.
  pim::fuzz::readInput(readers, data, size);
  return 0;
}
