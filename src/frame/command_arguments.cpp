/*
 * Turns argument names into XPath-style queries on the document that load parsed, so load must
 * succeed before the readers are used. toNumber stands apart: it works on text already read and
 * keeps no state.
 */
#include "frame/command_arguments.h"

#include <cctype>
#include <climits>

bool CommandArguments::load(const MessageObject& msg) {
  return parser_.initWithXMLString(msg.xmlData);
}

std::string CommandArguments::queryFor(const char* name) { return std::string("//naxargs/") + name; }

bool CommandArguments::read(const char* name, std::string* value) {
  return parser_.stringValueForXQuery(queryFor(name), value);
}

bool CommandArguments::has(const char* name) { return parser_.nodeExistsXQuery(queryFor(name)); }

bool CommandArguments::readList(const char* container, std::vector<std::string>* values) {
  // For a container named "items" the query is "//naxargs/items/arg".
  return parser_.stringValueListForXQuery(queryFor(container) + "/arg", values, nullptr);
}

bool CommandArguments::readMarkup(const char* name, std::string* markup) {
  XMLNode* node = parser_.getNodeForXQuery(queryFor(name));
  return node != nullptr && parser_.getNodeXMLString(node, markup);
}

int CommandArguments::toNumber(const std::string& text) {
  // atoi itself has undefined behaviour on overflow; saturate instead.
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  // One sign at most is consumed, so "-+5" has no leading digits and gives 0.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  // isdigit is undefined for negative values other than EOF, hence the cast for bytes above 127.
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    // The cap is one above INT_MAX so that "-2147483648" still gives INT_MIN. Capping at each
    // digit keeps long long from overflowing: "99999999999" stays at 2147483648 and returns
    // 2147483647.
    if (value > static_cast<long long>(INT_MAX) + 1) {
      value = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}
