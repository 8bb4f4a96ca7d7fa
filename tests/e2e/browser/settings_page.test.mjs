// The settings page in Chromium, with the harness standing in for the shell's
// bridge and the workspace page starting Pi. Requests are checked as the exact JSON
// text the page wrote (the stand-in parses it, and JSON.stringify keeps the
// member order of that text). Every test ends with zero console errors and
// zero policy violations.

import assert from "node:assert/strict";
import { test } from "node:test";
import { PROBE, SNAPSHOT, openWorkbench } from "./harness.mjs";

const PROJECT_PATH = "/home/me/项目 一";
const PROJECT = {
  id: "project_0190b6b0-0000-7000-8000-000000000001",
  canonicalPath: PROJECT_PATH,
  displayName: "项目 一",
  lastOpenedAt: null,
};
const STATE = {
  success: true,
  data: {
    model: { provider: "anthropic", id: "claude-sonnet-4", name: "Claude Sonnet 4" },
    thinkingLevel: "medium",
    sessionName: "周报",
  },
};
const MODELS = {
  success: true,
  data: {
    models: [
      { provider: "anthropic", id: "claude-sonnet-4", name: "Claude Sonnet 4" },
      { id: "no-provider", name: "不应出现" },
      { provider: "openai", id: "gpt-5" },
    ],
  },
};
const INITIAL_PI_STATUS = "启动 Pi 后可读取模型与会话状态。";
const INITIAL_PACKAGE_STATUS = "选择项目后可对账官方 Pi Package。";

// A host with a project that opens and a Pi that starts; pi_command and
// package_reconcile answer as `extra` says.
function host(extra = {}) {
  return {
    app_bootstrap: { value: SNAPSHOT },
    pi_probe: { value: PROBE },
    project_open: { value: PROJECT },
    project_set_trust: { value: PROJECT },
    pi_start: { value: { processEpoch: "0190b6b0-0000-7000-8000-0000000000aa" } },
    pi_stop: { value: { stopped: true } },
    ...extra,
  };
}

const text = (call) => JSON.stringify(call.args);
const callsOf = (wb, command) => wb.calls().filter((c) => c.command === command);

async function waitForCalls(wb, command, count) {
  while (callsOf(wb, command).length < count) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

async function nav(page, label) {
  await page.locator(".nav-item", { hasText: label }).click();
}

// Opens the project and starts Pi on the workspace page, then shows settings.
async function startPiAndOpenSettings(wb) {
  const { page } = wb;
  await page.waitForFunction(
    () => !document.querySelector(".status-bar > span")?.textContent.includes("正在探测"),
  );
  await page.locator("#project-path").fill(PROJECT_PATH);
  await page.getByRole("button", { name: "启动 Pi", exact: true }).click();
  await page.getByRole("button", { name: "停止", exact: true }).waitFor();
  await page.waitForFunction(() =>
    [...document.querySelectorAll("button")].some((b) => b.textContent === "停止" && !b.disabled),
  );
  await nav(page, "设置");
}

function settings(page) {
  const hints = page.locator(".settings-card .control-hint");
  return {
    piStatus: hints.nth(0),
    packageStatus: hints.nth(1),
    refresh: page.getByRole("button", { name: "刷新 Pi 状态", exact: true }),
    models: page.locator(".settings-card select").nth(0),
    levels: page.locator(".settings-card select").nth(1),
    name: page.locator(".settings-card input[type=text]"),
    save: page.getByRole("button", { name: "保存会话名称", exact: true }),
    check: page.getByRole("button", { name: "检查已安装 Package", exact: true }),
  };
}

async function optionTexts(select) {
  return select.locator("option").evaluateAll((options) =>
    options.map((o) => `${o.value}=${o.textContent}`),
  );
}

test("settings sends the exact requests and shows every outcome as text", async (t) => {
  const wb = await openWorkbench(t, {
    host: host({
      pi_command: (args) => {
        switch (args.request.type) {
          case "get_state":
            return { value: STATE };
          case "get_available_models":
            return { value: MODELS };
          case "set_model":
            return { value: { success: false, error: "Model not available" } };
          default:
            return { value: { success: true } };
        }
      },
      package_reconcile: {
        value: {
          profileId: "shared",
          piVersion: "0.9.1",
          entries: [
            { source: "npm:@acme/pi-tools", installedPath: null },
            { source: "git:github.com/acme/skills", installedPath: "/x" },
          ],
        },
      },
    }),
  });
  const { page } = wb;
  await startPiAndOpenSettings(wb);
  const s = settings(page);
  assert.equal(await s.piStatus.textContent(), INITIAL_PI_STATUS);
  assert.equal(await s.packageStatus.textContent(), INITIAL_PACKAGE_STATUS);
  assert.ok(await s.models.isDisabled());

  await s.refresh.click();
  await s.piStatus.filter({ hasText: "当前模型" }).waitFor();
  assert.equal(
    await s.piStatus.textContent(),
    "当前模型：Claude Sonnet 4；思考等级：medium；会话：周报",
  );
  assert.deepEqual(callsOf(wb, "pi_command").map(text), [
    '{"request":{"type":"get_state"}}',
    '{"request":{"type":"get_available_models"}}',
  ]);
  assert.deepEqual(await optionTexts(s.models), ["=选择模型", "0=Claude Sonnet 4", "1=gpt-5"]);

  await s.models.selectOption({ label: "gpt-5" });
  await s.piStatus.filter({ hasText: "Model not available" }).waitFor();
  assert.equal(
    text(callsOf(wb, "pi_command")[2]),
    '{"request":{"model_id":"gpt-5","provider":"openai","type":"set_model"}}',
  );

  await s.levels.selectOption({ label: "较高" });
  await s.piStatus.filter({ hasText: "思考等级已更新。" }).waitFor();
  assert.equal(
    text(callsOf(wb, "pi_command")[3]),
    '{"request":{"level":"high","type":"set_thinking_level"}}',
  );

  await s.name.fill("   ");
  assert.ok(await s.save.isDisabled());
  await s.name.fill("  周报 草稿 ");
  await s.save.click();
  await s.piStatus.filter({ hasText: "会话名称已保存。" }).waitFor();
  assert.equal(
    text(callsOf(wb, "pi_command")[4]),
    '{"request":{"name":"  周报 草稿 ","type":"set_session_name"}}',
  );

  await s.check.click();
  await s.packageStatus.filter({ hasText: "已对账" }).waitFor();
  assert.equal(
    await s.packageStatus.textContent(),
    "官方 Pi 0.9.1 已对账 2 个 Package：npm:@acme/pi-tools、git:github.com/acme/skills",
  );
  assert.deepEqual(callsOf(wb, "package_reconcile").map(text), [
    '{"request":{"profile":{"id":"shared","kind":"shared","project_trusted":false,' +
      `"working_directory":"${PROJECT_PATH}"}}}`,
  ]);
  await wb.screenshot("settings-1280");
  await wb.assertClean();
});

test("a reply that comes after the page was left changes nothing and logs nothing", async (t) => {
  const wb = await openWorkbench(t, {
    host: host({ pi_command: { pending: true }, package_reconcile: { pending: true } }),
  });
  const { page } = wb;
  await startPiAndOpenSettings(wb);
  const s = settings(page);
  await s.refresh.click();
  await s.piStatus.filter({ hasText: "正在读取官方 Pi 状态。" }).waitFor();
  assert.ok(await s.refresh.isDisabled());
  assert.ok(await s.check.isDisabled());
  await waitForCalls(wb, "pi_command", 1);

  await nav(page, "找插件");
  const before = await page.locator("main").textContent();
  const index = wb.calls().findIndex((c) => c.command === "pi_command");
  await wb.answer(index, { value: STATE });
  // The answer has gone through the page once the page can run script again.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.equal(await page.locator("main").textContent(), before);
  // The page that asked is gone, so the model list is never asked for.
  assert.equal(callsOf(wb, "pi_command").length, 1);

  await nav(page, "设置");
  assert.equal(await s.piStatus.textContent(), INITIAL_PI_STATUS);
  assert.ok(!(await s.refresh.isDisabled()));
  await wb.assertClean();
});

test("clicking 设置 again shows the page afresh", async (t) => {
  const wb = await openWorkbench(t, {
    host: host({
      pi_command: (args) => ({ value: args.request.type === "get_state" ? STATE : MODELS }),
      package_reconcile: { pending: true },
    }),
  });
  const { page } = wb;
  await startPiAndOpenSettings(wb);
  const s = settings(page);
  await s.refresh.click();
  await s.piStatus.filter({ hasText: "当前模型" }).waitFor();
  await s.name.fill("草稿");
  await s.check.click();
  await s.packageStatus.filter({ hasText: "正在通过官方 Pi CLI 对账 Package。" }).waitFor();

  await nav(page, "设置");
  assert.equal(await s.piStatus.textContent(), INITIAL_PI_STATUS);
  assert.equal(await s.packageStatus.textContent(), INITIAL_PACKAGE_STATUS);
  assert.deepEqual(await optionTexts(s.models), ["=选择模型"]);
  assert.equal(await s.name.inputValue(), "");
  assert.ok(await s.models.isDisabled());
  assert.ok(!(await s.check.isDisabled()), "the busy flag starts clear");
  await wb.assertClean();
});
