#pragma once
// The exact bytes an install plan's Ed25519 signature covers. The signer
// outside the host builds the same bytes, so every rule here is part of the
// signed format: changing one byte of it invalidates every plan ever signed.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/market_domain/install_plan.hpp"
#include "zuvo/market_domain/install_plan_error.hpp"

namespace zuvo::market_domain::install_plan {

// "zuvo.install-plan.v1" and one zero byte.
inline constexpr std::string_view kSigningTag{"zuvo.install-plan.v1\0", 21};

// Appends the length of `bytes` as an unsigned 64-bit big-endian integer, then `bytes`.
void append(std::string& buffer, std::string_view bytes);

// Appends the compact JSON of `value` (object members in byte order of their
// names) as one length-prefixed item. On error `buffer` is left as it was.
core::Result<void, core::JsonWriteError> append_json(std::string& buffer,
                                                     const nlohmann::json& value);

// The tag, then twelve length-prefixed items: id, pluginId, version (as read),
// source, digest, the scope word, profileId, the resources array, the risk
// record, the compatibility value, catalogRevision and the expiry in UTC with
// "+00:00". The signature itself is not covered.
core::Result<std::string, InstallPlanError> signing_bytes(const InstallPlan& plan);

}  // namespace zuvo::market_domain::install_plan
