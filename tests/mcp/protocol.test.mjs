// The protocol itself, line by line: version negotiation, what a client may
// send wrongly and the error each gets (after which the server goes on),
// batches, a cancellation that gets no reply, pings answered while a call
// runs, and the end of input.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { RawSession, endless, temporaryFolder, writeSample } from "./support.mjs";

let folder;

before(() => {
  folder = temporaryFolder();
  writeSample(folder);
});

after(() => rmSync(folder, { recursive: true, force: true }));

async function session(version) {
  const raw = new RawSession(folder);
  const initialized = await raw.initialize(version);
  return { raw, initialized };
}

describe("version negotiation", () => {
  it("answers with the client's version when it is spoken here, else with the latest", async () => {
    for (const [asked, answered] of [["2025-06-18", "2025-06-18"], ["2025-03-26", "2025-03-26"],
                                     ["2024-11-05", "2024-11-05"], ["2099-01-01", "2025-06-18"]]) {
      const { raw, initialized } = await session(asked);
      assert.equal(initialized.protocolVersion, answered, asked);
      assert.deepEqual(initialized.capabilities, { tools: { listChanged: false } });
      assert.equal(initialized.serverInfo.name, "kestrin-mcp");
      assert.equal(await raw.close(), 0);
    }
  });

  it("leaves out output schemas and structured results for versions before 2025-06-18", async () => {
    for (const [version, structured] of [["2025-03-26", false], ["2025-06-18", true]]) {
      const { raw } = await session(version);
      raw.request(1, "tools/list");
      const { tools } = (await raw.reply(1)).result;
      assert.equal(tools.every((tool) => "outputSchema" in tool), structured, version);
      raw.request(2, "tools/call", { name: "sql", arguments: { statement: "SELECT 1" } });
      const result = (await raw.reply(2)).result;
      assert.equal("structuredContent" in result, structured, version);
      assert.equal(result.content[0].text, "1\n1\n");
      await raw.close();
    }
  });
});

describe("errors", () => {
  const sql = (args) => ({ name: "sql", arguments: args });
  // Each message, the code of its error, and the id the error carries.
  const cases = [
    ["malformed JSON", "{\"jsonrpc\": \"2.0\", \"id\": 5, ", -32700, null],
    ["a text that isn't UTF-8", Buffer.from('{"jsonrpc": "2.0", "id": 5, "method": "ping", "x": "\xff"}', "latin1"), -32700, null],
    ["no jsonrpc member", { id: 5, method: "ping" }, -32600, 5],
    ["a method that isn't a text", { jsonrpc: "2.0", id: 5, method: 7 }, -32600, 5],
    ["an empty batch", [], -32600, null],
    ["an unknown method", { jsonrpc: "2.0", id: 5, method: "resources/list" }, -32601, 5],
    ["initialize without a version", { jsonrpc: "2.0", id: 5, method: "initialize", params: {} }, -32602, 5],
  ];
  const badCalls = [
    ["an unknown tool", { name: "shell", arguments: {} }],
    ["no tool name", { arguments: {} }],
    ["arguments that aren't an object", sql([])],
    ["a missing argument", sql({})],
    ["an unknown argument", sql({ statement: "SELECT 1", rows: 3 })],
    ["a statement that isn't a text", sql({ statement: 5 })],
    ["max_rows that isn't an integer", sql({ statement: "SELECT 1", max_rows: 2.5 })],
    ["timeout_ms below 1", sql({ statement: "SELECT 1", timeout_ms: 0 })],
    ["a time that isn't a number", { name: "screen_at", arguments: { time: "noon" } }],
    ["limit 0", { name: "search", arguments: { query: "a", limit: 0 } }],
    ["limit past 1000", { name: "search", arguments: { query: "a", limit: 1001 } }],
    ["a cursor this server never gave", { name: "search", arguments: { query: "a", cursor: "page-2" } }],
  ];

  it("answers each with its code, and goes on serving", async () => {
    const { raw } = await session();
    let id = 100;
    const all = [...cases, ...badCalls.map(([what, params]) => [what, { jsonrpc: "2.0", id: 5, method: "tools/call", params }, -32602, 5])];
    for (const [what, message, code, errorId] of all) {
      raw.send(message);
      const reply = await raw.next();
      assert.equal(reply.error?.code, code, what);
      assert.equal(reply.id, errorId, what);
      assert.equal(typeof reply.error.message, "string", what);
      raw.request(++id, "ping");
      assert.deepEqual((await raw.reply(id)).result, {}, `a ping after ${what}`);
    }
    raw.request(++id, "tools/call", sql({ statement: "SELECT 2" }));
    assert.equal((await raw.reply(id)).result.content[0].text, "2\n2\n");
    assert.equal(await raw.close(), 0);
  });
});

describe("messages", () => {
  it("answers a batch with one array, notifications and client replies with nothing", async () => {
    const { raw } = await session("2025-03-26");
    raw.send([
      { jsonrpc: "2.0", id: 1, method: "ping" },
      { jsonrpc: "2.0", method: "notifications/progress", params: {} },
      { jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "sql", arguments: { statement: "SELECT 3" } } },
      { jsonrpc: "2.0", id: 3, method: "nope" },
    ]);
    const batch = await raw.next();
    assert.ok(Array.isArray(batch));
    assert.deepEqual(batch.map((reply) => reply.id), [1, 2, 3]);
    assert.equal(batch[1].result.content[0].text, "3\n3\n");
    assert.equal(batch[2].error.code, -32601);
    raw.send({ jsonrpc: "2.0", method: "notifications/initialized" });
    raw.send({ jsonrpc: "2.0", id: 77, result: {} });  // a reply to nothing the server asked
    raw.request(4, "ping");
    assert.equal((await raw.next()).id, 4);
    await raw.close();
  });

  it("answers pings while a call runs, and never answers a call it was told to cancel", async () => {
    const { raw } = await session();
    raw.request(1, "tools/call", { name: "sql", arguments: { statement: endless, timeout_ms: 60000 } });
    raw.request(2, "ping");
    assert.equal((await raw.next()).id, 2);
    raw.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 1, reason: "enough" } });
    raw.request(3, "tools/call", { name: "sql", arguments: { statement: "SELECT 4" } });
    const next = await raw.next(() => true, 5000);
    assert.equal(next.id, 3);
    assert.equal(next.result.content[0].text, "4\n4\n");
    // A cancellation of a call that is over, or unknown, is ignored.
    raw.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 3 } });
    raw.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: "never" } });
    raw.request(4, "ping");
    assert.equal((await raw.next()).id, 4);
    assert.equal(raw.messages.length, 0);
    assert.equal(await raw.close(), 0);
  });

  it("drops a queued call that is cancelled before it runs", async () => {
    const { raw } = await session();
    raw.request(1, "tools/call", { name: "sql", arguments: { statement: endless, timeout_ms: 500 } });
    raw.request(2, "tools/call", { name: "sql", arguments: { statement: "SELECT 5" } });
    raw.send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: 2 } });
    raw.request(3, "tools/call", { name: "sql", arguments: { statement: "SELECT 6" } });
    assert.equal((await raw.next()).id, 1);
    assert.equal((await raw.next()).id, 3);
    await raw.close();
    assert.equal(raw.messages.length, 0);
  });

  it("answers what it was sent and ends when its input closes", async () => {
    const raw = new RawSession(folder);
    raw.request(0, "initialize", { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "raw", version: "1" } });
    raw.request(1, "tools/call", { name: "sql", arguments: { statement: "SELECT 7" } });
    const began = Date.now();
    assert.equal(await raw.close(), 0);
    assert.ok(Date.now() - began < 5000);
    assert.deepEqual(raw.messages.map((message) => message.id), [0, 1]);
  });

  it("refuses to start without an index, naming the folder", async () => {
    const empty = temporaryFolder();
    const raw = new RawSession(empty);
    let said = "";
    raw.process.stderr.on("data", (chunk) => { said += chunk; });
    assert.equal(await raw.exited, 2);
    assert.match(said, new RegExp(`no index at ${empty}`));
    rmSync(empty, { recursive: true, force: true });
  });
});
