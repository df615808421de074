#!/usr/bin/env python3
"""The link search checked from outside: random networks are built with the
network tool, every question is asked of it, and each answer is compared
with plain reachability computed here from the links alone.

  search_oracle.py VKNET FOLDER FIRST LAST

builds the networks of seeds FIRST..LAST in FOLDER and prints one line per
answer that differs ("seed N: QUESTION: tool [...] expected [...]"), then
"questions N differing M"; the exit status is 1 when an answer differs.

Each network has three flat kinds and about a dozen things, each thing below
at most one kind; link classes t (transitive, inverse ti), s (transitive,
its own inverse) and n (plain); links between things qualified by nothing
or by "is" (read back through the inverse class), links from kinds to
things qualified "norm" (inherited by the kind's things), and sanctions
("may") from kinds to kinds; beside them a chain alternating two classes
that transit each other. The questions: heads and tails of every node
by every class and by any class, with and without inheritance; sanctions
both ways; heads with a target; the link check of pairs.
"""
import random
import subprocess
import sys
from collections import deque

CLASSES = ["t", "ti", "s", "n"]
INVERSE = {"t": "ti", "ti": "t", "s": "s", "n": None}
TRANSITIVE = {"t", "ti", "s"}


class Network:
    def __init__(self, seed):
        r = random.Random(seed)
        self.kinds = ["K%d" % i for i in range(3)]
        self.things = ["X%d" % i for i in range(r.randint(8, 14))]
        self.kind_of = {x: r.choice(self.kinds + [None]) for x in self.things}
        # (tail, class, head, qualifier)
        self.links = []
        for _ in range(r.randint(10, 30)):
            self.links.append((r.choice(self.things), r.choice(CLASSES), r.choice(self.things),
                               r.choice(["", "is"])))
        for _ in range(r.randint(0, 6)):
            self.links.append((r.choice(self.kinds), r.choice(["t", "s", "n"]), r.choice(self.things), "norm"))
        for _ in range(r.randint(0, 4)):
            self.links.append((r.choice(self.kinds), r.choice(["t", "n"]), r.choice(self.kinds), "may"))
        # A chain of links alternating p and r, two classes that transit
        # each other (p then r is p, r then p is r) but not themselves.
        self.chain = ["C%d" % i for i in range(r.randint(3, 12))]
        self.first = r.choice(["p", "r"])
        self.random = r

    def script(self):
        lines = ["linkclass t inverse=ti transitive", "linkclass s inverse=s transitive", "linkclass n",
                 "qualifier is inverse", "qualifier norm normal", "qualifier may sanctioning", "class END",
                 "linkclass p", "linkclass r", "transit p r", "transit r p"]
        lines += ["class %s" % k for k in self.kinds]
        lines += ["class %s%s" % (x, " " + self.kind_of[x] if self.kind_of[x] else "") for x in self.things]
        lines += ["link %s %s %s%s" % (t, c, h, " " + q if q else "") for t, c, h, q in self.links]
        lines += ["class %s" % c for c in self.chain]
        classes = [self.first, "r" if self.first == "p" else "p"]
        lines += ["link %s %s %s" % (a, classes[i % 2], b) for i, (a, b) in enumerate(zip(self.chain, self.chain[1:]))]
        return "\n".join(lines) + "\n"

    def supers(self, node):
        return [self.kind_of[node]] if node in self.kind_of and self.kind_of[node] else []

    def subs(self, node):
        return [x for x in self.things if self.kind_of[x] == node]

    # --- the links a search reads at a node, as (far end, class, qualifier)

    def out_view(self, node, inverse):
        """Links from the node, and with inverse, the links into it of classes
        with an inverse read backwards when their qualifier allows it."""
        view = [(h, c, q) for t, c, h, q in self.links if t == node and q != "may"]
        if inverse:
            view += [(t, INVERSE[c], q) for t, c, h, q in self.links
                     if h == node and q == "is" and INVERSE[c]]
        return view

    def in_view(self, node, inverse):
        view = [(t, c, q) for t, c, h, q in self.links if h == node and q != "may"]
        if inverse:
            view += [(h, INVERSE[c], q) for t, c, h, q in self.links
                     if t == node and q == "is" and INVERSE[c]]
        return view

    # --- answers

    def heads(self, start, cls, inherit):
        inverse = cls is None or INVERSE[cls] is not None
        found = set()
        for c in ([cls] if cls else CLASSES):
            def step(node):
                links = self.out_view(node, inverse)
                if inherit:
                    for s in self.supers(node):
                        links += [x for x in self.out_view(s, inverse) if x[2] == "norm"]
                return [far for far, k, _ in links if k == c]
            found |= self.reach(start, step, c in TRANSITIVE)
        return found

    def tails(self, start, cls, inherit):
        inverse = cls is None or INVERSE[cls] is not None
        found = set()
        for c in ([cls] if cls else CLASSES):
            # States (node, inherit): links into a node's things count as
            # links into it only when the link that led there is inherited.
            def step(state):
                node, inh = state
                links = self.in_view(node, inverse)
                if inh:
                    for s in self.subs(node):
                        links += self.in_view(s, inverse)
                return [(far, inherit and q == "norm") for far, k, q in links if k == c]
            states = self.reach((start, inherit), step, c in TRANSITIVE)
            found |= {node for node, _ in states}
        return found

    @staticmethod
    def reach(start, step, transitive):
        """Everything reached from the start in one step or, when transitive,
        in several; the start itself is never left again."""
        seen, queue = set(), deque(step(start))
        while queue:
            x = queue.popleft()
            if x in seen:
                continue
            seen.add(x)
            if transitive and x != start and (not isinstance(x, tuple) or x[0] != start[0]):
                queue.extend(step(x))
        return seen

    def sanctions(self, start, cls, heads, inherit):
        """Sanctions apply downwards: from either end a node takes those of
        its supers."""
        ends = [start] + (self.supers(start) if inherit else [])
        found = set()
        for t, c, h, q in self.links:
            if q != "may" or (cls and c != cls):
                continue
            if heads and t in ends:
                found.add(h)
            if not heads and h in ends:
                found.add(t)
        return found

    def questions(self):
        """(command, expected names)"""
        r = self.random
        # Along the chain every relation from its start has the class of
        # the first link; from its end, by any class, the whole chain.
        start, end, other = self.chain[0], self.chain[-1], "r" if self.first == "p" else "p"
        yield "heads %s class=%s" % (start, self.first), set(self.chain[1:])
        yield "heads %s" % start, set(self.chain[1:])
        yield "heads %s class=%s" % (start, other), set()
        yield "tails %s" % end, set(self.chain[:-1])
        yield "searchlinks %s %s class=%s" % (start, r.choice(self.chain[1:]), self.first), "yes"
        nodes = self.kinds + self.things
        for node in nodes:
            for cls in [None] + CLASSES:
                word = " class=" + cls if cls else ""
                for inherit in (True, False):
                    switch = " inherit" if inherit else " noinherit"
                    yield "heads %s%s%s" % (node, word, switch), self.heads(node, cls, inherit)
                    yield "tails %s%s%s" % (node, word, switch), self.tails(node, cls, inherit)
            for cls in [None, "t", "n"]:
                word = " class=" + cls if cls else ""
                for heads in (True, False):
                    yield ("%s %s%s qualifier=sanction inherit" % ("heads" if heads else "tails", node, word),
                           self.sanctions(node, cls, heads, True))
            for _ in range(3):
                target, cls = r.choice(nodes), r.choice(CLASSES)
                found = self.heads(node, cls, True)
                hit = any(h == target or target in self.supers(h) for h in found)
                yield "heads %s class=%s target=%s" % (node, cls, target), {target} if hit else set()
                yield "searchlinks %s %s class=%s" % (node, target, cls), "yes" if hit else "no"


def run(vknet, folder, seed):
    net = Network(seed)
    model = "%s/oracle-%d.vdb" % (folder, seed)
    subprocess.run([vknet, "create", model], check=True, stdout=subprocess.DEVNULL)
    built = subprocess.run([vknet, "script", model], input=net.script(), text=True, capture_output=True)
    if built.returncode != 0:
        sys.exit("seed %d: the network was not built: %s" % (seed, built.stdout + built.stderr))
    questions = list(net.questions())
    script = "".join(q + "\nname END\n" for q, _ in questions)
    out = subprocess.run([vknet, "script", model], input=script, text=True, capture_output=True).stdout
    answers = out.split("END\n")
    differing = 0
    for (question, expected), answer in zip(questions, answers):
        lines = [line for line in answer.split("\n") if line]
        got = lines[0] if isinstance(expected, str) and lines else sorted(lines)
        want = expected if isinstance(expected, str) else sorted(expected)
        if got != want:
            differing += 1
            print("seed %d: %s: tool %s expected %s" % (seed, question, got, want))
    if len(answers) != len(questions) + 1:
        sys.exit("seed %d: %d answers to %d questions" % (seed, len(answers) - 1, len(questions)))
    return len(questions), differing


def main():
    vknet, folder, first, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    total = differing = 0
    for seed in range(first, last + 1):
        n, d = run(vknet, folder, seed)
        total += n
        differing += d
    print("questions %d differing %d" % (total, differing))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
