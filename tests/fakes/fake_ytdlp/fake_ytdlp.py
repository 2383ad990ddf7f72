#!/usr/bin/env python3
"""A stand-in for yt-dlp in tests, driven by a scenario file.

The scenario is a JSON file named by the environment variable
FAKE_YTDLP_SCENARIO:

  {
    "record": "/abs/path/record.jsonl",
    "rules": [
      {
        "match": {
          "has": ["--version"],                  every argument present as written
          "lacks": ["--no-continue"],            none of these present
          "option": {"-f": "best[ext=mp4]"},     option followed by exactly this value
          "option_contains": {"-f": "<=720"},    option followed by a value holding this
          "arg_contains": ["watch?v=abc"],       some argument holds each text
          "invocation": 0                        only the n-th run overall, from 0
        },
        "times": 1,            applies at most this often; later runs fall through
        "steps": [ ... ],      done in order
        "exit": 0              exit code once the steps are done (default 0)
      }
    ],
    "default": {"steps": [...], "exit": 0}
  }

Rules are tried in order; the first whose conditions all hold and whose
"times" are not used up applies. Without a matching rule the "default"
applies; without one the fake prints an error and exits with 2.

Steps:
  {"stdout": "text"} / {"stderr": "text"}   the text and a line feed, flushed
  {"stdout_raw": "text"} / {"stderr_raw": "text"}   the text as it is
  {"progress": {"status": "downloading", "downloaded_bytes": 25, ...}}
        one progress line rendered through the "--progress-template"
        argument as yt-dlp does (fields it lacks print as NA; "j" writes
        the value as JSON); keys are status, downloaded_bytes, total_bytes,
        total_bytes_estimate, speed, eta, filename
  {"write_output": {"format_id": "137", "ext": "mp4", "size": 100}}
        a file at the "-o" template with %(format_id)s, %(ext)s and %(id)s
        filled in and "%%" read as "%", relative to "-P" when given;
        "content" instead of "size"
  {"download": {"formats": [{"format_id": "137", "ext": "mp4", "size": 100},
                            {"format_id": "140", "ext": "m4a", "size": 10}],
                "ffmpeg": false, "merge_ext": "mp4", "chunks": 1, "chunk_delay": 0}}
        what yt-dlp does for the selected formats: the file of one format
        at the "-o" template; for several, the merged name (format ids
        joined by "+", "merge_ext" or mp4/webm/mkv as yt-dlp picks) and
        each part beside it named after it with ".f<id>" added
        (V.f137+140.f137.mp4, V.f137+140.f140.m4a). Each part prints its
        "Destination" line and progress lines (its own file as the file
        name); a part larger than "--max-filesize" is not written and
        prints yt-dlp's "File is larger than max-filesize" line on
        standard output instead. With "ffmpeg" true, parts that were all
        written are merged into the merged name and deleted; without it,
        yt-dlp's warning that ffmpeg is not installed goes to standard error.
        Each part is written as yt-dlp writes it, into "<name>.part" that is
        renamed once complete; its bytes are zeros, or the format's "fill"
        text repeated. With "chunks" above 1 a part is written in that many
        pieces, "chunk_delay" seconds apart, with a progress line after each
  {"listing": {"prefix": "v", "count": 2400}}
        a channel tab of `count` entries, listed as "--get-id" lists them:
        one id a line, the id of position n (from 1) being the prefix and n
        in five digits ("v00001"); only the positions that
        "--playlist-items first:last" or "--playlist-end last" select
  {"filter_rejection": "A title"}
        yt-dlp's line for a video the "--match-filter" refuses, on standard
        output: "[download] A title does not pass filter (<filter>), skipping .."
  {"write_info_json": {...}}   the object as the metadata file of "-o"
        (the template with the extension "info.json", or ".info.json" added)
  {"write": {"path": "p", "content": "text"}}   any file ("size" or "content")
  {"sleep": 0.5}
  {"wait_for_file": "/abs/path"}   blocks until the file exists
  {"ignore_sigterm": true}
  {"spawn_child": {"pid_file": "/abs/path", "ignore_sigterm": true}}
        a child process in our process group that sleeps until killed and
        keeps our standard output and error open
  {"write_pid": "/abs/path"}   our own process id
  {"repeat": {"count": 10, "steps": [...]}}   count -1 repeats forever
  {"wait_forever": true}
  {"exit": 3}   exits at once

Every run appends one JSON line to the record file before its steps:
{"invocation": n, "rule": i (-1 for the default), "args": [...], "pid": p,
"cwd": "..."}.
"""

import fcntl
import json
import os
import re
import signal
import subprocess
import sys
import time

TEMPLATE_FIELD = re.compile(r"%\(([^)]*)\)([sdfj])")


def load_scenario():
    path = os.environ.get("FAKE_YTDLP_SCENARIO")
    if not path:
        sys.stderr.write("ERROR: fake yt-dlp: FAKE_YTDLP_SCENARIO is not set\n")
        sys.exit(2)
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def option_value(args, name):
    for i, arg in enumerate(args[:-1]):
        if arg == name:
            return args[i + 1]
    return None


def matches(match, args, invocation):
    for arg in match.get("has", []):
        if arg not in args:
            return False
    for arg in match.get("lacks", []):
        if arg in args:
            return False
    for name, value in match.get("option", {}).items():
        if option_value(args, name) != value:
            return False
    for name, piece in match.get("option_contains", {}).items():
        value = option_value(args, name)
        if value is None or piece not in value:
            return False
    for piece in match.get("arg_contains", []):
        if not any(piece in arg for arg in args):
            return False
    if "invocation" in match and match["invocation"] != invocation:
        return False
    return True


def choose_and_record(scenario, args):
    """Picks the rule under the record file's lock, so concurrent runs count right."""
    record_path = scenario.get("record") or os.environ.get("FAKE_YTDLP_RECORD")
    rules = scenario.get("rules", [])
    if not record_path:
        for index, rule in enumerate(rules):
            if matches(rule.get("match", {}), args, 0):
                return index, rule
        return -1, scenario.get("default")
    with open(record_path, "a+", encoding="utf-8") as record:
        fcntl.flock(record, fcntl.LOCK_EX)
        record.seek(0)
        earlier = [json.loads(line) for line in record if line.strip()]
        invocation = len(earlier)
        chosen_index, chosen = -1, scenario.get("default")
        for index, rule in enumerate(rules):
            if not matches(rule.get("match", {}), args, invocation):
                continue
            used = sum(1 for e in earlier if e.get("rule") == index)
            if "times" in rule and used >= rule["times"]:
                continue
            chosen_index, chosen = index, rule
            break
        entry = {"invocation": invocation, "rule": chosen_index, "args": args, "pid": os.getpid(),
                 "cwd": os.getcwd()}
        record.write(json.dumps(entry) + "\n")
        record.flush()
        fcntl.flock(record, fcntl.LOCK_UN)
    return chosen_index, chosen


def render_progress(args, values):
    template = option_value(args, "--progress-template")
    if template is None:
        downloaded = values.get("downloaded_bytes", 0)
        total = values.get("total_bytes", values.get("total_bytes_estimate", 0))
        return "[download] %s of %s" % (downloaded, total)

    def field(m):
        value = None
        for name in m.group(1).split(","):
            key = name.strip()
            for prefix in ("progress.", "info."):
                if key.startswith(prefix):
                    key = key[len(prefix):]
            if values.get(key) is not None:
                value = values[key]
                break
        kind = m.group(2)
        if kind == "j":
            return json.dumps("NA" if value is None else value)
        if value is None:
            return "NA"
        try:
            if kind == "d":
                return "%d" % int(float(value))
            if kind == "f":
                return "%f" % float(value)
        except (TypeError, ValueError):
            return "NA"
        return str(value)

    return TEMPLATE_FIELD.sub(field, template)


def resolve(args, path):
    home = option_value(args, "-P")
    if home and not os.path.isabs(path):
        path = os.path.join(home, path)
    return path


OUTPUT_FIELD = re.compile(r"%%|%\(([^)]*)\)s")


def fill_template(template, fields):
    """Fills an output template as yt-dlp does: "%%" is a literal "%"."""

    def field(m):
        if m.group(0) == "%%":
            return "%"
        name = m.group(1)
        return str(fields[name]) if name in fields else m.group(0)

    return OUTPUT_FIELD.sub(field, template)


def output_path(args, fields):
    template = option_value(args, "-o")
    if template is None:
        template = "%(id)s.%(ext)s"
    return resolve(args, fill_template(template, fields))


def info_json_path(args):
    template = option_value(args, "-o") or "%(id)s"
    if "%(ext)s" in template:
        return resolve(args, fill_template(template, {"ext": "info.json"}))
    return resolve(args, fill_template(template, {}) + ".info.json")


def write_file(path, spec):
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    if "content" in spec:
        data = spec["content"].encode("utf-8")
    else:
        data = b"\0" * int(spec.get("size", 0))
    with open(path, "wb") as f:
        f.write(data)


def write_stream(path, size, fill, chunks, delay, report):
    """A stream file as yt-dlp writes one: into "<path>.part", renamed once whole.

    The bytes are the fill text repeated (zeros without one); with several
    chunks each is followed by a wait and a call of report(bytes so far)."""
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    unit = fill.encode("utf-8") if fill else b"\0"
    block = unit * (max(1, (1 << 20) // len(unit)) + 1)
    span = len(block) - len(unit)
    partial = path + ".part"
    with open(partial, "wb") as f:
        written = 0
        for i in range(1, chunks + 1):
            goal = size * i // chunks
            while written < goal:
                phase = written % len(unit)
                n = min(goal - written, span)
                f.write(block[phase:phase + n])
                written += n
            if chunks > 1:
                f.flush()
                report(written)
                if delay > 0 and i < chunks:
                    time.sleep(delay)
    os.replace(partial, path)


def parse_bytes(text):
    """A size as "--max-filesize" takes it: a number and a 1024-based unit."""
    m = re.fullmatch(r"([\d.]+)\s*([KMGTPEZY]?)B?", text.strip().upper())
    if not m:
        return None
    return int(float(m.group(1)) * 1024 ** " KMGTPEZY".index(m.group(2) or " "))


def merge_ext(exts):
    if all(ext in ("mp4", "m4a") for ext in exts):
        return "mp4"
    if all(ext == "webm" for ext in exts):
        return "webm"
    return "mkv"


def part_path(merged, ext, format_id):
    """A part's name beside the merged file, as yt-dlp builds it."""
    stem = os.path.splitext(merged)[0]
    return "%s.f%s.%s" % (stem, format_id, ext)


def download(spec, args):
    formats = spec["formats"]
    ids = [str(f["format_id"]) for f in formats]
    merging = len(formats) > 1
    emit(sys.stdout, "[info] %s: Downloading 1 format(s): %s\n" % (spec.get("id", "abc"), "+".join(ids)))
    if merging and not spec.get("ffmpeg"):
        emit(sys.stderr, "WARNING: You have requested merging of multiple formats but ffmpeg is not installed. "
                         "The formats won't be merged\n")
    ext = spec.get("merge_ext") or (merge_ext([f["ext"] for f in formats]) if merging else formats[0]["ext"])
    final = output_path(args, {"format_id": "+".join(ids), "ext": ext})
    cap_text = option_value(args, "--max-filesize")
    cap = parse_bytes(cap_text) if cap_text else None
    chunks = max(1, int(spec.get("chunks", 1)))
    delay = float(spec.get("chunk_delay", 0))
    parts = []
    for f in formats:
        path = part_path(final, f["ext"], f["format_id"]) if merging else final
        size = int(f.get("size", 0))
        if cap is not None and size > cap:
            emit(sys.stdout, "\r[download] File is larger than max-filesize (%d bytes > %d bytes). Aborting.\n"
                 % (size, cap))
            continue
        emit(sys.stdout, "[download] Destination: %s\n" % path)
        step = {"downloaded_bytes": size // 2, "total_bytes": size, "filename": path}
        if chunks == 1:
            emit(sys.stdout, render_progress(args, dict(step, status="downloading")) + "\n")
        write_stream(path, size, f.get("fill", ""), chunks, delay,
                     lambda done: emit(sys.stdout, render_progress(
                         args, dict(step, status="downloading", downloaded_bytes=done)) + "\n"))
        emit(sys.stdout, render_progress(args, dict(step, status="finished", downloaded_bytes=size)) + "\n")
        parts.append(path)
    if merging and spec.get("ffmpeg") and len(parts) == len(formats):
        emit(sys.stdout, '[Merger] Merging formats into "%s"\n' % final)
        write_file(final, {"size": sum(int(f.get("size", 0)) for f in formats)})
        for path in parts:
            os.remove(path)
            emit(sys.stdout, "Deleting original file %s (pass -k to keep)\n" % path)


def listing(spec, args):
    count = int(spec["count"])
    first, last = 1, count
    items = option_value(args, "--playlist-items")
    if items is not None:
        low, _, high = items.partition(":")
        first = int(low) if low else 1
        last = int(high) if high else count
    else:
        end = option_value(args, "--playlist-end")
        if end is not None:
            last = int(end)
    lines = ["%s%05d\n" % (spec["prefix"], n) for n in range(max(first, 1), min(last, count) + 1)]
    emit(sys.stdout, "".join(lines))


def filter_rejection(title, args):
    emit(sys.stdout, "[download] %s does not pass filter (%s), skipping ..\n"
         % (title, option_value(args, "--match-filter")))


def emit(stream, text):
    stream.write(text)
    stream.flush()


def spawn_child(spec):
    code = "import signal, time\n"
    if spec.get("ignore_sigterm", True):
        code += "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
    code += "while True:\n    time.sleep(1)\n"
    child = subprocess.Popen([sys.executable, "-c", code])
    if "pid_file" in spec:
        write_file(spec["pid_file"], {"content": str(child.pid)})


def run_steps(steps, args):
    for step in steps:
        if "stdout" in step:
            emit(sys.stdout, step["stdout"] + "\n")
        elif "stderr" in step:
            emit(sys.stderr, step["stderr"] + "\n")
        elif "stdout_raw" in step:
            emit(sys.stdout, step["stdout_raw"])
        elif "stderr_raw" in step:
            emit(sys.stderr, step["stderr_raw"])
        elif "progress" in step:
            emit(sys.stdout, render_progress(args, step["progress"]) + "\n")
        elif "write_output" in step:
            spec = step["write_output"]
            fields = {k: v for k, v in spec.items() if k not in ("size", "content")}
            write_file(output_path(args, fields), spec)
        elif "download" in step:
            download(step["download"], args)
        elif "listing" in step:
            listing(step["listing"], args)
        elif "filter_rejection" in step:
            filter_rejection(step["filter_rejection"], args)
        elif "write_info_json" in step:
            write_file(info_json_path(args), {"content": json.dumps(step["write_info_json"])})
        elif "write" in step:
            spec = step["write"]
            write_file(resolve(args, spec["path"]), spec)
        elif "sleep" in step:
            time.sleep(float(step["sleep"]))
        elif "wait_for_file" in step:
            while not os.path.exists(step["wait_for_file"]):
                time.sleep(0.01)
        elif "ignore_sigterm" in step:
            signal.signal(signal.SIGTERM, signal.SIG_IGN if step["ignore_sigterm"] else signal.SIG_DFL)
        elif "spawn_child" in step:
            spawn_child(step["spawn_child"])
        elif "write_pid" in step:
            write_file(step["write_pid"], {"content": str(os.getpid())})
        elif "repeat" in step:
            spec = step["repeat"]
            count = int(spec.get("count", 1))
            while count != 0:
                run_steps(spec.get("steps", []), args)
                if count > 0:
                    count -= 1
        elif "wait_forever" in step:
            while True:
                time.sleep(1)
        elif "exit" in step:
            sys.exit(int(step["exit"]))
        else:
            sys.stderr.write("ERROR: fake yt-dlp: unknown step %s\n" % json.dumps(step))
            sys.exit(2)


def main():
    args = sys.argv[1:]
    scenario = load_scenario()
    _, rule = choose_and_record(scenario, args)
    if rule is None:
        sys.stderr.write("ERROR: fake yt-dlp: no rule matches %s\n" % json.dumps(args))
        sys.exit(2)
    try:
        run_steps(rule.get("steps", []), args)
    except BrokenPipeError:
        # The reader went away; leave without flushing into the broken pipe.
        os._exit(120)
    sys.exit(int(rule.get("exit", 0)))


if __name__ == "__main__":
    main()
