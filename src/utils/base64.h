// Base64 decoding of the media's branding resources, and into files.
//
// The decoder is lenient in the media's own way: every byte from "0" to "z"
// and "+" and "/" is accepted, the characters outside the alphabet among them
// decoding to 0 (as "A" does); every other byte (blanks, line breaks, bytes of
// 0x80 and above, punctuation below "0") is skipped. Four accepted characters
// make a group; "=" in the third or fourth place shortens a group, and a group
// ending in "=" does not end the text.
//
// Thread: any thread; the decode table is a constant, nothing else is shared.
#pragma once

#include <string>

// Appends the bytes that [begin, end) decodes to to *bytes. *ok true when the
// whole text decoded; false when it was refused (a last group of one to three
// accepted characters, "=" first or second in a group, "=" third but not
// fourth), decoding then stops and the bytes of the groups before stay
// appended. Nothing at or past end is read. Logs nothing.
// REQUIRES: begin <= end (both null for an empty text); bytes and ok not null.
void utilDecodeBase64(const char* begin, const char* end, std::string* bytes, bool* ok);

// Decodes text up to its first NUL, or its first length bytes when there is
// no NUL among them (nothing past length is read), and writes the bytes to
// path with utilWriteBytesToFile (atomically, replacing a file of that name).
// An empty (or null) text writes an empty file. A refused text: INFO "Failed
// to decode from base 64.", component "Native-Utils", false and nothing
// written. False when the file cannot be written.
bool utilDecodeBase64ToFile(const char* text, unsigned length, const std::string& path);

// Decodes text (as utilDecodeBase64ToFile) into the file fileName, or a new
// UUID text when fileName is null or empty, inside folder, the install
// session's temporary folder: opened, or made when missing, with
// utilOpenTempFolder (a refused folder: its FATAL and WARN lines, and false
// with nothing decoded), and written into with utilWriteBytesToTempFolder
// (atomically, replacing a file of that name, without waiting for the disk:
// the file goes with the folder at endApplet). A name that is not one plain
// file name writes nothing. Success: *filePath = folder + "/" + the name,
// true. Failure: false, *filePath untouched.
bool utilSaveBase64DataAsFile(const char* text, unsigned length, const std::string& folder,
                              const char* fileName, std::string* filePath);
