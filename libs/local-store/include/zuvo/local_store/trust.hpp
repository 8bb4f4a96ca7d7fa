#pragma once
// The `project_trust_decisions` table: the latest trust decision per project.

#include <cstdint>
#include <string>
#include <string_view>

#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/error.hpp"

namespace zuvo::local_store::trust {

enum class TrustDecision { Trusted, Untrusted, Ask };

// "trusted", "untrusted" or "ask": the stored form.
std::string_view trust_decision_text(TrustDecision decision);

struct ProjectTrustDecision {
  std::string project_id;
  TrustDecision decision = TrustDecision::Ask;
  std::string path_digest;      // "sha256:" + 64 lower-case hex digits of the canonical path
  std::int64_t decided_at = 0;  // milliseconds since the Unix epoch, never negative
  friend bool operator==(const ProjectTrustDecision&, const ProjectTrustDecision&) = default;
};

// Borrows the open connection; callers serialise access (DesktopStore's lock).
class ProjectTrustRepository {
 public:
  explicit ProjectTrustRepository(Connection& connection) : connection_(connection) {}

  // Validates the digest and time, then inserts or replaces the project's one
  // decision row. A project id without a project row fails through the foreign key.
  StoreResult<void> set(const ProjectTrustDecision& decision);

 private:
  Connection& connection_;
};

}  // namespace zuvo::local_store::trust
