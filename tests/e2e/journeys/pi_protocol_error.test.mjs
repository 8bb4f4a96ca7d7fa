// Pi writes a line the host cannot read and is ended by the host: the page
// shows the protocol error, then that Pi stopped, and a new Pi can be started
// that answers. The first start leaves the trust box unticked, so the host
// starts Pi without approval; the second ticks it. The first Pi runs two tools
// as Pi does (one in a process group, one in a session of its own) and streams
// on at full speed after its bad line; its output is still read, so no write
// to a closed pipe ends it before its SIGTERM, and it ends both tools itself.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { journey, Key, livingProcesses, until, waitFor, Workspace } from "./harness.mjs";

const kProtocolError = "Pi 协议发生终止错误，已阻止继续发送。";
const kExited = "Pi 进程已经退出。请确认项目与 Pi 状态后重新启动。";
const kStarted = "Pi 已启动，可以发送消息。";

// {"type":"message_update","x":"<0xff>"} and a line feed, as the fake's
// space-separated hex bytes: JSON in form, but not UTF-8.
const kInvalidUtf8Line = [
  ...Buffer.from('{"type":"message_update","x":"'), 0xff, ...Buffer.from('"}\n'),
].map((b) => b.toString(16).padStart(2, "0")).join(" ");

// The approval flag of each Pi the host started, in start order.
function approvals(workspace) {
  return workspace.piRecords()
    .filter((r) => Array.isArray(r.argv))
    .flatMap((r) => r.argv.filter((a) => a === "--approve" || a === "--no-approve"));
}

test("a line with an invalid UTF-8 byte ends Pi, and a new Pi answers", async () => {
  const workspace = new Workspace();
  workspace.setPiScenario({
    rpc: {
      // Pi's handler runs on a later turn of its event loop, after more writes.
      on_start: [{ end_tools_on_signal: true, handler_ms: 50 },
                 { detached: "group" }, { detached: "session" }],
      commands: {
        prompt: [{ response: {} }, { raw_hex: kInvalidUtf8Line },
                 { flood: { type: "agent_start" } }],
      },
    },
  });
  const project = workspace.dir("project");
  fs.writeFileSync(path.join(project, "README.md"), "hello\n");
  await journey("pi-protocol-error", async (app) => {
    await app.waitForPage();
    await app.startPi(project, { trusted: false });
    await app.waitForText(kStarted);
    assert.deepEqual(approvals(workspace), ["--no-approve"]);

    await app.driver.findElement({ id: "message-input" }).sendKeys("读这一行", Key.ENTER);
    await waitFor(async () => (await app.entries()).some(([, text]) => text === kExited),
                  "the end of Pi after the protocol error");
    const entries = await app.entries();
    assert.deepEqual(entries.slice(-2), [["错误", kProtocolError], ["错误", kExited]]);
    assert.equal(await app.textOf(".state-badge"), "未启动");
    assert.equal(await app.textOf(".host-error"), kExited);
    assert.equal(await app.button("停止").isEnabled(), false);
    await app.screenshot("pi-protocol-error");
    const first = workspace.piRecords().find((r) => r.argv?.[0] === "--mode");
    const tools = workspace.piRecords().filter((r) => r.detached).map((r) => r.detached);
    assert.equal(tools.length, 2, "Pi ran its two tools");
    await waitFor(() => !livingProcesses().some((p) => tools.includes(p.pid)),
                  "Pi's tools to end", 10_000);
    const endedByPi = workspace.piRecords().filter((r) => r.tool_ended !== undefined &&
                                                          r.sender === first.pid);
    assert.deepEqual(endedByPi.map((r) => r.tool_ended).sort(), [...tools].sort(),
                     "Pi did not end its own tools");

    workspace.setPiScenario({
      rpc: {
        commands: {
          prompt: [
            { response: {} },
            {
              line: {
                type: "message_update",
                message: { role: "assistant", content: [] },
                assistantMessageEvent: { type: "text_delta", delta: "新的 Pi 在此。" },
              },
            },
            { line: { type: "agent_settled" } },
          ],
        },
      },
    });
    await app.startPi(project, { trusted: true });
    await waitFor(async () => (await app.entries()).filter(([, text]) => text === kStarted).length === 2,
                  "the second Pi to start");
    assert.deepEqual(approvals(workspace), ["--no-approve", "--approve"]);
    const composer = app.driver.findElement({ id: "message-input" });
    await app.driver.wait(until.elementIsEnabled(composer), 30_000, "the composer to be enabled");
    await composer.sendKeys("你好", Key.ENTER);
    await waitFor(async () => (await app.entries()).some(([label, text]) =>
      label === "Pi" && text === "新的 Pi 在此。"), "the new Pi's answer");
    await waitFor(async () => (await app.entries()).at(-1)?.[1] === "Pi 已就绪。", "Pi to settle");
    assert.equal(await app.textOf(".state-badge"), "运行中");
    await app.screenshot("pi-protocol-error-restarted");
  }, { workspace });
});
