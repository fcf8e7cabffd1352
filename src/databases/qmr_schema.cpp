/*
 * Holds the SQL that builds qmr.db and cache.db, as arrays of statements grouped into steps, with
 * nullptr ending each array and each list of steps. Order matters: a table must exist before a
 * trigger is put on it or a row inserted. The cti_ and ctu_ triggers repeat most REFERENCES rules
 * as explicit checks, which work even where SQLite's foreign key enforcement is off. The ctd_
 * triggers on payloads and collections clear dependent rows before the parent goes. The version
 * rows are written last; their number 1 is stored as the text '1', because the value column is
 * TEXT.
 */
#include "databases/qmr_schema.h"

// The texts are shared with the other installer programs that read and write
// qmr.db and cache.db: they are kept byte for byte as those programs expect
// them.

const char* const kQmrSchemaStep1[] = {
    "CREATE TABLE qmr_meta ( key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key) );",
    "CREATE TABLE mell_payload ( payloadID TEXT NOT NULL, productFamily TEXT NOT NULL, "
    "productName TEXT NOT NULL, version TEXT NOT NULL, PRIMARY KEY (payloadID) );",
    "CREATE TABLE mell_collection ( collectionID TEXT NOT NULL, collectionPayloadID TEXT "
    "NOT NULL REFERENCES mell_payload (payloadID) ON DELETE RESTRICT, tsInstalled INT, "
    "tsModified INT, PRIMARY KEY (collectionID) );",
    "CREATE TABLE mell_collection_payload ( collectionID TEXT NOT NULL REFERENCES "
    "mell_collection (collectionID) ON DELETE CASCADE, payloadID TEXT NOT NULL REFERENCES "
    "mell_payload (payloadID) ON DELETE RESTRICT, installState INT NOT NULL DEFAULT 0, "
    "tsInstalled INTEGER, PRIMARY KEY (collectionID, payloadID) );",
    "CREATE TABLE mell_payload_constraint ( payloadID TEXT NOT NULL REFERENCES "
    "mell_payload (payloadID) ON DELETE CASCADE, payloadIDb TEXT NOT NULL, constraintType "
    "INTEGER NOT NULL, PRIMARY KEY (payloadID, payloadIDb, constraintType) );",
    "CREATE TABLE collection_data ( collectionID TEXT NOT NULL REFERENCES mell_collection "
    "(collectionID), domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY "
    "(collectionID, domain, key) );",
    "CREATE TABLE payload_data ( payloadID TEXT NOT NULL REFERENCES mell_payload "
    "(payloadID), domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY "
    "(payloadID, domain, key) );",
    "CREATE TABLE domain_data ( domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT "
    "NOT NULL, value TEXT, PRIMARY KEY (domain, subDomain, key) );",
    "CREATE TRIGGER ctd_mell_payload BEFORE DELETE ON mell_payload FOR EACH ROW BEGIN "
    "DELETE FROM mell_collection_payload WHERE payloadID = OLD.payloadID; DELETE FROM "
    "mell_payload_constraint WHERE payloadID = OLD.payloadID; DELETE FROM payload_data "
    "WHERE payloadID = OLD.payloadID; END;",
    "CREATE TRIGGER cti_collection_data BEFORE INSERT ON collection_data FOR EACH ROW "
    "BEGIN SELECT RAISE(ABORT, 'cti_collection_data: collectionID is invalid.') WHERE "
    "(SELECT collectionID FROM mell_collection WHERE collectionID = NEW.collectionID) IS "
    "NULL; END;",
    "CREATE TRIGGER ctu_collection_data BEFORE UPDATE ON collection_data FOR EACH ROW "
    "BEGIN SELECT RAISE(ABORT, 'ctu_collection_data: collectionID is invalid.') WHERE "
    "(SELECT collectionID FROM mell_collection WHERE collectionID = NEW.collectionID) IS "
    "NULL; END;",
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: payloadID is invalid.') WHERE (SELECT "
    "payloadID FROM mell_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: payloadID is invalid.') WHERE (SELECT "
    "payloadID FROM mell_payload WHERE payloadID = NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctd_mell_collection BEFORE DELETE ON mell_collection FOR EACH ROW "
    "BEGIN DELETE FROM mell_collection_payload WHERE collectionID = OLD.collectionID;  "
    "DELETE FROM mell_payload WHERE payloadID IN ( SELECT p.payloadID FROM mell_payload p "
    "LEFT JOIN mell_collection_payload pc ON (p.payloadID = pc.payloadID) WHERE "
    "pc.payloadID IS NULL); DELETE FROM collection_data WHERE collectionID = "
    "OLD.collectionID; END;",
    "CREATE TRIGGER cti_mell_collection_payload BEFORE INSERT ON mell_collection_payload "
    "FOR EACH ROW BEGIN SELECT RAISE(ABORT, 'cti_mell_collection_payload: collectionID is "
    "invalid.') WHERE (SELECT collectionID FROM mell_collection WHERE collectionID = "
    "NEW.collectionID) IS NULL; SELECT RAISE(ABORT, 'cti_mell_collection_payload: "
    "payloadID is invalid.') WHERE (SELECT payloadID FROM mell_payload WHERE payloadID = "
    "NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_mell_collection_payload BEFORE UPDATE ON mell_collection_payload "
    "FOR EACH ROW BEGIN SELECT RAISE(ABORT, 'ctu_mell_collection_payload: collectionID is "
    "invalid.') WHERE (SELECT collectionID FROM mell_collection WHERE collectionID = "
    "NEW.collectionID) IS NULL; SELECT RAISE(ABORT, 'ctu_mell_collection_payload: "
    "payloadID is invalid.') WHERE (SELECT payloadID FROM mell_payload WHERE payloadID = "
    "NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctd_mell_collection_payload BEFORE DELETE ON mell_collection_payload "
    "FOR EACH ROW WHEN OLD.installState != 0 BEGIN SELECT RAISE(ABORT, "
    "'ctd_mell_collection_payload: Payload must be marked as uninstalled before "
    "removing'); END;",
    "CREATE TRIGGER cti_mell_payload_constraint BEFORE INSERT ON mell_payload_constraint "
    "FOR EACH ROW BEGIN SELECT RAISE(ABORT, 'cti_mell_payload_constraint: payloadID is "
    "invalid.') WHERE (SELECT payloadID FROM mell_payload WHERE payloadID = "
    "NEW.payloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_mell_payload_constraint BEFORE UPDATE ON mell_payload_constraint "
    "FOR EACH ROW BEGIN SELECT RAISE(ABORT, 'ctu_mell_payload_constraint: payloadID is "
    "invalid.') WHERE (SELECT payloadID FROM mell_payload WHERE payloadID = "
    "NEW.payloadID) IS NULL; END;",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

// The cache has only the version table and domain_data, declared as in qmr.db, so its rows refer
// to no payload or collection and need no triggers. The three-column primary key allows one value
// for each domain, subDomain and key; a second plain INSERT of the same three fails. The CREATE
// statements have no IF NOT EXISTS, so this step suits a file without these tables and fails if it
// is run twice. The extern declaration in the header matters too: without it a const array would
// be local to this source file.
const char* const kCacheSchemaStep1[] = {
    "CREATE TABLE qmr_meta ( key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key) );",
    "CREATE TABLE domain_data ( domain TEXT NOT NULL, subDomain TEXT NOT NULL, key TEXT "
    "NOT NULL, value TEXT, PRIMARY KEY (domain, subDomain, key) );",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    nullptr,
};

// Step 2 of both is empty: it commits an empty transaction at every open and
// leaves the stored version at 1.
const char* const kQmrSchemaStep2[] = {nullptr};

// Writers of the database built here must insert the mell_payload and mell_collection rows before
// the mell_collection_payload row that links them. To remove a link, set its installState to 0
// first, or the delete aborts. Deleting a collection deletes its links and then every payload left
// without a link: if C links P1 and P2 and D also links P2, deleting C removes P1 and keeps P2.
// One link of C with a nonzero installState makes the whole delete fail and changes nothing.
const SchemaStatementList kQmrSchemaLists[] = {kQmrSchemaStep1, kQmrSchemaStep2, nullptr};
// Both lists share the same step 2, so a statement added there would also run on cache.db, where
// one that alters a mell_ table would fail; a change for one database needs a step array of its
// own. The empty step is an array that holds just nullptr, not a null pointer: a nullptr in its
// place would end the list early.
const SchemaStatementList kCacheSchemaLists[] = {kCacheSchemaStep1, kQmrSchemaStep2, nullptr};
