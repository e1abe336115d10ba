#include "library/PimTextHtml.h"

#include <libxml/HTMLparser.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/base/PimLog.h"

const char *PimTextHtml__moduleDetails =
    "{ \"title\" : \"PimTextHtml\", \"dependencies\" : [ \"xml2\", \"z\", \"PimText\" ] }";

#if LIBXML_VERSION >= 21200
void PimXmlError(void *context, const xmlError *error) {
#else
void PimXmlError(void *context, xmlErrorPtr error) {
#endif
  std::string message = error && error->message ? error->message : "";
  if (!message.empty() && message.back() == '\n') message.pop_back();
  PIM_LOG("Error: %s (line %i)", message.c_str(), error ? error->line : 0);
}

namespace {

// libxml2 keeps its error handler per thread: set it for the loading thread and as the default
// that every later thread starts with.
const struct XmlErrorHandlerInstaller {
  XmlErrorHandlerInstaller() {
    xmlInitParser();
    xmlSetStructuredErrorFunc(nullptr, PimXmlError);
    xmlThrDefSetStructuredErrorFunc(nullptr, PimXmlError);
  }
} installer;

// A lenient parse that reports nothing. libxml2 passes parse errors to a structured handler
// whatever the no-error options say, so the thread's handler is put aside for the parse.
htmlDocPtr parse(PimText html) {
  xmlStructuredErrorFunc handler = xmlStructuredError;
  void *handlerContext = xmlStructuredErrorContext;
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
  htmlDocPtr document = htmlReadDoc(reinterpret_cast<const xmlChar *>(html), "", "UTF-8", options);
  xmlSetStructuredErrorFunc(handlerContext, handler);
  return document;
}

// Takes style sheets and scripts out of the document, so that their text doesn't reach the result.
bool removeStyleAndScript(xmlDocPtr document) {
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(document),
                                                                           &xmlXPathFreeContext);
  if (!context) return false;
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>("//style|//script"), context.get()),
      &xmlXPathFreeObject);
  if (!found) return false;
  xmlNodeSetPtr nodes = found->nodesetval;
  if (!nodes) return true;
  // All are unlinked before any is freed, so a node inside another is never freed twice.
  for (int i = 0; i < nodes->nodeNr; ++i) xmlUnlinkNode(nodes->nodeTab[i]);
  for (int i = 0; i < nodes->nodeNr; ++i) {
    xmlFreeNode(nodes->nodeTab[i]);
    nodes->nodeTab[i] = nullptr;
  }
  return true;
}

}  // namespace

PimText PimText_removeHtml(PimText html) {
  if (!html) return nullptr;
  if (!std::strpbrk(html, "&<")) return PimText_make(html);
  htmlDocPtr parsed = parse(html);
  if (!parsed) parsed = parse(html);
  if (!parsed) return nullptr;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(parsed, &xmlFreeDoc);
  if (!removeStyleAndScript(document.get())) return nullptr;
  xmlNodePtr root = xmlDocGetRootElement(document.get());
  if (!root) return PimText_make("");
  xmlChar *content = xmlNodeGetContent(root);
  PimText text = PimText_make(reinterpret_cast<const char *>(content));
  xmlFree(content);
  return text;
}
