// Every tool over one sample folder, each answer held to a fresh KestrinQuery
// on the same folder; the calls that a server must survive: refused
// statements, a call that times out and one that is cancelled.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import {
  assertSqlAsQuery, assertStructuredMatchesText, callSql, connect, endless, kestrinQuery, printedRows, quoted, temporaryFolder, writeSample, schemaFile,
} from "./support.mjs";

let folder;
let client;

before(async () => {
  folder = temporaryFolder();
  writeSample(folder);
  client = await connect(folder);
});

after(async () => {
  await client?.close();
  rmSync(folder, { recursive: true, force: true });
});

describe("sql", () => {
  it("answers as KestrinQuery prints, as text and as values", async () => {
    const openRecording = "(SELECT max(segment_id) FROM frames)";
    const statements = [
      "SELECT 1",
      "SELECT count(*) FROM screen_text",
      "SELECT segment_id, line, start, \"end\", text, x, y, w, h FROM screen_text WHERE query = 'invoice' ORDER BY start DESC LIMIT 30",
      "SELECT segment_id, start, text FROM screen_text WHERE query = 'rev*' AND start >= 760010000",
      "SELECT * FROM screen_text WHERE segment_id = 3",
      `SELECT * FROM screen_text WHERE segment_id = ${openRecording}`,
      "SELECT segment_id, count(*), min(start), max(\"end\"), sum(length(text)) FROM screen_text GROUP BY segment_id",
      "SELECT * FROM frames ORDER BY time DESC LIMIT 20",
      // Every kind of value: reals integral or not, infinities, BLOBs, NULL,
      // empty text, a tab and a line feed in a cell, the largest integer.
      "SELECT 1.0 AS one, 0.1, 1e300 * 10, -1e300 * 10, x'', x'00ff', NULL, '', 'tab\there' || char(10) || 'next', 9223372036854775807",
      "PRAGMA table_info(screen_text)",
    ];
    for (const statement of statements) assert.ok(!(await assertSqlAsQuery(client, folder, statement)).isError, statement);
  });

  it("leaves rows out past max_rows as KestrinQuery does, and says so", async () => {
    const listing = "SELECT segment_id, line, rowid FROM screen_text";  // more rows than the default 10000
    for (const maxRows of [undefined, 0, 3, -1]) {
      const answer = await assertSqlAsQuery(client, folder, listing, maxRows);
      assert.equal(answer.content.length, answer.structuredContent.more ? 2 : 1);
    }
  });

  it("refuses and fails with KestrinQuery's very messages", async () => {
    const statements = [
      "SELEC 1",
      "SELECT 1; SELECT 2",
      "CREATE TABLE t(x)",
      "DELETE FROM main.frames",
      "",
      "SELECT * FROM nowhere",
      "SELECT * FROM screen_text WHERE query = '\"'",
    ];
    for (const statement of statements) {
      const answer = await assertSqlAsQuery(client, folder, statement);
      assert.equal(answer.isError, true, statement);
    }
  });

  it("refuses what would change the connection for later calls, and later calls are as before", async () => {
    const probe = "SELECT segment_id, line FROM screen_text WHERE segment_id = 2";
    for (const statement of ["BEGIN", "SAVEPOINT a", `ATTACH ${quoted(`${folder}/kestrin.sqlite`)} AS again`, "DETACH recent",
                             "PRAGMA cache_size = 5", "PRAGMA reverse_unordered_selects = 1", "PRAGMA query_only = 1"]) {
      const answer = await callSql(client, statement);
      assert.equal(answer.isError, true, statement);
      assert.match(answer.content[0].text, /leave the connection as it was/);
      await assertSqlAsQuery(client, folder, probe);
    }
  });
});

describe("search", () => {
  // The rows search must give: screen_text's, newest first, ties by rowid.
  function oracle(query, { since, until } = {}, limit, offset) {
    let where = `query = ${quoted(query)}`;
    if (until !== undefined) where += ` AND start <= ${until}`;
    if (since !== undefined) where += ` AND "end" >= ${since}`;
    return printedRows(folder, `SELECT segment_id, line, start, "end", text, x, y, w, h FROM screen_text WHERE ${where} ` +
                               `ORDER BY start DESC, rowid DESC LIMIT ${limit} OFFSET ${offset}`);
  }

  it("pages newest first through screen_text's rows, without a gap or a repeat", async () => {
    const cases = [
      { query: "invoice", window: {}, limit: 7, pages: 4 },
      { query: "rev*", window: { since: 760010000, until: 760040000 }, limit: 5, pages: 3 },
      { query: "invoice OR report", window: {}, limit: 20, pages: 2 },
      { query: "zzzznotaword", window: {}, limit: 20, pages: 1 },
    ];
    for (const { query, window, limit, pages } of cases) {
      let cursor;
      for (let page = 0; page < pages; ++page) {
        const answer = await client.callTool({
          name: "search", arguments: { query, limit, ...window, ...(cursor ? { cursor } : {}) },
        });
        assert.ok(!answer.isError, answer.content[0].text);
        const label = `${query}, page ${page}`;
        assert.equal(answer.content[0].text, oracle(query, window, limit, page * limit), label);
        const following = oracle(query, window, 1, (page + 1) * limit);
        assert.equal(answer.structuredContent.more, following.includes("\n") && following.split("\n").length > 2, label);
        assert.equal(answer.structuredContent.sightings.length, answer.content[0].text.split("\n").length - 2, label);
        cursor = answer.structuredContent.next_cursor;
        if (!answer.structuredContent.more) break;
      }
    }
  });

  it("gives each sighting its recording, line, times, text and box, as the text shows them", async () => {
    const answer = await client.callTool({ name: "search", arguments: { query: "invoice OR message", limit: 50 } });
    const text = answer.content[0].text;
    const rows = answer.structuredContent.sightings.map(({ recording, line, start, end, text, box }) =>
      [recording, line, start, end, text, box.x, box.y, box.w, box.h]);
    assertStructuredMatchesText({ columns: text.slice(0, text.indexOf("\n")).split("\t"), rows }, text);
  });
});

describe("screen_at", () => {
  function lastFrame(time) {
    const printed = printedRows(folder, `SELECT segment_id, frame_index, time FROM frames WHERE time <= ${time} ORDER BY time DESC LIMIT 1`);
    const row = printed.split("\n")[1];
    return row ? row.split("\t") : null;
  }

  function frameTime(statement) {
    return Number(printedRows(folder, statement).split("\n")[1]);
  }

  // A later line never lies wholly above an earlier one, and lines side by
  // side read from left to right.
  function assertReadingOrder(lines) {
    for (let i = 1; i < lines.length; ++i) {
      const [a, b] = [lines[i - 1].box, lines[i].box];
      assert.ok(b.y + b.h > a.y, `line ${i} lies above line ${i - 1}`);
      const sideBySide = Math.abs((a.y + a.h / 2) - (b.y + b.h / 2)) < Math.min(a.h, b.h) / 4;
      if (sideBySide) assert.ok(b.x >= a.x, `line ${i} is left of line ${i - 1} on one row`);
    }
  }

  it("shows the lines of the last frame at or before the time, in reading order", async () => {
    const sealedFrame = frameTime("SELECT time FROM frames WHERE segment_id = 3 ORDER BY time LIMIT 1 OFFSET 10");
    const latest = frameTime("SELECT time FROM frames ORDER BY time DESC LIMIT 1");
    for (const time of [sealedFrame, sealedFrame + 0.001, latest, latest + 1000]) {
      const answer = await client.callTool({ name: "screen_at", arguments: { time } });
      assert.ok(!answer.isError, answer.content[0].text);
      const [segment, frameIndex, at] = lastFrame(time);
      const frame = answer.structuredContent.frame;
      assert.deepEqual([frame.recording, frame.frame_index, frame.time], [Number(segment), Number(frameIndex), Number(at)]);
      const expected = printedRows(folder, `SELECT segment_id, line, start, "end", text, x, y, w, h FROM screen_text ` +
                                           `WHERE segment_id = ${segment} AND start <= ${at} AND "end" >= ${at}`).split("\n");
      const shown = answer.content[1].text.split("\n");
      assert.equal(shown[0], expected[0]);
      assert.deepEqual(shown.slice(1).sort(), expected.slice(1).sort(), `time ${time}`);
      assert.ok(answer.structuredContent.lines.length > 0, `time ${time}`);
      assertReadingOrder(answer.structuredContent.lines);
    }
  });

  it("shows no frame before the first one", async () => {
    const answer = await client.callTool({ name: "screen_at", arguments: { time: 0 } });
    assert.equal(answer.structuredContent.frame, null);
    assert.deepEqual(answer.structuredContent.lines, []);
  });
});

describe("schema", () => {
  it("serves docs/schema.txt as it was built", async () => {
    const answer = await client.callTool({ name: "schema", arguments: {} });
    assert.equal(answer.content[0].text, readFileSync(schemaFile, "utf8"));
    assert.equal(answer.structuredContent.text, answer.content[0].text);
  });

  it("lists every tool with both schemas and a description that says how times and expressions are written", async () => {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), ["sql", "search", "screen_at", "schema"]);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, "object");
      assert.equal(tool.outputSchema.type, "object");
      if (tool.name !== "schema") assert.match(tool.description, /seconds/);
    }
    assert.match(tools[1].description, /NEAR/);
  });
});

describe("a call that runs too long", () => {
  const heavy = [
    endless,
    // Work inside screen_text: each row of `a` reads a recording again.
    "SELECT count(*) FROM screen_text a, screen_text b WHERE b.segment_id = a.segment_id",
  ];

  it("is stopped at its timeout with a clear error, and the next call works", async () => {
    for (const statement of heavy) {
      const began = Date.now();
      const answer = await callSql(client, statement, { timeout_ms: 300 });
      const took = Date.now() - began;
      assert.equal(answer.isError, true);
      assert.match(answer.content[0].text, /^Stopped: the call ran longer than its timeout_ms of 300 ms/);
      assert.ok(took < 3000, `stopped after ${took} ms`);
      await assertSqlAsQuery(client, folder, "SELECT segment_id, count(*) FROM screen_text WHERE query = 'invoice' GROUP BY 1");
    }
  });

  it("is stopped when the client cancels it, and the next call works", async () => {
    for (const statement of heavy) {
      const cancel = new AbortController();
      const began = Date.now();
      setTimeout(() => cancel.abort("enough"), 200);
      await assert.rejects(client.callTool({ name: "sql", arguments: { statement, timeout_ms: 60000 } }, undefined,
                                           { signal: cancel.signal }));
      // Queued behind the cancelled call: it waits for as long as that runs.
      await assertSqlAsQuery(client, folder, "SELECT count(*) FROM frames");
      assert.ok(Date.now() - began < 5000, `the cancelled call went on for ${Date.now() - began} ms`);
    }
  });
});
