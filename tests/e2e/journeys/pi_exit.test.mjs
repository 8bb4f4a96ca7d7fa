// Ending the program ends every child it started. A Pi deaf to the end of its
// input and to SIGTERM is running, with a `pi list` and a git command hung
// beside it; then the window is closed, or the host is asked to end with
// SIGTERM, or killed outright. Within 3 seconds (Pi's 2-second grace and a
// margin) nothing of Pi's process group, no `pi list` and no git is left. A
// host that could end in order first closed Pi's input, as a stop does.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, By, fakePi, livingProcesses, waitFor, Workspace } from "./harness.mjs";

const kEndLimitMs = 3000;

function records(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
}

function git(cwd, ...args) {
  execFileSync("git", args, {
    cwd,
    env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" },
    stdio: "ignore",
  });
}

// A workspace whose Pi ignores the end of its input and SIGTERM, whose `pi
// list` hangs, and whose git (the fake, first on PATH) hangs.
function hungWorkspace() {
  const workspace = new Workspace();
  workspace.setPiScenario({
    rpc: { on_start: [{ ignore_signal: 15 }], ignore_eof: true },
    packages: { list: { actions: [{ ignore_signal: 15 }, { hang: true }] } },
  });
  fs.symlinkSync(path.join(path.dirname(fakePi), "fake-git"), path.join(workspace.bin, "git"));
  workspace.gitLog = path.join(workspace.root, "git-log.jsonl");
  const gitScenario = path.join(workspace.root, "git-scenario.json");
  fs.writeFileSync(gitScenario, JSON.stringify({
    runs: [{ args: ["config"], actions: [{ ignore_signal: 15 }, { hang: true }] }],
    actions: [{ ignore_signal: 15 }, { hang: true }],
  }));
  workspace.gitEnv = { ZUVO_FAKE_GIT_SCENARIO: gitScenario, ZUVO_FAKE_GIT_LOG: workspace.gitLog };
  const project = workspace.dir("repo");
  git(project, "init", "-q");
  fs.writeFileSync(path.join(project, "README.md"), "hello\n");
  return { workspace, project };
}

async function launch(workspace) {
  // The driver starts the host with the driver's environment.
  const saved = { ...process.env };
  Object.assign(process.env, workspace.gitEnv);
  try {
    return await App.launch(workspace);
  } finally {
    for (const name of Object.keys(workspace.gitEnv)) {
      if (saved[name] === undefined) delete process.env[name];
      else process.env[name] = saved[name];
    }
  }
}

// Starts Pi, then a git read and `pi list`, and gives the processes to watch.
async function startChildren(app, workspace, project) {
  await app.waitForPage();
  await app.startPi(project);
  await app.waitForText("Pi 已启动，可以发送消息。");
  // The page shows the start once the host has spawned Pi, which may not have logged its start
  // yet.
  const pi = await waitFor(() => workspace.piRecords().find((r) => r.argv?.[0] === "--mode"),
                           "Pi's record of its start");
  assert.equal(pi.pgid, pi.pid, "Pi leads a process group of its own");

  await app.click("Git");
  await waitFor(() => records(workspace.gitLog).some((r) => r.program === "git"), "git to start");
  await app.driver.findElement(
    By.xpath("//button[contains(@class,'nav-item')][span[normalize-space()='设置']]")).click();
  await app.click("检查已安装 Package");
  await waitFor(() => workspace.piRecords().some((r) => r.argv?.[0] === "list"), "pi list to start");

  const list = workspace.piRecords().filter((r) => r.argv?.[0] === "list").map((r) => r.pid);
  // git's quick reads before the hung one have ended by themselves.
  const alive = new Set(livingProcesses().map((p) => p.pid));
  const gits = records(workspace.gitLog).filter((r) => r.program === "git").map((r) => r.pid)
    .filter((pid) => alive.has(pid));
  assert.ok(alive.has(pi.pid) && list.every((p) => alive.has(p)) && gits.length > 0,
            `every child is running before the end: ${JSON.stringify({ pi: pi.pid, list, gits })}`);
  return { piGroup: pi.pgid, pids: [pi.pid, ...list, ...gits] };
}

// What is still running of Pi's group and of the other children.
function leftOver({ piGroup, pids }) {
  return livingProcesses().filter((p) => p.pgrp === piGroup || pids.includes(p.pid));
}

// Waits until nothing is left, at most until `deadline` (a Date.now() time).
async function nothingLeftBy(children, deadline, started) {
  await waitFor(() => leftOver(children).length === 0, "Pi, pi list and git to end",
                Math.max(0, deadline - Date.now())).catch((error) => {
    throw new Error(`${error.message}: ${JSON.stringify(leftOver(children))} left ` +
                    `${Date.now() - started} ms after the end began`);
  });
}

const cases = [
  {
    name: "closing the window",
    end: async (app) => {
      const driver = app.driver;
      app.driver = null;  // the session goes with the window
      await driver.quit();
    },
    hostEnds: true,
  },
  {
    name: "SIGTERM to the host",
    end: async (app, hostPid) => process.kill(hostPid, "SIGTERM"),
    hostEnds: true,
  },
  {
    // No chance to stop anyone: the children's parent-death signal ends them.
    name: "SIGKILL to the host",
    end: async (app, hostPid) => process.kill(hostPid, "SIGKILL"),
    hostEnds: false,
  },
];

for (const c of cases) {
  test(`${c.name} leaves no Pi, no pi list and no git running`, { timeout: 180_000 }, async () => {
    const { workspace, project } = hungWorkspace();
    const app = await launch(workspace);
    try {
      const children = await startChildren(app, workspace, project);
      const [hostPid] = app.hostPids();
      const started = Date.now();
      // Not awaited first: closing through the driver may wait for the host to end.
      const ending = c.end(app, hostPid);
      await nothingLeftBy(children, started + kEndLimitMs, started);
      await ending;
      if (c.hostEnds) {
        // Stopped as a stop does it: its input closed first, killed once that did not end it.
        assert.ok(workspace.piRecords().some((r) => r.stdin === "eof"), "Pi's input was not closed");
        // The host waits until its children are reaped, then ends by itself.
        await waitFor(() => !livingProcesses().some((p) => p.pid === hostPid), "the host to end", 10_000);
      }
    } catch (error) {
      if (app.driver) await app.screenshot(`pi-exit-failed`).catch(() => {});
      throw error;
    } finally {
      await app.quit().catch(() => {});
      workspace.remove();
    }
  });
}
