// The page snippet against a fake shell bridge: the module only ever sees the
// reply envelopes and channel texts produced here.
import assert from "node:assert/strict";
import { afterEach, describe, test } from "node:test";

import {
  zuvoAcknowledgeMessage, zuvoHasShell, zuvoInvokeJson, zuvoStartPi,
} from "../page_snippet.js";

const SHELL_FAILURE = '{"ok":false,"error":{"message":"桌面 Host 调用失败，请重试。"}}';

class FakeChannel {
  constructor() {
    this.onmessage = undefined;
  }
}

// Installs a bridge whose invoke records its calls and answers with `answer`.
function installShell(answer, { Channel = FakeChannel } = {}) {
  const calls = [];
  globalThis.window = {
    __ZUVO_SHELL__: {
      core: {
        invoke(command, args) {
          calls.push({ command, args });
          return answer(command, args);
        },
        Channel,
      },
    },
  };
  return calls;
}

const hostError = {
  code: "INTERNAL_ERROR",
  message: "本地数据操作失败，请重试并保留诊断信息。",
  retryable: true,
};

afterEach(() => {
  delete globalThis.window;
});

describe("zuvoHasShell", () => {
  const cases = [
    { name: "no bridge object", window: {}, expected: false },
    { name: "bridge without core", window: { __ZUVO_SHELL__: {} }, expected: false },
    { name: "core without invoke", window: { __ZUVO_SHELL__: { core: {} } }, expected: false },
    {
      name: "invoke that is not a function",
      window: { __ZUVO_SHELL__: { core: { invoke: "app_bootstrap" } } },
      expected: false,
    },
    {
      name: "core with invoke",
      window: { __ZUVO_SHELL__: { core: { invoke() {} } } },
      expected: true,
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      globalThis.window = c.window;
      assert.equal(zuvoHasShell(), c.expected);
    });
  }
});

describe("zuvoInvokeJson", () => {
  const cases = [
    {
      name: "a result becomes the value",
      answer: async () => ({ schemaVersion: 1, zuvoVersion: "0.1.0" }),
      expected: '{"ok":true,"value":{"schemaVersion":1,"zuvoVersion":"0.1.0"}}',
    },
    { name: "an undefined result leaves value out", answer: async () => undefined, expected: '{"ok":true}' },
    { name: "a null result is kept", answer: async () => null, expected: '{"ok":true,"value":null}' },
    {
      name: "a HostError rejection gives its message",
      answer: async () => Promise.reject(hostError),
      expected: '{"ok":false,"error":{"message":"本地数据操作失败，请重试并保留诊断信息。"}}',
    },
    {
      name: "a HostError thrown at once gives its message",
      answer: () => {
        throw hostError;
      },
      expected: '{"ok":false,"error":{"message":"本地数据操作失败，请重试并保留诊断信息。"}}',
    },
    {
      name: "a string rejection gives the shell failure",
      answer: async () => Promise.reject("command app_bootstrap not allowed"),
      expected: SHELL_FAILURE,
    },
    {
      name: "a message that is not text gives the shell failure",
      answer: async () => Promise.reject({ message: 5 }),
      expected: SHELL_FAILURE,
    },
    { name: "a null rejection gives the shell failure", answer: async () => Promise.reject(null), expected: SHELL_FAILURE },
    {
      name: "a result that cannot be written as JSON gives the shell failure",
      answer: async () => ({ big: 1n }),
      expected: SHELL_FAILURE,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const calls = installShell(c.answer);
      const reply = await zuvoInvokeJson("app_bootstrap", '{"request":{"executable":null}}');
      assert.equal(reply, c.expected);
      assert.deepEqual(calls, [{ command: "app_bootstrap", args: { request: { executable: null } } }]);
    });
  }

  test("arguments that are not JSON never reach the bridge", async () => {
    const calls = installShell(async () => ({}));
    assert.equal(await zuvoInvokeJson("project_list", "{request:"), SHELL_FAILURE);
    assert.deepEqual(calls, []);
  });

  test("a page without the bridge gets the shell failure", async () => {
    globalThis.window = {};
    assert.equal(await zuvoInvokeJson("app_bootstrap", "{}"), SHELL_FAILURE);
  });
});

describe("zuvoStartPi", () => {
  test("an existing channel member is replaced by the snippet's channel", async () => {
    const calls = installShell(async () => ({ processEpoch: "e1" }));
    const reply = await zuvoStartPi(
      '{"request":{"workspace":"/p","sessionMode":"noSave"},"channel":{"__zuvoChannel":99}}',
      () => {},
    );
    assert.equal(reply, '{"ok":true,"value":{"processEpoch":"e1"}}');
    assert.equal(calls.length, 1);
    assert.equal(calls[0].command, "pi_start");
    assert.deepEqual(calls[0].args.request, { workspace: "/p", sessionMode: "noSave" });
    assert.ok(calls[0].args.channel instanceof FakeChannel);
  });

  test("channel messages before and after the reply reach the callback in order", async () => {
    const received = [];
    let channel;
    let resolveStart;
    installShell((command, args) => {
      channel = args.channel;
      return new Promise((resolve) => {
        resolveStart = resolve;
      });
    });
    const pending = zuvoStartPi('{"request":{}}', (text) => received.push(text));
    let settled = false;
    pending.then(() => {
      settled = true;
    });
    await Promise.resolve();

    channel.onmessage({ epoch: "e1", sequence: 1 });
    channel.onmessage({ epoch: "e1", sequence: 2 });
    assert.deepEqual(received, ['{"epoch":"e1","sequence":1}', '{"epoch":"e1","sequence":2}']);
    assert.equal(settled, false);

    resolveStart({ processEpoch: "e1" });
    assert.equal(await pending, '{"ok":true,"value":{"processEpoch":"e1"}}');
    channel.onmessage({ epoch: "e1", sequence: 3 });
    assert.equal(received.length, 3);
    assert.equal(received[2], '{"epoch":"e1","sequence":3}');
  });

  test("a HostError rejection gives its message", async () => {
    installShell(async () =>
      Promise.reject({
        code: "PI_PROTOCOL_FAILED",
        message: "已有 Pi 进程正在启动或运行，请先停止当前进程。",
        retryable: false,
      }),
    );
    assert.equal(
      await zuvoStartPi('{"request":{}}', () => {}),
      '{"ok":false,"error":{"message":"已有 Pi 进程正在启动或运行，请先停止当前进程。"}}',
    );
  });

  const refusals = [
    { name: "no bridge", setup: () => (globalThis.window = {}), args: '{"request":{}}' },
    {
      name: "a channel constructor that throws",
      setup: () =>
        installShell(async () => ({}), {
          Channel: class {
            constructor() {
              throw new Error("no channels");
            }
          },
        }),
      args: '{"request":{}}',
    },
    { name: "arguments that are not JSON", setup: () => installShell(async () => ({})), args: "{" },
    { name: "arguments that are not an object", setup: () => installShell(async () => ({})), args: "[1]" },
  ];
  for (const c of refusals) {
    test(`${c.name} gives the shell failure`, async () => {
      c.setup();
      assert.equal(await zuvoStartPi(c.args, () => {}), SHELL_FAILURE);
    });
  }
});

describe("zuvoAcknowledgeMessage", () => {
  test("tells the bridge once per handled message", () => {
    let acknowledged = 0;
    globalThis.window = {
      __ZUVO_SHELL__: { core: { invoke() {}, Channel: FakeChannel, acknowledge: () => ++acknowledged } },
    };
    zuvoAcknowledgeMessage();
    zuvoAcknowledgeMessage();
    assert.equal(acknowledged, 2);
  });

  const without = [
    { name: "no bridge", window: {} },
    { name: "a bridge without flow control", window: { __ZUVO_SHELL__: { core: { invoke() {} } } } },
  ];
  for (const c of without) {
    test(`${c.name} is no failure`, () => {
      globalThis.window = c.window;
      assert.doesNotThrow(() => zuvoAcknowledgeMessage());
    });
  }
});
