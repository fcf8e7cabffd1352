// make-sample-media: writes the sample install media into a folder and the
// machine's payload and QMR databases below NAXNATIVE_ROOT.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_media/sample_media.h"

namespace {

void printUsage() {
  std::fprintf(stderr,
               "usage: make-sample-media [--payloads N] [--no-machine] [--installed] MEDIA_FOLDER\n"
               "  writes MEDIA_FOLDER/Media_db.db and MEDIA_FOLDER/setup.xml, and the\n"
               "  machine's pdb.db and qmr.db below $NAXNATIVE_ROOT (\"/\" when unset)\n"
               "  --payloads N   a product of N payloads instead of the sample product\n"
               "  --no-machine   leave the machine's databases alone\n"
               "  --installed    a machine on which the sample product is installed\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  int payloads = -1;
  bool machine = true;
  bool installed = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--payloads" && i + 1 < argc) {
      char* end = nullptr;
      long count = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || count < 0 || count > 1000000) {
        printUsage();
        return 2;
      }
      payloads = static_cast<int>(count);
    } else if (arg == "--no-machine") {
      machine = false;
    } else if (arg == "--installed") {
      installed = true;
    } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
      folder = arg;
    } else {
      printUsage();
      return 2;
    }
  }
  if (folder.empty()) {
    printUsage();
    return 2;
  }

  std::string error;
  naxsample::MediaContent media =
      payloads < 0 ? naxsample::sampleMedia() : naxsample::manyPayloadsMedia(payloads);
  if (!naxsample::writeMedia(folder, media, &error)) {
    std::fprintf(stderr, "make-sample-media: %s\n", error.c_str());
    return 1;
  }
  std::printf("media: %s/Media_db.db, %s/setup.xml\n", folder.c_str(), folder.c_str());
  if (machine) {
    std::string pdb;
    if (!naxsample::machinePayloadDatabasePath(&pdb) ||
        !naxsample::writePayloadDatabase(pdb,
                                         installed ? naxsample::sampleMachineWithProduct()
                                                   : naxsample::sampleMachine(),
                                         &error)) {
      std::fprintf(stderr, "make-sample-media: payload database: %s\n",
                   error.empty() ? "no Application Support folder" : error.c_str());
      return 1;
    }
    std::printf("machine payload database: %s\n", pdb.c_str());
    std::string qmr;
    if (!naxsample::machineQmrDatabasePath(&qmr) ||
        !naxsample::writeQmrDatabase(qmr, naxsample::sampleQmr(), &error)) {
      std::fprintf(stderr, "make-sample-media: QMR database: %s\n",
                   error.empty() ? "no Orvex QMR folder" : error.c_str());
      return 1;
    }
    std::printf("machine QMR database: %s\n", qmr.c_str());
  }
  return 0;
}
