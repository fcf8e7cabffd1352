// CommandArguments: the one reader of a command's argument document, the
// "naxargs" element carried in the message's xmlData. Every argument is read
// with the query "//naxargs/<name>": the first such element in document order,
// names compared exactly, its string value taken unchanged.
//
// Thread: the host's calling thread; one object per handler call.
#pragma once

#include <string>
#include <vector>

#include "frame/message_object.h"
#include "frame/xml_parser.h"

class CommandArguments {
 public:
  CommandArguments() = default;
  CommandArguments(const CommandArguments&) = delete;
  CommandArguments& operator=(const CommandArguments&) = delete;

  // Loads msg's xmlData. False for an empty xmlData or text that is not
  // well-formed XML; the handler then logs its parse-failure line and answers
  // its parse-failure reply.
  bool load(const MessageObject& msg);

  // *value = the argument's text; false (and *value untouched) when no such
  // element exists. A present but empty element gives "" and true.
  bool read(const char* name, std::string* value);

  // Whether the argument's element is present (optional arguments).
  bool has(const char* name);

  // The values of the list argument container/arg, in document order; an
  // absent container or no arg element gives an empty list. False only when
  // the query itself fails.
  bool readList(const char* container, std::vector<std::string>* values);

  // The markup of the argument's first child (an argument that carries a whole
  // document); false when the argument is missing or has no child.
  bool readMarkup(const char* name, std::string* markup);

  // A number in an argument, converted as atoi does: optional leading blanks
  // and sign, then the leading digits; 0 when there are none.
  static int toNumber(const std::string& text);

 private:
  static std::string queryFor(const char* name);
  XMLParser parser_;
};
