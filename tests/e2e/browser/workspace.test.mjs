// The workspace page in Chromium with the stand-in bridge: the start flow's
// exact arguments, the Pi output stream and its guard, the composer's Enter
// rule, stop and abort in both orders, and text from Pi, files and git shown
// only as text. Every test ends with zero console errors and zero policy
// violations.

import assert from "node:assert/strict";
import { test } from "node:test";
import { PROBE, SNAPSHOT, openWorkbench } from "./harness.mjs";

const PROJECT = {
  id: "project_0190f0aa-0000-7000-8000-00000000000a",
  canonicalPath: "/home/me/proj",
  displayName: "proj",
  lastOpenedAt: null,
};
const EPOCH = "0190f0aa-0000-7000-8000-000000000001";
const OTHER_EPOCH = "0190f0aa-0000-7000-8000-000000000002";
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

const GAP_2_4 =
  "Pi 事件序列不连续：应收到第 2 条，实际收到第 4 条。已阻止继续发送，请停止后重新启动。";
const FOREIGN = "收到不属于当前 Pi 进程的事件，已阻止继续发送。";
const UNREADABLE = "无法读取 Pi 事件，已阻止继续发送。";
const EXITED = "Pi 进程已经退出。请确认项目与 Pi 状态后重新启动。";

// A host whose Pi commands wait for the test to answer them.
function scriptedHost(extra = {}) {
  return {
    app_bootstrap: { value: SNAPSHOT },
    pi_probe: { value: PROBE },
    project_open: { value: PROJECT },
    project_set_trust: { value: PROJECT },
    pi_start: { pending: true },
    pi_stop: { pending: true },
    pi_abort: { pending: true },
    pi_prompt: { pending: true },
    ...extra,
  };
}

const item = (sequence, output, epoch = EPOCH) => ({ epoch, sequence, output });
const event = (sequence, data, epoch = EPOCH) => item(sequence, { type: "event", data }, epoch);
const textContent = (text) => [{ type: "text", text }];
const userMessage = (sequence, type, text) =>
  event(sequence, { type, message: { role: "user", content: textContent(text) } });
const delta = (sequence, piece) =>
  event(sequence, {
    type: "message_update",
    message: { role: "assistant", content: [] },
    assistantMessageEvent: { type: "text_delta", delta: piece },
  });
const agentEnd = (sequence, text) =>
  event(sequence, { type: "message_end", message: { role: "assistant", content: textContent(text) } });
const settled = (sequence) => event(sequence, { type: "agent_settled" });
const exited = (sequence) =>
  item(sequence, {
    type: "process_exited",
    data: { reason: { kind: "shutdown", code: null }, stderr: { available: false, truncated: false } },
  });

// Waits until the page has sent `count` calls of a command; the index of the last. Gives up
// after Playwright's own time limit for a wait, naming the calls seen, rather than leaving the
// run to the test driver's much later limit.
async function callOf(wb, command, count = 1) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const found = wb.calls().flatMap((c, i) => (c.command === command ? [i] : []));
    if (found.length >= count) return found[count - 1];
    if (Date.now() > deadline) {
      const seen = wb.calls().map((c) => c.command).join(", ");
      throw new Error(`the page sent ${found.length} of ${count} ${command} calls; calls: ${seen}`);
    }
    await wb.page.waitForTimeout(10);
  }
}

async function entries(page) {
  return page.$$eval(".message-stream article", (all) =>
    all.map((a) => ({ kind: a.className, label: a.querySelector("span").textContent, text: a.querySelector("p").textContent })),
  );
}

async function entryTexts(page) {
  return (await entries(page)).map((e) => e.text);
}

async function waitForEntries(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll(".message-stream article").length >= n, count);
}

const activity = (page) => page.locator(".activity-state").textContent();
const alertText = (page) => page.locator(".host-error").textContent();

// Fills the path, sets the trust box, clicks start and waits for pi_start;
// returns the call index and the channel id the page created.
async function clickStart(wb, { path = "/home/me/proj", trusted = false, starts = 1 } = {}) {
  await wb.page.fill("#project-path", path);
  await wb.page.setChecked(".trust-control input", trusted);
  await wb.page.getByRole("button", { name: "启动 Pi" }).click();
  const index = await callOf(wb, "pi_start", starts);
  return { index, channel: wb.calls()[index].args.channel.__zuvoChannel };
}

async function startReady(wb, options) {
  const start = await clickStart(wb, options);
  await wb.answer(start.index, { value: { processEpoch: EPOCH } });
  await wb.page.waitForFunction(() => document.querySelector(".activity-state").textContent === "Pi 已就绪");
  return start;
}

test("start sends the trimmed path and the trust decision fixed at the click", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost({ project_open: { pending: true } }) });
  await wb.page.fill("#project-path", "  \u3000/home/me/./proj \t");
  await wb.page.setChecked(".trust-control input", true);
  await wb.page.getByRole("button", { name: "启动 Pi" }).click();
  const open = await callOf(wb, "project_open");
  // Later edits do not change this attempt.
  await wb.page.setChecked(".trust-control input", false);
  await wb.page.fill("#project-path", "/elsewhere");
  await wb.answer(open, { value: PROJECT });
  const start = await callOf(wb, "pi_start");

  const calls = wb.calls().filter((c) => !["app_bootstrap", "pi_probe"].includes(c.command));
  assert.deepEqual(calls, [
    { command: "project_open", args: { request: { path: "/home/me/./proj" } } },
    { command: "project_set_trust", args: { request: { decision: "trusted", projectId: PROJECT.id } } },
    {
      command: "pi_start",
      args: {
        request: {
          executable: null,
          profileDir: null,
          projectTrusted: true,
          session: { mode: "noSave" },
          workspace: "/home/me/proj",
        },
        channel: { __zuvoChannel: 0 },
      },
    },
  ]);
  await wb.answer(start, { value: { processEpoch: EPOCH } });
  await waitForEntries(wb.page, 1);
  assert.deepEqual(await entryTexts(wb.page), ["Pi 已启动，可以发送消息。"]);
  assert.equal(await wb.page.locator(".state-badge").textContent(), "运行中");
  await wb.assertClean();
});

test("a start with the trust box unticked sends the untrusted decision", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  await wb.page.fill("#project-path", "/home/me/proj");
  // Ticked and unticked again: the click reads the box as it is then.
  await wb.page.setChecked(".trust-control input", true);
  await wb.page.setChecked(".trust-control input", false);
  await wb.page.getByRole("button", { name: "启动 Pi" }).click();
  const start = await callOf(wb, "pi_start");
  const trust = wb.calls().find((c) => c.command === "project_set_trust");
  assert.deepEqual(trust.args, { request: { decision: "untrusted", projectId: PROJECT.id } });
  assert.equal(wb.calls()[start].args.request.projectTrusted, false);
  await wb.assertClean();
});

test("items pushed before the start reply are shown", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  const start = await clickStart(wb);
  await wb.pushChannel(start.channel, userMessage(1, "message_start", "你好"));
  await wb.pushChannel(start.channel, delta(2, "在"));
  await waitForEntries(wb.page, 2);
  assert.equal(await activity(wb.page), "Pi 正在启动");
  await wb.answer(start.index, { value: { processEpoch: EPOCH } });
  await waitForEntries(wb.page, 3);
  assert.deepEqual(await entryTexts(wb.page), ["你好", "在", "Pi 已启动，可以发送消息。"]);
  await wb.assertClean();
});

test("Enter sends the trimmed text; Shift+Enter and composition do not", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  const { channel } = await startReady(wb);
  const area = wb.page.locator("#message-input");
  await area.fill("  第一行");
  await area.press("Shift+Enter");
  assert.equal(await area.inputValue(), "  第一行\n");
  await area.type("第二行  ");
  // An input method composing: the page saw compositionstart, and the key
  // event itself says so.
  await area.dispatchEvent("compositionstart");
  await area.press("Enter");
  await area.dispatchEvent("compositionend");
  await area.evaluate((el) =>
    el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true })),
  );
  // WebKit's order: the composition ends, then the keydown of the Enter that
  // confirmed the candidate comes in the same turn, with keyCode 229.
  await area.evaluate((el) => {
    el.dispatchEvent(new CompositionEvent("compositionstart"));
    el.dispatchEvent(new CompositionEvent("compositionend"));
    el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, bubbles: true }));
    el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 13, bubbles: true }));
  });
  await area.evaluate((el) =>
    el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, bubbles: true })),
  );
  assert.deepEqual(wb.calls().filter((c) => c.command === "pi_prompt"), []);

  await area.evaluate((el) => el.setSelectionRange(el.value.length, el.value.length));
  const before = await area.inputValue();
  await area.press("Enter");
  const prompt = await callOf(wb, "pi_prompt");
  assert.deepEqual(wb.calls()[prompt].args, { request: { message: before.trim() } });
  // No line break was added by the Enter that sent.
  assert.equal(await area.inputValue(), before);
  assert.equal(await activity(wb.page), "Pi 正在处理");
  await wb.answer(prompt, { value: { type: "response", command: "prompt", success: true } });
  await wb.page.waitForFunction(() => document.querySelector("#message-input").value === "");
  // Disabled until Pi settles, the composer takes the focus once it is enabled.
  assert.equal(await area.evaluate((el) => el.disabled && document.activeElement !== el), true);
  await wb.pushChannel(channel, settled(1));
  await wb.page.waitForFunction(() => !document.querySelector("#message-input").disabled);
  assert.equal(await area.evaluate((el) => document.activeElement === el), true);
  await wb.assertClean();
});

test("deltas build one agent entry that message_end replaces", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  const { channel } = await startReady(wb);
  await wb.pushChannel(channel, userMessage(1, "message_start", "讲个故事"));
  await wb.pushChannel(channel, userMessage(2, "message_end", "讲个故事"));
  await wb.pushChannel(channel, delta(3, "从前"));
  await wb.pushChannel(channel, delta(4, "有座山"));
  await waitForEntries(wb.page, 3);
  // A delta that follows another within the drawing interval is drawn when the interval ends.
  await wb.page.waitForFunction(() => {
    const all = document.querySelectorAll(".message-stream article p");
    return all[all.length - 1].textContent === "从前有座山";
  });
  assert.deepEqual(await entryTexts(wb.page), ["Pi 已启动，可以发送消息。", "讲个故事", "从前有座山"]);
  await wb.pushChannel(channel, agentEnd(5, "从前有座山。山里有座庙。"));
  await wb.page.waitForFunction(() => {
    const all = document.querySelectorAll(".message-stream article p");
    return all[all.length - 1].textContent === "从前有座山。山里有座庙。";
  });
  const shown = await entries(wb.page);
  assert.deepEqual(shown.map((e) => e.kind), [
    "stream-message message-notice",
    "stream-message message-user",
    "stream-message message-agent",
  ]);
  assert.deepEqual(shown.map((e) => e.label), ["状态", "你", "Pi"]);
  await wb.assertClean();
});

test("a delta holding U+0000 reaches the page whole, the text after it included", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  const { channel } = await startReady(wb);
  await wb.pushChannel(channel, delta(1, "前\u0000后"));
  await wb.pushChannel(channel, delta(2, "尾"));
  await waitForEntries(wb.page, 2);
  await wb.page.waitForFunction(() => {
    const all = document.querySelectorAll(".message-stream article p");
    return all[all.length - 1].textContent.endsWith("尾");
  });
  assert.equal((await entryTexts(wb.page))[1], "前\u0000后尾");
  await wb.assertClean();
});

const blockCases = [
  { name: "a gap", push: [delta(1, "a"), delta(4, "b")], reason: GAP_2_4 },
  { name: "a foreign epoch", push: [delta(1, "a"), { ...delta(2, "b"), epoch: OTHER_EPOCH }], reason: FOREIGN },
  { name: "garbage", push: [delta(1, "a"), { epoch: EPOCH, sequence: "2" }], reason: UNREADABLE },
];

for (const c of blockCases) {
  test(`${c.name} blocks the stream and a restart opens it again`, async (t) => {
    const wb = await openWorkbench(t, {
      host: scriptedHost({ pi_stop: { value: { stopped: true } } }),
    });
    const { channel } = await startReady(wb);
    for (const message of c.push) await wb.pushChannel(channel, message);
    await wb.page.waitForFunction((r) => document.querySelector(".activity-state").textContent === r, c.reason);
    assert.equal(await alertText(wb.page), c.reason);
    assert.equal(await wb.page.locator("#message-input").isDisabled(), true);
    // Later items of this process only repeat the reason.
    await wb.pushChannel(channel, delta(2, "late"));
    assert.deepEqual(await entryTexts(wb.page), ["Pi 已启动，可以发送消息。", "a"]);

    await wb.page.getByRole("button", { name: "停止" }).click();
    await waitForEntries(wb.page, 3);
    const again = await clickStart(wb, { starts: 2 });
    await wb.pushChannel(again.channel, { ...delta(1, "重新开始"), epoch: OTHER_EPOCH });
    await wb.answer(again.index, { value: { processEpoch: OTHER_EPOCH } });
    await wb.page.waitForFunction(() => document.querySelector(".activity-state").textContent === "Pi 已就绪");
    assert.deepEqual((await entryTexts(wb.page)).slice(-2), ["重新开始", "Pi 已启动，可以发送消息。"]);
    assert.equal(await wb.page.locator(".host-error").count(), 0);
    assert.equal(await wb.page.locator("#message-input").isDisabled(), false);
    await wb.assertClean();
  });
}

test("text from Pi, file names and git records is shown literally and runs nothing", async (t) => {
  const wb = await openWorkbench(t, {
    host: scriptedHost({
      workspace_files: { value: { items: [{ relativePath: `src/${HOSTILE}.c` }], totalCount: 1, nextCursor: null } },
      git_status: { value: { clean: false, records: [`? ${HOSTILE}`], truncated: false } },
    }),
  });
  const { channel } = await startReady(wb);
  await wb.pushChannel(channel, agentEnd(1, `答案 ${HOSTILE}`));
  await wb.pushChannel(channel, event(2, { type: "tool_execution_start", toolName: HOSTILE }));
  await waitForEntries(wb.page, 3);
  await wb.page.getByRole("tab", { name: "文件" }).click();
  await wb.page.waitForFunction(() => document.querySelector(".resource-list li") !== null);
  assert.deepEqual(await wb.page.locator(".resource-list li").allTextContents(), [`src/${HOSTILE}.c`]);
  await wb.page.getByRole("tab", { name: "Git" }).click();
  await wb.page.waitForFunction(() => document.querySelector(".resource-empty p").textContent.startsWith("Git 有"));
  assert.deepEqual(await wb.page.locator(".resource-list li").allTextContents(), [`? ${HOSTILE}`]);

  assert.deepEqual((await entryTexts(wb.page)).slice(1), [`答案 ${HOSTILE}`, `开始执行工具：${HOSTILE}`]);
  assert.equal(await wb.page.locator("img").count(), 0);
  assert.equal(await wb.page.evaluate(() => window.__pwned), undefined);
  await wb.assertClean();
});

const stopOrders = [
  { name: "process_exited before the pi_stop reply", exitFirst: true, last: EXITED, alert: EXITED },
  { name: "the pi_stop reply before process_exited", exitFirst: false, last: "Pi 已停止。", alert: null },
];

for (const c of stopOrders) {
  test(`stop: ${c.name}`, async (t) => {
    const wb = await openWorkbench(t, { host: scriptedHost() });
    const { channel } = await startReady(wb);
    await wb.page.getByRole("button", { name: "停止" }).click();
    const stop = await callOf(wb, "pi_stop");
    assert.deepEqual(wb.calls()[stop].args, {});
    assert.equal(await activity(wb.page), "Pi 正在停止");
    if (c.exitFirst) {
      await wb.pushChannel(channel, exited(1));
      await waitForEntries(wb.page, 2);
      await wb.answer(stop, { value: { stopped: true } });
    } else {
      await wb.answer(stop, { value: { stopped: true } });
      await waitForEntries(wb.page, 2);
      await wb.pushChannel(channel, exited(1));
    }
    await wb.page.waitForFunction(() => document.querySelector(".state-badge").textContent === "未启动");
    assert.deepEqual(await entryTexts(wb.page), ["Pi 已启动，可以发送消息。", c.last]);
    assert.equal(await activity(wb.page), "Pi 未运行");
    if (c.alert) assert.equal(await alertText(wb.page), c.alert);
    else assert.equal(await wb.page.locator(".host-error").count(), 0);
    await wb.assertClean();
  });
}

const abortOrders = [
  { name: "the pi_abort reply before agent_settled", replyFirst: true, between: "Pi 正在处理" },
  { name: "agent_settled before the pi_abort reply", replyFirst: false, between: "Pi 已就绪" },
];

for (const c of abortOrders) {
  test(`abort: ${c.name}`, async (t) => {
    const wb = await openWorkbench(t, { host: scriptedHost() });
    const { channel } = await startReady(wb);
    await wb.page.locator("#message-input").fill("长任务");
    await wb.page.getByRole("button", { name: "发送" }).click();
    await wb.answer(await callOf(wb, "pi_prompt"), { value: { success: true } });
    const abortButton = wb.page.getByRole("button", { name: "中止当前处理" });
    await abortButton.click();
    assert.equal(await activity(wb.page), "正在请求中止");
    assert.equal(await abortButton.isDisabled(), true);
    const abort = await callOf(wb, "pi_abort");
    assert.deepEqual(wb.calls()[abort].args, {});
    if (c.replyFirst) {
      await wb.answer(abort, { value: { type: "response", command: "abort", success: true } });
      await wb.page.waitForFunction((t) => document.querySelector(".activity-state").textContent === t, c.between);
      await wb.pushChannel(channel, settled(1));
    } else {
      await wb.pushChannel(channel, settled(1));
      await wb.page.waitForFunction((t) => document.querySelector(".activity-state").textContent === t, c.between);
      await wb.answer(abort, { value: { type: "response", command: "abort", success: true } });
    }
    await waitForEntries(wb.page, 2);
    await wb.page.waitForFunction(() => !document.querySelector(".abort-action").disabled);
    assert.equal(await activity(wb.page), "Pi 已就绪");
    assert.deepEqual(await entryTexts(wb.page), ["Pi 已启动，可以发送消息。", "Pi 已就绪。"]);
    await wb.assertClean();
  });
}

test("a long streamed answer lays the page out once a frame and keeps its end in view", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  const { channel } = await startReady(wb);
  const pieces = Array.from({ length: 3000 }, (_, i) => (i % 16 === 15 ? `第${i}行。\n` : "流式文本 "));
  const messages = pieces.map((piece, i) => delta(i + 1, piece));
  // Every delta arrives before the next frame; reading scrollHeight is what
  // lays the page out, so the reads are counted.
  const readsBeforeAFrame = await wb.page.evaluate(([id, all]) => {
    const own = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight");
    window.__scrollHeightReads = 0;
    Object.defineProperty(Element.prototype, "scrollHeight", {
      configurable: true,
      get() {
        window.__scrollHeightReads += 1;
        return own.get.call(this);
      },
    });
    for (const m of all) window.__zuvoTestChannels[id].onmessage(m);
    return window.__scrollHeightReads;
  }, [channel, messages]);
  assert.ok(readsBeforeAFrame <= 1, `${readsBeforeAFrame} layouts for ${messages.length} deltas`);
  // What came after the first delta is drawn together when the drawing interval ends.
  await wb.page.waitForFunction((length) => {
    const all = document.querySelectorAll(".message-stream article p");
    return all[all.length - 1].textContent.length === length;
  }, pieces.join("").length);
  const shown = await wb.page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const stream = document.querySelector(".message-stream");
      const all = stream.querySelectorAll("article p");
      const answer = all[all.length - 1];
      resolve({
        text: answer.textContent,
        nodes: answer.childNodes.length,
        gap: stream.scrollHeight - stream.clientHeight - stream.scrollTop,
        overflows: stream.scrollHeight > stream.clientHeight,
      });
    }))));
  assert.equal(shown.text, pieces.join(""));
  assert.ok(shown.nodes > 1, "a long answer is not one growing text node");
  assert.ok(shown.overflows);
  assert.ok(Math.abs(shown.gap) <= 1, `the end is ${shown.gap} px out of view`);
  await wb.assertClean();
});

test("screenshot of a conversation", async (t) => {
  const wb = await openWorkbench(t, {
    host: scriptedHost({
      workspace_files: {
        value: {
          items: ["README.md", "src/main.cpp", "src/parser.cpp", "tests/parser_test.cpp"].map((p) => ({ relativePath: p })),
          totalCount: 4,
          nextCursor: null,
        },
      },
    }),
  });
  const { channel } = await startReady(wb, { trusted: true });
  let n = 1;
  await wb.pushChannel(channel, userMessage(n++, "message_end", "请解释 parser.cpp 里的错误处理。"));
  await wb.pushChannel(channel, event(n++, { type: "tool_execution_start", toolName: "read" }));
  await wb.pushChannel(channel, event(n++, { type: "tool_execution_end", toolName: "read", isError: false }));
  for (const piece of ["解析器", "把每个错误", "作为值返回，", "调用方逐层检查，", "不抛出异常。"]) {
    await wb.pushChannel(channel, delta(n++, piece));
  }
  await wb.pushChannel(channel, settled(n++));
  await wb.page.getByRole("tab", { name: "文件" }).click();
  await wb.page.waitForFunction(() => document.querySelectorAll(".resource-list li").length === 4);
  await waitForEntries(wb.page, 6);
  await wb.page.locator("#message-input").fill("还有别的问题吗？");
  const path = await wb.screenshot("workspace-conversation-1280");
  assert.ok(path.endsWith(".png"));
  await wb.assertClean();
});

test("the host card keeps its label apart from the host status line", async (t) => {
  const wb = await openWorkbench(t, { host: scriptedHost() });
  const { page } = wb;
  const line = page.locator(".runtime-summary p");
  await line.filter({ hasText: "Pi 0.9.1" }).waitFor();
  // The paragraph holds the label and then the status line, nothing between.
  assert.equal(await line.textContent(), "桌面 HostPi 0.9.1\n路径：/usr/local/bin/pi");
  // Drawn, the status line starts on a later line or clearly right of the label.
  const apart = await line.evaluate((p) => {
    const label = p.querySelector("strong").getBoundingClientRect();
    const rest = document.createRange();
    rest.setStartAfter(p.querySelector("strong"));
    rest.setEnd(p, p.childNodes.length);
    const first = rest.getClientRects()[0];
    return first.top >= label.bottom - 1 || first.left >= label.right + 4;
  });
  assert.ok(apart, "label and status line run together");
  await wb.assertClean();
});
