// First start with an empty data directory: the window opens on the
// application's own page, the front end starts and reaches the host.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { journey } from "./harness.mjs";

test("first start creates the data directory and shows the front end", async () => {
  await journey("first-start", async (app, workspace) => {
    assert.equal(await app.driver.getCurrentUrl(), "zuvo://localhost/index.html");
    assert.equal(await app.driver.getTitle(), "青禾");
    await app.waitForPage();
    // The host has answered the page: its bootstrap reply shows the Pi status.
    const bootstrap = await app.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1];" +
      "window.__ZUVO_SHELL__.core.invoke('app_bootstrap', {}).then(done, (e) => done(String(e)));");
    assert.equal(bootstrap.schemaVersion, 1);
    assert.equal(bootstrap.cloudStatus, "notConnected");
    assert.ok(fs.existsSync(path.join(workspace.dataDir, "zuvo-local.sqlite3")));
    await app.screenshot("first-start");
  });
});
