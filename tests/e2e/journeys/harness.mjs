// Drives the real host through WebKitWebDriver, the way a user meets it.
//
// Each App gets its own driver process, so the host it launches inherits that
// journey's environment: a temporary XDG_DATA_HOME and a folder holding the
// fake pi first on PATH. The driver starts the host with "--automation" (and
// nothing else) and connects to the inspector port it hands the host.
//
// Needs: ZUVO_HOST (the host executable), ZUVO_FAKE_PI (the fake pi), a display
// and a session bus (run.sh provides both); ZUVO_E2E_ARTIFACTS, when set, is
// where window screenshots are kept.

import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const require = createRequire(import.meta.url);
const { WebDriver, By, until, Key } = require("selenium-webdriver");
const http = require("selenium-webdriver/http");
const { Capabilities } = require("selenium-webdriver/lib/capabilities");

export { By, until, Key };

export const hostExecutable = path.resolve(requiredEnv("ZUVO_HOST"));
export const fakePi = path.resolve(requiredEnv("ZUVO_FAKE_PI"));
export const artifactsDir = process.env.ZUVO_E2E_ARTIFACTS
  ? path.join(process.env.ZUVO_E2E_ARTIFACTS, "journeys")
  : null;

// A launch that fails or dies leaves the driver's new-session request waiting
// for ever, so the client gives up on its own.
const kSessionLimitMs = 60_000;
const kPollMs = 50;

function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

export function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `check` until it returns a truthy value; the time limit only ends a
// wait whose event never comes.
export async function waitFor(check, what, limitMs = 30_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await delay(kPollMs);
  }
}

function withLimit(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not finish within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Every living process as {pid, ppid, pgrp}, read from /proc; a zombie has ended and is left
// out.
export function livingProcesses() {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
    } catch {
      continue;  // ended meanwhile
    }
    // The command name may hold spaces and parentheses: fields follow the last ")".
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields[0] === "Z") continue;
    out.push({ pid: Number(entry), ppid: Number(fields[1]), pgrp: Number(fields[2]) });
  }
  return out;
}

// Every living process below `pid`.
export function descendants(pid) {
  const children = new Map();
  for (const { pid: child, ppid } of livingProcesses()) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(child);
  }
  const out = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      out.push(child);
      queue.push(child);
    }
  }
  return out;
}

// The start time of a living process (a zombie counts as ended), or null.
function startTime(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return fields[0] === "Z" ? null : fields[19];
  } catch {
    return null;
  }
}

function executableOf(pid) {
  try {
    return fs.readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

// A temporary home for one journey: data directory and the fake pi on PATH.
export class Workspace {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), "zuvo-journey-"));
    this.dataHome = path.join(this.root, "data");
    this.bin = path.join(this.root, "bin");
    fs.mkdirSync(this.bin);
    fs.symlinkSync(fakePi, path.join(this.bin, "pi"));
    this.piLog = path.join(this.root, "pi-log.jsonl");
    this.piScenario = path.join(this.root, "pi-scenario.json");
    this.setPiScenario({});  // the fake's default behaviour until a journey sets one
  }

  get dataDir() {
    return path.join(this.dataHome, "app.zuvo.desktop");
  }

  // A fake pi scenario (see tests/fakes/fake_pi.cpp) for every later start.
  setPiScenario(scenario) {
    fs.writeFileSync(this.piScenario, JSON.stringify(scenario));
  }

  piRecords() {
    if (!fs.existsSync(this.piLog)) return [];
    return fs.readFileSync(this.piLog, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
  }

  dir(name) {
    const dir = path.join(this.root, name);
    fs.mkdirSync(dir, { recursive: true });
    return dir;
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// One running host under one WebDriver session.
export class App {
  static async launch(workspace) {
    const port = await freePort();
    const env = {
      ...process.env,
      XDG_DATA_HOME: workspace.dataHome,
      PATH: `${workspace.bin}:${process.env.PATH}`,
      ZUVO_FAKE_PI_LOG: workspace.piLog,
      ZUVO_FAKE_PI_SCENARIO: workspace.piScenario,
      NO_AT_BRIDGE: "1",
    };
    delete env.WEBKIT_INSPECTOR_SERVER;
    const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
      env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let driverLog = "";
    driverProcess.stderr.on("data", (chunk) => (driverLog += chunk));
    const app = new App(driverProcess, port, () => driverLog);
    try {
      await waitFor(() => app.#driverReady(), "WebKitWebDriver to listen", 20_000);
      const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`));
      const capabilities = new Capabilities({
        "webkitgtk:browserOptions": { binary: hostExecutable, args: ["--automation"] },
      });
      app.driver = await withLimit(
        Promise.resolve(WebDriver.createSession(executor, capabilities)).then(async (driver) => {
          await driver.getSession();
          return driver;
        }),
        kSessionLimitMs,
        "creating the WebDriver session",
      );
    } catch (error) {
      app.#kill();
      throw new Error(`${error.message}\n--- driver output:\n${driverLog}`);
    }
    return app;
  }

  constructor(driverProcess, port, log) {
    this.driverProcess = driverProcess;
    this.port = port;
    this.log = log;
    this.driver = null;
  }

  #driverReady() {
    if (this.driverProcess.exitCode !== null) throw new Error("WebKitWebDriver ended");
    return new Promise((resolve) => {
      const socket = net.connect(this.port, "127.0.0.1");
      socket.on("connect", () => {
        socket.destroy();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
  }

  // Executable names of everything running below the driver.
  processNames() {
    return descendants(this.driverProcess.pid).map((pid) => path.basename(executableOf(pid) ?? ""));
  }

  // The host processes the driver started (the host itself, not WebKit's).
  hostPids() {
    const host = fs.realpathSync(hostExecutable);
    return descendants(this.driverProcess.pid).filter((pid) => executableOf(pid) === host);
  }

  // Waits until the page's module has started and the shell's bridge exists.
  async waitForPage() {
    await this.driver.wait(
      () => this.driver.executeScript(
        "return window.wasmBindings !== undefined && window.__ZUVO_SHELL__ !== undefined;"),
      30_000, "the front end to start");
  }

  // Calls a host command through the shell's bridge, as the page does; a
  // refusal comes back as { failed: message }.
  async invoke(command, args = {}) {
    return this.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1];" +
      "window.__ZUVO_SHELL__.core.invoke(arguments[0], arguments[1])" +
      ".then(done, (e) => done({ failed: typeof e === 'string' ? e : (e && e.message) || String(e) }));",
      command, args);
  }

  // The button whose visible text is exactly `label`.
  button(label) {
    return this.driver.findElement(By.xpath(`//button[normalize-space()=${xpathText(label)}]`));
  }

  async click(label) {
    const button = this.button(label);
    await this.driver.wait(until.elementIsEnabled(button), 30_000, `"${label}" to be enabled`);
    await button.click();
  }

  // The workspace page's start flow: project path, trust box, "启动 Pi".
  async startPi(projectPath, { trusted = true } = {}) {
    const input = await this.driver.wait(until.elementLocated(By.id("project-path")), 30_000);
    await input.clear();
    await input.sendKeys(projectPath);
    if (trusted) await this.driver.findElement(By.css(".trust-control input")).click();
    await this.click("启动 Pi");
  }

  // Texts of the conversation's entries, in order: [label, text] pairs.
  async entries() {
    return this.driver.executeScript(
      "return [...document.querySelectorAll('.message-stream article')]" +
      ".map((a) => [a.querySelector('span').textContent, a.querySelector('p').textContent]);");
  }

  async textOf(css) {
    return this.driver.findElement(By.css(css)).getText();
  }

  async bodyText() {
    return this.driver.executeScript("return document.body.innerText;");
  }

  // Waits until the page's visible text contains `text`.
  async waitForText(text, limitMs = 30_000) {
    await waitFor(async () => (await this.bodyText()).includes(text), `"${text}" on the page`,
                  limitMs);
  }

  // A screenshot of the whole window, kept as a test artifact. Two animation
  // frames first, so the last change has been painted.
  async screenshot(name) {
    await this.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1];" +
      "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
    const png = Buffer.from(await this.driver.takeScreenshot(), "base64");
    if (artifactsDir) {
      fs.mkdirSync(artifactsDir, { recursive: true });
      fs.writeFileSync(path.join(artifactsDir, `${name}.png`), png);
    }
    return png;
  }

  // Element screenshots come back black from this driver: the window's
  // screenshot is cropped to the element's rectangle instead.
  async elementScreenshot(element, name) {
    const png = await this.screenshot(`${name}-window`);
    const rect = await element.getRect();
    const dir = artifactsDir ?? fs.mkdtempSync(path.join(os.tmpdir(), "zuvo-shot-"));
    fs.mkdirSync(dir, { recursive: true });
    const whole = path.join(dir, `${name}-window.png`);
    if (!artifactsDir) fs.writeFileSync(whole, png);
    const out = path.join(dir, `${name}.png`);
    const geometry = `${Math.ceil(rect.width)}x${Math.ceil(rect.height)}+${Math.floor(rect.x)}+${Math.floor(rect.y)}`;
    execFileSync("convert", [whole, "-crop", geometry, "+repage", out]);
    return out;
  }

  // Deletes the session (the host closes its window and ends), then waits
  // until neither the host nor any process it started is left.
  async quit() {
    // Every process the driver, the host and WebKit started, remembered with
    // its start time: one that outlives the host is reparented and would no
    // longer show up below the driver.
    const started = descendants(this.driverProcess.pid).map((pid) => [pid, startTime(pid)]);
    try {
      if (this.driver) await withLimit(this.driver.quit(), 30_000, "deleting the session");
      await waitFor(() => started.every(([pid, time]) => startTime(pid) !== time) &&
                          descendants(this.driverProcess.pid).length === 0,
                    "the host and its processes to end", 30_000);
    } finally {
      this.#kill();
    }
    await waitFor(() => this.driverProcess.exitCode !== null ||
                        this.driverProcess.signalCode !== null,
                  "WebKitWebDriver to end", 10_000);
  }

  // Last resort after a failure: nothing the journey started may outlive it.
  #kill() {
    for (const pid of [...descendants(this.driverProcess.pid).reverse(), this.driverProcess.pid]) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
  }
}

// Runs `body` with a fresh workspace and a launched app; the app is quit and
// the workspace removed whatever happens, and a screenshot is taken even when
// the journey fails, so the artifact shows where it stopped.
export async function journey(name, body, { workspace = new Workspace(), keep = false } = {}) {
  const app = await App.launch(workspace);
  try {
    await body(app, workspace);
  } catch (error) {
    await app.screenshot(`${name}-failed`).catch(() => {});
    throw error;
  } finally {
    await app.quit();
    if (!keep) workspace.remove();
  }
}
