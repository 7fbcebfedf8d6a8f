"""Two plain models of BPE merge order, used to explain where the engines differ.

Both merge the adjacent pair of lowest rank first; they differ only among
equal ranks, that is among occurrences of one pair at several positions,
which matters only when occurrences overlap (a run such as "a a a").
"""


def pair_ranks(merges: list) -> dict[tuple[str, str], int]:
    """Rank of each pair: its position in the merge list; a repeated pair keeps the later one."""
    ranks = {}
    for rank, merge in enumerate(merges):
        left, right = merge.split(" ", 1) if isinstance(merge, str) else merge
        ranks[(left, right)] = rank
    return ranks


def leftmost_order(word: str, ranks: dict) -> list[str]:
    """Merges the lowest-rank pair, the leftmost one among equals, until none applies."""
    symbols = list(word)
    while True:
        found = [(ranks[(a, b)], i) for i, (a, b) in enumerate(zip(symbols, symbols[1:])) if (a, b) in ranks]
        if not found:
            return symbols
        _rank, i = min(found)
        symbols[i:i + 2] = [symbols[i] + symbols[i + 1]]


class _Heap:
    """runeforge's merge queue: a binary heap of (position, rank) with one entry per
    position, compared by rank alone with strict comparisons; stale entries stay."""

    def __init__(self) -> None:
        self.entries: list[list[int]] = []
        self.slot: dict[int, int] = {}

    def _swap(self, a: int, b: int) -> None:
        e = self.entries
        e[a], e[b] = e[b], e[a]
        self.slot[e[a][0]], self.slot[e[b][0]] = a, b

    def _up(self, s: int) -> int:
        while s > 0 and self.entries[s][1] < self.entries[(s - 1) // 2][1]:
            self._swap(s, (s - 1) // 2)
            s = (s - 1) // 2
        return s

    def _down(self, s: int) -> None:
        e = self.entries
        while True:
            m = s
            for child in (2 * s + 1, 2 * s + 2):
                if child < len(e) and e[child][1] < e[m][1]:
                    m = child
            if m == s:
                return
            self._swap(s, m)
            s = m

    def push(self, position: int, rank: int) -> None:
        if position in self.slot:
            s = self.slot[position]
            self.entries[s][1] = rank
            self._down(self._up(s))
        else:
            self.entries.append([position, rank])
            self.slot[position] = len(self.entries) - 1
            self._up(len(self.entries) - 1)

    def pop(self) -> list[int] | None:
        if not self.entries:
            return None
        top, last = self.entries[0], self.entries.pop()
        del self.slot[top[0]]
        if self.entries:
            self.entries[0] = last
            self.slot[last[0]] = 0
            self._down(0)
        return top


def queue_order(word: str, ranks: dict) -> list[str]:
    """The merge order of runeforge's queue: seeded left to right, the left neighbour's
    pair pushed before the right one's after each merge."""
    symbols = list(word)
    n = len(symbols)
    alive, nxt, prv = [True] * n, list(range(1, n + 1)), list(range(-1, n - 1))
    heap = _Heap()
    for i in range(n - 1):
        if (symbols[i], symbols[i + 1]) in ranks:
            heap.push(i, ranks[(symbols[i], symbols[i + 1])])
    while (entry := heap.pop()) is not None:
        i = entry[0]
        j = nxt[i]
        if not alive[i] or j >= n or not alive[j] or (symbols[i], symbols[j]) not in ranks:
            continue
        symbols[i] += symbols[j]
        alive[j] = False
        k = nxt[i] = nxt[j]
        if k < n:
            prv[k] = i
        p = prv[i]
        if p >= 0 and alive[p] and (symbols[p], symbols[i]) in ranks:
            heap.push(p, ranks[(symbols[p], symbols[i])])
        if k < n and alive[k] and (symbols[i], symbols[k]) in ranks:
            heap.push(i, ranks[(symbols[i], symbols[k])])
    return [s for s, live in zip(symbols, alive) if live]
