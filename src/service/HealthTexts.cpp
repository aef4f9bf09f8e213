/*
 * Renders the health figures in two forms: a single line for people and a metrics text in the
 * Prometheus exposition format. Both are built purely from the figures passed in and change
 * nothing, so they can be called at any time after a cycle. In the metrics text, each metric's
 * HELP and TYPE lines are written before its samples.
 */
#include "service/HealthTexts.h"

namespace svcw {

namespace {

// An absent time becomes "0", so the series is present even before the first answer.
std::string unixSeconds(const std::optional<WallTime>& t) {
    if (!t) return "0";
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count());
}

void metric(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " " + type + "\n";
}

// series may include labels in braces; the value is already text.
void sample(std::string& out, const std::string& series, const std::string& value) {
    out += series + " " + value + "\n";
}

}  // namespace

std::string statusLine(const HealthFigures& f) {
    std::string line;
    // The failing part goes first, so that it is seen even where a long line gets cut off. Fresh
    // figures with a database reached give "0 pending (0 waiting for a retry, 0 without a
    // chassis), 0 answered since start, no answer yet".
    if (f.failing) {
        line = "FAILING since " + utcText(f.failingSince) + ": " +
               (f.reason.empty() ? std::string("no error text") : f.reason) + "; ";
    }
    line += std::to_string(f.pending) + " pending (" + std::to_string(f.waitingRetry) +
            " waiting for a retry, " + std::to_string(f.withoutChassis) + " without a chassis), " +
            std::to_string(f.answered) + " answered since start, ";
    line += f.lastAnswer ? "last answer " + utcText(*f.lastAnswer) : std::string("no answer yet");
    // The pending counts may then date from an earlier cycle, as they are kept when the table was
    // not read.
    if (!f.databaseUp) line += "; database not reached";
    return line;
}

std::string metricsText(const HealthFigures& f) {
    std::string out;
    metric(out, "svcwstavro_lookups_total", "counter",
           "Recall look-ups since the service started, by outcome.");
    // Both outcomes belong to one metric and differ only in their label, so a single header serves
    // the two samples.
    sample(out, "svcwstavro_lookups_total{outcome=\"answered\"}", std::to_string(f.answered));
    sample(out, "svcwstavro_lookups_total{outcome=\"failed\"}", std::to_string(f.failed));
    metric(out, "svcwstavro_requests_pending", "gauge",
           "Pending requests in INT_CHAMADA_RECALL at the last cycle's look at the table.");
    // The next two gauges count subsets of this one, so adding the three together would count
    // requests twice.
    sample(out, "svcwstavro_requests_pending", std::to_string(f.pending));
    metric(out, "svcwstavro_requests_waiting_retry", "gauge",
           "Pending requests waiting for a retry after a failed look-up.");
    sample(out, "svcwstavro_requests_waiting_retry", std::to_string(f.waitingRetry));
    metric(out, "svcwstavro_requests_without_chassis", "gauge",
           "Pending requests without a chassis, which are never sent.");
    sample(out, "svcwstavro_requests_without_chassis", std::to_string(f.withoutChassis));
    metric(out, "svcwstavro_last_success_timestamp_seconds", "gauge",
           "Unix time of the last answered look-up; 0 when none since the start.");
    sample(out, "svcwstavro_last_success_timestamp_seconds", unixSeconds(f.lastAnswer));
    metric(out, "svcwstavro_last_cycle_timestamp_seconds", "gauge",
           "Unix time at which the last recall cycle ended.");
    sample(out, "svcwstavro_last_cycle_timestamp_seconds", unixSeconds(f.lastCycle));
    metric(out, "svcwstavro_database_up", "gauge", "1 when the last cycle reached the database.");
    sample(out, "svcwstavro_database_up", f.databaseUp ? "1" : "0");
    metric(out, "svcwstavro_failing", "gauge",
           "1 while the service is failing: requests pending and every look-up failing, or the "
           "database out of reach, for the alert period.");
    // Follows the monitor's state, so it stays 0 while trouble is still shorter than the alert
    // period.
    sample(out, "svcwstavro_failing", f.failing ? "1" : "0");
    return out;
}

}  // namespace svcw
