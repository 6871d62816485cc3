#!/usr/bin/env python3
"""One-point mutants of the game's sources, to find what the tests do not notice.

Each mutant changes one thing in one source file: a comparison (< <= > >= == !=), an
arithmetic operator (+ - * / and their compound forms, ++ --), && for || and back, an
integer constant by +1 or -1, or one statement dropped; and the faults of a check: a
negation dropped, true for false and back, an early return, break or continue of an if
dropped, an if whose condition never holds (numbered after the others). Every mutant is built in a
private git worktree with an incremental build and the test command is run there with a
time limit. The mutants whose tests still pass are listed with file, line and change.

This is a tool for finding gaps, not a score: a surviving mutant is a question ("would a
player notice?"), and some are equivalent to the original. Nothing here is meant to be a
threshold.

Examples:
  scripts/mutants.py game menu picture --list | tail
  scripts/mutants.py game/arena.cpp --workers 4
  scripts/mutants.py game menu picture --workers 6 --sample 400 --seed 1 --out /tmp/m.txt
  scripts/mutants.py game --ids 17,230,231          # run chosen mutants again

The worktrees (one per worker, each with its own build folder) stay under --workdir so
that the next run builds incrementally; the mutated file is put back after every mutant.
Mutants are made from the committed sources (--rev, HEAD by default), and the tests are
those of the same revision.
"""

import argparse
import os
import random
import re
import shlex
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

DEFAULT_CONFIGURE = ("cmake -S . -B build-mutant -DCMAKE_BUILD_TYPE=Debug "
                     "-DVILPPU_BENCH=OFF -DVILPPU_FUZZ=OFF")
DEFAULT_BUILD = "cmake --build build-mutant -j1"
DEFAULT_TEST = ("ctest --test-dir build-mutant -j2 -E Soak --stop-on-failure "
                "--timeout 60")


@dataclass
class Mutant:
    ident: int
    path: str  # relative to the repository root
    line: int  # 1-based
    col: int  # 0-based column in the line
    old: str
    new: str
    kind: str

    def describe(self):
        if self.kind == "drop":
            return f"{self.path}:{self.line}: drop `{self.old.strip()}`"
        return f"{self.path}:{self.line}:{self.col + 1}: `{self.old}` -> `{self.new}` ({self.kind})"


# --- finding the mutation points -------------------------------------------------------


def code_mask(text):
    """For each character: True when it is code (not comment, string, char literal or a
    preprocessor line)."""
    mask = [True] * len(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            while i < n and text[i] != "\n":
                mask[i] = False
                i += 1
            continue
        line_start = False
        if c == "\n":
            line_start = True
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                mask[i] = False
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            for k in range(i, end):
                if text[k] != "\n":
                    mask[k] = False
            i = end
        elif c in "\"'":
            # A raw string R"(...)" is not used in the game's sources; plain literals only.
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # digit separator such as 1'000
                continue
            k = i + 1
            while k < n and text[k] != c:
                k += 2 if text[k] == "\\" else 1
            for q in range(i, min(k + 1, n)):
                mask[q] = False
            i = k + 1
        else:
            i += 1
    return mask


# Binary operators are only taken with a space on both sides, the way clang-format writes
# them; that keeps template brackets, pointers, references and unary signs out.
SPACED_SWAPS = {
    "<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"], "==": ["!="], "!=": ["=="],
    "+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["*"],
    "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="],
    "&&": ["||"], "||": ["&&"],
}
SPACED_RE = re.compile(r"(?<= )(<=|>=|==|!=|\+=|-=|\*=|/=|&&|\|\||<|>|\+|-|\*|/|%)(?= )")
INCDEC_RE = re.compile(r"\+\+|--")
NUMBER_RE = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)(?![\w.'])")

DECL_START = re.compile(
    r"^(return|break|continue|case|default|goto|using|namespace|template|typedef|struct|"
    r"class|enum|static|const|constexpr|inline|extern|auto|int|unsigned|signed|char|bool|"
    r"short|long|double|float|void|std::|dos::[A-Z]|[A-Z]\w*\s+\w+|\w+::\w+\s+\w+|\w+<)")


def statement_lines(lines, mask_lines):
    """Lines that hold one whole simple statement, which can be dropped."""
    found = []
    depth = 0  # brace depth outside function bodies is left alone by the checks below
    prev_end = "{"
    for no, (line, mask) in enumerate(zip(lines, mask_lines)):
        code = "".join(ch if m else " " for ch, m in zip(line, mask)).rstrip()
        stripped = code.strip()
        if (stripped.endswith(";") and prev_end in "{};:" and not DECL_START.match(stripped)
                and stripped.count("(") == stripped.count(")") and "{" not in stripped
                and "}" not in stripped and depth > 0 and not stripped.startswith(";")):
            found.append(no)
        depth += stripped.count("{") - stripped.count("}")
        if stripped:
            prev_end = stripped[-1]
    return found


def mutants_of(path, root, rev):
    # The committed text, which is what the worktrees build.
    text = git(root, "show", f"{rev}:{path}", strip=False)
    mask = code_mask(text)
    lines = text.split("\n")
    mask_lines, pos = [], 0
    for line in lines:
        mask_lines.append(mask[pos:pos + len(line)])
        pos += len(line) + 1
    found = []

    for no, (line, lmask) in enumerate(zip(lines, mask_lines)):
        def is_code(start, end):
            return all(lmask[start:end])

        for m in SPACED_RE.finditer(line):
            if not is_code(m.start(), m.end()):
                continue
            for new in SPACED_SWAPS[m.group(1)]:
                found.append((no, m.start(), m.group(1), new, "operator"))
        for m in INCDEC_RE.finditer(line):
            if is_code(m.start(), m.end()):
                new = "--" if m.group(0) == "++" else "++"
                found.append((no, m.start(), m.group(0), new, "operator"))
        for m in NUMBER_RE.finditer(line):
            if not is_code(m.start(), m.end()):
                continue
            old = m.group(1)
            # C++ reads a leading 0 as octal (0666), which Python's int(x, 0) refuses.
            octal = len(old) > 1 and old[0] == "0" and old[1:].isdigit()
            value = int(old, 8) if octal else int(old, 0)
            for delta in (1, -1):
                if value + delta < 0:
                    continue
                if old.lower().startswith("0x"):
                    new = hex(value + delta)
                elif octal:
                    new = "0" + format(value + delta, "o")
                else:
                    new = str(value + delta)
                found.append((no, m.start(), old, new, f"constant {delta:+d}"))

    for no in statement_lines(lines, mask_lines):
        line = lines[no]
        indent = len(line) - len(line.lstrip())
        found.append((no, indent, line[indent:], "", "drop"))

    found.sort(key=lambda f: (f[0], f[1], f[4], f[3]))
    # The kinds added later are numbered after the first ones, so that a number of an
    # older run still names the same mutant.
    later = guard_mutants(lines, mask_lines)
    later.sort(key=lambda f: (f[0], f[1], f[4], f[3]))
    latest = branch_mutants(lines, mask_lines)
    return [(path, no + 1, col, old, new, kind)
            for no, col, old, new, kind in found + later + latest]


NEGATION_RE = re.compile(r"!(?!=)")
BOOL_RE = re.compile(r"\b(true|false)\b")
# An early way out that is the whole body of an if: `if (...) return x;`, or the line
# after an `if (...)` without braces.
EXIT_RE = re.compile(r"\b(return\b[^;]*|continue|break);")


def guard_mutants(lines, mask_lines):
    """The faults of a check: a negation dropped (a refused thing taken, a taken one
    refused), a truth value turned over, and an early way out of a guard dropped (the
    code goes on past a check that should have stopped it)."""
    found = []
    prev_code = ""
    for no, (line, lmask) in enumerate(zip(lines, mask_lines)):
        code = "".join(ch if m else " " for ch, m in zip(line, lmask))
        for m in NEGATION_RE.finditer(code):
            found.append((no, m.start(), "!", "", "negate"))
        for m in BOOL_RE.finditer(code):
            new = "false" if m.group(1) == "true" else "true"
            found.append((no, m.start(), m.group(1), new, "bool"))
        stripped = code.strip()
        for m in EXIT_RE.finditer(code):
            before = code[:m.start()].strip()
            guarded = ((before.startswith("if (") or before.startswith("} else if (")) and
                       before.endswith(")")) or (
                before == "" and re.match(r"^(\} else )?if \(.*\)$", prev_code.strip()) is not None)
            if guarded:
                found.append((no, m.start(), line[m.start():m.end()], ";", "guard"))
        if stripped:
            prev_code = code
    return found


IF_RE = re.compile(r"\bif (?:constexpr )?\(")


def branch_mutants(lines, mask_lines):
    """An `if` whose condition never holds: the check, or the duty, it guards skipped
    whatever it guards (a block, an else, a call), not only an early way out."""
    found = []
    for no, (line, lmask) in enumerate(zip(lines, mask_lines)):
        for m in IF_RE.finditer(line):
            if not all(lmask[m.start():m.end()]):
                continue
            # The condition up to its closing parenthesis, on this line.
            depth, k = 0, m.end() - 1
            while k < len(line):
                if lmask[k] and line[k] == "(":
                    depth += 1
                elif lmask[k] and line[k] == ")":
                    depth -= 1
                    if depth == 0:
                        break
                k += 1
            cond = line[m.end():k]
            # A declaration in the condition (if (auto x = f())) is left alone.
            declares = re.search(r"(?<![=!<>])=(?!=)", cond)
            if (k < len(line) and cond.strip() and ";" not in cond and not declares
                    and cond.strip() != "false"):
                found.append((no, m.end(), cond, "false", "branch"))
    return found


def apply(text, mutant):
    lines = text.split("\n")
    line = lines[mutant.line - 1]
    if mutant.kind == "drop":
        lines[mutant.line - 1] = line[:mutant.col] + ";  // dropped"
    else:
        assert line[mutant.col:mutant.col + len(mutant.old)] == mutant.old
        lines[mutant.line - 1] = line[:mutant.col] + mutant.new + line[mutant.col + len(mutant.old):]
    return "\n".join(lines)


# --- running ---------------------------------------------------------------------------


def run(cmd, cwd, timeout, log):
    """Runs a shell command in its own process group; returns its status, or None when
    it ran out of time (the whole group is killed)."""
    proc = subprocess.Popen(cmd, shell=True, cwd=cwd, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return None


def git(root, *args, check=True, strip=True):
    out = subprocess.run(["git", "-C", str(root), *args], check=check, capture_output=True,
                         text=True).stdout
    return out.strip() if strip else out


def prepare_worktree(root, workdir, index, rev, args):
    tree = workdir / f"w{index}"
    if not (tree / ".git").exists():
        git(root, "worktree", "prune")
        git(root, "worktree", "add", "--detach", "--force", str(tree), rev)
    else:
        git(tree, "checkout", "--detach", "--force", rev)
        git(tree, "clean", "-fdq", "-e", "build-mutant")
    with open(tree / "mutant-setup.log", "w") as log:
        status = run(args.configure, tree, None, log)
        if status == 0:
            status = run(args.build, tree, None, log)
        if status == 0 and args.check_clean:
            status = run(args.test, tree, args.timeout, log)
    if status != 0:
        sys.exit(f"worktree {tree}: the unmutated build or tests fail; see {tree}/mutant-setup.log")
    return tree


def worker(tree, queue, lock, results, args, total):
    while True:
        with lock:
            if not queue:
                return
            mutant = queue.pop(0)
        source = tree / mutant.path
        original = source.read_text(encoding="utf-8")
        start = time.time()
        try:
            try:
                mutated = apply(original, mutant)
            except AssertionError:
                mutated = None  # the worktree's file is not the one the mutant was made from
            verdict = "invalid"
            if mutated is not None:
                source.write_text(mutated, encoding="utf-8")
                with open(tree / "mutant.log", "w") as log:
                    status = run(args.build, tree, args.timeout, log)
                    if status == 0:  # otherwise it does not build (or the build hung)
                        status = run(args.test, tree, args.timeout, log)
                        verdict = ("survived" if status == 0 else
                                   "timeout" if status is None else "killed")
        finally:
            source.write_text(original, encoding="utf-8")
            # An older time stamp than the build's outputs would hide the restore.
            os.utime(source, None)
        with lock:
            results.append((mutant, verdict))
            done = len(results)
            if verdict == "survived" and args.out:
                with open(args.out, "a", encoding="utf-8") as out:
                    out.write(f"{mutant.ident:5} {mutant.describe()}\n")
            if args.verbose or verdict == "survived":
                print(f"[{done}/{total}] {verdict:8} {mutant.ident:5} {mutant.describe()} "
                      f"({time.time() - start:.0f} s)", flush=True)
            elif done % 25 == 0:
                print(f"[{done}/{total}] ...", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("sources", nargs="+", help="source files or folders (folders: their .cpp files)")
    parser.add_argument("--test", default=DEFAULT_TEST, help="test command, run in the worktree; "
                        "status 0 means the mutant survived (default: %(default)s)")
    parser.add_argument("--build", default=DEFAULT_BUILD, help="incremental build command (default: %(default)s)")
    parser.add_argument("--configure", default=DEFAULT_CONFIGURE, help="configure command, run once per "
                        "worktree (default: %(default)s)")
    parser.add_argument("--timeout", type=float, default=180, help="seconds for each build and each test run")
    parser.add_argument("--workers", type=int, default=1, help="parallel workers, each with its own worktree")
    parser.add_argument("--sample", type=int, help="run only this many mutants, drawn at random")
    parser.add_argument("--limit", type=int, help="run only the first this many mutants (after --sample)")
    parser.add_argument("--seed", type=int, default=0, help="seed of the sample (default 0)")
    parser.add_argument("--ids", help="comma-separated mutant numbers to run (as --list prints them)")
    parser.add_argument("--kinds", help="comma-separated kinds to keep: operator, constant, drop, negate, bool, guard, branch")
    parser.add_argument("--list", action="store_true", help="only print the mutants")
    parser.add_argument("--rev", default="HEAD", help="revision to mutate (default HEAD)")
    parser.add_argument("--workdir", help="folder for the worktrees (default /tmp/mutants-<repo name>)")
    parser.add_argument("--out", help="also write the surviving mutants to this file (as they are found, "
                        "sorted at the end)")
    parser.add_argument("--check-clean", action="store_true", help="run the tests once unmutated first")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every mutant's verdict")
    args = parser.parse_args()

    root = Path(git(Path.cwd(), "rev-parse", "--show-toplevel"))
    rev = git(root, "rev-parse", args.rev)
    paths = []
    for source in args.sources:
        rel = str((Path.cwd() / source).resolve().relative_to(root))
        listed = git(root, "ls-tree", "--name-only", rev, rel + "/").split("\n")
        if any(listed) and not (root / rel).is_file():
            paths += sorted(p for p in listed if p.endswith(".cpp"))
        else:
            paths.append(rel)

    # Mutants are numbered over the whole list, so a number names the same mutant in
    # every run over the same sources.
    mutants = []
    for path in paths:
        for found in mutants_of(path, root, rev):
            mutants.append(Mutant(len(mutants), *found))
    chosen = mutants
    if args.kinds:
        keep = args.kinds.split(",")
        chosen = [m for m in chosen if any(m.kind.startswith(k) for k in keep)]
    if args.ids:
        wanted = {int(i) for i in args.ids.split(",") if i.strip()}
        chosen = [m for m in chosen if m.ident in wanted]
    if args.sample is not None and args.sample < len(chosen):
        chosen = sorted(random.Random(args.seed).sample(chosen, args.sample), key=lambda m: m.ident)
    if args.limit is not None:
        chosen = chosen[:args.limit]

    if args.list:
        for m in chosen:
            print(f"{m.ident:5} {m.describe()}")
        print(f"{len(chosen)} of {len(mutants)} mutants", file=sys.stderr)
        return 0

    workdir = Path(args.workdir or f"/tmp/mutants-{root.name}")
    workdir.mkdir(parents=True, exist_ok=True)
    print(f"{len(chosen)} of {len(mutants)} mutants, {args.workers} worker(s), worktrees in {workdir}",
          flush=True)
    trees = [None] * args.workers

    def setup(i):
        trees[i] = prepare_worktree(root, workdir, i, rev, args)

    setups = [threading.Thread(target=setup, args=(i,)) for i in range(args.workers)]
    for t in setups:
        t.start()
    for t in setups:
        t.join()
    if any(t is None for t in trees):
        return 1

    # In random order, so that a run stopped early has still seen a fair sample.
    queue, lock, results = list(chosen), threading.Lock(), []
    random.Random(args.seed).shuffle(queue)
    if args.out:
        Path(args.out).write_text("", encoding="utf-8")
    threads = [threading.Thread(target=worker, args=(tree, queue, lock, results, args, len(chosen)))
               for tree in trees]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    results.sort(key=lambda r: r[0].ident)
    counts = {}
    for _, verdict in results:
        counts[verdict] = counts.get(verdict, 0) + 1
    survivors = [m for m, verdict in results if verdict == "survived"]
    report = [f"{m.ident:5} {m.describe()}" for m in survivors]
    print("\nSurviving mutants:")
    print("\n".join(report) if report else "  none")
    print("\n" + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    if args.out:
        Path(args.out).write_text("\n".join(report) + ("\n" if report else ""), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
