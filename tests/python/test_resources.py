"""What the tokenizer takes it gives back: constructing, failing to construct
and encoding, thousands of times over, leave the process's descriptors,
memory mappings and resident memory where they were; a failed call leaves
the instance it was made on unchanged; threads sharing one instance get what
one thread gets; huge-page mappings of the trie come and go with their
tokenizer."""

import fcntl
import gc
import os
import sys
import threading
import time
from contextlib import contextmanager
from dataclasses import dataclass
from pathlib import Path

import pytest

from _runeforge import PyTokenizer

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
# Resident memory may wander a little with the interpreter's own allocator
# (freed blocks are kept for reuse); a leak of one small buffer per call over
# thousands of calls shows as far more than this.
RSS_TOLERANCE = 8 * 1024 * 1024

LETTERS = "abcdefghijklmnopqrstuvwxyz"

# One small definition of each model kind, none with an UNK token, so that
# every kind has an encoding failure as well as texts it encodes.
WORDPIECE = {
    "type": "WordPiece",
    "vocab": {token: i for i, token in enumerate(
        ["un", "##aff", "##able", "the", "quick", "play", "##ing", "##s"]
        + list(LETTERS) + ["##" + c for c in LETTERS])},
}
UNIGRAM = {
    "type": "Unigram",
    "vocab": {token: i for i, token in enumerate(list(LETTERS) + ["th", "the", "qu", "ing", "play"])},
    "vocab_scores": [[c, -4.0] for c in LETTERS] + [["th", -3.0], ["the", -2.5], ["qu", -3.5], ["ing", -2.0],
                                                    ["play", -1.0]],
}
BPE_MERGES = ["t h", "th e", "i n", "in g", "e r", "a n", "an d", "q u"]
BPE = {
    "type": "BPE",
    "vocab": {token: i for i, token in enumerate(list(LETTERS) + [rule.replace(" ", "") for rule in BPE_MERGES])},
    "merges": BPE_MERGES,
}
MODELS = {"wordpiece": WORDPIECE, "unigram": UNIGRAM, "bpe": BPE}

GOOD_TEXTS = [
    "the quick brown fox jumps over the lazy dog",
    "unaffable playing",
    "   and\tthen\nthere were  none  ",
    "",
    "thethethe ququq ingingin x",
]

# Per kind: text whose encoding fails, and the RuntimeError message.
ENCODE_FAILURES = {
    "wordpiece": ("fine 9lives", "word `9lives` contains out-of-vocabulary subwords and no UNK token is specified"),
    "unigram": ("fine café", "unigram tokenization failed for `café`"),
    "bpe": ("fine aü", 'merged token not in vocab: "ü"'),
}

# Argument errors that `encode` raises before encoding; the same on every kind.
ARGUMENT_FAILURES = [
    ((5,), TypeError),
    ((b"the",), TypeError),
    (("the", "quick"), TypeError),
    (("\ud800",), UnicodeEncodeError),
]


@dataclass(frozen=True)
class Usage:
    descriptors: int
    mappings: int        # lines of /proc/self/maps other than the two kinds below
    ring_mappings: int   # io_uring ring mappings
    huge_mappings: int   # hugetlb mappings
    resident: int        # bytes

    def assert_no_growth_since(self, before):
        assert self.descriptors == before.descriptors
        assert self.ring_mappings == before.ring_mappings == 0
        assert self.huge_mappings == before.huge_mappings
        assert self.mappings == before.mappings
        assert self.resident - before.resident < RSS_TOLERANCE


def is_ring_mapping(line):
    return "io_uring" in line


def is_huge_mapping(line):
    # An anonymous MAP_HUGETLB mapping shows as "/anon_hugepage (deleted)".
    return "anon_hugepage" in line


def huge_mapping_count():
    return sum(map(is_huge_mapping, Path("/proc/self/maps").read_text().splitlines()))


def usage():
    gc.collect()
    lines = Path("/proc/self/maps").read_text().splitlines()
    rings = sum(map(is_ring_mapping, lines))
    huge = sum(map(is_huge_mapping, lines))
    resident_pages = int(Path("/proc/self/statm").read_text().split()[1])
    return Usage(
        descriptors=len(os.listdir("/proc/self/fd")),
        mappings=len(lines) - rings - huge,
        ring_mappings=rings,
        huge_mappings=huge,
        resident=resident_pages * PAGE_SIZE,
    )


def repeat_and_measure(action, times, warm_up=50):
    """Runs `action` `warm_up` times, then `times` times; returns the usage
    before and after the measured runs."""
    for _ in range(warm_up):
        action()
    before = usage()
    for _ in range(times):
        action()
    return before, usage()


def report(name, before, after):
    # Shown with -s (or -rA); the assertions do not depend on it.
    print(f"\n{name}: descriptors {before.descriptors}->{after.descriptors}, "
          f"maps {before.mappings}->{after.mappings}, "
          f"rss {before.resident // 1024}->{after.resident // 1024} KiB")


@pytest.fixture(params=sorted(MODELS))
def kind(request):
    return request.param


@pytest.fixture
def definition(kind, write_definition):
    return write_definition(MODELS[kind])


@pytest.fixture
def tokenizer(definition):
    return PyTokenizer(definition)


def test_constructing_and_dropping_holds_on_to_nothing(kind, definition):
    before, after = repeat_and_measure(lambda: PyTokenizer(definition), 2000)
    report(f"construct {kind}", before, after)
    after.assert_no_growth_since(before)


def test_keeping_many_tokenizers_alive_then_dropping_them(definition):
    before = usage()
    tokenizers = [PyTokenizer(definition) for _ in range(500)]
    assert usage().descriptors == before.descriptors  # the file is not kept open
    del tokenizers
    usage().assert_no_growth_since(before)


def unreadable_and_invalid_files(tmp_path, write_raw_definition, write_definition):
    """(path, message) for every documented way construction fails."""
    directory = tmp_path / "a directory"
    directory.mkdir()
    missing = str(tmp_path / "missing.json")
    return {
        "missing file": (missing, f"failed to read file `{missing}`"),
        "directory": (str(directory), f"failed to read file `{directory}`"),
        "nul in path": (missing + "\0x", f"failed to read file `{missing}\0x`"),
        "empty path": ("", "failed to read file ``"),
        "invalid utf-8": (write_raw_definition(b'{"model": {"type": "BPE", "vocab": {"\xc3": 0}}}', "bad.json"),
                          "vocab file is not valid UTF-8"),
        "malformed json": (write_raw_definition('{"model": {"type": "BPE", "vocab": {}}', "cut.json"),
                           "parse tokenizers.json"),
        "empty file": (write_raw_definition(b"", "empty.json"), "parse tokenizers.json"),
        "vocab of the wrong type": (write_raw_definition('{"model": {"type": "BPE", "vocab": []}}', "list.json"),
                                    "parse tokenizers.json"),
        "bad model type": (write_definition({"type": "Bpe", "vocab": {"a": 0}}, name="type.json"),
                           "unsupported model type: Bpe"),
        "unigram score token missing": (
            write_definition({"type": "Unigram", "vocab": {"a": 0}, "vocab_scores": [["a", -1.0], ["zz", -1.0]]},
                             name="scores.json"),
            "unigram score token `zz` missing from vocab table"),
    }


FAILURE_NAMES = ["missing file", "directory", "nul in path", "empty path", "invalid utf-8", "malformed json",
                 "empty file", "vocab of the wrong type", "bad model type", "unigram score token missing"]


@pytest.mark.parametrize("failure", FAILURE_NAMES)
def test_failed_construction_holds_on_to_nothing(tmp_path, write_raw_definition, write_definition, failure):
    path, message = unreadable_and_invalid_files(tmp_path, write_raw_definition, write_definition)[failure]

    def fail():
        with pytest.raises(ValueError) as raised:
            PyTokenizer(path)
        assert raised.value.args == (message,)

    before, after = repeat_and_measure(fail, 1000)
    report(f"failed construction ({failure})", before, after)
    after.assert_no_growth_since(before)


def test_failed_construction_leaves_existing_tokenizers_intact(kind, tokenizer, tmp_path, write_raw_definition,
                                                               write_definition):
    expected = [tokenizer.encode(text) for text in GOOD_TEXTS]
    for path, message in unreadable_and_invalid_files(tmp_path, write_raw_definition, write_definition).values():
        with pytest.raises(ValueError) as raised:
            PyTokenizer(path)
        assert raised.value.args == (message,)
        assert [tokenizer.encode(text) for text in GOOD_TEXTS] == expected


def test_encoding_many_times_holds_on_to_nothing(kind, tokenizer):
    text = " ".join(GOOD_TEXTS) * 4
    expected = tokenizer.encode(text)
    assert expected

    def encode():
        assert tokenizer.encode(text) == expected

    before, after = repeat_and_measure(encode, 5000)
    report(f"encode {kind}", before, after)
    after.assert_no_growth_since(before)


def test_failed_encode_leaves_the_instance_usable_and_unchanged(kind, tokenizer):
    expected = [tokenizer.encode(text) for text in GOOD_TEXTS]
    failing_text, message = ENCODE_FAILURES[kind]

    def fail_every_way():
        with pytest.raises(RuntimeError) as raised:
            tokenizer.encode(failing_text)
        assert raised.value.args == (message,)
        for args, exception_class in ARGUMENT_FAILURES:
            with pytest.raises(exception_class):
                tokenizer.encode(*args)
        with pytest.raises(TypeError):
            tokenizer.encode(txt="the")
        with pytest.raises(TypeError):
            tokenizer.encode()

    before, after = repeat_and_measure(fail_every_way, 1000)
    report(f"failed encode {kind}", before, after)
    after.assert_no_growth_since(before)
    assert [tokenizer.encode(text) for text in GOOD_TEXTS] == expected


def thread_cases(kind, tokenizer):
    """(texts, expected ids or the RuntimeError message for each)."""
    failing_text, message = ENCODE_FAILURES[kind]
    texts = GOOD_TEXTS + [failing_text]
    return texts, [tokenizer.encode(text) for text in GOOD_TEXTS] + [message]


def encode_from_threads(tokenizer, texts, expected, threads=8, rounds=200):
    """Every thread encodes every text `rounds` times at once with the others;
    returns the (thread, text, got) of each result that differs."""
    start = threading.Barrier(threads)
    wrong = []

    def work(number):
        start.wait()
        for _ in range(rounds):
            for text, want in zip(texts, expected):
                try:
                    got = tokenizer.encode(text)
                except RuntimeError as error:
                    got = str(error)
                if got != want:
                    wrong.append((number, text, got))

    previous_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # switch threads as often as the interpreter allows
    try:
        workers = [threading.Thread(target=work, args=(n,)) for n in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
    finally:
        sys.setswitchinterval(previous_interval)
    return wrong


def test_threads_sharing_one_instance_get_what_one_thread_gets(kind, tokenizer):
    texts, expected = thread_cases(kind, tokenizer)
    assert encode_from_threads(tokenizer, texts, expected) == []


def test_threads_sharing_a_real_tokenizer(data_dir):
    path = data_dir / "tokenizers" / "all-minilm-l6-v2.json"
    text_path = data_dir / "text" / "austen.txt"
    if not path.is_file() or not text_path.is_file():
        pytest.skip(f"{path.name} or {text_path.name} missing from {data_dir}")
    tokenizer = PyTokenizer(str(path))
    lines = [line for line in text_path.read_text(encoding="utf-8").splitlines() if line.strip()][:400]
    expected = [tokenizer.encode(line) for line in lines]
    assert encode_from_threads(tokenizer, lines, expected, rounds=5) == []


# Huge pages. base and check each go into a MAP_HUGETLB mapping when the
# system has free huge pages, so reserving a few makes that path run.

def meminfo(key):
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    raise KeyError(key)


def hugetlb_kib(status_path):
    try:
        for line in status_path.read_text().splitlines():
            if line.startswith("HugetlbPages:"):
                return int(line.split()[1])
    except OSError:  # the process has gone
        pass
    return 0


def own_hugetlb_kib():
    return hugetlb_kib(Path("/proc/self/status"))


NR_HUGEPAGES = Path("/proc/sys/vm/nr_hugepages")
# Held around every read-modify-write of the pool size, here and in the C++
# tests (tests/cpp/trie-builder/huge_buffer_test.cpp takes the same file): two
# processes that read the same size and each write their own sum would leave
# one change behind for good.
POOL_SIZE_LOCK = Path("/tmp/runeforge-nr-hugepages.lock")


@contextmanager
def pool_size_lock():
    with open(POOL_SIZE_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


@pytest.fixture
def reserve_huge_pages():
    """reserve(extra) adds `extra` huge pages to the system pool; as many as
    the kernel granted are taken away again afterwards.

    Other test processes may resize the pool at the same time, so the pool
    is changed by differences under a lock, never set back to a value read
    earlier: that would undo their change, or leave theirs or ours behind."""
    if os.geteuid() != 0:
        pytest.skip("reserving huge pages needs root (writes /proc/sys/vm/nr_hugepages)")
    added = 0

    def reserve(extra):
        nonlocal added
        with pool_size_lock():
            current = int(NR_HUGEPAGES.read_text())
            try:
                NR_HUGEPAGES.write_text(f"{current + extra}\n")
            except OSError as error:
                pytest.skip(f"cannot reserve huge pages: {error}")
            granted = max(int(NR_HUGEPAGES.read_text()) - current, 0)
        added += granted
        if granted < extra:
            pytest.skip(f"the kernel granted {granted} of the {extra} huge pages asked for")

    try:
        yield reserve
    finally:
        if added:
            with pool_size_lock():
                NR_HUGEPAGES.write_text(f"{max(int(NR_HUGEPAGES.read_text()) - added, 0)}\n")


def peak_free_huge_pages(seconds=0.3):
    """(HugePages_Total, the highest HugePages_Free seen over `seconds`).

    The pool is system-wide: while pages are reserved here, every other
    process that builds a tokenizer takes some of them, which only ever
    lowers the free count. Its peak over a short while is what is free when
    no one else holds pages for a moment."""
    deadline = time.monotonic() + seconds
    peak = meminfo("HugePages_Free")
    while time.monotonic() < deadline:
        peak = max(peak, meminfo("HugePages_Free"))
        time.sleep(0.002)
    return meminfo("HugePages_Total"), peak


def huge_pages_held_elsewhere():
    own = str(os.getpid())
    kib = sum(hugetlb_kib(status) for status in Path("/proc").glob("[0-9]*/status") if status.parent.name != own)
    return kib // meminfo("Hugepagesize")


def assert_pool_restored(pool_before, seconds=5.0):
    """HugePages_Free is back where it was, but for pages that other
    processes hold (a long-lived one that built a tokenizer meanwhile keeps
    its pages). This process's own release is checked exactly elsewhere."""
    total_before, free_before = pool_before
    deadline = time.monotonic() + seconds
    while True:
        if meminfo("HugePages_Total") != total_before:
            pytest.skip("another process resized the huge page pool meanwhile: the system-wide free count "
                        "cannot be compared (this process's own pages were all released)")
        missing = free_before - meminfo("HugePages_Free")
        elsewhere = huge_pages_held_elsewhere()
        if missing <= max(elsewhere, 0) or time.monotonic() > deadline:
            break
        time.sleep(0.01)
    assert missing <= elsewhere, f"{missing} huge pages not back in the pool, {elsewhere} held by other processes"


def test_huge_page_mappings_come_and_go_with_their_tokenizer(kind, definition, reserve_huge_pages):
    expected = [PyTokenizer(definition).encode(text) for text in GOOD_TEXTS]  # heap form: no pages reserved yet
    reserve_huge_pages(32)
    pool = peak_free_huge_pages()
    page_kib = meminfo("Hugepagesize")
    before = usage()
    own_before = own_hugetlb_kib()
    fully_mapped = 0
    for _ in range(50):
        tokenizer = PyTokenizer(definition)
        # base and check: a mapping each when pages are free (another process
        # may have taken them), one page each for arrays this small
        mapped = huge_mapping_count() - before.huge_mappings
        assert mapped in (0, 1, 2)
        assert own_hugetlb_kib() == own_before + mapped * page_kib
        fully_mapped += mapped == 2
        assert [tokenizer.encode(text) for text in GOOD_TEXTS] == expected
        del tokenizer
        assert huge_mapping_count() == before.huge_mappings
        assert own_hugetlb_kib() == own_before
    usage().assert_no_growth_since(before)
    if fully_mapped == 0:
        pytest.skip("other processes kept the reserved huge pages taken: no tokenizer here got any")
    assert_pool_restored(pool)


def test_one_free_huge_page_goes_to_base_and_check_stays_on_the_heap(kind, definition, reserve_huge_pages):
    expected = [PyTokenizer(definition).encode(text) for text in GOOD_TEXTS]
    reserve_huge_pages(1)
    pool = peak_free_huge_pages()
    if pool[1] > 1:
        pytest.skip(f"{pool[1]} huge pages free after reserving one (another process reserved more)")
    before = usage()
    # Another process may take the one page at any moment; try for a while
    # until it was free when this tokenizer was built.
    for _ in range(300):
        tokenizer = PyTokenizer(definition)
        if huge_mapping_count() > before.huge_mappings:
            break
        del tokenizer
        time.sleep(0.01)
    else:
        pytest.skip("other processes kept the one reserved huge page busy")
    assert huge_mapping_count() == before.huge_mappings + 1
    assert [tokenizer.encode(text) for text in GOOD_TEXTS] == expected
    del tokenizer
    usage().assert_no_growth_since(before)
    assert_pool_restored(pool)


def test_arrays_of_several_huge_pages_are_released_in_full(write_raw_definition, reserve_huge_pages):
    # 600,000 six-digit tokens need over 700,000 slots, so base and check
    # span two 2 MiB pages each (524,288 entries to a page) and the recorded
    # mapping length must cover both when they are released.
    entries = ",".join(f'"{i:06d}":{i}' for i in range(600_000))
    path = write_raw_definition('{"model":{"type":"WordPiece","vocab":{' + entries + "}}}")
    reserve_huge_pages(16)
    pool = peak_free_huge_pages()
    page_kib = meminfo("Hugepagesize")
    own_before = own_hugetlb_kib()
    for _ in range(5):
        tokenizer = PyTokenizer(path)
        held = own_hugetlb_kib() - own_before
        assert tokenizer.encode("000000 123456 599999") == [0, 123456, 599999]
        del tokenizer
        assert own_hugetlb_kib() == own_before
        if held >= 4 * page_kib:
            break
    else:
        pytest.skip("other processes kept the reserved huge pages taken")
    assert_pool_restored(pool)
