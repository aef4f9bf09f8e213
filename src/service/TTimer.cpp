/*
 * Paces ticks and heartbeats on the one thread that calls run, while other threads arm, hold or
 * quit the timer. The mutex guards the shared state, and changes that can affect the loop's wait
 * notify changed_, so it works out its next wait again. Handlers are called with the mutex
 * released, which lets a tick re-arm its own timer.
 */
#include "service/TTimer.h"

#include <algorithm>
#include <utility>

namespace svcw {

TTimer::TTimer(const MonotonicClock& clock, std::chrono::milliseconds interval)
    : clock_(clock), interval_(interval) {}

bool TTimer::enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void TTimer::setEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        // Arming an armed timer returns here, so the countdown under way is not pushed back.
        if (enabled == enabled_) return;
        enabled_ = enabled;
        if (enabled_) due_ = clock_.now() + interval_;
    }
    changed_.notify_all();
}

std::chrono::milliseconds TTimer::interval() const {
    std::lock_guard lock(mutex_);
    return interval_;
}

void TTimer::setInterval(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        if (interval == interval_) return;
        interval_ = interval;
        if (enabled_) due_ = clock_.now() + interval_;
    }
    changed_.notify_all();
}

std::optional<SteadyTime> TTimer::due() const {
    std::lock_guard lock(mutex_);
    if (!enabled_) return std::nullopt;
    return due_;
}

bool TTimer::ticking() const {
    std::lock_guard lock(mutex_);
    return ticking_;
}

bool TTimer::tickIfDue() {
    {
        std::lock_guard lock(mutex_);
        // Checking and setting ticking_ under one lock keeps two threads from both starting a
        // tick.
        if (!enabled_ || held_ > 0 || ticking_ || clock_.now() < due_) return false;
        ticking_ = true;
    }
    // Clears ticking_ even when OnTimer throws; otherwise runBetweenTicks would wait forever and
    // no tick could start again.
    struct EndTick {
        TTimer& timer;
        ~EndTick() {
            {
                std::lock_guard lock(timer.mutex_);
                timer.ticking_ = false;
            }
            timer.changed_.notify_all();
        }
    } endTick{*this};
    if (OnTimer) OnTimer();
    return true;
}

void TTimer::setHeartbeat(std::chrono::milliseconds period, std::function<void()> beat) {
    std::lock_guard lock(mutex_);
    heartbeatPeriod_ = period;
    heartbeat_ = std::move(beat);
}

void TTimer::run(const std::function<void(std::exception_ptr)>& onError) {
    std::unique_lock lock(mutex_);
    // The heartbeat runs on the real steady clock: it answers to the outside world, not to the
    // clock that paces the ticks.
    using Steady = std::chrono::steady_clock;
    const bool beating = heartbeatPeriod_.count() > 0 && heartbeat_;
    Steady::time_point nextBeat = Steady::now();
    while (!quit_) {
        if (beating && Steady::now() >= nextBeat) {
            lock.unlock();
            heartbeat_();
            lock.lock();
            nextBeat = Steady::now() + heartbeatPeriod_;
            // Goes back to the loop's test because quit_ or the due time may have changed while
            // the mutex was released.
            continue;
        }
        if (enabled_ && held_ == 0) {
            auto now = clock_.now();
            if (now >= due_) {
                lock.unlock();
                try {
                    tickIfDue();
                } catch (...) {
                    if (onError) onError(std::current_exception());
                }
                lock.lock();
                continue;
            }
            if (beating) {
                // Sleeps until the nearer event: with a tick due in 3000 ms and a beat in 1000 ms,
                // it waits 1000 ms.
                changed_.wait_for(lock,
                                  std::min<Steady::duration>(due_ - now, nextBeat - Steady::now()));
            } else {
                changed_.wait_for(lock, due_ - now);
            }
        } else if (beating) {
            changed_.wait_until(lock, nextBeat);
        } else {
            changed_.wait(lock);
        }
    }
}

void TTimer::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
}

void TTimer::runBetweenTicks(const std::function<void()>& fn) {
    {
        std::unique_lock lock(mutex_);
        // Raised before waiting, so no new tick can slip in once the current one ends. A count
        // lets several holders overlap. Calling this from the tick handler would deadlock, waiting
        // for its own tick.
        ++held_;
        changed_.wait(lock, [this] { return !ticking_; });
    }
    struct Release {
        TTimer& timer;
        ~Release() {
            {
                std::lock_guard lock(timer.mutex_);
                --timer.held_;
            }
            timer.changed_.notify_all();
        }
    } release{*this};
    fn();
}

}  // namespace svcw
