#pragma once
// The line that sums up Pi's get_state answer on the settings page.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::pages {

// "当前模型：{model}；思考等级：{level}；会话：{session}" from the answer's "data".
// The model is "model"."name" when "name" is present, else "model"."id"; a value
// that is not a string (a "name" that is a number included, whatever "id" holds)
// gives "未选择模型". A level or session name that is not a string gives its
// fallback text, and so does every part when there is no "data".
std::string pi_state_summary(const std::optional<nlohmann::json>& data);

}  // namespace zuvo::desktop_ui::pages
