// make-sample-media: writes the sample install media into a folder and the
// machine's payload, Vosk and QMR databases and legacy session below the
// machine root. See --help.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/option_errors.h"
#include "sample_media/sample_media.h"

namespace {

constexpr const char* kProgram = "make-sample-media";

void printHelp() {
  std::printf(
      "usage: make-sample-media [options] MEDIA_FOLDER\n"
      "Writes MEDIA_FOLDER/Media_db.db, MEDIA_FOLDER/setup.xml and the legacy\n"
      "MEDIA_FOLDER/KT9 tree, and the machine's payload and Vosk databases\n"
      "ROOT/Library/Application Support/Orvex/vosk/pdb.db and vosk.db, its QMR\n"
      "database .../Orvex/Orvex QMR/qmr.db and its installed legacy session below\n"
      ".../Orvex/Installers, where ROOT is $NAXNATIVE_ROOT. Files already there are\n"
      "replaced, and each database replaced or removed is named on standard error.\n"
      "  --payloads N   a product of N payloads instead of the sample product\n"
      "  --no-machine   leave the machine's databases alone\n"
      "  --installed    a machine on which the sample product is installed\n"
      "  --root DIR     the machine root instead of $NAXNATIVE_ROOT; without either,\n"
      "                 nothing is written (give --root / to write the real machine's)\n"
      "  -h, --help     print this help and exit\n"
      "  --version      print the version and exit\n"
      "Exit status: 0 done, 1 a file could not be written, 2 a usage error.\n");
}

// The values start at 256, above the character codes, so a long option cannot be mistaken for 'h'
// or for the ':' and '?' that getopt_long returns on errors.
enum OptionId { kOptPayloads = 256, kOptNoMachine, kOptInstalled, kOptRoot, kOptVersion };

// The help row returns 'h', so --help and -h share one case. getopt_long finds the end of the
// table by the all-zero last row.
constexpr struct option kOptions[] = {
    {"payloads", required_argument, nullptr, kOptPayloads},
    {"no-machine", no_argument, nullptr, kOptNoMachine},
    {"installed", no_argument, nullptr, kOptInstalled},
    {"root", required_argument, nullptr, kOptRoot},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

// Filled by parseOptions, then read by main. The defaults describe a run given only a media
// folder: sample product, machine written, root from the environment.
struct Options {
  std::string folder;
  int payloads = -1;  // -1: the sample product
  bool machine = true;
  bool installed = false;
  std::string root;   // empty: $NAXNATIVE_ROOT
};

// -1: go on; otherwise the status to exit with.
int parseOptions(int argc, char** argv, Options* options) {
  // Keeps getopt_long from printing its own messages. The ':' that opens the option string makes a
  // missing argument come back as ':' rather than '?'; both end in the default case, which words
  // the error.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1) {
    switch (c) {
      case kOptPayloads: {
        char* end = nullptr;
        long count = std::strtol(optarg, &end, 10);
        // An empty argument and trailing characters, as in 12x, are refused. For a number too big
        // for long, strtol returns the type's limit, so the range test catches it, and the cast to
        // int below cannot change the value.
        if (*optarg == '\0' || *end != '\0' || count < 0 || count > 1000000) {
          return naxtool::usageError(kProgram, std::string("--payloads takes a count from 0 to "
                                                           "1000000, not '") + optarg + "'");
        }
        options->payloads = static_cast<int>(count);
        break;
      }
      case kOptNoMachine: options->machine = false; break;
      case kOptInstalled: options->installed = true; break;
      case kOptRoot:
        // An empty root means "not given" in Options, so an empty argument would silently fall
        // back to the environment.
        if (*optarg == '\0') return naxtool::usageError(kProgram, "--root takes a folder");
        options->root = optarg;
        break;
      // Help and version end the run at once, before a media folder is asked for.
      case 'h': printHelp(); return 0;
      case kOptVersion: std::printf("%s %s\n", kProgram, NAXTOOL_VERSION); return 0;
      default: return naxtool::usageError(kProgram, naxtool::optionError(c, kOptions, argv));
    }
  }
  if (optind == argc) return naxtool::usageError(kProgram, "no media folder given");
  if (argc - optind > 1) {
    return naxtool::usageError(kProgram, naxtool::tooManyOperands("media folder", argv + optind,
                                                                  argc - optind));
  }
  options->folder = argv[optind];
  return -1;
}

// Names on standard error each file of this run's outputs that exists
// already: the writers replace it (or remove it, for a setup.xml the content
// has none of). Standard output keeps only what was written.
void noteExisting(const std::vector<std::string>& replaced, const std::string& removed) {
  std::error_code ec;
  for (const std::string& path : replaced) {
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      std::fprintf(stderr, "%s: replacing the existing %s\n", kProgram, path.c_str());
    }
  }
  if (!removed.empty() && std::filesystem::exists(std::filesystem::symlink_status(removed, ec))) {
    std::fprintf(stderr, "%s: removing the existing %s\n", kProgram, removed.c_str());
  }
}

}  // namespace

// Works in a fixed order: options, the root check, the media, then the payload and Vosk databases
// with the legacy session, and the QMR database last. A failed write ends the run with status 1,
// and what earlier steps wrote stays.
int main(int argc, char** argv) {
  Options options;
  int status = parseOptions(argc, argv, &options);
  if (status >= 0) return status;

  if (options.machine) {
    // The machine's payload database goes below the machine root, which is
    // "/" when NAXNATIVE_ROOT is not set: the real machine's, whose pdb.db
    // would be replaced. That takes an explicit --root.
    const char* root = std::getenv("NAXNATIVE_ROOT");
    // Checked before anything is written, so this refusal leaves the media folder untouched too.
    // An empty variable counts as unset.
    if (options.root.empty() && (root == nullptr || root[0] == '\0')) {
      std::fprintf(stderr,
                   "%s: NAXNATIVE_ROOT is not set: the machine's payload database would be\n"
                   "written below / and replace an existing one there. Set NAXNATIVE_ROOT,\n"
                   "give --root DIR (--root / for this machine) or --no-machine.\n",
                   kProgram);
      return naxtool::kUsageStatus;
    }
    // This program's own environment: the library's folder lookup reads it.
    if (!options.root.empty()) setenv("NAXNATIVE_ROOT", options.root.c_str(), 1);
  }

  std::string error;
  // --payloads 0 is a real count and gives manyPayloadsMedia(0); only the default of -1 selects
  // the sample.
  naxsample::MediaContent media = options.payloads < 0
                                      ? naxsample::sampleMedia()
                                      : naxsample::manyPayloadsMedia(options.payloads);
  const std::string& folder = options.folder;
  std::string manifest = folder + "/setup.xml";
  // Has to run before writeMedia, since afterwards the files would be there in any case. setup.xml
  // is in exactly one of the two arguments: replaced when the content has a manifest, removed when
  // it has none.
  noteExisting(media.setupManifest ? std::vector<std::string>{folder + "/Media_db.db", manifest}
                                   : std::vector<std::string>{folder + "/Media_db.db"},
               media.setupManifest ? std::string() : manifest);
  if (!naxsample::writeMedia(folder, media, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return 1;
  }
  std::printf("media: %s/Media_db.db, %s/setup.xml\n", folder.c_str(), folder.c_str());
  if (options.machine) {
    std::string pdb;
    std::string vosk;
    std::string installers;
    // writeMachine looks the same paths up itself; here they are needed for the notices and the
    // output.
    if (!naxsample::machinePayloadDatabasePath(&pdb) ||
        !naxsample::machineVoskDatabasePath(&vosk) ||
        !naxsample::machineInstallersPath(&installers)) {
      std::fprintf(stderr, "%s: machine: no Application Support folder\n", kProgram);
      return 1;
    }
    const naxsample::MachineContent machine = options.installed
                                                  ? naxsample::sampleMachineWithProduct()
                                                  : naxsample::sampleMachine();
    // Mirrors the choice in writeMachine: with no Vosk payloads vosk.db is removed, otherwise it
    // is replaced.
    noteExisting({pdb}, machine.voskPayloads.empty() ? vosk : std::string());
    if (!machine.voskPayloads.empty()) noteExisting({vosk}, "");
    if (!naxsample::writeMachine(machine, &error)) {
      std::fprintf(stderr, "%s: machine: %s\n", kProgram, error.c_str());
      return 1;
    }
    std::printf("machine payload database: %s (vosk.db beside it)\n", pdb.c_str());
    std::printf("installed legacy session: %s/%s\n", installers.c_str(),
                naxsample::kLegacySessionID);
    std::string qmr;
    // Looked up only now, so if this fails, the media and the other machine files are already in
    // place.
    if (!naxsample::machineQmrDatabasePath(&qmr)) {
      std::fprintf(stderr, "%s: QMR database: no Orvex QMR folder\n", kProgram);
      return 1;
    }
    noteExisting({qmr}, "");
    if (!naxsample::writeQmrDatabase(qmr, naxsample::sampleQmr(), &error)) {
      std::fprintf(stderr, "%s: QMR database: %s\n", kProgram, error.c_str());
      return 1;
    }
    std::printf("machine QMR database: %s\n", qmr.c_str());
  }
  return 0;
}
