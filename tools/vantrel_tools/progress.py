"""The progress line on a terminal."""

import sys
import time

from .common import PROGRAM


def format_duration(seconds):
    seconds = int(round(seconds))
    if seconds >= 3600:
        return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)
    return "%d:%02d" % (seconds // 60, seconds % 60)


class Progress:
    """The line "N of M points done, about T left" on a terminal (chunks
    for a search's)."""

    def __init__(self, total, show, noun="points"):
        self.total = total
        self.noun = noun
        self.show = show
        self.start = time.monotonic()
        self.shown = None

    def update(self, done):
        if not self.show or done == self.shown:
            return
        self.shown = done
        elapsed = time.monotonic() - self.start
        left = (
            "about %s left" % format_duration(elapsed * (self.total - done) / done) if done else ""
        )
        sys.stderr.write(
            "\r\033[K%s: %d of %d %s done%s%s"
            % (PROGRAM, done, self.total, self.noun, ", " if left else "", left)
        )
        sys.stderr.flush()

    def close(self):
        if self.show and self.shown is not None:
            sys.stderr.write("\n")
            sys.stderr.flush()
