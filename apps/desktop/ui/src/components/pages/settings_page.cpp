/*
 * Builds the settings page inside a child scope of the current owner. One shared Page record holds
 * the UI, the host port, the scope's alive token, a signal of SettingsValues and the two input
 * reads. A single memo turns those into disabled flags, and every card binds its controls to them.
 * Click and change handlers call the begin and finish transitions of settings_values around each
 * host call: busy is set before sending, and the reply handler writes the status text and clears
 * busy. Replies pass through invoke_command with the alive token, so they land only while the
 * page's scope lives.
 */
#include "components/pages/settings_page.hpp"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "components/pages/page_texts.hpp"
#include "components/pages/settings_controls.hpp"
#include "components/pages/settings_requests.hpp"
#include "components/pages/settings_values.hpp"
#include "components/parts/page_parts.hpp"
#include "host/invoke.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

using reactive::Signal;

// This record is held by shared_ptr, so reply callbacks can keep it after the build call returns;
// alive is the token handed to every invoke_command.
struct Page {
  dom::Ui& ui;
  host::HostPort& host;
  reactive::AliveToken alive;
  Signal<SettingsValues> values;
  SettingsPageInputs inputs;
};

// Reads through with rather than peek, so a call inside the memo or a text binding follows the
// signal. out is default-constructed first, so the picked type must be default-constructible.
template <class F>
auto read(Signal<SettingsValues> values, F&& pick) {
  decltype(pick(std::declval<const SettingsValues&>())) out{};
  values.with([&](const SettingsValues& v) { out = pick(v); });
  return out;
}

void edit(Signal<SettingsValues> values, const std::function<void(SettingsValues&)>& change) {
  values.update(change);
}

// The text function stays bound, so the paragraph follows whatever it reads, and aria-live lets
// screen readers announce each new status.
dom::Node build_status_hint(dom::Ui& ui, dom::Place place, std::function<std::string()> text) {
  const dom::Node hint = ui.element(place, "p", "control-hint");
  ui.attribute(hint, "aria-live", "polite");
  ui.text({hint}, std::move(text));
  return hint;
}

dom::Node build_card(dom::Ui& ui, dom::Place place, std::string_view title) {
  const dom::Node card = ui.element(place, "section", "settings-card");
  ui.text({ui.element({card}, "h2")}, title);
  return card;
}

// A label holding its caption and then the control.
dom::Node build_labelled(dom::Ui& ui, dom::Place place, std::string_view caption,
                         std::string_view tag) {
  const dom::Node label = ui.element(place, "label");
  ui.text({ui.element({label}, "span")}, caption);
  // Returns the control, not the label, so callers bind and read the select or input directly.
  return ui.element({label}, tag);
}

// Every Pi request goes through the single pi_command host call with the page's alive token.
void send_pi_command(const std::shared_ptr<Page>& page, nlohmann::json request,
                     std::function<void(host::Reply<host::CommandResponse>)> done) {
  host::invoke_command<host::CommandResponse>(page->host, page->alive, "pi_command",
                                              std::move(request), std::move(done));
}

// busy stays set across both calls and is cleared only in finish_refresh, so the refresh button
// stays disabled until both answers are in.
void refresh(const std::shared_ptr<Page>& page) {
  edit(page->values, begin_refresh);
  send_pi_command(page, get_state_request(), [page](host::Reply<host::CommandResponse> state) {
    // The model list is asked for whatever get_state gave: its failure text
    // comes second in the status line, after the state's.
    send_pi_command(page, get_available_models_request(),
                    [page, state = std::move(state)](host::Reply<host::CommandResponse> models) {
                      edit(page->values,
                           [&](SettingsValues& v) { finish_refresh(v, state, models); });
                    });
  });
}

void run_setting(const std::shared_ptr<Page>& page, nlohmann::json request,
                 std::string_view success_text) {
  edit(page->values, begin_command);
  send_pi_command(
      page, std::move(request), [page, success_text](host::Reply<host::CommandResponse> outcome) {
        // Callers here pass settings_texts constants, which view string literals, so the captured
        // view stays valid until the reply comes.
        edit(page->values, [&](SettingsValues& v) { finish_command(v, outcome, success_text); });
      });
}

void check_packages(const std::shared_ptr<Page>& page) {
  std::optional<std::string> path;
  // untrack keeps this read of the tracked input from registering a dependency on whatever
  // computation is current.
  page->ui.runtime().untrack([&] { path = page->inputs.project_path(); });
  bool go = false;
  // begin_package_check decides and records the no-project message in one update. When it returns
  // false nothing is sent, so *path below is read only when it holds a value.
  edit(page->values, [&](SettingsValues& v) { go = begin_package_check(v, path.has_value()); });
  if (!go) return;
  host::invoke_command<host::PackageReconcileDto>(
      page->host, page->alive, "package_reconcile", package_reconcile_request(*path),
      [page](host::Reply<host::PackageReconcileDto> outcome) {
        edit(page->values, [&](SettingsValues& v) { finish_package_check(v, outcome); });
      });
}

void build_pi_card(const std::shared_ptr<Page>& page, dom::Node grid,
                   reactive::Memo<SettingsControls> controls) {
  dom::Ui& ui = page->ui;
  const dom::Node card = build_card(ui, {grid}, "Pi 与自动更新");
  // Fixed on purpose: the probe's result is shown in the shell's footer.
  ui.text({ui.element({card}, "p")}, "官方 Pi 版本：尚未获取 · 配置：尚未获取");
  ui.text({ui.element({card}, "p")}, "路径：尚未由桌面端探测");
  build_status_hint(ui, {card}, [values = page->values] {
    return read(values, [](const SettingsValues& v) { return v.pi_status; });
  });
  const dom::Node row = ui.element({card}, "div", "button-row");
  const dom::Node refresh_button = parts::build_button(ui, {row}, "刷新 Pi 状态");
  ui.bind_disabled(refresh_button, [controls] { return controls.get().refresh_disabled; });
  ui.on(refresh_button, "click", [page](dom::Event&) { refresh(page); });
  parts::build_unavailable_button(ui, {row}, "检查官方 Pi 更新");
  parts::build_unavailable_button(ui, {row}, "检查青禾更新");
}

void build_model_card(const std::shared_ptr<Page>& page, dom::Node grid,
                      reactive::Memo<SettingsControls> controls) {
  dom::Ui& ui = page->ui;
  const Signal<SettingsValues> values = page->values;
  const dom::Node card = build_card(ui, {grid}, "模型服务");
  ui.text({ui.element({card}, "p")}, "沿用 Pi 认证状态；青禾不复制凭据输入界面。");

  const dom::Node model_select = build_labelled(ui, {card}, "可用模型", "select");
  const dom::Node placeholder = ui.element({model_select}, "option");
  ui.attribute(placeholder, "value", "");
  ui.text({placeholder}, "选择模型");
  // One option per list position; a refresh that brings other models rewrites
  // the labels of the positions that stay.
  ui.keyed_list<std::size_t, std::size_t>(
      {model_select},
      [values] {
        // Keys are just 0 to n−1: going from 3 models to 2 keeps the nodes for 0 and 1 and removes
        // node 2.
        std::vector<std::size_t> positions(
            read(values, [](const SettingsValues& v) { return v.models.size(); }));
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
        return positions;
      },
      [](const std::size_t& position) { return position; },
      [&ui, values](Signal<std::size_t> position, Signal<std::size_t>, dom::Place at) {
        const dom::Node option = ui.element(at, "option");
        // The value is fixed once with peek; it equals the key, which never changes for this node.
        ui.attribute(option, "value", std::to_string(position.peek()));
        ui.text({option}, [values, position] {
          const std::size_t i = position.get();
          return read(values, [i](const SettingsValues& v) {
            // An index past the current list gives an empty label instead of reading out of range.
            return i < v.models.size() ? v.models[i].label : std::string();
          });
        });
        return option;
      });
  ui.bind_disabled(model_select, [controls] { return controls.get().model_select_disabled; });
  ui.on(model_select, "change", [page, model_select](dom::Event&) {
    // chosen is either a position string set above or the placeholder's empty value, which
    // model_position rejects, so nothing is sent.
    const std::string chosen = page->ui.dom().value(model_select);
    const std::vector<ModelOption> models =
        page->values.peek().models;  // the list the options were drawn from
    const std::optional<std::size_t> position = model_position(chosen, models.size());
    if (!position) return;
    const ModelOption& model = models[*position];
    run_setting(page, set_model_request(model.provider, model.id), k_model_switched);
  });

  const dom::Node level_select = build_labelled(ui, {card}, "思考等级", "select");
  for (const ThinkingLevelChoice& choice : k_thinking_level_choices) {
    const dom::Node option = ui.element({level_select}, "option");
    ui.attribute(option, "value", choice.value);
    ui.text({option}, choice.text);
  }
  ui.bind_disabled(level_select, [controls] { return controls.get().thinking_select_disabled; });
  ui.on(level_select, "change", [page, level_select](dom::Event&) {
    const std::string level = page->ui.dom().value(level_select);
    if (level.empty()) return;  // "保持当前设置"
    run_setting(page, set_thinking_level_request(level), k_thinking_level_updated);
  });

  const dom::Node name_field = build_labelled(ui, {card}, "会话名称", "input");
  ui.attribute(name_field, "type", "text");
  // This limits typing in the field only; the host still checks the length itself.
  ui.attribute(name_field, "maxlength", "200");
  // Each keystroke copies the field into values, which re-runs the memo, so the save button
  // enables once the name holds a non-white-space character.
  ui.on(name_field, "input", [page, name_field](dom::Event&) {
    std::string typed = page->ui.dom().value(name_field);
    edit(page->values, [&](SettingsValues& v) { v.session_name = std::move(typed); });
  });
  const dom::Node save = parts::build_button(ui, {card}, "保存会话名称");
  ui.bind_disabled(save, [controls] { return controls.get().save_session_name_disabled; });
  ui.on(save, "click", [page](dom::Event&) {
    // Sent exactly as typed: the host trims it and checks its length.
    run_setting(page, set_session_name_request(page->values.peek().session_name),
                k_session_name_saved);
  });
}

void build_package_card(const std::shared_ptr<Page>& page, dom::Node grid,
                        reactive::Memo<SettingsControls> controls) {
  dom::Ui& ui = page->ui;
  const dom::Node card = build_card(ui, {grid}, "插件");
  ui.text({ui.element({card}, "p")}, "已安装与可更新信息尚未对账。");
  build_status_hint(ui, {card}, [values = page->values] {
    return read(values, [](const SettingsValues& v) { return v.package_status; });
  });
  const dom::Node check = parts::build_button(ui, {card}, "检查已安装 Package");
  ui.bind_disabled(check, [controls] { return controls.get().check_packages_disabled; });
  // The project path is read afresh on every click.
  ui.on(check, "click", [page](dom::Event&) { check_packages(page); });
  parts::build_unavailable_button(ui, {card}, "逐项查看插件变化");
}

void build_text_card(dom::Ui& ui, dom::Node grid, std::string_view title, std::string_view text) {
  const dom::Node card = build_card(ui, {grid}, title);
  ui.text({ui.element({card}, "p")}, text);
}

}  // namespace

dom::Node build_settings_page(dom::Ui& ui, host::HostPort& host, dom::Place place,
                              SettingsPageInputs inputs) {
  reactive::Runtime& rt = ui.runtime();
  const std::optional<reactive::Scope> owner = rt.current_owner();
  if (!owner) {
    rt.effect([] {});  // reports NoOwner: a page nobody could take down
    // An empty node means nothing was added to the page.
    return {};
  }
  // The page's own scope: replies are delivered only while it lives, and it
  // goes with whatever shows the page (the shell's page scope, or an effect
  // that re-renders).
  const reactive::Scope scope = owner->child();
  dom::Node root;
  scope.run([&] {
    // Created inside scope.run, so the signal, memo, nodes and handlers made here belong to the
    // child scope.
    auto page = std::make_shared<Page>(
        Page{ui, host, scope.alive_token(), rt.signal(SettingsValues{}), std::move(inputs)});
    // One memo feeds all five disabled bindings and tracks both inputs and the values signal.
    const auto controls = rt.memo([page] {
      const bool pi_ready = page->inputs.pi_ready();
      const bool has_project = page->inputs.project_path().has_value();
      return read(page->values, [&](const SettingsValues& v) {
        return settings_controls(v, pi_ready, has_project);
      });
    });

    root = ui.element(place, "div", "content-page");
    parts::build_page_heading(ui, {root}, k_settings_heading);
    const dom::Node grid = ui.element({root}, "div", "settings-grid");
    build_pi_card(page, grid, controls);
    build_model_card(page, grid, controls);
    build_package_card(page, grid, controls);
    // The last three cards hold fixed text only.
    build_text_card(ui, grid, "外观", "使用顶部的外观按钮切换浅色或深色主题。");
    build_text_card(ui, grid, "安全与隐私", "云端数据和遥测保持关闭，等待桌面端提供真实设置。");
    build_text_card(ui, grid, "诊断与关于", "诊断探测和支持包导出尚未连接。");
  });
  return root;
}

// Adapts the application state into SettingsPageInputs: pi_ready is true when the run state holds
// the Ready alternative, and project_path is the open project's canonical_path.
void settings_page(app::PageContext& ctx, dom::Place main_area) {
  const app::AppState& state = ctx.state;
  build_settings_page(ctx.ui, ctx.host, main_area,
                      {.pi_ready =
                           [run_state = state.run_state] {
                             bool ready = false;
                             run_state.with([&](const app::PiRunState& s) {
                               ready = s.is<app::PiRunState::Ready>();
                             });
                             return ready;
                           },
                       .project_path = [project = state.project]() -> std::optional<std::string> {
                         std::optional<std::string> path;
                         project.with([&](const std::optional<host::ProjectDto>& p) {
                           if (p) path = p->canonical_path;
                         });
                         return path;
                       }});
}

}  // namespace zuvo::desktop_ui::pages
