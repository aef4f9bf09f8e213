// What /INSTALL asks the service control manager for besides the registration, seen through the
// configuration port: Wine's service manager neither keeps nor reads back these levels.

#include "platform/windows/service/ScmRecovery.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "platform/windows/service/ScmService.h"
#include "service/ServiceInstall.h"

namespace svcw::windows {
namespace {

// Copies what each level points to, since the caller's structures live on its stack.
class RecordingPort final : public ServiceConfigPort {
  public:
    std::vector<DWORD> levels;
    std::map<DWORD, DWORD> refuse;  // level -> error code
    SERVICE_FAILURE_ACTIONSW actions{};
    std::vector<SC_ACTION> actionList;
    bool actionsOnNonCrash = false;
    DWORD sidType = 0;
    std::vector<std::wstring> privileges;

    DWORD changeConfig2(DWORD level, void* info) override {
        levels.push_back(level);
        if (refuse.count(level) != 0) return refuse[level];
        switch (level) {
            case SERVICE_CONFIG_FAILURE_ACTIONS:
                actions = *static_cast<SERVICE_FAILURE_ACTIONSW*>(info);
                actionList.assign(actions.lpsaActions, actions.lpsaActions + actions.cActions);
                break;
            case SERVICE_CONFIG_FAILURE_ACTIONS_FLAG:
                actionsOnNonCrash = static_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(info)
                                        ->fFailureActionsOnNonCrashFailures;
                break;
            case SERVICE_CONFIG_SERVICE_SID_INFO:
                sidType = static_cast<SERVICE_SID_INFO*>(info)->dwServiceSidType;
                break;
            case SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO:
                for (const wchar_t* p = static_cast<SERVICE_REQUIRED_PRIVILEGES_INFOW*>(info)
                                            ->pmszRequiredPrivileges;
                     *p != L'\0'; p += std::wcslen(p) + 1) {
                    privileges.emplace_back(p);
                }
                break;
        }
        return 0;
    }
};

// Records each level in recorder, then passes it on to the service manager.
class TeePort final : public ServiceConfigPort {
  public:
    TeePort(ServiceConfigPort& recorder, SC_HANDLE service) : recorder_(recorder), real_(service) {}
    DWORD changeConfig2(DWORD level, void* info) override {
        recorder_.changeConfig2(level, info);
        return real_.changeConfig2(level, info);
    }

  private:
    ServiceConfigPort& recorder_;
    ScmServiceConfig real_;
};

void expectRestartsTheNonCrashFlagTheServiceSidAndOnePrivilege(const RecordingPort& port) {
    EXPECT_EQ(port.levels,
              (std::vector<DWORD>{
                  SERVICE_CONFIG_FAILURE_ACTIONS, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG,
                  SERVICE_CONFIG_SERVICE_SID_INFO, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO}));
    EXPECT_EQ(port.actions.dwResetPeriod, 86400u);
    EXPECT_EQ(port.actions.lpCommand, nullptr);
    EXPECT_EQ(port.actions.lpRebootMsg, nullptr);
    // Three restarts, then nothing (the last action would repeat for every later failure).
    ASSERT_EQ(port.actionList.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port.actionList[i].Type, SC_ACTION_RESTART);
        EXPECT_EQ(port.actionList[i].Delay, 30000u);
    }
    EXPECT_EQ(port.actionList[3].Type, SC_ACTION_NONE);
    EXPECT_TRUE(port.actionsOnNonCrash);
    EXPECT_EQ(port.sidType, static_cast<DWORD>(SERVICE_SID_TYPE_UNRESTRICTED));
    EXPECT_EQ(port.privileges, std::vector<std::wstring>{L"SeChangeNotifyPrivilege"});
}

TEST(ScmRecovery, AsksForRestartsTheNonCrashFlagTheServiceSidAndOnePrivilege) {
    RecordingPort port;
    configureRecoveryAndToken(port);
    expectRestartsTheNonCrashFlagTheServiceSidAndOnePrivilege(port);
}

// The registration /INSTALL makes, in Wine's service manager (this program as the service's
// image), asks for all of it through the port it is given; removed again at once.
TEST(ScmRecovery, RegistrationAsksForThemThroughTheConfigurationPort) {
    RecordingPort recorded;
    ScmServiceManager manager(executablePath(), [&](SC_HANDLE service) {
        return std::make_unique<TeePort>(recorded, service);
    });
    manager.createService();
    struct Removal {
        ScmServiceManager& manager;
        ~Removal() {
            try {
                manager.deleteService();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the test's service is left registered: " << e.what();
            }
        }
    } removal{manager};
    expectRestartsTheNonCrashFlagTheServiceSidAndOnePrivilege(recorded);
}

TEST(ScmRecovery, AnUnknownLevelIsSkippedAnyOtherRefusalFailsTheInstall) {
    RecordingPort wine;
    // What Wine 8's service manager answers.
    wine.refuse = {{SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, ERROR_INVALID_LEVEL},
                   {SERVICE_CONFIG_SERVICE_SID_INFO, ERROR_INVALID_LEVEL},
                   {SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, ERROR_INVALID_LEVEL}};
    EXPECT_NO_THROW(configureRecoveryAndToken(wine));
    EXPECT_EQ(wine.levels.size(), 4u);

    RecordingPort denied;
    denied.refuse = {{SERVICE_CONFIG_SERVICE_SID_INFO, ERROR_ACCESS_DENIED}};
    try {
        configureRecoveryAndToken(denied);
        FAIL() << "no error";
    } catch (const ESystemError& e) {
        EXPECT_EQ(e.code(), 5);
    }
    EXPECT_EQ(denied.levels.size(), 3u);
}

}  // namespace
}  // namespace svcw::windows
