// Restarting the program with the same data directory keeps the projects that
// were opened before.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { journey, Workspace } from "./harness.mjs";

test("a restart with the same data directory keeps the project list", async () => {
  const workspace = new Workspace();
  const project = workspace.dir("项目 one");
  fs.writeFileSync(path.join(project, "README.md"), "hello\n");
  let opened;
  try {
    await journey("restart-before", async (app) => {
      await app.waitForPage();
      opened = await app.invoke("project_open", { request: { path: project } });
      assert.equal(opened.canonicalPath, fs.realpathSync(project), JSON.stringify(opened));
      const trusted = await app.invoke("project_set_trust",
                                       { request: { projectId: opened.id, decision: "trusted" } });
      assert.equal(trusted.id, opened.id, JSON.stringify(trusted));
      await app.screenshot("restart-before");
    }, { workspace, keep: true });

    await journey("restart-after", async (app) => {
      await app.waitForPage();
      const projects = await app.invoke("project_list");
      assert.ok(Array.isArray(projects), JSON.stringify(projects));
      const again = projects.find((p) => p.id === opened.id);
      assert.ok(again, `the project is listed again: ${JSON.stringify(projects)}`);
      assert.equal(again.canonicalPath, opened.canonicalPath);
      assert.equal(again.displayName, opened.displayName);
      await app.screenshot("restart-after");
    }, { workspace, keep: true });
  } finally {
    workspace.remove();
  }
});
