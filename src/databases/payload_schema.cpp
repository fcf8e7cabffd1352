#include "databases/payload_schema.h"

// The texts are shared with the other installer programs that read and write
// pdb.db: they are kept byte for byte as those programs expect them (the tab
// before installState and the REFERENCES to dependency_types included).

const char* const kPayloadSchemaStep1[] = {
    "CREATE TABLE qmr_meta ( key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key) );",
    "CREATE TABLE payloads( PayloadID TEXT NOT NULL, productFamily TEXT ,productName TEXT "
    ", version TEXT , signature TEXT ,\tinstallState INT NOT NULL DEFAULT 0, installTime "
    "INT, PRIMARY KEY (PayloadID) );",
    "CREATE TABLE dependencies( PayloadID TEXT NOT NULL REFERENCES payloads(PayloadID) ON "
    "DELETE CASCADE, PayloadIDb TEXT NOT NULL, type INTEGER NOT NULL REFERENCES "
    "dependency_types(type), PRIMARY KEY (PayloadID, PayloadIDb) );",
    "CREATE TABLE dependency_type( type INTEGER NOT NULL, description TEXT NOT NULL, "
    "PRIMARY KEY (type) );",
    "CREATE TABLE payload_data ( PayloadID TEXT NOT NULL REFERENCES payloads (PayloadID), "
    "domain TEXT NOT NULL, key TEXT NOT NULL, value TEXT, PRIMARY KEY (PayloadID, domain, "
    "key) );",
    "CREATE TABLE upgraded_payloads ( payloadIDOriginal TEXT NOT NULL , payloadIDUpgraded "
    "TEXT NOT NULL REFERENCES payloads (PayloadID), PRIMARY KEY (payloadIDOriginal, "
    "payloadIDUpgraded) );",
    "CREATE TABLE user_actions ( product_id TEXT NOT NULL, actor TEXT , time_action TEXT "
    "NOT NULL);",
    "CREATE TRIGGER ctd_payloads BEFORE DELETE ON payloads FOR EACH ROW BEGIN DELETE FROM "
    "dependencies WHERE PayloadID = OLD.PayloadID;DELETE FROM payload_data WHERE "
    "PayloadID = OLD.PayloadID; DELETE FROM upgraded_payloads WHERE payloadIDOriginal = "
    "OLD.PayloadID; DELETE FROM upgraded_payloads WHERE payloadIDUpgraded = "
    "OLD.PayloadID;END;",
    "CREATE TRIGGER cti_dependencies BEFORE INSERT ON dependencies FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_dependencies: PayloadID is invalid.') WHERE (SELECT "
    "PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_dependencies BEFORE UPDATE ON dependencies FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_dependencies: PayloadID is invalid.') WHERE (SELECT "
    "PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'cti_payload_data: PayloadID is invalid.') WHERE (SELECT "
    "PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN "
    "SELECT RAISE(ABORT, 'ctu_payload_data: PayloadID is invalid.') WHERE (SELECT "
    "PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END;",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_version', 1);",
    "INSERT INTO qmr_meta (key, value) VALUES ('schema_compatibility_version', 1);",
    "INSERT INTO dependency_type VALUES (0,'Conflicts')",
    "INSERT INTO dependency_type VALUES (1,'Upgrades')",
    "INSERT INTO dependency_type VALUES (2,'Requires')",
    "INSERT INTO dependency_type VALUES (3,'Required')",
    "INSERT INTO dependency_type VALUES (4,'Critical')",
    "INSERT INTO dependency_type VALUES (5,'Recommended')",
    "INSERT INTO dependency_type VALUES (6,'loadPatch')",
    "INSERT INTO dependency_type VALUES (7,'loadLangPack')",
    nullptr,
};

const SchemaStatementList kPayloadSchemaLists[] = {kPayloadSchemaStep1, nullptr};
