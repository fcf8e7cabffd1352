// The commands about legacy media, laid out as folders of XML files: the
// media's KT9/payloads and KT9/extentions folders, or in UnInstall mode the
// installed legacy session's payloads and extentions folders below
// Orvex/Installers/<LegacySessionID>. nax_getLegacyPayloads,
// nax_getLegacyPayloadData, nax_getLegacyPayloadStatus and
// nax_getLegacyProxy are MethodHandlers of the command table: each takes the
// message of the call and returns a reply string made by
// duplicateReplyString (null only when out of memory).
//
// No outside name leads a read out of its folder: a payload ID or a legacy
// session ID that is not one plain name reads nothing, and without a media
// path (outside UnInstall) nothing is read below "/".
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// result > payloads > payload > payloadID per folder in the payloads folder,
// then per folder in the extentions folder, each folder's names sorted byte
// by byte; a name in both is listed twice. Missing folders add nothing. In
// UnInstall mode without a legacy session, an empty payloads without reading
// the disk. The generic error reply when an existing folder cannot be listed
// or a name is not text XML can carry.
char* nax_getLegacyPayloads(MessageObject* msg);

// The description payloads/P/P.proxy.xml of payloadid P (required, not empty,
// one plain name), or extentions/P/P.proxy.xml when the first is missing,
// re-serialised with its own root and without the first
// PayloadInfo/EULAFiles and the first PayloadInfo/Streams element.
// "<error>Invalid Arguements</error>" for a bad argument document or ID, or
// when neither file exists; the generic error reply when the file does not
// load (not XML, an entity declaration, a FIFO or device, too large).
char* nax_getLegacyPayloadData(MessageObject* msg);

// result > payload_status: the install state of payloadid (required, may be
// empty) in the Vosk collection of the current product, 0 when the
// collection does not hold it. The Vosk session is opened on first use and
// stays open until endApplet. "<error>Internal Error Occured.</error>" for a
// bad argument document, a Vosk database that cannot be opened (a missing
// file among them; the next call tries again) or a failed query; "<error>
// Invalid Arguements</error>" without payloadid.
char* nax_getLegacyPayloadStatus(MessageObject* msg);

// The setup manifest payloads/setup.xml, re-serialised with its own root; the
// generic error reply when it does not load or no folder is known.
char* nax_getLegacyProxy(MessageObject* msg);
