// The schema statement lists of the QMR database (qmr.db) and of its cache
// database (cache.db), for the session core and for any tool that builds such
// files. Step 1 creates version 1; step 2 of both is empty.
#pragma once

#include "databases/db_schema.h"

extern const char* const kQmrSchemaStep1[];
extern const char* const kCacheSchemaStep1[];
extern const char* const kQmrSchemaStep2[];  // empty
// {kQmrSchemaStep1, kQmrSchemaStep2, nullptr}
extern const SchemaStatementList kQmrSchemaLists[];
// {kCacheSchemaStep1, kQmrSchemaStep2, nullptr}
extern const SchemaStatementList kCacheSchemaLists[];
