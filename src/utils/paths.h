// Path texts: the parent of a path and the folder of the host application.
//
// Thread: any thread; no state, no locks. Nothing here logs.
#pragma once

#include <string>

// *parent = path without its last component. A trailing "/" is ignored;
// "/a/b" and "/a/b/" give "/a"; "/a" and "/" give "/"; a single relative name
// gives ""; "a/b" gives "a". Always true.
bool utilGetZudPathFromKestoPath(const std::string& path, std::string* parent);

// *out = the folder of the host application: the host's bundle path (the
// folder of the running executable), or the folder that holds it when the
// bundle path ends in ".app" (case-sensitive). False, *out untouched, when the
// executable's path cannot be read.
bool utilGetSelfPath(std::string* out);

// The rule of utilGetSelfPath applied to a given bundle path: a path ending in
// ".app" loses its last component, any other is kept. False, *out untouched,
// for an empty bundle path.
bool utilGetSelfPathFromBundlePath(const std::string& bundlePath, std::string* out);
