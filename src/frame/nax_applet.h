// NaxApplet: the one applet object of the process. It carries the install
// session's state that the command handlers share: database sessions, paths,
// mode and the template of asynchronous messages.
//
// Ownership: it owns its strings and replyTemplate; it holds the database
// handles but its destructor does not close them (endApplet does).
// Thread: created and destroyed on the host's thread (initializeApplet,
// finalizeApplet).
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "frame/applet.h"
#include "frame/message_object.h"

struct DBHandle;

class NaxApplet : public Applet {
 public:
  // Install modes of currentMode.
  static constexpr int kModeInstall = 0;
  static constexpr int kModeReInstall = 1;
  static constexpr int kModeUnInstall = 2;

  // The applet object, created on the first call with an empty command table:
  // the library's entry points fill it (the frame knows no handler).
  static NaxApplet* getInstance();
  // Destroys the applet object if there is one and clears the instance.
  static void freeInstance();

  ~NaxApplet() override;

  // Sets up the database sessions of an install session on this object: the
  // media session (when none is open: mediaFolder/Media_db.db, or the
  // installed copy for an empty mediaFolder) with currentProductID (productID,
  // or in Install mode the media's first product), the payload session where
  // the machine has pdb.db, the Install/ReInstall switch by the install
  // status, and in UnInstall mode the legacy session ID. True when the session
  // is ready; false after one FATAL line, leaving open whatever it opened.
  // Thread: the host's calling thread.
  bool openSessions(const std::string& mediaFolder, const std::string& productID);

  // 1 when the payload database records user actions for productID, 0 when it
  // records none or no payload session is open, -1 when the query fails.
  // Thread: the host's calling thread.
  int getInstallStatusOfTheMedia(const std::string& productID);

  // Closes and clears mdbSession, pdbSession and voskSession (close results
  // are ignored). True always. Thread: the host's calling thread.
  bool closeSessions();

  // Whether path lies on the system volume (the volume of ROOT/Applications):
  // true with *isSystem set when both volumes are found, false with *isSystem
  // untouched otherwise. The system volume is looked up on the first test that
  // finds it and kept in systemVolumePath for the applet's life; a failed
  // lookup is repeated by the next test. Thread: the host's calling thread.
  bool isSystemPath(const std::string& path, bool* isSystem);

  // replyTemplate is shared with the deployment listener: startApplet replaces
  // it through setReplyTemplate and the listener copies it through
  // copyReplyTemplate, so a copy never overlaps a replacement. Any thread.
  void setReplyTemplate(const MessageObject& message);
  MessageObject copyReplyTemplate() const;

  DBHandle* mdbSession = nullptr;
  std::string currentProductID;
  DBHandle* pdbSession = nullptr;
  std::string tempFolder;
  std::string mediaPath;
  int currentMode = kModeInstall;
  // The running deployment listener's thread; a default id while there is
  // none. Set by startDEListenThread, cleared by the listener as it ends,
  // both under the listener's state lock (deploy/listener_thread.h).
  std::thread::id listenThread;
  std::string systemVolumePath;
  std::string operationResults;
  MessageObject replyTemplate;
  DBHandle* voskSession = nullptr;
  std::string pdbLegacyUnInstallSessionValue;

 private:
  NaxApplet();

  // Guards replyTemplate; held only for the copy, never across a blocking call.
  mutable std::mutex replyTemplateLock_;
};
