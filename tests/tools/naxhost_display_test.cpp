// What the host stand-in makes of the library's documents: error replies for
// its exit status, and the terminal display of deployment messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "naxhost/terminal_display.h"
#include "naxhost/xml_text.h"

namespace {

// One reply document and whether it counts as an error; the label becomes part of the test's name.
struct ReplyCase {
  const char* label;
  const char* reply;
  bool error;
};

class ErrorReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ErrorReply, IsAnErrorExactlyWhenItsRootIsError) {
  EXPECT_EQ(naxhost::isErrorReply(GetParam().reply), GetParam().error);
}

// The cases mark the edges of the rule: an XML declaration before the root is skipped, an <error>
// nested in <result> does not count, <errors> must not match by its first letters, and a text
// without any root element is no error.
INSTANTIATE_TEST_SUITE_P(
    Replies, ErrorReply,
    ::testing::Values(
        ReplyCase{"fixed_error", "<error>Error method not found.</error>", true},
        ReplyCase{"declared_error", "<?xml version=\"1.0\"?>\n<error>Record not Found</error>\n", true},
        ReplyCase{"empty_error", "<error/>", true},
        ReplyCase{"result", "<?xml version=\"1.0\"?>\n<result><error>x</error></result>", false},
        ReplyCase{"success", "<success/>", false},
        ReplyCase{"longer_name", "<errors>x</errors>", false},
        ReplyCase{"empty", "", false},
        ReplyCase{"declaration_only", "<?xml version=\"1.0\"?>", false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.label; });

// The body is inserted as it stands, so a caller must pass well-formed XML with special characters
// already escaped, as in "a&amp;b". The line breaks and indentation around it check that the
// reader copes with white space between elements.
std::string message(const std::string& name, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<command>\n  <message>" + name +
         "</message>\n  <isAsync>true</isAsync>\n  <xmlData>\n    " + body +
         "\n  </xmlData>\n</command>";
}

// The figures are passed as text, not as numbers, so that a case can fix the exact digits or send
// something unreadable such as "half".
std::string progress(const std::string& id, const char* payload, const char* total) {
  return message("naxui_progressUpdate", "<progress><payloadid>" + id + "</payloadid>"
                                         "<payload_progress>" + payload + "</payload_progress>"
                                         "<total_progress>" + total + "</total_progress></progress>");
}

// The xml and text members own their strings because the documents are put together at run time by
// message() and progress().
struct LineCase {
  const char* label;
  std::string xml;
  naxhost::MessageLine::Kind kind;
  std::string text;
};

class MessageLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(MessageLines, ShowEachMessageAsAUserInterfaceWould) {
  // For kDocument the text stays empty; the display then prints the whole document instead of a
  // line.
  naxhost::MessageLine line = naxhost::describeMessage(GetParam().xml);
  EXPECT_EQ(line.kind, GetParam().kind);
  EXPECT_EQ(line.text, GetParam().text);
}

using Kind = naxhost::MessageLine::Kind;
// Percentages are cut, not rounded: 0.166667 shows as 16%. Plain cutting would go wrong for 0.29,
// because 0.29 * 100 is slightly below 29 in binary floating point, yet 29% is expected. The bar
// has 20 cells of 5% each and counts full ones only, so 29% fills five. Figures outside 0 to 1 are
// clamped: 7.5 gives 100% and -2 gives 0%. A figure that is no number turns the message into
// kDocument.
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageLines,
    ::testing::Values(
        LineCase{"progress_start", progress("{CORE}", "0.000000", "0.000000"), Kind::kProgress,
                 "{CORE} [                    ]   0%  total   0%"},
        LineCase{"progress_half", progress("{CORE}", "0.500000", "0.166667"), Kind::kProgress,
                 "{CORE} [##########          ]  50%  total  16%"},
        LineCase{"progress_done", progress("{CORE}", "1.000000", "1.000000"), Kind::kProgress,
                 "{CORE} [####################] 100%  total 100%"},
        // The engine's figures are not checked: the bar stays within its width.
        LineCase{"progress_out_of_range", progress("{CORE}", "7.5", "-2"), Kind::kProgress,
                 "{CORE} [####################] 100%  total   0%"},
        LineCase{"progress_escaped_id", progress("a&amp;b", "0.25", "0.1"), Kind::kProgress,
                 "a&b [#####               ]  25%  total  10%"},
        LineCase{"progress_binary_fraction", progress("{CORE}", "0.29", "0.57"), Kind::kProgress,
                 "{CORE} [#####               ]  29%  total  57%"},
        LineCase{"progress_unreadable_figure", progress("{CORE}", "half", "0.1"), Kind::kDocument,
                 ""},
        LineCase{"disk_prompt",
                 message("naxui_diskChangeMessage",
                         "<result><disk_message>Insert disk &lt;2&gt;</disk_message></result>"),
                 Kind::kLine, "disk prompt: Insert disk <2>"},
        LineCase{"exit", message("naxui_exitMessage", "<exit><exit_code>0</exit_code></exit>"),
                 Kind::kLine, "exit code: 0"},
        LineCase{"exit_conflicting",
                 message("naxui_exitMessage",
                         "<exit><exit_code>19</exit_code>"
                         "<conflicting_process>Studio</conflicting_process></exit>"),
                 Kind::kLine, "exit code: 19 (conflicting processes: Studio)"},
        LineCase{"other_message", message("naxui_operationalResults", "<result/>"),
                 Kind::kDocument, ""},
        LineCase{"not_a_message", "<result/>", Kind::kDocument, ""}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.label; });

// The stream was written to before, and C requires a flush or a repositioning between writing and
// reading; rewind does that and also goes back to the start. The loop ends at the first read that
// yields nothing.
std::string readBack(std::FILE* file) {
  std::string out;
  std::rewind(file);
  char chunk[1024];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, got);
  return out;
}

// One line per payload, rewritten in place while that payload runs; any
// other output first ends the open line.
TEST(TerminalDisplay, UpdatesOneLinePerPayloadInPlace) {
  // A temporary file takes the terminal's place, so every control character the display writes can
  // be compared; it is deleted when it is closed.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  naxhost::TerminalDisplay display(file);
  display.show(1, progress("{A}", "0.0", "0.0"));
  // Same payload as before, so the line is rewritten: a carriage return goes out first and no line
  // feed.
  display.show(2, progress("{A}", "1.0", "0.5"));
  display.show(3, message("naxui_diskChangeMessage",
                          "<result><disk_message>Disk 2</disk_message></result>"));
  // The disk prompt has ended the line of {A}, so this message starts a fresh line without a
  // carriage return, although the payload is the same.
  display.show(4, progress("{A}", "1.0", "0.5"));
  // A different payload ends the open line of {A} with a line feed and begins its own.
  display.show(5, progress("{B}", "1.0", "1.0"));
  // A message without a line of its own is printed as a whole document under the number given to
  // show().
  display.show(6, message("naxui_operationalResults", "<result/>"));
  display.show(7, progress("{B}", "1.0", "1.0"));
  display.endProgressLine();
  // No line is open any more, so the second call must write nothing; the expected text ends with a
  // single line feed.
  display.endProgressLine();
  const std::string clear = "\x1b[K";
  EXPECT_EQ(readBack(file),
            "{A} [                    ]   0%  total   0%" + clear +
                "\r{A} [####################] 100%  total  50%" + clear + "\n" +
                "disk prompt: Disk 2\n" +
                "{A} [####################] 100%  total  50%" + clear + "\n" +
                "{B} [####################] 100%  total 100%" + clear + "\n" +
                "<~ message 6:\n" + message("naxui_operationalResults", "<result/>") + "\n" +
                "{B} [####################] 100%  total 100%" + clear + "\n");
  std::fclose(file);
}

}  // namespace
