#include "zuvo/package_manager/canonical_source.hpp"

#include <algorithm>
#include <array>

#include "zuvo/core/semver.hpp"

namespace zuvo::package_manager::plan {

namespace {

using core::err;

constexpr std::string_view kNpmPrefix = "npm:";
constexpr std::string_view kGitPrefix = "git:";

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool is_dot_segment(std::string_view part) { return part == "." || part == ".."; }

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return (is_upper(a) ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// One part of an npm name: a scope or a package. Only these bytes keep a name
// usable as a single path step and command-line argument.
bool is_npm_name_part(std::string_view part) {
  if (part.empty() || is_dot_segment(part)) return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return is_lower_or_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

bool is_npm_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNpmNameBytes) return false;
  // Pi hands the name on to the package tool, which would read "--global" or
  // "-g" as an option; no published package name begins with "-".
  if (name.front() == '-') return false;
  if (name.front() != '@') return is_npm_name_part(name);
  const std::string_view scoped = name.substr(1);
  const std::size_t slash = scoped.find('/');
  if (slash == std::string_view::npos) return false;
  if (scoped.front() == '-') return false;
  // The package part's character set has no "/", so a second "/" fails there.
  return is_npm_name_part(scoped.substr(0, slash)) && is_npm_name_part(scoped.substr(slash + 1));
}

bool is_npm_rest(std::string_view rest) {
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view version_text = rest.substr(at + 1);
  auto version = core::Version::parse(version_text);
  if (!version.ok() || version->to_string() != version_text) return false;
  return is_npm_name(rest.substr(0, at));
}

bool is_git_name_char(char c) {
  return is_lower_or_digit(c) || is_upper(c) || c == '.' || c == '-' || c == '_';
}

bool is_git_host(std::string_view host) {
  if (host.empty() || is_dot_segment(host) || host.front() == '.' || host.back() == '.') {
    return false;
  }
  // No DNS name begins with "-"; refusing it keeps the host from ever reading
  // as an option where Pi hands it on to git.
  if (host.front() == '-') return false;
  if (host.find('.') == std::string_view::npos) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return is_git_name_char(c) && !is_upper(c); });
}

bool is_git_owner_or_repository(std::string_view part) {
  return !part.empty() && !is_dot_segment(part) &&
         std::all_of(part.begin(), part.end(), is_git_name_char);
}

// The rules of git reference names, on bytes.
bool is_git_reference(std::string_view ref) {
  if (ref.empty() || ref == "@" || ref.front() == '/') return false;
  // Pi passes the reference on to git, which would take "--upload-pack=..."
  // and the like as an option. git itself never names a branch or tag with a
  // leading "-", so no real reference is lost.
  if (ref.front() == '-') return false;
  if (ref.back() == '.' || ref.back() == '/') return false;
  if (ends_with_ignoring_case(ref, ".lock")) return false;
  for (const std::string_view banned : {"//", "..", "@{"}) {
    if (ref.find(banned) != std::string_view::npos) return false;
  }
  return std::none_of(ref.begin(), ref.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x21 || c == 0x7F || c == '*' || c == ':' || c == '?' || c == '[' || c == '\\' ||
           c == '^' || c == '~';
  });
}

bool is_git_rest(std::string_view rest) {
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view location = rest.substr(0, at);
  std::array<std::string_view, 3> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::size_t slash = location.find('/', start);
    if ((i < 2) == (slash == std::string_view::npos)) return false;  // too few or too many parts
    parts[i] = location.substr(start, slash == std::string_view::npos ? slash : slash - start);
    start = slash + 1;
  }
  const auto& [host, owner, repository] = parts;
  return is_git_host(host) && is_git_owner_or_repository(owner) &&
         is_git_owner_or_repository(repository) && !ends_with_ignoring_case(repository, ".git") &&
         is_git_reference(rest.substr(at + 1));
}

}  // namespace

std::string_view source_identity(std::string_view text) {
  if (text.starts_with(kNpmPrefix) || text.starts_with(kGitPrefix)) text.remove_prefix(4);
  return text.substr(0, text.rfind('@'));
}

core::Result<CanonicalSource, PlanValidationError> CanonicalSource::parse(std::string text) {
  const std::string_view view = text;
  if (view.size() <= 3 || !(view.starts_with(kNpmPrefix) || view.starts_with(kGitPrefix))) {
    return err(PlanValidationError::UnsupportedSource{std::move(text)});
  }
  if (view.starts_with(kNpmPrefix)) {
    if (!is_npm_rest(view.substr(4))) return err(PlanValidationError::InvalidNpmSource{});
  } else if (!is_git_rest(view.substr(4))) {
    return err(PlanValidationError::InvalidGitSource{});
  }
  return CanonicalSource(std::move(text));
}

}  // namespace zuvo::package_manager::plan
