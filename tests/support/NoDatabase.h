#pragma once

// The database driver of a test whose data module never reaches a database: every open fails
// as one of a database that does not answer.

#include <memory>
#include <string>

#include "data/DatabaseError.h"
#include "data/DatabasePort.h"

namespace svcw::test {

class NoDatabase final : public DatabaseDriver {
  public:
    DriverDefaults defaults() const override { return {}; }
    std::string defaultDriversFile() const override { return {}; }
    std::unique_ptr<DatabaseSession> open(const DriverTarget&, const DatabaseWaits&) override {
        throw EDatabaseError("no database in this test");
    }
};

}  // namespace svcw::test
