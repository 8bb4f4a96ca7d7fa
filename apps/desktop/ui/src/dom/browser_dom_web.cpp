#include <emscripten.h>
#include <emscripten/val.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dom/browser_dom.hpp"

extern "C" int zuvo_dom_dispatch(int listener_id, const char* type, const char* key, int flags);

// Listeners: the JavaScript side keeps the function it registered, so that it
// can be removed again, and hands the event's plain fields to the module.
// clang-format off
EM_JS(void, zuvo_dom_listen, (emscripten::EM_VAL node_handle, const char* type, int listener_id), {
  var node = Emval.toValue(node_handle);
  var name = UTF8ToString(type);
  var table = Module.zuvoListeners || (Module.zuvoListeners = new Map());
  function toC(text) {
    var size = lengthBytesUTF8(text) + 1;
    var bytes = _malloc(size);
    stringToUTF8(text, bytes, size);
    return bytes;
  }
  var listener = function(event) {
    var typeBytes = toC(event.type || "");
    var keyBytes = toC(typeof event.key === "string" ? event.key : "");
    var flags = (event.shiftKey ? 1 : 0) | (event.isComposing ? 2 : 0);
    var prevent = _zuvo_dom_dispatch(listener_id, typeBytes, keyBytes, flags);
    _free(typeBytes);
    _free(keyBytes);
    if (prevent) event.preventDefault();
  };
  node.addEventListener(name, listener);
  table.set(listener_id, { node: node, name: name, listener: listener });
});

// Reading scrollHeight lays the page out: done once a frame for each element
// however often it is asked for.
EM_JS(void, zuvo_dom_scroll_to_end, (emscripten::EM_VAL node_handle), {
  var node = Emval.toValue(node_handle);
  var pending = Module.zuvoScrolls || (Module.zuvoScrolls = new Set());
  if (pending.has(node)) return;
  pending.add(node);
  requestAnimationFrame(function() {
    pending.delete(node);
    node.scrollTop = node.scrollHeight;
  });
});

EM_JS(void, zuvo_dom_unlisten, (int listener_id), {
  var table = Module.zuvoListeners;
  if (!table) return;
  var entry = table.get(listener_id);
  if (!entry) return;
  entry.node.removeEventListener(entry.name, entry.listener);
  table.delete(listener_id);
});
// clang-format on

namespace zuvo::desktop_ui::dom {
namespace {

using emscripten::val;

// Owned by the page's script thread.
class BrowserDom;
BrowserDom* g_dom = nullptr;

class BrowserDom final : public Dom {
 public:
  BrowserDom() : document_(val::global("document")) {
    nodes_.emplace_back(val::undefined());  // id 0: no node
    body_ = keep(document_["body"]);
    g_dom = this;
  }
  ~BrowserDom() override { g_dom = nullptr; }

  Node body() override { return body_; }
  Node create_element(std::string_view tag) override {
    return keep(document_.call<val>("createElement", std::string(tag)));
  }
  Node create_text(std::string_view text) override {
    return keep(document_.call<val>("createTextNode", std::string(text)));
  }
  void set_attribute(Node node, std::string_view name, std::string_view value) override {
    if (val* n = find(node)) n->call<void>("setAttribute", std::string(name), std::string(value));
  }
  void remove_attribute(Node node, std::string_view name) override {
    if (val* n = find(node)) n->call<void>("removeAttribute", std::string(name));
  }
  void set_text(Node node, std::string_view text) override {
    if (val* n = find(node)) n->set("textContent", std::string(text));
  }
  void append_data(Node text_node, std::string_view text) override {
    if (val* n = find(text_node)) n->call<void>("appendData", std::string(text));
  }
  void insert_before(Node parent, Node child, Node before) override {
    val* p = find(parent);
    val* c = find(child);
    if (p == nullptr || c == nullptr) return;
    val* b = find(before);
    p->call<void>("insertBefore", *c, b == nullptr ? val::null() : *b);
  }
  void remove(Node node) override {
    if (val* n = find(node)) n->call<void>("remove");
  }
  void release(Node node) override {
    if (find(node) == nullptr) return;
    nodes_[node.id] = val::undefined();
    free_.push_back(node.id);
  }
  std::string value(Node node) override {
    val* n = find(node);
    if (n == nullptr) return {};
    const val v = (*n)["value"];
    return v.isString() ? v.as<std::string>() : std::string();
  }
  void set_value(Node node, std::string_view value) override {
    if (val* n = find(node)) n->set("value", std::string(value));
  }
  bool checked(Node node) override {
    val* n = find(node);
    return n != nullptr && (*n)["checked"].as<bool>();
  }
  void set_checked(Node node, bool checked) override {
    if (val* n = find(node)) n->set("checked", checked);
  }
  void set_disabled(Node node, bool disabled) override {
    if (val* n = find(node)) n->set("disabled", disabled);
  }
  void focus(Node node) override {
    if (val* n = find(node)) n->call<void>("focus");
  }
  void scroll_to_end(Node node) override {
    if (val* n = find(node)) zuvo_dom_scroll_to_end(n->as_handle());
  }
  ListenerId listen(Node node, std::string_view type, Listener listener) override {
    val* n = find(node);
    if (n == nullptr) return {};
    const ListenerId id{next_listener_++};
    listeners_.emplace(id.id, std::move(listener));
    zuvo_dom_listen(n->as_handle(), std::string(type).c_str(), static_cast<int>(id.id));
    return id;
  }
  void unlisten(ListenerId id) override {
    if (listeners_.erase(id.id) > 0) zuvo_dom_unlisten(static_cast<int>(id.id));
  }

  bool dispatch(std::uint32_t listener_id, Event& event) {
    const auto found = listeners_.find(listener_id);
    if (found == listeners_.end()) return false;
    // Copied: the handler may remove its own listener.
    Listener listener = found->second;
    listener(event);
    return event.default_prevented;
  }

 private:
  Node keep(val v) {
    if (!free_.empty()) {
      const std::uint32_t id = free_.back();
      free_.pop_back();
      nodes_[id] = std::move(v);
      return Node{id};
    }
    nodes_.push_back(std::move(v));
    return Node{static_cast<std::uint32_t>(nodes_.size() - 1)};
  }
  val* find(Node node) {
    if (node.id == 0 || node.id >= nodes_.size() || nodes_[node.id].isUndefined()) return nullptr;
    return &nodes_[node.id];
  }

  val document_;
  std::vector<val> nodes_;
  std::vector<std::uint32_t> free_;
  std::unordered_map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_listener_ = 1;
  Node body_;
};

}  // namespace

std::unique_ptr<Dom> make_browser_dom() { return std::make_unique<BrowserDom>(); }

}  // namespace zuvo::desktop_ui::dom

extern "C" EMSCRIPTEN_KEEPALIVE int zuvo_dom_dispatch(int listener_id, const char* type,
                                                      const char* key, int flags) {
  auto* dom = zuvo::desktop_ui::dom::g_dom;
  if (dom == nullptr) return 0;
  zuvo::desktop_ui::dom::Event event;
  event.type = type;
  event.key = key;
  event.shift_key = (flags & 1) != 0;
  event.is_composing = (flags & 2) != 0;
  return dom->dispatch(static_cast<std::uint32_t>(listener_id), event) ? 1 : 0;
}
