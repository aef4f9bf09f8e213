// The status records the service control manager receives over a service's life, and the
// control codes it sends.

#include "service/ScmStatus.h"

#include <gtest/gtest.h>

#include <vector>

namespace svcw::test {
namespace {

using namespace std::chrono_literals;
using S = ServiceState;

TEST(ScmStatusSequence, RecordsOverALife) {
    struct Step {
        S state;
        std::uint32_t controls;
        std::uint32_t checkPoint;
    };
    // Start reported twice (entry and service thread), an interrogate, pause and continue, a
    // stop reported pending twice and refused, then a stop that ends the service.
    const std::vector<Step> life = {
        {S::StartPending, 0, 0}, {S::StartPending, 0, 1},    {S::Running, 7, 0},
        {S::Running, 7, 0},      {S::PausePending, 7, 0},    {S::Paused, 7, 0},
        {S::Paused, 7, 0},       {S::ContinuePending, 7, 0}, {S::Running, 7, 0},
        {S::StopPending, 7, 0},  {S::StopPending, 7, 1},     {S::StopPending, 7, 2},
        {S::Running, 7, 0},      {S::StopPending, 7, 0},     {S::Stopped, 7, 0},
    };
    ScmStatusSequence sequence;
    for (std::size_t i = 0; i < life.size(); ++i) {
        SCOPED_TRACE(i);
        const ScmStatusRecord r = sequence.next(life[i].state, 5000ms);
        EXPECT_EQ(r.serviceType, 0x10u);
        EXPECT_EQ(r.currentState, static_cast<std::uint32_t>(life[i].state));
        EXPECT_EQ(r.controlsAccepted, life[i].controls);
        EXPECT_EQ(r.checkPoint, life[i].checkPoint);
        EXPECT_EQ(r.win32ExitCode, 0u);
        EXPECT_EQ(r.serviceSpecificExitCode, 0u);
        EXPECT_EQ(r.waitHint, 5000u);
    }
}

TEST(ScmStatusSequence, FailedStopCarriesTheServiceSpecificExitCode) {
    // A non-zero exit code with Stopped is what makes the recovery actions fire when the flag
    // for failures other than crashes is set.
    const std::vector<std::pair<ServiceFailure, std::uint32_t>> failures = {
        {ServiceFailure::Start, 1}, {ServiceFailure::Execute, 2}, {ServiceFailure::Watchdog, 3}};
    for (const auto& [failure, code] : failures) {
        ScmStatusSequence sequence;
        sequence.next(S::Running, 5000ms);
        const ScmStatusRecord r = sequence.nextFailedStop(failure, 5000ms);
        EXPECT_EQ(r.currentState, static_cast<std::uint32_t>(S::Stopped));
        EXPECT_EQ(r.win32ExitCode, 1066u);
        EXPECT_EQ(r.serviceSpecificExitCode, code);
        EXPECT_EQ(r.checkPoint, 0u);
    }
}

TEST(ScmStatusSequence, ControlCodes) {
    const std::vector<std::pair<std::uint32_t, ControlRequest>> codes = {
        {1, ControlRequest::Stop},     {2, ControlRequest::Pause},
        {3, ControlRequest::Continue}, {4, ControlRequest::Interrogate},
        {5, ControlRequest::Shutdown}, {0, ControlRequest::Other},
        {6, ControlRequest::Other},    {128, ControlRequest::Other},
        {255, ControlRequest::Other},
    };
    for (const auto& [code, request] : codes) {
        EXPECT_EQ(controlRequestFromScmCode(code), request) << code;
    }
}

}  // namespace
}  // namespace svcw::test
