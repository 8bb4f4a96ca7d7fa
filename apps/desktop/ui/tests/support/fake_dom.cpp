/*
 * Keeps an in-memory DOM for UI tests. Every node is an Item in items_ keyed by a numeric id.
 * Elements hold a tag, attributes in insertion order and a list of child ids; text nodes hold
 * their data; parent id 0 means detached. Lookups go through item(), which hides released nodes,
 * and mutations bump counters_ so tests can count DOM work. Timers queued by after() run only
 * inside advance(), each in a new turn. fire() delivers an event only to listeners on that exact
 * node and type.
 */
#include "support/fake_dom.hpp"

#include <algorithm>

namespace zuvo::desktop_ui::dom {

// body_ is the root from which connected() and by_id() work.
FakeDom::FakeDom() { body_ = create_element("body"); }

// Returns null for ids never created and for released nodes, so each public call on such a node is
// ignored or returns an empty value.
FakeDom::Item* FakeDom::item(Node node) {
  const auto found = items_.find(node.id);
  return found == items_.end() || found->second.released ? nullptr : &found->second;
}

const FakeDom::Item* FakeDom::item(Node node) const {
  const auto found = items_.find(node.id);
  return found == items_.end() || found->second.released ? nullptr : &found->second;
}

// Ids come from next_id_, which only increases here. A new node starts with parent 0, outside the
// tree.
Node FakeDom::create_element(std::string_view tag) {
  const Node node{next_id_++};
  Item& it = items_[node.id];
  it.tag = std::string(tag);
  ++counters_.created;
  return node;
}

Node FakeDom::create_text(std::string_view text) {
  const Node node{next_id_++};
  Item& it = items_[node.id];
  it.text = true;
  it.data = std::string(text);
  ++counters_.created;
  return node;
}

// An existing attribute keeps its position and takes the new value, and a new one is appended.
// Text nodes take no attributes.
void FakeDom::set_attribute(Node node, std::string_view name, std::string_view value) {
  Item* it = item(node);
  if (it == nullptr || it->text) return;
  for (auto& [n, v] : it->attributes) {
    if (n == name) {
      v = std::string(value);
      return;
    }
  }
  it->attributes.emplace_back(std::string(name), std::string(value));
}

void FakeDom::remove_attribute(Node node, std::string_view name) {
  Item* it = item(node);
  if (it == nullptr) return;
  // Erases every attribute with that name.
  std::erase_if(it->attributes, [&](const auto& a) { return a.first == name; });
}

void FakeDom::set_text(Node node, std::string_view text) {
  Item* it = item(node);
  if (it == nullptr) return;
  // Counted even when the text does not change.
  ++counters_.set_text;
  if (it->text) {
    it->data = std::string(text);
    return;
  }
  // textContent replaces every child with one text node.
  const std::vector<std::uint32_t> old = it->children;
  for (std::uint32_t child : old) detach(child);
  // Empty text leaves the element with no child at all.
  if (!text.empty()) {
    const Node t = create_text(text);
    insert_before(node, t, Node{});
  }
}

void FakeDom::append_data(Node text_node, std::string_view text) {
  Item* it = item(text_node);
  // Only text nodes accept appended data. appended_bytes adds the byte length, so a three-byte
  // UTF-8 character counts as 3.
  if (it == nullptr || !it->text) return;
  ++counters_.append_data;
  counters_.appended_bytes += text.size();
  it->data.append(text);
}

// Works on the raw map, so it also unlinks released nodes. Parent 0 means the node is already
// detached and nothing is done.
void FakeDom::detach(std::uint32_t id) {
  auto found = items_.find(id);
  if (found == items_.end() || found->second.parent == 0) return;
  auto& siblings = items_[found->second.parent].children;
  std::erase(siblings, id);
  found->second.parent = 0;
}

void FakeDom::insert_before(Node parent, Node child, Node before) {
  Item* p = item(parent);
  Item* c = item(child);
  // Silently does nothing for a missing node, a text parent or a node inserted into itself.
  if (p == nullptr || c == nullptr || p->text || parent == child) return;
  ++counters_.inserted;
  // Detaching first lets a node move, even within the same parent, without appearing twice in any
  // child list.
  detach(child.id);
  auto& siblings = items_[parent.id].children;
  // A null before, or one that is not a child of parent, appends at the end.
  auto at = before ? std::find(siblings.begin(), siblings.end(), before.id) : siblings.end();
  siblings.insert(at, child.id);
  items_[child.id].parent = parent.id;
}

// Only an attached live node is removed and counted. The node itself stays and can be inserted
// again.
void FakeDom::remove(Node node) {
  if (item(node) == nullptr || items_[node.id].parent == 0) return;
  ++counters_.removed;
  detach(node.id);
}

// Release keeps the entry in items_ and in its parent's child list. From then on item() treats it
// as gone and live_nodes() stops counting it.
void FakeDom::release(Node node) {
  Item* it = item(node);
  if (it == nullptr) return;
  it->released = true;
}

std::string FakeDom::value(Node node) {
  const Item* it = item(node);
  return it == nullptr ? std::string() : it->value;
}

void FakeDom::set_value(Node node, std::string_view value) {
  if (Item* it = item(node)) it->value = std::string(value);
}

bool FakeDom::checked(Node node) {
  const Item* it = item(node);
  return it != nullptr && it->checked;
}

void FakeDom::set_checked(Node node, bool checked) {
  if (Item* it = item(node)) it->checked = checked;
}

void FakeDom::set_disabled(Node node, bool disabled) {
  if (Item* it = item(node)) it->disabled = disabled;
}

void FakeDom::focus(Node node) {
  const Item* it = item(node);
  if (it != nullptr && !it->disabled) focused_ = node;
}

void FakeDom::scroll_to_end(Node) {}

// Tasks run only from advance(). For example, after(0, t) at now_ 10 is due at 11.
void FakeDom::after(std::uint32_t milliseconds, std::function<void()> task) {
  // Never in the turn that asked for it, as a browser's timer.
  timers_.emplace(now_ + std::max<std::uint32_t>(milliseconds, 1), std::move(task));
}

// Runs due tasks in due-time order, rechecking the queue after each one so that tasks scheduled
// within the window also run. now_ moves to each task's due time before it runs, so nested after()
// calls measure from there, and each task gets a fresh turn. Afterwards now_ lands exactly on the
// target and one more turn begins.
void FakeDom::advance(std::uint32_t milliseconds) {
  const std::uint64_t until = now_ + milliseconds;
  while (!timers_.empty() && timers_.begin()->first <= until) {
    auto due = timers_.begin();
    now_ = due->first;
    std::function<void()> task = std::move(due->second);
    timers_.erase(due);
    next_turn();
    task();
  }
  now_ = until;
  next_turn();
}

ListenerId FakeDom::listen(Node node, std::string_view type, Listener listener) {
  // A node that is not live gets a default ListenerId, and nothing is registered.
  if (item(node) == nullptr) return {};
  const ListenerId id{next_listener_++};
  listeners_.emplace(id.id, Registered{node.id, std::string(type), std::move(listener)});
  return id;
}

void FakeDom::unlisten(ListenerId id) { listeners_.erase(id.id); }

bool FakeDom::exists(Node node) const { return item(node) != nullptr; }

bool FakeDom::is_text(Node node) const {
  const Item* it = item(node);
  return it != nullptr && it->text;
}

std::string FakeDom::tag(Node node) const {
  const Item* it = item(node);
  return it == nullptr ? std::string() : it->tag;
}

Node FakeDom::parent(Node node) const {
  const Item* it = item(node);
  return it == nullptr ? Node{} : Node{it->parent};
}

std::vector<Node> FakeDom::children(Node node) const {
  std::vector<Node> out;
  if (const Item* it = item(node)) {
    for (std::uint32_t c : it->children) out.push_back(Node{c});
  }
  return out;
}

void FakeDom::collect_text(std::uint32_t id, std::string& out) const {
  const Item& it = items_.at(id);
  if (it.text) {
    out += it.data;
    return;
  }
  for (std::uint32_t c : it.children) collect_text(c, out);
}

std::string FakeDom::text_content(Node node) const {
  std::string out;
  if (item(node) != nullptr) collect_text(node.id, out);
  return out;
}

std::optional<std::string> FakeDom::attribute(Node node, std::string_view name) const {
  const Item* it = item(node);
  if (it == nullptr) return std::nullopt;
  for (const auto& [n, v] : it->attributes) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// Splits the class attribute on single spaces and compares whole words. For example, "btn primary"
// matches "primary", but "btn-primary" does not match "btn".
bool FakeDom::has_class(Node node, std::string_view cls) const {
  const auto classes = attribute(node, "class");
  if (!classes) return false;
  std::string_view rest = *classes;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const std::string_view word = rest.substr(0, space);
    if (word == cls) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

bool FakeDom::disabled(Node node) const {
  const Item* it = item(node);
  return it != nullptr && it->disabled;
}

// Walks up parent ids until body_. A detached or released ancestor, or reaching id 0, means not
// connected.
bool FakeDom::connected(Node node) const {
  std::uint32_t at = node.id;
  while (at != 0) {
    if (at == body_.id) return true;
    const Item* it = item(Node{at});
    if (it == nullptr) return false;
    at = it->parent;
  }
  return false;
}

// Depth-first pre-order over descendants only; root itself is never matched.
std::vector<Node> FakeDom::find_all(Node root, const std::function<bool(Node)>& match) const {
  std::vector<Node> out;
  std::function<void(std::uint32_t)> walk = [&](std::uint32_t id) {
    for (std::uint32_t c : items_.at(id).children) {
      if (match(Node{c})) out.push_back(Node{c});
      walk(c);
    }
  };
  if (item(root) != nullptr) walk(root.id);
  return out;
}

std::vector<Node> FakeDom::by_class(Node root, std::string_view cls) const {
  return find_all(root, [&](Node n) { return has_class(n, cls); });
}

std::vector<Node> FakeDom::by_tag(Node root, std::string_view tag) const {
  return find_all(root, [&](Node n) { return !is_text(n) && this->tag(n) == tag; });
}

Node FakeDom::first_by_class(Node root, std::string_view cls) const {
  const auto all = by_class(root, cls);
  return all.empty() ? Node{} : all.front();
}

Node FakeDom::first_by_tag(Node root, std::string_view tag) const {
  const auto all = by_tag(root, tag);
  return all.empty() ? Node{} : all.front();
}

// Compares the element's whole concatenated text, so a partial match does not count.
Node FakeDom::first_by_text(Node root, std::string_view tag, std::string_view text) const {
  const auto all = find_all(
      root, [&](Node n) { return !is_text(n) && this->tag(n) == tag && text_content(n) == text; });
  return all.empty() ? Node{} : all.front();
}

// Searches only under body_, so detached nodes are never found. A node without an id attribute
// compares unequal.
Node FakeDom::by_id(std::string_view id) const {
  const auto all = find_all(body_, [&](Node n) { return attribute(n, "id") == std::string(id); });
  return all.empty() ? Node{} : all.front();
}

void FakeDom::fire(Node node, Event& event) {
  // Stamps the current turn on the event. Only listeners registered on this exact node and type
  // run, with nothing passed on to ancestors.
  event.turn = turn_;
  // Copies first: a handler may remove listeners, its own included.
  std::vector<Listener> matching;
  for (const auto& [id, reg] : listeners_) {
    if (reg.node == node.id && reg.type == event.type) matching.push_back(reg.listener);
  }
  for (auto& listener : matching) listener(event);
}

void FakeDom::click(Node node) {
  // A disabled node ignores the click, and no listener runs.
  if (disabled(node)) return;
  Event event;
  event.type = "click";
  fire(node, event);
}

void FakeDom::input(Node node, std::string_view value) {
  // The value is stored before the event fires, so input listeners read the new value.
  set_value(node, value);
  Event event;
  event.type = "input";
  fire(node, event);
}

void FakeDom::change_checked(Node node, bool checked) {
  set_checked(node, checked);
  Event event;
  event.type = "change";
  fire(node, event);
}

bool FakeDom::keydown(Node node, std::string_view key, bool shift_key, bool is_composing,
                      int key_code) {
  Event event;
  event.type = "keydown";
  event.key = std::string(key);
  event.shift_key = shift_key;
  event.is_composing = is_composing;
  event.key_code = key_code;
  fire(node, event);
  // Tells the caller whether a listener set default_prevented on the event.
  return event.default_prevented;
}

// Counts every unreleased node, attached or detached, body included.
std::size_t FakeDom::live_nodes() const {
  return static_cast<std::size_t>(std::count_if(
      items_.begin(), items_.end(), [](const auto& kv) { return !kv.second.released; }));
}

}  // namespace zuvo::desktop_ui::dom
