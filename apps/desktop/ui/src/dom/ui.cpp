/*
 * Pairs each Dom call with a reactive registration: nodes get a cleanup that detaches and releases
 * them, bound properties become effects that rewrite the node, and listeners are wrapped in the
 * owner's alive token and unregistered on cleanup. Dynamic regions end at an empty marker made by
 * anchor().
 */
#include "dom/ui.hpp"

#include <algorithm>

namespace zuvo::desktop_ui::dom {

void Ui::own(Node node) {
  Dom* dom = &dom_;
  // Remove comes before release, so the node leaves the document while its handle is still live.
  rt_.on_cleanup([dom, node] {
    dom->remove(node);
    dom->release(node);
  });
}

Node Ui::element(Place place, std::string_view tag, std::string_view classes) {
  const Node node = dom_.create_element(tag);
  if (!classes.empty()) dom_.set_attribute(node, "class", classes);
  dom_.insert_before(place.parent, node, place.before);
  own(node);
  return node;
}

Node Ui::text(Place place, std::string_view text) {
  const Node node = dom_.create_text(text);
  dom_.insert_before(place.parent, node, place.before);
  own(node);
  return node;
}

Node Ui::text(Place place, std::function<std::string()> render) {
  // Created empty; the effect below writes render()'s text into it.
  const Node node = text(place, std::string_view{});
  Dom* dom = &dom_;
  rt_.effect([dom, node, render = std::move(render)] { dom->set_text(node, render()); });
  return node;
}

void Ui::attribute(Node node, std::string_view name, std::string_view value) {
  dom_.set_attribute(node, name, value);
}

void Ui::bind_attribute(Node node, std::string name,
                        std::function<std::optional<std::string>()> render) {
  Dom* dom = &dom_;
  rt_.effect([dom, node, name = std::move(name), render = std::move(render)] {
    const std::optional<std::string> value = render();
    // An empty string still sets the attribute; only nullopt removes it.
    if (value) {
      dom->set_attribute(node, name, *value);
    } else {
      dom->remove_attribute(node, name);
    }
  });
}

void Ui::bind_class(Node node, std::function<std::string()> render) {
  Dom* dom = &dom_;
  rt_.effect(
      [dom, node, render = std::move(render)] { dom->set_attribute(node, "class", render()); });
}

void Ui::bind_text(Node node, std::function<std::string()> render) {
  Dom* dom = &dom_;
  rt_.effect([dom, node, render = std::move(render)] { dom->set_text(node, render()); });
}

void Ui::bind_disabled(Node node, std::function<bool()> render) {
  Dom* dom = &dom_;
  rt_.effect([dom, node, render = std::move(render)] { dom->set_disabled(node, render()); });
}

void Ui::on(Node node, std::string_view type, std::function<void(Event&)> handler) {
  auto owner = rt_.current_owner();
  if (!owner) {
    rt_.on_cleanup([] {});  // reports NoOwner: a listener nobody could remove
    return;
  }
  const reactive::AliveToken token = owner->alive_token();
  const ListenerId id = dom_.listen(node, type, [token, handler = std::move(handler)](Event& e) {
    token.run([&] { handler(e); });
  });
  Dom* dom = &dom_;
  rt_.on_cleanup([dom, id] { dom->unlisten(id); });
}

Place Ui::anchor(Place place) {
  // An empty text node marks the end of a dynamic range, so the range's
  // content never lands among its siblings.
  const Node marker = text(place, std::string_view{});
  return Place{place.parent, marker};
}

void Ui::show(Place place, std::function<bool()> when, std::function<void(Place)> then,
              std::function<void(Place)> otherwise) {
  const Place end = anchor(place);
  auto condition = rt_.memo([when = std::move(when)] { return when(); });
  reactive::Runtime* rt = &rt_;
  rt_.effect([rt, end, condition, then = std::move(then), otherwise = std::move(otherwise)] {
    // Only the memoized condition is tracked; the branch builds untracked, so signals read inside
    // it do not re-run this effect.
    const bool on = condition.get();
    rt->untrack([&] {
      if (on) {
        then(end);
      } else if (otherwise) {
        otherwise(end);
      }
    });
  });
}

std::vector<std::size_t> Ui::stable_positions(const std::vector<std::size_t>& old_positions) {
  // Longest increasing subsequence (patience sorting): these rows are already
  // in order relative to each other and need not move.
  const std::size_t n = old_positions.size();
  std::vector<std::size_t> tails;  // indices into old_positions
  std::vector<std::size_t> previous(n, SIZE_MAX);
  // lower_bound finds the first tail whose value is not smaller, so an equal value replaces a tail
  // and the subsequence stays strictly increasing.
  for (std::size_t i = 0; i < n; ++i) {
    const auto at = std::lower_bound(
        tails.begin(), tails.end(), old_positions[i],
        [&](std::size_t t, std::size_t value) { return old_positions[t] < value; });
    if (at != tails.begin()) previous[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<std::size_t> result;
  // Walks the previous links back from the last tail, giving old positions in decreasing order:
  // {2, 0, 1, 3} yields {3, 1, 0}, so only the row from old position 2 moves; empty input yields
  // an empty result.
  std::size_t k = tails.empty() ? SIZE_MAX : tails.back();
  while (k != SIZE_MAX) {
    result.push_back(old_positions[k]);
    k = previous[k];
  }
  return result;
}

}  // namespace zuvo::desktop_ui::dom
