// The stop figures, measured on the real program: the host under WebKitWebDriver (as the journeys
// drive it) with the fake pi first on PATH, streaming an answer the way Pi streams one: every
// message_update carries the whole message so far twice (as "message" and as its event's
// "partial"), and every tenth is a tool-call delta.
//
//   stop_during_stream   the time from a click on "停止" in the middle of such an answer of
//                        --updates updates to the page showing that it stops (the badge leaves
//                        "运行中"), against the same click with Pi idle after a short answer
//                        (median of --runs rounds, one host each) — goal <= 3. A page that lags
//                        behind a flood of messages takes the click late: that lag is what the
//                        user waits for. The idle click counts as at least one frame (60 per
//                        second): nobody sees a change sooner, and an idle click of a few
//                        milliseconds would otherwise turn a few milliseconds of noise into a
//                        doubled figure. A click mid-stream takes from one frame to several,
//                        depending on what the page is doing when it comes, hence 25 rounds by
//                        default: with 5 and no floor, it ranged from 1 to 7 on a quiet machine.
//   stream_peak_host     the host's peak resident memory after the streamed answer and its stop,
//                        against its peak after the idle conversation (start, short answer,
//                        stop) in the same host — goal <= 1.5.
//   stream_peak_page     the same for the window's web process — goal <= 1.5.
// Printed beside them: the time until the page shows "未启动" (Pi gone, every item before its
// exit handled), which also holds the output Pi had queued when the click came.
//
// A click is timed from the moment its mouse-down event is made (the event's own time stamp) to
// the first frame painted after the change, both on the wall clock: the driver's own work before
// a click (finding the element, scrolling it into view) is none of the user's waiting. The click
// comes once the page shows --click-at of the answer's text.
//
//   node stop_bench.mjs --host=PATH --fake-pi=PATH [--runs=N] [--updates=N] [--click-at=F]
//        [--round-limit-seconds=S]
// Needs a display and a session bus (bench/run.sh provides both) and tests/e2e's node modules.

import path from "node:path";

import { benchProject, flagReader, loadHarness, median, startPi, statusKiB, webProcessesOf }
  from "./bench_support.mjs";

const flag = flagReader("stop_bench");

const options = {
  host: path.resolve(flag("host")),
  fakePi: path.resolve(flag("fake-pi")),
  runs: Math.max(1, Number(flag("runs", "25"))),
  updates: Math.max(10, Number(flag("updates", "4000"))),
  clickAt: Math.min(0.9, Math.max(0.05, Number(flag("click-at", "0.3")))),
};
const kRoundLimitMs = 1000 * Number(flag("round-limit-seconds", "300"));

const { App, Key, Workspace, waitFor } = await loadHarness(options.host, options.fakePi);

const kPrompt = "写一段很长的说明";
const kDelta = "流式文本 ";
const kToolEvery = 10;
const kFrameMs = 1000 / 60;

function answerScenario(updates) {
  return {
    rpc: {
      commands: {
        prompt: [
          { response: {} },
          { line: { type: "message_start", message: { role: "user", content: [{ type: "text", text: kPrompt }] } } },
          { answer_stream: { count: updates, delta: kDelta, tool_every: kToolEvery } },
          { line: { type: "agent_settled" } },
        ],
      },
    },
  };
}

// The answer's length in UTF-16 units (as the page's text nodes count) after `updates` updates.
function textLength(updates) {
  const textUpdates = updates - Math.floor(updates / kToolEvery);
  return textUpdates * kDelta.length;
}

// The peak resident memory of the host and of its web process so far.
function peaks(hostPid) {
  const web = webProcessesOf(hostPid).reduce((sum, pid) => sum + statusKiB(pid, "VmHWM"), 0);
  return { host: statusKiB(hostPid, "VmHWM"), web };
}

// Clicks "停止" and gives the milliseconds from the click's mouse-down to the page painting the
// stop taken (the badge leaves "运行中") and to it painting "未启动".
async function timedStop(app) {
  const { driver } = app;
  await driver.executeScript(
    "const badge = document.querySelector('.state-badge');" +
    "const now = () => performance.timeOrigin + performance.now();" +
    "const painted = (resolve) => requestAnimationFrame(() => resolve(now()));" +
    "window.zuvoClickMade = new Promise((resolve) => document.addEventListener('mousedown'," +
    "  (event) => resolve(performance.timeOrigin + event.timeStamp), { capture: true, once: true }));" +
    "let taken = null;" +
    "window.zuvoStopTaken = new Promise((resolve) => (taken = resolve));" +
    "window.zuvoStopShown = new Promise((resolve) => {" +
    "  const check = () => {" +
    "    if (taken !== null && badge.textContent !== '运行中') {" +
    "      painted(taken);" +
    "      taken = null;" +
    "    }" +
    "    if (badge.textContent !== '未启动') return;" +
    "    observer.disconnect();" +
    "    painted(resolve);" +
    "  };" +
    "  const observer = new MutationObserver(check);" +
    "  observer.observe(badge, { childList: true, characterData: true, subtree: true });" +
    "});");
  await (await app.button("停止")).click();
  const [made, taken, stopped] = await driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1];" +
    "Promise.all([window.zuvoClickMade, window.zuvoStopTaken, window.zuvoStopShown]).then(done);");
  return { taken: taken - made, stopped: stopped - made };
}

// Resolves once the page's newest answer has reached `length` characters.
async function answerReaches(app, length) {
  await app.driver.executeAsyncScript(
    "const [length, done] = [arguments[0], arguments[arguments.length - 1]];" +
    "const stream = document.querySelector('.message-stream');" +
    // Text nodes' lengths cost nothing to read; textContent would copy the whole answer on
    // every change and slow the page it measures.
    "const reached = () => {" +
    "  const answers = stream.querySelectorAll('article.message-agent p');" +
    "  const last = answers[answers.length - 1];" +
    "  if (last === undefined) return false;" +
    "  let shown = 0;" +
    "  for (const node of last.childNodes) if (node.nodeType === Node.TEXT_NODE) shown += node.length;" +
    "  return shown >= length;" +
    "};" +
    "if (reached()) { done(true); return; }" +
    "const observer = new MutationObserver(() => {" +
    "  if (reached()) { observer.disconnect(); done(true); }" +
    "});" +
    "observer.observe(stream, { childList: true, characterData: true, subtree: true });",
    length);
}

async function round() {
  const workspace = new Workspace();
  const project = benchProject(workspace);
  workspace.setPiScenario(answerScenario(20));
  const app = await App.launch(workspace);
  try {
    await app.waitForPage();
    await app.driver.manage().setTimeouts({ script: kRoundLimitMs });
    const [hostPid] = app.hostPids();

    // The idle conversation: a short answer, then the click with Pi idle.
    let composer = await startPi(app, project);
    await composer.sendKeys(kPrompt, Key.ENTER);
    await waitFor(async () => (await app.entries()).some(([, text]) => text === "Pi 已就绪。"),
                  "the short answer to settle", kRoundLimitMs);
    const idleStop = await timedStop(app);
    const idlePeaks = peaks(hostPid);

    // The streamed answer, and the click in its middle.
    workspace.setPiScenario(answerScenario(options.updates));
    composer = await startPi(app, project);
    await composer.sendKeys(kPrompt, Key.ENTER);
    await answerReaches(app, Math.floor(options.clickAt * textLength(options.updates)));
    const streamStop = await timedStop(app);
    const streamPeaks = peaks(hostPid);
    const streamed = workspace.piRecords().filter((r) => "streamed" in r).at(-1)?.streamed;
    return { idleStop, streamStop, idlePeaks, streamPeaks, streamed };
  } finally {
    await app.quit();
    workspace.remove();
  }
}

const ms = (x) => x.toFixed(1);
const mib = (kib) => (kib / 1024).toFixed(1);

const results = [];
for (let i = 0; i < options.runs; ++i) {
  const r = await round();
  console.error(`stop round ${i + 1}: taken idle ${ms(r.idleStop.taken)} ms, mid-stream ` +
                `${ms(r.streamStop.taken)} ms; stopped idle ${ms(r.idleStop.stopped)} ms, ` +
                `mid-stream ${ms(r.streamStop.stopped)} ms (Pi wrote ${r.streamed} of ` +
                `${options.updates} updates); peak idle host ${mib(r.idlePeaks.host)} MiB, page ` +
                `${mib(r.idlePeaks.web)} MiB; after the stream host ${mib(r.streamPeaks.host)} ` +
                `MiB, page ${mib(r.streamPeaks.web)} MiB`);
  results.push(r);
}
const idle = median(results.map((r) => r.idleStop.taken));
const stream = median(results.map((r) => r.streamStop.taken));
const baseline = Math.max(idle, kFrameMs);
const idleStopped = median(results.map((r) => r.idleStop.stopped));
const streamStopped = median(results.map((r) => r.streamStop.stopped));
const hostRatio = median(results.map((r) => r.streamPeaks.host / r.idlePeaks.host));
const pageRatio = median(results.map((r) => r.streamPeaks.web / r.idlePeaks.web));
console.log(`stop taken with Pi idle: median ${ms(idle)} ms (counted as ${ms(baseline)} ms, at ` +
            `least one frame); in the middle of ${options.updates} whole-text updates: median ` +
            `${ms(stream)} ms`);
console.log(`Pi shown stopped with Pi idle: median ${ms(idleStopped)} ms; in the middle of the ` +
            `stream: median ${ms(streamStopped)} ms (${(streamStopped / idleStopped).toFixed(2)} times)`);
console.log(`stop_during_stream: ratio ${(stream / baseline).toFixed(2)} (goal <= 3)`);
console.log(`stream_peak_host: ratio ${hostRatio.toFixed(2)} (goal <= 1.5)`);
console.log(`stream_peak_page: ratio ${pageRatio.toFixed(2)} (goal <= 1.5)`);
