// The deployment document as the engine stand-in reads it: the ids of the
// payloads it names. A payload is a "payload" element anywhere in the
// document; its id is its "id" attribute, or its text when it has none.
#pragma once

#include <string>
#include <vector>

namespace engine {

// *contents = the file's bytes and *payloadIds = the payload ids in document
// order. False with *error when the file cannot be read or is not XML
// (*contents is still filled when the file could be read).
bool readDeploymentDocument(const std::string& path, std::string* contents,
                            std::vector<std::string>* payloadIds, std::string* error);

}  // namespace engine
