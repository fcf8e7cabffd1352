/*
 * Builds the folder-token elements from a constant table. Each row is turned into a path by
 * tokenPath and becomes one child of mac, which is then hung below dir_tokens. A folder that
 * yields no path does not stop the rows after it.
 */
#include "utils/dir_tokens.h"

#include <string>

#include "frame/xml_parser.h"
#include "platform/special_folders.h"
#include "utils/special_folder_paths.h"

namespace {

struct DirToken {
  const char* name;
  short domain;
  OSType folderType;
  bool orvexFolder;  // the folder followed by "/Orvex"
};

// Row order is the order of the elements in the document. Where orvexFolder is true, tokenPath
// does not use the row's domain and folderType.
const DirToken kDirTokens[] = {
    {"OrvexProgramFiles", platform::kLocalDomain, platform::kApplicationsFolderType, false},
    {"OrvexCommon", platform::kLocalDomain, platform::kApplicationSupportFolderType, true},
    {"Common", platform::kLocalDomain, platform::kApplicationSupportFolderType, false},
    {"ProgramFiles", platform::kLocalDomain, platform::kApplicationsFolderType, false},
    {"SharedApplicationData", platform::kLocalDomain, platform::kApplicationSupportFolderType,
     false},
    {"SharedDocuments", platform::kLocalDomain, platform::kSharedUserDataFolderType, false},
    {"Utilities", platform::kLocalDomain, platform::kUtilitiesFolderType, false},
    {"FontsFolder", platform::kLocalDomain, platform::kFontsFolderType, false},
    {"Library", platform::kLocalDomain, platform::kDomainLibraryFolderType, false},
    {"LibraryPreferences", platform::kLocalDomain, platform::kPreferencesFolderType, false},
    {"ScriptingAdditions", platform::kLocalDomain, platform::kScriptingAdditionsFolderType, false},
    {"UserPreferences", platform::kUserDomain, platform::kPreferencesFolderType, false},
    {"UserCommon", platform::kUserDomain, platform::kApplicationSupportFolderType, false},
};

std::string tokenPath(const DirToken& token) {
  std::string path;
  bool found = token.orvexFolder ? utilGetOrvexCommonPath(&path)
                                 : utilGetFolderPath(token.domain, token.folderType, &path);
  // A failed lookup gives a new empty string, so nothing it may have left in path reaches the
  // document.
  return found ? path : std::string();
}

}  // namespace

bool utilAddDirTokensToXML(XMLParser* doc) {
  XMLElement* root = nullptr;
  if (doc == nullptr || !doc->getRootNode(&root) || root == nullptr) return false;
  XMLElement* tokens = nullptr;
  XMLElement* mac = nullptr;
  if (!doc->createNodeWithNameAndValue("dir_tokens", "", &tokens)) return false;
  doc->addChildToNode(tokens, root);
  // dir_tokens is already below the root here, so without mac the call still returns true and
  // dir_tokens stays without children.
  if (!doc->createNodeWithNameAndValue("mac", "", &mac)) return true;
  for (const DirToken& token : kDirTokens) doc->addChildToNode(token.name, tokenPath(token), mac);
  doc->addChildToNode(mac, tokens);
  return true;
}
