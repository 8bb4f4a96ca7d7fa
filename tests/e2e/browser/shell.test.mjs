// The application shell in Chromium: the built front end served on loopback
// under the production policy, with and without a stand-in for the shell's
// bridge. Every test ends with zero console errors and zero policy violations.

import assert from "node:assert/strict";
import { test } from "node:test";
import { PROBE, SNAPSHOT, openWorkbench } from "./harness.mjs";

const hostError = (message) => ({
  error: { code: "INTERNAL_ERROR", message, retryable: false },
});

async function shellTexts(page) {
  return page.evaluate(() => {
    const chips = [...document.querySelectorAll(".global-status .status-chip")];
    const footer = [...document.querySelectorAll(".status-bar > span")];
    return {
      chip: chips[2].textContent,
      chipClass: chips[2].className,
      version: footer[0].textContent,
      notice: document.querySelector(".fixture-notice")?.textContent ?? null,
    };
  });
}

async function waitUntilProbed(page) {
  await page.waitForFunction(
    () => !document.querySelector(".status-bar > span")?.textContent.includes("正在探测"),
  );
}

test("preview without the bridge shows the notice and sends nothing", async (t) => {
  const wb = await openWorkbench(t, { bridge: false });
  const texts = await shellTexts(wb.page);
  assert.equal(texts.chip, "Pi 状态：浏览器离线预览");
  assert.equal(texts.version, "官方 Pi 版本：尚未获取 · 配置：尚未获取");
  assert.equal(
    texts.notice,
    "界面预览数据：尚未连接桌面后端，不会安装插件、运行能力或产生费用。",
  );
  assert.equal(await wb.page.getByRole("status").count(), 1);
  assert.deepEqual(wb.calls(), []);
  await wb.assertClean();
});

const bootstrapCases = [
  {
    name: "both succeed",
    host: { app_bootstrap: { value: SNAPSHOT }, pi_probe: { value: PROBE } },
    chip: "Pi 0.9.1 已探测",
    chipClass: "status-chip status-ok",
    version: "官方 Pi 版本：0.9.1 · /usr/local/bin/pi",
  },
  {
    name: "app_bootstrap fails, pi_probe still sent and succeeds",
    host: { app_bootstrap: hostError("本地数据操作失败，请重试并保留诊断信息。"), pi_probe: { value: PROBE } },
    chip: "Pi 0.9.1 已探测",
    chipClass: "status-chip status-ok",
    version: "官方 Pi 版本：0.9.1 · /usr/local/bin/pi",
  },
  {
    name: "pi_probe fails with the host's error",
    host: { app_bootstrap: { value: SNAPSHOT }, pi_probe: hostError("未找到 Pi 可执行文件。") },
    chip: "Pi 状态：探测失败",
    chipClass: "status-chip status-pending",
    version: "官方 Pi 版本：探测失败",
  },
  {
    name: "both refused by the shell",
    host: {},
    chip: "Pi 状态：探测失败",
    chipClass: "status-chip status-pending",
    version: "官方 Pi 版本：探测失败",
  },
];

for (const c of bootstrapCases) {
  test(`bootstrap: ${c.name}`, async (t) => {
    const wb = await openWorkbench(t, { host: c.host });
    await waitUntilProbed(wb.page);
    const texts = await shellTexts(wb.page);
    assert.equal(texts.chip, c.chip);
    assert.equal(texts.chipClass, c.chipClass);
    assert.equal(texts.version, c.version);
    assert.equal(texts.notice, null);
    assert.deepEqual(wb.calls(), [
      { command: "app_bootstrap", args: {} },
      { command: "pi_probe", args: { request: { executable: null } } },
    ]);
    await wb.assertClean();
  });
}

test("navigation keeps exactly one active item and the theme switch sets data-theme", async (t) => {
  const wb = await openWorkbench(t, {
    host: { app_bootstrap: { value: SNAPSHOT }, pi_probe: { value: PROBE } },
  });
  const { page } = wb;
  const active = () =>
    page.evaluate(() =>
      [...document.querySelectorAll(".nav-item")]
        .filter((b) => b.classList.contains("active") || b.hasAttribute("aria-current"))
        .map((b) => [b.textContent, b.getAttribute("aria-current")]),
    );
  assert.deepEqual(await active(), [["台工作台", "page"]]);
  await page.getByRole("button", { name: "设置" }).click();
  assert.deepEqual(await active(), [["设设置", "page"]]);
  assert.equal(await page.locator("main h1").textContent(), "设置");

  const shell = page.locator(".app-shell");
  const theme = page.locator(".theme-button");
  const headerColour = () =>
    page.evaluate(() => getComputedStyle(document.querySelector(".global-header")).backgroundColor);
  assert.equal(await shell.getAttribute("data-theme"), "light");
  assert.equal(await theme.textContent(), "深色");
  assert.equal(await headerColour(), "rgb(255, 255, 255)");
  await theme.click();
  assert.equal(await shell.getAttribute("data-theme"), "dark");
  assert.equal(await theme.textContent(), "浅色");
  assert.equal(await theme.getAttribute("aria-label"), "切换到浅色外观");
  assert.equal(await headerColour(), "rgb(25, 31, 28)");
  await wb.screenshot("shell-dark-1280");
  await page.reload();
  await page.waitForFunction(() => window.wasmBindings !== undefined);
  assert.equal(await shell.getAttribute("data-theme"), "light");
  await wb.assertClean();
});

test("layout at 1280, 1099, 899 and 639 pixels", async (t) => {
  const wb = await openWorkbench(t, {
    host: { app_bootstrap: { value: SNAPSHOT }, pi_probe: { value: PROBE } },
  });
  const { page } = wb;
  await waitUntilProbed(page);
  const layout = () =>
    page.evaluate(() => {
      const shown = (el) => getComputedStyle(el).display !== "none";
      const nav = document.querySelector(".primary-navigation").getBoundingClientRect();
      const header = document.querySelector(".global-header").getBoundingClientRect();
      return {
        localChip: shown(document.querySelector(".status-local")),
        chipsShown: [...document.querySelectorAll(".status-chip")].filter(shown).length,
        navBelowHeader: Math.round(nav.top) === Math.round(header.bottom),
        navWidth: Math.round(nav.width),
        navHeight: Math.round(nav.height),
        glyphsShown: [...document.querySelectorAll(".nav-glyph")].filter(shown).length,
      };
    });
  const expected = {
    1280: { localChip: true, chipsShown: 3, navWidth: 72, glyphsShown: 6 },
    1099: { localChip: true, chipsShown: 3, navWidth: 72, glyphsShown: 6 },
    899: { localChip: false, chipsShown: 2, navWidth: 72, glyphsShown: 6 },
    639: { localChip: false, chipsShown: 0, navWidth: 639, glyphsShown: 0, navHeight: 60 },
  };
  for (const [width, want] of Object.entries(expected)) {
    await page.setViewportSize({ width: Number(width), height: 800 });
    const got = await layout();
    for (const [key, value] of Object.entries(want)) {
      assert.equal(got[key], value, `${key} at ${width} px`);
    }
    assert.ok(got.navBelowHeader, `navigation right under the header at ${width} px`);
    await wb.screenshot(`shell-${width}`);
  }
  await wb.assertClean();
});

test("the served policy refuses inline scripts and style attributes", async (t) => {
  const wb = await openWorkbench(t, { bridge: false });
  const outcome = await wb.page.evaluate(async () => {
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.body.appendChild(script);
    const probe = document.createElement("div");
    probe.setAttribute("style", "width: 123px");
    document.body.appendChild(probe);
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { ran: window.__inlineRan === true };
  });
  assert.equal(outcome.ran, false);
  const violations = await wb.violations();
  assert.ok(violations.some((v) => v.startsWith("script-src")), JSON.stringify(violations));
  assert.ok(violations.some((v) => v.startsWith("style-src")), JSON.stringify(violations));
});

test("skip link, reduced motion and forced colours", async (t) => {
  const wb = await openWorkbench(t, { bridge: false });
  const { page } = wb;
  const skipTop = () =>
    page.evaluate(() => document.querySelector(".skip-link").getBoundingClientRect().bottom);
  assert.ok((await skipTop()) <= 0, "the skip link is out of view before it has focus");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.className), "skip-link");
  assert.ok((await skipTop()) > 0, "the focused skip link is shown");

  const transition = () =>
    page.evaluate(() => getComputedStyle(document.querySelector(".theme-button")).transitionDuration);
  assert.match(await transition(), /0\.12s/);
  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.match(await transition(), /^0s(, 0s)*$/);

  const dotBorder = () =>
    page.evaluate(() => getComputedStyle(document.querySelector(".status-dot")).borderTopWidth);
  assert.equal(await dotBorder(), "0px");
  await page.emulateMedia({ forcedColors: "active" });
  assert.equal(await dotBorder(), "1px");
  await wb.assertClean();
});
