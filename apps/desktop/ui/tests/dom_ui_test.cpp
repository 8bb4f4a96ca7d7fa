/*
 * Tests the Ui layer on top of FakeDom: keyed lists, show branches, text nodes and event handlers.
 * Keyed lists are checked for order, move count, node reuse, in-place updates, duplicate keys and
 * cleanup. show branches must appear and be disposed as their condition flips, text must never be
 * parsed as markup, and handlers must batch their writes and stop with their scope. The DomUi
 * fixture owns one runtime, DOM, Ui and root scope; build_list connects the rows signal to a keyed
 * list placed between two fixed paragraphs, and tests drive the list only by setting rows. A last
 * test checks that FakeDom, like a browser, gives no focus to a disabled element.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dom/ui.hpp"
#include "reactive/runtime.hpp"
#include "support/fake_dom.hpp"

namespace zuvo::desktop_ui::dom {
namespace {

using reactive::Signal;

// One list item: key identifies the row across updates and label is the text its li shows. The
// defaulted equality compares both members.
struct Row {
  std::string key;
  std::string label;
  bool operator==(const Row&) const = default;
};

class DomUi : public ::testing::Test {
 protected:
  // Disposing root ends every row scope, effect and listener the test created.
  void TearDown() override { root.dispose(); }

  // A <ul> between two fixed siblings, one <li> per row showing its label.
  void build_list() {
    root.run([&] {
      ui.element({dom.body()}, "p", "before");
      list = ui.element({dom.body()}, "ul");
      ui.element({dom.body()}, "p", "after");
      // The first lambda copies the rows signal handle, the key function picks Row::key, and the
      // builder receives each row's item and index as signals. A kept row can therefore update its
      // text and data-index without being rebuilt.
      ui.keyed_list<Row, std::string>(
          {list}, [rows = rows] { return rows.get(); }, [](const Row& r) { return r.key; },
          [this](Signal<Row> row, Signal<std::size_t> index, Place at) {
            const Node li = ui.element(at, "li");
            ui.text({li}, [=] { return row.get().label; });
            ui.bind_attribute(li, "data-index",
                              [=] { return std::optional(std::to_string(index.get())); });
            return li;
          });
    });
  }

  // Joins each li's text with a trailing comma: rows a and b give "a,b,".
  std::string texts() const {
    std::string out;
    for (Node li : dom.by_tag(list, "li")) out += dom.text_content(li) + ",";
    return out;
  }
  // Each character becomes a row whose key and label are that character, so "abc" gives rows a, b
  // and c.
  static std::vector<Row> rows_of(const std::string& keys) {
    std::vector<Row> out;
    for (char c : keys) out.push_back(Row{std::string(1, c), std::string(1, c)});
    return out;
  }

  reactive::Runtime rt;
  FakeDom dom;
  Ui ui{rt, dom};
  reactive::Scope root = rt.root_scope();
  Signal<std::vector<Row>> rows = rt.signal(std::vector<Row>{});
  Node list;
};

TEST_F(DomUi, KeyedListReordersWithFewMovesAndKeepsRowNodes) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    std::size_t moves;
  };
  // moves is the value last_list_moves reports for the transition. Appends, removals, full
  // replacements and middle insertions need no move. A single rotation needs one, the two swap
  // cases need two, and reversing five rows needs four.
  const Case cases[] = {
      {"append", "abc", "abcd", 0},
      {"remove first", "abcd", "bcd", 0},
      {"remove middle", "abcd", "acd", 0},
      {"remove all", "abcd", "", 0},
      {"swap two", "abcd", "adcb", 2},
      {"rotate right", "abcde", "eabcd", 1},
      {"rotate left", "abcde", "bcdea", 1},
      {"reverse", "abcde", "edcba", 4},
      {"full replace", "abc", "xyz", 0},
      {"swap backward edge", "abcde", "dbcae", 2},
      {"insert in the middle", "ace", "abcde", 0},
  };
  build_list();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rendering from and then mapping text to node records which li held each key before the
    // transition.
    rows.set(rows_of(c.from));
    std::map<std::string, Node> before;
    for (Node li : dom.by_tag(list, "li")) before[dom.text_content(li)] = li;
    rows.set(rows_of(c.to));
    std::string expected;
    for (char k : c.to) expected += std::string(1, k) + ",";
    EXPECT_EQ(texts(), expected);
    EXPECT_EQ(ui.last_list_moves(), c.moves);
    std::size_t i = 0;
    for (Node li : dom.by_tag(list, "li")) {
      const std::string key = dom.text_content(li);
      if (before.count(key) != 0) {
        // Every key present both before and after must keep the exact li node it had.
        EXPECT_EQ(li, before[key]) << "row " << key << " was rebuilt";
      }
      // data-index must follow the new position, which shows that a kept row's index signal was
      // updated.
      EXPECT_EQ(dom.attribute(li, "data-index"), std::to_string(i++));
    }
    // Emptying rows between cases makes each case start from a list built only from its own from
    // string.
    rows.set({});
  }
  // The list's siblings never moved into or out of it.
  const auto body = dom.children(dom.body());
  // The third argument of ui.element is a class, so these two lines check that the fixed
  // paragraphs still sit at both ends of the body.
  EXPECT_TRUE(dom.has_class(body.front(), "before"));
  EXPECT_TRUE(dom.has_class(body.back(), "after"));
}

TEST_F(DomUi, KeyedListUpdatesARowInPlaceWhenItsItemChanges) {
  build_list();
  rows.set({{"a", "first"}, {"b", "second"}});
  const Node second = dom.by_tag(list, "li")[1];
  const std::size_t live = dom.live_nodes();
  // Counters are reset after the first render, so only the work done for the edit is counted.
  dom.reset_counters();
  rows.set({{"a", "first"}, {"b", "second, edited"}});
  EXPECT_EQ(texts(), "first,second, edited,");
  EXPECT_EQ(dom.by_tag(list, "li")[1], second);
  EXPECT_EQ(dom.counters().created, 0u);
  EXPECT_EQ(dom.counters().inserted, 0u);
  EXPECT_EQ(dom.counters().set_text, 1u);  // only the edited row's text
  EXPECT_EQ(dom.live_nodes(), live);
}

TEST_F(DomUi, KeyedListShowsOnlyTheFirstOfDuplicateKeys) {
  build_list();
  // Key a appears twice: only its first item, "one", becomes a row and the second is skipped.
  rows.set({{"a", "one"}, {"a", "two"}, {"b", "three"}});
  EXPECT_EQ(texts(), "one,three,");
}

TEST_F(DomUi, RemovedRowsLoseTheirNodesListenersAndScopes) {
  build_list();
  rows.set(rows_of("abc"));
  // DOM and reactive graph counts are taken with three rows. Shrinking must lower both counts, and
  // regrowing must restore exactly the same counts.
  const std::size_t nodes_with_rows = dom.live_nodes();
  const std::size_t graph_with_rows = rt.live_nodes();
  rows.set(rows_of("b"));
  EXPECT_LT(dom.live_nodes(), nodes_with_rows);
  EXPECT_LT(rt.live_nodes(), graph_with_rows);
  rows.set(rows_of("abc"));
  EXPECT_EQ(dom.live_nodes(), nodes_with_rows);
  EXPECT_EQ(rt.live_nodes(), graph_with_rows);
}

TEST_F(DomUi, ShowBuildsTheBranchOnlyWhileTrueAndDisposesItWhenItFlips) {
  auto error = rt.signal(std::optional<std::string>());
  Node box;
  root.run([&] {
    box = ui.element({dom.body()}, "div");
    // The condition reads only whether error holds a value. The branch is built on the first
    // message, is kept while the text changes, and is disposed when error becomes nullopt.
    ui.show(
        {box}, [=] { return error.get().has_value(); },
        [&](Place at) {
          const Node alert = ui.element(at, "div", "host-error");
          ui.attribute(alert, "role", "alert");
          ui.text({alert}, [=] { return error.get().value_or(""); });
        });
    // This paragraph is appended after show, yet the branch built later must still be inserted
    // before it.
    ui.element({box}, "p", "after");
  });
  EXPECT_EQ(dom.first_by_class(box, "host-error"), Node{});
  error.set("第一条");
  const Node alert = dom.first_by_class(box, "host-error");
  ASSERT_TRUE(alert);
  EXPECT_EQ(dom.text_content(alert), "第一条");
  EXPECT_TRUE(dom.has_class(dom.children(box).back(), "after"));
  error.set("第二条");  // still true: same element, new text
  EXPECT_EQ(dom.first_by_class(box, "host-error"), alert);
  EXPECT_EQ(dom.text_content(alert), "第二条");
  error.set(std::nullopt);
  EXPECT_EQ(dom.first_by_class(box, "host-error"), Node{});
  // Beyond leaving the box, the alert node itself must no longer exist.
  EXPECT_FALSE(dom.exists(alert));
}

TEST_F(DomUi, TextIsNeverMarkup) {
  // A plain string argument becomes a single text node, so tags and entities are kept as literal
  // characters.
  root.run([&] { ui.text({dom.body()}, "<b>粗</b>&amp;"); });
  const auto kids = dom.children(dom.body());
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_TRUE(dom.is_text(kids[0]));
  EXPECT_EQ(dom.text_content(dom.body()), "<b>粗</b>&amp;");
}

TEST_F(DomUi, HandlersRunBatchedAndStopWithTheirScope) {
  auto count = rt.signal(0);
  auto twice = rt.signal(0);
  int renders = 0;
  reactive::Scope page = root.child();
  Node button;
  Node field;
  std::vector<std::string> keys;
  page.run([&] {
    button = ui.element({dom.body()}, "button");
    // The writes use peek so the handler does not subscribe to the signals, and the two writes run
    // as one batch.
    ui.on(button, "click", [=](Event&) {
      count.set(count.peek() + 1);
      twice.set(twice.peek() + 2);
    });
    // renders counts evaluations of the text: one at build time and one for the click's batch.
    ui.text({dom.body()}, [=, &renders] {
      ++renders;
      return std::to_string(count.get()) + "/" + std::to_string(twice.get());
    });
    field = ui.element({dom.body()}, "textarea");
    ui.on(field, "keydown", [&keys](Event& e) {
      keys.push_back(e.key + (e.shift_key ? "+shift" : "") + (e.is_composing ? "+ime" : ""));
      // Only plain Enter has its default prevented; with Shift held or during IME composition it
      // is left alone. The three keydown results below follow this rule.
      if (e.key == "Enter" && !e.shift_key && !e.is_composing) e.default_prevented = true;
    });
  });
  dom.click(button);
  EXPECT_EQ(renders, 2);  // one render for two writes
  EXPECT_EQ(dom.text_content(dom.body()), "1/2");
  EXPECT_TRUE(dom.keydown(field, "Enter"));
  EXPECT_FALSE(dom.keydown(field, "Enter", /*shift_key=*/true));
  EXPECT_FALSE(dom.keydown(field, "Enter", false, /*is_composing=*/true));
  EXPECT_EQ(keys, (std::vector<std::string>{"Enter", "Enter+shift", "Enter+ime"}));
  // Disposing page detaches its listeners and nodes, so the later click reaches no handler and
  // count stays at 1.
  page.dispose();
  EXPECT_EQ(dom.live_listeners(), 0u);
  EXPECT_FALSE(dom.connected(button));
  dom.click(button);
  EXPECT_EQ(count.peek(), 1);
}

// As in a browser: page code that focuses a control while it is disabled
// must not pass here and fail in the window.
TEST(FakeDom, ADisabledElementTakesNoFocus) {
  FakeDom dom;
  const Node area = dom.create_element("textarea");
  dom.insert_before(dom.body(), area, Node{});
  // While the element is disabled, focus leaves focused unchanged; after it is enabled, the same
  // call succeeds.
  dom.set_disabled(area, true);
  dom.focus(area);
  EXPECT_NE(dom.focused(), area);
  dom.set_disabled(area, false);
  dom.focus(area);
  EXPECT_EQ(dom.focused(), area);
}

}  // namespace
}  // namespace zuvo::desktop_ui::dom
