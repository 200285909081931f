// What the MCP tests share: the built programs, KestrinQuery run as a fresh
// process (the answer every tool is held to), the SDK client on kestrin-mcp,
// a raw line-by-line session for what the SDK never sends, and our recorder.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.env.KESTRIN_BUILD ?? path.join(here, "../../build"));
export const programs = {
  server: path.join(build, "kestrin-mcp"),
  query: path.join(build, "KestrinQuery"),
  sample: path.join(build, "kestrin-sample"),
  recorder: path.join(build, "tests/mcp/mcp_live_recorder"),
};
export const schemaFile = path.join(here, "../../docs/schema.txt");

export function temporaryFolder() {
  return mkdtempSync(path.join(tmpdir(), "kestrin-mcp-"));
}

export function writeSample(folder) {
  const run = spawnSync(programs.sample, ["--out", folder, "--size", "small", "--seed", "3"], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
}

// A fresh KestrinQuery's answer: exit status, standard output and error.
export function kestrinQuery(folder, statement, maxRows) {
  const args = ["--storage", folder, "--sql", statement];
  if (maxRows !== undefined) args.push("--max-rows", String(maxRows));
  const run = spawnSync(programs.query, args, { encoding: "utf8", maxBuffer: 1 << 28 });
  return { status: run.status, out: run.stdout, err: run.stderr };
}

// The rows KestrinQuery prints for a statement that must succeed.
export function printedRows(folder, statement) {
  const answer = kestrinQuery(folder, statement, -1);
  assert.equal(answer.status, 0, `${statement}: ${answer.err}`);
  return answer.out;
}

export function quoted(text) {
  return `'${text.replaceAll("'", "''")}'`;
}

// The SDK client on a server for `folder`, with the tools listed once so
// that the client checks every structured result against its tool's schema.
export async function connect(folder) {
  const client = new Client({ name: "kestrin-mcp-tests", version: "1.0.0" });
  const transport = new StdioClientTransport({ command: programs.server, args: ["--storage", folder], stderr: "pipe" });
  await client.connect(transport);
  await client.listTools();
  return client;
}

export function callSql(client, statement, more = {}) {
  return client.callTool({ name: "sql", arguments: { statement, ...more } });
}

// A cell as KestrinQuery prints it, from the structured value.
function printedCell(value) {
  if (value === null) return null;
  if (typeof value === "object") return `<blob ${value.blob_bytes} bytes>`;
  if (typeof value === "string") return value.replaceAll("\t", " ").replaceAll("\n", "\u23CE");
  return value;
}

// The structured answer says what the text says: the same columns, rows and
// cells (numbers compared as numbers, since JSON keeps no ".0").
export function assertStructuredMatchesText(structured, text) {
  const lines = text.split("\n");
  assert.equal(lines.pop(), "");
  assert.equal(lines.shift(), structured.columns.join("\t"));
  assert.equal(lines.length, structured.rows.length);
  structured.rows.forEach((row, r) => {
    const cells = lines[r].split("\t");
    assert.equal(cells.length, row.length);
    row.forEach((value, c) => {
      const expected = printedCell(value);
      if (expected === null) assert.equal(cells[c], "");
      else if (typeof expected === "number") assert.equal(Number(cells[c]), expected, `row ${r} column ${c}`);
      else assert.equal(cells[c], expected, `row ${r} column ${c}`);
    });
  });
}

// The sql tool answers as a fresh KestrinQuery does: its standard output as
// text, or its message as an error.
export async function assertSqlAsQuery(client, folder, statement, maxRows) {
  const answer = await callSql(client, statement, maxRows === undefined ? {} : { max_rows: maxRows });
  const expected = kestrinQuery(folder, statement, maxRows);
  if (expected.status === 0) {
    assert.ok(!answer.isError, `${statement}: ${answer.content[0].text}`);
    assert.equal(answer.content[0].text, expected.out, statement);
    assert.equal(answer.structuredContent.more, expected.err.includes("(more rows not shown"), statement);
    assertStructuredMatchesText(answer.structuredContent, answer.content[0].text);
  } else {
    assert.equal(expected.status, 1, `${statement}: ${expected.err}`);
    assert.equal(answer.isError, true, statement);
    assert.equal(answer.content[0].text + "\n", expected.err, statement);
  }
  return answer;
}

// A session with the server line by line, for malformed and raw messages.
export class RawSession {
  constructor(folder) {
    this.process = spawn(programs.server, ["--storage", folder], { stdio: ["pipe", "pipe", "pipe"] });
    this.messages = [];
    this.waiting = [];
    this.exited = new Promise((resolve) => this.process.on("exit", (code) => resolve(code)));
    readline.createInterface({ input: this.process.stdout }).on("line", (line) => {
      this.messages.push(JSON.parse(line));
      this.waiting.splice(0).forEach((wake) => wake());
    });
  }

  // A message as JSON, a text as it is, or bytes as they are.
  send(message) {
    if (Buffer.isBuffer(message)) {
      this.process.stdin.write(Buffer.concat([message, Buffer.from("\n")]));
    } else {
      this.process.stdin.write((typeof message === "string" ? message : JSON.stringify(message)) + "\n");
    }
  }

  request(id, method, params) {
    this.send({ jsonrpc: "2.0", id, method, ...(params === undefined ? {} : { params }) });
  }

  // The first message not yet taken that `accepts`; fails after `ms`.
  async next(accepts = () => true, ms = 10000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const at = this.messages.findIndex(accepts);
      if (at >= 0) return this.messages.splice(at, 1)[0];
      const left = deadline - Date.now();
      if (left <= 0) assert.fail(`no such message within ${ms} ms; got ${JSON.stringify(this.messages)}`);
      await new Promise((resolve) => {
        this.waiting.push(resolve);
        setTimeout(resolve, left);
      });
    }
  }

  reply(id, ms) {
    return this.next((message) => !Array.isArray(message) && message.id === id, ms);
  }

  async initialize(protocolVersion = "2025-06-18") {
    this.request(0, "initialize", { protocolVersion, capabilities: {}, clientInfo: { name: "raw", version: "1" } });
    const reply = await this.reply(0);
    this.send({ jsonrpc: "2.0", method: "notifications/initialized" });
    return reply.result;
  }

  close() {
    this.process.stdin.end();
    return this.exited;
  }
}

// Our recorder in a process of its own, writing `folder` command by command.
export class LiveRecorder {
  constructor() {
    this.process = spawn(programs.recorder, [], { stdio: ["pipe", "pipe", "inherit"] });
    this.lines = readline.createInterface({ input: this.process.stdout })[Symbol.asyncIterator]();
  }

  async do(command) {
    this.process.stdin.write(command + "\n");
    const { value } = await this.lines.next();
    assert.equal(value, "ok", command);
  }

  close() {
    this.process.stdin.end();
  }
}

// A statement that never ends by itself: only an interruption stops it.
export const endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";
