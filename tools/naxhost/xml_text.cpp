/*
 * Reads element text and recognises error replies by searching the characters of a document,
 * without building a tree. elementText finds a tag pair and passes what lies between to unescape;
 * isErrorReply looks only at the first tag after an optional declaration.
 */
#include "naxhost/xml_text.h"

namespace naxhost {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string unescape(std::string_view text) {
  static constexpr struct {
    std::string_view entity;
    char character;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool replaced = false;
    for (const auto& e : kEntities) {
      if (text.compare(i, e.entity.size(), e.entity) == 0) {
        out += e.character;
        // The loop's ++i adds the last step. Going on after the entity means its result is not
        // read again: &amp;lt; becomes &lt; and not <.
        i += e.entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i];
  }
  return out;
}

}  // namespace

bool elementText(std::string_view document, std::string_view name, std::string* out) {
  // The '>' is left out so that one search finds both <name> and <name/>; the character after the
  // match tells them apart.
  std::string open = "<" + std::string(name);
  for (std::size_t at = document.find(open); at != std::string_view::npos;
       at = document.find(open, at + 1)) {
    std::size_t after = at + open.size();
    if (after >= document.size()) return false;
    if (document.compare(after, 2, "/>") == 0) {
      out->clear();
      return true;
    }
    if (document[after] != '>') continue;  // a longer name, or attributes
    std::size_t close = document.find("</" + std::string(name) + ">", after);
    if (close == std::string_view::npos) return false;
    *out = unescape(document.substr(after + 1, close - after - 1));
    return true;
  }
  return false;
}

bool isErrorReply(std::string_view reply) {
  std::size_t at = reply.find_first_not_of(kBlanks);
  if (at != std::string_view::npos && reply.compare(at, 5, "<?xml") == 0) {
    std::size_t end = reply.find("?>", at);
    if (end == std::string_view::npos) return false;
    at = reply.find_first_not_of(kBlanks, end + 2);
  }
  if (at == std::string_view::npos || reply.compare(at, 6, "<error") != 0) return false;
  if (at + 6 >= reply.size()) return false;
  // This character must end the tag's name, so <errors> does not count as <error>.
  char next = reply[at + 6];
  return next == '>' || next == '/' || kBlanks.find(next) != std::string_view::npos;
}

}  // namespace naxhost
