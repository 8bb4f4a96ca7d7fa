// The four content pages in Chromium, with the harness standing in for the
// shell's bridge: their fixed texts, their disabled actions, no command sent,
// and the catalogue line that only the desktop shell changes. Every test ends
// with zero console errors and zero policy violations.

import assert from "node:assert/strict";
import { test } from "node:test";
import { PROBE, SNAPSHOT, openWorkbench } from "./harness.mjs";

const host = () => ({ app_bootstrap: { value: SNAPSHOT }, pi_probe: { value: PROBE } });

async function nav(page, label) {
  await page.locator(".nav-item", { hasText: label }).click();
}

const contentPages = [
  {
    label: "找插件",
    description: "按用途、安全信息和兼容情况查找 Pi 插件包。",
    empty: "暂无可展示的目录数据",
    actions: [],
  },
  {
    label: "能力市场",
    description: "从目标和产物出发，运行由 Pi 插件组成的能力场景。",
    empty: "暂无可运行的能力",
    actions: ["桌面后端未连接，操作暂不可用"],
  },
  {
    label: "任务",
    description: "查看本地任务、云端执行和需要你确认的步骤。",
    empty: "还没有任务",
    actions: [],
  },
  {
    label: "账户",
    description: "不登录也可以继续使用本地 Pi。登录后可使用积分、跨设备账号和平台能力。",
    empty: "当前仅本地使用",
    actions: ["登录青禾账号"],
  },
];

test("the content pages show their texts, keep their actions disabled and send nothing", async (t) => {
  const wb = await openWorkbench(t, { host: host() });
  const { page } = wb;
  await page.waitForFunction(
    () => !document.querySelector(".status-bar > span")?.textContent.includes("正在探测"),
  );
  const sentAtStart = wb.calls().length;
  for (const c of contentPages) {
    await nav(page, c.label);
    const shown = await page.locator("main .content-page").evaluate((root) => ({
      eyebrow: root.querySelector(".page-heading .eyebrow").textContent,
      title: root.querySelector(".page-heading h1").textContent,
      description: root.querySelector(".page-heading p:not(.eyebrow)").textContent,
      empty: root.querySelector(".empty-state h2").textContent,
      disabled: [...root.querySelectorAll("button")]
        .filter((b) => b.disabled)
        .map((b) => b.textContent),
    }));
    assert.deepEqual(shown, {
      eyebrow: "可以使用",
      title: c.label,
      description: c.description,
      empty: c.empty,
      disabled: c.actions,
    });
    for (const action of c.actions) {
      await page.getByRole("button", { name: action }).click({ force: true });
    }
    await wb.screenshot(`content-${c.label}-1280`);
  }
  await nav(page, "找插件");
  await page.getByRole("searchbox").fill("git");
  await page.getByRole("button", { name: "趋势榜" }).click();
  assert.equal(await page.locator(".segmented .selected").textContent(), "综合榜");
  assert.equal(wb.calls().length, sentAtStart);
  await wb.assertClean();
});

test("the catalogue line says the cloud catalogue is not configured only in the desktop shell", async (t) => {
  const line = (page) => page.locator(".section-heading span");
  const desktop = await openWorkbench(t, { host: host() });
  await nav(desktop.page, "找插件");
  assert.equal(await line(desktop.page).textContent(), "尚未配置云端目录；本地 Pi 功能不受影响。");
  await desktop.assertClean();

  const preview = await openWorkbench(t, { bridge: false });
  await nav(preview.page, "找插件");
  assert.equal(await line(preview.page).textContent(), "尚未读取云端插件目录。");
  assert.deepEqual(preview.calls(), []);
  await preview.assertClean();
});
