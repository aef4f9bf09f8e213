#pragma once

// The two faces of the service's health outside: the status line a person reads beside the
// running state, and the metrics file in the Prometheus text format that a textfile collector
// (node_exporter, windows_exporter) reads.

#include <string>

#include "service/HealthMonitor.h"

namespace svcw {

// The metrics file's name inside the metrics folder.
inline constexpr const char* kMetricsFileName = "svcwstavro.prom";

// "3 pending (2 waiting for a retry, 1 without a chassis), 12 answered since start, last answer
// 2026-12-18 05:40:01 UTC", with "FAILING since <time>: <reason>; " in front while failing and
// "; database not reached" after when the last cycle could not reach it. One line.
std::string statusLine(const HealthFigures& f);

// Every metric with its HELP and TYPE lines, no time stamps, ending with a line end. Times are
// Unix seconds; a time not yet known is 0.
std::string metricsText(const HealthFigures& f);

}  // namespace svcw
