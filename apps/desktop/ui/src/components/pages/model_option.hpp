#pragma once
// The models the page offers, as read from Pi's get_available_models answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::pages {

struct ModelOption {
  std::string provider;
  std::string id;
  std::string label;

  bool operator==(const ModelOption&) const = default;
};

// Options from the "models" array of the answer's "data", in array order. An
// element needs a string "provider" and a string "id" to be offered; its label
// is its "name" when that is a string, else the id. No "models" array gives none.
std::vector<ModelOption> read_model_options(const std::optional<nlohmann::json>& data);

// The list position that a model select value names: decimal digits, optionally
// after one "+", that fall inside a list of `count` options. Anything else
// (the empty "选择模型" value among them) names no model.
std::optional<std::size_t> model_position(std::string_view value, std::size_t count);

}  // namespace zuvo::desktop_ui::pages
