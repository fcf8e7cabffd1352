// The records that the media database's get-table queries fill. Every field is
// a session-owned NUL-terminated text, NULL for a SQL NULL cell, valid until
// the media session is closed.
#pragma once

#include <array>

// One Payloads row. The caller provides the record; only the texts belong to
// the session (or, filled by a PayloadRow, to that row).
struct PayloadRecord {
  char* PayloadID = nullptr;
  char* payload_name = nullptr;
  char* payload_family = nullptr;
  char* payload_version = nullptr;
  char* payload_type = nullptr;
};

// A Payloads record's five texts in the order of the table's columns, as the
// query selects them: to fill and to read field by field.
inline std::array<char**, 5> payloadRecordFields(PayloadRecord* record) {
  return {&record->PayloadID, &record->payload_name, &record->payload_family,
          &record->payload_version, &record->payload_type};
}
inline std::array<const char*, 5> payloadRecordTexts(const PayloadRecord& record) {
  return {record.PayloadID, record.payload_name, record.payload_family, record.payload_version,
          record.payload_type};
}

// One DependencyData row. Note the order of the last two fields: the query
// selects version before type.
struct DependencyRecord {
  char* PayloadID = nullptr;
  char* PayloadIDb = nullptr;
  char* product_family = nullptr;
  char* product_name = nullptr;
  char* type = nullptr;
  char* version = nullptr;
};
