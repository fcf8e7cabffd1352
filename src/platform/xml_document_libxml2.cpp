#include <libxml/SAX2.h>
#include <libxml/dict.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/xml_document.h"
#include "platform/xml_library_start_libxml2.h"
#include "platform/xml_names.h"
#include "platform/xml_node_link_libxml2.h"
#include "platform/xml_text_escape.h"

namespace platform {
namespace {

// NONET: nothing is fetched from the network. NODICT: names and texts are
// owned by their nodes, not by a dictionary of the document they were parsed
// into, so a node moved to another document survives the first one. Entity
// substitution, DTD loading, default attributes and recovery stay off.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NODICT;

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

std::string trimmed(const char* text) {
  std::string out(text != nullptr ? text : "");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

// Collects the errors of one libxml2 call. While it lives, every error that
// libxml2 raises on this thread comes here instead of being printed: the
// per-thread handlers are swapped for ours and put back afterwards, so a host
// that uses libxml2 itself, on this or another thread, keeps its own.
class ErrorCollector {
 public:
  ErrorCollector()
      : outer_(current_),
        savedGeneric_(xmlGenericError),
        savedGenericContext_(xmlGenericErrorContext),
        savedStructured_(xmlStructuredError),
        savedStructuredContext_(xmlStructuredErrorContext) {
    current_ = this;
    xmlSetGenericErrorFunc(nullptr, &ErrorCollector::ignoreGeneric);
    xmlSetStructuredErrorFunc(nullptr, &ErrorCollector::collect);
  }
  ~ErrorCollector() {
    xmlSetGenericErrorFunc(savedGenericContext_, savedGeneric_);
    xmlSetStructuredErrorFunc(savedStructuredContext_, savedStructured_);
    current_ = outer_;
  }
  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;

  // A structured handler reporting to this thread's innermost collector. The
  // data argument is not used: libxml2 passes whatever user data the parser
  // context holds at that moment.
  static void collect(void*, xmlErrorPtr error) {
    if (current_ == nullptr || error == nullptr) return;
    current_->note(*error);
  }

  // The first fatal error, else the first error; "" when there was none.
  const std::string& firstError() const { return fatal_.empty() ? error_ : fatal_; }
  bool sawError() const { return !fatal_.empty() || !error_.empty(); }

 private:
  static void ignoreGeneric(void*, const char*, ...) {}

  void note(const xmlError& error) {
    if (error.level < XML_ERR_ERROR) return;  // warnings do not refuse a document
    std::string* slot = error.level == XML_ERR_FATAL ? &fatal_ : &error_;
    if (!slot->empty()) return;
    std::string text;
    if (error.domain == XML_FROM_XPATH) {
      // XPath errors reported to a context carry a code and a position only.
      text = xpathErrorText(error.code) + " at character " + std::to_string(error.int1 + 1);
    } else {
      text = trimmed(error.message);
      if (text.empty()) text = "error " + std::to_string(error.code);
      if (error.line > 0) text = "line " + std::to_string(error.line) + ": " + text;
    }
    // One line of text: some messages continue on a second line.
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    *slot = text;
  }

  static std::string xpathErrorText(int code) {
    static const char* const kTexts[] = {
        "no error",
        "invalid number",
        "unfinished literal",
        "invalid start of a literal",
        "expected $ for a variable reference",
        "undefined variable",
        "invalid predicate",
        "invalid expression",
        "missing closing curly brace",
        "unregistered function",
        "invalid operand",
        "invalid type",
        "invalid number of arguments",
        "invalid context size",
        "invalid context position",
        "memory allocation error",
        "syntax error",
        "resource error",
        "sub-resource error",
        "undefined namespace prefix",
        "encoding error",
        "character out of the XML range",
        "invalid or incomplete context",
        "stack usage error",
        "forbidden variable",
        "operation limit exceeded",
        "recursion limit exceeded",
    };
    int index = code - XML_XPATH_EXPRESSION_OK;
    if (index >= 0 && index < static_cast<int>(sizeof kTexts / sizeof kTexts[0])) {
      return kTexts[index];
    }
    return "XPath error " + std::to_string(code);
  }

  static thread_local ErrorCollector* current_;
  ErrorCollector* outer_;
  xmlGenericErrorFunc savedGeneric_;
  void* savedGenericContext_;
  xmlStructuredErrorFunc savedStructured_;
  void* savedStructuredContext_;
  std::string fatal_;
  std::string error_;
};

thread_local ErrorCollector* ErrorCollector::current_ = nullptr;

// What the parse hooks below found wrong with a document.
struct LoadState {
  std::string refusal;
};
thread_local LoadState* g_load = nullptr;

void refuse(void* context, const std::string& reason) {
  if (g_load != nullptr && g_load->refusal.empty()) g_load->refusal = reason;
  // Stopping at the declaration means no entity is ever parsed or expanded,
  // however the document nests them.
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void onEntityDecl(void* context, const xmlChar* name, int, const xmlChar*, const xmlChar*,
                  xmlChar*) {
  refuse(context, std::string("the document declares the entity \"") + chars(name) +
                      "\"; entity declarations are not accepted");
}

void onUnparsedEntityDecl(void* context, const xmlChar* name, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
  refuse(context, std::string("the document declares the entity \"") + chars(name) +
                      "\"; entity declarations are not accepted");
}

void onInternalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                      const xmlChar* systemId) {
  if (externalId != nullptr || systemId != nullptr) {
    refuse(context, "the document names an external DTD; external DTDs are not accepted");
    return;
  }
  xmlSAX2InternalSubset(context, name, externalId, systemId);
}

void onExternalSubset(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}

xmlParserInputPtr onResolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

void onReference(void* context, const xmlChar* name) {
  refuse(context, std::string("the document refers to the entity &") + chars(name) +
                      ";, which is not one of the predefined entities");
}

bool isXmlSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isWhitespaceText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = node->content; c != nullptr && *c != 0; ++c) {
    if (!isXmlSpace(*c)) return false;
  }
  return true;
}

// Calls visit(element) for every element of the subtree at top, in document
// order. visit may change the children of the element it is given.
template <typename Visit>
void forEachElement(xmlNodePtr top, Visit visit) {
  xmlNodePtr node = top;
  while (node != nullptr) {
    if (node->type == XML_ELEMENT_NODE) {
      visit(node);
      if (node->children != nullptr) {
        node = node->children;
        continue;
      }
    }
    while (node != top && node->next == nullptr) node = node->parent;
    if (node == top) break;
    node = node->next;
  }
}

// Drops whitespace-only text beside element children: indentation carries no
// meaning for any reader here, and pretty printing needs it gone.
void dropFormattingWhitespace(xmlNodePtr root) {
  forEachElement(root, [](xmlNodePtr element) {
    bool holdsElements = false;
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) holdsElements = true;
    }
    if (!holdsElements) return;
    xmlNodePtr child = element->children;
    while (child != nullptr) {
      xmlNodePtr next = child->next;
      if (isWhitespaceText(child)) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
      }
      child = next;
    }
  });
}

// The checks made on a parsed document before it is accepted; "" when it is.
std::string acceptanceProblem(xmlDocPtr document) {
  if (document->extSubset != nullptr) return "the document names an external DTD";
  xmlDtdPtr subset = document->intSubset;
  if (subset != nullptr && (subset->entities != nullptr || subset->pentities != nullptr ||
                            subset->ExternalID != nullptr || subset->SystemID != nullptr)) {
    return "the document's DTD declares entities or names an external DTD";
  }
  xmlNodePtr root = xmlDocGetRootElement(document);
  if (root == nullptr) return "the document has no root element";
  std::string problem;
  forEachElement(root, [&problem](xmlNodePtr element) {
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
      if (child->type == XML_ENTITY_REF_NODE && problem.empty()) {
        problem = "the document refers to an entity that is not predefined";
      }
    }
  });
  return problem;
}

// The encoding named by the XML declaration at the start of a well-formed
// text, as written there; "" when there is none.
std::string encodingInDeclaration(const std::string& text) {
  std::string::size_type start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  if (text.compare(start, 5, "<?xml") != 0) return "";
  std::string::size_type end = text.find("?>", start);
  if (end == std::string::npos) return "";
  std::string declaration = text.substr(start + 5, end - start - 5);
  std::string::size_type at = declaration.find("encoding");
  if (at == std::string::npos) return "";
  at += 8;
  while (at < declaration.size() && isXmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return "";
  ++at;
  while (at < declaration.size() && isXmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return "";
  char quote = declaration[at++];
  std::string::size_type close = declaration.find(quote, at);
  if (close == std::string::npos) return "";
  return declaration.substr(at, close - at);
}

// A new parser context allocates its tables and name dictionary, which costs
// as much as parsing a command. Each thread keeps one, with the hooks above,
// and xmlCtxtReadMemory resets it for every document. The dictionary keeps
// every name the context has seen (documents own their names, so none points
// into it); past a bound the context is replaced, so that varied names cannot
// grow it without end. A context keeps every option it was ever given, so
// each set of options has a context of its own.
class ThreadParserContext {
 public:
  // The context for one parse with these options on this thread: the kept
  // one, or a new one of its own while the kept one is in use further up
  // this thread's stack.
  class Lease {
   public:
    explicit Lease(int options) : owner_(instance(options)) {
      if (!owner_.busy_) {
        owner_.busy_ = true;
        if (owner_.context_ == nullptr) owner_.context_ = newContext();
        context_ = owner_.context_;
        kept_ = true;
      } else {
        context_ = newContext();
      }
    }
    ~Lease() {
      if (!kept_) {
        if (context_ != nullptr) xmlFreeParserCtxt(context_);
        return;
      }
      if (context_ != nullptr && xmlDictSize(context_->dict) > kMaxNames) {
        xmlFreeParserCtxt(context_);
        owner_.context_ = nullptr;
      }
      owner_.busy_ = false;
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    xmlParserCtxtPtr get() const { return context_; }

   private:
    ThreadParserContext& owner_;
    xmlParserCtxtPtr context_ = nullptr;
    bool kept_ = false;
  };

  ThreadParserContext() = default;
  ~ThreadParserContext() {
    if (context_ != nullptr) xmlFreeParserCtxt(context_);
  }
  ThreadParserContext(const ThreadParserContext&) = delete;
  ThreadParserContext& operator=(const ThreadParserContext&) = delete;

 private:
  static constexpr int kMaxNames = 4096;

  // Parsing uses two sets of options: those of texts and those of files.
  static ThreadParserContext& instance(int options) {
    thread_local ThreadParserContext forTexts;
    thread_local ThreadParserContext forFiles;
    return (options & XML_PARSE_IGNORE_ENC) != 0 ? forTexts : forFiles;
  }

  static xmlParserCtxtPtr newContext() {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) return nullptr;
    context->sax->entityDecl = onEntityDecl;
    context->sax->unparsedEntityDecl = onUnparsedEntityDecl;
    context->sax->internalSubset = onInternalSubset;
    context->sax->externalSubset = onExternalSubset;
    context->sax->resolveEntity = onResolveEntity;
    context->sax->reference = onReference;
    context->sax->serror = &ErrorCollector::collect;
    context->sax->initialized = XML_SAX2_MAGIC;
    return context;
  }

  xmlParserCtxtPtr context_ = nullptr;
  bool busy_ = false;
};

// forcedEncoding: null to take the encoding from the bytes themselves.
XmlDocument* parse(const std::string& bytes, const char* forcedEncoding, int extraOptions,
                   std::string* error) {
  ensureXmlLibraryStarted();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    *error = "the document is too large";
    return nullptr;
  }
  if (bytes.empty()) {
    *error = "the document is empty";
    return nullptr;
  }
  ErrorCollector errors;
  const int options = kParseOptions | extraOptions;
  ThreadParserContext::Lease context(options);
  if (context.get() == nullptr) {
    *error = "out of memory";
    return nullptr;
  }

  LoadState state;
  g_load = &state;
  xmlDocPtr document = xmlCtxtReadMemory(context.get(), bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, forcedEncoding,
                                         options);
  g_load = nullptr;
  bool wellFormed = context.get()->wellFormed != 0;

  std::string problem = state.refusal;
  if (problem.empty() && document != nullptr) {
    if (!wellFormed || errors.sawError()) {
      problem =
          errors.firstError().empty() ? "the document is not well-formed" : errors.firstError();
    } else {
      problem = acceptanceProblem(document);
    }
  }
  if (problem.empty() && document == nullptr) {
    problem =
        errors.firstError().empty() ? "the document could not be parsed" : errors.firstError();
  }
  if (!problem.empty()) {
    xmlFreeDoc(document);
    *error = problem;
    return nullptr;
  }
  dropFormattingWhitespace(xmlDocGetRootElement(document));
  return document;
}

// Element names as libxml2 accepts them, the plainest without asking it.
bool isXmlName(const std::string& name) {
  if (isAsciiName(name)) return true;
  return !name.empty() && name.find('\0') == std::string::npos && isValidUtf8(name) &&
         xmlValidateName(xml(name.c_str()), 0) == 0;
}

bool isTreeChildType(xmlElementType type) {
  return type == XML_ELEMENT_NODE || type == XML_TEXT_NODE || type == XML_CDATA_SECTION_NODE ||
         type == XML_COMMENT_NODE || type == XML_PI_NODE;
}

xmlNsPtr newLocalNamespace(xmlNodePtr owner, const xmlNs* like) {
  // xmlNewNs refuses the predefined "xml" prefix, yet a subtree that uses
  // xml:lang must carry its own copy once it leaves its document.
  auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
  if (ns == nullptr) return nullptr;
  std::memset(ns, 0, sizeof(xmlNs));
  ns->type = XML_LOCAL_NAMESPACE;
  ns->href = xmlStrdup(like->href);
  ns->prefix = like->prefix != nullptr ? xmlStrdup(like->prefix) : nullptr;
  if (ns->href == nullptr || (like->prefix != nullptr && ns->prefix == nullptr)) {
    xmlFreeNs(ns);
    return nullptr;
  }
  xmlNsPtr* slot = &owner->nsDef;
  while (*slot != nullptr) slot = &(*slot)->next;
  *slot = ns;
  return ns;
}

// Gives the subtree at top its own copy, declared on top, of every namespace
// it uses that is declared outside it (on a former ancestor or in the
// document), so nothing in it points into the tree it is leaving.
void makeNamespacesLocal(xmlNodePtr top) {
  if (top->type == XML_ATTRIBUTE_NODE) {
    // A lone attribute has nowhere to declare its namespace; it loses it
    // rather than keep a pointer into its old tree.
    top->ns = nullptr;
    return;
  }
  if (top->type != XML_ELEMENT_NODE) return;
  // Most subtrees use no namespace at all: nothing to copy then.
  bool usesNamespaces = false;
  forEachElement(top, [&usesNamespaces](xmlNodePtr element) {
    if (element->ns != nullptr) usesNamespaces = true;
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr && !usesNamespaces;
         attribute = attribute->next) {
      if (attribute->ns != nullptr) usesNamespaces = true;
    }
  });
  if (!usesNamespaces) return;
  std::unordered_set<const xmlNs*> inside;
  forEachElement(top, [&inside](xmlNodePtr element) {
    for (xmlNsPtr ns = element->nsDef; ns != nullptr; ns = ns->next) inside.insert(ns);
  });
  std::unordered_map<const xmlNs*, xmlNsPtr> copies;
  auto localFor = [&](xmlNsPtr ns) -> xmlNsPtr {
    if (ns == nullptr || inside.count(ns) != 0) return ns;
    auto found = copies.find(ns);
    if (found != copies.end()) return found->second;
    xmlNsPtr copy = newLocalNamespace(top, ns);
    if (copy != nullptr) inside.insert(copy);
    copies.emplace(ns, copy);
    return copy;
  };
  forEachElement(top, [&localFor](xmlNodePtr element) {
    element->ns = localFor(element->ns);
    for (xmlAttrPtr attribute = element->properties; attribute != nullptr;
         attribute = attribute->next) {
      attribute->ns = localFor(attribute->ns);
    }
  });
}

// Takes a node out of its tree and away from its document; see detachNode.
void takeOut(xmlNodePtr node) {
  xmlUnlinkNode(node);
  makeNamespacesLocal(node);
  if (node->doc == nullptr) return;
  if (node->type == XML_ATTRIBUTE_NODE) {
    // xmlSetTreeDoc treats its argument as an element; an attribute is
    // unhooked from the document by hand, its ID entry first, while the
    // document still exists.
    auto* attribute = reinterpret_cast<xmlAttrPtr>(node);
    if (attribute->atype == XML_ATTRIBUTE_ID) xmlRemoveID(attribute->doc, attribute);
    xmlSetListDoc(attribute->children, nullptr);
    attribute->doc = nullptr;
    return;
  }
  xmlSetTreeDoc(node, nullptr);
}

// The output of one xmlSave run into memory; false when libxml2 reported an
// error on the way.
template <typename Save>
bool saveToString(const char* encoding, int options, Save save, std::string* out) {
  ensureXmlLibraryStarted();
  ErrorCollector errors;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return false;
  bool ok = false;
  xmlSaveCtxtPtr saver = xmlSaveToBuffer(buffer, encoding, options);
  if (saver != nullptr) {
    bool saved = save(saver) >= 0;
    bool closed = xmlSaveClose(saver) >= 0;
    ok = saved && closed && !errors.sawError();
  }
  if (ok)
    out->assign(chars(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return ok;
}

}  // namespace

XmlDocument* parseXmlText(const std::string& text, std::string* error) {
  // The text is UTF-8 by contract: the declaration's encoding is not used to
  // decode it, only remembered for serialising. libxml2 reads UTF-8 without
  // any converter unless the first bytes look like UTF-16, UCS-4 or EBCDIC,
  // which a text that starts with "<" and holds no NUL there cannot; only
  // other texts are forced through its UTF-8 converter, which costs a copy
  // of the whole text in small steps.
  const bool plainUtf8 = !text.empty() && text[0] == '<' &&
                         text.find('\0', 1) >= std::min<std::size_t>(text.size(), 4);
  XmlDocument* document = parse(text, plainUtf8 ? nullptr : "UTF-8", XML_PARSE_IGNORE_ENC, error);
  if (document != nullptr) setDeclaredEncoding(document, encodingInDeclaration(text));
  return document;
}

XmlDocument* parseXmlBytes(const std::string& bytes, std::string* error) {
  return parse(bytes, nullptr, 0, error);
}

XmlDocument* newDocument(const std::string& rootName) {
  xmlNodePtr root = newElement(rootName, "");
  if (root == nullptr) return nullptr;
  xmlDocPtr document = xmlNewDoc(xml("1.0"));
  if (document == nullptr) {
    xmlFreeNode(root);
    return nullptr;
  }
  xmlDocSetRootElement(document, root);
  return document;
}

void freeXmlDocument(XmlDocument* document) {
  if (document != nullptr) xmlFreeDoc(document);
}

namespace {

// A new XPath context registers every XPath function in a hash table of its
// own, which costs more than evaluating the short paths this library asks.
// Each thread keeps one context and points it at the document of each query.
class ThreadXPathContext {
 public:
  ThreadXPathContext() : context_(xmlXPathNewContext(nullptr)) {}
  ~ThreadXPathContext() {
    if (context_ != nullptr) xmlXPathFreeContext(context_);
  }
  ThreadXPathContext(const ThreadXPathContext&) = delete;
  ThreadXPathContext& operator=(const ThreadXPathContext&) = delete;
  xmlXPathContextPtr get() const { return context_; }

 private:
  xmlXPathContextPtr context_;
};

xmlXPathContextPtr threadXPathContext() {
  thread_local ThreadXPathContext context;
  return context.get();
}

// Compiling an expression (and, for a plain path, its streaming pattern)
// costs more than evaluating it on the small documents of this library, and
// the library asks the same fixed expressions over and over. Each thread
// keeps the expressions it compiled; a compiled expression holds no document
// and is evaluated against any. Expressions built from values could fill
// the cache without end, so it is emptied whenever it reaches its bound.
class ThreadXPathCache {
 public:
  static constexpr std::size_t kMaxExpressions = 128;

  ThreadXPathCache() = default;
  ~ThreadXPathCache() { clear(); }
  ThreadXPathCache(const ThreadXPathCache&) = delete;
  ThreadXPathCache& operator=(const ThreadXPathCache&) = delete;

  // The compiled form of xpath, or null (errors reported through context)
  // when it does not compile; an expression that does not compile is not
  // kept.
  xmlXPathCompExprPtr compiled(xmlXPathContextPtr context, const std::string& xpath) {
    auto found = expressions_.find(xpath);
    if (found != expressions_.end()) return found->second;
    xmlXPathCompExprPtr expression = xmlXPathCtxtCompile(context, xml(xpath.c_str()));
    if (expression == nullptr) return nullptr;
    if (expressions_.size() >= kMaxExpressions) clear();
    expressions_.emplace(xpath, expression);
    return expression;
  }

 private:
  void clear() {
    for (auto& entry : expressions_) xmlXPathFreeCompExpr(entry.second);
    expressions_.clear();
  }

  std::unordered_map<std::string, xmlXPathCompExprPtr> expressions_;
};

xmlXPathCompExprPtr compiledXPath(xmlXPathContextPtr context, const std::string& xpath) {
  thread_local ThreadXPathCache cache;
  return cache.compiled(context, xpath);
}

}  // namespace

bool queryNodes(XmlDocument* document, const std::string& xpath, std::vector<XmlNode*>* nodes,
                std::string* error) {
  ensureXmlLibraryStarted();
  nodes->clear();
  if (document == nullptr) {
    *error = "no document";
    return false;
  }
  if (xpath.find('\0') != std::string::npos) {
    *error = "the expression holds a NUL character";
    return false;
  }
  ErrorCollector errors;
  xmlXPathContextPtr context = threadXPathContext();
  if (context == nullptr) {
    *error = "out of memory";
    return false;
  }
  context->doc = document;
  context->node = reinterpret_cast<xmlNodePtr>(document);
  context->contextSize = -1;
  context->proximityPosition = -1;
  xmlResetError(&context->lastError);
  context->error = &ErrorCollector::collect;
  xmlXPathCompExprPtr expression = compiledXPath(context, xpath);
  xmlXPathObjectPtr result =
      expression != nullptr ? xmlXPathCompiledEval(expression, context) : nullptr;
  bool ok = false;
  if (result == nullptr || errors.sawError()) {
    *error =
        errors.firstError().empty() ? "the expression could not be evaluated" : errors.firstError();
  } else if (result->type != XPATH_NODESET) {
    *error = "the expression does not select nodes";
  } else {
    ok = true;
    xmlNodeSetPtr set = result->nodesetval;
    if (set != nullptr) {
      xmlXPathNodeSetSort(set);
      for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr node = set->nodeTab[i];
        // Namespace nodes in a result are copies that die with it.
        nodes->push_back(node == nullptr || node->type == XML_NAMESPACE_DECL ? nullptr : node);
      }
    }
  }
  xmlXPathFreeObject(result);
  // The context outlives the query; it must not keep pointing at a document
  // that its parser may free next.
  context->doc = nullptr;
  context->node = nullptr;
  return ok;
}

bool nodeStringValue(const XmlNode* node, std::string* value) {
  if (node == nullptr) return false;
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      break;
    default:
      return false;
  }
  xmlChar* content = xmlNodeGetContent(node);
  value->assign(content != nullptr ? chars(content) : "");
  xmlFree(content);
  return true;
}

bool isElementNamed(const XmlNode* node, const std::string& name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
         node->name != nullptr && name == chars(node->name);
}

XmlNode* rootElement(XmlDocument* document) {
  return document != nullptr ? xmlDocGetRootElement(document) : nullptr;
}

XmlNode* newElement(const std::string& name, const std::string& text) {
  ensureXmlLibraryStarted();
  if (!isXmlName(name) || !isXmlText(text)) return nullptr;
  // The raw form keeps the value as text: "&" and "<" in it are characters,
  // escaped when serialised, never markup.
  xmlNodePtr element = xmlNewDocRawNode(nullptr, nullptr, xml(name.c_str()),
                                        text.empty() ? nullptr : xml(text.c_str()));
  return element;
}

bool appendElementMarkup(const std::string& name, const std::string& text, std::string* markup) {
  ensureXmlLibraryStarted();
  if (!isXmlName(name) || !isXmlText(text)) return false;
  if (text.empty()) {
    markup->append("<").append(name).append("/>");
    return true;
  }
  markup->append("<").append(name).append(">");
  appendEscapedText(text, markup);
  markup->append("</").append(name).append(">");
  return true;
}

bool appendChild(XmlNode* parent, XmlNode* child) {
  if (parent == nullptr || child == nullptr) return false;
  if (parent->type != XML_ELEMENT_NODE || !isTreeChildType(child->type)) return false;
  for (xmlNodePtr above = parent; above != nullptr; above = above->parent) {
    if (above == child) return false;
  }
  // A detached node (just made, or taken out before) is in no tree and refers
  // to no document: there is nothing to take it out of.
  const bool detached = child->parent == nullptr && child->doc == nullptr &&
                        child->prev == nullptr && child->next == nullptr;
  if (!detached) takeOut(child);
  if (parent->doc != nullptr) xmlSetTreeDoc(child, parent->doc);
  linkAsLastChild(parent, child);
  return true;
}

bool detachNode(XmlNode* node) {
  if (node == nullptr) return false;
  if (!isTreeChildType(node->type) && node->type != XML_ATTRIBUTE_NODE) return false;
  takeOut(node);
  return true;
}

void releaseDetachedNode(void* object) {
  auto* node = static_cast<xmlNodePtr>(object);
  if (node == nullptr || node->parent != nullptr) return;
  xmlFreeNode(node);
}

XmlNode* firstChild(XmlNode* node) { return node != nullptr ? node->children : nullptr; }

bool nodeMarkup(XmlNode* node, std::string* markup) {
  if (node == nullptr) return false;
  return saveToString(
      "UTF-8", 0, [node](xmlSaveCtxtPtr saver) { return xmlSaveTree(saver, node); }, markup);
}

bool serializeDocument(XmlDocument* document, const std::string& encoding, std::string* out) {
  if (document == nullptr || encoding.empty()) return false;
  ensureXmlLibraryStarted();
  // The same output as a save context's XML_SAVE_FORMAT, written straight
  // into one memory buffer instead of through a buffer's write callback.
  ErrorCollector errors;
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(document, &text, &size, encoding.c_str(), 1);
  const bool ok = text != nullptr && size >= 0 && !errors.sawError();
  if (ok) out->assign(chars(text), static_cast<std::size_t>(size));
  xmlFree(text);
  return ok;
}

std::string declaredEncoding(const XmlDocument* document) {
  if (document == nullptr || document->encoding == nullptr) return "";
  return chars(document->encoding);
}

void setDeclaredEncoding(XmlDocument* document, const std::string& encoding) {
  if (document == nullptr) return;
  xmlFree(const_cast<xmlChar*>(document->encoding));
  document->encoding = encoding.empty() ? nullptr : xmlStrdup(xml(encoding.c_str()));
}

}  // namespace platform
