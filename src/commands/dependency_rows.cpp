/*
 * Turns one database row into a payload element, filling its fields first and attaching it to the
 * parent last.
 */
#include "commands/dependency_rows.h"

#include "commands/db_string_list.h"

bool addDependencyRow(ReplyDocument* reply, const DependencyRecord& row, XMLElement* payloads) {
  XMLElement* payload = reply->makeElement("payload");
  if (payload == nullptr) return false;
  // The row's PayloadID, which nax_getPayloadDependency tests to find the end of the rows, is not
  // written.
  reply->add("payloadID", copyDBText(row.PayloadIDb), payload);
  reply->add("type", copyDBText(row.type), payload);
  reply->add("product_family", copyDBText(row.product_family), payload);
  reply->add("product_name", copyDBText(row.product_name), payload);
  reply->add("version", copyDBText(row.version), payload);
  reply->attach(payload, payloads);
  return true;
}
