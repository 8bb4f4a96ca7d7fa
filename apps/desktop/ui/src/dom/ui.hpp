#pragma once
// dom::Ui: how page code builds the document. Every node and listener made
// through it belongs to the current reactive owner and is removed, released
// or unregistered when that owner is disposed, so leaving a page leaves
// nothing behind. Inside a page entry point the owner is already the page's
// scope.
//
//   Node card = ui.element(place, "div", "section-card");
//   ui.text({card}, "静态文字");
//   ui.text({card}, [=] { return "Pi " + version.get(); });        // re-rendered text
//   Node button = ui.element({card}, "button", "primary-action");
//   ui.attribute(button, "type", "button");
//   ui.bind_attribute(button, "aria-current", [=] -> std::optional<std::string> {...});
//   ui.bind_class(button, [=] { return active.get() ? "nav-item active" : "nav-item"; });
//   ui.on(button, "click", [=](dom::Event&) { page.set(Page::Settings); });
//   ui.show({card}, [=] { return error.get().has_value(); }, [=](Place at) { ... });
//   ui.keyed_list<Row>({list}, [=] { return rows.get(); }, [](const Row& r) { return r.id; },
//                      [=](reactive::Signal<Row> row, reactive::Signal<std::size_t> index,
//                          Place at) -> Node { ... return root; });
//
// Handlers run inside a batch with their scope as owner, and never after the
// scope is gone. Text is only ever text: there is no markup path.
//
// Thread: the page's script thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dom/dom.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::dom {

// Where a new node goes: at the end of parent, or before `before`.
struct Place {
  Node parent;
  Node before{};
};

class Ui {
 public:
  Ui(reactive::Runtime& rt, Dom& dom) : rt_(rt), dom_(dom) {}

  reactive::Runtime& runtime() const { return rt_; }
  Dom& dom() const { return dom_; }

  // An element with an optional class attribute, inserted at `place`.
  Node element(Place place, std::string_view tag, std::string_view classes = {});
  Node text(Place place, std::string_view text);
  Node text(Place place, std::function<std::string()> render);

  void attribute(Node node, std::string_view name, std::string_view value);
  // nullopt removes the attribute.
  void bind_attribute(Node node, std::string name,
                      std::function<std::optional<std::string>()> render);
  void bind_class(Node node, std::function<std::string()> render);
  // An element's whole text, re-rendered.
  void bind_text(Node node, std::function<std::string()> render);
  void bind_disabled(Node node, std::function<bool()> render);

  void on(Node node, std::string_view type, std::function<void(Event&)> handler);

  // Builds `then` while when() is true, `otherwise` (if any) while false; the
  // branch lives in its own scope, disposed when the condition flips.
  void show(Place place, std::function<bool()> when, std::function<void(Place)> then,
            std::function<void(Place)> otherwise = {});

  // One row per item, kept by key: a row whose key stays keeps its nodes and
  // scope and gets the new item through its `item` signal; moves are kept to
  // the minimum. Duplicate keys after the first are not shown.
  template <class Item, class Key>
  void keyed_list(
      Place place, std::function<std::vector<Item>()> items, std::function<Key(const Item&)> key_of,
      std::function<Node(reactive::Signal<Item>, reactive::Signal<std::size_t>, Place)> row);

  std::size_t last_list_moves() const { return last_list_moves_; }

 private:
  void own(Node node);
  Place anchor(Place place);
  static std::vector<std::size_t> stable_positions(const std::vector<std::size_t>& old_positions);

  reactive::Runtime& rt_;
  Dom& dom_;
  std::size_t last_list_moves_ = 0;
};

template <class Item, class Key>
void Ui::keyed_list(
    Place place, std::function<std::vector<Item>()> items, std::function<Key(const Item&)> key_of,
    std::function<Node(reactive::Signal<Item>, reactive::Signal<std::size_t>, Place)> row) {
  struct Row {
    Key key;
    reactive::Scope scope;
    Node root;
    reactive::Signal<Item> item;
    reactive::Signal<std::size_t> index;
  };
  auto owner = rt_.current_owner();
  if (!owner) {
    rt_.effect([] {});  // reports NoOwner
    return;
  }
  const Place end = anchor(place);
  // Rows belong to the list's scope, not to the effect: an effect's children
  // are disposed on every re-run, rows must survive it.
  const reactive::Scope list_scope = owner->child();
  auto rows = std::make_shared<std::vector<Row>>();
  list_scope.run([&] {
    rt_.effect([this, end, list_scope, rows, items = std::move(items), key_of = std::move(key_of),
                row = std::move(row)] {
      std::vector<Item> next = items();
      rt_.untrack([&] {
        std::unordered_map<Key, std::size_t> old_at;
        for (std::size_t i = 0; i < rows->size(); ++i) old_at.emplace((*rows)[i].key, i);
        std::vector<Row> placed;
        std::vector<std::optional<std::size_t>> from;  // old position of each new row
        std::unordered_map<Key, bool> seen;
        std::vector<bool> kept(rows->size(), false);
        std::vector<const Item*> fresh_items;
        for (const Item& item : next) {
          Key key = key_of(item);
          if (!seen.emplace(key, true).second) continue;
          const auto found = old_at.find(key);
          if (found != old_at.end()) {
            kept[found->second] = true;
            from.push_back(found->second);
            placed.push_back((*rows)[found->second]);
            placed.back().item.set(item);
          } else {
            from.push_back(std::nullopt);
            placed.push_back(Row{std::move(key), {}, {}, {}, {}});
          }
          fresh_items.push_back(&item);
        }
        for (std::size_t i = 0; i < rows->size(); ++i) {
          if (!kept[i]) (*rows)[i].scope.dispose();
        }
        std::vector<std::size_t> old_positions;
        for (const auto& f : from) {
          if (f) old_positions.push_back(*f);
        }
        const std::vector<std::size_t> stay = stable_positions(old_positions);
        std::vector<bool> stays(rows->size(), false);
        for (std::size_t p : stay) stays[p] = true;

        std::size_t moves = 0;
        Node next_node = end.before;
        for (std::size_t j = placed.size(); j-- > 0;) {
          Row& r = placed[j];
          const Place at{end.parent, next_node};
          if (!from[j]) {
            r.scope = list_scope.child();
            r.scope.run([&] {
              r.item = rt_.signal(*fresh_items[j]);
              r.index = rt_.signal(j);
              r.root = row(r.item, r.index, at);
            });
          } else {
            r.index.set(j);
            if (!stays[*from[j]]) {
              dom_.insert_before(at.parent, r.root, at.before);
              ++moves;
            }
          }
          next_node = r.root;
        }
        last_list_moves_ = moves;
        *rows = std::move(placed);
      });
    });
  });
}

}  // namespace zuvo::desktop_ui::dom
