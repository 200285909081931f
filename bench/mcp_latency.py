#!/usr/bin/env python3
"""The warm kestrin-mcp against KestrinQuery, as bench/mcp.sh asks.

Each measure is a median: the latency of one call as a client sees it (from
writing the request line to reading the reply line) over a warm server, and
the whole time of one KestrinQuery process (hyperfine, no shell). The first
call to a server is left out: it opens what the later ones reuse.

  mcp_latency.py BUILD JSON
JSON describes the measures (see bench/mcp.sh); the summary goes to stdout.
"""
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


class Server:
    def __init__(self, program, folder):
        self.process = subprocess.Popen([program, "--storage", folder], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.id = 0
        self.ask("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "bench", "version": "1"}})
        self.process.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")

    def ask(self, method, params):
        self.id += 1
        self.process.stdin.write(json.dumps({"jsonrpc": "2.0", "id": self.id, "method": method,
                                             "params": params}) + "\n")
        self.process.stdin.flush()
        reply = json.loads(self.process.stdout.readline())
        assert reply["id"] == self.id, reply
        return reply["result"]

    def sql(self, statement):
        """The answer's text, and the seconds the call took."""
        began = time.perf_counter()
        result = self.ask("tools/call", {"name": "sql", "arguments": {"statement": statement, "max_rows": -1,
                                                                       "timeout_ms": 600000}})
        took = time.perf_counter() - began
        assert not result.get("isError"), result["content"][0]["text"]
        return result["content"][0]["text"], took

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def process_median(build, folder, statement, runs):
    query = os.path.join(build, "KestrinQuery")
    command = shlex.join([query, "--storage", folder, "--max-rows", "-1", "--sql", statement])
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["hyperfine", "-N", "--warmup", "2", "--runs", str(runs), "--export-json", out.name,
                        command], check=True, stdout=subprocess.DEVNULL)
        return json.load(open(out.name))["results"][0]["median"]


def fresh_answer(build, folder, statement):
    return subprocess.run([os.path.join(build, "KestrinQuery"), "--storage", folder, "--max-rows", "-1", "--sql",
                           statement], check=True, capture_output=True, text=True).stdout


def warm_median(server, statement, calls):
    server.sql(statement)
    return statistics.median(server.sql(statement)[1] for _ in range(calls))


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms"


def against_process(build, spec):
    server = Server(os.path.join(build, "kestrin-mcp"), spec["store"])
    lines = []
    for name, statement in spec["statements"]:
        text, _ = server.sql(statement)
        assert text == fresh_answer(build, spec["store"], statement), f"{name}: different answers"
        warm = warm_median(server, statement, spec["calls"])
        process = process_median(build, spec["store"], statement, spec["runs"])
        verdict = "met" if warm <= process / 5 else "MISSED"
        lines.append(f"{name}: warm {ms(warm)}, process {ms(process)}: 1/{process / warm:.1f} "
                     f"(target 1/5: {verdict})")
    server.close()
    return lines


def open_recordings(build, spec):
    statement = spec["statement"]
    sealed = Server(os.path.join(build, "kestrin-mcp"), spec["sealed"])
    sealed_median = warm_median(sealed, statement, spec["calls"])
    sealed_text = sealed.sql(statement)[0]
    sealed.close()
    # A copy of the open folder, so that appending leaves the stored one as it was.
    folder = tempfile.mkdtemp(prefix="kestrin-mcp-bench-")
    try:
        for name in os.listdir(spec["open"]):
            shutil.copy(os.path.join(spec["open"], name), folder)
        server = Server(os.path.join(build, "kestrin-mcp"), folder)
        open_text = server.sql(statement)[0]
        assert open_text == sealed_text, "open and sealed answers differ"
        open_median = warm_median(server, statement, spec["calls"])
        appender = subprocess.Popen([os.path.join(build, "bench", "bench_append_frames"), folder,
                                     str(spec["segment"])], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        after = []
        for _ in range(spec["appends"]):
            appender.stdin.write("append\n")
            appender.stdin.flush()
            assert appender.stdout.readline().strip() == "ok"
            text, took = server.sql(statement)
            after.append(took)
        assert text == fresh_answer(build, folder, statement), "the answer after appending differs from a fresh one"
        appender.stdin.close()
        appender.wait()
        server.close()
    finally:
        shutil.rmtree(folder)
    after_median = statistics.median(after)
    return [
        f"a word over five open hours, warm and unchanged: {ms(open_median)}, the same hours sealed: "
        f"{ms(sealed_median)}: {open_median / sealed_median:.2f}x (target 1.5x: "
        f"{'met' if open_median <= 1.5 * sealed_median else 'MISSED'})",
        f"the same right after one frame was appended: {ms(after_median)}: {after_median / open_median:.2f}x the "
        f"unchanged (target 2x: {'met' if after_median <= 2 * open_median else 'MISSED'})",
    ]


def main():
    build, spec = sys.argv[1], json.loads(sys.argv[2])
    lines = against_process(build, spec["process"]) + open_recordings(build, spec["open"])
    print("kestrin-mcp, median call latencies:")
    for line in lines:
        print("  " + line)


if __name__ == "__main__":
    main()
