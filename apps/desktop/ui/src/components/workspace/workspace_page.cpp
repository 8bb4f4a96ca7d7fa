/*
 * Builds the workspace page in three columns: project controls with the Pi start, stop and abort
 * buttons on the left, the message stream and composer in the centre, and a files or Git resource
 * panel on the right. The page-local signals in PageValues hold the typed path, the trust box, the
 * composer text, the IME composition and the resource panel; the columns read them through get
 * inside effects and bindings and through peek inside event handlers. A single WorkspaceFlows
 * value, built over an AppStatePiPage view of the application state, is shared by the left column
 * and the composer, so their clicks become host calls whose answers land in the application state.
 * Each button's enabled state is derived from the run state, the stream guard and the page
 * signals.
 */
#include "components/workspace/workspace_page.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/parts/page_parts.hpp"
#include "components/parts/shared_pieces.hpp"
#include "components/workspace/app_state_pi_page.hpp"
#include "components/workspace/enter_key.hpp"
#include "components/workspace/resource_panel.hpp"
#include "components/workspace/resource_reads.hpp"
#include "components/workspace/stream_view.hpp"
#include "components/workspace/workspace_flows.hpp"
#include "components/workspace/workspace_rules.hpp"
#include "reactive/memo.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using dom::Node;
using dom::Place;

// The page's own values, made afresh each time the page is shown.
struct PageValues {
  reactive::Signal<std::string> path;
  reactive::Signal<bool> trusted;
  reactive::Signal<std::string> composer;
  reactive::Signal<Composition> composition;
  reactive::Signal<ResourcePanel> resources;
};

// One resource item with its index in the panel; the index serves as the row key.
struct ResourceLine {
  std::size_t position = 0;
  std::string text;
  bool operator==(const ResourceLine&) const = default;
};

// Reads bridge_mode with get, so a tracking caller reruns when the mode changes.
bool desktop(const app::AppState& state) {
  return state.bridge_mode.get() == app::BridgeMode::Desktop;
}

// Keeps a form control's value in step with a signal without rewriting what
// the user is typing (a rewrite would move the caret).
void bind_value(dom::Ui& ui, Node node, reactive::Signal<std::string> value) {
  dom::Dom* dom = &ui.dom();
  ui.runtime().effect([dom, node, value] {
    const std::string wanted = value.get();
    // Right after an input event has written the signal, the node already shows the wanted text,
    // so the effect leaves it alone and the caret stays where it was.
    if (dom->value(node) != wanted) dom->set_value(node, wanted);
  });
  ui.on(node, "input", [dom, node, value](dom::Event&) { value.set(dom->value(node)); });
}

void left_column(app::PageContext& ctx, Place place, const PageValues& values,
                 const WorkspaceFlows& flows) {
  dom::Ui& ui = ctx.ui;
  const app::AppState& state = ctx.state;
  const Node aside = ui.element(place, "aside", "workspace-left");
  ui.attribute(aside, "aria-labelledby", "projects-title");

  const Node heading = ui.element({aside}, "div", "panel-heading");
  const Node title = ui.element({heading}, "h1");
  ui.attribute(title, "id", "projects-title");
  ui.text({title}, "项目与会话");
  const Node badge = ui.element({heading}, "span", "state-badge");
  const auto run_state = state.run_state;
  ui.text({badge}, [run_state] { return std::string(state_badge(run_state.get())); });

  const Node controls = ui.element({aside}, "div", "project-controls");
  const Node path_label = ui.element({controls}, "label");
  ui.attribute(path_label, "for", "project-path");
  ui.text({path_label}, "项目绝对路径");
  const Node path = ui.element({controls}, "input");
  ui.attribute(path, "id", "project-path");
  ui.attribute(path, "type", "text");
  ui.attribute(path, "autocomplete", "off");
  ui.attribute(path, "placeholder", "例如：/Users/me/work/my-project");
  bind_value(ui, path, values.path);

  const Node trust = ui.element({controls}, "label", "trust-control");
  const Node box = ui.element({trust}, "input");
  ui.attribute(box, "type", "checkbox");
  dom::Dom* dom = &ctx.dom;
  const auto trusted = values.trusted;
  // The checkbox follows the signal through this effect and writes it back on change.
  ui.runtime().effect([dom, box, trusted] { dom->set_checked(box, trusted.get()); });
  ui.on(box, "change", [dom, box, trusted](dom::Event&) { trusted.set(dom->checked(box)); });
  const Node trust_text = ui.element({trust}, "span");
  ui.text({trust_text}, "我信任此项目");
  const Node hint = ui.element({controls}, "p", "control-hint");
  ui.text({hint}, [trusted] { return std::string(trust_hint(trusted.get())); });

  const Node actions = ui.element({controls}, "div", "runtime-actions");
  const Node start = parts::build_button(ui, {actions}, "启动 Pi", "primary-action");
  const Node stop = parts::build_button(ui, {actions}, "停止");
  const Node abort = parts::build_button(ui, {actions}, "中止当前处理", "abort-action");
  const app::AppState* s = &state;
  const auto path_text = values.path;
  // Reading path_text with get makes each keystroke in the path field re-evaluate start_enabled.
  ui.bind_disabled(start, [s, path_text] {
    return !start_enabled(desktop(*s), s->run_state.get(), path_text.get());
  });
  ui.bind_disabled(stop, [run_state] { return !stop_enabled(run_state.get()); });
  ui.bind_disabled(abort, [run_state] { return !abort_enabled(run_state.get()); });
  // The bridge mode is read with peek, like the path and trust, so the handler subscribes to
  // nothing.
  ui.on(start, "click", [s, flows, path_text, trusted](dom::Event&) {
    // Read once, here: later edits of the fields do not change this attempt.
    flows.start(s->bridge_mode.peek() == app::BridgeMode::Desktop, path_text.peek(),
                trusted.peek());
  });
  ui.on(stop, "click", [flows](dom::Event&) { flows.stop(); });
  ui.on(abort, "click", [flows](dom::Event&) { flows.abort(); });

  const Node sessions = ui.element({aside}, "nav", "session-list");
  ui.attribute(sessions, "aria-label", "会话");
  parts::build_unavailable_button(ui, {sessions}, "继续最近会话");
  const Node shortcuts = ui.element({aside}, "div", "market-shortcuts");
  parts::build_unavailable_button(ui, {shortcuts}, "找一个插件");
  parts::build_unavailable_button(ui, {shortcuts}, "运行一个能力");
}

void composer(app::PageContext& ctx, Place place, const PageValues& values,
              const WorkspaceFlows& flows) {
  dom::Ui& ui = ctx.ui;
  const app::AppState* s = &ctx.state;
  const Node box = ui.element(place, "div", "composer");
  const Node label = ui.element({box}, "label");
  ui.attribute(label, "for", "message-input");
  ui.text({label}, "给 Pi 的消息");
  const Node area = ui.element({box}, "textarea");
  ui.attribute(area, "id", "message-input");
  ui.attribute(area, "rows", "3");
  ui.attribute(area, "placeholder", "输入消息，按 Enter 发送，Shift+Enter 换行");
  bind_value(ui, area, values.composer);
  const Node footer = ui.element({box}, "div", "composer-footer");
  const Node hint = ui.element({footer}, "p");
  ui.text({hint}, "仅在 Pi 已运行且就绪时可发送；中文输入法组词时 Enter 不会提交。");
  const Node send = parts::build_button(ui, {footer}, "发送");

  const auto composer_text = values.composer;
  const auto composition = values.composition;
  // can_send drives the textarea's disabled state, the delayed focus and Enter; the send button
  // additionally depends on the composer text through send_button_enabled.
  const auto can_send = ui.runtime().memo(
      [s] { return send_condition(s->run_state.get(), s->stream_guard.get().blocked()); });
  ui.bind_disabled(send, [s, composer_text] {
    return !send_button_enabled(s->run_state.get(), s->stream_guard.get().blocked(),
                                composer_text.get());
  });

  // After an accepted prompt the area is disabled until Pi settles, and a
  // disabled element takes no focus: the focus waits until it is enabled.
  dom::Dom* dom = &ctx.dom;
  auto focus_on_enable = std::make_shared<bool>(false);
  ui.runtime().effect([dom, area, can_send, focus_on_enable] {
    const bool enabled = can_send.get();
    dom->set_disabled(area, !enabled);
    // The flag is cleared before focusing, so a later re-enable moves the focus only if a new
    // accepted prompt has set it again.
    if (enabled && *focus_on_enable) {
      *focus_on_enable = false;
      dom->focus(area);
    }
  });

  // With this token, a prompt accepted after the page was left does not touch its composer.
  const reactive::AliveToken page_alive = ctx.scope.alive_token();
  const auto do_send = [flows, composer_text, page_alive, dom, area, can_send, focus_on_enable] {
    flows.send(composer_text.peek(), page_alive, [=] {
      // Emptying the signal clears the textarea through bind_value's effect.
      composer_text.set("");
      // Pi may have settled before its reply came: then the area is enabled.
      if (can_send.peek()) {
        dom->focus(area);
      } else {
        *focus_on_enable = true;
      }
    });
  };
  ui.on(send, "click", [do_send](dom::Event&) { do_send(); });
  ui.on(area, "compositionstart", [composition](dom::Event&) {
    composition.update([](Composition& c) { c.active = true; });
  });
  // The turn in which a composition ended is kept so that enter_sends can recognise an Enter that
  // arrives in that same turn.
  ui.on(area, "compositionend", [composition](dom::Event& event) {
    composition.update([&](Composition& c) {
      c.active = false;
      c.ended_in_turn = event.turn;
    });
  });
  ui.on(area, "keydown", [composer_text, composition, can_send, do_send](dom::Event& event) {
    const ComposerKey key{event.key, event.shift_key, event.is_composing, event.key_code,
                          event.turn};
    if (!enter_sends(key, composition.peek(), composer_text.peek(), can_send.peek())) return;
    // Any key that enter_sends rejects keeps its default action, such as a newline in the
    // textarea.
    event.default_prevented = true;
    do_send();
  });
}

void centre_column(app::PageContext& ctx, Place place, const PageValues& values,
                   const WorkspaceFlows& flows) {
  dom::Ui& ui = ctx.ui;
  const Node section = ui.element(place, "section", "workspace-center");
  ui.attribute(section, "aria-labelledby", "messages-title");
  const Node heading = ui.element({section}, "div", "panel-heading");
  const Node title = ui.element({heading}, "h1");
  ui.attribute(title, "id", "messages-title");
  ui.text({title}, "消息流");
  const Node activity = ui.element({heading}, "span", "activity-state");
  const Node dot = ui.element({activity}, "span", "status-dot");
  ui.attribute(dot, "aria-hidden", "true");
  const auto label = parts::runtime_label(ctx.rt, ctx.state);
  ui.text({activity}, [label] { return label.get(); });

  const Node stream = ui.element({section}, "div", "message-stream");
  // Because the stream is a polite live region here, stream_entries_view builds its empty state
  // without a live flag of its own.
  ui.attribute(stream, "aria-live", "polite");
  // The host error alert goes into the section ahead of the stream.
  parts::host_error_alert(ctx, {section, stream});
  stream_entries_view(ui, ctx.state, {stream});
  composer(ctx, {section}, values, flows);
}

void right_column(app::PageContext& ctx, Place place, const PageValues& values) {
  dom::Ui& ui = ctx.ui;
  const app::AppState* s = &ctx.state;
  const Node aside = ui.element(place, "aside", "workspace-right");
  ui.attribute(aside, "aria-labelledby", "resources-title");
  const Node heading = ui.element({aside}, "div", "panel-heading");
  const Node title = ui.element({heading}, "h1");
  ui.attribute(title, "id", "resources-title");
  ui.text({title}, "资源");

  const Node summary = ui.element({aside}, "div", "runtime-summary");
  const Node line = ui.element({summary}, "p");
  const Node strong = ui.element({line}, "strong");
  ui.text({strong}, "桌面 Host");
  ui.text({line}, [s] { return parts::host_status_text(*s); });

  const Node tabs = ui.element({aside}, "div", "resource-tabs");
  ui.attribute(tabs, "role", "tablist");
  ui.attribute(tabs, "aria-label", "工作区资源");
  const auto tab = [&](std::string_view text, bool selected) {
    const Node node = parts::build_button(ui, {tabs}, text);
    ui.attribute(node, "role", "tab");
    ui.attribute(node, "aria-selected", selected ? "true" : "false");
    return node;
  };
  const Node files = tab("文件", true);
  tab("变更", false);  // enabled, and does nothing
  const Node git = tab("Git", false);
  // The terminal and artifact tabs are disabled once, with no binding, so they stay disabled.
  ui.dom().set_disabled(tab("终端", false), true);
  ui.dom().set_disabled(tab("产物", false), true);
  const auto project = ctx.state.project;
  // Files and Git are enabled only while a project is stored.
  ui.bind_disabled(files, [project] { return !project.get().has_value(); });
  ui.bind_disabled(git, [project] { return !project.get().has_value(); });

  host::HostPort* port = &ctx.host;
  const reactive::AliveToken page_alive = ctx.scope.alive_token();
  const auto resources = values.resources;
  // Read with peek at click time; when no project is stored, read_files and read_git_status
  // receive nullopt.
  const auto project_id = [project]() -> std::optional<std::string> {
    const auto stored = project.peek();
    if (!stored) return std::nullopt;
    return stored->id;
  };
  ui.on(files, "click",
        [=](dom::Event&) { read_files(*port, page_alive, project_id(), resources); });
  ui.on(git, "click",
        [=](dom::Event&) { read_git_status(*port, page_alive, project_id(), resources); });

  const Node empty = ui.element({aside}, "div", "resource-empty");
  ui.attribute(empty, "aria-live", "polite");
  const Node glyph = ui.element({empty}, "span");
  ui.attribute(glyph, "aria-hidden", "true");
  ui.text({glyph}, "文");
  const Node text = ui.element({empty}, "p");
  ui.text({text}, [resources] { return resources.get().text; });
  const Node list = ui.element({empty}, "ul", "resource-list");
  dom::Ui* u = &ui;
  ui.keyed_list<ResourceLine, std::size_t>(
      {list},
      [resources] {
        std::vector<ResourceLine> lines;
        // The list is rebuilt from panel.items whenever resources changes, pairing each item with
        // its index.
        resources.with([&](const ResourcePanel& panel) {
          lines.reserve(panel.items.size());
          for (std::size_t i = 0; i < panel.items.size(); ++i) lines.push_back({i, panel.items[i]});
        });
        return lines;
      },
      // By position: two git records may read the same.
      [](const ResourceLine& line) { return line.position; },
      [u](reactive::Signal<ResourceLine> line, reactive::Signal<std::size_t>, Place at) {
        const Node li = u->element(at, "li");
        // The row's text follows its own signal, so new text at the same position is written into
        // the existing li.
        u->text({li}, [line] { return line.get().text; });
        return li;
      });
}

}  // namespace

void workspace_page(app::PageContext& ctx, Place main_area) {
  // The values follow PageValues' field order: path empty, trust unchecked, composer empty, no
  // composition, empty resource panel.
  const PageValues values{ctx.rt.signal(std::string()), ctx.rt.signal(false),
                          ctx.rt.signal(std::string()), ctx.rt.signal(Composition{}),
                          ctx.rt.signal(ResourcePanel{})};
  // The AppStatePiPage is held through a shared_ptr to PiPageState, so host replies that outlive
  // the page keep it alive.
  const WorkspaceFlows flows(std::make_shared<AppStatePiPage>(ctx.rt, ctx.state), ctx.host, ctx.rt);
  const Node page = ctx.ui.element(main_area, "div", "workspace-page");
  // Only the left and centre columns receive the flows; the right column reads resources directly
  // through the host port.
  left_column(ctx, {page}, values, flows);
  centre_column(ctx, {page}, values, flows);
  right_column(ctx, {page}, values);
}

}  // namespace zuvo::desktop_ui::workspace
