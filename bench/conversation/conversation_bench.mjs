// The conversation figures, measured on the real program: the host under WebKitWebDriver (as the
// journeys drive it) with the fake pi first on PATH, streaming an answer of text deltas as fast as
// the pipes take them.
//
//   conversation_render   a streamed answer in the workspace page, from the prompt's Enter to the
//                         first painted frame after its last delta, against bare_conversation's
//                         minimal page fed the same deltas in the same channel messages (median
//                         of --runs alternating rounds, after one warm-up round each) — goal <= 2.
//                         The minimal page is as cheap as such a page can be made: it appends to
//                         bounded text nodes and follows the end once a frame, as the workspace
//                         page does, so the figure is what the workbench adds, not what a naive
//                         page loses (one growing text node makes each delta cost the whole
//                         answer so far; following the end on every delta lays the page out on
//                         every delta).
//   conversation_growth   in an answer of --long-deltas deltas, the time of its last --window
//                         deltas against its first --window — goal <= 1.2. The first window also
//                         carries the answer's start (its entry, the first frames), so the second
//                         window is printed beside it for information.
//                         The page draws a fast answer at most every 100 ms, so a window is read
//                         off the draws around it: the default windows, a quarter of the answer
//                         each, last over a second, which those draws blur by well under a tenth.
//   memory_growth         the host's resident memory after a second identical conversation
//                         against after the first, each one start, prompt, answer and stop —
//                         goal <= 1.02. The idle host reads the same within half a MiB from one
//                         run to the next (0.3%), so 2% is well beyond noise. The web process is
//                         printed beside it but has no figure: its collector runs when it likes,
//                         and its readings after identical conversations differ by 10% and more.
//                         The idle host's memory is printed for information.
//
// Timings are taken inside each page by measure.js (performance.now()), never through the driver,
// which only starts a round and collects its result. The host runs with --automation (the
// driver's session); the baseline without.
//
//   node conversation_bench.mjs --host=PATH --fake-pi=PATH --bare=PATH [--runs=N]
//        [--deltas=N] [--long-deltas=N] [--window=N] [--round-limit-seconds=S]
// Needs a display and a session bus (bench/run.sh provides both) and tests/e2e's node modules.

import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { benchProject, flagReader, loadHarness, median, startPi, statusKiB, webProcessesOf }
  from "./bench_support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const flag = flagReader("conversation_bench");

const options = {
  host: path.resolve(flag("host")),
  fakePi: path.resolve(flag("fake-pi")),
  bare: path.resolve(flag("bare")),
  runs: Math.max(1, Number(flag("runs", "5"))),
  deltas: Math.max(1, Number(flag("deltas", "10000"))),
  longDeltas: Math.max(2, Number(flag("long-deltas", "100000"))),
  window: Math.max(1, Number(flag("window", "25000"))),
};
if (3 * options.window > options.longDeltas) {
  console.error("conversation_bench: --long-deltas must hold three --window spans");
  process.exit(2);
}

const { App, Key, Workspace, waitFor } = await loadHarness(options.host, options.fakePi);

const measureScript = fs.readFileSync(path.join(here, "measure.js"), "utf8");
const kPrompt = "写一段很长的说明";
// A round that never finishes (a page that lost the answer) fails the run instead of hanging it.
const kRoundLimitMs = 1000 * Number(flag("round-limit-seconds", "600"));

// A long answer's words, with a line break now and then as in real answers.
function delta(i) {
  return i % 16 === 15 ? `第${i % 10}行。\n` : "流式文本 ";
}

// The lengths the answer reaches after 1, 2, ... n deltas.
function lengthsAfter(n) {
  const out = new Array(n + 1);
  out[0] = 0;
  for (let i = 0; i < n; ++i) out[i + 1] = out[i] + delta(i).length;
  return out;
}

function answerScenario(n) {
  const lines = [
    { response: {} },
    { line: { type: "message_start", message: { role: "user", content: [{ type: "text", text: kPrompt }] } } },
  ];
  let whole = "";
  for (let i = 0; i < n; ++i) {
    const text = delta(i);
    whole += text;
    lines.push({
      line: {
        type: "message_update",
        message: { role: "assistant", content: [] },
        assistantMessageEvent: { type: "text_delta", delta: text },
      },
    });
  }
  lines.push({ line: { type: "message_end", message: { role: "assistant", content: [{ type: "text", text: whole }] } } });
  lines.push({ line: { type: "agent_settled" } });
  return { rpc: { commands: { prompt: lines } } };
}

function measureConfig(n, marks) {
  const lengths = lengthsAfter(n);
  return {
    stream: ".message-stream",
    text: "article.message-agent p",
    total: lengths[n],
    marks: marks.map(([name, count]) => [name, lengths[count]]),
  };
}

// Resident memory of the host and its web process once it stops moving: readings a quarter of a
// second apart until two agree within 1% (at most ten seconds).
async function settledRss(hostPid) {
  const read = () => {
    const web = webProcessesOf(hostPid).reduce((sum, pid) => sum + statusKiB(pid, "VmRSS"), 0);
    return { host: statusKiB(hostPid, "VmRSS"), web };
  };
  let last = read();
  for (let i = 0; i < 40; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 250));
    const now = read();
    const total = (r) => r.host + r.web;
    if (Math.abs(total(now) - total(last)) <= 0.01 * total(last)) return now;
    last = now;
  }
  return last;
}

async function twoFrames(app) {
  await app.driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1];" +
    "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
}

// Starts Pi in the launched host's page, then prompts it and returns measure.js's result.
async function hostConversation(app, project, config) {
  const composer = await startPi(app, project);
  await app.driver.manage().setTimeouts({ script: kRoundLimitMs });
  await app.driver.executeScript(
    measureScript +
    ";const measure = window.zuvoBenchMeasure(arguments[0]);" +
    "window.zuvoBenchDone = measure.done;" +
    // The prompt leaves on this key; a capturing listener sees it before the page does.
    "const onKey = (e) => {" +
    "  if (e.key !== 'Enter') return;" +
    "  document.removeEventListener('keydown', onKey, true);" +
    "  measure.begin();" +
    "};" +
    "document.addEventListener('keydown', onKey, true);",
    config);
  await composer.sendKeys(kPrompt, Key.ENTER);
  return app.driver.executeAsyncScript(
    "const done = arguments[arguments.length - 1]; window.zuvoBenchDone.then(done);");
}

async function hostRound(scenario, config, body) {
  const workspace = new Workspace();
  workspace.setPiScenario(scenario);
  const project = benchProject(workspace);
  const app = await App.launch(workspace);
  try {
    await app.waitForPage();
    return await body(app, project, workspace);
  } finally {
    await app.quit();
    workspace.remove();
  }
}

function bareRound(scenario, config) {
  const workspace = new Workspace();
  workspace.setPiScenario(scenario);
  const prompt = { type: "prompt", id: "bench-1", message: kPrompt };
  return new Promise((resolve, reject) => {
    const child = spawn(options.bare, [`--measure=${path.join(here, "measure.js")}`,
                                       `--config=${JSON.stringify(config)}`,
                                       `--prompt=${JSON.stringify(prompt)}`], {
      env: {
        ...process.env,
        PATH: `${workspace.bin}:${process.env.PATH}`,
        ZUVO_FAKE_PI_SCENARIO: workspace.piScenario,
        ZUVO_FAKE_PI_LOG: workspace.piLog,
        NO_AT_BRIDGE: "1",
      },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let err = "";
    const timer = setTimeout(() => child.kill("SIGKILL"), kRoundLimitMs);
    child.stderr.on("data", (chunk) => (err += chunk));
    child.on("close", (code) => {
      clearTimeout(timer);
      workspace.remove();
      const match = /^zuvo-bench: result (.*)$/m.exec(err);
      if (code === 0 && match) {
        resolve(JSON.parse(match[1]));
      } else {
        reject(new Error(`bare_conversation failed (${code}):\n${err.slice(-2000)}`));
      }
    });
  });
}

const ms = (x) => x.toFixed(1);
const mib = (kib) => (kib / 1024).toFixed(1);

// 1. Rendering against the minimal page.
const renderScenario = answerScenario(options.deltas);
const renderConfig = measureConfig(options.deltas, []);
const ours = [];
const theirs = [];
for (let round = -1; round < options.runs; ++round) {
  const a = await hostRound(renderScenario, renderConfig,
                            (app, project) => hostConversation(app, project, renderConfig));
  const b = await bareRound(renderScenario, renderConfig);
  const spanA = a.end - a.begin;
  const spanB = b.end - b.begin;
  console.error(`conversation round ${round < 0 ? "warm-up" : round + 1}: ` +
                `workspace page ${ms(spanA)} ms, minimal page ${ms(spanB)} ms`);
  if (round >= 0) {
    ours.push(spanA);
    theirs.push(spanB);
  }
}
console.log(`conversation of ${options.deltas} deltas, workspace page: median ${ms(median(ours))} ms`);
console.log(`conversation of ${options.deltas} deltas, minimal page: median ${ms(median(theirs))} ms`);

// 2. The first and the last window of a long answer.
const n = options.longDeltas;
const longConfig = measureConfig(n, [["first", 1], ["afterFirst", 1 + options.window],
                                     ["afterSecond", 1 + 2 * options.window],
                                     ["beforeLast", n - options.window], ["last", n]]);
const long = await hostRound(answerScenario(n), longConfig,
                             (app, project) => hostConversation(app, project, longConfig));
const firstSpan = long.marks.afterFirst - long.marks.first;
const secondSpan = long.marks.afterSecond - long.marks.afterFirst;
const lastSpan = long.marks.last - long.marks.beforeLast;
console.log(`answer of ${n} deltas: first ${options.window} in ${ms(firstSpan)} ms, ` +
            `second ${ms(secondSpan)} ms, last ${ms(lastSpan)} ms, ` +
            `whole ${ms(long.end - long.begin)} ms`);

// 3. Idle memory, and two identical conversations one after the other.
const memoryConfig = measureConfig(options.deltas, []);
const memory = await hostRound(renderScenario, memoryConfig, async (app, project) => {
  const [hostPid] = app.hostPids();
  await twoFrames(app);
  const idle = await settledRss(hostPid);
  const after = [];
  for (let i = 0; i < 2; ++i) {
    await hostConversation(app, project, memoryConfig);
    await waitFor(async () => (await app.entries()).filter(([, text]) => text === "Pi 已就绪。").length > i,
                  "Pi to settle after its answer", kRoundLimitMs);
    await app.click("停止");
    await waitFor(async () => (await app.textOf(".state-badge")) === "未启动", "Pi to stop");
    await twoFrames(app);
    after.push(await settledRss(hostPid));
  }
  return { idle, after };
});
console.log(`idle host: resident ${mib(memory.idle.host)} MiB, its web process ${mib(memory.idle.web)} MiB`);
memory.after.forEach((r, i) => console.log(
  `after conversation ${i + 1}: host ${mib(r.host)} MiB, web process ${mib(r.web)} MiB`));
console.log(`web process after the second conversation against after the first: ` +
            `${(memory.after[1].web / memory.after[0].web).toFixed(3)}`);

console.log(`conversation_render: ratio ${(median(ours) / median(theirs)).toFixed(2)} (goal <= 2)`);
console.log(`conversation_growth: ratio ${(lastSpan / firstSpan).toFixed(2)} (goal <= 1.2)`);
console.log(`memory_growth: ratio ${(memory.after[1].host / memory.after[0].host).toFixed(3)} (goal <= 1.02)`);
