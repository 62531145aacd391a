// The clipboard thread on Windows: an OLE apartment with its message loop,
// PostThreadMessageW as the wake-up and OleSetClipboard as the write.

#include "daemon/virtual_files/clipboard_jobs.hpp"

#include <memory>
#include <string>
#include <utility>

#include "daemon/virtual_files/windows/hresult_text.hpp"
#include "daemon/virtual_files/windows/virtual_data_object.hpp"

#include <objbase.h>
#include <ole2.h>
#include <windows.h>

namespace velkaro::daemon::virtual_files {
namespace {

class OleMessageSource : public MessageSource {
 public:
  std::expected<std::uint32_t, std::string> prepare() override {
    // The apartment stays for the life of the thread, which is the
    // process's: it is never uninitialised.
    const HRESULT started = ::OleInitialize(nullptr);
    if (FAILED(started)) return std::unexpected("OLE did not start: " + hresult_text(started));
    // Makes the thread's message queue before anyone learns its id.
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    return static_cast<std::uint32_t>(::GetCurrentThreadId());
  }

  bool next_message() override {
    MSG msg{};
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    switch (classify_message(static_cast<int>(got), msg.hwnd != nullptr, msg.message)) {
      case MessageStep::kEnd:
        return false;
      case MessageStep::kWake:
        return true;
      case MessageStep::kDispatch:
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        return true;
    }
    return true;
  }
};

Result<void> wake_thread(std::uint32_t thread_id) {
  if (::PostThreadMessageW(thread_id, WM_APP, 0, 0)) return {};
  return fail(hresult_text(HRESULT_FROM_WIN32(::GetLastError())));
}

// Runs on the clipboard thread: on success OLE keeps its own reference
// until the clipboard changes hands; on failure the object goes here.
Result<void> set_ole_clipboard(VirtualContent content) {
  IDataObject* object = create_virtual_data_object(std::move(content));
  if (object == nullptr) return fail("the virtual-file data object could not be made");
  const std::int32_t result = set_clipboard_retrying(
      [object] { return static_cast<std::int32_t>(::OleSetClipboard(object)); },
      [](std::chrono::milliseconds pause) { ::Sleep(static_cast<DWORD>(pause.count())); });
  object->Release();
  if (FAILED(result)) return fail(hresult_text(result));
  return {};
}

ClipboardThread& process_clipboard_thread() {
  // Never destroyed: the thread it started outlives every static.
  static auto* thread = new ClipboardThread(ClipboardSystem{
      [] { return std::make_unique<OleMessageSource>(); }, wake_thread, set_ole_clipboard});
  return *thread;
}

}  // namespace

Result<void> post_clipboard_job(VirtualContent content) {
  return process_clipboard_thread().post(std::move(content));
}

}  // namespace velkaro::daemon::virtual_files
