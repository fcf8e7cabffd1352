// The home folder of the user at the console: it places the log file, the
// flag files and the keys of both log locks, so that every process of one
// console user shares them whichever effective user it runs as. Nothing here
// logs (the logger itself is made from it).
//
// Thread: any thread. The effective user is never switched: that would change
// the identity of every thread of the host's process while it lasted.
#pragma once

#include <string>

#include "platform/log_file.h"

// *out = the effective user's home folder ($HOME when it holds an absolute
// path, else the password-database entry), no trailing "/". False when none is
// found or it is longer than 1023 bytes; *out is then untouched.
bool utilGetHomeFolderPath(std::string* out);

// *out = the console user's home folder: with no console user, or when the
// console user is the effective user, utilGetHomeFolderPath; otherwise the
// home of the console user's password-database entry. False (and *out
// untouched) when that folder is not found or longer than 1023 bytes.
bool utilGetConsoleUserHomePath(std::string* out);

// Whom the logger hands the folders, file and semaphore sets it makes: the
// console user (with that user's primary group, or the group unchanged when
// it has none) when the effective user is root and the console user is
// someone else; false when nothing is to be handed over.
bool consoleUserHandOver(platform::FileOwner* out);
