/*
 * Stores one trust decision per project and replaces any earlier one. Before any database work,
 * set checks that the path digest is "sha256:" followed by 64 lowercase hex digits and that
 * decided_at is not negative. It then upserts the row inside a deferred transaction, with the
 * decision stored as its text name.
 */
#include "zuvo/local_store/trust.hpp"

#include <algorithm>

#include "zuvo/core/try.hpp"

namespace zuvo::local_store::trust {

namespace {

// A second decision for the same project overwrites decision, digest and time instead of adding a
// row.
constexpr std::string_view kUpsert =
    "INSERT INTO project_trust_decisions (project_id, decision, path_digest, decided_at) "
    "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(project_id) DO UPDATE SET "
    "decision = excluded.decision, path_digest = excluded.path_digest, "
    "decided_at = excluded.decided_at";

bool is_lower_sha256_digest(std::string_view digest) {
  constexpr std::string_view kPrefix = "sha256:";
  // The length must be exactly 71: seven prefix characters plus 64 digits. Uppercase A to F fail
  // below.
  if (digest.size() != kPrefix.size() + 64 || !digest.starts_with(kPrefix)) {
    return false;
  }
  return std::all_of(digest.begin() + kPrefix.size(), digest.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Ask, and any value outside the enum, become "ask".
std::string_view trust_decision_text(TrustDecision decision) {
  switch (decision) {
    case TrustDecision::Trusted:
      return "trusted";
    case TrustDecision::Untrusted:
      return "untrusted";
    case TrustDecision::Ask:
      break;
  }
  return "ask";
}

StoreResult<void> ProjectTrustRepository::set(const ProjectTrustDecision& decision) {
  if (!is_lower_sha256_digest(decision.path_digest)) {
    return core::err(StoreError::InvalidArgument{"path_digest", "必须是小写 sha256 摘要"});
  }
  if (decision.decided_at < 0) {
    return core::err(StoreError::InvalidArgument{"decided_at", "不能为负数"});
  }
  return connection_.with_deferred_transaction([&]() -> StoreResult<void> {
    ZUVO_TRY(auto statement, connection_.prepare(kUpsert));
    ZUVO_TRY_VOID(statement.bind_text(1, decision.project_id));
    ZUVO_TRY_VOID(statement.bind_text(2, trust_decision_text(decision.decision)));
    ZUVO_TRY_VOID(statement.bind_text(3, decision.path_digest));
    ZUVO_TRY_VOID(statement.bind_int64(4, decision.decided_at));
    return statement.run();
  });
}

}  // namespace zuvo::local_store::trust
