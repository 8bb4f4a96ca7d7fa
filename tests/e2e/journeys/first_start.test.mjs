// First start with an empty data directory: the window opens on the
// application's own page, the front end starts and reaches the host, and the
// shell answers the user's clicks.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { By, journey, waitFor } from "./harness.mjs";

async function activeNavigation(app) {
  return app.driver.executeScript(
    "return [...document.querySelectorAll('.primary-navigation .nav-item')]" +
    ".filter((b) => b.classList.contains('active'))" +
    ".map((b) => [b.lastElementChild.textContent, b.getAttribute('aria-current')]);");
}

test("first start creates the data directory and shows the shell", async () => {
  await journey("first-start", async (app, workspace) => {
    assert.equal(await app.driver.getCurrentUrl(), "zuvo://localhost/index.html");
    assert.equal(await app.driver.getTitle(), "青禾");
    await app.waitForPage();
    assert.ok(fs.existsSync(path.join(workspace.dataDir, "zuvo-local.sqlite3")));

    // The bootstrap ran: the Pi chip has left its probing text.
    await waitFor(async () => !(await app.textOf(".global-status")).includes("Pi 状态：正在探测"),
                  "the bootstrap to finish");
    const labels = await app.driver.executeScript(
      "return [...document.querySelectorAll('.primary-navigation .nav-item')]" +
      ".map((b) => b.lastElementChild.textContent);");
    assert.deepEqual(labels, ["工作台", "找插件", "能力市场", "任务", "账户", "设置"]);
    assert.deepEqual(await activeNavigation(app), [["工作台", "page"]]);
    await app.screenshot("first-start");

    await app.driver.findElement(
      By.xpath("//nav[contains(@class,'primary-navigation')]//button[span[normalize-space()='设置']]"),
    ).click();
    await waitFor(async () => JSON.stringify(await activeNavigation(app)) === '[["设置","page"]]',
                  "the settings page to become current");

    const shell = app.driver.findElement(By.css(".app-shell"));
    assert.equal(await shell.getAttribute("data-theme"), "light");
    await app.click("深色");
    await waitFor(async () => (await shell.getAttribute("data-theme")) === "dark", "the dark theme");
    assert.equal(await app.driver.findElement(By.css(".theme-button")).getText(), "浅色");
    await app.screenshot("first-start-settings-dark");
  });
});
