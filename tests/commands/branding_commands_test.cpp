// nax_getMediaBranding and nax_getPayloadDependency against the sample media
// and machine, through processMessage.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "commands/command_fixture.h"
#include "support/other_users.h"
#include "utils/log_lines.h"

namespace commandtest {
namespace {

namespace fs = std::filesystem;

// The payload most branding cases ask for; the sample media stores both a ProductIcon and a
// ProductIcon16 text for it.
const std::string kCore = "{STUDIO-CORE-2.0}";

// Puts the two arguments nax_getMediaBranding requires first and then more, which carries
// ready-made elements such as NeedAsFile and FileName. The values are pasted in as they are, so a
// value with markup characters would have to be escaped by the caller.
std::string brandingArgs(const std::string& type, const std::string& payload,
                         const std::string& more = "") {
  return naxargs("<resourceType>" + type + "</resourceType><payloadid>" + payload +
                 "</payloadid>" + more);
}

// One payload element of the expected dependency reply. Replies are compared as whole texts, so
// the order of the leaves and the indentation are part of what is tested. Values must be passed
// already escaped, as "{A&amp;B}" is further down.
std::string dependencyElement(const std::string& id, const std::string& type,
                              const std::string& family, const std::string& name,
                              const std::string& version) {
  const std::string in = "      ";
  return "    <payload>\n" + xmlLeaf(in, "payloadID", id) + xmlLeaf(in, "type", type) +
         xmlLeaf(in, "product_family", family) + xmlLeaf(in, "product_name", name) +
         xmlLeaf(in, "version", version) + "    </payload>\n";
}

class BrandingTest : public CommandTest {};

// ---- The stored text, and the replies that write no file. ----

class BrandingTextTest : public BrandingTest, public ::testing::WithParamInterface<CommandCase> {};

// Sends one request and checks three things: the exact reply, that no file appeared, and, where
// the case names one, the log line.
TEST_P(BrandingTextTest, Answers) {
  const CommandCase& c = GetParam();
  startOn(naxsample::sampleMedia(), true);
  // Taken after the start and before the request, so only changes made by the request itself can
  // show up as a difference.
  const auto before = treeSnapshot(naxtest::sandboxDir() + "/media");
  // The argument text "-" is a marker for a request without any xmlData, which is not the same as
  // sending an empty or malformed text.
  EXPECT_EQ(c.arguments == "-" ? sendWithoutXmlData(c.command) : send(c.command, c.arguments),
            c.reply);
  // No file was written, in the temporary folder or anywhere near it.
  EXPECT_TRUE(fs::is_empty(applet()->tempFolder));
  EXPECT_EQ(treeSnapshot(naxtest::sandboxDir() + "/media"), before);
  std::string log = finishAndReadLog();
  // A case with an empty line makes no claim about the log. Some cases with a failing reply use
  // this too, for example type_is_case_sensitive, so an empty line does not mean that nothing is
  // logged.
  if (!c.line.empty()) {
    EXPECT_TRUE(hasLine(log, c.level, c.line)) << log;
  }
}

// The plain text answer, shared by the NeedAsFile cases that must not produce a file and by the
// test without a temporary folder.
const std::string kIcon16Reply = resultOne("media", naxsample::kSampleIcon16);

// The NeedAsFile cases pin down that "no", "true", an empty element and " yes" with a leading
// blank all give the text, even with a FileName present. The case "neither" shows that the type is
// looked for before the payload, as its log line names the type. A missing payload gives kGeneric
// for branding but kInvalid for dependencies, and "PayloadID" does not count as "payloadid". A
// file name that is "." or "..", or that holds a slash, is refused before anything is written.
INSTANTIATE_TEST_SUITE_P(
    Branding, BrandingTextTest,
    ::testing::Values(
        CommandCase{"text", "nax_getMediaBranding", brandingArgs("ProductIcon16", kCore),
                    kIcon16Reply, "", ""},
        CommandCase{"need_as_file_no", "nax_getMediaBranding",
                    brandingArgs("ProductIcon16", kCore, "<NeedAsFile>no</NeedAsFile>"),
                    kIcon16Reply, "", ""},
        CommandCase{"need_as_file_true", "nax_getMediaBranding",
                    brandingArgs("ProductIcon16", kCore, "<NeedAsFile>true</NeedAsFile>"),
                    kIcon16Reply, "", ""},
        CommandCase{"need_as_file_empty", "nax_getMediaBranding",
                    brandingArgs("ProductIcon16", kCore, "<NeedAsFile/><FileName>x</FileName>"),
                    kIcon16Reply, "", ""},
        CommandCase{"need_as_file_yes_with_blank", "nax_getMediaBranding",
                    brandingArgs("ProductIcon16", kCore, "<NeedAsFile> yes</NeedAsFile>"),
                    kIcon16Reply, "", ""},
        // Text that is not base64 is answered unchanged when no file is asked for.
        CommandCase{"not_base64_as_text", "nax_getMediaBranding",
                    brandingArgs("productName", naxsample::kSampleProductID),
                    resultOne("media", "Studio Suite 2.0"), "", ""},
        CommandCase{"no_row", "nax_getMediaBranding", brandingArgs("ProductIcon", "{NONE}"),
                    kRecordNotFound, "DEBUG", "No media brading data for {NONE}"},
        CommandCase{"runtime_has_no_big_icon", "nax_getMediaBranding",
                    brandingArgs("ProductIcon", "{SHARED-RUNTIME-3.2}"), kRecordNotFound, "DEBUG",
                    "No media brading data for {SHARED-RUNTIME-3.2}"},
        CommandCase{"type_is_case_sensitive", "nax_getMediaBranding",
                    brandingArgs("producticon16", kCore), kRecordNotFound, "", ""},
        CommandCase{"empty_type", "nax_getMediaBranding", brandingArgs("", kCore),
                    kRecordNotFound, "", ""},
        CommandCase{"empty_payload", "nax_getMediaBranding", brandingArgs("ProductIcon", ""),
                    kRecordNotFound, "DEBUG", "No media brading data for "},
        CommandCase{"no_type", "nax_getMediaBranding",
                    naxargs("<payloadid>" + kCore + "</payloadid>"), kGeneric, "ERROR",
                    "Resource type does not exits"},
        CommandCase{"no_payload", "nax_getMediaBranding",
                    naxargs("<resourceType>ProductIcon</resourceType>"), kGeneric, "ERROR",
                    "payload does not exits in args..."},
        CommandCase{"neither", "nax_getMediaBranding", naxargs(""), kGeneric, "ERROR",
                    "Resource type does not exits"},
        CommandCase{"no_xmldata", "nax_getMediaBranding", "-", kGeneric, "ERROR",
                    "Could not create the xml object"},
        CommandCase{"not_xml", "nax_getMediaBranding", "ProductIcon", kGeneric, "ERROR",
                    "Could not create the xml object"},
        CommandCase{"other_root", "nax_getMediaBranding",
                    "<args><resourceType>ProductIcon</resourceType></args>", kGeneric, "ERROR",
                    "Resource type does not exits"},
        // Names that would lead out of the temporary folder.
        CommandCase{"file_name_with_slash", "nax_getMediaBranding",
                    brandingArgs("ProductIcon", kCore,
                                 "<NeedAsFile>yes</NeedAsFile><FileName>a/b</FileName>"),
                    kGeneric, "ERROR", "Error in writing branding info to file"},
        CommandCase{"file_name_up", "nax_getMediaBranding",
                    brandingArgs("ProductIcon", kCore,
                                 "<NeedAsFile>yes</NeedAsFile><FileName>../x</FileName>"),
                    kGeneric, "ERROR", "Error in writing branding info to file"},
        CommandCase{"file_name_dot", "nax_getMediaBranding",
                    brandingArgs("ProductIcon", kCore,
                                 "<NeedAsFile>yes</NeedAsFile><FileName>.</FileName>"),
                    kGeneric, "ERROR", "Error in writing branding info to file"},
        CommandCase{"file_name_dot_dot", "nax_getMediaBranding",
                    brandingArgs("ProductIcon", kCore,
                                 "<NeedAsFile>yes</NeedAsFile><FileName>..</FileName>"),
                    kGeneric, "ERROR", "Error in writing branding info to file"},
        // nax_getPayloadDependency
        CommandCase{"dependency_conflict", "nax_getPayloadDependency",
                    naxargs("<payloadid>{STUDIO-FONTS-2.0}</payloadid>"),
                    resultDocument("  <payloads>\n" +
                                   dependencyElement("{LEGACY-FONTS-1.0}", "conflict",
                                                     "LegacyFonts", "Legacy Fonts", "1.0") +
                                   "  </payloads>\n"),
                    "", ""},
        CommandCase{"dependency_upgrade", "nax_getPayloadDependency",
                    naxargs("<payloadid>{SHARED-RUNTIME-3.2}</payloadid>"),
                    resultDocument("  <payloads>\n" +
                                   dependencyElement("{SHARED-RUNTIME-3.1}", "upgrade",
                                                     "SharedRuntime", "Shared Runtime", "3.1") +
                                   "  </payloads>\n"),
                    "", ""},
        CommandCase{"dependency_none", "nax_getPayloadDependency",
                    naxargs("<payloadid>{STUDIO-HELP-2.0}</payloadid>"), kRecordNotFound, "DEBUG",
                    "No record found while getting mdbGetDependencyDataEx 8"},
        CommandCase{"dependency_empty_id", "nax_getPayloadDependency", naxargs("<payloadid/>"),
                    kRecordNotFound, "DEBUG",
                    "No record found while getting mdbGetDependencyDataEx 8"},
        CommandCase{"dependency_no_payload", "nax_getPayloadDependency",
                    naxargs("<PayloadID>{STUDIO-FONTS-2.0}</PayloadID>"), kInvalid, "ERROR",
                    "payload does not exits in args..."},
        CommandCase{"dependency_no_xmldata", "nax_getPayloadDependency", "-", kGeneric, "ERROR",
                    "Could not create the xml object"},
        CommandCase{"dependency_not_xml", "nax_getPayloadDependency", "{STUDIO-FONTS-2.0}",
                    kGeneric, "ERROR", "Could not create the xml object"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.label; });

// ---- Files. ----

const std::regex kUuidName("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// One request that must produce a file. needAsFile holds the spelling of "yes" to try; an empty
// fileName sends an empty FileName element, which must behave like no element at all.
struct FileCase {
  const char* label;
  std::string needAsFile;
  std::string fileName;  // "-": no FileName element
};

class BrandingFileTest : public BrandingTest, public ::testing::WithParamInterface<FileCase> {};

// Checks the file from three sides: the sandbox stays as it was, the temporary folder gains
// exactly one entry, and the path in the reply leads to that entry with the decoded bytes.
TEST_P(BrandingFileTest, WritesTheDecodedBytesIntoTheTemporaryFolder) {
  const FileCase& c = GetParam();
  startOn(naxsample::sampleMedia());
  const std::string folder = applet()->tempFolder;
  std::string more = "<NeedAsFile>" + c.needAsFile + "</NeedAsFile>";
  // An empty name still adds the element, as "<FileName></FileName>"; only "-" leaves it out.
  if (c.fileName != "-") more += "<FileName>" + c.fileName + "</FileName>";
  // The log file aside, nothing changes in the sandbox (the temporary folder
  // lies outside it).
  auto sandbox = [] {
    auto tree = treeSnapshot(naxtest::sandboxDir());
    for (auto it = tree.begin(); it != tree.end();) {
      // Erasing returns the iterator to the next entry, so the loop header must not step forward
      // itself; doing so would skip an entry after each removal.
      it = it->first.find("/home/Library/Logs") != std::string::npos ? tree.erase(it) : ++it;
    }
    return tree;
  };
  // The same filter is applied before and after the request, so log lines written in between
  // cannot make the two snapshots differ.
  const auto before = sandbox();
  std::string reply = send("nax_getMediaBranding", brandingArgs("ProductIcon", kCore, more));
  EXPECT_EQ(sandbox(), before);
  // The one new file is the one named in the reply.
  std::size_t files = 0;
  // Counts entries of whatever kind, so a leftover partial file or an extra folder would fail the
  // test as well.
  for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++files;
  EXPECT_EQ(files, 1u);
  std::string path = replyValue(reply, "//result/media_file");
  // Rebuilding the reply from the path just taken out of it proves that the reply holds nothing
  // besides that one element.
  EXPECT_EQ(reply, resultOne("media_file", path));
  // The file must lie directly in the folder, not in a folder below it.
  EXPECT_EQ(fs::path(path).parent_path().string(), folder);
  std::string name = fs::path(path).filename().string();
  if (c.fileName == "-" || c.fileName.empty()) {
    // regex_match needs the whole name to fit, so a generated name has no extension and no prefix.
    // The pattern also fixes the version digit 4 and the variant digit 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(name, kUuidName)) << name;
  } else {
    EXPECT_EQ(name, c.fileName);
  }
  EXPECT_EQ(naxtest::readFile(path), decodedBase64(naxsample::kSampleIcon32));
  // The eight bytes of the PNG signature are compared as a literal, which does not depend on the
  // helper decodedBase64. Were the helper and the command to decode wrongly in the same way, the
  // comparison above would pass but this one would not.
  EXPECT_EQ(naxtest::readFile(path).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

INSTANTIATE_TEST_SUITE_P(Branding, BrandingFileTest,
                         ::testing::Values(FileCase{"lower_named", "yes", "icon.png"},
                                           FileCase{"upper_named", "YES", "icon.png"},
                                           FileCase{"capital_uuid", "Yes", "-"},
                                           FileCase{"mixed_empty_name", "yEs", ""},
                                           FileCase{"name_with_blank", "yes", "my icon"},
                                           FileCase{"name_with_dots", "yes", "...png"},
                                           // At the file system's limit of 255 bytes.
                                           FileCase{"name_of_248_bytes", "yes", std::string(248, 'n')},
                                           FileCase{"name_of_255_bytes", "yes", std::string(255, 'n')}),
                         [](const ::testing::TestParamInfo<FileCase>& info) {
                           return info.param.label;
                         });

// Runs four file requests in one session: two without a name, which must not collide, and two with
// the same name, where the later content must win.
TEST_F(BrandingTest, EveryRequestWithoutANameWritesANewFileAndANameUsedBeforeIsReplaced) {
  startOn(naxsample::sampleMedia());
  const std::string yes = "<NeedAsFile>yes</NeedAsFile>";
  std::string first =
      replyValue(send("nax_getMediaBranding", brandingArgs("ProductIcon", kCore, yes)),
                 "//result/media_file");
  std::string second =
      replyValue(send("nax_getMediaBranding", brandingArgs("ProductIcon", kCore, yes)),
                 "//result/media_file");
  EXPECT_NE(first, second);
  const std::string named = yes + "<FileName>icon</FileName>";
  std::string big = replyValue(send("nax_getMediaBranding", brandingArgs("ProductIcon", kCore, named)),
                               "//result/media_file");
  std::string small =
      replyValue(send("nax_getMediaBranding", brandingArgs("ProductIcon16", kCore, named)),
                 "//result/media_file");
  // Equal paths show that the second request reused the name instead of choosing a fresh one.
  EXPECT_EQ(big, small);
  // The file must now hold the small icon exactly; bytes left over from the icon written first
  // would make it differ.
  EXPECT_EQ(naxtest::readFile(small), decodedBase64(naxsample::kSampleIcon16));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(applet()->tempFolder)) {
    names.push_back(entry.path().filename().string());
  }
  // Two generated names and one shared name: four requests leave three files.
  EXPECT_EQ(names.size(), 3u);
  // The files stay until endApplet removes the folder.
  const std::string folder = applet()->tempFolder;
  EXPECT_EQ(send("endApplet"), kSuccess);
  // The folder goes together with the three files still in it, so the removal has to be recursive.
  EXPECT_FALSE(fs::exists(folder));
}

// Separates the two uses of a stored text: as text it is passed through without decoding, as a
// file it must decode completely or the request fails.
TEST_F(BrandingTest, StoredTextsThatAreNotBase64OrNull) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // Replaces the sample's branding rows; each row is payload, type and text. "Zm9vY" has five
  // characters: the first four give "foo", and the fifth carries six bits, too few for a byte.
  // "AB=C" has its padding before the end. The row with {} stores NULL, and the last one breaks
  // its base64 over two lines.
  media.branding = {{"{X}", "short", std::string("Zm9vY")},
                    {"{X}", "pad", std::string("AB=C")},
                    {"{X}", "null", {}},
                    {"{X}", "lines", std::string("Zm9v\nYmFy\r\n")}};
  startOn(media, true);
  const std::string yes = "<NeedAsFile>yes</NeedAsFile>";
  // As text: unchanged.
  EXPECT_EQ(send("nax_getMediaBranding", brandingArgs("short", "{X}")), resultOne("media", "Zm9vY"));
  // A row whose text is NULL is still a row, so the answer is an empty element and not
  // kRecordNotFound.
  EXPECT_EQ(send("nax_getMediaBranding", brandingArgs("null", "{X}")),
            resultDocument("  <media/>\n"));
  // As a file: refused, or for NULL an empty file.
  EXPECT_EQ(send("nax_getMediaBranding", brandingArgs("short", "{X}", yes)), kGeneric);
  // Padding followed by another character is refused as a whole; no file with the part decoded so
  // far may remain, which the count below confirms.
  EXPECT_EQ(send("nax_getMediaBranding", brandingArgs("pad", "{X}", yes)), kGeneric);
  std::string empty =
      replyValue(send("nax_getMediaBranding", brandingArgs("null", "{X}", yes)),
                 "//result/media_file");
  // fs::file_size would throw for a missing file, so its existence is checked first; this check
  // only records a failure, though, and does not stop the test.
  EXPECT_TRUE(fs::is_regular_file(empty));
  EXPECT_EQ(fs::file_size(empty), 0u);
  std::string lines =
      replyValue(send("nax_getMediaBranding", brandingArgs("lines", "{X}", yes)),
                 "//result/media_file");
  // Line breaks inside the text are skipped: "Zm9v" gives "foo" and "YmFy" gives "bar".
  EXPECT_EQ(naxtest::readFile(lines), "foobar");
  // Only the two good files were written.
  std::size_t files = 0;
  for (auto it = fs::directory_iterator(applet()->tempFolder); it != fs::directory_iterator();
       ++it) {
    ++files;
  }
  // The empty file for NULL and "foobar"; the two refused requests add nothing.
  EXPECT_EQ(files, 2u);
  std::string log = finishAndReadLog();
  // Two, one for each refused file request. The earlier request for "short" as text must not add a
  // third, since it does no decoding.
  EXPECT_EQ(utilstest::countOf(log, "\t[INFO] Native-Utils - Failed to decode from base 64.\n"), 2);
  EXPECT_EQ(utilstest::countOf(log, logLine("ERROR", "Error in writing branding info to file")), 2);
}

// A first startApplet that failed at the temporary folder leaves the media
// session open and no folder: no file may land at "/<name>".
TEST_F(BrandingTest, WithoutATemporaryFolderNoFileIsWritten) {
  // A normal start, after which the folder is taken away both on disk and in the applet's own
  // record to reach the state described above.
  startOn(naxsample::sampleMedia(), true);
  fs::remove_all(applet()->tempFolder);
  applet()->tempFolder.clear();
  // The process number makes it unlikely that an unrelated file of that name already lies in "/",
  // which would fail the check below for the wrong reason.
  const std::string name = "nax-branding-test-" + std::to_string(::getpid());
  EXPECT_EQ(send("nax_getMediaBranding",
                 brandingArgs("ProductIcon", kCore,
                              "<NeedAsFile>yes</NeedAsFile><FileName>" + name + "</FileName>")),
            kGeneric);
  // The generated name takes another path through the naming, so the missing folder is tried with
  // it as well.
  EXPECT_EQ(send("nax_getMediaBranding",
                 brandingArgs("ProductIcon", kCore, "<NeedAsFile>yes</NeedAsFile>")),
            kGeneric);
  // An empty folder joined with "/" and the name would give just this path.
  EXPECT_FALSE(fs::exists("/" + name));
  // The text still comes back.
  EXPECT_EQ(send("nax_getMediaBranding", brandingArgs("ProductIcon16", kCore)), kIcon16Reply);
  std::string log = finishAndReadLog();
  EXPECT_NE(log.find("\t[FATAL] Native-Utils - Error in creating Directory path .\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in writing branding info to file")) << log;
}

// ---- The temporary folder's path after endApplet. ----

// What stands at the kept path of the session's deleted temporary folder when
// nax_getMediaBranding asks for a file there, as another local user could
// have put it: the folder's name was visible in /tmp.
struct FolderCase {
  const char* label;
  // Puts it at path; elsewhere is a folder of the test's own outside /tmp.
  void (*plant)(const std::string& path, const std::string& elsewhere);
  bool accepted;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }

void makeFolder(const std::string& path, fs::perms mode) {
  ASSERT_TRUE(fs::create_directory(path));
  fs::permissions(path, mode);
}

const fs::perms k0755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;

class BrandingFolderTest : public BrandingTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(BrandingFolderTest, WritesOnlyIntoAFolderOfItsOwn) {
  const FolderCase& c = GetParam();
  const std::string folder = startAgainAfterTheFolderWent();
  const std::string elsewhere = naxtest::sandboxDir() + "/elsewhere";
  makeFolder(elsewhere, k0755);
  c.plant(folder, elsewhere);
  if (IsSkipped() || HasFatalFailure()) return;
  const fs::file_status planted = fs::symlink_status(folder);
  std::map<std::string, std::string> plantedTree;
  if (fs::is_directory(planted)) plantedTree = treeSnapshot(folder);

  std::string reply =
      send("nax_getMediaBranding",
           brandingArgs("ProductIcon", kCore,
                        "<NeedAsFile>yes</NeedAsFile><FileName>icon.png</FileName>"));
  // Nothing reached the other folder, whatever stood at the path.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  if (c.accepted) {
    EXPECT_EQ(reply, resultOne("media_file", folder + "/icon.png"));
    EXPECT_EQ(naxtest::readFile(folder + "/icon.png"), decodedBase64(naxsample::kSampleIcon32));
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_EQ(fs::status(folder).permissions(), k0755);
    // The folder made again goes with the next endApplet, as the first did.
    EXPECT_EQ(send("endApplet"), kSuccess);
    EXPECT_FALSE(naxtest::pathExists(folder));
  } else {
    EXPECT_EQ(reply, kGeneric);
    // What stood there stays as it was.
    EXPECT_EQ(fs::symlink_status(folder).type(), planted.type());
    EXPECT_EQ(fs::symlink_status(folder).permissions(), planted.permissions());
    if (fs::is_directory(planted)) {
      EXPECT_EQ(treeSnapshot(folder), plantedTree);
    }
  }
  const std::string log = finishAndReadLog();
  const std::string notMade = "\t[FATAL] Native-Utils - Error in creating Directory path " +
                              folder + ".\n";
  if (c.accepted) {
    EXPECT_EQ(log.find(notMade), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find(notMade), std::string::npos) << log;
    EXPECT_NE(log.find("\t[WARN] Native-Utils - Error is "), std::string::npos) << log;
    EXPECT_TRUE(hasLine(log, "ERROR", "Error in writing branding info to file")) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AfterEndApplet, BrandingFolderTest,
    ::testing::Values(
        FolderCase{"link_to_a_folder",
                   [](const std::string& path, const std::string& elsewhere) {
                     fs::create_directory_symlink(elsewhere, path);
                   },
                   false},
        FolderCase{"dangling_link",
                   [](const std::string& path, const std::string& elsewhere) {
                     fs::create_directory_symlink(elsewhere + "/not-yet", path);
                   },
                   false},
        FolderCase{"regular_file",
                   [](const std::string& path, const std::string&) {
                     naxtest::writeFile(path, "planted");
                   },
                   false},
        FolderCase{"another_users_folder",
                   [](const std::string& path, const std::string&) {
                     if (::geteuid() != 0) GTEST_SKIP() << "chown needs root";
                     makeFolder(path, k0755);
                     ASSERT_EQ(::chown(path.c_str(), naxtest::kStrangerUid, naxtest::kStrangerUid),
                               0);
                   },
                   false},
        FolderCase{"group_writable",
                   [](const std::string& path, const std::string&) {
                     makeFolder(path, k0755 | fs::perms::group_write);
                   },
                   false},
        FolderCase{"others_writable",
                   [](const std::string& path, const std::string&) {
                     makeFolder(path, k0755 | fs::perms::others_write);
                   },
                   false},
        FolderCase{"nothing", [](const std::string&, const std::string&) {}, true},
        FolderCase{"own_folder",
                   [](const std::string& path, const std::string&) { makeFolder(path, k0755); },
                   true}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.label; });

// Shows that the rows are chosen by payload alone and that their types are reported, not
// interpreted.
TEST_F(BrandingTest, DependencyRowsInQueryOrderWhateverTheirType) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // Five rows, four of them for {X}. Sorting by identifier would put {A&B} first and sorting by
  // type would move {CON} ahead of {UP}, so the expected order can only be that of the rows.
  // "Upgrade" with a capital and a NULL type must both come through.
  media.dependencies = {
      {"{X}", "{UP}", "F", "Up", "2", "upgrade"},
      {"{OTHER}", "{NO}", "F", "No", "1", "requires"},
      {"{X}", "{CON}", "F", "Con", "1", "conflict"},
      {"{X}", "{NULLS}", {}, {}, {}, {}},
      {"{X}", "{A&B}", "F<G>", "N", "1", "Upgrade"},
  };
  startOn(media);
  // NULL columns become empty leaves and do not drop the row. The markup characters of the last
  // row come back escaped, as in "F&lt;G&gt;".
  EXPECT_EQ(send("nax_getPayloadDependency", naxargs("<payloadid>{X}</payloadid>")),
            resultDocument("  <payloads>\n" + dependencyElement("{UP}", "upgrade", "F", "Up", "2") +
                           dependencyElement("{CON}", "conflict", "F", "Con", "1") +
                           dependencyElement("{NULLS}", "", "", "", "") +
                           dependencyElement("{A&amp;B}", "Upgrade", "F&lt;G&gt;", "N", "1") +
                           "  </payloads>\n"));
}

// One bad text must not lead to a reply with the remaining rows, because a caller could not tell
// that a dependency is missing.
TEST_F(BrandingTest, ADependencyTextThatIsNotUtf8FailsTheWholeReply) {
  naxsample::MediaContent media = naxsample::sampleMedia();
  // The byte E9 opens a three-byte sequence in UTF-8, but the text ends right after it. The good
  // row stands first, so the failure comes when part of the reply could already have been built.
  media.dependencies = {{"{X}", "{A}", "F", "A", "1", "requires"},
                        {"{X}", "{B}", std::string("caf\xe9"), "B", "1", "requires"}};
  startOn(media);
  EXPECT_EQ(send("nax_getPayloadDependency", naxargs("<payloadid>{X}</payloadid>")), kGeneric);
  EXPECT_TRUE(hasLine(finishAndReadLog(), "ERROR", "Error in generating xml"));
}

// Keeps a broken database apart from an empty result: a missing table must give kMdbError, not
// kRecordNotFound.
TEST_F(BrandingTest, AMediaDatabaseWithoutTheTablesIsADatabaseError) {
  // The steps of the start are done one by one here, since the database has to be changed after it
  // is written and before the session opens it.
  writeMedia(naxsample::sampleMedia());
  sqlite3* db = nullptr;
  // ASSERT rather than EXPECT, because the statements below need an open database and the test
  // means nothing if the tables are still there.
  ASSERT_EQ(sqlite3_open((mediaFolder() + "/Media_db.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DROP TABLE Branding; DROP TABLE DependencyData;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // Closed before the session starts, so that this connection holds no lock on the file while the
  // commands read it.
  sqlite3_close(db);
  initialize(true);
  // The start succeeds without the two tables, so the errors below come from the two queries and
  // not from a session that failed to open.
  ASSERT_EQ(startInstall(), resultOne("media_signature", naxsample::kSampleProductID));
  EXPECT_EQ(send("nax_getMediaBranding", brandingArgs("ProductIcon", kCore)), kMdbError);
  EXPECT_EQ(send("nax_getPayloadDependency", naxargs("<payloadid>" + kCore + "</payloadid>")),
            kMdbError);
  std::string log = finishAndReadLog();
  // The two commands give the same reply but log at different levels: WARN for branding, ERROR for
  // dependencies.
  EXPECT_TRUE(hasLine(log, "WARN", "Error in getting mdbGetBrandingData 12")) << log;
  EXPECT_TRUE(hasLine(log, "ERROR", "Error in getting mdbGetDependencyDataEx 12")) << log;
}

}  // namespace
}  // namespace commandtest
