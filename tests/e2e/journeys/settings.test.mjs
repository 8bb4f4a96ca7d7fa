// The settings page against a running Pi: refresh Pi's state and model list,
// switch the model, and check the installed packages through pi's own listing;
// names that look like markup are shown as text.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { By, journey, until, waitFor, Workspace } from "./harness.mjs";

const kHostileModel = "<b>不是粗体</b>";
const kHostilePackage = "<img src=x onerror=\"window.__pwned=1\">";

const kState = {
  model: { provider: "anthropic", id: "claude-sonnet-4", name: "Claude Sonnet 4" },
  thinkingLevel: "medium",
  sessionName: "周报",
};
const kModels = {
  models: [
    { provider: "anthropic", id: "claude-sonnet-4", name: "Claude Sonnet 4" },
    { id: "no-provider", name: "没有提供方" },
    { provider: "acme", id: "acme-1", name: kHostileModel },
    { provider: "openai", id: "gpt-5" },
  ],
};
// What `pi list` prints: a user package with its path, a hostile name, and a
// filtered project package.
const kListing = [
  "User packages:",
  "  npm:@acme/pi-tools@1.2.0",
  "    /home/me/.pi/npm/pi-tools",
  `  ${kHostilePackage}`,
  "Project packages:",
  "  git:github.com/acme/skills (filtered)",
  "",
].join("\n");

// The navigation entry holds a glyph and then its label.
async function navigate(app, label) {
  await app.driver.findElement(
    By.xpath(`//button[contains(@class,'nav-item')][span[normalize-space()='${label}']]`)).click();
}

// The settings page's status line of one card, by the card's heading.
function cardStatus(app, heading) {
  return app.driver.executeScript(
    "const card = [...document.querySelectorAll('.settings-card')]" +
    ".find((c) => c.querySelector('h2').textContent === arguments[0]);" +
    "return card.querySelector('.control-hint').textContent;", heading);
}

async function waitForStatus(app, heading, wanted) {
  let seen;
  await waitFor(async () => (seen = await cardStatus(app, heading)) === wanted,
                `the "${heading}" card to read "${wanted}"`).catch((error) => {
    throw new Error(`${error.message}; it reads "${seen}"`);
  });
}

async function modelOptions(app) {
  return app.driver.executeScript(
    "return [...document.querySelectorAll('.settings-card select')[0].options]" +
    ".map((o) => `${o.value}=${o.textContent}`);");
}

test("settings: Pi's state and models from the running Pi, and the package check", async () => {
  const workspace = new Workspace();
  workspace.setPiScenario({
    rpc: {
      commands: {
        get_state: [{ response: { data: kState } }],
        get_available_models: [{ response: { data: kModels } }],
      },
    },
    packages: { list: { stdout: kListing } },
  });
  const project = workspace.dir("project");
  fs.writeFileSync(path.join(project, "README.md"), "# 项目\n");

  await journey("settings", async (app) => {
    await app.waitForPage();
    await app.startPi(project);
    await app.waitForText("Pi 已启动，可以发送消息。");
    // The resource panel reads only when a tab is clicked.
    assert.equal(await app.textOf(".resource-empty p"), "选择项目后可读取资源。");
    await app.screenshot("settings-workspace");

    await navigate(app, "设置");
    await app.driver.wait(until.elementLocated(By.css(".settings-card")), 30_000);
    assert.equal(await cardStatus(app, "Pi 与自动更新"), "启动 Pi 后可读取模型与会话状态。");

    await app.click("刷新 Pi 状态");
    await waitForStatus(app, "Pi 与自动更新",
                        "当前模型：Claude Sonnet 4；思考等级：medium；会话：周报");
    const asked = () => workspace.piRecords().filter((r) => r.received).map((r) => r.received.type);
    assert.deepEqual(asked(), ["get_state", "get_available_models"]);
    // A model without a provider is left out; one without a name shows its id.
    await app.driver.wait(until.elementIsEnabled(
      app.driver.findElement(By.css(".settings-card select"))), 30_000);
    assert.deepEqual(await modelOptions(app),
                     ["=选择模型", "0=Claude Sonnet 4", `1=${kHostileModel}`, "2=gpt-5"]);

    const models = app.driver.findElement(By.css(".settings-card select"));
    await models.findElement(By.css("option[value='2']")).click();
    await waitForStatus(app, "Pi 与自动更新", "模型已切换。");
    const switched = workspace.piRecords().find((r) => r.received?.type === "set_model").received;
    assert.deepEqual([switched.provider, switched.modelId], ["openai", "gpt-5"]);

    await app.click("检查已安装 Package");
    await waitForStatus(app, "插件", "官方 Pi 1.0.0 已对账 3 个 Package：" +
                        `npm:@acme/pi-tools@1.2.0、${kHostilePackage}、git:github.com/acme/skills`);
    // The listing came from pi itself, run in the project's folder.
    const listed = workspace.piRecords().find((r) => r.argv?.[0] === "list");
    assert.ok(listed, "pi list was run");
    assert.equal(fs.realpathSync(listed.cwd), fs.realpathSync(project));

    assert.equal(await app.driver.executeScript(
      "return document.querySelector('main img, main b') === null && window.__pwned === undefined;"),
      true, "names from Pi never become markup");
    await app.screenshot("settings");

    await navigate(app, "工作台");
    await app.click("停止");
    await waitFor(async () => (await app.textOf(".state-badge")) === "未启动", "Pi to stop");
  }, { workspace });
});
