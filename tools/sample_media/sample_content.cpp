// The ready-made content: a small but realistic product for the demo, and a
// large one for the benchmarks.
#include "sample_media/sample_media.h"

namespace naxsample {

namespace {

// These ids link the rows of different lists, and of the media and the machine, to each other. A
// changed id must also be changed where it is spelled out inside a manifest text below.
constexpr const char* kCore = "{STUDIO-CORE-2.0}";
constexpr const char* kHelp = "{STUDIO-HELP-2.0}";
constexpr const char* kFonts = "{STUDIO-FONTS-2.0}";
constexpr const char* kGerman = "{STUDIO-LANG-DE-2.0}";
// An alias of the public constant, so code outside can name the same payload that the rows here
// use.
constexpr const char* kRuntime = kSampleRuntimeID;
// The next three ids are not payloads of the sample media. They exist as installed payloads in
// sampleMachine, and the media's dependency rows name the first two.
constexpr const char* kOldRuntime = "{SHARED-RUNTIME-3.1}";
constexpr const char* kLegacyFonts = "{LEGACY-FONTS-1.0}";
constexpr const char* kHelpUpdate = "{STUDIO-HELP-2.0.1}";
// The payloads of the older, folder-based layout.
constexpr const char* kLegacyCore = "{KT9-CORE-1.0}";
constexpr const char* kLegacyHelp = "{KT9-HELP-1.0}";
constexpr const char* kLegacyFilters = "{KT9-FILTERS-1.0}";

// Joins its arguments into XML without escaping. The description must already be escaped, as in
// "Help &amp; tutorials", and languages must be ready-made Language elements; an empty string
// gives an empty Languages element.
std::string payloadInfo(const std::string& description, const std::string& size,
                        const std::string& languages) {
  return "<PayloadInfo><Description>" + description + "</Description><InstallSize unit=\"bytes\">" +
         size + "</InstallSize><Languages>" + languages + "</Languages></PayloadInfo>";
}

// Plain text, not XML: the raw "<=", "&" and quotes must be escaped by whatever puts this text
// into an XML document.
const char kEnglishEula[] =
    "STUDIO SUITE 2.0 - SOFTWARE LICENSE AGREEMENT\n"
    "\n"
    "1. Grant. You may install the Software on up to 2 computers <= one user & one "
    "licence.\n"
    "2. Restrictions. You may not rent, lease or sublicense the Software.\n"
    "3. Warranty. The Software is provided \"as is\" without warranty of any kind.";

// Besides the same raw "<=" and "&", this one has umlauts and German quotation marks, so it also
// covers text outside ASCII.
const char kGermanEula[] =
    "STUDIO SUITE 2.0 - SOFTWARE-LIZENZVERTRAG\n"
    "\n"
    "1. Nutzungsrecht. Sie dürfen die Software auf bis zu 2 Computern <= ein Benutzer & "
    "eine Lizenz installieren.\n"
    "2. Einschränkungen. Vermietung, Verleih oder Unterlizenzierung sind untersagt.\n"
    "3. Gewährleistung. Die Software wird „wie besehen“ ohne jede Gewährleistung geliefert.";

// The product id is spelled out here and must stay equal to kSampleProductID.
const char kSetupManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<setupManifest version=\"2.0\">\n"
    "  <product id=\"{STUDIO-SUITE-2.0}\" name=\"Studio Suite\" version=\"2.0\"/>\n"
    "  <media type=\"download\" volumes=\"1\"/>\n"
    "  <languages default=\"en_US\"><language>en_US</language><language>de_DE</language>"
    "</languages>\n"
    "  <requirements><os minimum=\"10.4.9\"/><memory minimumMB=\"512\"/>"
    "<disk minimumMB=\"2048\"/></requirements>\n"
    "</setupManifest>\n";

// Used both in the media's KT9 tree and in the machine's installed session. The two payload ids
// must match kLegacyCore and kLegacyHelp; the filters payload is not listed, and its trees hold it
// as a bare folder under extentions.
const char kLegacyManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<setupManifest version=\"1.0\">\n"
    "  <product id=\"{STUDIO-SUITE-1.0}\" name=\"Studio Suite\" version=\"1.0\"/>\n"
    "  <payloads><payload id=\"{KT9-CORE-1.0}\"/><payload id=\"{KT9-HELP-1.0}\"/></payloads>\n"
    "</setupManifest>\n";

// A legacy payload description: what the user interface shows, and the
// licence files and streams that the library leaves out of its answer.
std::string proxyFile(const std::string& id, const std::string& name, const std::string& size) {
  // size goes in twice, as the install size and as the size of the one stream, so the two figures
  // agree. The arguments are not escaped.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PayloadInfo id=\"" + id +
         "\"><Name>" + name + "</Name><Version>1.0.3</Version><InstallSize>" + size +
         "</InstallSize><EULAFiles><EULAFile lang=\"en_US\">eula/en_US.txt</EULAFile>"
         "</EULAFiles><Streams><Stream name=\"main\" size=\"" +
         size + "\"/></Streams></PayloadInfo>\n";
}

// The id names both the folder and the file: "KT9/payloads" with kLegacyCore gives
// "KT9/payloads/{KT9-CORE-1.0}/{KT9-CORE-1.0}.proxy.xml". The result is relative, and writeTree
// makes the payload's folder as the parent of the file.
std::string proxyPath(const std::string& folder, const std::string& id) {
  return folder + "/" + id + "/" + id + ".proxy.xml";
}

}  // namespace

// The header's extern declarations give these const arrays external linkage; without them each
// would be local to this source file.
const char kSampleIcon32[] =
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAKklEQVR42mPQyr9NU8QwasGoBaMWjFowasGo"
    "BaMWjFowasGoBaMWDBULAFik0ExkPGvBAAAAAElFTkSuQmCC";
const char kSampleIcon16[] =
    "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAFklEQVR42mPQyr9NEmIY1TCqYfhqAAATZ3QQ"
    "KOuwgwAAAABJRU5ErkJggg==";
const char kSampleIcon24[] =
    "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAIAAABvFaqvAAAAH0lEQVR42mPQyr9NFcQwatCoQaMGjRo0atCo"
    "QQNvEAA8WUUu9F45CwAAAABJRU5ErkJggg==";

MediaContent sampleMedia() {
  MediaContent media;
  const std::string product = kSampleProductID;
  media.products = {product};
  media.payloads = {
      {kCore, "Studio Suite Core", "StudioSuite", "2.0.0.118", "application"},
      {kHelp, "Studio Suite Help", "StudioSuite", "2.0.0.118", "documentation"},
      {kFonts, "Studio Suite Fonts", "SharedFonts", "1.4.2", "fonts"},
      {kGerman, "Studio Suite Deutsch", "StudioSuite", "2.0.0.118", "langpack"},
      {kRuntime, "Shared Runtime", "SharedRuntime", "3.2.0.7", "runtime"},
  };
  // Built from the payload list, so the product owns each payload once and in the same order; a
  // payload added above needs no second entry.
  for (const MediaPayload& payload : media.payloads) {
    media.suitePayloads.push_back({product, payload.payloadID});
  }
  // The core payload has two rows in domain 0. The table accepts them because its key also
  // includes the key column, PayloadInfo in one and INSTALLDIR in the other.
  media.payloadData = {
      {kCore, 0, "PayloadInfo",
       payloadInfo("The Studio Suite applications", "734003200",
                   "<Language>en_US</Language><Language>de_DE</Language>")},
      {kHelp, 0, "PayloadInfo",
       payloadInfo("Help &amp; tutorials", "88080384", "<Language>en_US</Language>")},
      {kFonts, 0, "PayloadInfo", payloadInfo("Fonts shared by every suite", "41943040", "")},
      {kGerman, 0, "PayloadInfo",
       payloadInfo("German user interface", "52428800", "<Language>de_DE</Language>")},
      {kRuntime, 0, "PayloadInfo",
       payloadInfo("Runtime shared with other products", "20971520", "")},
      {kCore, 0, "INSTALLDIR", "Studio Suite 2.0"},
  };
  media.eulas = {
      {product, "en_US", std::string(kEnglishEula)},
      {product, "de_DE", std::string(kGermanEula)},
  };
  media.branding = {
      {product, "productName", std::string("Studio Suite 2.0")},
      {product, "banner", std::string("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                                      "z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")},
  };
  // Every payload's three icons, but the runtime has only the small one.
  for (const char* id : {kCore, kHelp, kFonts, kGerman}) {
    // The first field is a payload id here, not the product's. Each icon needs its own resource
    // type, since the table allows one row per id and type.
    media.branding.push_back({id, "ProductIcon", std::string(kSampleIcon32)});
    media.branding.push_back({id, "ProductIcon16", std::string(kSampleIcon16)});
    media.branding.push_back({id, "ProductIcon24", std::string(kSampleIcon24)});
  }
  media.branding.push_back({kRuntime, "ProductIcon16", std::string(kSampleIcon16)});
  // The "requires" rows point at payloads of this media. The "upgrade" and "conflict" rows point
  // at ids found only on the machine, so they have an installed target only when paired with
  // sampleMachine.
  media.dependencies = {
      {kCore, kRuntime, "SharedRuntime", "Shared Runtime", "3.2", "requires"},
      {kGerman, kCore, "StudioSuite", "Studio Suite Core", "2.0", "requires"},
      {kRuntime, kOldRuntime, "SharedRuntime", "Shared Runtime", "3.1", "upgrade"},
      {kFonts, kLegacyFonts, "LegacyFonts", "Legacy Fonts", "1.0", "conflict"},
  };
  media.setupManifest = std::string(kSetupManifest);
  // The last entry has no text, so writeTree makes it a folder and not an empty file.
  media.legacyTree = {
      {"KT9/payloads/setup.xml", std::string(kLegacyManifest)},
      {proxyPath("KT9/payloads", kLegacyHelp), proxyFile(kLegacyHelp, "Studio Help", "2048")},
      {proxyPath("KT9/payloads", kLegacyCore), proxyFile(kLegacyCore, "Studio Core", "1048576")},
      {"KT9/extentions/" + std::string(kLegacyFilters), {}},
  };
  return media;
}

// Meant to be paired with sampleMedia: the runtime is already installed under the same id and
// version, and other rows name payloads or products of the media. A change to ids on one side must
// be carried to the other.
MachineContent sampleMachine() {
  MachineContent machine;
  // The shared runtime came with another product; it upgraded the older one.
  machine.payloads = {
      {kRuntime, "SharedRuntime", "Shared Runtime", "3.2.0.7", "d41d8cd98f00b204", 1,
       1767225600LL},
  };
  // The targets of the media's "upgrade" and "conflict" rows, installed; and
  // an older product installed from legacy media.
  machine.payloads.push_back(
      {kOldRuntime, "SharedRuntime", "Shared Runtime", "3.1.0.2", "8f14e45fceea167a", 2, {}});
  // The empty braces leave installTime without a value, which is stored as NULL.
  machine.payloads.push_back(
      {kLegacyFonts, "LegacyFonts", "Legacy Fonts", "1.0", "c9f0f895fb98ab91", 2, {}});
  machine.payloads.push_back(
      {kLegacyProductID, "StudioSuite", "Studio Suite", "1.0", "45c48cce2e2d7fbd", 1, {}});
  // A help update installed from elsewhere that upgrades the media's help.
  machine.payloads.push_back(
      {kHelpUpdate, "StudioSuite", "Studio Suite Help", "2.0.1", "6512bd43d9caa6e0", 1, {}});
  // Only the first id of a row has to be an installed payload. The help update names kHelp, which
  // is on the media but not among this machine's payloads.
  machine.dependencies = {{kRuntime, kOldRuntime, 1}, {kHelpUpdate, kHelp, 1}};
  // The domain is text here, unlike the integer domain of the media's rows. The LegacySessionID
  // value is also the name of the session folder in installersTree, which is how the product's row
  // leads to its files.
  machine.payloadData = {
      {kRuntime, "0", "INSTALLDIR", "/Library/Shared Runtime"},
      {kRuntime, "0", "RLMConfigPath", "/Library/Shared Runtime/rlm/runtime.cfg"},
      {kRuntime, "0", "installLanguage", "en_US"},
      {kRuntime, "0", "installedLanguages", "en_US,de_DE"},
      {kLegacyProductID, "0", "LegacySessionID", kLegacySessionID},
  };
  machine.userActions = {{"{PHOTO-SUITE-1.0}", "installer", "2026-01-01 09:30:00"}};
  // Rows are grouped by product, so these three make two collections: one payload for the sample
  // product and two for the legacy one. The core payload belongs to both.
  machine.voskPayloads = {
      {kSampleProductID, kLegacyCore, 1},
      {kLegacyProductID, kLegacyCore, 1},
      {kLegacyProductID, kLegacyFilters, 2},
  };
  // Paths below start with the session id because the tree is rooted at the Installers folder,
  // where each session has its own subfolder.
  const std::string session = kLegacySessionID;
  machine.installersTree = {
      {session + "/payloads/setup.xml", std::string(kLegacyManifest)},
      {proxyPath(session + "/payloads", kLegacyCore),
       proxyFile(kLegacyCore, "Studio Core", "1048576")},
      {session + "/extentions/" + kLegacyFilters, {}},
  };
  return machine;
}

// Appends to sampleMachine, so a change to the base machine shows up here too and the two differ
// only by the rows added below.
MachineContent sampleMachineWithProduct() {
  MachineContent machine = sampleMachine();
  // The product is recorded as a payload under its own id. The INSTALLDIR row below needs this
  // one, since a data row must name an installed payload. std::nullopt leaves the signature NULL.
  machine.payloads.push_back(
      {kSampleProductID, "StudioSuite", "Studio Suite", "2.0", std::nullopt, 1, 1769940000LL});
  machine.payloadData.push_back(
      {kSampleProductID, "0", "INSTALLDIR", "/Applications/Studio Suite 2.0"});
  machine.userActions.push_back({kSampleProductID, "installer", "2026-02-01 10:00:00"});
  return machine;
}

QmrContent sampleQmr() {
  QmrContent qmr;
  // Both rows share the sub-domain and the key and differ in domain and value, so a lookup that
  // ignored the domain could come back with "/elsewhere".
  qmr.domainData = {
      {"1", kRuntime, "RLMConfigPath", "/Library/Application Support/Orvex/RLM/runtime.cfg"},
      {"2", kRuntime, "RLMConfigPath", "/elsewhere"},
  };
  return qmr;
}

// With a count of 2 and icons this gives 2 payloads, 2 suite rows, 2 descriptions and 6 branding
// rows. A count of 0 or less still gives the product, its licence and the manifest, but no
// payloads.
MediaContent manyPayloadsMedia(int count, bool withIcons) {
  MediaContent media;
  const std::string product = "{BENCH-SUITE-1.0}";
  media.products = {product};
  for (int i = 0; i < count; ++i) {
    // The index keeps each id different, as the primary key of Payloads requires; for 7 the id is
    // "{BENCH-PAYLOAD-7}" and the version "1.0.7".
    std::string id = "{BENCH-PAYLOAD-" + std::to_string(i) + "}";
    media.payloads.push_back({id, "Payload " + std::to_string(i), "BenchFamily",
                              "1.0." + std::to_string(i), "application"});
    media.suitePayloads.push_back({product, id});
    media.payloadData.push_back(
        {id, 0, "PayloadInfo", payloadInfo("Payload " + std::to_string(i), "1048576", "")});
    if (withIcons) {
      media.branding.push_back({id, "ProductIcon", std::string(kSampleIcon32)});
      media.branding.push_back({id, "ProductIcon16", std::string(kSampleIcon16)});
      media.branding.push_back({id, "ProductIcon24", std::string(kSampleIcon24)});
    }
  }
  media.eulas = {{product, "en_US", std::string("Bench licence")}};
  media.setupManifest = std::string("<setupManifest/>\n");
  return media;
}

}  // namespace naxsample
