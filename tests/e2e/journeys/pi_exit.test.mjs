// Ending the program ends every process it started, and every process those
// started. A Pi that ignores the end of its input is running with two tools it
// started as Pi does, one in a process group and one in a session of its own,
// which it ends itself on SIGTERM; beside it a `pi list` and a git command hang,
// deaf to SIGTERM, each with two such processes of its own, which nobody ends
// but the host's child keeper (the list's are deaf to SIGTERM too). Then the
// window is closed, or the host is asked to end with SIGTERM, or killed
// outright. Within 3 seconds plus the 2-second grace nothing of it is left, not
// even a zombie: not Pi, its tools, `pi list`, git, what they started, the
// keeper or WebKit's own processes. Pi got SIGTERM before any SIGKILL and ended
// its tools by its own hand. A host that could end in order first closed Pi's
// input, as a stop does.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, By, descendants, fakePi, livingProcesses, waitFor, Workspace } from "./harness.mjs";

const kEndLimitMs = 3000 + 2000;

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

// A workspace whose Pi ignores the end of its input and runs two tools it ends
// on SIGTERM, whose `pi list` hangs, and whose git (the fake, first on PATH)
// hangs; the last two start two processes of their own and are deaf to SIGTERM.
function hungWorkspace() {
  const workspace = new Workspace();
  workspace.setPiScenario({
    rpc: {
      on_start: [{ end_tools_on_signal: true }, { detached: "group" }, { detached: "session" }],
      ignore_eof: true,
    },
    packages: {
      list: {
        actions: [{ detached: "group", on_term: "ignore" }, { detached: "session", on_term: "ignore" },
                  { ignore_signal: 15 }, { hang: true }],
      },
    },
  });
  fs.symlinkSync(path.join(path.dirname(fakePi), "fake-git"), path.join(workspace.bin, "git"));
  workspace.gitLog = path.join(workspace.root, "git-log.jsonl");
  const gitScenario = path.join(workspace.root, "git-scenario.json");
  // Whichever git the host runs first hangs: its read of the repository's settings.
  const hung = [{ detached: "group" }, { detached: "session" }, { ignore_signal: 15 }, { hang: true }];
  fs.writeFileSync(gitScenario, JSON.stringify({
    runs: [{ args: ["config"], actions: hung }],
    actions: hung,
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
  await waitFor(() => records(workspace.gitLog).filter((r) => r.detached).length === 2,
                "git to start its processes");
  await app.driver.findElement(
    By.xpath("//button[contains(@class,'nav-item')][span[normalize-space()='设置']]")).click();
  await app.click("检查已安装 Package");
  // Pi's two and the list's two.
  await waitFor(() => workspace.piRecords().filter((r) => r.detached).length === 4,
                "pi list to start its processes");

  const list = workspace.piRecords().filter((r) => r.argv?.[0] === "list").map((r) => r.pid);
  // git's quick reads before the hung one have ended by themselves.
  const alive = new Set(livingProcesses().map((p) => p.pid));
  const gits = records(workspace.gitLog).filter((r) => r.program === "git").map((r) => r.pid)
    .filter((pid) => alive.has(pid));
  const detached = [...workspace.piRecords(), ...records(workspace.gitLog)]
    .filter((r) => r.detached).map((r) => r.detached);
  const tools = detached.filter((pid) => livingProcesses().some((p) => p.pid === pid && p.ppid === pi.pid));
  assert.equal(tools.length, 2, "Pi runs its two tools");
  assert.ok(alive.has(pi.pid) && list.every((p) => alive.has(p)) && gits.length > 0 &&
            detached.every((p) => alive.has(p)),
            `everything is running before the end: ${JSON.stringify({ pi: pi.pid, list, gits, detached })}`);
  return { pi: pi.pid, piGroup: pi.pgid, tools, pids: [pi.pid, ...list, ...gits, ...detached] };
}

// What is left, zombies included, of Pi's group, of the processes the journey
// knows and of everything that was running below the host before the end.
function leftOver({ piGroup, pids }, below) {
  const living = livingProcesses();
  const byGroup = living.filter((p) => p.pgrp === piGroup).map((p) => p.pid);
  const present = [...new Set([...pids, ...below, ...byGroup])]
    .filter((pid) => fs.existsSync(`/proc/${pid}`));
  return present.map((pid) => `${pid} (${processName(pid)})`);
}

function processName(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")) +
           (stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z") ? ", a zombie" : "");
  } catch {
    return "gone";
  }
}

// Waits until nothing is left, at most until `deadline` (a Date.now() time).
async function nothingLeftBy(children, below, deadline, started) {
  await waitFor(() => leftOver(children, below).length === 0, "everything to end",
                Math.max(0, deadline - Date.now())).catch((error) => {
    throw new Error(`${error.message}: ${leftOver(children, below).join(", ")} left ` +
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
    // No chance to stop anyone: the host's child keeper ends what is left.
    name: "SIGKILL to the host",
    end: async (app, hostPid) => process.kill(hostPid, "SIGKILL"),
    hostEnds: false,
  },
];

for (const c of cases) {
  test(`${c.name} leaves nothing running that the host or its children started`, { timeout: 180_000 }, async () => {
    const { workspace, project } = hungWorkspace();
    const app = await launch(workspace);
    try {
      const children = await startChildren(app, workspace, project);
      const [hostPid] = app.hostPids();
      // The child keeper and WebKit's own processes among them.
      const below = descendants(hostPid);
      const keeper = livingProcesses().find((p) => p.pid === children.pi).ppid;
      assert.ok(below.includes(keeper), "Pi's parent is the host's child keeper");
      const started = Date.now();
      // Not awaited first: closing through the driver may wait for the host to end.
      const ending = c.end(app, hostPid);
      await nothingLeftBy(children, below, started + kEndLimitMs, started);
      await ending;
      // Pi was given SIGTERM before anything else and ended both of its tools itself.
      const signalled = workspace.piRecords().find((r) => r.signal !== undefined && r.tool_ended === undefined);
      assert.ok(signalled, "Pi was killed without a SIGTERM first");
      assert.equal(signalled.signal, 15);
      assert.equal(signalled.sender, keeper, "Pi's SIGTERM came from the child keeper");
      const endedByPi = workspace.piRecords().filter((r) => r.tool_ended !== undefined && r.sender === children.pi)
        .map((r) => r.tool_ended);
      assert.deepEqual(endedByPi.sort(), [...children.tools].sort(), "Pi did not end its own tools");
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
