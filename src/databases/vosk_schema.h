// The schema statement lists of the Vosk database (vosk.db), for the session
// core and for any tool that builds such a file: step 1 creates version 1,
// step 2 raises it to version 2 and resolves upgrade chains.
#pragma once

#include "databases/db_schema.h"

extern const char* const kVoskSchemaStep1[];
extern const char* const kVoskSchemaStep2[];
// {kVoskSchemaStep1, kVoskSchemaStep2, nullptr}
extern const SchemaStatementList kVoskSchemaLists[];
