// The plain element reader: the tree libxml2's parser (with the loading rules
// of xml_document.h) builds for the simplest markup, built directly. Message
// bodies are mostly such markup, written by the library itself a moment
// before; a parser's round (context reset, input buffers, SAX callbacks, a
// document of its own) costs several times what building the few nodes does.
//
// It accepts a strict subset on which the parser's result is certain and
// gives up on anything else, leaving that to the parser: printable ASCII,
// tabs and line feeds only (no carriage return, which the parser would
// normalise), ASCII names that do not start with "xml" in any case (no
// namespaces), no whitespace inside tags, no attributes, comments, CDATA,
// processing instructions or declarations, the five predefined entities and
// character references to the characters allowed as text plus carriage
// return, "]]>" nowhere in text.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml_document.h"
#include "platform/xml_names.h"

namespace platform {
namespace {

// Beyond these the parser's own limits or its huge-text rules might come
// into play; such markup goes to the parser.
constexpr std::size_t kMaxMarkup = std::size_t{1} << 20;
constexpr std::size_t kMaxDepth = 32;
constexpr std::size_t kMaxNameLength = 1000;
// "&#x10;" and its like: the longest reference read here, ";" included.
constexpr std::size_t kMaxReferenceLength = 10;

bool isTextChar(char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n'; }
bool isBlank(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}
bool startsWithXml(std::string_view name) {
  return name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
         (name[2] | 0x20) == 'l';
}
int decimalValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Links child as the last child of parent by hand: xmlAddChild would merge
// text into a text sibling.
void appendLast(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

class PlainElementReader {
 public:
  explicit PlainElementReader(const std::string& markup) : text_(markup) {}
  ~PlainElementReader() {
    if (root_ != nullptr) xmlFreeNode(root_);
  }
  PlainElementReader(const PlainElementReader&) = delete;
  PlainElementReader& operator=(const PlainElementReader&) = delete;

  // The root element, handed over; null when the markup is outside the
  // subset.
  xmlNodePtr read() {
    if (text_.size() > kMaxMarkup || !startTag()) return nullptr;
    while (!open_.empty()) {
      if (at_ >= text_.size()) return nullptr;
      const char c = text_[at_];
      bool read = false;
      if (c == '<') {
        read = next() == '/' ? endTag() : startTag();
      } else if (c == '&') {
        read = reference();
      } else {
        read = characters();
      }
      if (!read) return nullptr;
    }
    if (at_ != text_.size()) return nullptr;
    xmlNodePtr root = root_;
    root_ = nullptr;
    return root;
  }

 private:
  struct Open {
    xmlNodePtr element;
    std::string_view name;
    bool holdsElements;
  };

  char next() const { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }

  std::string_view name() {
    if (at_ >= text_.size() || !isAsciiNameStart(text_[at_])) return {};
    const std::size_t from = at_;
    while (at_ < text_.size() && isAsciiNameChar(text_[at_])) ++at_;
    std::string_view found(text_.data() + from, at_ - from);
    if (found.size() > kMaxNameLength || startsWithXml(found)) return {};
    return found;
  }

  // A run of plain characters up to the next "<" or "&".
  bool characters() {
    const std::size_t from = at_;
    for (; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '<' || c == '&') break;
      if (!isTextChar(c)) return false;
      // "]]" before a raw ">" can only be text: names hold no "]".
      if (c == '>' && at_ >= 2 && text_[at_ - 1] == ']' && text_[at_ - 2] == ']') return false;
    }
    run_.append(text_, from, at_ - from);
    return true;
  }

  // The text read since the last tag becomes a child of the open element,
  // unless it is whitespace beside element children, which loading drops.
  bool flushRun() {
    if (run_.empty()) return true;
    Open& parent = open_.back();
    if (!(parent.holdsElements && isBlank(run_))) {
      xmlNodePtr text = xmlNewDocTextLen(nullptr, xml(run_.data()), static_cast<int>(run_.size()));
      if (text == nullptr) return false;
      appendLast(parent.element, text);
    }
    run_.clear();
    return true;
  }

  // At "<": reads "<name>" or "<name/>".
  bool startTag() {
    if (at_ >= text_.size() || text_[at_] != '<') return false;
    ++at_;
    const std::string_view tag = name();
    if (tag.empty()) return false;
    bool empty = false;
    if (at_ + 1 < text_.size() && text_[at_] == '/' && text_[at_ + 1] == '>') {
      empty = true;
      at_ += 2;
    } else if (at_ < text_.size() && text_[at_] == '>') {
      ++at_;
    } else {
      return false;
    }
    // The element takes the copied name over.
    xmlChar* copied = xmlStrndup(xml(tag.data()), static_cast<int>(tag.size()));
    xmlNodePtr element = copied != nullptr ? xmlNewNodeEatName(nullptr, copied) : nullptr;
    if (element == nullptr) return false;
    if (open_.empty()) {
      root_ = element;
    } else {
      // The run before an element is beside an element child.
      open_.back().holdsElements = true;
      if (!flushRun()) {
        xmlFreeNode(element);
        return false;
      }
      appendLast(open_.back().element, element);
    }
    if (!empty) {
      if (open_.size() >= kMaxDepth) return false;
      open_.push_back(Open{element, tag, false});
    }
    return true;
  }

  // At "</": reads "</name>" closing the open element.
  bool endTag() {
    at_ += 2;
    const std::string_view tag = name();
    if (tag.empty() || tag != open_.back().name) return false;
    if (at_ >= text_.size() || text_[at_] != '>') return false;
    ++at_;
    if (!flushRun()) return false;
    open_.pop_back();
    return true;
  }

  // At "&": one of the five predefined entities or a character reference to
  // a text character or carriage return.
  bool reference() {
    const std::size_t end = text_.find(';', at_);
    if (end == std::string::npos || end - at_ > kMaxReferenceLength) return false;
    const std::string_view body(text_.data() + at_ + 1, end - at_ - 1);
    char c = '\0';
    if (body == "amp") {
      c = '&';
    } else if (body == "lt") {
      c = '<';
    } else if (body == "gt") {
      c = '>';
    } else if (body == "quot") {
      c = '"';
    } else if (body == "apos") {
      c = '\'';
    } else if (body.size() >= 2 && body[0] == '#') {
      const bool hex = body[1] == 'x';
      const std::size_t first = hex ? 2 : 1;
      if (first >= body.size()) return false;
      long value = 0;
      for (std::size_t i = first; i < body.size(); ++i) {
        const int digit = hex ? hexValue(body[i]) : decimalValue(body[i]);
        if (digit < 0) return false;
        value = value * (hex ? 16 : 10) + digit;
      }
      if (value != '\r' && (value > 0x7E || !isTextChar(static_cast<char>(value)))) return false;
      c = static_cast<char>(value);
    } else {
      return false;
    }
    run_.push_back(c);
    at_ = end + 1;
    return true;
  }

  static const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

  const std::string& text_;
  std::size_t at_ = 0;
  xmlNodePtr root_ = nullptr;
  std::vector<Open> open_;
  std::string run_;
};

}  // namespace

XmlNode* parsePlainElement(const std::string& markup) {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  return PlainElementReader(markup).read();
}

}  // namespace platform
