// How a database's schema is described to the session core: a NULL-terminated
// array of statement lists, list i (from 0) holding the statements of schema
// step i+1, the step that brings a file from version i to version i+1. A
// statement list is a NULL-terminated array of SQL texts run in order inside
// one transaction; an empty list (only its terminator) is a step that changes
// nothing. The lists live for the whole process and are never copied.
#pragma once

using SchemaStatementList = const char* const*;
using SchemaLists = const SchemaStatementList*;
