"""Outline geometry of the multiple-master fonts: the bold and light masters of a glyph, and the checks that no
instance of the fonts has an outline that crosses itself or another, turns inside out or changes its nesting, and
that separate pieces of a glyph keep at least half the gap they have in the regular outline.

A glyph is held as one array of points: for each contour its start, then each segment's points (the end of a line;
two control points and the end of a curve), in drawing order. Every master has the same points, moved.

The bold master grows the regular outline as a wavefront: the control polygon of each contour moves out in small
steps, every point along the miter of its two neighbouring edges, so that straight edges and the tangents of curves
move parallel to themselves. An edge that the growth shrinks to nothing (the short edges of a crotch or an inner
curve tighter than the growth) collapses to one point, which goes on as a corner. Each point grows at most to its
limit: a share of the white space in front of it (so that counters and gaps stay open, whatever their size), a
share of its distance to the separate pieces of the glyph (so that no two pieces close more than half the gap
between them), and a share of the ink behind it (see the light master); the limits change gradually along a
contour. The growth is wider than it is tall, as bold faces are: it runs in a space stretched vertically by the
ratio of the two.

The light master is the regular outline moved the other way by the bold displacement times the ratio of the two
offsets, so that the regular weight, between them, is the source glyph exactly; a point therefore grows in bold
only as far as its ink allows it to shrink in light.

Where the check still finds a crossing or a closed gap in a master or an instance, the limits of the points around
it are lowered and the glyph grown again.
"""

import math

import numpy as np

# Growth per wavefront step, in font units of the stretched space.
GROWTH_STEP = 2.0
# A miter longer than this many offsets is cut back: at outer corners, and (far less) at inner ones.
MITER_LIMIT = 1.5
INNER_MITER_LIMIT = 12.0
# Share of the white space in front of a point (and of the ink behind it) that growth (and shrinking) leave.
KEEP_SHARE = 0.4
# Rays fanned out from a point to find the white space in front of it and the ink behind it.
FAN_RAYS = 5
# A hit on a point's own contour faces it when it is this many times as far along the outline as across.
FAR_ALONG = 3.0
# Leeway for where a point stands along its contour (a chord's length, more or less).
ALONG_SLACK = 40.0
# Turn (radians) past a straight line at which a point counts as an inner corner.
INNER_CORNER = 0.35
# How fast a point's limit may rise along its contour, per unit of distance.
LIMIT_SLOPE = 0.5
# Rounds of lowering limits before a glyph counts as impossible to grow cleanly.
REPAIR_ROUNDS = 24
REPAIR_FACTOR = 0.7
EPS = 1e-9
# Chords a curve is cut into for the checks.
CURVE_PIECES = 16
# ... and for the rays that measure room.
PROBE_PIECES = 6
# Parts of an outline that come nearer than this (font units) count as touching: a rounding away from a
# crossing, and a white gap nobody sees.
MIN_GAP = 3.0
# Share of the regular's gap between separate pieces of a glyph (with GAP_MARGIN font units more) that every
# instance keeps, and the share of its distance to them that a point may grow (both pieces grow into the gap).
GAP_KEEP = 0.5
GAP_MARGIN = 1.0
GAP_SHARE = 0.22
# Two chords meeting at a turn sharper than this (cosine: about 155 degrees) make a spike that rounding may
# turn into a loop.
FOLD_COSINE = 0.9
# How much sharper than the source a turn must be to count (rounding moves corners a little).
FOLD_SHARPER = 0.05


class Shape:
    """The points of a glyph and the structure around them."""

    def __init__(self, contours, pieces=None):
        points = []
        prev_idx = []
        next_idx = []
        on_curve = []
        self.contour_ranges = []
        # Per segment: (contour, kind, indexes of its points from its start point to its end).
        self.segments = []
        for ci, contour in enumerate(contours):
            base = len(points)
            points.append(contour.start)
            on_curve.append(True)
            for kind, pts in contour.segments:
                start = len(points) - 1
                for k, p in enumerate(pts):
                    points.append(p)
                    on_curve.append(k == len(pts) - 1)
                self.segments.append((ci, kind, list(range(start, len(points)))))
            end = len(points)
            count = end - base
            for i in range(base, end):
                prev_idx.append(base + (i - base - 1) % count)
                next_idx.append(base + (i - base + 1) % count)
            # The closing line of a contour that does not end on its start.
            if count > 1 and points[end - 1] != points[base]:
                self.segments.append((ci, "line", [end - 1, base]))
            self.contour_ranges.append((base, end))
        self.points = np.array(points, dtype=float).reshape(-1, 2)
        self.prev = np.array(prev_idx, dtype=int)
        self.next = np.array(next_idx, dtype=int)
        self.on_curve = np.array(on_curve, dtype=bool)
        self._build_flattening(pieces or CURVE_PIECES)
        # The same outline cut more coarsely, for the rays that measure room (a chord or so of error is nothing
        # there).
        self.coarse = self if pieces else Shape(contours, PROBE_PIECES)

    def _build_flattening(self, pieces):
        """A matrix that turns the points of any master or instance into polylines (curves as chords), and the
        contour and the points of the segment of every chord."""
        rows = []
        edge_next = []
        edge_contour = []
        edge_points = []
        self.polyline_ranges = []
        by_contour = {}
        for seg in self.segments:
            by_contour.setdefault(seg[0], []).append(seg)
        n = len(self.points)
        for ci in range(len(self.contour_ranges)):
            base = len(rows)
            for _, kind, idx in by_contour.get(ci, []):
                if kind == "line":
                    row = np.zeros(n)
                    row[idx[0]] = 1.0
                    rows.append(row)
                    edge_points.append(idx)
                    continue
                for s in range(pieces):
                    t = s / float(pieces)
                    row = np.zeros(n)
                    u = 1.0 - t
                    for k, w in enumerate((u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t)):
                        row[idx[k]] += w
                    rows.append(row)
                    edge_points.append(idx)
            end = len(rows)
            for r in range(base, end):
                edge_next.append(base + (r - base + 1) % (end - base) if end > base else r)
                edge_contour.append(ci)
            self.polyline_ranges.append((base, end))
        self.flatten = np.array(rows).reshape(-1, n) if rows else np.zeros((0, n))
        self.edge_next = np.array(edge_next, dtype=int)
        self.edge_contour = np.array(edge_contour, dtype=int)
        self.edge_points = edge_points
        self.edge_prev = np.zeros(len(rows), dtype=int)
        self.edge_prev[self.edge_next] = np.arange(len(rows))
        # Where each chord starts along its contour in the source, and the contour's length there.
        f = self.flatten @ self.points
        chord = np.hypot(*(f[self.edge_next] - f).T) if len(f) else np.zeros(0)
        self.chord = chord
        self.arc = np.zeros(len(f))
        self.perimeter = np.zeros(len(f))
        for base, end in self.polyline_ranges:
            if end > base:
                self.arc[base:end] = np.concatenate([[0.0], np.cumsum(chord[base:end])[:-1]])
                self.perimeter[base:end] = chord[base:end].sum()


# ---------------------------------------------------------------------------------------------------------------
# Checks

def _cross(ax, ay, bx, by):
    return ax * by - ay * bx


def _point_segment_distance(p, a, b):
    d = b - a
    length2 = d[:, 0] * d[:, 0] + d[:, 1] * d[:, 1]
    t = ((p[:, 0] - a[:, 0]) * d[:, 0] + (p[:, 1] - a[:, 1]) * d[:, 1]) / np.where(length2 > 0, length2, 1.0)
    t = np.minimum(np.maximum(t, 0.0), 1.0)
    return np.hypot(p[:, 0] - a[:, 0] - d[:, 0] * t, p[:, 1] - a[:, 1] - d[:, 1] * t)


def _chord_distance(p, p2, q, q2):
    """Distance between the chords p-p2 and q-q2, row by row, for chords that do not cross."""
    return np.minimum(np.minimum(_point_segment_distance(p, q, q2), _point_segment_distance(p2, q, q2)),
                      np.minimum(_point_segment_distance(q, p, p2), _point_segment_distance(q2, p, p2)))


def _overlapping_boxes(lo, hi):
    """The pairs (i < j, as two arrays) of boxes that overlap, found by sweeping the boxes sorted by their left."""
    order = np.argsort(lo[:, 0], kind="stable")
    left = lo[order, 0]
    # Each box meets the boxes after it in the sweep whose left lies before its right.
    stop = np.searchsorted(left, hi[order, 0], side="left")
    first = np.arange(1, len(order) + 1)
    counts = np.maximum(stop - first, 0)
    total = int(counts.sum())
    if total == 0:
        return np.zeros(0, dtype=int), np.zeros(0, dtype=int)
    k = np.repeat(np.arange(len(order)), counts)
    m = np.arange(total) - np.repeat(np.cumsum(counts) - counts, counts) + np.repeat(first, counts)
    i, j = order[k], order[m]
    keep = (lo[i, 1] < hi[j, 1]) & (lo[j, 1] < hi[i, 1]) & (lo[j, 0] < hi[i, 0])
    i, j = i[keep], j[keep]
    return np.minimum(i, j), np.maximum(i, j)


def crossings(shape, f, gap=0.0):
    """The pairs of chords (indexes) that cross properly (chords that only touch at an end do not count) and,
    with a gap, those that come nearer than it without being neighbours along their contour."""
    if len(f) < 2:
        return []
    a = f
    b = f[shape.edge_next]
    lo = np.minimum(a, b) - gap * 0.5
    hi = np.maximum(a, b) + gap * 0.5
    i, j = _overlapping_boxes(lo, hi)
    if len(i) == 0:
        return []
    p, p2, q, q2 = a[i], b[i], a[j], b[j]
    d = p2 - p
    e = q2 - q
    o1 = _cross(d[:, 0], d[:, 1], q[:, 0] - p[:, 0], q[:, 1] - p[:, 1])
    o2 = _cross(d[:, 0], d[:, 1], q2[:, 0] - p[:, 0], q2[:, 1] - p[:, 1])
    o3 = _cross(e[:, 0], e[:, 1], p[:, 0] - q[:, 0], p[:, 1] - q[:, 1])
    o4 = _cross(e[:, 0], e[:, 1], p2[:, 0] - q[:, 0], p2[:, 1] - q[:, 1])
    hit = (o1 * o2 < 0) & (o3 * o4 < 0)
    if gap > 0:
        # Neighbours along a contour are told apart by the source's lengths, which growth changes little.
        along = np.abs(shape.arc[i] - shape.arc[j])
        along = np.minimum(along, shape.perimeter[i] - along)
        apart = ((shape.edge_contour[i] != shape.edge_contour[j]) |
                 (along > shape.chord[i] + shape.chord[j] + 4 * gap))
        k = np.nonzero(apart & ~hit)[0]
        hit[k[_chord_distance(p[k], p2[k], q[k], q2[k]) < gap]] = True
    return list(zip(i[hit].tolist(), j[hit].tolist()))


def separate_pairs(shape, nesting, exempt):
    """The pairs of contours (c < d) with white between them: pieces of ink side by side, or a piece of ink in the
    counter of another. A counter and the ink around it, two counters side by side (ink between them) and
    contours that cross are no such pair."""
    pairs = []
    count = len(nesting)
    drawn = [end > base for base, end in shape.polyline_ranges]
    for c in range(count):
        for d in range(c + 1, count):
            if not (drawn[c] and drawn[d]) or (c, d) in exempt:
                continue
            hc, hd = nesting[c], nesting[d]
            # An even number of holders makes a piece of ink, an odd number a counter.
            side_by_side = hc == hd and len(hc) % 2 == 0
            in_counter = (hd == hc | {c} and len(hc) % 2 == 1) or (hc == hd | {d} and len(hd) % 2 == 1)
            if side_by_side or in_counter:
                pairs.append((c, d))
    return pairs


def _nearest_chord(points, f, chords, shape):
    """Per point, the distance to the nearest of the given chords of the polylines f."""
    a = f[chords][None, :, :]
    d = f[shape.edge_next[chords]][None, :, :] - a
    w = points[:, None, :] - a
    length2 = (d * d).sum(axis=2)
    t = np.clip((w * d).sum(axis=2) / np.where(length2 > 0, length2, 1.0), 0.0, 1.0)
    w -= d * t[:, :, None]
    return np.sqrt((w * w).sum(axis=2).min(axis=1))


def contour_distances(shape, f, pairs):
    """The least distance between the polylines of each pair of contours (that do not cross): the nearest of
    each one's corners to the other's chords."""
    result = []
    for pair in pairs:
        nearest = np.inf
        for one, other in (pair, pair[::-1]):
            corners = f[slice(*shape.polyline_ranges[one])]
            nearest = min(nearest, float(_nearest_chord(corners, f, np.arange(*shape.polyline_ranges[other]),
                                                        shape).min()))
        result.append(nearest)
    return result


def closed_gaps(shape, f, pairs, targets):
    """The pairs of chords (i, j) of the given pairs of contours that come nearer than their pair's target."""
    g = f[shape.edge_next]
    lo = np.minimum(f, g)
    hi = np.maximum(f, g)
    result = []
    for (c, d), target in zip(pairs, targets):
        # Only the chords of each contour near the other's box.
        near = []
        for one, other in ((c, d), (d, c)):
            chords = np.arange(*shape.polyline_ranges[one])
            span = slice(*shape.polyline_ranges[other])
            box_lo = lo[span].min(axis=0) - target
            box_hi = hi[span].max(axis=0) + target
            near.append(chords[((lo[chords] < box_hi) & (hi[chords] > box_lo)).all(axis=1)])
        i = np.repeat(near[0], len(near[1]))
        j = np.tile(near[1], len(near[0]))
        hit = _chord_distance(f[i], g[i], f[j], g[j]) < target
        result.extend(zip(i[hit].tolist(), j[hit].tolist()))
    return result


def turns(shape, f):
    """Per chord end, the cosine of the outline's turn there (1 straight on, -1 straight back), passing over
    chords of no length; 1 where a contour has no length at all."""
    if len(f) < 2:
        return np.ones(len(f))
    d = f[shape.edge_next] - f
    length = np.hypot(d[:, 0], d[:, 1])
    ok = length > 1e-6
    unit = np.where(ok[:, None], d / np.where(ok, length, 1.0)[:, None], 0.0)
    prev_chord = shape.edge_prev
    incoming = unit[prev_chord].copy()
    have = ok[prev_chord].copy()
    back = prev_chord.copy()
    for _ in range(8):
        missing = ~have
        if not missing.any():
            break
        back[missing] = prev_chord[back[missing]]
        incoming[missing] = unit[back[missing]]
        have[missing] = ok[back[missing]]
    return np.where(ok & have, (incoming * unit).sum(axis=1), 1.0)


def areas(shape, f):
    """Signed area of every contour's polyline (positive: counter-clockwise)."""
    g = f[shape.edge_next]
    cross = f[:, 0] * g[:, 1] - g[:, 0] * f[:, 1]
    result = []
    for base, end in shape.polyline_ranges:
        result.append(0.5 * float(cross[base:end].sum()))
    return result


def nesting(shape, f):
    """For every contour, the set of other contours that hold its first polyline point (none for a contour
    without chords)."""
    g = f[shape.edge_next]
    starts = np.array([base for base, _ in shape.polyline_ranges], dtype=int)
    ends = np.array([end for _, end in shape.polyline_ranges], dtype=int)
    count = len(starts)
    if len(f) == 0 or count == 0:
        return [frozenset()] * count
    probe = np.minimum(starts, len(f) - 1)
    x = f[probe, 0][:, None]
    y = f[probe, 1][:, None]
    ay, by = f[None, :, 1], g[None, :, 1]
    straddle = (ay > y) != (by > y)
    with np.errstate(divide="ignore", invalid="ignore"):
        xs = f[None, :, 0] + (y - ay) * (g[None, :, 0] - f[None, :, 0]) / (by - ay)
    hits = np.concatenate([np.zeros((count, 1), dtype=int), np.cumsum(straddle & (x < xs), axis=1)], axis=1)
    odd = (hits[:, ends] - hits[:, starts]) % 2
    return [frozenset(int(c) for c in np.nonzero(odd[k])[0] if c != k) if ends[k] > starts[k] else frozenset()
            for k in range(count)]


class Reference:
    """What every instance of a glyph must keep from the regular outline: the direction of each contour, which
    contours hold which, no crossing other than those the source glyph has itself, and half the gap between
    separate pieces."""

    def __init__(self, shape):
        self.shape = shape
        f = shape.flatten @ shape.points
        self.signs = [a > 0 for a in areas(shape, f)]
        self.nesting = nesting(shape, f)
        # Contour pairs that already cross in the source (overlapping pieces of a glyph) are left to themselves.
        self.exempt = set()
        for i, j in crossings(shape, f):
            self.exempt.add(tuple(sorted((int(shape.edge_contour[i]), int(shape.edge_contour[j])))))
        self.exempted = {c for pair in self.exempt for c in pair}
        # Parts of the source that already come nearer than the gap may stay so.
        self.near = set(crossings(shape, f, MIN_GAP))
        self.separate = separate_pairs(shape, self.nesting, self.exempt)
        self._turns = {}
        self._gap_targets = {}

    def faults(self, pts, scale=1.0):
        """(description, chords involved, contours involved) of the first kind of fault found in the outline given
        by pts, an instance as wide as the source times scale; empty when it is whole."""
        shape = self.shape
        f = shape.flatten @ pts
        bad = []
        for i, j in crossings(shape, f, MIN_GAP):
            pair = tuple(sorted((int(shape.edge_contour[i]), int(shape.edge_contour[j]))))
            if pair not in self.exempt and (i, j) not in self.near:
                bad.append((i, j))
        if bad:
            return [("outline crosses or touches itself", bad, set())]
        # Separate pieces keep GAP_KEEP of the gap between them in the source (scaled as wide), and GAP_MARGIN more.
        if scale not in self._gap_targets:
            regular = shape.flatten @ (shape.points * np.array([scale, 1.0]))
            self._gap_targets[scale] = [GAP_KEEP * gap + GAP_MARGIN
                                        for gap in contour_distances(shape, regular, self.separate)]
        closed = closed_gaps(shape, f, self.separate, self._gap_targets[scale])
        if closed:
            return [("separate pieces come nearer than half their gap", closed, set())]
        # A spike: a turn sharper than FOLD_COSINE and sharper than the source's (scaled as wide) has there.
        if scale not in self._turns:
            self._turns[scale] = turns(shape, shape.flatten @ (shape.points * np.array([scale, 1.0])))
        now = turns(shape, f)
        spikes = np.nonzero((now < -FOLD_COSINE) & (now < self._turns[scale] - FOLD_SHARPER))[0]
        if len(spikes):
            return [("outline turns back on itself", [(i, i) for i in spikes.tolist()], set())]
        signs = [a > 0 for a in areas(shape, f)]
        flipped = {c for c, (s, r) in enumerate(zip(signs, self.signs)) if s != r}
        if flipped:
            return [("contour turned inside out", [], flipped)]
        moved = {c for c, (n, r) in enumerate(zip(nesting(shape, f), self.nesting))
                 if n != r and c not in self.exempted}
        if moved:
            return [("contour moved into or out of another", [], moved)]
        return []


# ---------------------------------------------------------------------------------------------------------------
# Growth

def _edge_directions(q, prev_idx, next_idx):
    """Incoming and outgoing edge directions of every point, passing over points that coincide with it."""
    out_vec = q[next_idx] - q
    out_len = np.hypot(out_vec[:, 0], out_vec[:, 1])
    incoming = out_vec[prev_idx].copy()
    in_ok = out_len[prev_idx] > EPS
    outgoing = out_vec.copy()
    out_ok = out_len > EPS
    for _ in range(8):
        if in_ok.all() and out_ok.all():
            break
        missing = ~in_ok
        incoming[missing] = incoming[prev_idx[missing]]
        in_ok_new = in_ok.copy()
        in_ok_new[missing] = in_ok[prev_idx[missing]]
        missing_out = ~out_ok
        outgoing[missing_out] = outgoing[next_idx[missing_out]]
        out_ok_new = out_ok.copy()
        out_ok_new[missing_out] = out_ok[next_idx[missing_out]]
        in_ok, out_ok = in_ok_new, out_ok_new
    return incoming, in_ok, outgoing, out_ok, out_len


def _unit(v):
    length = np.hypot(v[:, 0], v[:, 1])
    length = np.where(length > EPS, length, 1.0)
    return v / length[:, None]


def miters(q, prev_idx, next_idx):
    """Per point, the vector that moves both of its edges outwards (to the right of travel) by one unit."""
    incoming, in_ok, outgoing, out_ok, _ = _edge_directions(q, prev_idx, next_idx)
    ti = _unit(incoming)
    to = _unit(outgoing)
    ni = np.stack([ti[:, 1], -ti[:, 0]], axis=1)
    no = np.stack([to[:, 1], -to[:, 0]], axis=1)
    dot = (ni * no).sum(axis=1)
    s = ni + no
    denom = 1.0 + dot
    safe = denom > 1e-6
    m = np.where(safe[:, None], s / np.where(safe, denom, 1.0)[:, None], ni)
    # An outer corner (a left turn, ink inside it) is cut back to a blunt one; an inner corner keeps its miter,
    # which is where its two edges meet (a very sharp one collapses in a few steps).
    length = np.hypot(m[:, 0], m[:, 1])
    outer = _cross(ti[:, 0], ti[:, 1], to[:, 0], to[:, 1]) > 0
    cap = np.where(outer, MITER_LIMIT, INNER_MITER_LIMIT)
    too_long = length > cap
    m[too_long] *= (cap[too_long] / length[too_long])[:, None]
    m[~(in_ok & out_ok)] = 0.0
    return m


def _same_run_min(values, q, prev_idx, next_idx):
    """Every run of coincident neighbouring points takes the smallest value of the run."""
    for _ in range(8):
        gap_next = np.hypot(*(q[next_idx] - q).T) <= EPS
        gap_prev = np.hypot(*(q[prev_idx] - q).T) <= EPS
        lowered = values.copy()
        lowered[gap_next] = np.minimum(lowered[gap_next], values[next_idx[gap_next]])
        lowered[gap_prev] = np.minimum(lowered[gap_prev], values[prev_idx[gap_prev]])
        if np.array_equal(lowered, values):
            break
        values = lowered
    return values


def _meeting_point(q, prev_idx, next_idx, i, j):
    """Where the edge from i to j vanishes: the crossing of the edges on either side of it (the corner they make
    once it is gone), or its middle when they are parallel or the crossing lies far off."""
    middle = (q[i] + q[j]) * 0.5
    a0, a1 = q[prev_idx[i]], q[i]
    b0, b1 = q[j], q[next_idx[j]]
    d1 = a1 - a0
    d2 = b1 - b0
    denom = _cross(d1[0], d1[1], d2[0], d2[1])
    if abs(denom) < 1e-6 * (np.hypot(*d1) * np.hypot(*d2) + EPS):
        return middle
    t = _cross(b0[0] - a0[0], b0[1] - a0[1], d2[0], d2[1]) / denom
    corner = a0 + d1 * t
    if np.hypot(*(corner - middle)) > 2.0 * GROWTH_STEP + np.hypot(*(q[j] - q[i])):
        return middle
    return corner


def grow(p, prev_idx, next_idx, limits):
    """Displacement of every point when the outline p grows by up to its limit."""
    q = p.copy()
    remaining = _same_run_min(limits.copy(), q, prev_idx, next_idx)
    while True:
        active = remaining > EPS
        if not active.any():
            break
        h = np.minimum(GROWTH_STEP, remaining)
        m = miters(q, prev_idx, next_idx)
        moved = q + m * h[:, None]
        before = q[next_idx] - q
        long_before = np.hypot(before[:, 0], before[:, 1]) > EPS
        # Edges the step turned around collapse to the corner their neighbours make; chains of them are merged
        # one by one.
        for _ in range(16):
            after = moved[next_idx] - moved
            turned = long_before & ((before * after).sum(axis=1) <= 0) & (np.hypot(after[:, 0], after[:, 1]) > 0)
            if not turned.any():
                break
            for i in np.nonzero(turned)[0]:
                j = next_idx[i]
                corner = _meeting_point(moved, prev_idx, next_idx, i, j)
                moved[i] = corner
                moved[j] = corner
        remaining = remaining - h
        q = moved
        remaining = _same_run_min(np.maximum(remaining, 0.0), q, prev_idx, next_idx)
    return q - p


class _Probe:
    """Rays against the chords of an outline. A hit on the point's own contour close to it along the outline
    (the other side of a fillet or a tight corner, which growth fills without closing anything) can be left out:
    only hits at least FAR_ALONG times as far along the outline as across (and ALONG_SLACK more) count
    as facing."""

    def __init__(self, shape, f, where):
        self.a = f
        self.b = f[shape.edge_next]
        chord = np.hypot(*(self.b - self.a).T)
        self.contour = shape.edge_contour
        self.arc = np.zeros(len(f))
        self.perimeter = np.zeros(len(f))
        self.point_contour = np.zeros(len(where), dtype=int)
        self.point_arc = np.zeros(len(where))
        for ci, (base, end) in enumerate(shape.polyline_ranges):
            if end <= base:
                continue
            lengths = chord[base:end]
            self.arc[base:end] = np.concatenate([[0.0], np.cumsum(lengths)[:-1]])
            self.perimeter[base:end] = lengths.sum()
            p0, p1 = shape.contour_ranges[ci]
            self.point_contour[p0:p1] = ci
            near = np.argmin(np.hypot(where[p0:p1, None, 0] - f[None, base:end, 0],
                                      where[p0:p1, None, 1] - f[None, base:end, 1]), axis=1)
            self.point_arc[p0:p1] = self.arc[base + near]

    def distance(self, origins, directions, facing_only):
        """Distance along each ray to the nearest chord it crosses (inf when none), ignoring hits at its
        origin, and with facing_only those near it along its own contour."""
        a, b = self.a, self.b
        e = b - a
        denom = _cross(directions[:, None, 0], directions[:, None, 1], e[None, :, 0], e[None, :, 1])
        w = a[None, :, :] - origins[:, None, :]
        with np.errstate(divide="ignore", invalid="ignore"):
            s = _cross(w[..., 0], w[..., 1], e[None, :, 0], e[None, :, 1]) / denom
            v = _cross(w[..., 0], w[..., 1], directions[:, None, 0], directions[:, None, 1]) / denom
        ok = (np.abs(denom) > EPS) & (s > 0.5) & (v >= 0.0) & (v <= 1.0)
        if facing_only:
            along = np.abs(self.arc[None, :] + v * np.hypot(e[:, 0], e[:, 1])[None, :] -
                           self.point_arc[:, None])
            along = np.minimum(along, self.perimeter[None, :] - along)
            same = self.contour[None, :] == self.point_contour[:, None]
            ok &= ~same | (along > FAR_ALONG * s + ALONG_SLACK)
        s = np.where(ok, s, np.inf)
        return s.min(axis=1) if s.shape[1] else np.full(len(origins), np.inf)

    def fan(self, origins, first, sweep, facing_only):
        """The nearest hit of rays fanned out from each origin, starting at direction first and turning
        counter-clockwise through sweep (strictly inside it)."""
        best = np.full(len(origins), np.inf)
        base = np.arctan2(first[:, 1], first[:, 0])
        for k in range(1, FAN_RAYS + 1):
            angle = base + sweep * (k / float(FAN_RAYS + 1))
            directions = np.stack([np.cos(angle), np.sin(angle)], axis=1)
            best = np.minimum(best, self.distance(origins, directions, facing_only))
        return best


def _sample_points(shape, p):
    """Per point, where on the outline it stands and the directions of the outline there (incoming and outgoing
    unit tangents): on-curve points at themselves, control points a third of the way along their curve."""
    incoming, _, outgoing, _, _ = _edge_directions(p, shape.prev, shape.next)
    where = p.copy()
    t_in = _unit(incoming)
    t_out = _unit(outgoing)
    for _, kind, idx in shape.segments:
        if kind != "curve":
            continue
        c = p[idx]
        for k, t in ((1, 1.0 / 3.0), (2, 2.0 / 3.0)):
            u = 1.0 - t
            point = u * u * u * c[0] + 3 * u * u * t * c[1] + 3 * u * t * t * c[2] + t * t * t * c[3]
            tangent = 3 * u * u * (c[1] - c[0]) + 6 * u * t * (c[2] - c[1]) + 3 * t * t * (c[3] - c[2])
            length = math.hypot(tangent[0], tangent[1])
            if length <= EPS:
                continue
            where[idx[k]] = point
            t_in[idx[k]] = tangent / length
            t_out[idx[k]] = tangent / length
    return where, t_in, t_out


def _smooth(limits, p, prev_idx, next_idx):
    """Limits that rise along a contour at most LIMIT_SLOPE per unit."""
    d_next = np.hypot(*(p[next_idx] - p).T)
    d_prev = np.hypot(*(p[prev_idx] - p).T)
    for _ in range(64):
        lowered = np.minimum(limits, np.minimum(limits[next_idx] + LIMIT_SLOPE * d_next,
                                                limits[prev_idx] + LIMIT_SLOPE * d_prev))
        if np.array_equal(lowered, limits):
            break
        limits = lowered
    return limits


def _distance_to_pieces(shape, f, where, separate):
    """Per point (standing at where), the distance to the nearest chord of a contour that is a separate piece
    from its own (inf when there is none)."""
    result = np.full(len(where), np.inf)
    for c, (p0, p1) in enumerate(shape.contour_ranges):
        others = [d for pair in separate if c in pair for d in pair if d != c]
        if p1 > p0 and others:
            chords = np.concatenate([np.arange(*shape.polyline_ranges[d]) for d in others])
            result[p0:p1] = _nearest_chord(where[p0:p1], f, chords, shape)
    return result


class Growth:
    """The bold and light masters of one glyph at one pair of offsets (font units, horizontal), the bold one
    `bold` outwards and the light one `light` inwards, both `aspect` times as much vertically; `separate` are
    the pairs of contours that are separate pieces (Reference.separate)."""

    def __init__(self, shape, bold, light, aspect, separate):
        self.shape = shape
        self.bold = bold
        self.light = light
        self.aspect = aspect
        stretch = np.array([1.0, 1.0 / aspect])
        self.stretch = stretch
        self.p = shape.points * stretch
        where, t_in, t_out = _sample_points(shape, self.p)
        # Ink lies to the left of travel: from the outgoing direction counter-clockwise to the reversed incoming
        # one; white space is the rest of the turn.
        back = -t_in
        ink_sweep = np.mod(np.arctan2(back[:, 1], back[:, 0]) - np.arctan2(t_out[:, 1], t_out[:, 0]), 2 * math.pi)
        ink_sweep = np.where(ink_sweep <= EPS, 2 * math.pi, ink_sweep)
        probe = _Probe(shape.coarse, shape.coarse.flatten @ self.p, where)
        white = probe.fan(where, back, 2 * math.pi - ink_sweep, True)
        ink = probe.fan(where, t_out, ink_sweep, False)
        # At a corner, the edges carried on past it find the narrowest place: the neck between two notches
        # (inside the ink at an inner corner) or the gap to a nearby feature (in white at an outer corner).
        along_ink = np.minimum(probe.distance(where, t_in, False), probe.distance(where, -t_out, False))
        along_white = np.minimum(probe.distance(where, t_in, True), probe.distance(where, -t_out, True))
        inner = ink_sweep > math.pi + 1e-3
        outer = ink_sweep < math.pi - 1e-3
        ink = np.where(inner, np.minimum(ink, along_ink), ink)
        white = np.where(outer, np.minimum(white, along_white), white)
        # An inner corner is the tip of a notch that growth fills from the tip out (its edges collapse): the white
        # in front of it is no counter to keep.
        white = np.where(ink_sweep > math.pi + INNER_CORNER, np.inf, white)
        free = (1.0 - KEEP_SHARE) * 0.5
        # The light master moves each point back by the bold displacement, miter and all, times light / bold.
        miter = miters(self.p, shape.prev, shape.next)
        reach = np.maximum(np.hypot(*miter.T), 1.0)
        limits = np.minimum(free * white, free * ink / reach * (bold / light if light > 0 else np.inf))
        # Both pieces on either side of a gap grow into it: each point only GAP_SHARE of its distance (in font
        # units) to the nearest other piece, a unit of limit moving it (m_x, m_y * aspect) along its miter m.
        pieces = _distance_to_pieces(shape.coarse, shape.coarse.flatten @ shape.points, where / stretch, separate)
        travel = np.hypot(*(miter * np.array([1.0, aspect])).T)
        limits = np.minimum(limits, GAP_SHARE * pieces / np.maximum(travel, min(aspect, 1.0)))
        limits = np.minimum(limits, bold)
        self.limits = _smooth(limits, self.p, shape.prev, shape.next)

    def masters(self):
        """(bold points, light points) as floats in font units, the horizontal shift included."""
        disp = grow(self.p, self.shape.prev, self.shape.next, self.limits) / self.stretch
        pts = self.shape.points
        bold = pts + disp + np.array([self.bold, 0.0])
        ratio = self.light / self.bold if self.bold > 0 else 0.0
        light = pts - disp * ratio - np.array([self.light, 0.0])
        return bold, light

    def lower(self, point_indexes):
        """Lower the limits of the given points and their neighbours."""
        marked = np.zeros(len(self.limits), dtype=bool)
        marked[list(point_indexes)] = True
        marked = marked | marked[self.shape.prev] | marked[self.shape.next]
        self.limits = np.where(marked, self.limits * REPAIR_FACTOR, self.limits)
        self.limits = _smooth(self.limits, self.p, self.shape.prev, self.shape.next)


def points_of_faults(shape, faults):
    """The points whose limits to lower for the faults Reference.faults found."""
    indexes = set()
    for _, chords, contours in faults:
        for i, j in chords:
            indexes.update(shape.edge_points[i])
            indexes.update(shape.edge_points[j])
        for c in contours:
            base, end = shape.contour_ranges[c]
            indexes.update(range(base, end))
    return indexes
