/*
 * Turns a real into a short plain text by stripping the markup from its HTML summary.
 */
#include <cstdlib>

#include "library/PimTextHtml.h"
#include "node/pim.data/pim.data.h"

const char *pim_data_summarize_PimReal__moduleDetails =
    R"json({"title":"Summarize Value","keywords":["convert","text","brief","shorten","debug","troubleshoot","real","number"],"version":"1.0.1","dependencies":["PimTextHtml"],"node":{"exampleCompositions":[]}})json";

// The summary is HTML; a text port wants plain text.
void pim_data_summarize_PimReal__nodeEvent(PimReal value, PimText *summary) {
  char *html = PimReal_getSummary(value);
  *summary = PimText_removeHtml(html);
  // The HTML is this function's own to free, once the plain text is made from it.
  std::free(html);
}
