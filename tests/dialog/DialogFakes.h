#pragma once

// Fakes at the dialog's seams: a settings storage that records every call and can fail a chosen
// write, and a connection tester that records what it was asked.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/UConfig.h"

namespace svcw::test {

class FakeStorage final : public ConfigStorage {
  public:
    std::map<std::string, std::string> values;
    std::vector<std::string> calls;  // "R name" / "W name=value"
    // The write with this 0-based number throws (later writes are never reached).
    std::optional<int> failWrite;
    std::string failText = "Unable to create key 'Software\\ZRM\\WSTavro'";

    std::string ReadString(const std::string& name, const std::string& def) override {
        calls.push_back("R " + name);
        auto it = values.find(name);
        return it == values.end() ? def : it->second;
    }
    void WriteString(const std::string& name, const std::string& value) override {
        if (failWrite && *failWrite == writes_++) throw std::runtime_error(failText);
        calls.push_back("W " + name + "=" + value);
        values[name] = value;
    }
    bool ReadBoolean(const std::string& name, bool def) override {
        calls.push_back("R " + name);
        auto it = values.find(name);
        if (it == values.end()) return def;
        return it->second == "TRUE";
    }
    void WriteBoolean(const std::string& name, bool value) override {
        WriteString(name, value ? "TRUE" : "FALSE");
    }

    std::vector<std::string> writes() const {
        std::vector<std::string> w;
        for (const auto& c : calls)
            if (c.rfind("W ", 0) == 0) w.push_back(c.substr(2));
        return w;
    }

  private:
    int writes_ = 0;
};

struct FakeConnection {
    bool result = false;
    std::string error = "Exception: connection refused";
    std::vector<std::vector<std::string>> calls;  // kind, host, database, user, password

    ConnectionTester tester() {
        return ConnectionTester{
            [this](const std::string& b, const std::string& h, const std::string& d,
                   const std::string& u, const std::string& s) {
                calls.push_back({b, h, d, u, s});
                return result;
            },
            [this] { return result ? std::string() : error; }};
    }
};

}  // namespace svcw::test
