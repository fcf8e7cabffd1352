// NaxApplet: the one applet object of the process. It carries the install
// session's state that the command handlers share: database sessions, paths,
// mode and the template of asynchronous messages.
//
// Ownership: it owns its strings and replyTemplate; it holds the database
// handles but its destructor does not close them (endApplet does).
// Thread: created and destroyed on the host's thread (initializeApplet,
// finalizeApplet).
#pragma once

#include <string>

#include "frame/applet.h"
#include "frame/message_object.h"

struct DBHandle;

class NaxApplet : public Applet {
 public:
  // Install modes of currentMode.
  static constexpr int kModeInstall = 0;
  static constexpr int kModeReInstall = 1;
  static constexpr int kModeUnInstall = 2;

  // The applet object, created with its command table on the first call.
  static NaxApplet* getInstance();
  // Destroys the applet object if there is one and clears the instance.
  static void freeInstance();

  ~NaxApplet() override;

  DBHandle* mdbSession = nullptr;
  std::string currentProductID;
  DBHandle* pdbSession = nullptr;
  std::string tempFolder;
  std::string mediaPath;
  int currentMode = kModeInstall;
  std::string systemVolumePath;
  std::string operationResults;
  MessageObject replyTemplate;
  DBHandle* voskSession = nullptr;
  std::string pdbLegacyUnInstallSessionValue;

 private:
  NaxApplet();
};
