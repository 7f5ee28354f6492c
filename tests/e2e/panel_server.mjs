// Test web server for the end-to-end runs: serves the pages of tests/e2e/pages on
// https :443 and :8443 and http :80 for every test host, and appends each page's report
// (POST /report) as one JSON line to the report file.
// Files under /fixtures/ come from $VELKO_FIXTURES_DIR. /attachment?name=N answers with a file
// to save under the name N (Content-Disposition: attachment) and reports that it was asked for;
// /redirect?to=U[&id=I] answers with a redirect to U; /redirected?id=I answers once that
// redirect has been sent; /auth asks for HTTP authentication, in words an attacker would
// choose. A path under /slow/ is answered as the rest of
// it, 1.5 s late (a navigation that takes its time).
// Usage: node panel_server.mjs <cert.pem> <key.pem> <report file> [extra pages dir]
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [certFile, keyFile, reportFile, extraDir] = process.argv.slice(2);
const pagesDirs = [path.join(path.dirname(fileURLToPath(import.meta.url)), "pages")];
if (extraDir) pagesDirs.unshift(extraDir);

// Which page a host and path show. The panel host's app path is where the shell starts.
function pageFor(host, pathname) {
  const name = host.replace(/:\d+$/, "");
  if (pathname === "/report" || pathname === "/favicon.ico") return null;
  if (pathname.endsWith(".js") || pathname.endsWith(".html")) return pathname.slice(1);
  if (pathname === "/frame") return "frame.html";
  if (name === "panel.velko.ir" && pathname.startsWith("/app/voting")) return "panel.html";
  return "probe.html";
}

const redirectsSent = new Set();
const redirectWaiters = new Map();

function handler(request, response) {
  const url = new URL(request.url, "http://" + request.headers.host);
  if (url.pathname.startsWith("/slow/")) {
    request.url = request.url.replace("/slow", "");
    setTimeout(() => handler(request, response), 1500);
    return;
  }
  if (request.method === "POST" && url.pathname === "/report") {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      fs.appendFileSync(reportFile, body.replace(/\n/g, " ") + "\n");
      response.writeHead(204, { "access-control-allow-origin": "*" });
      response.end();
    });
    return;
  }
  if (url.pathname === "/attachment") {
    const name = url.searchParams.get("name") || "";
    const record = { name: "attachment-served", href: request.headers.host, data: { file: name } };
    fs.appendFileSync(reportFile, JSON.stringify(record) + "\n");
    response.writeHead(200, {
      "content-type": "application/octet-stream",
      "content-disposition": `attachment; filename="${name.replace(/["\\\r\n]/g, "_")}"`,
      "cache-control": "no-store",
    });
    response.end(`attachment ${name}\n`);
    return;
  }
  if (url.pathname === "/auth") {
    const record = { name: "auth-asked", href: request.headers.host, data: { credentials: !!request.headers.authorization } };
    fs.appendFileSync(reportFile, JSON.stringify(record) + "\n");
    response.writeHead(401, { "www-authenticate": 'Basic realm="Sign in again to confirm your vote"', "cache-control": "no-store" });
    response.end();
    return;
  }
  if (url.pathname === "/redirect") {
    response.writeHead(302, { location: url.searchParams.get("to") || "/", "cache-control": "no-store" });
    const id = url.searchParams.get("id");
    response.end(() => {
      if (id === null) return;
      redirectsSent.add(id);
      for (const waiting of redirectWaiters.get(id) || []) waiting();
      redirectWaiters.delete(id);
    });
    return;
  }
  if (url.pathname === "/redirected") {
    const answer = () => {
      response.writeHead(204, { "cache-control": "no-store" });
      response.end();
    };
    const id = url.searchParams.get("id") || "";
    if (redirectsSent.has(id)) answer();
    else redirectWaiters.set(id, [...(redirectWaiters.get(id) || []), answer]);
    return;
  }
  if (url.pathname.startsWith("/fixtures/") && process.env.VELKO_FIXTURES_DIR) {
    const name = path.basename(url.pathname);
    const file = path.join(process.env.VELKO_FIXTURES_DIR, name);
    if (!name.startsWith(".") && fs.existsSync(file)) {
      response.writeHead(200, { "content-type": "application/octet-stream", "cache-control": "no-store" });
      fs.createReadStream(file).pipe(response);
      return;
    }
  }
  const page = pageFor(request.headers.host || "", url.pathname);
  const file = page && pagesDirs.map((d) => path.join(d, page)).find((f) => fs.existsSync(f));
  if (!file) {
    response.writeHead(404);
    response.end();
    return;
  }
  const type = file.endsWith(".js") ? "text/javascript" : "text/html; charset=utf-8";
  response.writeHead(200, { "content-type": type, "cache-control": "no-store" });
  fs.createReadStream(file).pipe(response);
}

const tls = { cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) };
let listening = 0;
const ready = () => {
  if (++listening === 3) console.log("listening");
};
https.createServer(tls, handler).listen(443, ready);
https.createServer(tls, handler).listen(8443, ready);
http.createServer(handler).listen(80, ready);
