/*
 * Creates a support bundle: a small indented JSON file holding the bundle's version and platform
 * fields and the store's diagnostic counts, written into a directory the user picks.
 * create_support_bundle canonicalizes and opens the target directory, builds the text with
 * write_indented, checks it against kMaxSupportBundleBytes and hands it to write_bundle_file. That
 * function writes a uniquely named temporary file, flushes it, links it to the fixed bundle name
 * and flushes the directory, so the bundle name appears only with complete content and never
 * replaces an existing entry. Writes and flushes go through BundleFileCalls; system_file_calls
 * supplies the real system calls.
 */
#include "zuvo/desktop_host/support/support_bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/uuid.hpp"
#include "zuvo/desktop_host/store/canonical_path.hpp"
#include "zuvo/desktop_host/store/store_commands.hpp"
#include "zuvo/runtime/unique_fd.hpp"

namespace zuvo::desktop_host::support {

namespace {

using runtime::UniqueFd;

constexpr std::string_view kWriteFailed = "写入支持包失败，请检查目标目录后重试。";

// Refusals here are invalid requests, while write failures are InternalError marked true.
HostError refused(std::string_view message) { return HostError::invalid_request(message); }

HostError write_failed() {
  return HostError::make(HostErrorCode::InternalError, kWriteFailed, true);
}

// Appends "<indent>"name": " for a member of an indented object.
void member(std::string& out, int level, std::string_view name) {
  // Two spaces per level: level 2 gives four spaces before the name.
  out.append(static_cast<std::size_t>(level) * 2, ' ');
  // Member names are fixed ASCII texts of this file.
  (void)core::append_json_string(name, out);
  out.append(": ");
}

// last drops the trailing comma, so the final member of each object must be written with last set.
void string_member(std::string& out, int level, std::string_view name, std::string_view value,
                   bool last = false) {
  member(out, level, name);
  (void)core::append_json_string(value, out);
  out.append(last ? "\n" : ",\n");
}

template <class Integer>
void number_member(std::string& out, int level, std::string_view name, Integer value,
                   bool last = false) {
  member(out, level, name);
  // std::to_string prints the integer in plain decimal, which is valid JSON for any integer type.
  out.append(std::to_string(value));
  out.append(last ? "\n" : ",\n");
}

// Loops because write may accept only part of the text; EINTR retries, and a zero-byte write
// counts as failure so the loop cannot spin forever.
bool write_all(const BundleFileCalls& calls, int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = calls.write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Removes the temporary file on every path that does not hand it over.
class TemporaryName {
 public:
  // The directory descriptor is not owned here, so it must stay open for this object's lifetime.
  TemporaryName(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  // After a successful link this removes only the temporary name; if it was already removed, the
  // failing unlink is ignored.
  ~TemporaryName() { (void)::unlinkat(dir_, name_.c_str(), 0); }
  const char* c_str() const { return name_.c_str(); }

 private:
  int dir_;
  std::string name_;
};

core::Result<void, HostError> write_bundle_file(int dir, std::string_view text,
                                                const BundleFileCalls& calls) {
  const std::string final_name(kSupportBundleFileName);
  // Checked first so that a bundle already there is answered as such without
  // writing anything; the link below still refuses one that appears meanwhile.
  struct stat existing {};
  // AT_SYMLINK_NOFOLLOW makes even a dangling symlink under the bundle's name count as present.
  if (::fstatat(dir, final_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return core::err(refused("目标目录中已存在同名支持包，请移走后重试。"));
  }
  // A leading dot and a fresh UUIDv7 give each attempt its own hidden name, so O_EXCL below does
  // not collide with leftovers of another attempt.
  TemporaryName temporary(dir, "." + final_name + "." + core::new_uuid_v7() + ".tmp");
  // O_CREAT with O_EXCL and O_NOFOLLOW refuses any entry already at this name, symlinks included,
  // so the file written is one created by this call.
  UniqueFd file(
      ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return core::err(write_failed());
  // The mode is the bundle's, whatever the process's umask.
  if (::fchmod(file.get(), 0600) != 0) return core::err(write_failed());
  // The content is flushed before the link, so the final name never refers to data not yet on
  // disk.
  if (!write_all(calls, file.get(), text) || calls.fsync(file.get()) != 0) {
    return core::err(write_failed());
  }
  file.reset();
  // linkat fails with EEXIST instead of replacing an existing entry, which is how a bundle that
  // appeared after the check is refused rather than overwritten.
  if (::linkat(dir, temporary.c_str(), dir, final_name.c_str(), 0) != 0) {
    if (errno == EEXIST) return core::err(refused("目标目录中已存在同名支持包，请移走后重试。"));
    return core::err(write_failed());
  }
  // The bundle is complete under its name now; the temporary name goes first
  // so that its removal is flushed along with the new name.
  (void)::unlinkat(dir, temporary.c_str(), 0);
  // Flushing the directory makes the new name durable; a failure here is reported even though the
  // bundle file exists.
  if (calls.fsync(dir) != 0) return core::err(write_failed());
  return {};
}

}  // namespace

core::Result<SupportBundleCreateRequest, core::RecordError> read_support_bundle_create_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const core::RecordReader reader, core::RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"targetDirectory"}));
  ZUVO_TRY(std::string target, reader.text("targetDirectory"));
  return SupportBundleCreateRequest{std::move(target)};
}

core::Result<std::string, core::JsonWriteError> write_json(
    const SupportBundleCreateResponse& reply) {
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.boolean("created", reply.created).unsigned_integer("byteCount", reply.byte_count);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

// Member order and indentation are fixed; the diagnostics object holds the schema version and four
// counts, leaving out the secret reference count and activity times.
std::string write_indented(const SupportBundleDto& bundle) {
  const store::DiagnosticSummaryDto& d = bundle.diagnostics;
  std::string out = "{\n";
  number_member(out, 1, "schemaVersion", bundle.schema_version);
  string_member(out, 1, "zuvoVersion", bundle.zuvo_version);
  member(out, 1, "platform");
  out.append("{\n");
  string_member(out, 2, "os", bundle.platform.os);
  string_member(out, 2, "arch", bundle.platform.arch);
  string_member(out, 2, "family", bundle.platform.family, true);
  out.append("  },\n");
  member(out, 1, "diagnostics");
  out.append("{\n");
  number_member(out, 2, "databaseSchemaVersion", d.schema_version);
  number_member(out, 2, "projectCount", d.project_count);
  number_member(out, 2, "workspaceCount", d.workspace_count);
  number_member(out, 2, "activeSessionCount", d.active_session_count);
  number_member(out, 2, "archivedSessionCount", d.archived_session_count, true);
  out.append("  }\n}");
  return out;
}

BundleFileCalls system_file_calls() { return BundleFileCalls{&::write, &::fsync}; }

core::Result<SupportBundleCreateResponse, HostError> create_support_bundle(
    store::DesktopStore& store, const SupportBundleCreateRequest& request, BundleFileCalls calls) {
  auto target = store::canonicalize(request.target_directory);
  if (!target) {
    return core::err(refused("支持包目标目录不存在或无法读取，请重新选择目录。"));
  }
  // O_DIRECTORY makes open fail for anything but a directory; the stat below only tells that case
  // apart from a missing or unreadable one, to choose the message.
  UniqueFd dir(::open(target->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    struct stat info {};
    if (::stat(target->c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
      return core::err(refused("支持包只能写入已存在的目标目录。"));
    }
    return core::err(refused("支持包目标目录不存在或无法读取，请重新选择目录。"));
  }

  SupportBundleDto bundle;
  // Diagnostics are read before any file is created, so a store failure leaves nothing in the
  // directory.
  ZUVO_TRY(bundle.diagnostics, store::diagnostics(store));
  const std::string text = write_indented(bundle);
  // The size is checked on the finished text, before any file is opened.
  if (text.size() > kMaxSupportBundleBytes) {
    return core::err(refused("支持包超出安全长度，无法创建。"));
  }
  ZUVO_TRY_VOID(write_bundle_file(dir.get(), text, calls));
  // byteCount is the length in bytes of the text written.
  return SupportBundleCreateResponse{true, text.size()};
}

}  // namespace zuvo::desktop_host::support
