/*
 * Turns each alternative of a PackageManagerError into a one-line English message by visiting its
 * variant with one lambda per alternative.
 */
#include "zuvo/package_manager/package_manager_error.hpp"

namespace zuvo::package_manager::runner {

namespace {

// Merges several lambdas into one callable whose operator() overloads are chosen by argument type,
// which is what std::visit needs.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// This deduction guide lets Overloaded{...} be built from lambdas without naming their types.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string describe(const PackageManagerError& error) {
  using E = PackageManagerError;
  // std::visit needs a lambda for every alternative, so an alternative added to the variant
  // without one here fails to compile.
  return std::visit(
      Overloaded{
          [](const E::Plan&) -> std::string { return "the plan does not hold for the profile"; },
          [](const E::EmptyExecutable&) -> std::string { return "the executable path is empty"; },
          [](const E::Snapshot& e) { return e.message; },
          [](const E::SourceAbsent& e) { return "source not listed: " + e.source; },
          [](const E::SourceConflict& e) {
            std::string text = "source " + e.source + " conflicts with";
            // Each conflicting source is appended after a space: found {a, b} gives "source x
            // conflicts with a b".
            for (const auto& found : e.found) text += " " + found;
            return text;
          },
          [](const E::Spawn& e) {
            return "cannot start " + e.program.string() + ": " + e.error.message();
          },
          [](const E::MissingPipe& e) { return e.stream + " was not piped"; },
          [](const E::Wait& e) { return "waiting for the exit failed: " + e.error.message(); },
          [](const E::Read& e) { return "reading " + e.stream + " failed: " + e.error.message(); },
          [](const E::ReaderTask& e) { return "the " + e.stream + " reader failed: " + e.message; },
          [](const E::TimedOut& e) {
            return "the command had not ended after " + std::to_string(e.limit.count()) +
                   " ms and was killed";
          },
      },
      error.value);
}

}  // namespace zuvo::package_manager::runner
