#include "platform/xml_plain_tree.h"

#include <cstddef>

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

class PlainTreeReader {
 public:
  PlainTreeReader(const std::string& markup, PlainTree* tree) : text_(markup), tree_(*tree) {}
  PlainTreeReader(const PlainTreeReader&) = delete;
  PlainTreeReader& operator=(const PlainTreeReader&) = delete;

  bool read() {
    tree_.nodes.clear();
    if (text_.size() > kMaxMarkup || !startTag()) return false;
    while (!open_.empty()) {
      if (at_ >= text_.size()) return false;
      const char c = text_[at_];
      bool read = false;
      if (c == '<') {
        read = next() == '/' ? endTag() : startTag();
      } else if (c == '&') {
        read = reference();
      } else {
        read = characters();
      }
      if (!read) return false;
    }
    return at_ == text_.size();
  }

 private:
  struct Open {
    int node;
    int lastChild;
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

  // Makes node the last child of the open element.
  void link(int node) {
    Open& parent = open_.back();
    if (parent.lastChild < 0) {
      tree_.nodes[static_cast<std::size_t>(parent.node)].firstChild = node;
    } else {
      tree_.nodes[static_cast<std::size_t>(parent.lastChild)].nextSibling = node;
    }
    parent.lastChild = node;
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
  void flushRun() {
    if (run_.empty()) return;
    if (!(open_.back().holdsElements && isBlank(run_))) {
      tree_.nodes.emplace_back();
      tree_.nodes.back().text.swap(run_);
      link(static_cast<int>(tree_.nodes.size() - 1));
    }
    run_.clear();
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
    if (!open_.empty()) {
      // The run before an element is beside an element child.
      open_.back().holdsElements = true;
      flushRun();
    }
    tree_.nodes.emplace_back();
    tree_.nodes.back().name = tag;
    const int node = static_cast<int>(tree_.nodes.size() - 1);
    if (!open_.empty()) link(node);
    if (!empty) {
      if (open_.size() >= kMaxDepth) return false;
      open_.push_back(Open{node, -1, false});
    }
    return true;
  }

  // At "</": reads "</name>" closing the open element.
  bool endTag() {
    at_ += 2;
    const std::string_view tag = name();
    if (tag.empty() || tag != tree_.nodes[static_cast<std::size_t>(open_.back().node)].name) {
      return false;
    }
    if (at_ >= text_.size() || text_[at_] != '>') return false;
    ++at_;
    flushRun();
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

  const std::string& text_;
  PlainTree& tree_;
  std::size_t at_ = 0;
  std::vector<Open> open_;
  std::string run_;
};

}  // namespace

bool readPlainTree(const std::string& markup, PlainTree* tree) {
  return PlainTreeReader(markup, tree).read();
}

}  // namespace platform
