// Browser-test harness: the built front end served on loopback under the
// production policy, opened in Debian's Chromium through playwright-core, with
// a scripted stand-in for the desktop shell's bridge.
//
// A page test reads like this:
//
//   import { test } from "node:test";
//   import { PROBE, SNAPSHOT, openWorkbench } from "./harness.mjs";
//
//   test("my page", async (t) => {
//     const wb = await openWorkbench(t, {
//       // Each command answers with {value}, {error: {message}} (a HostError),
//       // {reject: "text"} (a shell refusal) or {pending: true} (answer later
//       // with wb.answer(callIndex, reply)). Unlisted commands are refused.
//       // A function gets the call's args and returns one of those.
//       host: { app_bootstrap: { value: SNAPSHOT }, pi_probe: { value: PROBE } },
//       // bridge: false opens the page without the shell (browser preview).
//       width: 1280,
//     });
//     await wb.page.getByRole("button", { name: "设置" }).click();
//     wb.calls();                 // [{command, args}] in the order sent
//     await wb.pushChannel(channelId, message);   // a host-to-page message
//     await wb.screenshot("settings-1280");       // kept under the artifacts folder
//   });
//   // End each test with `await wb.assertClean()`: zero console errors and
//   // zero policy violations. The page and server close after the test.
//
// Environment: ZUVO_UI_DIST (the built dist folder, required),
// ZUVO_E2E_ARTIFACTS (screenshot folder), ZUVO_CHROMIUM (default
// /usr/bin/chromium).

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { after } from "node:test";
import { chromium } from "playwright-core";
// Without tests/e2e/node_modules (scripts/setup.sh installs it from the lock
// file) the import above fails and names the missing package.

// The answers of app_bootstrap and pi_probe that most tests start from: a ready
// host and a Pi that was found.
export const SNAPSHOT = {
  schemaVersion: 1,
  zuvoVersion: "0.1.0",
  platform: { os: "linux", arch: "x86_64", family: "unix" },
  runtimeStatus: "ready",
  piStatus: "notConnected",
  cloudStatus: "notConnected",
};
export const PROBE = { executable: "/usr/local/bin/pi", version: "0.9.1" };

export const PRODUCTION_POLICY =
  "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; " +
  "img-src 'self' data:; font-src 'self'; connect-src 'self' ipc:; " +
  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
};

function sha256(bytes) {
  return "'sha256-" + createHash("sha256").update(bytes).digest("base64") + "'";
}

// The policy the shell sends: the production policy with the digests of the
// two script files on every page and of the inline module script on the index.
function policyFor(dist, path) {
  const scripts = [];
  for (const file of listFiles(dist)) {
    if (file.endsWith(".js")) scripts.push(sha256(readFileSync(join(dist, file))));
  }
  if (path === "/index.html") {
    const html = readFileSync(join(dist, "index.html"), "utf8");
    const inline = html.match(/<script type="module">([\s\S]*?)<\/script>/);
    if (inline) scripts.push(sha256(Buffer.from(inline[1], "utf8")));
  }
  return PRODUCTION_POLICY.replace(
    "script-src 'self' 'wasm-unsafe-eval'",
    ["script-src 'self' 'wasm-unsafe-eval'", ...scripts].join(" "),
  );
}

function listFiles(dir, prefix = "") {
  const out = [];
  for (const name of readdirSync(join(dir, prefix))) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(dir, rel)).isDirectory()) out.push(...listFiles(dir, rel));
    else out.push(rel);
  }
  return out;
}

// Serves dist on 127.0.0.1 with an exact-path lookup, like the shell's asset table.
export async function serveDist(dist) {
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const path = url.pathname === "/" ? "/index.html" : url.pathname;
    // Chromium asks for a site icon on its own; the shell's web view does not.
    if (path === "/favicon.ico") {
      res.writeHead(204);
      res.end();
      return;
    }
    const file = normalize(join(dist, path));
    if (!file.startsWith(normalize(dist) + sep) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
      return;
    }
    res.writeHead(200, {
      "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Security-Policy": policyFor(dist, path),
      "Cache-Control": "no-store",
    });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  // The browser outlives each test's page and keeps its sockets to the server, some opened ahead
  // of any request; close() alone waited for Node's request timeout to drop those, up to minutes.
  const close = () =>
    new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    });
  return { origin: `http://127.0.0.1:${port}`, close };
}

// Injected before the page's own scripts, as the shell injects its bridge.
// Calls go to the test through window.__zuvoTestInvoke (a Playwright binding).
function bridgeScript(withBridge) {
  return `(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
      window.__violations.push(e.violatedDirective + " " + e.blockedURI);
    });
    if (!${withBridge}) return;
    const channels = [];
    window.__zuvoTestChannels = channels;
    class Channel {
      constructor() {
        this.id = channels.length;
        this.onmessage = undefined;
        channels.push(this);
      }
      toJSON() { return { __zuvoChannel: this.id }; }
    }
    window.__ZUVO_SHELL__ = {
      core: {
        Channel,
        invoke(command, args) {
          const plain = JSON.parse(JSON.stringify(args === undefined ? null : args));
          return window.__zuvoTestInvoke(command, plain).then((reply) => {
            if (reply && "reject" in reply) throw reply.reject;
            if (reply && "error" in reply) throw reply.error;
            return reply ? reply.value : undefined;
          });
        },
      },
    };
  })();`;
}

// The persistent context gives every run a fresh --user-data-dir of its own.
export function chromiumOptions() {
  return {
    executablePath: process.env.ZUVO_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  };
}

export function artifactsDir() {
  const dir = process.env.ZUVO_E2E_ARTIFACTS ?? join(process.cwd(), "artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

// One browser per test file, with a fresh profile; each test gets a page of
// its own, so tests share nothing but the browser process.
let shared;
async function browserContext() {
  if (!shared) {
    const profile = mkdtempSync(join(tmpdir(), "zuvo-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
      ...chromiumOptions(),
      viewport: { width: 1280, height: 800 },
    });
    shared = { context, profile };
  }
  return shared.context;
}

after(async () => {
  if (!shared) return;
  await shared.context.close();
  rmSync(shared.profile, { recursive: true, force: true });
  shared = undefined;
});

export async function openWorkbench(t, options = {}) {
  const dist = process.env.ZUVO_UI_DIST;
  assert.ok(dist && existsSync(join(dist, "index.html")), "ZUVO_UI_DIST must name the built dist folder");
  const server = await serveDist(dist);
  const context = await browserContext();
  const page = await context.newPage();
  await page.setViewportSize({ width: options.width ?? 1280, height: options.height ?? 800 });
  const consoleErrors = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") consoleErrors.push(msg.text());
  });
  page.on("pageerror", (error) => consoleErrors.push(String(error)));

  const host = options.host ?? {};
  const calls = [];
  const waiting = new Map();
  await page.exposeFunction("__zuvoTestInvoke", (command, args) => {
    const index = calls.length;
    calls.push({ command, args });
    let script = host[command];
    if (typeof script === "function") script = script(args, index);
    if (script === undefined) return { reject: "command not allowed" };
    if (script.pending) return new Promise((resolve) => waiting.set(index, resolve));
    return script;
  });
  await page.addInitScript(bridgeScript(options.bridge !== false));

  t.after(async () => {
    await page.close();
    await server.close();
  });

  await page.goto(server.origin + "/index.html");
  await page.waitForFunction(() => window.wasmBindings !== undefined);

  const wb = {
    page,
    origin: server.origin,
    calls: () => calls.map((c) => ({ ...c })),
    async answer(index, reply) {
      const resolve = waiting.get(index);
      assert.ok(resolve, `call ${index} is not waiting`);
      waiting.delete(index);
      resolve(reply);
    },
    async pushChannel(channelId, message) {
      await page.evaluate(
        ([id, m]) => window.__zuvoTestChannels[id].onmessage(m),
        [channelId, message],
      );
    },
    async screenshot(name) {
      const path = join(artifactsDir(), `${name}.png`);
      await page.screenshot({ path, fullPage: false });
      return path;
    },
    async violations() {
      return page.evaluate(() => window.__violations);
    },
    consoleErrors: () => [...consoleErrors],
    // Zero console errors and zero policy violations so far.
    async assertClean() {
      assert.deepEqual(await wb.violations(), []);
      assert.deepEqual(consoleErrors, []);
    },
  };
  return wb;
}
