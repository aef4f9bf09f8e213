// Sends one control to a service, as Wine's sc cannot (pause, continue, interrogate, shutdown,
// or a number), and prints the status the SCM answers with.
//   ScmControl.exe pause|continue|interrogate|stop|shutdown|<code> <service>

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>

// Turns the first argument into a control code, opens the manager and then the service, and sends
// the code once; exits with 2 on a wrong argument count, 1 if opening or sending fails, otherwise
// 0.
int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const wchar_t* name = argv[1];
    DWORD code = 0;
    if (std::wcscmp(name, L"pause") == 0) {
        code = SERVICE_CONTROL_PAUSE;
    } else if (std::wcscmp(name, L"continue") == 0) {
        code = SERVICE_CONTROL_CONTINUE;
    } else if (std::wcscmp(name, L"interrogate") == 0) {
        code = SERVICE_CONTROL_INTERROGATE;
    } else if (std::wcscmp(name, L"stop") == 0) {
        code = SERVICE_CONTROL_STOP;
    } else if (std::wcscmp(name, L"shutdown") == 0) {
        code = SERVICE_CONTROL_SHUTDOWN;
    } else {
        // Read as decimal: "200" sends 200, and text without leading digits gives 0.
        code = static_cast<DWORD>(std::wcstoul(name, nullptr, 10));
    }
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // Each kind of control needs its own access right; full access covers them all.
    SC_HANDLE service =
        manager != nullptr ? ::OpenServiceW(manager, argv[2], SERVICE_ALL_ACCESS) : nullptr;
    SERVICE_STATUS status{};
    const bool ok = service != nullptr && ::ControlService(service, code, &status);
    // Read before the handles are closed, since closing may overwrite it; a failed open skips the
    // later calls, so its error survives.
    const DWORD error = ::GetLastError();
    if (service != nullptr) ::CloseServiceHandle(service);
    if (manager != nullptr) ::CloseServiceHandle(manager);
    if (!ok) {
        std::printf("error %lu\n", error);
        return 1;
    }
    // The second number is a bit mask: 3 means stop (1) plus pause and continue (2).
    std::printf("state %lu accepted %lu\n", status.dwCurrentState, status.dwControlsAccepted);
    return 0;
}
