#pragma once
// HTML to plain text, for turning value summaries into text fit for a text port.
//
//   PimText plain = PimText_removeHtml("<b>1</b>.5");   // "1.5", new and unheld
//
// Loading this library installs PimXmlError as libxml2's structured error handler, for the
// loading thread and as the default of every thread created afterwards.

#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include "type/PimText.h"

extern const char *PimTextHtml__moduleDetails;

#if LIBXML_VERSION >= 21200
void PimXmlError(void *context, const xmlError *error);
#else
void PimXmlError(void *context, xmlErrorPtr error);
#endif

// The text content of the HTML, without style sheets and scripts, or the missing text.
PimText PimText_removeHtml(PimText html);
