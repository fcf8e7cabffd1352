// The folder-token table of nax_getSystemStatistics: dir_tokens > mac > one
// element per well-known folder token, its text the folder's path on this
// machine.
//
// Thread: the thread that owns the document; no state. Nothing here logs.
#pragma once

class XMLParser;

// Appends dir_tokens as the last child of the document's root, holding mac
// with the thirteen tokens in their fixed order (OrvexProgramFiles, OrvexCommon,
// Common, ProgramFiles, SharedApplicationData, SharedDocuments, Utilities,
// FontsFolder, Library, LibraryPreferences, ScriptingAdditions,
// UserPreferences, UserCommon). Each folder is looked up with
// utilGetFolderPath, which makes a missing one (the "Orvex" folder of
// OrvexCommon is only named); a token whose folder cannot be found or made is
// written with empty text. False, nothing appended, only when the document
// has no root.
bool utilAddDirTokensToXML(XMLParser* doc);
