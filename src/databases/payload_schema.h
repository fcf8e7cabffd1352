// The schema statement list of the payload database (pdb.db), for the session
// core and for any tool that builds such a file: one step, version 1, with the
// eight dependency types.
#pragma once

#include "databases/db_schema.h"

extern const char* const kPayloadSchemaStep1[];
// {kPayloadSchemaStep1, nullptr}
extern const SchemaStatementList kPayloadSchemaLists[];
