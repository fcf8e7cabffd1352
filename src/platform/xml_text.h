// Which texts an XML document can carry, and the nearest such text to any
// bytes. XML 1.0 carries UTF-8 text made of tabs, line feeds, carriage
// returns and the characters from U+0020 up, except the surrogates (which
// well-formed UTF-8 never encodes) and U+FFFE and U+FFFF. Every text the XML
// layer puts into an element goes through isXmlText, so a document it
// builds is always one that an XML reader accepts.
//
// Thread: any thread; nothing is shared.
#pragma once

#include <string>

namespace platform {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). Says nothing about which characters they are.
bool isValidUtf8(const std::string& bytes);

// True when the bytes are well-formed UTF-8 whose every character XML 1.0
// carries (see above): no NUL or other control character but tab, line feed
// and carriage return, no U+FFFE or U+FFFF.
bool isXmlText(const std::string& bytes);

// The bytes as a text isXmlText accepts: every character XML cannot carry,
// and every maximal ill-formed subpart of the UTF-8 (the longest start of a
// well-formed sequence, or else one byte), becomes U+FFFD; everything else
// stays as it is. A text isXmlText already accepts comes back unchanged.
std::string toXmlText(const std::string& bytes);

}  // namespace platform
