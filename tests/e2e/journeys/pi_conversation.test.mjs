// The road of one prompt, as a user walks it: open a project folder, trust it,
// start Pi, send a prompt with Enter, watch the streamed answer, abort, stop;
// and Pi ending in the middle of an answer.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { journey, Key, waitFor, Workspace } from "./harness.mjs";

const kDeltas = ["第一段：", "<b>不是粗体</b>", "，第三段。"];

function assistantDelta(delta) {
  return {
    line: {
      type: "message_update",
      message: { role: "assistant", content: [] },
      assistantMessageEvent: { type: "text_delta", delta },
    },
  };
}

function userEcho(text) {
  return { line: { type: "message_start", message: { role: "user", content: [{ type: "text", text }] } } };
}

function projectIn(workspace) {
  const project = workspace.dir("project");
  fs.writeFileSync(path.join(project, "main.c"), "int main(void) { return 0; }\n");
  return project;
}

test("first start: open a project, trust it, start Pi, prompt, streamed answer, abort, stop", async () => {
  const workspace = new Workspace();
  workspace.setPiScenario({
    rpc: {
      commands: {
        prompt: [{ response: {} }, userEcho("你好，Pi"), ...kDeltas.map(assistantDelta)],
        abort: [{ response: {} }, { line: { type: "agent_settled" } }],
      },
    },
  });
  const project = projectIn(workspace);
  await journey("pi-conversation", async (app) => {
    await app.waitForPage();
    assert.equal(await app.textOf(".state-badge"), "未启动");
    await app.startPi(project);
    await app.waitForText("Pi 已启动，可以发送消息。");
    assert.equal(await app.textOf(".state-badge"), "运行中");

    const composer = app.driver.findElement({ id: "message-input" });
    await composer.sendKeys("你好，Pi", Key.ENTER);
    const answer = kDeltas.join("");
    await waitFor(async () => (await app.entries()).some(([, text]) => text === answer),
                  "the streamed answer");
    const entries = await app.entries();
    const user = entries.findIndex(([label, text]) => label === "你" && text === "你好，Pi");
    const agent = entries.findIndex(([label, text]) => label === "Pi" && text === answer);
    assert.ok(user >= 0 && agent > user, JSON.stringify(entries));
    assert.equal(await app.driver.executeScript(
      "return document.querySelector('.message-stream b');"), null, "Pi's text is not markup");
    await app.screenshot("pi-conversation-answer");

    await app.click("中止当前处理");
    await waitFor(async () => (await app.entries()).some(([, text]) => text === "Pi 已就绪。"),
                  "Pi to settle after the abort");
    assert.ok(workspace.piRecords().some((r) => r.received?.type === "abort"));

    await app.click("停止");
    await waitFor(async () => (await app.textOf(".state-badge")) === "未启动", "Pi to stop");
    const received = workspace.piRecords().filter((r) => r.received).map((r) => r.received);
    const prompt = received.find((r) => r.type === "prompt");
    assert.equal(prompt.message, "你好，Pi");
    await app.screenshot("pi-conversation-stopped");
  }, { workspace });
});

test("Pi ending in the middle of an answer is reported and Pi can be started again", async () => {
  const workspace = new Workspace();
  workspace.setPiScenario({
    rpc: {
      commands: {
        prompt: [{ response: {} }, assistantDelta("答到一半"), { exit: 3 }],
      },
    },
  });
  const project = projectIn(workspace);
  await journey("pi-crash", async (app) => {
    await app.waitForPage();
    await app.startPi(project);
    await app.waitForText("Pi 已启动，可以发送消息。");
    await app.driver.findElement({ id: "message-input" }).sendKeys("写一首诗", Key.ENTER);
    const exited = "Pi 进程已经退出。请确认项目与 Pi 状态后重新启动。";
    await app.waitForText(exited);
    assert.equal(await app.textOf(".host-error"), exited);
    assert.equal(await app.textOf(".state-badge"), "未启动");
    const entries = await app.entries();
    assert.deepEqual(entries.find(([label]) => label === "Pi"), ["Pi", "答到一半"]);
    assert.deepEqual(entries.at(-1), ["错误", exited]);
    await app.screenshot("pi-crash");
    // The start button is usable again.
    await app.driver.wait(async () => app.button("启动 Pi").isEnabled(), 10_000);
  }, { workspace });
});
