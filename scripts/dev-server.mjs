// Development server for the front end: serves a built front-end folder on the
// loopback interface and tells the page to reload when the build changes it.
//
//   node scripts/dev-server.mjs --root DIR [--port N]
//
// Prints "dev-server: serving http://127.0.0.1:PORT" once it listens (port 0,
// the default, takes a free port). Only for a development run of the host
// (zuvo-desktop-host-dev --dev-server ORIGIN), whose development policy allows
// the inline reload hook added to the index page and the WebSocket it opens.
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const kContentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".css": "text/css",
};
const kReloadPath = "/__zuvo_reload";

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

const root = path.resolve(option("--root", ""));
const requestedPort = Number(option("--port", "0"));
if (!option("--root", "") || !Number.isInteger(requestedPort)) {
  console.error("usage: node scripts/dev-server.mjs --root DIR [--port N]");
  process.exit(2);
}

const sockets = new Set();
let origin = "";

// The reload hook goes in as an inline script: the production policy would
// refuse it, the development policy allows inline scripts for this.
function withReloadHook(html) {
  const websocket = origin.replace(/^http:/, "ws:") + kReloadPath;
  const hook = `<script>new WebSocket(${JSON.stringify(websocket)}).onmessage = () => location.reload();</script>\n`;
  return html.includes("</head>") ? html.replace("</head>", `${hook}</head>`) : hook + html;
}

// Exact paths below the root only; "/" is the index page.
function fileFor(urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (decoded === "/") decoded = "/index.html";
  const file = path.resolve(root, "." + decoded);
  if (!file.startsWith(root + path.sep)) return null;
  return file;
}

const server = http.createServer((request, response) => {
  const file = fileFor(new URL(request.url, origin).pathname);
  let body;
  try {
    body = file && fs.statSync(file).isFile() ? fs.readFileSync(file) : null;
  } catch {
    body = null;
  }
  if (body === null || (request.method !== "GET" && request.method !== "HEAD")) {
    response.writeHead(404, { "Content-Type": "text/plain" });
    response.end("not found\n");
    return;
  }
  const type = kContentTypes[path.extname(file)] ?? "application/octet-stream";
  if (path.basename(file) === "index.html") body = Buffer.from(withReloadHook(body.toString("utf8")));
  response.writeHead(200, { "Content-Type": type, "Cache-Control": "no-store" });
  response.end(request.method === "HEAD" ? undefined : body);
});

// Just enough of RFC 6455 to push one text message to the page.
server.on("upgrade", (request, socket) => {
  const key = request.headers["sec-websocket-key"];
  if (new URL(request.url, origin).pathname !== kReloadPath || !key) {
    socket.destroy();
    return;
  }
  const accept = crypto.createHash("sha1")
    .update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest("base64");
  socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" +
               `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
  sockets.add(socket);
  socket.on("data", () => {});  // the page sends nothing but a close
  socket.on("close", () => sockets.delete(socket));
  socket.on("error", () => sockets.delete(socket));
});

function broadcastReload() {
  const text = Buffer.from("reload");
  const frame = Buffer.concat([Buffer.from([0x81, text.length]), text]);
  for (const socket of sockets) socket.write(frame);
}

// The build rewrites the whole folder (new file names for new content), and
// the index page names every other file, so a changed index page is a rebuild.
// Polled by status because the folder itself is replaced.
let last = null;
fs.watchFile(path.join(root, "index.html"), { interval: 200 }, (current) => {
  if (current.mtimeMs === 0) return;  // removed for the moment
  const signature = `${current.mtimeMs}:${current.size}:${current.ino}`;
  if (last !== null && signature !== last) broadcastReload();
  last = signature;
});
fs.stat(path.join(root, "index.html"), (error, stat) => {
  if (!error) last = `${stat.mtimeMs}:${stat.size}:${stat.ino}`;
});

server.listen(requestedPort, "127.0.0.1", () => {
  origin = `http://127.0.0.1:${server.address().port}`;
  console.log(`dev-server: serving ${origin}`);
});
