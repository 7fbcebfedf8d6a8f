"""The machine a run was made on, for the report."""

import os
import platform


def cpu_model() -> str:
    try:
        with open("/proc/cpuinfo") as info:
            return next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
    except (OSError, StopIteration):
        return platform.processor() or "unknown"


def memory_gib() -> float:
    with open("/proc/meminfo") as info:
        kib = next(int(l.split()[1]) for l in info if l.startswith("MemTotal:"))
    return kib / 1024 / 1024


def huge_pages() -> str:
    with open("/proc/meminfo") as info:
        fields = dict(l.split(":", 1) for l in info)
    return f"{fields.get('HugePages_Total', '0').strip()} reserved of {fields.get('Hugepagesize', '?').strip()}"


def describe(engine_labels: list[str]) -> list[tuple[str, str]]:
    return [
        ("CPU", f"{cpu_model()}, {os.cpu_count()} logical cores"),
        ("Memory", f"{memory_gib():.0f} GiB; huge pages: {huge_pages()}"),
        ("Kernel", f"{platform.system()} {platform.release()}"),
        ("Python", platform.python_version()),
        ("Engines", ", ".join(engine_labels)),
    ]
