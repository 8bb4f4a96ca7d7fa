/*
 * Implements Dom over the browser document by mirroring each node handle as an index into a
 * JavaScript array set up by zuvo_dom_install. The C++ side allocates ids and tracks liveness in
 * live_ and free_, reusing released ids, and each method checks the handle before making one EM_JS
 * call. Listeners and timer tasks stay in C++ maps keyed by integer ids; JavaScript calls back
 * through the exported zuvo_dom_dispatch and zuvo_dom_run_task, which reach the instance through
 * g_dom and do nothing once it is destroyed.
 */
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dom/browser_dom.hpp"

// Defined and exported at the end of this file, so the EM_JS bodies can call them as
// _zuvo_dom_run_task and _zuvo_dom_dispatch.
extern "C" void zuvo_dom_run_task(int task_id);
extern "C" int zuvo_dom_dispatch(int listener_id, const char* type, const char* key, int flags,
                                 int key_code, int turn);

// The nodes live in a JavaScript array indexed by the module's node ids, and
// each operation is one direct call with the id and the text's bytes: building
// the first page makes hundreds of these calls before anything is drawn.
// Texts travel as (pointer, length) and are decoded whole, so a text holding
// U+0000 reaches the document intact.
// JavaScript bodies: clang-format would split "===" into "== =".
// clang-format off
EM_JS(void, zuvo_dom_install, (int body_id), {
  var decoder = new TextDecoder();
  Module.zuvoNodes = [];
  Module.zuvoNodes[body_id] = document.body;
  Module.zuvoText = function(bytes, size) {
    // Zero-length texts skip decoding, so the pointer of an empty string_view is never used to
    // slice the heap.
    return size === 0 ? "" : decoder.decode(HEAPU8.subarray(bytes, bytes + size));
  };
  Module.zuvoListeners = new Map();
  Module.zuvoScrolls = new Set();
  // The turn of the event loop: events dispatched before a zero-delay timer
  // scheduled by the first of them can run share one number.
  var turn = 0;
  var turnEnding = false;
  Module.zuvoTurn = function() {
    // Only the first call in a turn schedules the timer; later calls return the same number until
    // it fires. For example, three events before the timer runs all get turn 5, and the next event
    // after it gets 6.
    if (!turnEnding) {
      turnEnding = true;
      setTimeout(function() {
        turnEnding = false;
        // The | 0 keeps the counter a 32-bit integer that wraps instead of growing into a float.
        turn = (turn + 1) | 0;
      }, 0);
    }
    return turn;
  };
});

EM_JS(void, zuvo_dom_create_element, (int id, const char* tag, int tag_size), {
  Module.zuvoNodes[id] = document.createElement(Module.zuvoText(tag, tag_size));
});

EM_JS(void, zuvo_dom_create_text, (int id, const char* text, int text_size), {
  Module.zuvoNodes[id] = document.createTextNode(Module.zuvoText(text, text_size));
});

EM_JS(void, zuvo_dom_set_attribute, (int id, const char* name, int name_size,
                                     const char* value, int value_size), {
  Module.zuvoNodes[id].setAttribute(Module.zuvoText(name, name_size),
                                    Module.zuvoText(value, value_size));
});

EM_JS(void, zuvo_dom_remove_attribute, (int id, const char* name, int name_size), {
  Module.zuvoNodes[id].removeAttribute(Module.zuvoText(name, name_size));
});

EM_JS(void, zuvo_dom_set_text, (int id, const char* text, int text_size), {
  Module.zuvoNodes[id].textContent = Module.zuvoText(text, text_size);
});

EM_JS(void, zuvo_dom_append_data, (int id, const char* text, int text_size), {
  Module.zuvoNodes[id].appendData(Module.zuvoText(text, text_size));
});

// Id 0 maps to null, which insertBefore treats as appending at the end.
EM_JS(void, zuvo_dom_insert_before, (int parent_id, int child_id, int before_id), {
  var nodes = Module.zuvoNodes;
  nodes[parent_id].insertBefore(nodes[child_id], before_id === 0 ? null : nodes[before_id]);
});

EM_JS(void, zuvo_dom_remove, (int id), { Module.zuvoNodes[id].remove(); });

// Clearing the slot drops the array's reference to the node; keep() may later hand the id out
// again.
EM_JS(void, zuvo_dom_release, (int id), { Module.zuvoNodes[id] = undefined; });

// The value is handed over in memory the module frees, its length apart so
// that a U+0000 inside does not cut it short.
EM_JS(char*, zuvo_dom_value, (int id, int* size_out), {
  var value = Module.zuvoNodes[id].value;
  var text = typeof value === "string" ? value : "";
  var size = lengthBytesUTF8(text);
  var bytes = _malloc(size + 1);
  stringToUTF8(text, bytes, size + 1);
  HEAP32[size_out >> 2] = size;
  return bytes;
});

EM_JS(void, zuvo_dom_set_value, (int id, const char* text, int text_size), {
  Module.zuvoNodes[id].value = Module.zuvoText(text, text_size);
});

// Elements without a checked property give 0, since undefined is falsy.
EM_JS(int, zuvo_dom_checked, (int id), { return Module.zuvoNodes[id].checked ? 1 : 0; });

EM_JS(void, zuvo_dom_set_checked, (int id, int checked), {
  Module.zuvoNodes[id].checked = checked !== 0;
});

EM_JS(void, zuvo_dom_set_disabled, (int id, int disabled), {
  Module.zuvoNodes[id].disabled = disabled !== 0;
});

EM_JS(void, zuvo_dom_focus, (int id), { Module.zuvoNodes[id].focus(); });

// Reading scrollHeight lays the page out: done once a frame for each element
// however often it is asked for.
EM_JS(void, zuvo_dom_scroll_to_end, (int id), {
  var node = Module.zuvoNodes[id];
  var pending = Module.zuvoScrolls;
  if (pending.has(node)) return;
  pending.add(node);
  requestAnimationFrame(function() {
    // Cleared before scrolling, so a request made after this frame schedules a new one.
    pending.delete(node);
    node.scrollTop = node.scrollHeight;
  });
});

// Only the task id crosses to JavaScript; the callable stays in tasks_ until zuvo_dom_run_task
// brings the id back.
EM_JS(void, zuvo_dom_after, (int milliseconds, int task_id), {
  setTimeout(function() { _zuvo_dom_run_task(task_id); }, milliseconds);
});

// Listeners: the JavaScript side keeps the function it registered, so that it
// can be removed again, and hands the event's plain fields to the module.
EM_JS(void, zuvo_dom_listen, (int id, const char* type, int type_size, int listener_id), {
  var node = Module.zuvoNodes[id];
  var name = Module.zuvoText(type, type_size);
  function toC(text) {
    // Copies the string into module memory with its terminating NUL; the listener frees both
    // copies after dispatch returns.
    var size = lengthBytesUTF8(text) + 1;
    var bytes = _malloc(size);
    stringToUTF8(text, bytes, size);
    return bytes;
  }
  var listener = function(event) {
    var typeBytes = toC(event.type || "");
    var keyBytes = toC(typeof event.key === "string" ? event.key : "");
    // Bit 1 carries shiftKey and bit 2 isComposing, matching the decoding in zuvo_dom_dispatch.
    var flags = (event.shiftKey ? 1 : 0) | (event.isComposing ? 2 : 0);
    var keyCode = typeof event.keyCode === "number" ? event.keyCode : 0;
    // Dispatch runs synchronously inside the browser's event call, so preventDefault below still
    // takes effect; a nonzero result means a handler set default_prevented.
    var prevent = _zuvo_dom_dispatch(listener_id, typeBytes, keyBytes, flags, keyCode,
                                     Module.zuvoTurn());
    _free(typeBytes);
    _free(keyBytes);
    if (prevent) event.preventDefault();
  };
  node.addEventListener(name, listener);
  Module.zuvoListeners.set(listener_id, { node: node, name: name, listener: listener });
});

// Unknown ids return quietly, so removing a listener twice makes no DOM call.
EM_JS(void, zuvo_dom_unlisten, (int listener_id), {
  var table = Module.zuvoListeners;
  var entry = table.get(listener_id);
  if (!entry) return;
  entry.node.removeEventListener(entry.name, entry.listener);
  table.delete(listener_id);
});
// clang-format on

namespace zuvo::desktop_ui::dom {
namespace {

// Narrows a text length to the int the EM_JS signatures take.
int size_of(std::string_view text) { return static_cast<int>(text.size()); }

// Owned by the page's script thread.
class BrowserDom;
// Set by the constructor and cleared by the destructor; the exported callbacks reach the instance
// only through it.
BrowserDom* g_dom = nullptr;

class BrowserDom final : public Dom {
 public:
  BrowserDom() {
    // Slot 0 is never live, so Node{} and a zero before id always mean no node.
    live_.push_back(false);  // id 0: no node
    // The body takes id 1 and is bound to document.body by the install call rather than created.
    body_ = keep();
    zuvo_dom_install(id_of(body_));
    g_dom = this;
  }
  ~BrowserDom() override { g_dom = nullptr; }

  Node body() override { return body_; }
  Node create_element(std::string_view tag) override {
    const Node node = keep();
    zuvo_dom_create_element(id_of(node), tag.data(), size_of(tag));
    return node;
  }
  Node create_text(std::string_view text) override {
    const Node node = keep();
    zuvo_dom_create_text(id_of(node), text.data(), size_of(text));
    return node;
  }
  void set_attribute(Node node, std::string_view name, std::string_view value) override {
    if (live(node)) {
      zuvo_dom_set_attribute(id_of(node), name.data(), size_of(name), value.data(), size_of(value));
    }
  }
  void remove_attribute(Node node, std::string_view name) override {
    if (live(node)) zuvo_dom_remove_attribute(id_of(node), name.data(), size_of(name));
  }
  void set_text(Node node, std::string_view text) override {
    if (live(node)) zuvo_dom_set_text(id_of(node), text.data(), size_of(text));
  }
  void append_data(Node text_node, std::string_view text) override {
    if (live(text_node)) zuvo_dom_append_data(id_of(text_node), text.data(), size_of(text));
  }
  void insert_before(Node parent, Node child, Node before) override {
    if (!live(parent) || !live(child)) return;
    // A before handle that is not live is sent as 0, so the child is appended at the end.
    zuvo_dom_insert_before(id_of(parent), id_of(child), live(before) ? id_of(before) : 0);
  }
  void remove(Node node) override {
    if (live(node)) zuvo_dom_remove(id_of(node));
  }
  void release(Node node) override {
    if (!live(node)) return;
    zuvo_dom_release(id_of(node));
    // Marked dead before the id enters free_, so calls with this handle do nothing while the id is
    // free.
    live_[node.id] = false;
    free_.push_back(node.id);
  }
  std::string value(Node node) override {
    if (!live(node)) return {};
    int size = 0;
    // The bytes come from _malloc, so after copying exactly size bytes, NULs inside included, they
    // are freed with std::free.
    char* bytes = zuvo_dom_value(id_of(node), &size);
    std::string text(bytes, static_cast<std::size_t>(size));
    std::free(bytes);
    return text;
  }
  void set_value(Node node, std::string_view value) override {
    if (live(node)) zuvo_dom_set_value(id_of(node), value.data(), size_of(value));
  }
  bool checked(Node node) override { return live(node) && zuvo_dom_checked(id_of(node)) != 0; }
  void set_checked(Node node, bool checked) override {
    if (live(node)) zuvo_dom_set_checked(id_of(node), checked ? 1 : 0);
  }
  void set_disabled(Node node, bool disabled) override {
    if (live(node)) zuvo_dom_set_disabled(id_of(node), disabled ? 1 : 0);
  }
  void focus(Node node) override {
    if (live(node)) zuvo_dom_focus(id_of(node));
  }
  void scroll_to_end(Node node) override {
    if (live(node)) zuvo_dom_scroll_to_end(id_of(node));
  }
  void after(std::uint32_t milliseconds, std::function<void()> task) override {
    const std::uint32_t id = next_task_++;
    tasks_.emplace(id, std::move(task));
    zuvo_dom_after(static_cast<int>(milliseconds), static_cast<int>(id));
  }
  void run_task(std::uint32_t task_id) {
    const auto found = tasks_.find(task_id);
    if (found == tasks_.end()) return;
    // Moved out and erased before running, so a task that calls after() and grows tasks_ cannot
    // disturb the entry it runs from, and each task runs at most once.
    std::function<void()> task = std::move(found->second);
    tasks_.erase(found);
    task();
  }
  ListenerId listen(Node node, std::string_view type, Listener listener) override {
    // A dead node yields ListenerId{0}; next_listener_ starts at 1, so no stored listener has that
    // id.
    if (!live(node)) return {};
    const ListenerId id{next_listener_++};
    listeners_.emplace(id.id, std::move(listener));
    zuvo_dom_listen(id_of(node), type.data(), size_of(type), static_cast<int>(id.id));
    return id;
  }
  void unlisten(ListenerId id) override {
    // Only ids still in listeners_ reach JavaScript.
    if (listeners_.erase(id.id) > 0) zuvo_dom_unlisten(static_cast<int>(id.id));
  }

  bool dispatch(std::uint32_t listener_id, Event& event) {
    const auto found = listeners_.find(listener_id);
    // An id already unlistened, for instance by an earlier handler of the same event, dispatches
    // nothing and allows the default action.
    if (found == listeners_.end()) return false;
    // Copied: the handler may remove its own listener.
    Listener listener = found->second;
    listener(event);
    return event.default_prevented;
  }

 private:
  static int id_of(Node node) { return static_cast<int>(node.id); }

  // A fresh id for a node the caller is about to create on the JavaScript side.
  Node keep() {
    // Freed ids are reused most-recent first, keeping the JavaScript array dense.
    if (!free_.empty()) {
      const std::uint32_t id = free_.back();
      free_.pop_back();
      live_[id] = true;
      return Node{id};
    }
    live_.push_back(true);
    return Node{static_cast<std::uint32_t>(live_.size() - 1)};
  }
  // Rejects id 0, ids never handed out, and released ids.
  bool live(Node node) const { return node.id != 0 && node.id < live_.size() && live_[node.id]; }

  std::vector<bool> live_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_listener_ = 1;
  std::unordered_map<std::uint32_t, std::function<void()>> tasks_;
  std::uint32_t next_task_ = 1;
  Node body_;
};

}  // namespace

std::unique_ptr<Dom> make_browser_dom() { return std::make_unique<BrowserDom>(); }

}  // namespace zuvo::desktop_ui::dom

extern "C" EMSCRIPTEN_KEEPALIVE int zuvo_dom_dispatch(int listener_id, const char* type,
                                                      const char* key, int flags, int key_code,
                                                      int turn) {
  auto* dom = zuvo::desktop_ui::dom::g_dom;
  // An event that arrives with no instance is ignored and never prevents the default.
  if (dom == nullptr) return 0;
  zuvo::desktop_ui::dom::Event event;
  event.type = type;
  event.key = key;
  event.shift_key = (flags & 1) != 0;
  event.is_composing = (flags & 2) != 0;
  event.key_code = key_code;
  event.turn = static_cast<std::uint32_t>(turn);
  return dom->dispatch(static_cast<std::uint32_t>(listener_id), event) ? 1 : 0;
}

// Timer callbacks that fire after the instance is gone are dropped.
extern "C" EMSCRIPTEN_KEEPALIVE void zuvo_dom_run_task(int task_id) {
  if (auto* dom = zuvo::desktop_ui::dom::g_dom) dom->run_task(static_cast<std::uint32_t>(task_id));
}
