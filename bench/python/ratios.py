"""A ratio of two sets of repeated timings, with its spread."""
import statistics


class Ratio:
    """The ratio of the medians of mine and theirs, and its spread: the least
    and the most of the repetitions' own ratios, the i-th of mine against the
    i-th of theirs (runs made in turn or interleaved, so that each pair saw
    about the same machine)."""

    def __init__(self, mine, theirs):
        self.value = statistics.median(mine) / statistics.median(theirs)
        pairs = [a / b for a, b in zip(mine, theirs)]
        self.low = min(pairs)
        self.high = max(pairs)

    def met(self, goal):
        return self.value <= goal

    def __str__(self):
        return f"{self.value:.2f}x ({self.low:.2f}-{self.high:.2f})"
