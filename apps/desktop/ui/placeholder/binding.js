// Stand-in for the WebAssembly front end in builds made without Emscripten:
// the host and its tests get the same five files, the tiny module still goes
// through compilation under the policy, and the page shows the reply of
// app_bootstrap as text, as the real minimal page does.
import { zuvoHasShell, zuvoInvokeJson } from "__ZUVO_SNIPPET_MODULE__";

export default async function init(options) {
  // The index page fetches and compiles the module, as it does for the real one.
  await new Promise((resolve) => options.instantiateWasm({}, resolve));

  const root = document.createElement("div");
  root.className = "app-shell";
  root.setAttribute("data-theme", "light");
  const main = document.createElement("main");
  main.className = "main-content";
  main.id = "main-content";
  const line = document.createElement("p");
  line.className = "host-reply";
  main.appendChild(line);
  root.appendChild(main);
  document.body.appendChild(root);

  line.textContent = zuvoHasShell()
    ? await zuvoInvokeJson("app_bootstrap", "{}")
    : "尚未连接桌面 Host。";
}
