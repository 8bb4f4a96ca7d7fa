// What the conversation benchmarks share: their flags, the harness they drive the host with,
// the median, /proc readings of the host and its web process, and starting Pi in the page.
// A benchmark loads the harness through loadHarness(), never by a static import: the harness
// reads the host and fake pi paths from the environment when it loads.

import fs from "node:fs";
import path from "node:path";

let harness;

// Reads --name=value from the command line for `bench`, or the fallback; without a fallback the
// flag is required and its absence ends the program with status 2.
export function flagReader(bench) {
  return (name, fallback) => {
    const prefix = `--${name}=`;
    const arg = process.argv.slice(2).find((a) => a.startsWith(prefix));
    if (arg !== undefined) return arg.slice(prefix.length);
    if (fallback === undefined) {
      console.error(`${bench}: --${name} is required`);
      process.exit(2);
    }
    return fallback;
  };
}

// The journeys' harness, driving `host` with `fakePi` first on PATH.
export async function loadHarness(host, fakePi) {
  process.env.ZUVO_HOST = host;
  process.env.ZUVO_FAKE_PI = fakePi;
  harness = await import("../../tests/e2e/journeys/harness.mjs");
  return harness;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  return n % 2 === 1 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM), or 0 once the process is gone.
export function statusKiB(pid, field) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    const match = new RegExp(`^${field}:\\s+(\\d+) kB$`, "m").exec(status);
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

// The web processes below the host `pid`.
export function webProcessesOf(pid) {
  return harness.descendants(pid).filter((child) => {
    try {
      return path.basename(fs.readlinkSync(`/proc/${child}/exe`)) === "WebKitWebProcess";
    } catch {
      return false;
    }
  });
}

// A project folder in the workspace, with one file so it is not empty.
export function benchProject(workspace) {
  const project = workspace.dir("project");
  fs.writeFileSync(path.join(project, "README.md"), "bench\n");
  return project;
}

// Opens `project` in the launched host's page, trusted, and starts Pi; resolves with the
// composer once it takes input.
export async function startPi(app, project) {
  const { driver } = app;
  const { until, waitFor } = harness;
  const input = await driver.wait(until.elementLocated({ id: "project-path" }), 30_000);
  await input.clear();
  await input.sendKeys(project);
  const trust = driver.findElement({ css: ".trust-control input" });
  if (!(await trust.isSelected())) await trust.click();
  await app.click("启动 Pi");
  await waitFor(async () => (await app.textOf(".state-badge")) === "运行中", "Pi to start");
  const composer = driver.findElement({ id: "message-input" });
  await driver.wait(until.elementIsEnabled(composer), 30_000, "the composer to be enabled");
  return composer;
}
