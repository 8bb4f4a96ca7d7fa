// At every width the window allows, every button of the shell and the
// workspace page keeps its label whole: on one line, or broken only at a space,
// with no character outside the button and no button running past the edge of
// the column that holds it. Measured with a project open and Pi running, so
// the stop and abort buttons are live, as a user sees them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { journey, waitFor, Workspace } from "./harness.mjs";

// The narrowest window, the widest one with the workspace's narrow columns, and
// the window's default width.
const kWidths = [960, 1099, 1280];
const kHeight = 800;

// Labels that must be among those measured, so that the walk below cannot pass
// by finding no buttons.
const kExpectedLabels = [
  "铃", "深色", "工作台", "找插件", "能力市场", "任务", "账户", "设置",
  "启动 Pi", "停止", "中止当前处理", "继续最近会话", "找一个插件", "运行一个能力",
  "发送", "文件", "变更", "Git", "终端", "产物",
];

// Runs in the page: walks every button's text character by character. Returns
// the labels seen and one sentence per fault.
const kMeasureButtons = `
  const kSlack = 0.5;
  const outside = (inner, outer) =>
    inner.left < outer.left - kSlack || inner.right > outer.right + kSlack ||
    inner.top < outer.top - kSlack || inner.bottom > outer.bottom + kSlack;
  // The nearest ancestor that clips or scrolls what overflows it: a button
  // that leaves its content box sticks into the padding or is cut off.
  const clipOf = (element) => {
    for (let e = element.parentElement; e !== null; e = e.parentElement) {
      if (getComputedStyle(e).overflowX !== "visible") return e;
    }
    return null;
  };
  const contentBox = (element) => {
    const r = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const [padTop, padRight, padBottom, padLeft] = [
      style.paddingTop, style.paddingRight, style.paddingBottom, style.paddingLeft,
    ].map(parseFloat);
    const left = r.left + element.clientLeft + padLeft;
    const top = r.top + element.clientTop + padTop;
    return {
      left, top,
      right: left + element.clientWidth - padLeft - padRight,
      bottom: top + element.clientHeight - padTop - padBottom,
    };
  };
  const labels = [];
  const faults = [];
  for (const button of document.querySelectorAll(".app-shell button")) {
    // A navigation button's glyph comes before its label.
    const label = (button.lastElementChild ?? button).textContent.trim();
    labels.push(label);
    const box = button.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) {
      faults.push(\`"\${label}" is not shown\`);
      continue;
    }
    const clip = clipOf(button);
    if (clip !== null && outside(box, contentBox(clip))) {
      faults.push(\`"\${label}" runs past the edge of its \${clip.className || clip.tagName}\`);
    }
    const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const text = node.data;
      let lastTop = null;
      for (let i = 0; i < text.length; ++i) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        // A character that starts a line also has an empty box at the end of
        // the line before; collapsed white space has only empty ones.
        const r = [...range.getClientRects()].filter((q) => q.width > 0).at(-1);
        if (r === undefined) continue;
        if (outside(r, box)) faults.push(\`"\${label}": "\${text[i]}" lies outside its button\`);
        if (lastTop !== null && Math.abs(r.top - lastTop) > r.height / 2 &&
            !/\\s/.test(text[i - 1]) && !/\\s/.test(text[i])) {
          faults.push(\`"\${label}" breaks where there is no space: \` +
                      \`"\${text.slice(0, i)}" | "\${text.slice(i)}"\`);
        }
        lastTop = r.top;
      }
    }
  }
  return { labels, faults };
`;

test("at 960, 1099 and 1280 px every button keeps its label whole and inside it", async () => {
  const workspace = new Workspace();
  const project = workspace.dir("project");
  await journey("button-labels", async (app) => {
    await app.waitForPage();
    await app.startPi(project);
    await app.waitForText("Pi 已启动，可以发送消息。");
    await app.driver.wait(async () => app.button("中止当前处理").isEnabled(), 10_000);

    const faults = [];
    for (const width of kWidths) {
      await app.driver.manage().window().setRect({ width, height: kHeight });
      await waitFor(async () => (await app.driver.executeScript("return innerWidth;")) === width,
                    `the page to be ${width} px wide`, 10_000);
      await app.screenshot(`button-labels-${width}`);
      const seen = await app.driver.executeScript(kMeasureButtons);
      for (const label of kExpectedLabels) {
        assert.ok(seen.labels.includes(label), `"${label}" at ${width} px; seen: ${seen.labels}`);
      }
      faults.push(...seen.faults.map((fault) => `${width} px: ${fault}`));
    }
    assert.deepEqual(faults, []);
  }, { workspace });
});
