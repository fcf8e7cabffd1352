// naxsample: builds install media and machine payload databases for the demo,
// the tests and the benchmarks - real SQLite files made by our own
// connection, with the tables the installer's queries read and the payload
// database's own schema statements.
//
// A content description is plain data (rows in order); the writers turn it
// into files. Every writer reports failure as false with a reason in *error
// and never throws.
//
// Thread: any thread; nothing is shared.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace naxsample {

// A database cell: std::nullopt stands for SQL NULL.
using Cell = std::optional<std::string>;

// ---- The media: Media_db.db and setup.xml in the media's root folder. ----

struct MediaPayload {
  std::string payloadID;
  Cell name;
  Cell family;
  Cell version;
  Cell type;
};

struct MediaPayloadData {
  std::string payloadID;
  int domain = 0;
  std::string key;
  Cell value;
};

struct MediaEula {
  std::string productID;
  std::string language;
  Cell text;
};

struct MediaBranding {
  std::string productID;
  std::string resourceType;
  Cell data;
};

struct MediaSuitePayload {
  std::string productID;
  std::string payloadID;
};

struct MediaDependency {
  std::string payloadID;
  std::string payloadIDb;
  Cell productFamily;
  Cell productName;
  Cell version;
  Cell type;  // compared as text: "upgrade", "conflict", ...
};

// A file or folder of a tree of XML files (the legacy layout), its path
// relative to the tree's root.
struct TreeEntry {
  std::string path;
  std::optional<std::string> text;  // no value: a folder
};

struct MediaContent {
  std::vector<std::string> products;  // one Suites row each, in this order
  std::vector<MediaPayload> payloads;
  std::vector<MediaSuitePayload> suitePayloads;  // in this order
  std::vector<MediaPayloadData> payloadData;
  std::vector<MediaEula> eulas;
  std::vector<MediaBranding> branding;
  std::vector<MediaDependency> dependencies;
  // The text of setup.xml; no value: the media has no setup.xml.
  std::optional<std::string> setupManifest;
  // Legacy payloads below the media folder (KT9/payloads, KT9/extentions).
  std::vector<TreeEntry> legacyTree;
};

// The media database's tables as the installer reads them (the media's
// authoring tools make the real ones): a NULL-terminated statement list.
extern const char* const kMediaTableStatements[];

// Makes folder (with its parents) and writes folder/Media_db.db (replacing an
// earlier one), when the content has one, folder/setup.xml, and the legacy
// tree below folder.
bool writeMedia(const std::string& folder, const MediaContent& content, std::string* error);

// ---- The machine: the payload database pdb.db. ----

struct InstalledPayload {
  std::string payloadID;
  Cell productFamily;
  Cell productName;
  Cell version;
  Cell signature;
  int installState = 0;
  std::optional<long long> installTime;
};

struct InstalledDependency {
  std::string payloadID;   // the dependent payload (must be in payloads)
  std::string payloadIDb;  // the payload it depends on
  int type = 0;            // a dependency_type: 0..7
};

struct InstalledPayloadData {
  std::string payloadID;  // must be in payloads
  std::string domain = "0";
  std::string key;
  Cell value;
};

struct UserAction {
  std::string productID;
  Cell actor;
  std::string time;
};

// One payload of a product's collection in the Vosk database.
struct VoskPayload {
  std::string collectionID;  // the product
  std::string payloadID;
  int installState = 0;
};

struct MachineContent {
  std::vector<InstalledPayload> payloads;
  std::vector<InstalledDependency> dependencies;
  std::vector<InstalledPayloadData> payloadData;
  std::vector<UserAction> userActions;
  // vosk.db beside pdb.db; none is written when empty.
  std::vector<VoskPayload> voskPayloads;
  // Installed legacy sessions below Orvex/Installers.
  std::vector<TreeEntry> installersTree;
};

// Writes a payload database at path (replacing an earlier file; parents are
// made): the payload schema, version 1, then the content's rows.
bool writePayloadDatabase(const std::string& path, const MachineContent& content,
                          std::string* error);

// The machine's payload database below NAXNATIVE_ROOT, where the installer
// looks for it: ".../Library/Application Support/Orvex/vosk/pdb.db". False
// when the folder cannot be found or made.
bool machinePayloadDatabasePath(std::string* path);

// The machine's Vosk database beside it (".../Orvex/vosk/vosk.db") and the
// folder of installed legacy sessions (".../Orvex/Installers").
bool machineVoskDatabasePath(std::string* path);
bool machineInstallersPath(std::string* path);

// Writes a Vosk database at path (replacing an earlier file; parents are
// made) with the library's own Vosk schema, version 2, then one collection
// per product and its payloads.
bool writeVoskDatabase(const std::string& path, const std::vector<VoskPayload>& payloads,
                       std::string* error);

// The whole machine at its places: pdb.db, vosk.db (when the content has Vosk
// payloads; otherwise an earlier one is removed) and the Installers tree.
bool writeMachine(const MachineContent& content, std::string* error);

// Writes every entry below root, folders and parents made as needed.
bool writeTree(const std::string& root, const std::vector<TreeEntry>& entries,
               std::string* error);

// ---- The machine: the QMR database qmr.db. ----

struct QmrDomainData {
  std::string domain;  // a decimal number, as the installer compares it
  std::string subDomain;
  std::string key;
  Cell value;
};

struct QmrContent {
  std::vector<QmrDomainData> domainData;
};

// Writes a QMR database at path (replacing an earlier file; parents are
// made): the QMR schema, version 1, then the content's rows.
bool writeQmrDatabase(const std::string& path, const QmrContent& content, std::string* error);

// The machine's QMR database below NAXNATIVE_ROOT: ".../Library/Application
// Support/Orvex/Orvex QMR/qmr.db"; its cache folder beside it is made too
// (mode 01777). False when the folders cannot be found or made.
bool machineQmrDatabasePath(std::string* path);

// ---- Ready-made content. ----

// The sample product of the demo: one product with five payloads, licence
// texts in en_US and de_DE (holding "&" and "<"), payload descriptions,
// dependencies, branding and a setup manifest.
MediaContent sampleMedia();
constexpr const char* kSampleProductID = "{STUDIO-SUITE-2.0}";

// The machine of the demo: one payload of the sample media installed, which
// upgrades an older runtime, with its install folder and RLM configuration
// path, and the user actions of an older product; the older runtime and a
// legacy font package installed at state 2 (the targets of the media's
// "upgrade" and "conflict" rows); the install languages of the runtime; an
// installed help update that upgrades the media's help; an installed legacy
// product with its legacy session, and a vosk.db with collections of the
// sample and the legacy product.
MachineContent sampleMachine();
constexpr const char* kSampleRuntimeID = "{SHARED-RUNTIME-3.2}";
constexpr const char* kLegacyProductID = "{LEGACY-SUITE-1.0}";
constexpr const char* kLegacySessionID = "{LEGACY-SESSION-7F3A}";

// The base64 icons of the sample media's payloads.
extern const char kSampleIcon32[];
extern const char kSampleIcon16[];
extern const char kSampleIcon24[];

// The same machine after an install of the sample product: the product's row,
// its install folder (INSTALLDIR "/Applications/Studio Suite 2.0") and a user
// action, so that a session on the sample media runs in ReInstall mode.
MachineContent sampleMachineWithProduct();

// The QMR records of the demo's machine: the installed runtime's RLM
// configuration path, and a row of another domain.
QmrContent sampleQmr();

// A media whose one product has `count` payloads, each with a PayloadInfo
// description and, when withIcons, the three sample icons (for the
// benchmarks).
MediaContent manyPayloadsMedia(int count, bool withIcons = false);

}  // namespace naxsample
