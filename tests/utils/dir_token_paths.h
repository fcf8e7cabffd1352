// The folder-token table expected in this test's sandbox: each token with
// the path it stands for, in the order of the reply.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/test_env.h"

namespace utilstest {

inline std::vector<std::pair<std::string, std::string>> dirTokenPaths() {
  std::string root = naxtest::rootDir(), home = naxtest::homeDir();
  return {
      {"OrvexProgramFiles", root + "/Applications"},
      {"OrvexCommon", root + "/Library/Application Support/Orvex"},
      {"Common", root + "/Library/Application Support"},
      {"ProgramFiles", root + "/Applications"},
      {"SharedApplicationData", root + "/Library/Application Support"},
      {"SharedDocuments", root + "/Users/Shared"},
      {"Utilities", root + "/Applications/Utilities"},
      {"FontsFolder", root + "/Library/Fonts"},
      {"Library", root + "/Library"},
      {"LibraryPreferences", root + "/Library/Preferences"},
      {"ScriptingAdditions", root + "/Library/ScriptingAdditions"},
      {"UserPreferences", home + "/Library/Preferences"},
      {"UserCommon", home + "/Library/Application Support"},
  };
}

// The dir_tokens fragment as the XML writer prints it as a child of result.
inline std::string dirTokensFragment() {
  std::string text = "  <dir_tokens>\n    <mac>\n";
  for (const auto& token : dirTokenPaths()) {
    text += "      <" + token.first + ">" + token.second + "</" + token.first + ">\n";
  }
  return text + "    </mac>\n  </dir_tokens>\n";
}

}  // namespace utilstest
