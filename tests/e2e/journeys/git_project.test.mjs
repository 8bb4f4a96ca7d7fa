// A project that is a git repository with changes: its files and its git
// status are listed, and names that look like markup are shown as text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { journey, waitFor, Workspace } from "./harness.mjs";

const kHostileName = "<img src=x onerror=\"window.__pwned=1\">.txt";

function git(cwd, ...args) {
  execFileSync("git", args, {
    cwd,
    env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" },
    stdio: "ignore",
  });
}

async function resourceItems(app) {
  return app.driver.executeScript(
    "return [...document.querySelectorAll('.resource-list li')].map((li) => li.textContent);");
}

test("a git repository with changes shows its files and status, hostile names as text", async () => {
  const workspace = new Workspace();
  const project = workspace.dir("repo");
  git(project, "init", "-q");
  fs.writeFileSync(path.join(project, "tracked.txt"), "one\n");
  git(project, "add", "tracked.txt");
  git(project, "-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-qm", "first");
  fs.writeFileSync(path.join(project, "tracked.txt"), "two\n");
  fs.writeFileSync(path.join(project, kHostileName), "x\n");

  await journey("git-project", async (app) => {
    await app.waitForPage();
    await app.startPi(project);
    await app.waitForText("Pi 已启动，可以发送消息。");

    await app.click("文件");
    // The listing walks the whole folder, .git included.
    await waitFor(async () => /已读取前 \d+ 个文件；不会读取文件正文。/.test(await app.bodyText()),
                  "the file list");
    const files = await resourceItems(app);
    assert.ok(files.includes("tracked.txt"), JSON.stringify(files));
    assert.ok(files.includes(kHostileName), JSON.stringify(files));

    await app.click("Git");
    await app.waitForText("Git 有 2 条变更记录。");
    const records = await resourceItems(app);
    assert.equal(records.length, 2, JSON.stringify(records));
    assert.ok(records.some((r) => r.startsWith("1 .M") && r.endsWith("tracked.txt")),
              JSON.stringify(records));
    // git's own line, quoting and all, exactly as git wrote it.
    assert.ok(records.includes('? "<img src=x onerror=\\"window.__pwned=1\\">.txt"'),
              JSON.stringify(records));

    assert.equal(await app.driver.executeScript(
      "return document.querySelector('.resource-list img') === null && window.__pwned === undefined;"),
      true, "a file name never becomes markup");
    await app.screenshot("git-project");
    await app.click("停止");
    await waitFor(async () => (await app.textOf(".state-badge")) === "未启动", "Pi to stop");
  }, { workspace });
});
