// Automation sessions come and go cleanly: each one starts the host, and
// deleting it ends the host and every process the host started.
import assert from "node:assert/strict";
import { test } from "node:test";

import { App, Workspace } from "./harness.mjs";

test("a session is created and deleted ten times in a row with no process left behind", async () => {
  const workspace = new Workspace();
  try {
    const seen = new Set();
    for (let round = 1; round <= 10; ++round) {
      const app = await App.launch(workspace);
      const hosts = app.hostPids();
      assert.equal(hosts.length, 1, `round ${round}: one host runs`);
      assert.ok(!seen.has(hosts[0]), `round ${round}: a new host process`);
      seen.add(hosts[0]);
      assert.match(await app.driver.getCurrentUrl(), /^zuvo:\/\/localhost\//);
      // WebKit's own processes run too: quit() must see them end as well.
      const names = app.processNames();
      assert.ok(names.includes("WebKitWebProcess"), names.join(" "));
      // quit() waits until the host and all of its processes have ended.
      await app.quit();
    }
  } finally {
    workspace.remove();
  }
});
