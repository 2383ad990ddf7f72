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
        argument as yt-dlp does (fields it lacks print as NA); keys are
        status, downloaded_bytes, total_bytes, total_bytes_estimate, speed,
        eta, filename
  {"write_output": {"format_id": "137", "ext": "mp4", "size": 100}}
        a file at the "-o" template with %(format_id)s, %(ext)s and %(id)s
        filled in and "%%" read as "%", relative to "-P" when given;
        "content" instead of "size"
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

TEMPLATE_FIELD = re.compile(r"%\(([^)]*)\)([sdf])")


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
        if value is None:
            return "NA"
        kind = m.group(2)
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
