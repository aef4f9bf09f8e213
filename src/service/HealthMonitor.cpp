/*
 * Turns the reports of successive cycles into running figures and a healthy or failing state. Each
 * report updates the figures first and is then judged; a bad verdict starts a spell of trouble, a
 * good one ends it, and a neutral one leaves it running. A message comes out only when the state
 * flips, so a spell shorter than the alert period passes without one. Durations are measured on
 * the steady clock, while the wall clock supplies the times shown to people.
 */
#include "service/HealthMonitor.h"

#include <cstdio>

namespace svcw {

namespace {

enum class Verdict {
    Good,     // look-ups answered, or nothing to do: the trouble, if any, is over
    Bad,      // the database out of reach, or every look-up failed
    Neutral,  // requests wait for their retry and none was tried: the trouble goes on, if any
};

// The order of the tests matters: one answered look-up makes the cycle good even if others failed
// in it, and an unreached database outweighs everything else.
Verdict judge(const CycleReport& r) {
    if (!r.databaseReached) return Verdict::Bad;
    if (r.answered > 0) return Verdict::Good;
    // An error with nothing answered, or a table the cycle could not read.
    if (r.failed > 0 || !r.lastError.empty() || !r.tableSeen) return Verdict::Bad;
    // Requests without a chassis are nothing the service could do.
    if (r.pending <= r.withoutChassis) return Verdict::Good;
    // Reached when, say, 3 requests are pending and 1 of them has no chassis: 2 could be sent, yet
    // nothing was answered and nothing failed.
    return Verdict::Neutral;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

HealthMonitor::HealthMonitor(std::chrono::seconds alertAfter, const MonotonicClock& steady,
                             const WallClock& wall)
    : alertAfter_(alertAfter), steady_(steady), wall_(wall) {}

std::optional<HealthChange> HealthMonitor::cycleEnded(const CycleReport& r) {
    const SteadyTime now = steady_.now();
    const WallTime wallNow = wall_.now();

    figures_.answered += static_cast<std::uint64_t>(r.answered);
    figures_.failed += static_cast<std::uint64_t>(r.failed);
    if (r.answered > 0) figures_.lastAnswer = wallNow;
    figures_.lastCycle = wallNow;
    figures_.databaseUp = r.databaseReached;
    // Without a look at the table the report has no counts to offer, so the earlier ones stay.
    if (r.tableSeen) {
        figures_.pending = r.pending;
        figures_.waitingRetry = r.waitingRetry;
        figures_.withoutChassis = r.withoutChassis;
    }

    switch (judge(r)) {
        case Verdict::Good: {
            // Copied before the reset because the length of the spell is still needed below. It
            // holds a value whenever failing is set, since failing is only entered with a spell
            // under way and both are cleared here together.
            const auto since = troubleSince_;
            troubleSince_.reset();
            lastError_.clear();
            if (!figures_.failing) return std::nullopt;
            figures_.failing = false;
            figures_.reason.clear();
            const auto lasted = std::chrono::duration_cast<std::chrono::seconds>(now - *since);
            return HealthChange{false, "Recall look-ups healthy again after " + spanText(lasted) +
                                           " of failing (since " + utcText(troubleSinceWall_) +
                                           ")"};
        }
        case Verdict::Bad:
            // Only the first bad cycle sets the start; later ones must not move it, or the alert
            // period would never run out.
            if (!troubleSince_) {
                troubleSince_ = now;
                troubleSinceWall_ = wallNow;
            }
            databaseTrouble_ = !r.databaseReached;
            // A bad cycle without an error text keeps the previous error, so the reason is not
            // lost.
            if (!r.lastError.empty()) lastError_ = oneLine(r.lastError);
            break;
        // Goes on to the checks below, so a spell can reach the alert period on a neutral cycle:
        // with 900 s, a failure at 0 s and a neutral cycle at 900 s raise the alert.
        case Verdict::Neutral:
            break;
    }
    if (!troubleSince_) return std::nullopt;
    // Already announced: only the reason is refreshed.
    if (figures_.failing) {
        figures_.reason = lastError_;
        return std::nullopt;
    }
    if (now - *troubleSince_ < alertAfter_) return std::nullopt;

    figures_.failing = true;
    figures_.failingSince = troubleSinceWall_;
    figures_.reason = lastError_;
    // The counts are unsigned, so the comparison keeps the subtraction from wrapping: 5 pending
    // with 2 lacking a chassis gives 3.
    const std::size_t waiting =
        figures_.pending > figures_.withoutChassis ? figures_.pending - figures_.withoutChassis : 0;
    std::string text = databaseTrouble_ ? "The database cannot be reached since "
                                        : "Every recall look-up has failed since ";
    text += utcText(troubleSinceWall_) + " (" +
            spanText(std::chrono::duration_cast<std::chrono::seconds>(now - *troubleSince_)) +
            "); " + plural(waiting, "request waits", "requests wait");
    if (databaseTrouble_) text += " as last seen";
    text += "; last error: " + (lastError_.empty() ? std::string("none") : lastError_);
    return HealthChange{true, text};
}

std::string utcText(WallTime t) {
    using namespace std::chrono;
    // floor rounds down before 1970 as well, which keeps the time of day from going negative.
    const auto secs = floor<seconds>(t);
    const auto day = floor<days>(secs);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{secs - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buf;
}

std::string spanText(std::chrono::seconds span) {
    // Negative spans count as zero. From an hour up the seconds are dropped: 7500 s gives "2 h 05
    // min".
    const long long s = span.count() < 0 ? 0 : span.count();
    char buf[48];
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%lld s", s);
    else if (s < 3600)
        std::snprintf(buf, sizeof buf, "%lld min %lld s", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld h %02lld min", s / 3600, s / 60 % 60);
    return buf;
}

std::string oneLine(const std::string& text, std::size_t maxBytes) {
    std::string out = text;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are left alone, so UTF-8 characters survive.
        if (u < 0x20 || u == 0x7F) c = ' ';
    }
    if (out.size() <= maxBytes) return out;
    // Back to the first byte of the character the limit falls in.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // With maxBytes 4, "abc" followed by a two-byte character is cut to 3 bytes. The dots come on
    // top of maxBytes.
    out.resize(cut);
    return out + "...";
}

}  // namespace svcw
