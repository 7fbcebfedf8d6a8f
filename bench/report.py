"""The markdown report: tables that can be pasted into the README as they are."""

import math
import statistics

import pipeline
import workloads

SUBJECT = "runeforge"


def fit_exponent(points: list[dict], floor: float = 1e-3) -> float | None:
    """Least-squares slope of log time over log length, over points of at least floor seconds."""
    usable = [(math.log(p["length"]), math.log(p["seconds"])) for p in points if p["seconds"] >= floor]
    if len(usable) < 2:
        return None
    mx = statistics.fmean(x for x, _ in usable)
    my = statistics.fmean(y for _, y in usable)
    sxx = sum((x - mx) ** 2 for x, _ in usable)
    return sum((x - mx) * (y - my) for x, y in usable) / sxx if sxx else None


def _cell(text: str) -> str:
    return str(text).replace("|", "\\|").replace("\n", " ")


def _table(header: list[str], rows: list[list[str]]) -> list[str]:
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    return lines + ["| " + " | ".join(_cell(c) for c in r) + " |" for r in rows]


def _num(value: float | None, digits: int = 1) -> str:
    return "—" if value is None else f"{value:,.{digits}f}"


def _ratio(ours: float | None, theirs: float | None) -> str:
    return "—" if not ours or not theirs else f"{ours / theirs:.2f}×"


def _subject(labels: list[str]) -> str | None:
    return next((l for l in labels if l.startswith(SUBJECT)), None)


def _peers(labels: list[str]) -> list[str]:
    return [l for l in labels if not l.startswith(SUBJECT)]


def _get(results: dict, definition: str, label: str, *path):
    value = results["measure"].get(definition, {}).get(label)
    for key in path:
        value = value.get(key) if isinstance(value, dict) else None
    return value


def throughput_table(results: dict) -> list[str]:
    labels = results["engines"]
    subject, peers = _subject(labels), _peers(labels)
    header = ["file", "kind", "corpus", *(labels[:1] if subject else []), *sum(
        ([p, "×"] if subject else [p] for p in peers), [])]
    rows = []
    for d in results["definitions"]:
        for corpus in results["corpora"]:
            mine = _get(results, d["name"], subject, "throughput", corpus, "mb_s") if subject else None
            row = [d["name"], d["kind"], corpus] + ([_num(mine)] if subject else [])
            for peer in peers:
                theirs = _get(results, d["name"], peer, "throughput", corpus, "mb_s")
                row += [_num(theirs)] + ([_ratio(mine, theirs)] if subject else [])
            rows.append(row)
    return _table(header, rows)


def per_file_table(results: dict, path: tuple, scale: float, digits: int, unit: str) -> list[str]:
    """One row per file of a per-load figure (construction, memory, call cost), with the
    subject's figure divided by each peer's."""
    labels = results["engines"]
    subject, peers = _subject(labels), _peers(labels)
    header = ["file", "kind", *(f"{l} ({unit})" for l in labels), *(f"× {p}" for p in peers if subject)]
    rows = []
    for d in results["definitions"]:
        values = {l: _get(results, d["name"], l, *path) for l in labels}
        row = [d["name"], d["kind"]] + [_num(v * scale if v is not None else None, digits) for v in values.values()]
        row += [_ratio(values[subject], values[p]) for p in peers] if subject else []
        rows.append(row)
    return _table(header, rows)


def scaling_table(results: dict) -> list[str]:
    rows = []
    for name, by_engine in results["scaling"].items():
        for label, run in by_engine.items():
            points = run["points"]
            last = points[-1] if points else None
            rows.append([name, label, _num(fit_exponent(points), 2),
                         f"{last['length']:,}" if last else "—", _num(last["seconds"], 3) if last else "—",
                         run.get("stop") or "all lengths done"])
    return _table(["file", "engine", "fitted exponent", "longest word (chars)", "its time (s)", "note"], rows)


def _code(text: str, limit: int) -> str:
    """Inline code that survives backticks in the text; long texts are cut with an ellipsis."""
    shown = text if len(text) <= limit else text[:limit] + "…"
    return f"`` {shown} ``"


def agreement_tables(results: dict) -> list[str]:
    rows, examples = [], []
    for name, by_peer in results["agreement"].items():
        for peer, a in by_peer.items():
            classes = "; ".join(f"{c}: {n:,}" for c, n in sorted(a["classes"].items(), key=lambda kv: -kv[1]))
            rows.append([name, peer, f"{a['words']:,}", f"{a['equal']:,}", f"{100 * a['share']:.3f} %",
                         classes or "none"])
            for cls, shown in a["examples"].items():
                for e in shown:
                    examples.append([name, peer, cls, _code(e["word"], 60), _code(e["runeforge"], 90),
                                     _code(e["peer"], 90)])
    lines = _table(["file", "peer", "distinct words", "equal", "share", "differences by class"], rows)
    if examples:
        lines += ["", "Examples of each class:", ""]
        lines += _table(["file", "peer", "class", "word", "runeforge", "peer"], examples)
    return lines


ENCODE_GOALS = {"WordPiece": 10.0, "Unigram": 10.0, "BPE": 5.0}
TIKTOKEN_GOAL = 1.5
CONSTRUCT_GOAL = 0.3
MEMORY_GOAL = 1.0
LINEAR_LIMIT = 1.15  # fitted exponents up to this count as linear


def _ratios(results: dict, kind: str, peer: str, path_of) -> list[float]:
    subject = _subject(results["engines"])
    found = []
    for d in (d for d in results["definitions"] if d["kind"] == kind):
        for path in path_of():
            mine, theirs = _get(results, d["name"], subject, *path), _get(results, d["name"], peer, *path)
            if mine and theirs:
                found.append(mine / theirs)
    return found


def _goal_row(kind: str, figure: str, peer: str, values: list[float], bound: float,
              at_least: bool) -> list[str]:
    goal = f"{'≥' if at_least else '≤'} {bound}×"
    if not values:
        return [kind, figure, goal, peer, "—", "—", "not measured"]
    worst = min(values) if at_least else max(values)
    met = worst >= bound if at_least else worst <= bound
    return [kind, figure, goal, peer, f"{worst:.2f}×", f"{statistics.median(values):.2f}×",
            "yes" if met else "**no**"]


def goals_table(results: dict) -> list[str]:
    if not _subject(results["engines"]):
        return ["runeforge was not measured in this run."]
    encode_paths = lambda: [("throughput", c, "mb_s") for c in results["corpora"]]
    rows = []
    for kind, goal in ENCODE_GOALS.items():
        peers = [p for p in _peers(results["engines"]) if kind == "BPE" or not p.startswith("tiktoken")]
        for peer in peers:
            bound = TIKTOKEN_GOAL if peer.startswith("tiktoken") else goal
            rows.append(_goal_row(kind, "encode speed", peer,
                                  _ratios(results, kind, peer, encode_paths), bound, True))
        for peer in peers:
            rows.append(_goal_row(kind, "construction time", peer,
                                  _ratios(results, kind, peer, lambda: [("construct", "median")]),
                                  CONSTRUCT_GOAL, False))
            rows.append(_goal_row(kind, "memory", peer,
                                  _ratios(results, kind, peer, lambda: [("memory", "growth_trimmed")]),
                                  MEMORY_GOAL, False))
    return _table(["kind", "figure", "goal", "against", "worst", "median", "met"], rows)


def scaling_goals(results: dict) -> list[str]:
    subject = _subject(results["engines"])
    rows = []
    for name, by_engine in results["scaling"].items():
        run = by_engine.get(subject) if subject else None
        if run is None:
            continue
        exponent = fit_exponent(run["points"])
        reached = run["points"][-1]["length"] if run["points"] else 0
        linear = exponent is not None and exponent <= LINEAR_LIMIT and not run.get("stop")
        rows.append([name, f"exponent ≤ {LINEAR_LIMIT} up to 10^7 characters", _num(exponent, 2),
                     f"{reached:,}", "yes" if linear else "**no**"])
    return _table(["file", "goal", "fitted exponent", "reached (chars)", "met"], rows) if rows else []


def render(results: dict) -> str:
    """The whole report as markdown."""
    meta = results["meta"]
    out = ["# runeforge benchmark", ""]
    out += _table(["", ""], [[k, v] for k, v in meta["machine"]]) + [""]
    out += [f"Settings: {meta['settings']}", ""]
    if meta["notes"]:
        out += ["Notes:", *(f"- {n}" for n in meta["notes"]), ""]
    sections = [
        ("Goals (runeforge against each peer; worst case over files and corpora)", goals_table(results)
         + [""] + scaling_goals(results)),
        (f"Encode throughput (MB of UTF-8 input per second, one thread, median of {meta['runs']} rounds)",
         throughput_table(results)),
        ("Three workloads (MB/s, one thread, median of every timed pass, slowest-fastest in brackets; "
         "× is runeforge over the row's fastest peer)", workloads.table(results)),
        ("Construction from the file (ms, median)", per_file_table(results, ("construct", "median"), 1e3, 1, "ms")),
        ("Memory of a loaded tokenizer (MB resident growth, after returning freed heap)",
         per_file_table(results, ("memory", "growth_trimmed"), 1e-6, 1, "MB")),
        ("Of that, in huge pages (MB; whole 2 MiB pages, granted only while the pool has free ones)",
         per_file_table(results, ("memory", "huge_pages"), 1e-6, 1, "MB")),
        ("Memory right after the load, before returning freed heap (MB)",
         per_file_table(results, ("memory", "growth"), 1e-6, 1, "MB")),
        ("Fixed cost of one call on one short word (µs)", per_file_table(results, ("call_cost",), 1e6, 1, "µs")),
        ("Scaling on one long word without spaces", scaling_table(results)),
        (f"Agreement of {meta['subject']} with each peer, word by word", agreement_tables(results)),
        ("Whole pipeline against the reference (one thread for stream and lines, every core for batch; "
         f"median of {meta['runs']} rounds)", pipeline.tables(results)),
    ]
    for title, lines in sections:
        out += [f"## {title}", "", *lines, ""]
    errors = meta.get("errors") or []
    if errors:
        out += ["## Failed measurements", "", *(f"- {e}" for e in errors), ""]
    return "\n".join(out)
