// What the engine stand-in was given and what it heard, written to a record
// file for tests to read (also while the engine runs: each line is flushed).
// One entry per line, values escaped so that each stays on its line (\\, \n,
// \r, \t, and \xHH for other control bytes):
//   arg VALUE              each element of the argument vector, argv[0] first
//   document VALUE         the deployment document's bytes
//   document-error VALUE   why it could not be read
//   received ID VALUE      every packet received from the library: id and text
//   sent ID VALUE          every packet sent: id and text
//   sent-short BYTES ID    a record of which only BYTES bytes were written
#pragma once

#include <cstdio>
#include <string>

namespace engine {

std::string escapeRecordValue(const std::string& value);

class Record {
 public:
  Record() = default;
  ~Record();
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  // Starts a new record at path (replacing one there); false when it cannot.
  // Without a successful open every add does nothing.
  bool open(const std::string& path);
  void add(const std::string& key, const std::string& value);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace engine
