// The machine-facts commands: the bytes the user may still write below an
// install folder, whether the user is an administrator, and the machine's
// profile. MethodHandlers of the command table: each takes the message of the
// call and returns a reply string made by duplicateReplyString (null only
// when out of memory). They need no install session, change no state and
// read every fact afresh.
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// result > disk_space: utilGetDiskSpace of installpath (which need not
// exist), unsigned decimal bytes. The generic error reply for an argument
// document that does not parse, a missing installpath, or a path without a
// volume (empty, relative, through a file) or a quota that cannot be read.
char* nax_getFreeDiskSpace(MessageObject* msg);

// "<result>isAdmin</result>" or "<result>stdUser</result>", as the bare
// text; the message is not read.
char* nax_getUserInfo(MessageObject* msg);

// result > system_ram, screen_resolution (screen_width, screen_height),
// processor_speed, os_version (os_major_version, os_minor_version,
// os_servicepack, os_is64 when the processor says, os_is_server),
// sys_features when the processor's features can be read, dir_tokens,
// sys_drive and volumename (empty when unreadable). The generic error reply
// when memory, clock, OS version or the system volume cannot be read; the
// message is not read.
char* nax_getSystemStatistics(MessageObject* msg);
