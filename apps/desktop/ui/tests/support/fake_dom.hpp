#pragma once
// FakeDom: the in-memory document for native tests. It behaves like the
// browser for everything Dom offers, and lets a test look inside and act as
// the user:
//
//   dom::FakeDom dom;
//   Node chip = dom.first_by_class(dom.body(), "status-chip");
//   dom.text_content(chip);                 // the visible text
//   dom.attribute(chip, "class");           // std::optional<std::string>
//   dom.click(dom.first_by_text(dom.body(), "button", "设置"));
//   dom.input(field, "/tmp/project");       // sets the value, fires "input"
//   bool prevented = dom.keydown(field, "Enter", /*shift=*/false, /*composing=*/false);
//   dom.next_turn();                        // later events come in a later turn
//   dom.advance(100);                       // time passes: tasks of after() fall due
//
// Events go to the target's listeners only (no bubbling); a test clicks the
// element that carries the listener. Every event comes in the current turn of
// the event loop until the test moves on with next_turn(). As in a browser, a
// disabled element takes no focus. Counters let tests check that an update
// moved or rewrote nothing it did not have to.
//
// Thread: the test's thread.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dom/dom.hpp"

namespace zuvo::desktop_ui::dom {

class FakeDom final : public Dom {
 public:
  FakeDom();

  Node body() override { return body_; }
  Node create_element(std::string_view tag) override;
  Node create_text(std::string_view text) override;
  void set_attribute(Node node, std::string_view name, std::string_view value) override;
  void remove_attribute(Node node, std::string_view name) override;
  void set_text(Node node, std::string_view text) override;
  void append_data(Node text_node, std::string_view text) override;
  void insert_before(Node parent, Node child, Node before) override;
  void remove(Node node) override;
  void release(Node node) override;
  std::string value(Node node) override;
  void set_value(Node node, std::string_view value) override;
  bool checked(Node node) override;
  void set_checked(Node node, bool checked) override;
  void set_disabled(Node node, bool disabled) override;
  void focus(Node node) override;
  void scroll_to_end(Node node) override;
  void after(std::uint32_t milliseconds, std::function<void()> task) override;
  ListenerId listen(Node node, std::string_view type, Listener listener) override;
  void unlisten(ListenerId id) override;

  // --- looking inside ---
  bool exists(Node node) const;
  bool is_text(Node node) const;
  std::string tag(Node node) const;
  Node parent(Node node) const;
  std::vector<Node> children(Node node) const;
  // Text of the node and its descendants, as textContent reads it.
  std::string text_content(Node node) const;
  std::optional<std::string> attribute(Node node, std::string_view name) const;
  bool has_class(Node node, std::string_view cls) const;
  bool disabled(Node node) const;
  bool connected(Node node) const;  // attached under body()
  Node focused() const { return focused_; }

  // Descendants of root (root excluded) in document order.
  std::vector<Node> find_all(Node root, const std::function<bool(Node)>& match) const;
  std::vector<Node> by_class(Node root, std::string_view cls) const;
  std::vector<Node> by_tag(Node root, std::string_view tag) const;
  Node first_by_class(Node root, std::string_view cls) const;
  Node first_by_tag(Node root, std::string_view tag) const;
  // The first element with this tag whose text_content equals text.
  Node first_by_text(Node root, std::string_view tag, std::string_view text) const;
  Node by_id(std::string_view id) const;

  // --- acting as the user ---
  void click(Node node);
  void input(Node node, std::string_view value);
  void change_checked(Node node, bool checked);
  // Returns whether a handler prevented the default action.
  bool keydown(Node node, std::string_view key, bool shift_key = false, bool is_composing = false,
               int key_code = 0);
  // Delivers the event in the current turn.
  void fire(Node node, Event& event);
  void next_turn() { ++turn_; }
  // Lets `milliseconds` pass: runs the tasks of after() that fall due, in the order of their
  // times, each in a turn of its own, including those they schedule.
  void advance(std::uint32_t milliseconds);

  // --- counters ---
  struct Counters {
    std::size_t created = 0;
    std::size_t inserted = 0;  // insert_before calls, moves included
    std::size_t removed = 0;
    std::size_t set_text = 0;
    std::size_t append_data = 0;
    std::size_t appended_bytes = 0;
  };
  const Counters& counters() const { return counters_; }
  void reset_counters() { counters_ = {}; }
  std::size_t live_listeners() const { return listeners_.size(); }
  std::size_t live_nodes() const;

 private:
  struct Item {
    bool text = false;
    bool released = false;
    bool disabled = false;
    bool checked = false;
    std::string tag;
    std::string data;  // text nodes
    std::string value;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::uint32_t parent = 0;
    std::vector<std::uint32_t> children;
  };
  struct Registered {
    std::uint32_t node;
    std::string type;
    Listener listener;
  };

  Item* item(Node node);
  const Item* item(Node node) const;
  void detach(std::uint32_t id);
  void collect_text(std::uint32_t id, std::string& out) const;

  std::map<std::uint32_t, Item> items_;
  std::map<std::uint32_t, Registered> listeners_;
  std::uint32_t next_id_ = 1;
  std::uint32_t next_listener_ = 1;
  Node body_;
  Node focused_;
  std::uint32_t turn_ = 0;
  Counters counters_;
  std::uint64_t now_ = 0;  // milliseconds that have passed
  // Tasks of after() by their time; among equal times, in the order they were scheduled.
  std::multimap<std::uint64_t, std::function<void()>> timers_;
};

}  // namespace zuvo::desktop_ui::dom
