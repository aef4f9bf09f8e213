/*
 * Stands in for everything the service touches, so that a test can script its surroundings and
 * afterwards read what it did. Input goes in through plain members (settings values, throw
 * switches, a cycle callback) and through posted control requests; output gathers in lists of
 * events, states and texts. The data module and the status fake guard their lists with a mutex,
 * because the service thread and the cycle thread can add to them while the test reads, and their
 * snapshot methods return copies for that reason. Switches without a lock are best set before the
 * threads start.
 */
#pragma once

// Fakes for the service object's seams: settings, data module, clock, status, event log and
// control requests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeMonotonicClock.h"
#include "service/ServicePorts.h"
#include "service/USvcWSTavro.h"

namespace svcw::test {

// Serves settings from a map; a missing name gives the caller's default.
class FakeSettings final : public SettingsReader {
  public:
    std::map<std::string, std::string> values;
    std::string throwOn;  // a read of this name throws
    std::string ReadString(const std::string& name, const std::string& def) override {
        if (name == throwOn) throw std::runtime_error("settings unreadable");
        auto it = values.find(name);
        return it == values.end() ? def : it->second;
    }
    bool ReadBoolean(const std::string& name, bool def) override {
        if (name == throwOn) throw std::runtime_error("settings unreadable");
        auto it = values.find(name);
        // Only the exact text "TRUE" counts as true. A stored "true" or "1" reads as false, and
        // the default is used only when the name is missing.
        return it == values.end() ? def : it->second == "TRUE";
    }
};

// Records what the service does with the data module, as one ordered list of events; it is its
// own maker, and keeps the settings of the last make.
class FakeDataModule final : public ServiceDataModule, public DataModuleMaker {
  public:
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    bool connectResult = true;
    bool closeThrows = false;
    bool logThrows = false;
    std::string lastDirLog;
    // Stays false until make copies the setting, so log lines sent before that are dropped.
    bool lastLogAtivo = false;
    std::vector<std::string> connectArgs;
    // Called for each cycle; throw from it to fail the cycle.
    std::function<void()> cycle;
    int cycles = 0;
    // Set while a stop asks the running cycle to end after its current request.
    std::atomic<bool> interrupted{false};

    void record(const std::string& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }

    // Throws before recording, so a refused close leaves no "close" event.
    void closeConnection() override {
        if (closeThrows) throw std::runtime_error("close failed");
        record("close");
    }
    // Hands out this same object, so the test keeps direct access to the module the service works
    // with. A second make overwrites the kept settings but not the events.
    ServiceDataModule& make(const ServiceSettings& settings) override {
        lastDirLog = settings.DirLog;
        lastLogAtivo = settings.LogAtivo;
        record("make");
        return *this;
    }
    bool ConectaBanco(const std::string& b, const std::string& h, const std::string& d,
                      const std::string& u, const std::string& s) override {
        connectArgs = {b, h, d, u, s};
        record("connect");
        return connectResult;
    }
    void ConsultaRecall() override {
        record("cycle begin");
        {
            // The lock covers the count alone. It must be free again before the callback runs,
            // since a held cycle would otherwise block snapshot and every other recording.
            std::lock_guard lock(mutex);
            ++cycles;
        }
        // Records the end from a destructor, so "cycle end" follows "cycle begin" even when the
        // callback throws.
        struct End {
            FakeDataModule& dm;
            ~End() { dm.record("cycle end"); }
        } end{*this};
        if (cycle) cycle();
    }
    void interruptCycle(bool p) override { interrupted = p; }
    // A set logThrows wins even with logging off. The event is pushed directly instead of through
    // record, which would lock the same non-recursive mutex again and hang.
    void GravaMensagemLog(const std::string& m) override {
        if (logThrows) throw std::runtime_error("log failed");
        if (!lastLogAtivo) return;
        std::lock_guard lock(mutex);
        logLines.push_back(m);
        events.push_back("log: " + m);
    }
};

class FakeStatus final : public StatusReporter {
  public:
    std::mutex mutex;
    std::vector<ServiceState> states;
    void report(ServiceState s, std::chrono::milliseconds hint) override {
        std::lock_guard lock(mutex);
        states.push_back(s);
        lastHint = hint;
    }
    // Adds Stopped to the states like an ordinary stop; only the extra entry in failures tells the
    // two apart.
    void reportFailed(ServiceFailure f, std::chrono::milliseconds hint) override {
        std::lock_guard lock(mutex);
        states.push_back(ServiceState::Stopped);
        failures.push_back(f);
        lastHint = hint;
    }
    std::vector<ServiceState> snapshot() {
        std::lock_guard lock(mutex);
        return states;
    }
    std::chrono::milliseconds lastHint{0};
    std::vector<ServiceFailure> failures;

    // The bound handed to the service by watchdogTimeout; a test sets it before the run.
    std::chrono::milliseconds watchdog{0};
    std::atomic<int> keepAlives{0};
    std::chrono::milliseconds watchdogTimeout() const override { return watchdog; }
    void keepAlive() override {
        ++keepAlives;
        std::lock_guard lock(mutex);
        keepAliveTimes.push_back(std::chrono::steady_clock::now());
    }
    // When each sign of life came, on the steady clock.
    std::vector<SteadyTime> keepAliveTimes;

    std::vector<std::string> texts;
    void statusText(const std::string& text) override {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
};

// Keeps two parallel lists: records[i] and kinds[i] belong to the same write. There is no lock, so
// read them once the writing threads have ended.
class FakeEvents final : public EventLog {
  public:
    std::vector<std::pair<std::string, std::string>> records;
    std::vector<EventKind> kinds;
    void write(EventKind kind, const std::string& source, const std::string& text) override {
        records.emplace_back(source, text);
        kinds.push_back(kind);
    }
};

// Records the files written; refuses them with refusal when it is set.
class FakeFolders final : public FolderWriter {
  public:
    // Serves both methods: a non-empty text is thrown by replaceFile, which then records nothing,
    // and is also the reason whyNotWritable gives.
    std::string refusal;
    std::vector<std::string> written;  // "folder/name", one per write
    std::string lastBytes;
    void replaceFile(const std::string& folder, const std::string& name,
                     const std::string& bytes) override {
        if (!refusal.empty()) throw std::runtime_error(refusal);
        written.push_back(folder + "/" + name);
        lastBytes = bytes;
    }
    std::string whyNotWritable(const std::string&) override { return refusal; }
};

// A first-in, first-out queue between the test and the service thread; repeated requests are kept,
// not merged.
class FakeRequests final : public RequestSource {
  public:
    void post(ControlRequest r) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(r);
        }
        // Notifies after the lock is released, so a woken waiter needn't block on it.
        changed_.notify_all();
    }
    ControlRequest wait() override {
        std::unique_lock lock(mutex_);
        // The condition covers spurious wake-ups as well as a request posted before anyone waits.
        changed_.wait(lock, [this] { return !queue_.empty(); });
        auto r = queue_.front();
        queue_.pop_front();
        return r;
    }
    std::optional<ControlRequest> poll() override {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return std::nullopt;
        auto r = queue_.front();
        queue_.pop_front();
        return r;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ControlRequest> queue_;
};

// Waits (generously) until pred holds; false on time-out.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the limit, so a condition that came true during the final sleep still
    // counts.
    return pred();
}

}  // namespace svcw::test
