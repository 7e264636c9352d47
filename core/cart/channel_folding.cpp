#include "core/cart/channel_folding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <unordered_map>

namespace core {

namespace {

constexpr double kOnsetSeconds = 0.25;
constexpr double kLongestSeconds = 4.0;
constexpr int kEchoRows = 12;
constexpr int kChordSpan = 15;
constexpr double kSilentShare = 1e-12;  // of the loudest note's power: a mix this quiet holds no note
// Leaving silent a passage the module fills costs the ear the whole of its loudness, what a
// loudness envelope in dB spans from its floor, 60 dB; losing a note of share s among others
// sounding costs 10 log10(1 / (1 - s)), about 4.3 s dB. So where a tone TIC-80 plays poorly is
// all that sounds, its share counts 60 / 4.3 times.
constexpr double kSilenceFactor = 60.0 / (10.0 / 2.302585092994046);
// A note TIC-80 plays poorly that sounds this long or less is heard, as a drum is, by its attack
// and its level more than by its steady false pitch: it is worth kSpareFactor of what a playable
// note would be, enough to take a voice no playable note wants, too little to push out any but
// one a hundred times lighter (in a mix's power share, ten times quieter beside it).
constexpr double kShortSeconds = 2.5;
constexpr double kSpareFactor = 0.01;

// What the ear keeps of a line beyond its loudness, which the mix's power share already weighs:
// the melody and the bass most, harmony's pitches more than a drum, an echo least.
double Factor(FoldRole role) {
    switch (role) {
        case FoldRole::Melody: return 3.0;
        case FoldRole::Bass: return 2.0;
        case FoldRole::Rhythm: return 1.0;
        case FoldRole::Harmony: return 1.5;
        case FoldRole::Echo: return 0.25;
    }
    return 1.0;
}

int End(const FoldNote& note) { return note.start + std::max(note.length, 1); }

// The notes in start order (then by channel), as indices.
std::vector<int> ByStart(const std::vector<FoldNote>& notes) {
    std::vector<int> order(notes.size());
    const auto byChannel = [&](int a, int b) { return notes[a].channel < notes[b].channel; };
    int latest = 0;
    bool rows = true;  // starts are played rows, from 0: then the notes go by start into buckets
    for (const FoldNote& note : notes) {
        rows = rows && note.start >= 0;
        latest = std::max(latest, note.start);
    }
    if (rows && static_cast<std::size_t>(latest) <= 8 * notes.size() + 1024) {
        std::vector<int> firstOf(static_cast<std::size_t>(latest) + 2, 0);
        for (const FoldNote& note : notes) ++firstOf[note.start + 1];
        for (std::size_t r = 1; r < firstOf.size(); ++r) firstOf[r] += firstOf[r - 1];
        std::vector<int> fill(firstOf.begin(), firstOf.end() - 1);
        for (std::size_t i = 0; i < notes.size(); ++i) order[fill[notes[i].start]++] = static_cast<int>(i);
        for (std::size_t r = 0; r + 1 < firstOf.size(); ++r)
            std::stable_sort(order.begin() + firstOf[r], order.begin() + firstOf[r + 1], byChannel);
        return order;
    }
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return notes[a].start != notes[b].start ? notes[a].start < notes[b].start : byChannel(a, b);
    });
    return order;
}

// Whether each note's channel line moves around it: three pitches or more among its seven nearest notes.
std::vector<bool> LinesMove(const std::vector<FoldNote>& notes, const std::vector<int>& byStart) {
    std::map<int, std::vector<int>> perChannel;
    for (int i : byStart)
        if (!notes[i].drum) perChannel[notes[i].channel].push_back(i);
    std::vector<bool> moves(notes.size(), false);
    for (const auto& [channel, line] : perChannel) {
        std::vector<long> rounded(line.size());
        for (std::size_t k = 0; k < line.size(); ++k) rounded[k] = std::lround(notes[line[k]].pitch);
        for (std::size_t k = 0; k < line.size(); ++k) {
            std::array<long, 7> pitches{};
            std::size_t distinct = 0;
            const std::size_t from = k >= 3 ? k - 3 : 0;
            for (std::size_t j = from; j < std::min(line.size(), k + 4); ++j) {
                const long pitch = rounded[j];
                if (std::find(pitches.begin(), pitches.begin() + distinct, pitch) == pitches.begin() + distinct) pitches[distinct++] = pitch;
            }
            moves[line[k]] = distinct >= 3;
        }
    }
    return moves;
}

std::vector<FoldRole> Roles(const std::vector<FoldNote>& notes, const std::vector<int>& byStart) {
    std::vector<FoldRole> roles(notes.size(), FoldRole::Harmony);
    const std::vector<bool> moves = LinesMove(notes, byStart);
    std::map<int, int> sounding;  // channel, tonal note
    std::size_t k = 0;
    while (k < byStart.size()) {
        const int start = notes[byStart[k]].start;
        std::size_t next = k;
        while (next < byStart.size() && notes[byStart[next]].start == start) ++next;
        for (std::size_t j = k; j < next; ++j)
            if (!notes[byStart[j]].drum) sounding[notes[byStart[j]].channel] = byStart[j];
        std::vector<int> tonal;
        for (auto it = sounding.begin(); it != sounding.end();)
            if (End(notes[it->second]) <= start)
                it = sounding.erase(it);
            else
                tonal.push_back((it++)->second);
        const auto higher = [&](int a, int b) {
            return notes[a].pitch != notes[b].pitch ? notes[a].pitch < notes[b].pitch : notes[a].level < notes[b].level;
        };
        const int highest = tonal.empty() ? -1 : *std::max_element(tonal.begin(), tonal.end(), higher);
        const int lowest = tonal.size() < 2 ? -1 : *std::min_element(tonal.begin(), tonal.end(), higher);
        for (std::size_t j = k; j < next; ++j) {
            const int i = byStart[j];
            if (notes[i].drum)
                roles[i] = FoldRole::Rhythm;
            else if (i == highest && moves[i])
                roles[i] = FoldRole::Melody;
            else if (i == lowest)
                roles[i] = FoldRole::Bass;
        }
        k = next;
    }
    // Echoes: the same instrument and pitch on another channel a few rows before, at least as loud.
    std::map<int, std::vector<int>> recent;  // per instrument, its notes of the last rows, in start order
    for (const int i : byStart) {
        const FoldNote& note = notes[i];
        if (note.drum) continue;
        std::vector<int>& before = recent[note.instrument];
        before.erase(before.begin(), std::find_if(before.begin(), before.end(),
                                                  [&](int b) { return note.start - notes[b].start <= kEchoRows; }));
        for (const int b : before)
            if (std::abs(notes[b].pitch - note.pitch) < 0.5 && roles[b] != FoldRole::Echo && notes[b].start != note.start &&
                notes[b].channel != note.channel && notes[b].level >= note.level) {
                roles[i] = FoldRole::Echo;
                break;
            }
        before.push_back(i);
    }
    return roles;
}

// A candidate for a voice: one note, a chord of notes, or a drum of the rhythm line.
struct Candidate {
    int note = 0;
    int start = 0;
    int end = 0;
    std::int64_t weight = 0;
    int chord = -1;  // index in the chords, or -1
};

// Dijkstra's nodes still to settle, nearest first and, at one distance, the lowest node first:
// a binary heap holding each node once, moved up when its distance drops.
class NodeQueue {
public:
    explicit NodeQueue(const std::vector<std::int64_t>& distance)
        : m_distance(distance), m_place(distance.size(), -1) { m_heap.reserve(distance.size()); }

    bool Empty() const { return m_heap.empty(); }
    // Adds `node`, or moves it up after its distance dropped.
    void Lower(int node) {
        if (m_place[node] < 0) {
            m_place[node] = static_cast<int>(m_heap.size());
            m_heap.push_back(node);
        }
        Up(m_place[node]);
    }
    int Pop() {
        const int top = m_heap.front();
        m_place[top] = -1;
        const int last = m_heap.back();
        m_heap.pop_back();
        if (!m_heap.empty()) {
            m_heap.front() = last;
            m_place[last] = 0;
            Down(0);
        }
        return top;
    }

private:
    bool Before(int a, int b) const { return m_distance[a] != m_distance[b] ? m_distance[a] < m_distance[b] : a < b; }
    void Put(std::size_t at, int node) {
        m_heap[at] = node;
        m_place[node] = static_cast<int>(at);
    }
    void Up(std::size_t at) {
        const int node = m_heap[at];
        while (at > 0 && Before(node, m_heap[(at - 1) / 2])) {
            Put(at, m_heap[(at - 1) / 2]);
            at = (at - 1) / 2;
        }
        Put(at, node);
    }
    void Down(std::size_t at) {
        const int node = m_heap[at];
        while (2 * at + 1 < m_heap.size()) {
            std::size_t child = 2 * at + 1;
            if (child + 1 < m_heap.size() && Before(m_heap[child + 1], m_heap[child])) ++child;
            if (!Before(m_heap[child], node)) break;
            Put(at, m_heap[child]);
            at = child;
        }
        Put(at, node);
    }

    const std::vector<std::int64_t>& m_distance;
    std::vector<int> m_place;  // each node's place in the heap, -1 when out of it
    std::vector<int> m_heap;
};

}  // namespace

// A minimum-cost flow of `voices` units along the time line, by successive shortest paths
// (Dijkstra with potentials, the first potentials from the line's own order, as every edge then
// goes forward).
std::vector<bool> HeaviestIntervals(const std::vector<WeightedInterval>& candidates, int voices) {
    std::vector<bool> chosen(candidates.size(), false);
    if (candidates.empty() || voices <= 0) return chosen;
    // The times in order, once each. They are mostly played rows, close together: then they are
    // marked in a table, which also gives each time's node.
    int earliest = candidates.front().start, latest = earliest;
    for (const WeightedInterval& c : candidates) {
        earliest = std::min({earliest, c.start, c.end});
        latest = std::max({latest, c.start, c.end});
    }
    const long long span = static_cast<long long>(latest) - earliest + 1;
    std::vector<int> times;
    std::vector<int> nodeAt;
    if (span <= 8 * static_cast<long long>(candidates.size()) + 1024) {
        nodeAt.assign(static_cast<std::size_t>(span), -1);
        for (const WeightedInterval& c : candidates) {
            nodeAt[static_cast<std::size_t>(c.start - earliest)] = 0;
            nodeAt[static_cast<std::size_t>(c.end - earliest)] = 0;
        }
        for (std::size_t t = 0; t < nodeAt.size(); ++t)
            if (nodeAt[t] == 0) {
                nodeAt[t] = static_cast<int>(times.size());
                times.push_back(earliest + static_cast<int>(t));
            }
    } else {
        for (const WeightedInterval& c : candidates) {
            times.push_back(c.start);
            times.push_back(c.end);
        }
        std::sort(times.begin(), times.end());
        times.erase(std::unique(times.begin(), times.end()), times.end());
    }
    const int nodes = static_cast<int>(times.size());
    const auto nodeOf = [&](int time) {
        if (!nodeAt.empty()) return nodeAt[static_cast<std::size_t>(time - earliest)];
        return static_cast<int>(std::lower_bound(times.begin(), times.end(), time) - times.begin());
    };

    struct Edge {
        int to;
        int cap;
        std::int64_t cost;
    };
    std::vector<Edge> edges;  // as added, each with its reverse after it: edge e ^ 1
    std::vector<int> tails;   // the node each edge leaves
    edges.reserve(2 * (static_cast<std::size_t>(nodes) + candidates.size()));
    tails.reserve(edges.capacity());
    const auto add = [&](int from, int to, int cap, std::int64_t cost) {
        edges.push_back({to, cap, cost});
        tails.push_back(from);
        edges.push_back({from, 0, -cost});
        tails.push_back(to);
    };
    for (int n = 0; n + 1 < nodes; ++n) add(n, n + 1, voices, 0);
    std::vector<int> edgeOf(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        edgeOf[i] = -1;
        if (candidates[i].end <= candidates[i].start || candidates[i].weight <= 0) continue;  // worth nothing
        edgeOf[i] = static_cast<int>(edges.size());
        add(nodeOf(candidates[i].start), nodeOf(candidates[i].end), 1, -candidates[i].weight);
    }
    // The edges laid out by the node they leave (in the order they were added), each node's
    // together: edges firstOut[n] to firstOut[n + 1] - 1 leave node n, and reverse[e] is e's reverse.
    std::vector<int> firstOut(static_cast<std::size_t>(nodes) + 1, 0);
    for (const int tail : tails) ++firstOut[tail + 1];
    for (int n = 0; n < nodes; ++n) firstOut[n + 1] += firstOut[n];
    std::vector<int> reverse(edges.size());
    {
        std::vector<int> placeOf(edges.size());
        std::vector<int> fill(firstOut.begin(), firstOut.end() - 1);
        for (std::size_t e = 0; e < edges.size(); ++e) placeOf[e] = fill[tails[e]]++;
        std::vector<Edge> laidOut(edges.size());
        for (std::size_t e = 0; e < edges.size(); ++e) {
            laidOut[placeOf[e]] = edges[e];
            reverse[placeOf[e]] = placeOf[e ^ 1];
        }
        edges = std::move(laidOut);
        for (int& e : edgeOf)
            if (e >= 0) e = placeOf[e];
    }

    constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;
    std::vector<std::int64_t> potential(static_cast<std::size_t>(nodes), kFar);
    std::vector<int> via(static_cast<std::size_t>(nodes), -1);  // the edge each node is reached by
    potential[0] = 0;
    for (int n = 0; n < nodes; ++n)
        for (int e = firstOut[n]; e < firstOut[n + 1]; ++e)
            if (edges[e].cap > 0 && potential[n] + edges[e].cost < potential[edges[e].to]) {
                potential[edges[e].to] = potential[n] + edges[e].cost;
                via[edges[e].to] = e;
            }

    // The first path is the one the potentials were found along; each later one by Dijkstra.
    std::vector<std::int64_t> distance(static_cast<std::size_t>(nodes));
    int sent = 0;
    for (bool first = true; sent < voices; first = false) {
        if (!first) {
            std::fill(distance.begin(), distance.end(), kFar);
            std::fill(via.begin(), via.end(), -1);
            NodeQueue queue(distance);
            distance[0] = 0;
            queue.Lower(0);
            while (!queue.Empty()) {
                const int n = queue.Pop();
                const std::int64_t d = distance[n];
                for (int e = firstOut[n]; e < firstOut[n + 1]; ++e) {
                    const Edge& edge = edges[e];
                    if (edge.cap <= 0) continue;
                    const std::int64_t reduced = edge.cost + potential[n] - potential[edge.to];
                    if (d + reduced < distance[edge.to]) {
                        distance[edge.to] = d + reduced;
                        via[edge.to] = e;
                        queue.Lower(edge.to);
                    }
                }
            }
            if (distance[nodes - 1] >= kFar) break;
            for (int n = 0; n < nodes; ++n)
                if (distance[n] < kFar) potential[n] += distance[n];
        }
        const int sink = nodes - 1;
        int push = voices - sent;
        std::int64_t pathCost = 0;
        for (int n = sink; n != 0; n = edges[reverse[via[n]]].to) {
            push = std::min(push, edges[via[n]].cap);
            pathCost += edges[via[n]].cost;
        }
        if (pathCost >= 0) break;  // nothing more to gain: the rest of the voices stay idle
        for (int n = sink; n != 0; n = edges[reverse[via[n]]].to) {
            edges[via[n]].cap -= push;
            edges[reverse[via[n]]].cap += push;
        }
        sent += push;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) chosen[i] = edgeOf[i] >= 0 && edges[edgeOf[i]].cap == 0;
    return chosen;
}

namespace {

// The share of the mix's power each note has over its rows: the power (level squared) of every
// note sounding, summed per played row, and its reciprocal summed from the first row on.
struct MixPower {
    std::vector<double> power;        // per played row
    std::vector<double> inverseSums;  // inverseSums[r]: the sum of 1 / power over rows before r
    double silent = 0;                // a power this low, beside the loudest note's, is silence
};

// With playableOnly, of the notes marked playable only.
MixPower MixPowerOf(const std::vector<FoldNote>& notes, bool playableOnly) {
    int rows = 0;
    for (const FoldNote& note : notes) rows = std::max(rows, End(note));
    MixPower mix;
    std::vector<double> change(static_cast<std::size_t>(rows) + 1, 0.0);
    for (const FoldNote& note : notes) {
        if (playableOnly && !note.playable) continue;
        change[note.start] += note.level * note.level;
        change[End(note)] -= note.level * note.level;
    }
    mix.power.resize(rows);
    mix.inverseSums.assign(static_cast<std::size_t>(rows) + 1, 0.0);
    double loudest = 0;
    for (const FoldNote& note : notes) loudest = std::max(loudest, note.level * note.level);
    mix.silent = loudest * kSilentShare;
    double power = 0;
    for (int r = 0; r < rows; ++r) {
        power += change[r];
        mix.power[r] = power > mix.silent ? power : 0.0;  // what the sums leave of notes ended is silence
        mix.inverseSums[r + 1] = mix.inverseSums[r] + (mix.power[r] > 0 ? 1.0 / mix.power[r] : 0.0);
    }
    return mix;
}

// A note's worth: its share of the mix's power over the onset's 0.25 s and over each row it
// sounds (its seconds, at most 4, spread over its rows), times its role's factor.
std::int64_t WeightOf(const FoldNote& note, FoldRole role, const MixPower& mix) {
    const double power = note.level * note.level;
    const int rows = std::max(note.length, 1);
    const double rowSeconds = std::min(note.seconds, kLongestSeconds) / rows;
    if (!(power > mix.silent) || mix.power[note.start] <= 0) return 0;
    const double share = power * (kOnsetSeconds / mix.power[note.start] +
                                  rowSeconds * (mix.inverseSums[End(note)] - mix.inverseSums[note.start]));
    return static_cast<std::int64_t>(std::llround(share * Factor(role) * 1e6));
}

// A note TIC-80 plays poorly is worth something only where no playable note sounds: there,
// without it, the passage the module fills is silent. Its share over those rows (and its onset,
// when it starts in one), times kSilenceFactor and its role's factor.
std::int64_t SilenceFilledOf(const FoldNote& note, FoldRole role, const MixPower& mix, const MixPower& playable) {
    const double power = note.level * note.level;
    const int rows = std::max(note.length, 1);
    const double rowSeconds = std::min(note.seconds, kLongestSeconds) / rows;
    if (!(power > mix.silent) || mix.power[note.start] <= 0) return 0;
    double share = playable.power[note.start] > 0 ? 0.0 : power * kOnsetSeconds / mix.power[note.start];
    for (int r = note.start; r < End(note); ++r)
        if (playable.power[r] <= 0 && mix.power[r] > 0) share += power * rowSeconds / mix.power[r];
    return static_cast<std::int64_t>(std::llround(share * kSilenceFactor * Factor(role) * 1e6));
}

// A short note TIC-80 plays poorly is worth a little everywhere: enough to take a voice that no
// playable note wants. A longer one gets nothing more: held, its false steady pitch costs more than the note missing.
std::int64_t SpareRoomOf(const FoldNote& note, FoldRole role, const MixPower& mix) {
    if (note.seconds > kShortSeconds) return 0;
    return static_cast<std::int64_t>(std::llround(static_cast<double>(WeightOf(note, role, mix)) * kSpareFactor));
}

// Which of the kept notes double a kept note of another instrument and channel: they sound its
// pitch (within half a semitone) around it, from its start or before to its end or after, for
// half their rows or more, and are at most 3 dB quieter (of levels a >= b, b >= a / sqrt 2), but
// not louder (as loud: the later, or of the higher channel). TIC-80 plays each note with one wave
// and keeps every channel's phase running, so two channels at one pitch sum at the phase they
// happen to meet at: within 3 dB, anywhere from a + b down to a - b, under a third of a, where
// the module's two samples blend. The doubling adds no pitch the other lacks. A note that starts
// while the louder one sounds, or ends before it, is not one: its onset, an accent on the other
// note, is what it adds.
std::vector<bool> Doublings(const std::vector<FoldNote>& notes, const std::vector<Candidate>& kept) {
    std::vector<int> unisonRows(kept.size(), 0);
    const auto tonal = [&](const Candidate& c) {
        const FoldNote& note = notes[c.note];
        return c.chord < 0 && note.playable && !note.noise && !note.drum;
    };
    const auto leads = [&](const Candidate& a, const Candidate& b) {  // whether b would double a
        const FoldNote& x = notes[a.note];
        const FoldNote& y = notes[b.note];
        if (x.level != y.level) return x.level > y.level;
        return a.start != b.start ? a.start < b.start : x.channel < y.channel;
    };
    std::vector<std::size_t> sounding;  // the kept notes go in start order
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!tonal(kept[i])) continue;
        const int start = kept[i].start;
        std::erase_if(sounding, [&](std::size_t j) { return kept[j].end <= start; });
        const FoldNote& note = notes[kept[i].note];
        for (const std::size_t j : sounding) {
            const FoldNote& other = notes[kept[j].note];
            if (other.channel == note.channel || other.instrument == note.instrument || std::abs(other.pitch - note.pitch) >= 0.5)
                continue;
            const std::size_t doubling = leads(kept[i], kept[j]) ? j : i;
            const std::size_t leader = doubling == i ? j : i;
            if (kept[leader].start >= kept[doubling].start && kept[leader].end <= kept[doubling].end &&
                notes[kept[doubling].note].level >= notes[kept[leader].note].level / std::sqrt(2.0))
                unisonRows[doubling] += std::min(kept[i].end, kept[j].end) - start;
        }
        sounding.push_back(i);
    }
    std::vector<bool> doubling(kept.size(), false);
    for (std::size_t i = 0; i < kept.size(); ++i)
        doubling[i] = tonal(kept[i]) && 2 * unisonRows[i] >= kept[i].end - kept[i].start;
    return doubling;
}

// Chords of the notes the choice left out: a kept tonal note, on a row without effects, plays as
// TIC-80's C (base, +x, +y, a tick each) one or two left-out notes of its instrument that start
// with it, lie 1 to 15 semitones above it (an octave, which adds no pitch class, never) and carry
// no effect either. Only notes left out join: TIC-80 gives each of a chord's notes one tick in
// three, so two notes that have voices of their own are heard better apart than as one chord.
std::vector<FoldChord> JoinChords(const std::vector<FoldNote>& notes, const std::vector<FoldRole>& roles,
                                  std::vector<Candidate>& kept) {
    std::vector<FoldChord> chords;
    const auto joins = [&](const FoldNote& note) { return note.chordable && note.playable && !note.drum && !note.noise && note.head < 0; };
    std::vector<bool> isKept(notes.size(), false);
    for (const Candidate& c : kept) isKept[c.note] = true;
    std::map<int, std::vector<int>> leftOutAt;  // by start row, in pitch order
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!isKept[i] && joins(notes[i]) && roles[i] != FoldRole::Echo) leftOutAt[notes[i].start].push_back(static_cast<int>(i));
    for (auto& [start, group] : leftOutAt)
        std::stable_sort(group.begin(), group.end(), [&](int a, int b) { return notes[a].pitch < notes[b].pitch; });
    for (Candidate& c : kept) {
        const FoldNote& base = notes[c.note];
        if (c.chord >= 0 || !joins(base)) continue;
        const auto found = leftOutAt.find(c.start);
        if (found == leftOutAt.end()) continue;
        FoldChord chord;
        chord.base = c.note;
        std::vector<int> offsets;
        for (const int other : found->second) {
            if (chord.others.size() == 2) break;
            const long offset = std::lround(notes[other].pitch - base.pitch);
            if (notes[other].instrument != base.instrument || offset < 1 || offset > kChordSpan || offset % 12 == 0 ||
                (!offsets.empty() && offset == offsets.back()))  // a unison or an octave adds no pitch class
                continue;
            chord.others.push_back(other);
            offsets.push_back(static_cast<int>(offset));
        }
        if (chord.others.empty()) continue;
        for (const int other : chord.others) std::erase(found->second, other);
        chord.command = offsets[0] << 4 | (offsets.size() > 1 ? offsets[1] : 0);
        chord.end = c.end;
        for (const int other : chord.others) chord.end = std::min(chord.end, End(notes[other]));
        c.chord = static_cast<int>(chords.size());
        chords.push_back(chord);
    }
    return chords;
}

// Fills the room that notes left out of `kept` leave: of the candidates `from` neither kept nor
// `leftOut` (by note), the heaviest first, each where it fits, at no row more than `voices`
// sounding. `kept` stays in start order. Returns whether any was added.
bool RoomFilled(std::vector<Candidate>& kept, const std::vector<Candidate>& from, const std::vector<bool>& leftOut, int voices,
                std::size_t noteCount) {
    int last = 0;
    for (const Candidate& c : kept) last = std::max(last, c.end);
    for (const Candidate& c : from) last = std::max(last, c.end);
    std::vector<int> sounding(static_cast<std::size_t>(last) + 1, 0);
    std::vector<bool> isKept(noteCount, false);
    for (const Candidate& c : kept) {
        isKept[c.note] = true;
        ++sounding[c.start];
        --sounding[c.end];
    }
    for (std::size_t r = 1; r < sounding.size(); ++r) sounding[r] += sounding[r - 1];
    std::vector<int> fullBefore(sounding.size() + 1, 0);  // rows before r where `voices` sound already
    for (std::size_t r = 0; r < sounding.size(); ++r) fullBefore[r + 1] = fullBefore[r] + (sounding[r] >= voices ? 1 : 0);
    std::vector<const Candidate*> room;
    for (const Candidate& c : from)
        if (c.start >= 0 && !isKept[c.note] && !leftOut[c.note] && fullBefore[c.end] == fullBefore[c.start]) room.push_back(&c);
    std::stable_sort(room.begin(), room.end(), [](const Candidate* a, const Candidate* b) { return a->weight > b->weight; });
    bool added = false;
    for (const Candidate* c : room) {
        if (std::any_of(sounding.begin() + c->start, sounding.begin() + c->end, [&](int n) { return n >= voices; })) continue;
        for (int r = c->start; r < c->end; ++r) ++sounding[r];
        kept.push_back(*c);
        added = true;
    }
    if (added) std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    return added;
}

struct Plan {
    std::vector<Candidate> kept;
    std::int64_t weight = 0;
};

Plan Choose(const std::vector<Candidate>& candidates, int voices) {
    Plan plan;
    std::vector<WeightedInterval> intervals;
    for (const Candidate& c : candidates) intervals.push_back({c.start, c.end, c.weight});
    const std::vector<bool> chosen = HeaviestIntervals(intervals, voices);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (chosen[i]) {
            plan.kept.push_back(candidates[i]);
            plan.weight += candidates[i].weight;
        }
    return plan;
}

}  // namespace

std::string RoleName(FoldRole role) {
    switch (role) {
        case FoldRole::Melody: return "melody";
        case FoldRole::Bass: return "bass";
        case FoldRole::Rhythm: return "rhythm";
        case FoldRole::Harmony: return "harmony";
        case FoldRole::Echo: return "echo";
    }
    return "harmony";
}

Folding FoldNotes(const std::vector<FoldNote>& notes) {
    Folding folding;
    folding.voiceOf.assign(notes.size(), -1);
    const std::vector<int> byStart = ByStart(notes);
    folding.roles = Roles(notes, byStart);
    const MixPower mix = MixPowerOf(notes, false);
    const MixPower playableMix = MixPowerOf(notes, true);
    // Every note as a candidate, and the rhythm line's drums.
    std::vector<Candidate> all;
    for (int i : byStart) {
        const FoldNote& note = notes[i];
        const std::int64_t weight = note.playable ? WeightOf(note, folding.roles[i], mix)
                                                  : SilenceFilledOf(note, folding.roles[i], mix, playableMix) + SpareRoomOf(note, folding.roles[i], mix);
        if (weight > 0) all.push_back({i, note.start, End(note), weight});
    }
    std::vector<Candidate> line;
    std::vector<Candidate> besideLine;
    for (std::size_t k = 0; k < all.size();) {
        std::size_t next = k;
        int heaviest = -1;
        while (next < all.size() && all[next].start == all[k].start) {
            if (folding.roles[all[next].note] == FoldRole::Rhythm &&
                (heaviest < 0 || all[next].weight > all[heaviest].weight))
                heaviest = static_cast<int>(next);
            ++next;
        }
        for (std::size_t j = k; j < next; ++j)
            if (static_cast<int>(j) == heaviest)
                line.push_back(all[j]);
            else if (folding.roles[all[j].note] != FoldRole::Rhythm)  // the line's drums take one voice only
                besideLine.push_back(all[j]);
        k = next;
    }
    for (std::size_t j = 0; j + 1 < line.size(); ++j) line[j].end = std::min(line[j].end, line[j + 1].start);

    Plan plan = Choose(all, kTicChannels);
    bool withLine = false;
    if (!line.empty()) {
        Plan beside = Choose(besideLine, kTicChannels - 1);
        std::int64_t lineWeight = 0;
        for (const Candidate& drum : line) lineWeight += drum.weight;
        if (beside.weight + lineWeight > plan.weight) {
            plan = std::move(beside);
            withLine = true;
        }
    }

    // Voices: the rhythm line on the last, the other notes by their lines.
    const int melodicVoices = withLine ? kTicChannels - 1 : kTicChannels;
    const auto earlier = [](const Candidate& a, const Candidate& b) { return a.start < b.start; };
    if (!std::is_sorted(plan.kept.begin(), plan.kept.end(), earlier)) std::stable_sort(plan.kept.begin(), plan.kept.end(), earlier);
    {  // the doublings are left out, and the room they leave goes to the next notes
        std::vector<bool> doubled(notes.size(), false);
        const auto leaveOutDoublings = [&] {
            const std::vector<bool> doubling = Doublings(notes, plan.kept);
            std::size_t kept = 0;
            for (std::size_t i = 0; i < plan.kept.size(); ++i)
                if (!doubling[i])
                    plan.kept[kept++] = plan.kept[i];
                else
                    doubled[plan.kept[i].note] = true;
            const bool any = kept < plan.kept.size();
            plan.kept.resize(kept);
            return any;
        };
        if (leaveOutDoublings() && RoomFilled(plan.kept, withLine ? besideLine : all, doubled, melodicVoices, notes.size()))
            leaveOutDoublings();
    }
    const std::vector<FoldChord> chords = JoinChords(notes, folding.roles, plan.kept);
    std::array<int, kTicChannels> freeFrom{};  // the played row each voice is free from
    std::unordered_map<int, int> voiceOfChannel;  // source channel, the voice its last note took
    std::map<FoldRole, int> voiceOfRole;
    std::array<int, kTicChannels> channelOfVoice;  // the source channel of each voice's last note
    channelOfVoice.fill(-1);
    // A note in the background: the voice its head took, -1 when none.
    const auto headVoice = [&](int note) {
        const int head = notes[note].head;
        return head >= 0 && static_cast<std::size_t>(head) < notes.size() ? folding.voiceOf[head] : -1;
    };
    // Within one start, the notes that go on a line (their channel's note was the last on its
    // voice, or their head's channel's) go first, so no other takes that voice.
    for (std::size_t k = 0; k < plan.kept.size();) {
        std::size_t next = k;
        while (next < plan.kept.size() && plan.kept[next].start == plan.kept[k].start) ++next;
        const auto goesOn = [&](const Candidate& c) {
            if (const int voice = headVoice(c.note); voice >= 0 && channelOfVoice[voice] == notes[notes[c.note].head].channel) return true;
            const auto found = voiceOfChannel.find(notes[c.note].channel);
            return found != voiceOfChannel.end() && channelOfVoice[found->second] == notes[c.note].channel;
        };
        std::stable_partition(plan.kept.begin() + static_cast<std::ptrdiff_t>(k),
                              plan.kept.begin() + static_cast<std::ptrdiff_t>(next), goesOn);
        for (std::size_t j = k; j < next; ++j) {
            const Candidate& c = plan.kept[j];
            const int start = c.start;
            const auto isFree = [&](int voice) { return voice >= 0 && voice < melodicVoices && freeFrom[voice] <= start; };
            int voice = -1;
            if (isFree(headVoice(c.note)))
                voice = headVoice(c.note);
            else if (const auto found = voiceOfChannel.find(notes[c.note].channel); found != voiceOfChannel.end() && isFree(found->second))
                voice = found->second;
            else if (const auto byRole = voiceOfRole.find(folding.roles[c.note]); byRole != voiceOfRole.end() && isFree(byRole->second))
                voice = byRole->second;
            else
                for (int v = 0; v < melodicVoices; ++v)
                    if (isFree(v) && (voice < 0 || freeFrom[v] < freeFrom[voice])) voice = v;
            if (voice < 0) continue;  // cannot happen: at most that many overlap
            freeFrom[voice] = c.end;
            voiceOfChannel[notes[c.note].channel] = voice;
            channelOfVoice[voice] = notes[c.note].channel;
            voiceOfRole[folding.roles[c.note]] = voice;
            folding.voices[voice].push_back({c.note, c.start, c.end});
            folding.voiceOf[c.note] = voice;
            if (c.chord >= 0) {
                folding.chords.push_back(chords[c.chord]);
                for (int other : chords[c.chord].others) folding.voiceOf[other] = voice;
            }
        }
        k = next;
    }
    if (withLine) {
        folding.rhythmVoice = kTicChannels - 1;
        for (const Candidate& drum : line)
            if (drum.end > drum.start) {
                folding.voices[kTicChannels - 1].push_back({drum.note, drum.start, drum.end});
                folding.voiceOf[drum.note] = kTicChannels - 1;
            }
    }
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (folding.voiceOf[i] < 0) ++folding.dropped[folding.roles[i]];
    return folding;
}

}  // namespace core
