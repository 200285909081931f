// The recorder appends frames and seals recordings between calls of one
// running server: after every change, each answer equals a fresh
// KestrinQuery's over the folder as it is then, byte for byte, and once a
// recording is sealed in a format this build can't read, both refuse alike.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, it } from "node:test";
import { LiveRecorder, assertSqlAsQuery, connect, kestrinQuery, printedRows, temporaryFolder } from "./support.mjs";

let folder;
let recorder;
let client;

before(async () => {
  folder = temporaryFolder();
  recorder = new LiveRecorder();
  await recorder.do(`create ${folder}`);
  client = await connect(folder);
});

after(async () => {
  await client?.close();
  recorder?.close();
  rmSync(folder, { recursive: true, force: true });
});

const statements = [
  "SELECT count(*) FROM frames",
  "SELECT * FROM frames",
  "SELECT * FROM screen_text",
  "SELECT segment_id, line, start, \"end\", text FROM screen_text ORDER BY start DESC",
  "SELECT count(*) FROM screen_text WHERE query = 'invoice'",
  "SELECT segment_id, line, start, text FROM screen_text WHERE query = 'entr*' ORDER BY start DESC LIMIT 5",
  "SELECT * FROM screen_text WHERE segment_id = (SELECT max(segment_id) FROM frames)",
  "SELECT segment_id, count(*), max(\"end\") FROM screen_text WHERE \"end\" >= 6000 GROUP BY segment_id",
];

async function assertToolsAsQuery(step) {
  for (const statement of statements) {
    const answer = await assertSqlAsQuery(client, folder, `${statement} -- after ${step}`);
    assert.ok(!answer.isError, `${statement} after ${step}`);
  }
  const search = await client.callTool({ name: "search", arguments: { query: "invoice OR live", limit: 4 } });
  assert.equal(search.content[0].text,
               printedRows(folder, "SELECT segment_id, line, start, \"end\", text, x, y, w, h FROM screen_text " +
                                   "WHERE query = 'invoice OR live' ORDER BY start DESC, rowid DESC LIMIT 4"), step);
  const latest = Number(printedRows(folder, "SELECT max(time) FROM frames").split("\n")[1]);
  const screen = await client.callTool({ name: "screen_at", arguments: { time: latest } });
  const expected = kestrinQuery(folder, `SELECT segment_id, line, start, "end", text, x, y, w, h FROM screen_text ` +
                                        `WHERE segment_id = (SELECT max(segment_id) FROM frames) AND start <= ${latest} AND "end" >= ${latest}`);
  assert.deepEqual(screen.content.at(-1).text.split("\n").sort(), expected.out.split("\n").sort(), step);
}

it("answers as a fresh KestrinQuery after every frame appended and every recording sealed", async () => {
  await assertToolsAsQuery("creation");
  for (const step of ["append 1", "append 4", "seal", "append 1", "append 3", "append 1", "seal", "append 12"]) {
    await recorder.do(step);
    await assertToolsAsQuery(step);
  }
});

it("refuses every call once a recording is sealed in a format this build can't read, as KestrinQuery does", async () => {
  await recorder.do("newer");
  for (const statement of ["SELECT 1", "SELECT count(*) FROM screen_text"]) {
    const answer = await assertSqlAsQuery(client, folder, statement);
    assert.match(answer.content[0].text, /^Can't read this index: .*newer/);
  }
  const search = await client.callTool({ name: "search", arguments: { query: "invoice" } });
  assert.equal(search.isError, true);
  assert.equal(search.content[0].text + "\n", kestrinQuery(folder, "SELECT 1").err);
});
