"""PNG charts of a run: encode throughput per file and corpus, and long-word scaling."""

from pathlib import Path


def _pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def throughput_chart(results: dict, path: Path) -> None:
    plt = _pyplot()
    labels = results["engines"]
    corpora = results["corpora"]
    names = [d["name"] for d in results["definitions"]]
    figure, axes = plt.subplots(len(corpora), 1, figsize=(11, 3.2 * len(corpora)), squeeze=False)
    width = 0.8 / max(1, len(labels))
    for axis, corpus in zip(axes[:, 0], corpora):
        for k, label in enumerate(labels):
            values = [results["measure"].get(n, {}).get(label, {}).get("throughput", {})
                      .get(corpus, {}).get("mb_s", 0.0) for n in names]
            axis.bar([i + k * width for i in range(len(names))], values, width, label=label)
        axis.set_title(f"encode throughput, {corpus}")
        axis.set_ylabel("MB/s")
        axis.set_yscale("log")
        axis.set_xticks([i + width * (len(labels) - 1) / 2 for i in range(len(names))], names, fontsize=8)
    axes[0, 0].legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def scaling_chart(results: dict, path: Path) -> None:
    plt = _pyplot()
    runs = results["scaling"]
    figure, axes = plt.subplots(1, max(1, len(runs)), figsize=(5 * max(1, len(runs)), 4), squeeze=False)
    for axis, (name, by_engine) in zip(axes[0], runs.items()):
        for label, run in by_engine.items():
            points = run["points"]
            axis.plot([p["length"] for p in points], [p["seconds"] for p in points], marker="o", label=label)
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_title(f"one long word, {name}")
        axis.set_xlabel("characters")
        axis.set_ylabel("seconds")
        axis.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def draw(results: dict, out_dir: Path) -> list[str]:
    """Both charts; returns their file names, or a note when matplotlib is missing."""
    try:
        _pyplot()
    except ImportError:
        return ["matplotlib is not installed: no charts"]
    throughput_chart(results, out_dir / "throughput.png")
    scaling_chart(results, out_dir / "scaling.png")
    return []
