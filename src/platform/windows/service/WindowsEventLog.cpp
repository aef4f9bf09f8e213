/*
 * Writes records to the Windows event log, opening each source on first use and keeping its handle
 * for later records. The lock guards that map across threads.
 */
#include "platform/windows/service/EventSources.h"
#include "platform/windows/service/ScmService.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

void WindowsEventLog::write(EventKind kind, const std::string& source, const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = sources_.find(source);
    if (it == sources_.end()) {
        UniqueEventSource handle(::RegisterEventSourceW(nullptr, toWide(source).c_str()));
        // Without the event log there is nowhere left to tell; the record is lost.
        if (!handle) return;
        it = sources_.emplace(source, std::move(handle)).first;
    }
    // The array passed to ReportEventW holds only a pointer, so this string must live until the
    // call returns.
    const std::wstring wide = toWide(text);
    LPCWSTR strings[] = {wide.c_str()};
    const EventTypeAndId event = eventTypeAndId(kind);
    ::ReportEventW(it->second.get(), event.type, 0, event.id, nullptr, 1, 0, strings, nullptr);
}

}  // namespace svcw::windows
