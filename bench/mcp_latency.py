#!/usr/bin/env python3
"""The warm kestrin-mcp against KestrinQuery, as bench/mcp.sh asks.

Each measure is a median: the latency of one call as a client sees it (from
writing the request line to reading the reply line) over a warm server, and
the whole time of one KestrinQuery process (hyperfine, no shell). The first
call to a server is left out: it opens what the later ones reuse. Decoding
the reply's JSON is the client's own work, as reading KestrinQuery's output
is: it is shown beside the latency (this client's, Python's json), not in it.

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
        # Bytes through a wide buffer: a reply of hundreds of kilobytes read
        # through a line-buffered text stream costs this client more than the
        # server spends on the call.
        self.process = subprocess.Popen([program, "--storage", folder], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, bufsize=1 << 20)
        self.id = 0
        self.ask("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "bench", "version": "1"}})
        self.send({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def send(self, message):
        self.process.stdin.write(json.dumps(message).encode() + b"\n")
        self.process.stdin.flush()

    def ask(self, method, params):
        """The result, the seconds until its line was read and the seconds decoding it took."""
        self.id += 1
        began = time.perf_counter()
        self.send({"jsonrpc": "2.0", "id": self.id, "method": method, "params": params})
        line = self.process.stdout.readline()
        read = time.perf_counter()
        reply = json.loads(line)
        decoded = time.perf_counter()
        assert reply["id"] == self.id, reply
        return reply["result"], read - began, decoded - read

    def sql(self, statement):
        """The answer's text, the call's latency and the seconds its reply took to decode."""
        result, took, decoding = self.ask("tools/call", {"name": "sql", "arguments": {
            "statement": statement, "max_rows": -1, "timeout_ms": 600000}})
        assert not result.get("isError"), result["content"][0]["text"]
        return result["content"][0]["text"], took, decoding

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


def warm_medians(server, statement, calls):
    """Medians of the latency and of the reply's decoding over `calls` warm calls."""
    server.sql(statement)
    answers = [server.sql(statement) for _ in range(calls)]
    return statistics.median(a[1] for a in answers), statistics.median(a[2] for a in answers)


def warm_median(server, statement, calls):
    return warm_medians(server, statement, calls)[0]


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms"


def against_process(build, spec):
    server = Server(os.path.join(build, "kestrin-mcp"), spec["store"])
    lines = []
    for name, statement in spec["statements"]:
        text = server.sql(statement)[0]
        assert text == fresh_answer(build, spec["store"], statement), f"{name}: different answers"
        warm, decoding = warm_medians(server, statement, spec["calls"])
        process = process_median(build, spec["store"], statement, spec["runs"])
        verdict = "met" if warm <= process / 5 else "MISSED"
        lines.append(f"{name}: warm {ms(warm)}, process {ms(process)}: 1/{process / warm:.1f} "
                     f"(target 1/5: {verdict}); the client then decodes the reply's {len(text) // 1000 or '<1'} KB "
                     f"of text and its structured rows in {ms(decoding)}")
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
            text, took, _ = server.sql(statement)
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
