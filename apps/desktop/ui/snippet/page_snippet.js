// The page's only road to the desktop host. Each function exchanges JSON text
// with the WebAssembly module and never rejects: every outcome, failure
// included, comes back as one reply envelope, so the module never has to
// handle a JavaScript exception.

const SHELL_FAILURE_MESSAGE = "桌面 Host 调用失败，请重试。";

function shellCore() {
  const shell = window.__ZUVO_SHELL__;
  return shell ? shell.core : undefined;
}

function successEnvelope(value) {
  // JSON.stringify drops a member whose value is undefined, which is how a
  // command without a result leaves "value" out.
  return JSON.stringify({ ok: true, value: value });
}

function failureEnvelope(message) {
  return JSON.stringify({ ok: false, error: { message: message } });
}

// Only a HostError-like object carries a sentence meant for the user; the
// shell's own refusals are plain strings and get the fixed sentence.
function bridgeFailureMessage(reason) {
  if (reason !== null && typeof reason === "object" && typeof reason.message === "string") {
    return reason.message;
  }
  return SHELL_FAILURE_MESSAGE;
}

async function invokeEnvelope(core, command, args) {
  let value;
  try {
    value = await core.invoke(command, args);
  } catch (reason) {
    return failureEnvelope(bridgeFailureMessage(reason));
  }
  try {
    return successEnvelope(value);
  } catch {
    // A result that cannot be written as JSON (a cycle, a BigInt) cannot
    // reach the module either.
    return failureEnvelope(SHELL_FAILURE_MESSAGE);
  }
}

export function zuvoHasShell() {
  const core = shellCore();
  return Boolean(core) && typeof core.invoke === "function";
}

export async function zuvoInvokeJson(command, argsJson) {
  let args;
  try {
    args = JSON.parse(argsJson);
  } catch {
    // The parser's own English text is not a message for the user.
    return failureEnvelope(SHELL_FAILURE_MESSAGE);
  }
  if (!zuvoHasShell()) return failureEnvelope(SHELL_FAILURE_MESSAGE);
  return invokeEnvelope(shellCore(), command, args);
}

// The module has handled one channel message. The shell keeps only a small
// window of messages ahead of the page; a bridge without flow control needs
// no word.
export function zuvoAcknowledgeMessage() {
  const core = shellCore();
  if (core && typeof core.acknowledge === "function") core.acknowledge();
}

export async function zuvoStartPi(argsJson, callback) {
  let args;
  try {
    const core = shellCore();
    const channel = new core.Channel();
    // Messages may arrive before pi_start answers; they go to the module at
    // once and in the order the shell delivers them. undefined has no JSON
    // text, and the module must always receive text.
    channel.onmessage = (message) => {
      callback(JSON.stringify(message === undefined ? null : message));
    };
    args = JSON.parse(argsJson);
    if (args === null || typeof args !== "object" || Array.isArray(args)) {
      return failureEnvelope(SHELL_FAILURE_MESSAGE);
    }
    args.channel = channel;
  } catch {
    return failureEnvelope(SHELL_FAILURE_MESSAGE);
  }
  if (!zuvoHasShell()) return failureEnvelope(SHELL_FAILURE_MESSAGE);
  return invokeEnvelope(shellCore(), "pi_start", args);
}
