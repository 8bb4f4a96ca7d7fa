/*
 * Turns package replies into JSON text: a reconcile response listing snapshot entries, an
 * accepted-operation notice and a per-operation event. Object members go through
 * OrderedObjectWriter in the order the calls are made. Nested parts (the entries array, a
 * snapshot, an error) are first rendered to their own strings and then spliced in with raw. Any
 * writer failure stops the work and is returned unchanged.
 */
#include "zuvo/desktop_host/package/package_replies.hpp"

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::package {

namespace {

using core::JsonWriteError;
using core::OrderedObjectWriter;
using core::Result;

std::string_view scope_word(package_manager::plan::PackageScope scope) {
  return scope == package_manager::plan::PackageScope::Project ? "project" : "user";
}

Result<void, JsonWriteError> append_entry(const PackageSnapshotEntryDto& entry, std::string& out) {
  OrderedObjectWriter writer(out);
  writer.string("source", entry.source)
      .string("scope", scope_word(entry.scope))
      .boolean("filtered", entry.filtered);
  // A missing installed path is written as an explicit null, so installedPath appears in every
  // entry.
  if (entry.installed_path) {
    writer.string("installedPath", *entry.installed_path);
  } else {
    writer.null("installedPath");
  }
  return writer.finish();
}

}  // namespace

// Maps each stage to its wire text; the return after the switch turns any value outside the four
// listed stages into failed.
std::string_view wire_name(OperationStage stage) {
  switch (stage) {
    case OperationStage::Queued:
      return "queued";
    case OperationStage::Running:
      return "running";
    case OperationStage::Succeeded:
      return "succeeded";
    case OperationStage::Failed:
      return "failed";
  }
  return "failed";
}

PackageReconcileResponse snapshot_response(
    std::string profile_id, std::string version,
    const package_manager::snapshot::PackageSnapshot& snapshot) {
  // Entries start empty and are copied from the snapshot one by one, in snapshot order.
  PackageReconcileResponse reply{std::move(profile_id), std::move(version), {}};
  reply.entries.reserve(snapshot.entries().size());
  for (const auto& entry : snapshot.entries()) {
    reply.entries.push_back(
        PackageSnapshotEntryDto{entry.source, entry.scope, entry.filtered, entry.installed_path});
  }
  return reply;
}

Result<std::string, JsonWriteError> write_json(const PackageReconcileResponse& reply) {
  // The array is built by hand: a comma goes before every entry except the first, so a reply with
  // no entries gives [] and three entries give [a,b,c].
  std::string entries = "[";
  for (std::size_t i = 0; i < reply.entries.size(); ++i) {
    if (i > 0) entries += ',';
    ZUVO_TRY_VOID(append_entry(reply.entries[i], entries));
  }
  entries += ']';
  std::string out;
  OrderedObjectWriter writer(out);
  writer.string("profileId", reply.profile_id)
      .string("piVersion", reply.pi_version)
      .raw("entries", entries);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

Result<std::string, JsonWriteError> write_json(const OperationAccepted& reply) {
  std::string out;
  OrderedObjectWriter writer(out);
  writer.string("operationId", reply.operation_id)
      .string("acceptedAt", core::format_rfc3339_z(reply.accepted_at))
      .string("initialStage", wire_name(reply.initial_stage));
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

Result<std::string, JsonWriteError> write_json(const PackageOperationEvent& event) {
  std::string snapshot;
  // Snapshot and error are rendered before the writer starts, so a failure in either returns
  // before anything is written to out.
  if (event.snapshot) {
    ZUVO_TRY(snapshot, write_json(*event.snapshot));
  }
  std::string error;
  if (event.error) {
    ZUVO_TRY(error, event.error->to_json_text());
  }
  std::string out;
  OrderedObjectWriter writer(out);
  writer.unsigned_integer("schemaVersion", event.schema_version)
      .string("operationId", event.operation_id)
      .unsigned_integer("sequence", event.sequence)
      .string("stage", wire_name(event.stage))
      .string("messageCode", event.message_code)
      .boolean("terminal", event.terminal);
  // Unlike installedPath, an absent snapshot or error is left out entirely rather than written as
  // null.
  if (event.snapshot) writer.raw("snapshot", snapshot);
  if (event.error) writer.raw("error", error);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

}  // namespace zuvo::desktop_host::package
