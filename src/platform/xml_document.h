// XML documents and nodes: parsing, XPath 1.0 queries, building, moving and
// serialising, kept by libxml2. Nothing outside src/platform/ sees a libxml2
// header; the node and document types are opaque handles.
//
// Parsing is made for documents from outside: no network access, no external
// entity or DTD is ever loaded, and a document that declares entities, names
// an external DTD or refers to an entity other than the five predefined ones
// is refused, so no entity is ever expanded. Malformed input is refused, never
// repaired, and no parse error is printed anywhere; the error comes back as
// text. Whitespace-only text beside element children is dropped while loading.
//
// Nodes: a node in a document's tree belongs to that document. A node made by
// newElement or taken out of its tree by detachNode belongs to nobody until it
// is appended somewhere; whoever holds it frees it with releaseDetachedNode
// (the XML parser hands such nodes to the autorelease pool). A detached node
// keeps no reference to the document it came from, so it stays usable after
// that document is freed.
//
// Thread: a document and its nodes are used by one thread at a time; separate
// documents may be used on separate threads. Each thread keeps its own parser
// contexts and compiled XPath expressions for reuse; they hold no document.
#pragma once

#include <string>
#include <vector>

#include "platform/xml_text.h"

struct _xmlNode;
struct _xmlDoc;

namespace platform {

using XmlNode = ::_xmlNode;
using XmlDocument = ::_xmlDoc;

// Parses text that is UTF-8 whatever its XML declaration says (the
// declaration's encoding is still remembered, see declaredEncoding). On
// success the document, which always has a root element; on failure null and
// a description of the first error in *error.
XmlDocument* parseXmlText(const std::string& text, std::string* error);

// Parses the bytes of a file: the encoding comes from the byte-order mark or
// the XML declaration (UTF-8 without either). Results as parseXmlText.
XmlDocument* parseXmlBytes(const std::string& bytes, std::string* error);

// A new document whose root is an element `name` without content, as
// parseXmlText("<name/>") gives it, made without parsing. Null when name is not
// an XML name.
XmlDocument* newDocument(const std::string& rootName);

// Frees the document with every node in its tree. Null is ignored.
void freeXmlDocument(XmlDocument* document);

// Evaluates an XPath 1.0 expression with the document as context node. On
// success *nodes holds the selected nodes in document order (empty when
// nothing matched); a selected namespace node, which is no node of the tree,
// appears as a null entry. False with *error for an invalid expression, an
// evaluation error or a result that is not a node-set; *nodes is then empty.
bool queryNodes(XmlDocument* document, const std::string& xpath, std::vector<XmlNode*>* nodes,
                std::string* error);

// The node's string value in the XPath data model: for an element or the
// document, all text inside it at any depth ("" when there is none); for an
// attribute, text, CDATA section, comment or processing instruction, its text.
// False for other nodes and for null; *value is then untouched.
bool nodeStringValue(const XmlNode* node, std::string* value);

// True when the node is an element of that name in no namespace: what an
// unprefixed name test of a path selects.
bool isElementNamed(const XmlNode* node, const std::string& name);

// The document's root element, or null when it has none (it was moved away).
XmlNode* rootElement(XmlDocument* document);

// A new element, detached, whose only child is `text` as a text node (no child
// for an empty text). Null when name is not an XML name or text is not one
// XML can carry (isXmlText, xml_text.h).
XmlNode* newElement(const std::string& name, const std::string& text);

// Appends to *markup the element newElement(name, text) would make, as
// markup: "<name>text</name>" with "&", "<", ">" and carriage returns
// escaped (so that parsing it gives back exactly text), "<name/>" for an
// empty text. False, *markup untouched, where newElement gives null.
bool appendElementMarkup(const std::string& name, const std::string& text, std::string* markup);

// The root element parseXmlText(markup) would give, built directly, detached
// (see above), for the simplest markup: one element and nothing around it, in
// printable ASCII with tabs and line feeds, no whitespace inside tags, no
// attribute, comment, CDATA section, processing instruction or declaration,
// no name starting with "xml" in any case, no reference but the five
// predefined entities and character references to those characters or a
// carriage return, nested at most 32 deep. Null for any other markup, which
// may still be a document: the caller then parses it. Where it gives a node,
// the node serialises as the parser's would.
XmlNode* parsePlainElement(const std::string& markup);

// The text serializeDocument(document, "UTF-8") gives for a document whose
// root element holds, in the order added, elements that each hold a text or
// the element of plain markup (as parsePlainElement reads it), written out
// without building the document. Only the plainest such documents are
// written: names of ASCII letters, digits, "_", "-" and "." starting with a
// letter or "_", texts of printable ASCII, tabs, line feeds and carriage
// returns, markup parsePlainElement accepts (or none), and libxml2's output
// settings at their defaults (two spaces of indent, "<a/>" for an empty
// element). For any other document finish is false and the caller builds
// and serialises it.
class PlainDocumentWriter {
 public:
  explicit PlainDocumentWriter(const std::string& rootName);
  PlainDocumentWriter(const PlainDocumentWriter&) = delete;
  PlainDocumentWriter& operator=(const PlainDocumentWriter&) = delete;

  // <name>text</name>, or <name/> for an empty text.
  void addText(const std::string& name, const std::string& text);
  // <name> holding the element of markup, or <name/> for empty markup.
  void addMarkup(const std::string& name, const std::string& markup);
  // The document's text; false (nothing in *out) when it is not plain.
  bool finish(std::string* out);

 private:
  bool plain_;
  std::string rootName_;
  std::string children_;
};

// Makes child the last child of parent, first taking it out of wherever it is
// (this or another document, or detached). The child keeps every namespace it
// uses. False, nothing changed, when parent is not an element, child is not
// an element, text, CDATA section, comment or processing instruction, or
// child is parent or one of its ancestors. Nothing here touches the
// autorelease pools: a caller that had handed a detached child to one takes it
// back out after a successful append.
bool appendChild(XmlNode* parent, XmlNode* child);

// Takes the node, with its subtree, out of its tree; afterwards it is detached
// (see above) and owned by the caller. False, nothing changed, for null, a
// document node and the other nodes that have no place in a tree.
bool detachNode(XmlNode* node);

// Frees a detached node with its subtree; a ReleaseFunction for the
// autorelease pool. A node that has been attached meanwhile is left alone.
void releaseDetachedNode(void* node);

// The node's first child of any kind (text, comment, element), or null.
XmlNode* firstChild(XmlNode* node);

// The node's markup in UTF-8, not indented (a text node gives its escaped
// text). False for null or when it cannot be serialised.
bool nodeMarkup(XmlNode* node, std::string* markup);

// The whole document, indented by two spaces, in `encoding` (an IANA name such
// as "UTF-8" or "ISO-8859-1"), starting with the declaration
// <?xml version="1.0" encoding="..."?> naming that encoding. Characters the
// encoding lacks become character references. False for an unknown encoding
// or a failed serialisation; *out is then untouched.
bool serializeDocument(XmlDocument* document, const std::string& encoding, std::string* out);

// The encoding the document's XML declaration named, as written there; "" when
// it named none.
std::string declaredEncoding(const XmlDocument* document);
// Replaces the remembered encoding; "" forgets it.
void setDeclaredEncoding(XmlDocument* document, const std::string& encoding);

}  // namespace platform
