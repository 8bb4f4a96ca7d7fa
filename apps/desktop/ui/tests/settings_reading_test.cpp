/*
 * Table-driven tests for the settings page's readers of Pi replies. pi_state_summary turns
 * optional state data into one status line. read_model_options turns a models list into selectable
 * options. model_position maps a select element's value text back to a list index. Each case pairs
 * raw JSON text with the expected result, and the case name is streamed into any failure message
 * so the failing row can be identified.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/pages/model_option.hpp"
#include "components/pages/pi_state_summary.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

// Builds the optional reply data. nullptr stands for a reply with no data member and yields
// nullopt. Any other text goes to nlohmann::json::parse, which throws on malformed input, so every
// case text must be valid JSON.
std::optional<nlohmann::json> data_of(const char* text) {
  if (text == nullptr) return std::nullopt;
  return nlohmann::json::parse(text);
}

// The cases pin down the fallbacks. A model name that is present but not a string does not fall
// back to the id. A non-string level or session shows its placeholder. Data that is not an object
// shows all three placeholders. String values, even empty or space-only ones, appear exactly as
// sent.
TEST(SettingsPiStateSummary, ReadsModelLevelAndSession) {
  struct Case {
    const char* name;
    const char* data;  // nullptr: the reply had no "data"
    std::string expected;
  };
  const Case cases[] = {
      {"name wins over id",
       R"({"model":{"name":"Claude Sonnet","id":"sonnet"},"thinkingLevel":"high",)"
       R"("sessionName":"发布 准备"})",
       "当前模型：Claude Sonnet；思考等级：high；会话：发布 准备"},
      {"id when there is no name", R"({"model":{"id":"gpt-5"},"thinkingLevel":"low"})",
       "当前模型：gpt-5；思考等级：low；会话：未命名会话"},
      {"a name that is a number hides the id", R"({"model":{"name":7,"id":"gpt-5"}})",
       "当前模型：未选择模型；思考等级：未知；会话：未命名会话"},
      {"a null name hides the id too", R"({"model":{"name":null,"id":"gpt-5"}})",
       "当前模型：未选择模型；思考等级：未知；会话：未命名会话"},
      {"an id that is not a string", R"({"model":{"id":["x"]}})",
       "当前模型：未选择模型；思考等级：未知；会话：未命名会话"},
      {"model that is not an object", R"({"model":"sonnet","thinkingLevel":"off"})",
       "当前模型：未选择模型；思考等级：off；会话：未命名会话"},
      {"level and session that are not strings",
       R"({"model":{"id":"m"},"thinkingLevel":3,"sessionName":null})",
       "当前模型：m；思考等级：未知；会话：未命名会话"},
      {"no data", nullptr, "当前模型：未选择模型；思考等级：未知；会话：未命名会话"},
      {"data that is not an object", "[1,2]",
       "当前模型：未选择模型；思考等级：未知；会话：未命名会话"},
      {"texts are kept exactly, spaces included",
       R"({"model":{"name":" a "},"thinkingLevel":"","sessionName":"  "})",
       "当前模型： a ；思考等级：；会话：  "},
  };
  // All rows run inside one test, so c.name is what tells the failing case apart.
  for (const Case& c : cases) {
    EXPECT_EQ(pi_state_summary(data_of(c.data)), c.expected) << c.name;
  }
}

// An entry is offered only when both provider and id are strings. Non-object entries such as a
// bare string or null are skipped. The label is the name when that is a string, else the id, and
// entries keep array order. A models member that is missing or not an array yields an empty list.
TEST(SettingsModelOptions, OnlyEntriesWithStringProviderAndIdAreOffered) {
  struct Case {
    const char* name;
    const char* data;
    std::vector<ModelOption> expected;
  };
  const Case cases[] = {
      {"label is the name, else the id, in array order",
       R"({"models":[{"provider":"anthropic","id":"sonnet","name":"Claude Sonnet"},
                     {"provider":"openai","id":"gpt-5"},
                     {"provider":"openai","id":"o3","name":5}]})",
       {{"anthropic", "sonnet", "Claude Sonnet"},
        {"openai", "gpt-5", "gpt-5"},
        {"openai", "o3", "o3"}}},
      {"entries without a string provider are skipped",
       R"({"models":[{"id":"a"},{"provider":null,"id":"b"},{"provider":1,"id":"c"},
                     {"provider":"p","id":"d"}]})",
       {{"p", "d", "d"}}},
      {"entries without a string id are skipped",
       R"({"models":[{"provider":"p","name":"n"},{"provider":"p","id":2},"p",null]})",
       {}},
      {"models that is not an array", R"({"models":{"provider":"p","id":"d"}})", {}},
      {"no models member", R"({"model":[]})", {}},
      {"no data", nullptr, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_model_options(data_of(c.data)), c.expected) << c.name;
  }
}

// The value must be decimal digits with at most one leading plus sign, and leading zeros are
// allowed; the number must be below count. For example "0002" with count 3 gives 2. "3" with count
// 3, any value with count 0, whitespace, a minus sign, a fraction or a number past 64 bits gives
// nullopt.
TEST(SettingsModelOptions, SelectValueNamesAPositionInTheList) {
  struct Case {
    const char* name;
    const char* value;
    std::size_t count;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {"first", "0", 3, 0},
      {"last", "2", 3, 2},
      {"plus sign", "+1", 3, 1},
      {"leading zeros", "0002", 3, 2},
      {"one past the end", "3", 3, std::nullopt},
      {"empty list", "0", 0, std::nullopt},
      {"the placeholder's empty value", "", 3, std::nullopt},
      {"a lone plus", "+", 3, std::nullopt},
      {"two plus signs", "++1", 3, std::nullopt},
      {"minus sign", "-1", 3, std::nullopt},
      {"space", " 1", 3, std::nullopt},
      {"fraction", "1.0", 3, std::nullopt},
      {"digits beyond 64 bits", "184467440737095516170", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(model_position(c.value, c.count), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
