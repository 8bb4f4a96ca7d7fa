#pragma once
// The page's view of the document: a thin interface with two backends, the
// browser's DOM (BrowserDom) and an in-memory tree for native tests (FakeDom,
// tests/support/fake_dom.hpp). Page code should not call it for structure:
// build through dom::Ui (ui.hpp), which ties every node and listener to the
// owning scope.
//
// Text reaches the document only as text (text nodes, textContent, attribute
// values): there is no way to hand it markup. Nothing here fails or throws; an
// operation on a node that is gone does nothing.
//
// Thread: the page's script thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::desktop_ui::dom {

// A handle to one node, valid until release(); 0 is "no node".
struct Node {
  std::uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Node&) const = default;
};

struct Event {
  std::string type;           // "click", "input", "keydown", "change", ...
  std::string key;            // keydown: KeyboardEvent.key
  bool shift_key = false;     // keydown
  bool is_composing = false;  // keydown: an input method is composing
  int key_code = 0;           // keydown: KeyboardEvent.keyCode (229: the input method took the key)
  // The turn of the event loop in which the event came; events of one turn
  // share it. WebKit ends a composition and sends the key that ended it in
  // the same turn.
  std::uint32_t turn = 0;
  // Set by a handler to stop the browser's own action (e.g. Enter adding a line).
  bool default_prevented = false;
};

using Listener = std::function<void(Event&)>;

struct ListenerId {
  std::uint32_t id = 0;
};

class Dom {
 public:
  virtual ~Dom() = default;

  virtual Node body() = 0;
  virtual Node create_element(std::string_view tag) = 0;
  virtual Node create_text(std::string_view text) = 0;

  virtual void set_attribute(Node node, std::string_view name, std::string_view value) = 0;
  virtual void remove_attribute(Node node, std::string_view name) = 0;
  // An element's textContent, or a text node's data.
  virtual void set_text(Node node, std::string_view text) = 0;
  // Appends to a text node's data. The browser copies the node's whole data to
  // do it: text that keeps growing belongs in more than one node.
  virtual void append_data(Node text_node, std::string_view text) = 0;

  // Inserts (or moves) child before `before`, or at the end when before is 0.
  virtual void insert_before(Node parent, Node child, Node before) = 0;
  // Detaches the node from its parent.
  virtual void remove(Node node) = 0;
  // The page will not use the handle again.
  virtual void release(Node node) = 0;

  // Form controls: the live value and checked state.
  virtual std::string value(Node node) = 0;
  virtual void set_value(Node node, std::string_view value) = 0;
  virtual bool checked(Node node) = 0;
  virtual void set_checked(Node node, bool checked) = 0;
  virtual void set_disabled(Node node, bool disabled) = 0;
  virtual void focus(Node node) = 0;
  // Scrolls an element so that its end is in view (a growing message list) at
  // the next frame: calls before it scroll once, so a stream of changes lays
  // the page out once a frame, not once a change.
  virtual void scroll_to_end(Node node) = 0;

  // Runs `task` once, in a later turn of the event loop, no sooner than `milliseconds` from now.
  // Nothing cancels it: a task checks that what it works on still exists.
  virtual void after(std::uint32_t milliseconds, std::function<void()> task) = 0;

  virtual ListenerId listen(Node node, std::string_view type, Listener listener) = 0;
  virtual void unlisten(ListenerId id) = 0;
};

}  // namespace zuvo::desktop_ui::dom
